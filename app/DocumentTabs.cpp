// The main window's document tabs and the file commands on them.
#include "app/DocumentTabs.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>

#include <exception>
#include <filesystem>
#include <memory>

#include <sys/stat.h>

#include "app/FileNames.h"
#include "app/Main.h"
#include "base/Log.h"
#include "editor/document/JsonDocument.h"
#include "qt/BusyCursor.h"
#include "qt/QtText.h"
#include "settings/Settings.h"

namespace {

// An in-place edit still open in a document's tree is part of what the user sees as the document:
// it is committed as leaving the cell would commit it, before the document is saved or asked about.
void CommitOpenEdits(QWidget* documentEditor)
{
    for (QAbstractItemView* view : documentEditor->findChildren<QAbstractItemView*>()) {
        if (!view->model())
            continue;
        // Editing happens in the current row; a cell without an open editor has no index widget.
        const QModelIndex current = view->currentIndex();
        const int columns = view->model()->columnCount(current.parent());
        for (int column = 0; column < columns; ++column) {
            const QModelIndex cell = current.siblingAtColumn(column);
            QWidget* cellEditor = view->indexWidget(cell);
            QAbstractItemDelegate* delegate = view->itemDelegateForIndex(cell);
            if (!cellEditor || !delegate)
                continue;
            emit delegate->commitData(cellEditor);
            emit delegate->closeEditor(cellEditor, QAbstractItemDelegate::NoHint);
        }
    }
}

// True when something exists under `path` (symbolic links followed).
bool PathExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

TDocumentTabs::TDocumentTabs(TfrmMain& window, QTabWidget& tabs, IUserInteraction& ui, IFileDialogs& dialogs)
    : QObject(&window), FWindow(window), FTabs(tabs), FUi(ui), FDialogs(dialogs)
{
}

std::string TDocumentTabs::MessageCaption() const
{
    return ToStdString(FWindow.windowTitle());
}

// --- Tabs -------------------------------------------------------------------------------------------------

TfrmJsonEditor* TDocumentTabs::EditorOfTab(int tabIndex) const
{
    return qobject_cast<TfrmJsonEditor*>(FTabs.widget(tabIndex));
}

TfrmJsonEditor* TDocumentTabs::ActiveEditor() const
{
    return qobject_cast<TfrmJsonEditor*>(FTabs.currentWidget());
}

int TDocumentTabs::TabOfEditor(const TfrmJsonEditor* editor) const
{
    return FTabs.indexOf(const_cast<TfrmJsonEditor*>(editor));
}

TfrmJsonEditor* TDocumentTabs::AddDocumentTab(const std::string& caption)
{
    auto* editor = new TfrmJsonEditor(FUi, &FTabs);
    // Files dragged over the editor's views (the text view takes dropped text) open as documents.
    for (QWidget* child : editor->findChildren<QWidget*>())
        if (child->acceptDrops())
            child->installEventFilter(&FWindow);
    connect(editor, &TfrmJsonEditor::HistoryChanged, this, [this, editor] {
        if (editor == ActiveEditor())
            FWindow.UpdateEditActions();
    });
    const int index = FTabs.addTab(editor, TabText(caption));
    FTabs.setTabToolTip(index, DisplayFileName(caption));
    // The file-changed bar's "Reload": File > Reload file on that document.
    connect(editor, &TfrmJsonEditor::ReloadRequested, this, [this, editor] {
        FTabs.setCurrentWidget(editor);
        FWindow.actFileReloadExecute();
    });
    return editor;
}

void TDocumentTabs::DestroyTab(int tabIndex)
{
    // The tab owns its editor: removing the tab hands the editor back, and it goes with it.
    std::unique_ptr<QWidget> page(FTabs.widget(tabIndex));
    FTabs.removeTab(tabIndex);
    page.reset();
    if (FTabs.count() == 0)
        FWindow.setWindowTitle(AppTitle);
}

void TDocumentTabs::UpdateTitleForActive()
{
    if (TfrmJsonEditor* editor = ActiveEditor())
        FWindow.UpdateTitle(editor->GetFileName(), editor->GetModified());
}

void TDocumentTabs::UpdateTabCaption(int tabIndex)
{
    TfrmJsonEditor* editor = EditorOfTab(tabIndex);
    if (!editor)
        return;
    const std::string caption = LastPathComponent(editor->GetFileName()) + (editor->GetModified() ? " *" : "");
    FTabs.setTabText(tabIndex, TabText(caption));
    FTabs.setTabToolTip(tabIndex, DisplayFileName(editor->GetFileName()));
}

// --- Opening ----------------------------------------------------------------------------------------------

void TDocumentTabs::OpenFile(const std::string& givenPath, std::optional<TDocumentKind> kind)
{
    // A document keeps its file by absolute name: the recent list and the files reopened at the next
    // start must name it from any working folder, and the title shows its folder.
    const std::string path = AbsoluteFileName(givenPath);
    for (int i = 0; i < FTabs.count(); ++i) {
        const TfrmJsonEditor* editor = EditorOfTab(i);
        if (editor && editor->HasFile() && editor->GetFileName() == path) {
            FTabs.setCurrentIndex(i);
            return;
        }
    }

    TfrmJsonEditor* editor = nullptr;
    try {
        editor = AddDocumentTab(LastPathComponent(path));
        // The tab shows before its file is read: what the reading has to say (the text does not parse,
        // the file cannot be read) is said over the tab it concerns.
        FTabs.setCurrentWidget(editor);
        FWindow.UpdateTitle(path, false);
        TBusyCursor busy;
        busy.ShowNow();
        editor->Document().SetChosenKind(kind);
        editor->StartLoad(path, TfrmJsonEditor::TJobKind::Open,
                          [this, editor, path](TfrmJsonEditor::TJobEnd end, const std::string& failure) {
                              OpenFileDone(editor, path, end, failure);
                          });
    } catch (const std::exception& e) {
        // The half-built tab goes away; the document could not be read.
        if (editor && TabOfEditor(editor) >= 0)
            DestroyTab(TabOfEditor(editor));
        FUi.MessageDlg(MessageCaption(), "Failed to read file. \n" + FailureReason(e), TMsgDlgType::mtWarning,
                       mbOK);
        return;
    }
    // A large file goes on loading in its tab, which the user sees meanwhile.
    if (TabOfEditor(editor) >= 0 && editor->Busy()) {
        FTabs.setCurrentWidget(editor);
        FWindow.UpdateTitle(editor->GetFileName(), editor->GetModified());
    }
}

void TDocumentTabs::OpenFileDone(TfrmJsonEditor* editor, const std::string& path, TfrmJsonEditor::TJobEnd end,
                                 const std::string& failure)
{
    if (end == TfrmJsonEditor::TJobEnd::Cancelled) {
        // A cancelled open leaves no tab.
        if (TabOfEditor(editor) >= 0)
            DestroyTab(TabOfEditor(editor));
        return;
    }
    if (!failure.empty()) {
        if (TabOfEditor(editor) >= 0)
            DestroyTab(TabOfEditor(editor));
        FUi.MessageDlg(MessageCaption(), "Failed to read file. \n" + failure, TMsgDlgType::mtWarning, mbOK);
        return;
    }
    AppSettings.Mru.AddFile(path);
    if (end != TfrmJsonEditor::TJobEnd::Done) {
        DestroyTab(TabOfEditor(editor));
        return;
    }
    FTabs.setCurrentWidget(editor);
    FWindow.UpdateTitle(editor->GetFileName(), editor->GetModified());
}

void TDocumentTabs::OpenLastFiles(const std::vector<std::string>& files)
{
    for (const std::string& path : files)
        if (PathExists(path))
            OpenFile(path);
}

void TDocumentTabs::OpenUntitled(const std::string& name, std::string_view jsonText)
{
    TfrmJsonEditor* editor = AddDocumentTab(name);
    editor->SetJsonText(std::string(jsonText));
    editor->SetFileName(name, false);
    FTabs.setCurrentWidget(editor);
    FWindow.UpdateTitle(editor->GetFileName(), editor->GetModified());
    UpdateTabCaption(TabOfEditor(editor));
}

void TDocumentTabs::ReloadActive()
{
    TfrmJsonEditor* editor = ActiveEditor();
    // An untitled document has no file to read again (its bare name would be looked up in the current
    // directory and then be saved there without a question).
    if (!editor || !editor->HasFile() || editor->Busy())
        return;
    const std::string fileName = editor->GetFileName();
    TBusyCursor busy;
    busy.ShowNow();
    editor->StartLoad(fileName, TfrmJsonEditor::TJobKind::Reload,
                      [this, editor, fileName](TfrmJsonEditor::TJobEnd end, const std::string& failure) {
                          // Cancelled: the document as it was before.
                          if (end == TfrmJsonEditor::TJobEnd::Cancelled)
                              return;
                          if (!failure.empty())
                              FUi.MessageDlg(MessageCaption(), "Failed to read file. \n" + failure,
                                             TMsgDlgType::mtWarning, mbOK);
                          AppSettings.Mru.AddFile(fileName);
                          UpdateTitleForActive();
                          UpdateTabCaption(TabOfEditor(editor));
                      });
}

void TDocumentTabs::ReloadActiveAs(TDocumentKind kind)
{
    TfrmJsonEditor* editor = ActiveEditor();
    if (!editor || !editor->HasFile() || editor->Busy())
        return;
    editor->Document().SetChosenKind(kind);
    ReloadActive();
}

// --- Saving -----------------------------------------------------------------------------------------------

std::optional<std::string> TDocumentTabs::AskSavePath(const TFileDialogOptions& options)
{
    // The name a document gets from the dialog is absolute, as every name it gets.
    std::optional<std::string> path = FDialogs.ExecuteSave(options);
    if (path)
        *path = AbsoluteFileName(*path);
    return path;
}

void TDocumentTabs::WriteDocument(TfrmJsonEditor* editor, const std::string& path, std::function<void(bool)> then)
{
    CommitOpenEdits(editor);
    editor->StartSave(path, MessageCaption(),
                      [this, editor, then = std::move(then)](TfrmJsonEditor::TJobEnd end, const std::string&) {
                          const bool written = end == TfrmJsonEditor::TJobEnd::Done;
                          if (then)
                              then(written);
                          SaveEnded(editor, written);
                      });
}

void TDocumentTabs::SaveDocument(TfrmJsonEditor* editor)
{
    if (!editor || editor->Busy())
        return;
    const auto afterWrite = [this, editor](bool written) {
        if (!written)
            return;
        editor->ClearModified();
        UpdateTabCaption(TabOfEditor(editor));
        UpdateTitleForActive();
    };
    if (editor->HasFile()) {
        WriteDocument(editor, editor->GetFileName(), afterWrite);
        return;
    }
    TFileDialogOptions options;
    options.FileName = editor->GetFileName();
    if (const std::optional<std::string> path = AskSavePath(options)) {
        WriteDocument(editor, *path, [editor, path = *path, afterWrite](bool written) {
            if (written)
                editor->SetFileName(path, true);
            afterWrite(written);
        });
    }
}

void TDocumentTabs::SaveAll()
{
    for (int i = 0; i < FTabs.count(); ++i)
        SaveDocument(EditorOfTab(i));
}

void TDocumentTabs::SaveActiveAs()
{
    TfrmJsonEditor* editor = ActiveEditor();
    if (!editor || editor->Busy())
        return;
    TFileDialogOptions options;
    options.FileName = editor->GetFileName();
    if (PathExists(options.FileName)) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(options.FileName, ec);
        if (!ec)
            options.InitialDir = DirectoryPart(absolute.string());
    }
    options.ConfirmOverwrite = false;  // asked below, in the program's own words
    const std::optional<std::string> path = AskSavePath(options);
    if (!path)
        return;
    if (PathExists(*path)) {
        const std::string text = "File: \n" + *path + "\n" + "already exists, file will be overwritten." + "\r\n" +
                                 "Are you sure you want to continue?";
        if (FUi.MessageDlg(MessageCaption(), text, TMsgDlgType::mtWarning, mbYes | mbNo) != TModalResult::mrYes)
            return;
    }
    WriteDocument(editor, *path, [this, editor, path = *path](bool written) {
        if (!written)
            return;
        editor->SetFileName(path, true);
        editor->ClearModified();
        UpdateTabCaption(TabOfEditor(editor));
        UpdateTitleForActive();
    });
}

