// Test doubles for the main window: questions and file dialogs answered from queues and recorded,
// a temporary configuration file, and small helpers to reach the window's documents.
#pragma once

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/FileDialogs.h"
#include "app/Main.h"
#include "base/Log.h"
#include "editor/document/UserInteraction.h"
#include "editor/qt/FormJsonEditor.h"
#include "settings/Settings.h"

#include <Qsci/qsciscintilla.h>

// Records every message box and answers from a queue; with an empty queue, OK for a box with an OK
// button, else No (a question nobody expected changes nothing on disk).
class TFakeUi : public IUserInteraction {
public:
    struct TAsked {
        std::string Caption;
        std::string Text;
        TMsgDlgType Type;
        TMsgDlgButtons Buttons;
    };
    std::vector<TAsked> Asked;
    std::deque<TModalResult> Answers;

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
};

// Records the options of every dialog and answers from a queue; an empty queue cancels.
class TFakeDialogs : public IFileDialogs {
public:
    std::vector<TFileDialogOptions> OpenAsked;
    std::vector<TFileDialogOptions> SaveAsked;
    std::deque<std::optional<std::string>> OpenAnswers;
    std::deque<std::optional<std::string>> SaveAnswers;

    std::optional<std::string> ExecuteOpen(const TFileDialogOptions& options) override
    {
        OpenAsked.push_back(options);
        return Next(OpenAnswers);
    }
    std::optional<std::string> ExecuteSave(const TFileDialogOptions& options) override
    {
        SaveAsked.push_back(options);
        return Next(SaveAnswers);
    }

private:
    static std::optional<std::string> Next(std::deque<std::optional<std::string>>& answers)
    {
        if (answers.empty())
            return std::nullopt;
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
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

    [[nodiscard]] int Count(const std::string& line) const
    {
        return int(std::count(Lines.begin(), Lines.end(), line));
    }
    std::vector<std::string> Lines;

private:
    TLogReceiver FPrevious;
};

inline std::string WriteTextFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write test file %s", qPrintable(path));
    return path.toStdString();
}

inline QByteArray ReadBytes(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// An edit by the user in the text view.
inline void TypeIntoDocument(TfrmJsonEditor* editor, const char* text = " ")
{
    // The user types on the page "Text"; the text view holds the document's text once it is shown.
    editor->pageControl->setCurrentWidget(editor->tsText);
    editor->synEdit->insert(QString::fromUtf8(text));
}

inline QStringList TabCaptions(const TfrmMain& window)
{
    QStringList captions;
    for (int i = 0; i < window.pcDocuments->count(); ++i)
        captions << window.pcDocuments->tabText(i);
    return captions;
}

inline std::string ToStd(const QString& s)
{
    return s.toStdString();
}

// A window after its start-up timer has run: shown, documents of the start opened.
[[nodiscard]] inline bool WaitForStartup(TfrmMain& window)
{
    window.show();
    return QTest::qWaitFor([&] { return window.tmrCheckIfFileChanged->isActive(); }, 5000);
}
