// The main window: menus and actions, start-up, the title, files dropped on it, the other windows and
// close. Its document tabs and file commands are TDocumentTabs (app/DocumentTabs.cpp).
#include "app/Main.h"

#include <QAction>
#include <QApplication>
#include <QBasicTimer>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>

#include <functional>

#include "app/DocumentTabs.h"
#include "app/Examples.h"
#include "app/SchemaCommand.h"
#include "app/FileNames.h"
#include "auxwindows/FormAbout.h"
#include "auxwindows/FormLog.h"
#include "base/Log.h"
#include "editor/qt/FormJsonEditor.h"
#include "json/JsonData.h"
#include "qt/QtText.h"
#include "settings/qt/FormSettings.h"

namespace {

// Builds the main window around a tab widget and turns menu commands, tabs, drags and timers into
// calls on a TDocumentTabs, which does the work on the documents. The constructor makes the
// widgets, actions, menus and connections, then starts a one-shot timer; files are opened when
// that fires, and a second timer then begins to watch the active document's modified flag.
// FLastSeenModified holds the flag as last shown, so title and tab caption are redrawn when it
// differs. Closing runs the other way: geometry is noted, the documents are asked, the settings
// are written, and then the program quits.
const char* const OpenDialogFilter =
    "JSON files (*.json);;JSON Lines (*.jsonl *.ndjson *.jsonlines);;All files (*)";

// The local files a drag carries, in the order given; empty when it carries none.
std::vector<std::string> DroppedFiles(const QMimeData* data)
{
    std::vector<std::string> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (std::string path = LocalFileOfUrl(url); !path.empty())
            files.push_back(std::move(path));
    return files;
}

// A drag that rests on a tab of the strip brings that tab forward once it has rested there for a
// moment, so that a node can be carried from one document's tree into another's. A drop on the strip
// itself places nothing (where in the document would it go?); files dropped there open as they do
// anywhere else in the window.
class TTabDragSwitch : public QObject {
public:
    static constexpr int HoverDelayMs = 500;  // the usual wait before a drag opens what it rests on

    // The bar becomes the QObject parent and so deletes this object with itself. That is why the
    // caller can create it with new and keep no pointer, and why FBar stays valid for as long as
    // the filter lives.
    TTabDragSwitch(QTabBar* bar, std::function<void(const std::vector<std::string>&)> dropFiles)
        : QObject(bar), FBar(bar), FDropFiles(std::move(dropFiles))
    {
        // Without this the bar is offered no drag events and the filter below would have nothing
        // to see.
        FBar->setAcceptDrops(true);
        FBar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != FBar)
            return false;
        // Returning true keeps the event from the bar's own handlers, so for the drag events the
        // accept or ignore set here is what Qt gets to see. Everything else passes through, which
        // keeps clicking and moving tabs as usual.
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);  // a QDragEnterEvent is a QDragMoveEvent
            if (!DroppedFiles(drag->mimeData()).empty()) {
                // Files open the same way whichever tab they are over, so a wait begun by an
                // earlier move is called off.
                Rest(-1);
                drag->acceptProposedAction();
                return true;
            }
            // tabAt answers -1 beside the last tab, which Rest takes as "over no tab" and which
            // stops the wait.
            Rest(FBar->tabAt(drag->position().toPoint()));
            // Taken on entering, so that the moves over the strip keep coming; no place to drop here.
            if (event->type() == QEvent::DragEnter)
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::DragLeave:
            Rest(-1);
            return true;
        case QEvent::Drop: {
            // The wait ends before anything is opened; a timer still running would switch to
            // another tab shortly after the drop.
            Rest(-1);
            auto* drop = static_cast<QDropEvent*>(event);
            const std::vector<std::string> files = DroppedFiles(drop->mimeData());
            if (files.empty()) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            FDropFiles(files);
            return true;
        }
        default:
            return false;
        }
    }

    void timerEvent(QTimerEvent* event) override
    {
        // Timers of this object all arrive in this one handler, so an id other than FTimer's goes
        // on to the base class.
        if (event->timerId() != FTimer.timerId()) {
            QObject::timerEvent(event);
            return;
        }
        // A QBasicTimer repeats until it is stopped; this makes it fire once for each rest. FTab
        // keeps its value, so further moves over the same tab do not start a new wait.
        FTimer.stop();
        // Tabs can be closed during the half second of waiting: with FTab 3 and three tabs left,
        // the index is out of range and nothing is switched.
        if (FTab >= 0 && FTab < FBar->count())
            FBar->setCurrentIndex(FTab);
    }