bool TDocumentTabs::AnySaveRunning() const
{
    for (int i = 0; i < FTabs.count(); ++i)
        if (const TfrmJsonEditor* editor = EditorOfTab(i))
            if (editor->JobKind() == TfrmJsonEditor::TJobKind::Save)
                return true;
    return false;
}

void TDocumentTabs::SaveEnded(TfrmJsonEditor* editor, bool written)
{
    // Closes that waited for this save go on once the file is written; after a failure or a cancel
    // the document stays open, still modified, and the user decides again.
    const bool closeTab = editor->property("closeWhenSaved").toBool();
    editor->setProperty("closeWhenSaved", false);
    if (written && closeTab) {
        QPointer<TfrmJsonEditor> guard(editor);
        QTimer::singleShot(0, this, [this, guard] {
            if (guard && TabOfEditor(guard) >= 0)
                FWindow.pcDocumentsCloseTabClicked(TabOfEditor(guard));
        });
    }
    if (!FCloseAfterSaves)
        return;
    if (!written)
        FCloseAfterSaves = false;
    else if (!AnySaveRunning())
        QTimer::singleShot(0, this, [this] {
            if (FCloseAfterSaves && !AnySaveRunning())
                FWindow.close();
        });
}

// --- Closing ----------------------------------------------------------------------------------------------

