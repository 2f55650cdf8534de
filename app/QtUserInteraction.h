// The real message boxes and file dialogs behind IUserInteraction and IFileDialogs.
#pragma once

#include "app/FileDialogs.h"
#include "editor/document/UserInteraction.h"

#include <QPointer>
#include <QString>
#include <QWidget>

// A message's UTF-8 text as a message box shows it: "\r\n" is one line break, and a NUL character
// shows as \u0000 (a label draws nothing for it, so the quoted text would look cut there). Bytes that
// are not UTF-8 (parts of a file name) show as replacement characters.
[[nodiscard]] QString MessageBoxText(const std::string& text);

// Shows one modal QMessageBox per question: caption, text, an icon by kind, the asked buttons.
// A box closed without choosing a button answers mrCancel.
class TQtUserInteraction : public IUserInteraction {
public:
    // `parent` (may be null, may change with SetParent) centres the boxes over the main window.
    explicit TQtUserInteraction(QWidget* parent = nullptr) : FParent(parent) {}
    void SetParent(QWidget* parent) { FParent = parent; }
    TModalResult MessageDlg(const std::string& caption, const std::string& text, TMsgDlgType type,
                            TMsgDlgButtons buttons) override;

private:
    QPointer<QWidget> FParent;
};

// QFileDialog with the given preset name, folder and filter.
class TQtFileDialogs : public IFileDialogs {
public:
    explicit TQtFileDialogs(QWidget* parent = nullptr) : FParent(parent) {}
    void SetParent(QWidget* parent) { FParent = parent; }
    std::optional<std::string> ExecuteOpen(const TFileDialogOptions& options) override;
    std::optional<std::string> ExecuteSave(const TFileDialogOptions& options) override;

private:
    QPointer<QWidget> FParent;
};
