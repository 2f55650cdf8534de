// The main window's documents: one tab of `pcDocuments` per document editor, and the file commands
// on them (open, reload, save, save as, close), run through the editors. TfrmMain owns one and
// forwards its handlers to it; the messages use the window's title as their caption.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "app/FileDialogs.h"
#include "editor/document/UserInteraction.h"
#include "editor/qt/FormJsonEditor.h"

class QTabWidget;
class TfrmMain;

class TDocumentTabs : public QObject {
public:
    // A child of `window`; `tabs` is the window's pcDocuments; `ui` and `dialogs` outlive the window.
    TDocumentTabs(TfrmMain& window, QTabWidget& tabs, IUserInteraction& ui, IFileDialogs& dialogs);

    // --- Tabs --------------------------------------------------------------------------------------
    [[nodiscard]] TfrmJsonEditor* EditorOfTab(int tabIndex) const;
    [[nodiscard]] TfrmJsonEditor* ActiveEditor() const;
    [[nodiscard]] int TabOfEditor(const TfrmJsonEditor* editor) const;
    // A new tab holding a new editor, appended after the last tab; not yet active.
    TfrmJsonEditor* AddDocumentTab(const std::string& caption);
    // Removes the tab with its editor; the window's title goes back to the program's name after the last.
    void DestroyTab(int tabIndex);
    // The tab's caption (the file's last name, " *" when modified) and tooltip (the whole name).
    void UpdateTabCaption(int tabIndex);
    void UpdateTitleForActive();

    // --- Opening -----------------------------------------------------------------------------------
    // See TfrmMain::OpenFile; `kind` read as instead of the kind the file's name implies.
    void OpenFile(const std::string& path, std::optional<TDocumentKind> kind = std::nullopt);
    // The files open when the program last closed (lastOpenFiles), those that still exist.
    void OpenLastFiles(const std::vector<std::string>& files);
    // A new tab with an untitled document of that name and text, made active.
    void OpenUntitled(const std::string& name, std::string_view jsonText);
    // File > Reload file on the active document.
    void ReloadActive();
    // File > Open as...: the active document's file read again as `kind` (the caller asked first).
    void ReloadActiveAs(TDocumentKind kind);

    // --- Saving ------------------------------------------------------------------------------------
    // See TfrmMain::SaveDocument and WriteDocument.
    void SaveDocument(TfrmJsonEditor* editor);
    void WriteDocument(TfrmJsonEditor* editor, const std::string& path, std::function<void(bool written)> then);
    // File > Save As... on the active document.
    void SaveActiveAs();
    void SaveAll();
    // Any document being saved.
    [[nodiscard]] bool AnySaveRunning() const;

    // --- Closing -----------------------------------------------------------------------------------
    // See TfrmMain::AskSaveDocument.
    bool AskSaveDocument(TfrmJsonEditor* editor, std::function<void()> closeAfterSave = {});
    // Closes the tab after the question (pcDocumentsCloseTabClicked): waits for a save, cancels a load.
    void CloseTab(int tabIndex);
    // The documents' part of the window's close (FormCloseQuery): false refuses the close. Waits for
    // the saves that run, cancels the loads, asks about every modified document, and lists the files
    // open in `lastOpenFiles`.
    bool QueryCloseAll(std::vector<std::string>& lastOpenFiles);

private:
    // The save dialog's answer as an absolute name.
    [[nodiscard]] std::optional<std::string> AskSavePath(const TFileDialogOptions& options);
    // A background open ended.
    void OpenFileDone(TfrmJsonEditor* editor, const std::string& path, TfrmJsonEditor::TJobEnd end,
                      const std::string& failure);
    // A save ended: a close waiting for it goes on when the file was written, and is dropped when not.
    void SaveEnded(TfrmJsonEditor* editor, bool written);
    // The caption of the shell's messages: the window's current title.
    [[nodiscard]] std::string MessageCaption() const;

    TfrmMain& FWindow;
    QTabWidget& FTabs;
    IUserInteraction& FUi;
    IFileDialogs& FDialogs;
    bool FCloseAfterSaves = false;  // the window was asked to close while documents were being saved
};