bool TDocumentTabs::AskSaveDocument(TfrmJsonEditor* editor, std::function<void()> closeAfterSave)
{
    if (editor)
        CommitOpenEdits(editor);
    if (!editor || !editor->GetModified())
        return false;
    const TModalResult answer = FUi.MessageDlg("Save file?", "Save " + editor->GetFileName() + "?",
                                               TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel);
    if (answer == TModalResult::mrNo)
        return false;
    if (answer != TModalResult::mrYes)
        return true;  // Cancel, or the box closed without an answer: keep the document
    TFileDialogOptions options;
    options.FileName = editor->GetFileName();
    const std::optional<std::string> path = AskSavePath(options);
    // The user wanted the changes kept: without a written file the close does not go on.
    if (!path)
        return true;
    // 0: the save still runs, 1: written at once, 2: failed at once, 3: runs on (the close waits).
    auto state = std::make_shared<int>(0);
    WriteDocument(editor, *path, [this, editor, path = *path, state, closeAfterSave](bool written) {
        if (written) {
            editor->SetFileName(path, true);
            editor->ClearModified();
            UpdateTabCaption(TabOfEditor(editor));
            UpdateTitleForActive();
        }
        if (*state == 3) {
            if (written && closeAfterSave)
                QTimer::singleShot(0, this, closeAfterSave);
            return;
        }
        *state = written ? 1 : 2;
    });
    if (*state == 0) {
        *state = 3;
        return true;
    }
    return *state != 1;
}

