// The main window: menus and actions, the document tabs, every file command, start-up and close.
#include "app/Main.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QBasicTimer>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>

#include <sys/stat.h>

#include "app/Examples.h"
#include "app/FileNames.h"
#include "auxwindows/FormAbout.h"
#include "auxwindows/FormLog.h"
#include "base/Log.h"
#include "editor/document/JsonDocument.h"
#include "editor/qt/FormJsonEditor.h"
#include "json/JsonData.h"
#include "qt/BusyCursor.h"
#include "qt/QtText.h"
#include "settings/qt/FormSettings.h"

namespace {

const char* const AppTitle = "Treebrace";
const char* const OpenDialogFilter = "JSON files (*.json);;All files (*)";

// Everything after the last '/'.
std::string LastPathComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory part without a trailing separator; "/" for a file directly under the root, empty for a
// bare name.
std::string DirectoryPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A tab caption shows '&' as itself, not as an accelerator mark.
QString TabText(const std::string& caption)
{
    QString text = DisplayFileName(caption);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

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

// A drag that rests on a tab of the strip brings that tab forward once it has rested there for a
// moment, so that a node can be carried from one document's tree into another's. A drop on the strip
// itself places nothing (where in the document would it go?); files dropped there open as they do
// anywhere else in the window.
class TTabDragSwitch : public QObject {
public:
    static constexpr int HoverDelayMs = 500;  // the usual wait before a drag opens what it rests on

    TTabDragSwitch(QTabBar* bar, std::function<void(const std::vector<std::string>&)> dropFiles)
        : QObject(bar), FBar(bar), FDropFiles(std::move(dropFiles))
    {
        FBar->setAcceptDrops(true);
        FBar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != FBar)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);  // a QDragEnterEvent is a QDragMoveEvent
            if (!DroppedFiles(drag->mimeData()).empty()) {
                Rest(-1);
                drag->acceptProposedAction();
                return true;
            }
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
        if (event->timerId() != FTimer.timerId()) {
            QObject::timerEvent(event);
            return;
        }
        FTimer.stop();
        if (FTab >= 0 && FTab < FBar->count())
            FBar->setCurrentIndex(FTab);
    }

private:
    // The drag is over `tab` (-1: over no tab, or gone): the wait starts again whenever the tab changes.
    void Rest(int tab)
    {
        if (tab == FTab)
            return;
        FTab = tab;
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

std::string DocumentTitle(const std::string& fileName, bool modified)
{
    if (fileName.empty())
        return std::string("[new file] - ") + AppTitle;
    const std::string name = LastPathComponent(fileName);
    const std::string dir = DirectoryPart(fileName);
    return "[" + name + (modified ? " *" : "") + "] - [" + dir + "] - " + AppTitle;
}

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
    pcDocuments->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    // A drag resting on a tab brings it forward: a node is carried into another document's tree.
    new TTabDragSwitch(pcDocuments->tabBar(), [this](const std::vector<std::string>& files) { FormDropFiles(files); });
    setCentralWidget(pcDocuments);

    popupDocuments = new QMenu(this);
    popupDocuments->setObjectName("popupDocuments");
    miDocumentsClose = popupDocuments->addAction("Close");
    miDocumentsClose->setObjectName("miDocumentsClose");

    tmrStartup = new QTimer(this);
    tmrStartup->setObjectName("tmrStartup");
    tmrStartup->setInterval(50);
    tmrStartup->setSingleShot(true);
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
    const auto makeAction = [this](const char* name, const char* caption, const QKeySequence& shortcut,
                                   void (TfrmMain::*handler)()) {
        auto* action = new QAction(caption, this);
        action->setObjectName(name);
        action->setProperty("category", "File");
        if (!shortcut.isEmpty())
            action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, handler);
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
    miFile->addSeparator();
    miFile->addAction(actFileSave);
    miFile->addAction(actFileSaveAs);
    miFile->addAction(actFileSaveAll);
    miFile->addSeparator();
    miFile->addAction(actFileExit);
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
    miSearch->addSeparator();
    actSearchGoToPath = add("actSearchGoToPath", "Go to path...", QKeySequence(Qt::CTRL | Qt::Key_L),
                            &TfrmJsonEditor::actGoToPathExecute);
}

void TfrmMain::FormCreate()
{
    FShownOnce = false;
    FNewDocumentCounter = 1;
    // Every float read by any document is the program's float class with its own text form.
    (void)RegisterValueClass(TJsonValueSlot::Float, TJSONFloatNumberCustom::Class);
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
    if (FShownOnce)
        return;
    FShownOnce = true;
    const TfrmMainSettings& geometry = AppSettings.FrmMain;
    move(geometry.x, geometry.y);
    resize(std::max(geometry.width, minimumWidth()), std::max(geometry.height, minimumHeight()));
    if (geometry.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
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
        const std::vector<std::string> lastFiles = AppSettings.General.lastOpenFiles;
        for (const std::string& path : lastFiles)
            if (PathExists(path))
                OpenFile(path);
    }
    if (!FCommandLine.empty()) {
        DebugLn("Opening [" + FCommandLine.front() + "] passed from command line");
        OpenFile(FCommandLine.front());
    }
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
    if (!FWindows.Settings || FWindows.Settings->exec() != QDialog::Accepted)
        return;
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
    return qobject_cast<TfrmJsonEditor*>(pcDocuments->widget(tabIndex));
}

TfrmJsonEditor* TfrmMain::ActiveEditor() const
{
    return qobject_cast<TfrmJsonEditor*>(pcDocuments->currentWidget());
}

int TfrmMain::TabOfEditor(const TfrmJsonEditor* editor) const
{
    return pcDocuments->indexOf(const_cast<TfrmJsonEditor*>(editor));
}

TfrmJsonEditor* TfrmMain::AddDocumentTab(const std::string& caption)
{
    auto* editor = new TfrmJsonEditor(FUi, pcDocuments);
    // Files dragged over the editor's views (the text view takes dropped text) open as documents.
    for (QWidget* child : editor->findChildren<QWidget*>())
        if (child->acceptDrops())
            child->installEventFilter(this);
    connect(editor, &TfrmJsonEditor::HistoryChanged, this, [this, editor] {
        if (editor == ActiveEditor())
            UpdateEditActions();
    });
    const int index = pcDocuments->addTab(editor, TabText(caption));
    pcDocuments->setTabToolTip(index, DisplayFileName(caption));
    // The file-changed bar's "Reload": File > Reload file on that document.
    connect(editor, &TfrmJsonEditor::ReloadRequested, this, [this, editor] {
        pcDocuments->setCurrentWidget(editor);
        actFileReloadExecute();
    });
    return editor;
}

void TfrmMain::DestroyTab(int tabIndex)
{
    // The tab owns its editor: removing the tab hands the editor back, and it goes with it.
    std::unique_ptr<QWidget> page(pcDocuments->widget(tabIndex));
    pcDocuments->removeTab(tabIndex);
    page.reset();
    if (pcDocuments->count() == 0)
        setWindowTitle(AppTitle);
}

void TfrmMain::pcDocumentsChange(int tabIndex)
{
    // The first tab becomes active as it is added, before its document has a name: the title would
    // read "[new file]" while the file loads. Opening names the document and updates the title itself.
    TfrmJsonEditor* editor = EditorOfTab(tabIndex);
    if (editor && !editor->GetFileName().empty())
        UpdateTitle(editor->GetFileName(), editor->GetModified());
    UpdateEditActions();
}

// --- Undo and redo ----------------------------------------------------------------------------------------

void TfrmMain::UpdateEditActions()
{
    if (!actEditUndo || !actEditRedo)
        return;
    TfrmJsonEditor* editor = ActiveEditor();
    actEditUndo->setText(editor ? editor->UndoText() : QString("Undo"));
    actEditRedo->setText(editor ? editor->RedoText() : QString("Redo"));
    actEditUndo->setEnabled(editor && editor->CanUndo());
    actEditRedo->setEnabled(editor && editor->CanRedo());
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
    setWindowTitle(DisplayFileName(DocumentTitle(fileName, modified)));
}

void TfrmMain::UpdateTitleForActive()
{
    if (TfrmJsonEditor* editor = ActiveEditor())
        UpdateTitle(editor->GetFileName(), editor->GetModified());
}

void TfrmMain::UpdateTabCaption(int tabIndex)
{
    TfrmJsonEditor* editor = EditorOfTab(tabIndex);
    if (!editor)
        return;
    const std::string caption = LastPathComponent(editor->GetFileName()) + (editor->GetModified() ? " *" : "");
    pcDocuments->setTabText(tabIndex, TabText(caption));
    pcDocuments->setTabToolTip(tabIndex, DisplayFileName(editor->GetFileName()));
}

void TfrmMain::tmrCheckIfFileChangedTimer()
{
    // The Edit menu follows every change already; this also catches what no notice reports.
    UpdateEditActions();
    TfrmJsonEditor* editor = ActiveEditor();
    if (!editor || editor->GetModified() == FLastSeenModified)
        return;
    UpdateTitle(editor->GetFileName(), editor->GetModified());
    UpdateTabCaption(pcDocuments->currentIndex());
    FLastSeenModified = !FLastSeenModified;
}

// --- Opening ----------------------------------------------------------------------------------------------

void TfrmMain::OpenFile(const std::string& givenPath)
{
    // A document keeps its file by absolute name: the recent list and the files reopened at the next
    // start must name it from any working folder, and the title shows its folder.
    const std::string path = AbsoluteFileName(givenPath);
    for (int i = 0; i < pcDocuments->count(); ++i) {
        const TfrmJsonEditor* editor = EditorOfTab(i);
        if (editor && editor->HasFile() && editor->GetFileName() == path) {
            pcDocuments->setCurrentIndex(i);
            return;
        }
    }

    TfrmJsonEditor* editor = nullptr;
    try {
        editor = AddDocumentTab(LastPathComponent(path));
        // The tab shows before its file is read: what the reading has to say (the text does not parse,
        // the file cannot be read) is said over the tab it concerns.
        pcDocuments->setCurrentWidget(editor);
        UpdateTitle(path, false);
        TBusyCursor busy;
        busy.ShowNow();
        editor->StartLoad(path, TfrmJsonEditor::TJobKind::Open,
                          [this, editor, path](TfrmJsonEditor::TJobEnd end, const std::string& failure) {
                              OpenFileDone(editor, path, end, failure);
                          });
    } catch (const std::exception& e) {
        // The half-built tab goes away; the document could not be read.
        if (editor && TabOfEditor(editor) >= 0)
            DestroyTab(TabOfEditor(editor));
        FUi.MessageDlg(ToStdString(windowTitle()), "Failed to read file. \n" + FailureReason(e),
                       TMsgDlgType::mtWarning, mbOK);
        return;
    }
    // A large file goes on loading in its tab, which the user sees meanwhile.
    if (TabOfEditor(editor) >= 0 && editor->Busy()) {
        pcDocuments->setCurrentWidget(editor);
        UpdateTitle(editor->GetFileName(), editor->GetModified());
    }
}

void TfrmMain::OpenFileDone(TfrmJsonEditor* editor, const std::string& path, TfrmJsonEditor::TJobEnd end,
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
        FUi.MessageDlg(ToStdString(windowTitle()), "Failed to read file. \n" + failure, TMsgDlgType::mtWarning,
                       mbOK);
        return;
    }
    AppSettings.Mru.AddFile(path);
    if (end != TfrmJsonEditor::TJobEnd::Done) {
        DestroyTab(TabOfEditor(editor));
        return;
    }
    pcDocuments->setCurrentWidget(editor);
    UpdateTitle(editor->GetFileName(), editor->GetModified());
}