private:
    // The drag is over `tab` (-1: over no tab, or gone): the wait starts again whenever the tab changes.
    void Rest(int tab)
    {
        // Move events keep arriving while the pointer trembles over one tab. Without this return
        // each of them would restart the 500 ms, and a drag that is not held perfectly still would
        // never bring the tab forward.
        if (tab == FTab)
            return;
        FTab = tab;
        // The tab already in front needs no switch, so resting on it only ends an earlier wait.
        if (tab >= 0 && tab != FBar->currentIndex())
            FTimer.start(HoverDelayMs, this);
        else
            FTimer.stop();
    }

    QTabBar* FBar;
    std::function<void(const std::vector<std::string>&)> FDropFiles;
    QBasicTimer FTimer;
    int FTab = -1;  // the tab the drag rests on
};

}  // namespace

// Lists each screen as left, top, width, height, and takes the total size from the primary
// screen's virtual geometry, which spans all screens of the same desktop. Two 1920x1080 screens
// side by side give two monitors and a total of 3840x1080. Without a primary screen the totals
// keep the defaults of TScreenInfo.
TScreenInfo CurrentScreenInfo()
{
    TScreenInfo info;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        info.Monitors.push_back({g.left(), g.top(), g.width(), g.height()});
    }
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        const QRect whole = primary->virtualGeometry();
        info.ScreenWidth = whole.width();
        info.ScreenHeight = whole.height();
    }
    return info;
}

// Joins name, modified mark and folder as bytes; UpdateTitle makes the text for display.
// "/home/u/a.json" when modified gives "[a.json *] - [/home/u] - " and the program's title. A bare
// name such as "New1.json" leaves the second brackets empty, and an empty name gives "[new file]"
// whatever `modified` says.
std::string DocumentTitle(const std::string& fileName, bool modified)
{
    if (fileName.empty())
        return std::string("[new file] - ") + AppTitle;
    const std::string name = LastPathComponent(fileName);
    const std::string dir = DirectoryPart(fileName);
    return "[" + name + (modified ? " *" : "") + "] - [" + dir + "] - " + AppTitle;
}

