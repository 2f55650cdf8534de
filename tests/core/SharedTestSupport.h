// What the core tests and the widget tests share: the user who answers message boxes, the log, and
// the reader's own message for a text. Qt-free, so the core tests use them as they are.
#pragma once

#include <algorithm>
#include <deque>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "base/Log.h"
#include "editor/document/UserInteraction.h"
#include "json/JsonParser.h"

// One message box as the program showed it.
struct TRecordedBox {
    std::string Caption;
    std::string Text;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons = 0;
    // Two boxes are equal when they tell the same: caption, text and kind. A test of a question
    // checks its buttons itself.
    bool operator==(const TRecordedBox& other) const
    {
        return Caption == other.Caption && Text == other.Text && Type == other.Type;
    }
};

// Records every message box and answers from a queue; with an empty queue, OK for a box with an OK
// button, else No (a question nobody expected changes nothing).
class TFakeUi : public IUserInteraction {
public:
    TFakeUi() = default;
    TFakeUi(const TFakeUi&) = delete;
    TFakeUi& operator=(const TFakeUi&) = delete;

    TModalResult MessageDlg(const std::string& caption, const std::string& text, TMsgDlgType type,
                            TMsgDlgButtons buttons) override
    {
        Asked.push_back({caption, text, type, buttons});
        if (!Answers.empty()) {
            const TModalResult answer = Answers.front();
            Answers.pop_front();
            return answer;
        }
        return (buttons & mbOK) ? TModalResult::mrOk : TModalResult::mrNo;
    }

    std::vector<TRecordedBox> Asked;  // every box shown, in order
    std::deque<TModalResult> Answers;
};

// Collects the logged lines while it lives.
class TLogCapture {
public:
    TLogCapture()
    {
        FPrevious = SetLogReceiver([this](std::string_view line) { Lines.emplace_back(line); });
    }
    ~TLogCapture() { SetLogReceiver(std::move(FPrevious)); }
    TLogCapture(const TLogCapture&) = delete;
    TLogCapture& operator=(const TLogCapture&) = delete;

    // How many lines were exactly `line`.
    [[nodiscard]] int Count(const std::string& line) const
    {
        return int(std::count(Lines.begin(), Lines.end(), line));
    }
    std::vector<std::string> Lines;

private:
    TLogReceiver FPrevious;
};

// The reader's own message for a text, to compare with what a refusal shows.
inline std::string ReaderMessage(const std::string& text)
{
    try {
        (void)ParseJsonText(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}