void TfrmMain::OpenHandedOverFiles(const std::vector<std::string>& files)
{
    for (const std::string& path : files) {
        DebugLn("Opening [" + path + "] handed over by another start");
        OpenFile(path);
    }
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TfrmMain::OpenUntitled(const std::string& name, std::string_view jsonText)
{
    TfrmJsonEditor* editor = AddDocumentTab(name);
    editor->SetJsonText(std::string(jsonText));
    editor->SetFileName(name, false);
    pcDocuments->setCurrentWidget(editor);
    UpdateTitle(editor->GetFileName(), editor->GetModified());
    UpdateTabCaption(TabOfEditor(editor));
}

void TfrmMain::NewDocument()
{
    const std::string name = "New" + std::to_string(FNewDocumentCounter) + ".json";
    ++FNewDocumentCounter;
    OpenUntitled(name, "{\n}");
}

void TfrmMain::OpenExample(int index)
{
    if (index < 0 || size_t(index) >= Examples.size())
        return;
    OpenUntitled("Example" + std::to_string(index + 1) + ".json", Examples[size_t(index)].Json);
}

void TfrmMain::actFileNewExecute()
{
    NewDocument();
}

void TfrmMain::actFileOpenExecute()
{
    TFileDialogOptions options;
    options.Filter = OpenDialogFilter;
    if (const std::optional<std::string> path = FDialogs.ExecuteOpen(options))
        OpenFile(*path);
}

void TfrmMain::FormDropFiles(const std::vector<std::string>& fileNames)
{
    for (const std::string& path : fileNames)
        OpenFile(path);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event)
{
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
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QMainWindow::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);  // QDragEnterEvent and QDragMoveEvent are drop events
    const std::vector<std::string> fileNames = DroppedFiles(drop->mimeData());
    if (fileNames.empty())
        return QMainWindow::eventFilter(watched, event);
    drop->acceptProposedAction();
    if (type == QEvent::Drop)
        FormDropFiles(fileNames);
    return true;
}