// The order of the steps matters. FDocuments needs pcDocuments and must exist before
// CreateActions, which already asks for the active editor; CreateMenus uses the actions;
// FormCreate fills the Examples submenu that CreateMenus made.
TfrmMain::TfrmMain(IUserInteraction& ui, IFileDialogs& dialogs, std::vector<std::string> commandLine,
                   QWidget* parent)
    : QMainWindow(parent), FUi(ui), FDialogs(dialogs), FCommandLine(std::move(commandLine))
{
    setObjectName("frmMain");
    setWindowTitle(AppTitle);
    resize(550, 350);
    setMinimumSize(550, 350);
    setAcceptDrops(true);

    pcDocuments = new QTabWidget(this);
    pcDocuments->setObjectName("pcDocuments");
    pcDocuments->setTabsClosable(true);
    pcDocuments->setMovable(true);  // tabs are reordered by dragging them along the strip
    pcDocuments->setDocumentMode(true);
    pcDocuments->setUsesScrollButtons(true);
    pcDocuments->setElideMode(Qt::ElideNone);
    // With this policy the strip emits customContextMenuRequested, which is connected below to
    // pcDocumentsContextPopup; under the default policy the signal would not come.
    pcDocuments->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    FDocuments = new TDocumentTabs(*this, *pcDocuments, FUi, FDialogs);
    // A drag resting on a tab brings it forward: a node is carried into another document's tree.
    new TTabDragSwitch(pcDocuments->tabBar(), [this](const std::vector<std::string>& files) { FormDropFiles(files); });
    setCentralWidget(pcDocuments);

    popupDocuments = new QMenu(this);
    popupDocuments->setObjectName("popupDocuments");
    miDocumentsClose = popupDocuments->addAction("Close");
    miDocumentsClose->setObjectName("miDocumentsClose");

    // Fires once, 50 ms after its start at the end of this constructor and not before the event
    // loop runs, so no file is opened from within the constructor itself.
    tmrStartup = new QTimer(this);
    tmrStartup->setObjectName("tmrStartup");
    tmrStartup->setInterval(50);
    tmrStartup->setSingleShot(true);
    // Set up here but started only at the end of tmrStartupTimer, so it does not poll while the
    // first documents are being opened.
    tmrCheckIfFileChanged = new QTimer(this);
    tmrCheckIfFileChanged->setObjectName("tmrCheckIfFileChanged");
    tmrCheckIfFileChanged->setInterval(200);

    CreateActions();
    CreateMenus();

    connect(pcDocuments, &QTabWidget::currentChanged, this, &TfrmMain::pcDocumentsChange);
    connect(pcDocuments, &QTabWidget::tabCloseRequested, this, &TfrmMain::pcDocumentsCloseTabClicked);
    connect(pcDocuments->tabBar(), &QWidget::customContextMenuRequested, this,
            &TfrmMain::pcDocumentsContextPopup);
    connect(miDocumentsClose, &QAction::triggered, this, &TfrmMain::miDocumentsCloseClick);
    connect(tmrStartup, &QTimer::timeout, this, &TfrmMain::tmrStartupTimer);
    connect(tmrCheckIfFileChanged, &QTimer::timeout, this, &TfrmMain::tmrCheckIfFileChangedTimer);

    FormCreate();
    tmrStartup->start();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::CreateActions()
{
    // Makes one File action: owned by the window, findable by its object name, and calling the
    // given member function when triggered. An empty key sequence, passed as {}, leaves the action
    // without a shortcut.
    const auto makeAction = [this](const char* name, const char* caption, const QKeySequence& shortcut,
                                   void (TfrmMain::*handler)()) {
        auto* action = new QAction(caption, this);
        action->setObjectName(name);
        action->setProperty("category", "File");
        if (!shortcut.isEmpty())
            action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, handler);
        // Adding the action to the window itself ties its shortcut to the window, not just to the
        // menu that will list it.
        addAction(action);
        return action;
    };
    actFileNew = makeAction("actFileNew", "&New", QKeySequence(Qt::CTRL | Qt::Key_N), &TfrmMain::actFileNewExecute);
    actFileOpen =
        makeAction("actFileOpen", "&Open", QKeySequence(Qt::CTRL | Qt::Key_O), &TfrmMain::actFileOpenExecute);
    actFileReload = makeAction("actFileReload", "Reload file", {}, &TfrmMain::actFileReloadExecute);
    actFileSave = makeAction("actFileSave", "Save", QKeySequence(Qt::CTRL | Qt::Key_S), &TfrmMain::actFileSaveExecute);
    // One chord only: registering the same chord a second time would make it ambiguous in Qt.
    actFileSaveAs = makeAction("actFileSaveAs", "Save As...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                               &TfrmMain::actFileSaveAsExecute);
    actFileSaveAll = makeAction("actFileSaveAll", "Save All", {}, &TfrmMain::actFileSaveAllExecute);

    actFileExit = new QAction("E&xit", this);
    actFileExit->setObjectName("actFileExit");
    actFileExit->setProperty("category", "File");
    actFileExit->setStatusTip("Exit");
    actFileExit->setToolTip("Exit");
    actFileExit->setMenuRole(QAction::QuitRole);
    // Exit takes the same way as the window's close button, so closeEvent still asks about the
    // documents and writes the settings. Quitting the application directly would skip both.
    connect(actFileExit, &QAction::triggered, this, &QWidget::close);

    actEditUndo = new QAction("Undo", this);
    actEditUndo->setObjectName("actEditUndo");
    actEditUndo->setProperty("category", "Edit");
    actEditUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    connect(actEditUndo, &QAction::triggered, this, &TfrmMain::actEditUndoExecute);
    addAction(actEditUndo);
    actEditRedo = new QAction("Redo", this);
    actEditRedo->setObjectName("actEditRedo");
    actEditRedo->setProperty("category", "Edit");
    actEditRedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    connect(actEditRedo, &QAction::triggered, this, &TfrmMain::actEditRedoExecute);
    addAction(actEditRedo);
    // Gives both actions their first caption and enabled state. It must stay behind the creation
    // of both, as UpdateEditActions returns at once while either is null.
    UpdateEditActions();
}

void TfrmMain::CreateMenus()
{
    QMenuBar* bar = menuBar();

    miFile = bar->addMenu("&File");
    miFile->setObjectName("miFile");
    miFile->addAction(actFileNew);
    miFile->addAction(actFileOpen);
    miOpenRecent = miFile->addMenu("Open recent");
    miOpenRecent->setObjectName("miOpenRecent");
    miReloadFile = actFileReload;
    miFile->addAction(actFileReload);
    CreateKindCommands();
    miFile->addSeparator();
    miFile->addAction(actFileSave);
    miFile->addAction(actFileSaveAs);
    miFile->addAction(actFileSaveAll);
    miFile->addSeparator();
    miFile->addAction(actFileExit);
    // The recent files are listed anew whenever the File menu is about to open, so a change in
    // AppSettings.Mru needs no notice to this menu.
    connect(miFile, &QMenu::aboutToShow, this, &TfrmMain::miFileClick);

    miEdit = bar->addMenu("&Edit");
    miEdit->setObjectName("miEdit");
    miEdit->addAction(actEditUndo);
    miEdit->addAction(actEditRedo);
    connect(miEdit, &QMenu::aboutToShow, this, &TfrmMain::UpdateEditActions);

    CreateSearchMenu();

    miView = bar->addMenu("View");
    miView->setObjectName("miView");
    miViewLog = miView->addAction("Log");
    miViewLog->setObjectName("miViewLog");
    connect(miViewLog, &QAction::triggered, this, &TfrmMain::miViewLogClick);

    miConfiguration = bar->addMenu("&Configuration");
    miConfiguration->setObjectName("miConfiguration");
    miSettings = miConfiguration->addAction("&Settings");
    miSettings->setObjectName("miSettings");
    connect(miSettings, &QAction::triggered, this, &TfrmMain::miSettingsClick);

    miTools = bar->addMenu("&Tools");
    miTools->setObjectName("miTools");
    miNodeStatistics = miTools->addAction("Tree: node statistics");
    miNodeStatistics->setObjectName("miNodeStatistics");
    connect(miNodeStatistics, &QAction::triggered, this, &TfrmMain::miNodeStatisticsClick);
    QAction* miValidateSchema = miTools->addAction("Validate against schema...");
    miValidateSchema->setObjectName("miValidateSchema");
    connect(miValidateSchema, &QAction::triggered, this, [this] { ValidateAgainstChosenSchema(this, ActiveEditor()); });
    miCompareWith = miTools->addAction("Compare with...");
    miCompareWith->setObjectName("miCompareWith");
    connect(miCompareWith, &QAction::triggered, this, &TfrmMain::miCompareWithClick);
    miApplyPatch = miTools->addAction("Apply patch...");
    miApplyPatch->setObjectName("miApplyPatch");
    connect(miApplyPatch, &QAction::triggered, this, &TfrmMain::miApplyPatchClick);

    miHelp = bar->addMenu("&Help");
    miHelp->setObjectName("miHelp");
    miHelpExamples = miHelp->addMenu("Examples");
    miHelpExamples->setObjectName("miHelpExamples");
    miAbout = miHelp->addAction("About");
    miAbout->setObjectName("miAbout");
    connect(miAbout, &QAction::triggered, this, &TfrmMain::miAboutClick);
}

void TfrmMain::CreateSearchMenu()
{
    miSearch = menuBar()->addMenu("&Search");
    miSearch->setObjectName("miSearch");
    // The command is kept as a pointer to a TfrmJsonEditor member, and the editor is looked up
    // when the action is triggered, not when it is made. One entry therefore serves whichever tab
    // is in front, and does nothing when that tab has no editor.
    const auto add = [this](const char* name, const char* caption, const QKeySequence& shortcut,
                            void (TfrmJsonEditor::*command)()) {
        auto* action = miSearch->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, [this, command] {
            if (TfrmJsonEditor* editor = ActiveEditor())
                (editor->*command)();
        });
        return action;
    };
    actSearchFind = add("actSearchFind", "Find...", QKeySequence(Qt::CTRL | Qt::Key_F), &TfrmJsonEditor::actFindExecute);
    actSearchFindNext = add("actSearchFindNext", "Find next", QKeySequence(Qt::Key_F3), &TfrmJsonEditor::actFindNextExecute);
    actSearchFindPrevious = add("actSearchFindPrevious", "Find previous", QKeySequence(Qt::SHIFT | Qt::Key_F3),
                                &TfrmJsonEditor::actFindPreviousExecute);
    actSearchReplace = add("actSearchReplace", "Replace...", QKeySequence(Qt::CTRL | Qt::Key_H),
                           &TfrmJsonEditor::actReplaceExecute);
    (void)add("actSearchQuery", "Query...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F),
              &TfrmJsonEditor::actQueryExecute);
    miSearch->addSeparator();
    actSearchGoToPath = add("actSearchGoToPath", "Go to path...", QKeySequence(Qt::CTRL | Qt::Key_L),
                            &TfrmJsonEditor::actGoToPathExecute);
}