void TDocumentTabs::CloseTab(int tabIndex)
{
    QPointer<TfrmJsonEditor> editor = EditorOfTab(tabIndex);
    if (!editor) {
        // A tab of no document (a comparison) has nothing to ask.
        if (tabIndex >= 0 && tabIndex < FTabs.count())
            DestroyTab(tabIndex);
        return;
    }
    if (editor->JobKind() == TfrmJsonEditor::TJobKind::Save) {
        // The file being written is not abandoned halfway: the tab closes once it is saved.
        editor->setProperty("closeWhenSaved", true);
        return;
    }
    if (editor->Busy()) {
        // Closing a tab that loads cancels the load: an open leaves no tab, a reload the old document.
        editor->CancelJob();
        editor->FinishJobNow();
        if (!editor || TabOfEditor(editor) < 0)
            return;
    }
    const auto closeAfterSave = [this, editor] {
        if (editor && TabOfEditor(editor) >= 0)
            CloseTab(TabOfEditor(editor));
    };
    if (AskSaveDocument(editor, closeAfterSave))
        return;
    // The question may have taken a while; the tab may have moved meanwhile.
    const int index = TabOfEditor(editor);
    if (index >= 0)
        DestroyTab(index);
}

bool TDocumentTabs::QueryCloseAll(std::vector<std::string>& lastOpenFiles)
{
    lastOpenFiles.clear();
    // Documents being saved are waited for: the window closes once they are written.
    if (AnySaveRunning()) {
        DebugLn("Closing once the documents being saved are written");
        FCloseAfterSaves = true;
        return false;
    }
    FCloseAfterSaves = false;
    // Loads still running are cancelled: an open leaves no tab, a reload the document as it was.
    for (int i = FTabs.count() - 1; i >= 0; --i) {
        if (TfrmJsonEditor* editor = EditorOfTab(i); editor && editor->Busy()) {
            editor->CancelJob();
            editor->FinishJobNow();
        }
    }
    for (int i = 0; i < FTabs.count(); ++i) {
        TfrmJsonEditor* editor = EditorOfTab(i);
        if (!editor)
            continue;
        CommitOpenEdits(editor);
        if (editor->GetModified())
            FTabs.setCurrentIndex(i);  // the user sees the document the question is about
        // A save that runs on resumes the close when it has written the file; every document
        // already saved then passes without a question.
        if (AskSaveDocument(editor, [this] { FWindow.close(); }))
            return false;
        if (editor->HasFile())
            lastOpenFiles.push_back(editor->GetFileName());
    }
    return true;
}