void TfrmMain::actFileReloadExecute()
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
                              FUi.MessageDlg(ToStdString(windowTitle()), "Failed to read file. \n" + failure,
                                             TMsgDlgType::mtWarning, mbOK);
                          AppSettings.Mru.AddFile(fileName);
                          UpdateTitleForActive();
                          UpdateTabCaption(TabOfEditor(editor));
                      });
}

void TfrmMain::miFileClick()
{
    miOpenRecent->clear();
    for (const TMruMenuItem& item : AppSettings.Mru.BuildMenu()) {
        if (item.Separator) {
            miOpenRecent->addSeparator();
            continue;
        }
        QAction* action = miOpenRecent->addAction(TabText(item.Caption));
        action->setEnabled(item.Enabled);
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

std::optional<std::string> TfrmMain::AskSavePath(const TFileDialogOptions& options)
{
    // The name a document gets from the dialog is absolute, as every name it gets.
    std::optional<std::string> path = FDialogs.ExecuteSave(options);
    if (path)
        *path = AbsoluteFileName(*path);
    return path;
}

void TfrmMain::WriteDocument(TfrmJsonEditor* editor, const std::string& path, std::function<void(bool)> then)
{
    CommitOpenEdits(editor);
    editor->StartSave(path, ToStdString(windowTitle()),
                      [this, editor, then = std::move(then)](TfrmJsonEditor::TJobEnd end, const std::string&) {
                          const bool written = end == TfrmJsonEditor::TJobEnd::Done;
                          if (then)
                              then(written);
                          SaveEnded(editor, written);
                      });
}

void TfrmMain::SaveDocument(TfrmJsonEditor* editor)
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

void TfrmMain::actFileSaveExecute()
{
    SaveDocument(ActiveEditor());
}

void TfrmMain::actFileSaveAllExecute()
{
    for (int i = 0; i < pcDocuments->count(); ++i)
        SaveDocument(EditorOfTab(i));
}

void TfrmMain::actFileSaveAsExecute()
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
        if (FUi.MessageDlg(ToStdString(windowTitle()), text, TMsgDlgType::mtWarning, mbYes | mbNo) !=
            TModalResult::mrYes)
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

bool TfrmMain::AnySaveRunning() const
{
    for (int i = 0; i < pcDocuments->count(); ++i)
        if (const TfrmJsonEditor* editor = EditorOfTab(i))
            if (editor->JobKind() == TfrmJsonEditor::TJobKind::Save)
                return true;
    return false;
}

void TfrmMain::SaveEnded(TfrmJsonEditor* editor, bool written)
{
    // Closes that waited for this save go on once the file is written; after a failure or a cancel
    // the document stays open, still modified, and the user decides again.
    const bool closeTab = editor->property("closeWhenSaved").toBool();
    editor->setProperty("closeWhenSaved", false);
    if (written && closeTab) {
        QPointer<TfrmJsonEditor> guard(editor);
        QTimer::singleShot(0, this, [this, guard] {
            if (guard && TabOfEditor(guard) >= 0)
                pcDocumentsCloseTabClicked(TabOfEditor(guard));
        });
    }
    if (!FCloseAfterSaves)
        return;
    if (!written)
        FCloseAfterSaves = false;
    else if (!AnySaveRunning())
        QTimer::singleShot(0, this, [this] {
            if (FCloseAfterSaves && !AnySaveRunning())
                close();
        });
}

// --- Closing ----------------------------------------------------------------------------------------------

bool TfrmMain::AskSaveDocument(TfrmJsonEditor* editor, std::function<void()> closeAfterSave)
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

void TfrmMain::pcDocumentsCloseTabClicked(int tabIndex)
{
    QPointer<TfrmJsonEditor> editor = EditorOfTab(tabIndex);
    if (!editor)
        return;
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
            pcDocumentsCloseTabClicked(TabOfEditor(editor));
    };
    if (AskSaveDocument(editor, closeAfterSave))
        return;
    // The question may have taken a while; the tab may have moved meanwhile.
    const int index = TabOfEditor(editor);
    if (index >= 0)
        DestroyTab(index);
}

void TfrmMain::pcDocumentsContextPopup(const QPoint& pos)
{
    FPopupTabIndex = pcDocuments->tabBar()->tabAt(pos);
    if (FPopupTabIndex < 0)
        return;
    popupDocuments->popup(pcDocuments->tabBar()->mapToGlobal(pos));
}

void TfrmMain::miDocumentsCloseClick()
{
    if (FPopupTabIndex < 0 || FPopupTabIndex >= pcDocuments->count())
        return;
    pcDocuments->setCurrentIndex(FPopupTabIndex);
    pcDocumentsCloseTabClicked(FPopupTabIndex);
}

bool TfrmMain::FormCloseQuery()
{
    TfrmMainSettings& geometry = AppSettings.FrmMain;
    if (isMaximized()) {
        geometry.maximized = true;
    } else {
        geometry.x = x();
        geometry.y = y();
        geometry.width = width();
        geometry.height = height();
        geometry.maximized = false;
    }
    std::vector<std::string>& lastOpenFiles = AppSettings.General.lastOpenFiles;
    lastOpenFiles.clear();
    // Documents being saved are waited for: the window closes once they are written.
    if (AnySaveRunning()) {
        DebugLn("Closing once the documents being saved are written");
        FCloseAfterSaves = true;
        return false;
    }
    FCloseAfterSaves = false;
    // Loads still running are cancelled: an open leaves no tab, a reload the document as it was.
    for (int i = pcDocuments->count() - 1; i >= 0; --i) {
        if (TfrmJsonEditor* editor = EditorOfTab(i); editor && editor->Busy()) {
            editor->CancelJob();
            editor->FinishJobNow();
        }
    }
    for (int i = 0; i < pcDocuments->count(); ++i) {
        TfrmJsonEditor* editor = EditorOfTab(i);
        if (!editor)
            continue;
        CommitOpenEdits(editor);
        if (editor->GetModified())
            pcDocuments->setCurrentIndex(i);  // the user sees the document the question is about
        // A save that runs on resumes the close when it has written the file; every document
        // already saved then passes without a question.
        if (AskSaveDocument(editor, [this] { close(); }))
            return false;
        if (editor->HasFile())
            lastOpenFiles.push_back(editor->GetFileName());
    }
    return true;
}

bool TfrmMain::WriteSettingsOnClose()
{
    std::string error;
    if (AppSettings.WriteSettings(error))
        return true;
    DebugLn("Failed to save the settings: " + error);
    const std::string text = "Failed to save the settings. \n" + error + "\r\nClose anyway?";
    return FUi.MessageDlg(ToStdString(windowTitle()), text, TMsgDlgType::mtError, mbYes | mbNo) ==
           TModalResult::mrYes;
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (FormCloseQuery() && WriteSettingsOnClose()) {
        tmrCheckIfFileChanged->stop();
        event->accept();
        // The program runs as long as its main window: an open secondary window does not keep it.
        QCoreApplication::quit();
    } else {
        event->ignore();
    }
}
