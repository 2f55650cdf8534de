// The log window: every debug line from the main window's first show on, time-stamped, the last 5000
// kept. It exists for the whole run and collects lines whether it is shown or not.
#pragma once

#include <QWidget>

#include "base/Log.h"

class QPlainTextEdit;
class QPushButton;
class QFrame;

class TfrmLog : public QWidget {
    Q_OBJECT
public:
    explicit TfrmLog(QWidget* parent = nullptr);
    // Puts back the receiver that was there before InstallReceiver.
    ~TfrmLog() override;

    // Makes this window the receiver of every debug line; the main window does it once, at its first
    // show. Further calls do nothing.
    void InstallReceiver();
    // The receiver: the time stamp, a blank and the text become the last line; the oldest lines beyond
    // 5000 go. Cheap whatever the rate: the line is kept in the list at once, and the text on screen is
    // brought up to date in one step when the program is idle again (or when the window is shown).
    void OnDebugLnEvent(std::string_view text);
    // Brings the memo up to date with the collected lines now.
    void UpdateMemo();
    [[nodiscard]] const TLogLines& Lines() const { return FLines; }

    QPlainTextEdit* memo = nullptr;
    QFrame* pnlBottom = nullptr;
    QPushButton* btnClear = nullptr;

    void btnClearClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormKeyDown(QKeyEvent* event);

    TLogLines FLines;
    bool FUpdateQueued = false;
    bool FReceiverInstalled = false;
    bool FCentred = false;
    TLogReceiver FPreviousReceiver;
};
