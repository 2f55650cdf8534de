// The main window: menus and actions, start-up and close. The document tabs and the file commands on
// them are TDocumentTabs (app/DocumentTabs.h); the window's handlers forward to it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>

#include "app/FileDialogs.h"
#include "base/FileReplace.h"
#include "editor/document/UserInteraction.h"
#include "editor/qt/FormJsonEditor.h"
#include "settings/Settings.h"

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;
class TDocumentTabs;
class TfrmCompare;
class TfrmAbout;
class TfrmLog;
class TfrmSettings;

// The program's other windows, created once by the program entry after the main window and living as
// long as it. Any may be missing (tests of the main window alone): its menu item then does nothing.
struct TSecondaryWindows {
    TfrmAbout* About = nullptr;
    TfrmLog* Log = nullptr;
    TfrmSettings* Settings = nullptr;
};

// The program's name: the main window's title while no document is open.
inline constexpr const char* AppTitle = "Treebrace";

// The monitors and the whole screen as Qt reports them, for the stored-position check of the settings.
[[nodiscard]] TScreenInfo CurrentScreenInfo();

// The window's title for a document: "[name *] - [directory] - Treebrace", "[new file] - Treebrace"
// for an empty name.
[[nodiscard]] std::string DocumentTitle(const std::string& fileName, bool modified);

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // `ui` asks the questions and `dialogs` the file names (tests pass fakes); both outlive the window.
    // `commandLine` holds the program's arguments after its own name; the first one is opened at start.
    TfrmMain(IUserInteraction& ui, IFileDialogs& dialogs, std::vector<std::string> commandLine,
             QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Before the first show: the log window becomes the receiver of every debug line at that show.
    void SetSecondaryWindows(const TSecondaryWindows& windows) { FWindows = windows; }

    // --- Documents ---------------------------------------------------------------------------------
    // Opens `path` in a new tab, or activates the tab whose file is exactly that path. A relative path
    // is taken against the working folder; the document, the recent list and the title get the
    // absolute name (AbsoluteFileName). The new tab is shown before its file is read, so a failure or a
    // text that does not parse is reported over it.
    void OpenFile(const std::string& path);
    // Opens `path` as a document of `kind` (DocumentKindCommands.cpp).
    void OpenFileAs(const std::string& path, TDocumentKind kind);
    // File > Open as...: reads the active document's file again as a document of `kind`, after asking
    // when the document has been modified.
    void OpenActiveAs(TDocumentKind kind);
    // The kind that the open dialog's chosen filter names; nothing for a filter of no one kind.
    [[nodiscard]] static std::optional<TDocumentKind> KindOfOpenFilter(const std::string& filter);
    // Files another start of the program handed over: each opened as OpenFile does, then the window
    // comes to the front (restored when minimized). No files only brings the window forward.
    void OpenHandedOverFiles(const std::vector<std::string>& files);
    // A new untitled document "New<n>.json".
    void NewDocument();
    // The built-in example `index` (0-based) as the untitled document "Example<index+1>.json".
    void OpenExample(int index);
    // Saves the document under its file name, or under a name asked for when it has none. A document
    // that is busy (being opened, reloaded or saved) is left alone.
    void SaveDocument(TfrmJsonEditor* editor);
    // Generates the document's text and writes exactly its bytes to `path`; failures are reported here.
    // A large document is written off the window's thread: `then(written)` runs when the job ends,
    // for a small one before this returns.
    void WriteDocument(TfrmJsonEditor* editor, const std::string& path, std::function<void(bool written)> then);
    // The question before a document goes away; answers true when the close must stop. When the user
    // chose to save and the save runs off the window's thread, the close stops for now and
    // `closeAfterSave` runs once the file is written.
    bool AskSaveDocument(TfrmJsonEditor* editor, std::function<void()> closeAfterSave = {});
    void UpdateTitle(const std::string& fileName, bool modified);
    void UpdateTabCaption(int tabIndex);
    // Files dropped onto the window, opened in the order given.
    void FormDropFiles(const std::vector<std::string>& fileNames);

    [[nodiscard]] TfrmJsonEditor* EditorOfTab(int tabIndex) const;
    [[nodiscard]] TfrmJsonEditor* ActiveEditor() const;
    [[nodiscard]] int TabOfEditor(const TfrmJsonEditor* editor) const;

    // --- Event handlers, public so tests drive them as the toolkit would ----------------------------
    void actFileNewExecute();
    void actFileOpenExecute();
    void actFileReloadExecute();
    void actFileSaveExecute();
    void actFileSaveAsExecute();
    void actFileSaveAllExecute();
    void miFileClick();  // the File menu is about to open: rebuilds "Open recent"
    // Edit > Undo and Redo act on the active document (TfrmJsonEditor::Undo, Redo).
    void actEditUndoExecute();
    void actEditRedoExecute();
    // The Undo and Redo items name what they would do and are disabled when there is nothing; the
    // title and the tab follow the active document's modified mark at once.
    void UpdateEditActions();
    void pcDocumentsCloseTabClicked(int tabIndex);
    void pcDocumentsContextPopup(const QPoint& pos);  // position in the tab bar
    void miDocumentsCloseClick();
    void tmrStartupTimer();
    void tmrCheckIfFileChangedTimer();
    void miViewLogClick();
    // The settings dialog; after OK every open editor applies the settings (in tab order) and the
    // configuration file is written.
    void miSettingsClick();
    void miNodeStatisticsClick();
    // Tools > Compare with... and Apply patch... (MainCompare.cpp): the active document against another
    // tab or a file in a comparison tab; a patch file or the clipboard applied to the active document.
    void miCompareWithClick();
    void miApplyPatchClick();
    TfrmCompare* CompareActiveWithTab(int tabIndex);
    TfrmCompare* CompareActiveWithFile(const std::string& path);
    // The patch applied to the active document as one undo step; a failure is told. False then.
    bool ApplyPatchToActive(const std::string& patchText);
    void miAboutClick();
    void CreateSearchMenu();

    // --- Components ---------------------------------------------------------------------------------
    QTabWidget* pcDocuments = nullptr;
    QMenu* miFile = nullptr;
    QMenu* miOpenAs = nullptr;  // File > Open as...: one item per kind the editor reads
    QLabel* lblDocumentKind = nullptr;  // the status bar's kind of the active document
    QMenu* miOpenRecent = nullptr;
    QMenu* miEdit = nullptr;
    QMenu* miView = nullptr;
    QMenu* miConfiguration = nullptr;
    QMenu* miTools = nullptr;
    // Search: find, replace and go to path in the active document (its editor does the work).
    QMenu* miSearch = nullptr;
    QAction* actSearchFind = nullptr;
    QAction* actSearchFindNext = nullptr;
    QAction* actSearchFindPrevious = nullptr;
    QAction* actSearchReplace = nullptr;
    QAction* actSearchGoToPath = nullptr;
    QMenu* miHelp = nullptr;
    QMenu* miHelpExamples = nullptr;
    QMenu* popupDocuments = nullptr;
    QAction* miReloadFile = nullptr;
    QAction* miViewLog = nullptr;
    QAction* miSettings = nullptr;
    QAction* miNodeStatistics = nullptr;
    QAction* miCompareWith = nullptr;
    QAction* miApplyPatch = nullptr;
    QAction* miAbout = nullptr;
    QAction* miDocumentsClose = nullptr;
    QAction* actFileNew = nullptr;
    QAction* actFileOpen = nullptr;
    QAction* actFileReload = nullptr;
    QAction* actFileSave = nullptr;
    QAction* actFileSaveAs = nullptr;
    QAction* actFileSaveAll = nullptr;
    QAction* actFileExit = nullptr;
    QAction* actEditUndo = nullptr;
    QAction* actEditRedo = nullptr;
    QTimer* tmrStartup = nullptr;
    QTimer* tmrCheckIfFileChanged = nullptr;

    [[nodiscard]] int PopupTabIndex() const { return FPopupTabIndex; }
    [[nodiscard]] int NewDocumentCounter() const { return FNewDocumentCounter; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Files dragged over an editor's views are the window's drop.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    // Runs the close questions; false refuses the close. Records the geometry and lastOpenFiles.
    bool FormCloseQuery();
    // Writes the configuration file while the window is still up, so that a failure is told with the
    // system's reason (and logged); false when the user then keeps the program running.
    bool WriteSettingsOnClose();
    void CreateActions();
    void CreateMenus();
    // The menu File > Open as... and the status bar's kind (DocumentKindCommands.cpp).
    void CreateKindCommands();
    void UpdateKindStatus();
    void pcDocumentsChange(int tabIndex);

    IUserInteraction& FUi;
    IFileDialogs& FDialogs;
    std::vector<std::string> FCommandLine;
    TSecondaryWindows FWindows;
    bool FShownOnce = false;
    int FNewDocumentCounter = 1;
    int FPopupTabIndex = 0;
    bool FLastSeenModified = false;  // the active document's modified mark, as the watch last saw it
    // The tabs of pcDocuments and the file commands on their documents (a child of the window, made
    // after pcDocuments, so it outlives the editors as the window goes).
    TDocumentTabs* FDocuments = nullptr;
};