void TfrmMain::FormCreate()
{
    FShownOnce = false;
    // The first new document is "New1.json". NewDocument only counts upwards, so closing a tab
    // does not free its number.
    FNewDocumentCounter = 1;
    // Every float read by any document is the program's float class with its own text form.
    (void)RegisterValueClass(TJsonValueSlot::Float, TJSONFloatNumberCustom::Class);
    // Captions go through TabText so that an '&' in one is shown and not taken as an accelerator
    // mark. The index is captured by value, since the loop variable is gone by the time an item is
    // clicked.
    for (size_t i = 0; i < Examples.size(); ++i) {
        QAction* item = miHelpExamples->addAction(TabText(std::string(Examples[i].Caption)));
        item->setData(int(i));
        connect(item, &QAction::triggered, this, [this, i] { OpenExample(int(i)); });
    }
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    FormShow();
}

void TfrmMain::FormShow()
{
    // Qt sends a show event each time the window is shown again, for example after it was hidden.
    // Without this guard the window would jump back to the stored geometry and the start would be
    // logged again.
    if (FShownOnce)
        return;
    FShownOnce = true;
    const TfrmMainSettings& geometry = AppSettings.FrmMain;
    move(geometry.x, geometry.y);
    // A stored size below the minimum is raised to it: with the minimum of 550x350, a stored
    // 400x600 becomes 550x600.
    resize(std::max(geometry.width, minimumWidth()), std::max(geometry.height, minimumHeight()));
    // Set after move and resize, so that the stored position and size remain the ones the window
    // returns to when it is no longer maximized.
    if (geometry.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    // Done before the start is logged, so that the receiver is already in place for that line.
    if (FWindows.Log)
        FWindows.Log->InstallReceiver();
    DebugLn("Application started");
}

void TfrmMain::tmrStartupTimer()
{
    tmrStartup->stop();
    // A damaged configuration file found at start is logged and told once, now that the window is up.
    if (const std::optional<TConfigFileDamage> damage = AppSettings.TakeConfigFileDamage()) {
        DebugLn(ConfigFileDamageLogLine(*damage, AppSettings.ConfigFileName));
        FUi.MessageDlg(ToStdString(windowTitle()), ConfigFileDamageMessage(*damage), TMsgDlgType::mtWarning, mbOK);
    }
    if (AppSettings.General.loadLastFilesOnStart) {
        // A copy is passed on, so a change to the list in AppSettings while the files open cannot
        // disturb the walk through it.
        const std::vector<std::string> lastFiles = AppSettings.General.lastOpenFiles;
        FDocuments->OpenLastFiles(lastFiles);
    }
    if (!FCommandLine.empty()) {
        DebugLn("Opening [" + FCommandLine.front() + "] passed from command line");
        OpenFile(FCommandLine.front());
    }
    // Checks the tabs and not the settings or arguments, so an empty document also appears when
    // files were asked for but none of them ended up in a tab.
    if (pcDocuments->count() == 0)
        NewDocument();
    tmrCheckIfFileChanged->start();
}

// --- Other windows ----------------------------------------------------------------------------------------

void TfrmMain::miViewLogClick()
{
    if (!FWindows.Log)
        return;
    FWindows.Log->show();
    FWindows.Log->raise();
    FWindows.Log->activateWindow();
}

void TfrmMain::miSettingsClick()
{
    // exec blocks until the dialog is closed. Unless it was accepted, neither the open editors nor
    // the settings file are touched.
    if (!FWindows.Settings || FWindows.Settings->exec() != QDialog::Accepted)
        return;
    // A tab without an editor, such as a comparison, gives null here and is passed over.
    for (int i = 0; i < pcDocuments->count(); ++i)
        if (TfrmJsonEditor* editor = EditorOfTab(i))
            editor->ApplySettings();
    std::string error;
    if (!AppSettings.WriteSettings(error)) {
        // The settings stay in force for this run; the file keeps its old content.
        FUi.MessageDlg(ToStdString(windowTitle()), "Failed to save settings. \n" + error, TMsgDlgType::mtError, mbOK);
    }
}

void TfrmMain::miNodeStatisticsClick()
{
    if (TfrmJsonEditor* editor = ActiveEditor())
        editor->ShowNodeStatistics();
}

void TfrmMain::miAboutClick()
{
    if (FWindows.About)
        FWindows.About->exec();
}

// --- Tabs -------------------------------------------------------------------------------------------------

TfrmJsonEditor* TfrmMain::EditorOfTab(int tabIndex) const
{
    return FDocuments->EditorOfTab(tabIndex);
}

TfrmJsonEditor* TfrmMain::ActiveEditor() const
{
    return FDocuments->ActiveEditor();
}

int TfrmMain::TabOfEditor(const TfrmJsonEditor* editor) const
{
    return FDocuments->TabOfEditor(editor);
}

void TfrmMain::pcDocumentsChange(int tabIndex)
{
    // The first tab becomes active as it is added, before its document has a name: the title would
    // read "[new file]" while the file loads. Opening names the document and updates the title itself.
    TfrmJsonEditor* editor = EditorOfTab(tabIndex);
    if (editor && !editor->GetFileName().empty())
        UpdateTitle(editor->GetFileName(), editor->GetModified());
    UpdateKindStatus();  // a comparison tab has no kind
    UpdateEditActions();
}

// --- Undo and redo ----------------------------------------------------------------------------------------

void TfrmMain::UpdateEditActions()
{
    // CreateActions makes the two actions one after the other, and a call that comes before both
    // exist has nothing to update.
    if (!actEditUndo || !actEditRedo)
        return;
    TfrmJsonEditor* editor = ActiveEditor();
    // Without an active editor both actions fall back to their plain captions and are disabled
    // below.
    actEditUndo->setText(editor ? editor->UndoText() : QString("Undo"));
    actEditRedo->setText(editor ? editor->RedoText() : QString("Redo"));
    actEditUndo->setEnabled(editor && editor->CanUndo());
    actEditRedo->setEnabled(editor && editor->CanRedo());
    // Called after undo, redo, a change of tab and on every poll, so title and caption are redrawn
    // only when the flag differs from the one last shown. With FLastSeenModified false, a first
    // edit adds the " *" to the title and stores true; the next poll finds both equal and does
    // nothing. Unnamed documents are left to tmrCheckIfFileChangedTimer.
    if (editor && !editor->GetFileName().empty() && editor->GetModified() != FLastSeenModified) {
        UpdateTitle(editor->GetFileName(), editor->GetModified());
        UpdateTabCaption(pcDocuments->currentIndex());
        FLastSeenModified = editor->GetModified();
    }
}

void TfrmMain::actEditUndoExecute()
{
    if (TfrmJsonEditor* editor = ActiveEditor())
        editor->Undo();
    UpdateEditActions();
}

void TfrmMain::actEditRedoExecute()
{
    if (TfrmJsonEditor* editor = ActiveEditor())
        editor->Redo();
    UpdateEditActions();
}

void TfrmMain::UpdateTitle(const std::string& fileName, bool modified)
{
    // The title stays bytes until this point, so a file name that is not UTF-8 loses nothing but
    // its look: the replacement characters end up in the window title alone.
    setWindowTitle(DisplayFileName(DocumentTitle(fileName, modified)));
    UpdateKindStatus();
}

void TfrmMain::UpdateTabCaption(int tabIndex)
{
    FDocuments->UpdateTabCaption(tabIndex);
}

void TfrmMain::tmrCheckIfFileChangedTimer()
{
    // The Edit menu follows every change already; this also catches what no notice reports.
    UpdateEditActions();
    TfrmJsonEditor* editor = ActiveEditor();
    // For a named document the call above has already brought the two flags together. What remains
    // is an active editor that has no file name yet, whose title then reads "[new file]".
    if (!editor || editor->GetModified() == FLastSeenModified)
        return;
    UpdateTitle(editor->GetFileName(), editor->GetModified());
    UpdateTabCaption(pcDocuments->currentIndex());
    // The two flags were found unequal, so flipping this one makes it match the editor's.
    FLastSeenModified = !FLastSeenModified;
}

// --- Opening ----------------------------------------------------------------------------------------------

void TfrmMain::OpenFile(const std::string& path)
{
    FDocuments->OpenFile(path);
}

void TfrmMain::OpenHandedOverFiles(const std::vector<std::string>& files)
{
    for (const std::string& path : files) {
        DebugLn("Opening [" + path + "] handed over by another start");
        OpenFile(path);
    }
    // Takes away only the minimized bit, so a maximized window stays maximized. With an empty list
    // the loop above opens nothing, and the call just brings the window to the front.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TfrmMain::NewDocument()
{
    const std::string name = "New" + std::to_string(FNewDocumentCounter) + ".json";
    ++FNewDocumentCounter;
    FDocuments->OpenUntitled(name, "{\n}");
}

void TfrmMain::OpenExample(int index)
{
    // The sign is tested before the cast: -1 as size_t would be a huge number. Index 0 passes and
    // opens as "Example1.json".
    if (index < 0 || size_t(index) >= Examples.size())
        return;
    FDocuments->OpenUntitled("Example" + std::to_string(index + 1) + ".json", Examples[size_t(index)].Json);
}

void TfrmMain::actFileNewExecute()
{
    NewDocument();
}

void TfrmMain::actFileOpenExecute()
{
    TFileDialogOptions options;
    options.Filter = OpenDialogFilter;
    // The dialog options hold a pointer to this string, so it must live until ExecuteOpen has
    // returned.
    std::string chosenFilter;
    options.SelectedFilter = &chosenFilter;
    if (const std::optional<std::string> path = FDialogs.ExecuteOpen(options)) {
        // When the chosen filter stands for a document kind, the file is opened as that kind;
        // otherwise OpenFile gets the path alone. A dialog that answers with no path opens
        // nothing.
        if (const std::optional<TDocumentKind> kind = KindOfOpenFilter(chosenFilter))
            OpenFileAs(*path, *kind);
        else
            OpenFile(*path);
    }
}

void TfrmMain::FormDropFiles(const std::vector<std::string>& fileNames)
{
    for (const std::string& path : fileNames)
        OpenFile(path);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag has to be accepted on entering, or Qt will not deliver its drop to this window. Drags
    // without local files are left to the base class.
    if (!DroppedFiles(event->mimeData()).empty()) {
        event->acceptProposedAction();
        return;
    }
    QMainWindow::dragEnterEvent(event);
}

void TfrmMain::dropEvent(QDropEvent* event)
{
    const std::vector<std::string> fileNames = DroppedFiles(event->mimeData());
    if (fileNames.empty()) {
        QMainWindow::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    FormDropFiles(fileNames);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    // For widgets that have the window as their event filter: a drag of local files is taken
    // before the widget sees it, and opens documents just as on the window itself. Drags without
    // local files, such as a tree node, go on to the widget.
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QMainWindow::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);  // QDragEnterEvent and QDragMoveEvent are drop events
    const std::vector<std::string> fileNames = DroppedFiles(drop->mimeData());
    if (fileNames.empty())
        return QMainWindow::eventFilter(watched, event);
    // Entering and moving are accepted as well as the drop; if they were not, the drop event would
    // not follow.
    drop->acceptProposedAction();
    if (type == QEvent::Drop)
        FormDropFiles(fileNames);
    return true;
}

void TfrmMain::actFileReloadExecute()
{
    FDocuments->ReloadActive();
}

void TfrmMain::miFileClick()
{
    // clear() deletes the actions the submenu owns, so this function must not run from inside the
    // handler of one of them.
    miOpenRecent->clear();
    for (const TMruMenuItem& item : AppSettings.Mru.BuildMenu()) {
        if (item.Separator) {
            miOpenRecent->addSeparator();
            continue;
        }
        QAction* action = miOpenRecent->addAction(TabText(item.Caption));
        action->setEnabled(item.Enabled);
        // The item is captured by value because the list from BuildMenu lasts only as long as the
        // loop, while the click comes later.
        connect(action, &QAction::triggered, this, [this, item] {
            const bool listChanged =
                AppSettings.Mru.ExecuteMenuItem(item, [this](const std::string& path) { OpenFile(path); });
            // The submenu is rebuilt after the triggered item's handler has returned.
            if (listChanged)
                QTimer::singleShot(0, this, &TfrmMain::miFileClick);
        });
    }
}

// --- Saving -----------------------------------------------------------------------------------------------

void TfrmMain::WriteDocument(TfrmJsonEditor* editor, const std::string& path, std::function<void(bool)> then)
{
    FDocuments->WriteDocument(editor, path, std::move(then));
}

void TfrmMain::SaveDocument(TfrmJsonEditor* editor)
{
    FDocuments->SaveDocument(editor);
}

void TfrmMain::actFileSaveExecute()
{
    SaveDocument(ActiveEditor());
}

void TfrmMain::actFileSaveAllExecute()
{
    FDocuments->SaveAll();
}

void TfrmMain::actFileSaveAsExecute()
{
    FDocuments->SaveActiveAs();
}

// --- Closing ----------------------------------------------------------------------------------------------

bool TfrmMain::AskSaveDocument(TfrmJsonEditor* editor, std::function<void()> closeAfterSave)
{
    return FDocuments->AskSaveDocument(editor, std::move(closeAfterSave));
}

void TfrmMain::pcDocumentsCloseTabClicked(int tabIndex)
{
    FDocuments->CloseTab(tabIndex);
}

void TfrmMain::pcDocumentsContextPopup(const QPoint& pos)
{
    // popup() returns at once and the choice arrives later in miDocumentsCloseClick, so the tab
    // under the pointer is remembered here. `pos` is in the strip's coordinates, which is why the
    // strip also does the mapping to the screen. Beside the tabs the index is -1 and no menu
    // opens.
    FPopupTabIndex = pcDocuments->tabBar()->tabAt(pos);
    if (FPopupTabIndex < 0)
        return;
    popupDocuments->popup(pcDocuments->tabBar()->mapToGlobal(pos));
}

void TfrmMain::miDocumentsCloseClick()
{
    // The number of tabs may have changed while the menu was open, so the remembered index is
    // checked again before use.
    if (FPopupTabIndex < 0 || FPopupTabIndex >= pcDocuments->count())
        return;
    pcDocuments->setCurrentIndex(FPopupTabIndex);
    pcDocumentsCloseTabClicked(FPopupTabIndex);
}

bool TfrmMain::FormCloseQuery()
{
    TfrmMainSettings& geometry = AppSettings.FrmMain;
    // When maximized, the stored position and size are left alone, as the present ones are those
    // of the full screen. A window stored as 800x600 and closed maximized opens maximized next
    // time and can still go back to 800x600.
    if (isMaximized()) {
        geometry.maximized = true;
    } else {
        geometry.x = x();
        geometry.y = y();
        geometry.width = width();
        geometry.height = height();
        geometry.maximized = false;
    }
    // Comes after the geometry is noted, so the new geometry stays in AppSettings even if closing
    // is refused here.
    return FDocuments->QueryCloseAll(AppSettings.General.lastOpenFiles);
}

bool TfrmMain::WriteSettingsOnClose()
{
    std::string error;
    if (AppSettings.WriteSettings(error))
        return true;
    DebugLn("Failed to save the settings: " + error);
    const std::string text = "Failed to save the settings. \n" + error + "\r\nClose anyway?";
    // True means that closing may go on: either the settings were written, or the user answered
    // Yes to losing them. With No the window stays open.
    return FUi.MessageDlg(ToStdString(windowTitle()), text, TMsgDlgType::mtError, mbYes | mbNo) ==
           TModalResult::mrYes;
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // The order counts: if a document keeps the window open, the settings file is not written at
    // all. It is written only after FormCloseQuery has put the geometry into AppSettings.
    if (FormCloseQuery() && WriteSettingsOnClose()) {
        tmrCheckIfFileChanged->stop();
        event->accept();
        // The program runs as long as its main window: an open secondary window does not keep it.
        QCoreApplication::quit();
    } else {
        event->ignore();
    }
}
