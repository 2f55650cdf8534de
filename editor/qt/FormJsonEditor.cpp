// The document editor widget: the page control with the tree and text views, the tree's popup menu,
// the filter panel and the editor's timers, all wired to the document core.
#include "editor/qt/FormJsonEditor.h"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

#include "base/Log.h"
#include "editor/qt/FormJsonEditorChangeParentDialog.h"
#include "editor/qt/FormJsonEditorCloneCount.h"
#include "editor/qt/FilterPanel.h"
#include "editor/qt/FormJsonStatistics.h"
#include "editor/qt/JsonTreeDelegate.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTextPage.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/document/TextViewLines.h"
#include "editor/tree/NodePaths.h"
#include "editor/tree/TreeFilter.h"
#include "editor/tree/TreeFind.h"
#include "qt/BusyCursor.h"
#include "qt/FocusKeeper.h"
#include "qt/QtText.h"
#include "settings/Settings.h"

namespace {
const char* const FormCaption = "JSON editor";

}  // namespace

// Message boxes shown during long work get the normal cursor back while they are open.
class TfrmJsonEditor::TBusyAwareUi : public IUserInteraction {
public:
    explicit TBusyAwareUi(IUserInteraction& inner) : FInner(inner) {}
    TModalResult MessageDlg(const std::string& caption, const std::string& text, TMsgDlgType type,
                            TMsgDlgButtons buttons) override
    {
        int suspended = 0;
        while (QApplication::overrideCursor()) {
            QApplication::restoreOverrideCursor();
            ++suspended;
        }
        const TModalResult result = FInner.MessageDlg(caption, text, type, buttons);
        while (suspended-- > 0)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        return result;
    }

private:
    IUserInteraction& FInner;
};

// The window's thread for the document core: a function posted runs after the current event, and is
// dropped with its editor when the editor is gone by then.
class TfrmJsonEditor::TWindowThread : public IMainThread {
public:
    explicit TWindowThread(QObject* context) : FContext(context) {}
    void Post(std::function<void()> fn) override
    {
        QMetaObject::invokeMethod(FContext, std::move(fn), Qt::QueuedConnection);
    }

private:
    QObject* FContext;
};

// --- Creation -----------------------------------------------------------------------------------------

TfrmJsonEditor::TfrmJsonEditor(IUserInteraction& ui, QWidget* parent)
    : QWidget(parent), FUi(std::make_unique<TBusyAwareUi>(ui))
{
    setWindowTitle(FormCaption);
    FDoc = std::make_unique<TJsonDocument>(*FUi, static_cast<IJsonEditorDialogs&>(*this),
                                          static_cast<IClipboard&>(*this));
    FDoc->SetView(static_cast<IJsonEditorView*>(this));
    FWindowThread = std::make_unique<TWindowThread>(this);
    FDoc->Jobs().SetMainThread(FWindowThread.get());
    FDoc->Jobs().SetView(static_cast<IJobView*>(this));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    CreateProgressPanel();
    layout->addWidget(pnlProgress);
    FFileWatch = new TFileChangeWatch(this);
    connect(FFileWatch, &TFileChangeWatch::FileChangedOnDisk, this, &TfrmJsonEditor::FileChangedOnDisk);
    CreateFileChangedBar();
    layout->addWidget(pnlFileChanged);
    pageControl = new QTabWidget(this);
    pageControl->setTabPosition(QTabWidget::West);
    pageControl->setDocumentMode(true);
    layout->addWidget(pageControl);
    tsTree = new QWidget;
    FTextPage = new TJsonTextPage;
    tsText = FTextPage;
    pageControl->addTab(tsTree, "Tree");
    pageControl->addTab(tsText, "Text");

    CreateTreePage();
    CreateTextPage();
    CreatePopupMenu();
    CreateFindBars();

    tmrUpdateFilter.setInterval(500);
    tmrUpdateFilter.setSingleShot(false);
    tmrUpdateNodeCount.setInterval(500);
    connect(&tmrUpdateFilter, &QTimer::timeout, this, &TfrmJsonEditor::tmrUpdateFilterTimer);
    connect(&tmrUpdateNodeCount, &QTimer::timeout, this, &TfrmJsonEditor::tmrUpdateNodeCountTimer);
    tmrUpdateNodeCount.start();

    connect(pageControl, &QTabWidget::currentChanged, this, &TfrmJsonEditor::pageControlChange);
    FormCreate();
}

TfrmJsonEditor::~TfrmJsonEditor()
{
    // A job still running reads the document or fills a store for it: it stops first. A save stopped
    // here leaves the old file as it was (the window waits for saves before it closes).
    FDoc->Jobs().Abandon();
    FHitCounter.reset();
    // The model observes the document's store: it goes first.
    tree->setModel(nullptr);
    FModel = nullptr;
    FModelOwner.reset();
}

void TfrmJsonEditor::CreateProgressPanel()
{
    pnlProgress = new QFrame(this);
    pnlProgress->setObjectName("pnlProgress");
    pnlProgress->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(pnlProgress);
    row->setContentsMargins(6, 3, 6, 3);
    lblProgress = new QLabel(pnlProgress);
    lblProgress->setObjectName("lblProgress");
    pbProgress = new QProgressBar(pnlProgress);
    pbProgress->setObjectName("pbProgress");
    pbProgress->setRange(0, 1000);
    btnCancelJob = new QPushButton("Cancel", pnlProgress);
    btnCancelJob->setObjectName("btnCancelJob");
    row->addWidget(lblProgress);
    row->addWidget(pbProgress, 1);
    row->addWidget(btnCancelJob);
    pnlProgress->hide();
    connect(btnCancelJob, &QPushButton::clicked, this, &TfrmJsonEditor::CancelJob);
    tmrJobProgress.setInterval(100);
    connect(&tmrJobProgress, &QTimer::timeout, this, &TfrmJsonEditor::tmrJobProgressTimer);
}

void TfrmJsonEditor::CreateFileChangedBar()
{
    pnlFileChanged = new QFrame(this);
    pnlFileChanged->setFrameShape(QFrame::StyledPanel);
    pnlFileChanged->setAutoFillBackground(true);
    QPalette colours = pnlFileChanged->palette();
    const QColor ground = colours.color(QPalette::Window);
    const QColor tint = ground.lightnessF() < 0.5 ? QColor(0x4A, 0x40, 0x10) : QColor(0xFF, 0xF3, 0xC4);
    colours.setColor(QPalette::Window, tint);
    pnlFileChanged->setPalette(colours);
    auto* row = new QHBoxLayout(pnlFileChanged);
    row->setContentsMargins(8, 4, 8, 4);
    lblFileChanged = new QLabel(pnlFileChanged);
    lblFileChanged->setWordWrap(true);
    btnFileReload = new QPushButton("Reload", pnlFileChanged);
    btnFileKeepMine = new QPushButton("Keep mine", pnlFileChanged);
    row->addWidget(lblFileChanged, 1);
    row->addWidget(btnFileReload);
    row->addWidget(btnFileKeepMine);
    connect(btnFileReload, &QPushButton::clicked, this, &TfrmJsonEditor::btnFileReloadClick);
    connect(btnFileKeepMine, &QPushButton::clicked, this, &TfrmJsonEditor::btnFileKeepMineClick);
    pnlFileChanged->setVisible(false);
}

void TfrmJsonEditor::CreateTreePage()
{
    auto* layout = new QVBoxLayout(tsTree);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tree = new TJsonTreeView(tsTree);
    FModelOwner = std::make_unique<TJsonTreeModel>(FDoc->Store(), *FDoc, nullptr);
    FModel = FModelOwner.get();
    tree->SetJsonModel(FModel);
    tree->setItemDelegate(new TJsonTreeDelegate(*FDoc, tree));
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        popupTree->popup(tree->viewport()->mapToGlobal(pos));
    });
    // Drops are run as commands after the drop has ended (a refusal's box must not open inside it).
    connect(FModel, &TJsonTreeModel::MoveRequested, this, &TfrmJsonEditor::treeMoveRequested, Qt::QueuedConnection);
    connect(FModel, &TJsonTreeModel::TextDropped, this, &TfrmJsonEditor::treeTextDropped, Qt::QueuedConnection);
    // Paths in the first column depend on the ancestors: a changed node repaints the whole view.
    connect(FModel, &QAbstractItemModel::dataChanged, tree->viewport(), qOverload<>(&QWidget::update));
    // An in-place edit is a tree command, run at once while the view commits its editor.
    connect(FModel, &TJsonTreeModel::CellEdited, this, &TfrmJsonEditor::treeCellEdited);

    QHeaderView* header = tree->header();
    QFont headerFont = header->font();
    headerFont.setBold(true);
    header->setFont(headerFont);
    header->setSectionsMovable(true);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(50);
    header->setDefaultSectionSize(300);
    connect(header, &QHeaderView::sectionResized, this, [header](int logical, int, int newSize) {
        const int minimum = logical == 1 ? 50 : 80;
        if (newSize < minimum && header->sectionResizeMode(logical) == QHeaderView::Interactive)
            header->resizeSection(logical, minimum);
    });
    layout->addWidget(tree, 1);

    CreateFilterPanel();
    layout->addWidget(pnlBottom);
}

void TfrmJsonEditor::CreateFilterPanel()
{
    FFilterPanel = new TFilterPanel(tsTree);
    pnlBottom = FFilterPanel;
    lblFilter = FFilterPanel->lblFilter;
    edFilter = FFilterPanel->edFilter;
    btnFilterMore = FFilterPanel->btnFilterMore;
    chbFilterCaseSensitive = FFilterPanel->chbFilterCaseSensitive;
    chbFilterWholeText = FFilterPanel->chbFilterWholeText;
    lblFilterSearchFor = FFilterPanel->lblFilterSearchFor;
    cbFilterSearchFor = FFilterPanel->cbFilterSearchFor;
    lblFilterNodeTypes = FFilterPanel->lblFilterNodeTypes;
    chbFilterString = FFilterPanel->chbFilterString;
    chbFilterNumbers = FFilterPanel->chbFilterNumbers;
    chbFilterBool = FFilterPanel->chbFilterBool;
    chbFilterObject = FFilterPanel->chbFilterObject;
    chbFilterArray = FFilterPanel->chbFilterArray;
    chbFilterNull = FFilterPanel->chbFilterNull;
    lblNodesCount = FFilterPanel->lblNodesCount;
    connect(FFilterPanel, &TFilterPanel::ControlsChanged, this, &TfrmJsonEditor::controlFilterChange);
    connect(btnFilterMore, &QPushButton::clicked, this, &TfrmJsonEditor::btnFilterMoreClick);
}

void TfrmJsonEditor::CreateTextPage()
{
    synEdit = FTextPage->synEdit;
    pnlLongLines = FTextPage->pnlLongLines;
    lblLongLines = FTextPage->lblLongLines;
    btnEditIndented = FTextPage->btnEditIndented;
    btnEditAsIs = FTextPage->btnEditAsIs;
    // The indented text comes from the tree, so it is offered only while the tree is the text's.
    FTextPage->SetIndentedOffered([this] { return !FDoc->TextChanged(); });
    connect(FTextPage, &TJsonTextPage::EditIndentedClicked, this, &TfrmJsonEditor::btnEditIndentedClick);
    connect(FTextPage, &TJsonTextPage::TextEdited, this, &TfrmJsonEditor::synEditChange);
    // Typing undone back to the text the program put there: the document is as before the typing.
    connect(FTextPage, &TJsonTextPage::TypingUndone, this, [this] {
        FDoc->TextEditsUndone();
        emit HistoryChanged();
    });
    synEdit->installEventFilter(this);
}

void TfrmJsonEditor::CreatePopupMenu()
{
    popupTree = new QMenu(this);
    auto add = [this](QMenu* menu, const char* caption, void (TfrmJsonEditor::*handler)()) {
        QAction* action = menu->addAction(caption);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    miAddNodeSibling = add(popupTree, "Add sibling", &TfrmJsonEditor::miAddNodeSiblingClick);
    micAddChild = add(popupTree, "Add child", &TfrmJsonEditor::micAddChildClick);
    popupTree->addSeparator();
    miExpand = popupTree->addMenu("Expand");
    miExpandAll = add(miExpand, "All", &TfrmJsonEditor::miExpandAllClick);
    miExpand->addSeparator();
    const char* const levelCaptions[5] = {"1 level", "2 levels", "3 levels", "4 levels", "5 levels"};
    for (int i = 0; i < 5; ++i) {
        miExpandLevels[i] = add(miExpand, levelCaptions[i], &TfrmJsonEditor::miExpandLevelsClick);
        miExpandLevels[i]->setData(i + 1);
    }
    miExpand->addSeparator();
    const int budgets[4] = {20, 50, 100, 200};
    for (int i = 0; i < 4; ++i) {
        const std::string caption = "up to " + std::to_string(budgets[i]) + " nodes visible";
        miNodeExpandCustomUpTo[i] = add(miExpand, caption.c_str(), &TfrmJsonEditor::miNodeExpandCustomUpToClick);
        miNodeExpandCustomUpTo[i]->setData(budgets[i]);
    }
    miCollapseAll = add(popupTree, "Collapse all", &TfrmJsonEditor::miCollapseAllClick);
    popupTree->addSeparator();
    miCutNode = add(popupTree, "Cut node", &TfrmJsonEditor::miCutNodeClick);
    miCutNode->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    miCopyNode = add(popupTree, "Copy node", &TfrmJsonEditor::miCopyNodeClick);
    miCopyNode->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    miPasteAsChild = add(popupTree, "Paste as child", &TfrmJsonEditor::miPasteAsChildClick);
    miPasteAsChild->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    miPasteAsSibling = add(popupTree, "Paste as sibling", &TfrmJsonEditor::miPasteAsSiblingClick);
    miPasteAsRoot = add(popupTree, "Paste as root", &TfrmJsonEditor::miPasteAsRootClick);
    popupTree->addSeparator();
    miDuplicateNode = add(popupTree, "Duplicate node", &TfrmJsonEditor::miDuplicateNodeClick);
    miCloneNodeNTimes = add(popupTree, "Clone node N times", &TfrmJsonEditor::miCloneNodeNTimesClick);
    popupTree->addSeparator();
    miCopyNodePath = add(popupTree, "Copy node path", &TfrmJsonEditor::miCopyNodePathClick);
    miClearFiltersGoToNode = add(popupTree, "Clear filters and go to node", &TfrmJsonEditor::miClearFiltersGoToNodeClick);
    popupTree->addSeparator();
    miDeleteNode = add(popupTree, "Delete node", &TfrmJsonEditor::miDeleteNodeClick);
    miDeleteNode->setShortcut(QKeySequence(Qt::Key_Delete));
    miDeleteAllSiblings = popupTree->addMenu("Delete all siblings");
    miDeleteAllSiblingsBeforeNode = add(miDeleteAllSiblings, "before node", &TfrmJsonEditor::miDeleteAllSiblingsBeforeNodeClick);
    miDeleteAllSiblingsAfterNode = add(miDeleteAllSiblings, "after node", &TfrmJsonEditor::miDeleteAllSiblingsAfterNodeClick);
    popupTree->addSeparator();
    miMoveNodeUp = add(popupTree, "Move up", &TfrmJsonEditor::miMoveNodeUpClick);
    miMoveNodeUp->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
    miMoveNodeDown = add(popupTree, "Move down", &TfrmJsonEditor::miMoveNodeDownClick);
    miMoveNodeDown->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Down));
    miSortMembers = popupTree->addMenu("Sort members by name");
    miSortAscending = add(miSortMembers, "ascending", &TfrmJsonEditor::miSortMembersClick);
    miSortDescending = add(miSortMembers, "descending", &TfrmJsonEditor::miSortMembersClick);
    miSortMembers->addSeparator();
    miSortSubtreeAscending = add(miSortMembers, "ascending, whole subtree", &TfrmJsonEditor::miSortMembersClick);
    miSortSubtreeDescending = add(miSortMembers, "descending, whole subtree", &TfrmJsonEditor::miSortMembersClick);
    // data: bit 0 descending, bit 1 the whole subtree
    miSortAscending->setData(0);
    miSortDescending->setData(1);
    miSortSubtreeAscending->setData(2);
    miSortSubtreeDescending->setData(3);

    // The shortcuts work while the tree has the focus (not inside an in-place editor).
    for (QAction* action : {miCutNode, miCopyNode, miPasteAsChild, miPasteAsSibling, miDeleteNode, miMoveNodeUp,
                            miMoveNodeDown}) {
        action->setShortcutContext(Qt::WidgetShortcut);
        tree->addAction(action);
    }
}

void TfrmJsonEditor::FormCreate()
{
    ShowPage(tsTree);
    QHeaderView* header = tree->header();
    header->resizeSection(0, AppSettings.Tree.defaultNameColumnWidth);
    header->resizeSection(1, AppSettings.Tree.defaultTypeColumnWidth);
    header->resizeSection(2, 300);
    ApplySettings();
}

void TfrmJsonEditor::ApplySettings()
{
    tree->SetEditDelay(AppSettings.Tree.editDelay);
    tree->header()->setSectionResizeMode(2, AppSettings.Tree.autosizeValueColumn ? QHeaderView::Stretch
                                                                                  : QHeaderView::Interactive);
    if (AppSettings.Tree.ctrlVAction == TCtrlVAction::cvaPasteAsSibling) {
        miPasteAsChild->setShortcut(QKeySequence());
        miPasteAsSibling->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    } else {
        miPasteAsSibling->setShortcut(QKeySequence());
        miPasteAsChild->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    }
    RefreshOptions();
    tree->viewport()->update();
}

void TfrmJsonEditor::RefreshOptions()
{
    TJsonEditorOptions options;
    options.GenerateFormatted = AppSettings.Json.generateFormatted;
    options.NamedObjectCopy = AppSettings.Tree.namedObjectCopy;
    options.JsonPathFormat = AppSettings.Json.jsonPathFormat;
    options.AutoExpandLevelsCount = AppSettings.Tree.autoExpandLevelsCount;
    options.AutoExpandNodesCount = AppSettings.Tree.autoExpandNodesCount;
    FDoc->SetOptions(options);
}

// --- Marks and file name ------------------------------------------------------------------------------

bool TfrmJsonEditor::GetModified() const
{
    return FDoc->Modified();
}

void TfrmJsonEditor::ClearModified()
{
    FDoc->MarkSaved();
    emit HistoryChanged();
}

bool TfrmJsonEditor::TreeChanged() const
{
    return FDoc->TreeChanged();
}

bool TfrmJsonEditor::TextChanged() const
{
    return FDoc->TextChanged();
}

bool TfrmJsonEditor::TextTooLarge() const
{
    return FDoc->TextTooLarge();
}

void TfrmJsonEditor::SetFileName(const std::string& name, bool hasFile)
{
    FDoc->SetFileName(name, hasFile);
}

// --- Text and tree ------------------------------------------------------------------------------------

void TfrmJsonEditor::ShowPage(QWidget* page)
{
    const bool inPageChange = FInPageChange;
    FInPageChange = true;
    pageControl->setCurrentWidget(page);
    FInPageChange = inPageChange;
    FillTextViewIfShown();
}

void TfrmJsonEditor::ShowTextPage()
{
    ShowPage(tsText);
}

void TfrmJsonEditor::ShowTreePage()
{
    ShowPage(tsTree);
}

void TfrmJsonEditor::SetTextViewContent(const std::string& text, bool readOnly)
{
    FTextPage->SetContent(text, readOnly);
    FillTextViewIfShown();
}

void TfrmJsonEditor::FillTextViewIfShown()
{
    if (!FTextPage->Pending() || pageControl->currentWidget() != tsText)
        return;
    TBusyCursor busy;
    FTextPage->Fill();
}

std::string TfrmJsonEditor::TextViewContent()
{
    return FTextPage->Content();
}

bool TfrmJsonEditor::TextViewPending() const
{
    return FTextPage->Pending();
}

bool TfrmJsonEditor::TextViewWrapped() const
{
    return FTextPage->Wrapped();
}

void TfrmJsonEditor::btnEditIndentedClick()
{
    if (!FTextPage->Wrapped())
        return;
    if (FDoc->TextChanged()) {
        FUi->MessageDlg(FormCaption, "The text is not valid JSON, so it cannot be indented. Edit it as it is.",
                        TMsgDlgType::mtInformation, mbOK);
        return;
    }
    TBusyCursor busy;
    RefreshOptions();
    TJsonEditorOptions options = FDoc->Options();
    options.GenerateFormatted = true;
    FDoc->SetOptions(options);
    std::string text;
    std::string error;
    try {
        text = FDoc->GetNodeJsonText(FDoc->Store().RootNode());
    } catch (const std::exception& e) {
        error = FailureReason(e);
    }
    RefreshOptions();
    if (!error.empty()) {
        FUi->MessageDlg(FormCaption, "Failed to generate JSON. \n" + error, TMsgDlgType::mtWarning, mbOK);
        return;
    }
    if (text.size() > TJsonDocument::MaxTextViewLength || HasLongLines(text)) {
        FUi->MessageDlg(FormCaption,
                        text.size() > TJsonDocument::MaxTextViewLength
                            ? "The indented text would be " + std::to_string(text.size()) +
                                  " bytes long, more than the text view takes. Edit the document in the tree."
                            : std::string("The indented text still has lines too long to edit here (a long string "
                                          "value). Edit the document in the tree."),
                        TMsgDlgType::mtInformation, mbOK);
        return;
    }
    FDoc->SetTextViewText(text);  // the page "Text" is shown: filled at once
    FDoc->SetModified(true);
}

void TfrmJsonEditor::synEditChange()
{
    FDoc->TextEdited();
    emit HistoryChanged();
}

bool TfrmJsonEditor::SetTreeFromText(const std::string& text)
{
    TBusyCursor busy;
    RefreshOptions();
    const bool parsed = FDoc->SetTreeFromText(text);
    SelectionToView();
    return parsed;
}

void TfrmJsonEditor::SetTextViewText(const std::string& text)
{
    TBusyCursor busy;
    FDoc->SetTextViewText(text);
}

void TfrmJsonEditor::SetJsonText(const std::string& text)
{
    TBusyCursor busy;
    RefreshOptions();
    FDoc->SetJsonText(text);
    SelectionToView();
}

std::string TfrmJsonEditor::GetJsonText()
{
    TBusyCursor busy;
    RefreshOptions();
    return FDoc->GetJsonText();
}

bool TfrmJsonEditor::SaveFile(const std::string& path, const std::string& caption)
{
    TBusyCursor busy;
    RefreshOptions();
    const bool sameFile = FDoc->HasFile() && path == FDoc->FileName();
    if (sameFile)
        BeginOwnFileWrite();
    const bool written = FDoc->SaveFile(path, caption);
    if (sameFile)
        EndOwnFileWrite(written);
    if (written)
        WatchFile();
    return written;
}

void TfrmJsonEditor::pageControlChange(int index)
{
    // Pages shown from inside this handler (after a failure) are not a new change.
    if (FInPageChange)
        return;
    FInPageChange = true;
    TBusyCursor busy;
    RefreshOptions();
    if (FDoc->SyncPages())
        SelectionToView();
    FillTextViewIfShown();
    FInPageChange = false;
    FindPageChanged();
    emit HistoryChanged();
}

// --- Files --------------------------------------------------------------------------------------------

void TfrmJsonEditor::CancelJob()
{
    if (Busy()) {
        FDoc->Jobs().Cancel();
        lblProgress->setText("Cancelling...");
    }
}

void TfrmJsonEditor::StartLoad(const std::string& fileName, TJobKind kind, TJobDone done)
{
    FDoc->Jobs().StartLoad(fileName, kind, std::move(done));
}

void TfrmJsonEditor::StartSave(const std::string& path, const std::string& caption, TJobDone done)
{
    FDoc->Jobs().StartSave(path, caption, std::move(done));
}

void TfrmJsonEditor::JobStarted(TJobKind kind, bool onWorker)
{
    if (kind == TJobKind::Filter && (onWorker || FDoc->Filter().Active)) {
        FKeptNodesCaption = lblNodesCount->text();
        FNodesCaptionKept = true;
        lblNodesCount->setText(FilteringCaption);
        if (!onWorker)
            lblNodesCount->repaint();  // the window's thread is taken until the filter is set
    }
    if (!onWorker)
        return;
    if (kind == TJobKind::Filter) {
        // The locked tree gives the focus away; it comes back after.
        QWidget* focus = QApplication::focusWidget();
        FFocusBeforeFilter = focus && isAncestorOf(focus) ? focus : nullptr;
    }
    FJobStarted = std::chrono::steady_clock::now();
    LockForJob(kind, true);
    pbProgress->setValue(0);
    tmrJobProgressTimer();
    // A filter is usually over in a moment: its panel shows only if it lasts (the timer shows it).
    if (kind != TJobKind::Filter)
        pnlProgress->show();
    tmrJobProgress.start();
}

void TfrmJsonEditor::JobStopped(TJobKind kind)
{
    tmrJobProgress.stop();
    pnlProgress->hide();
    LockForJob(kind, false);
}

void TfrmJsonEditor::JobEnded(TJobKind kind, TJobEnd end, const std::string& /*failure*/)
{
    switch (kind) {
    case TJobKind::Open:
    case TJobKind::Reload:
        if (end == TJobEnd::Done) {
            SelectionToView();
            WatchFile();
        }
        emit HistoryChanged();  // a loaded document starts without history
        break;
    case TJobKind::Save:
        if (end == TJobEnd::Done)
            WatchFile();
        break;
    case TJobKind::Filter:
        if (FNodesCaptionKept)
            lblNodesCount->setText(FKeptNodesCaption);
        FNodesCaptionKept = false;
        // Only the tree was locked: the focus goes back there if it was taken from it.
        if (FFocusBeforeFilter && FFocusBeforeFilter->isVisible() &&
            (FFocusBeforeFilter == tree || tree->isAncestorOf(FFocusBeforeFilter)))
            FFocusBeforeFilter->setFocus(Qt::OtherFocusReason);
        FFocusBeforeFilter = nullptr;
        if (end != TJobEnd::Done) {
            tmrUpdateNodeCountTimer();
            break;
        }
        SelectionToView();
        tree->viewport()->update();
        break;
    case TJobKind::None:
        break;
    }
}

void TfrmJsonEditor::BusyBegins(bool showNow)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++FBusySteps;
    if (showNow)  // as TBusyCursor::ShowNow
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmJsonEditor::BusyEnds()
{
    if (FBusySteps == 0)
        return;
    --FBusySteps;
    QApplication::restoreOverrideCursor();
}

TVisibleRows TfrmJsonEditor::SpareRows()
{
    return FModel ? FModel->TakeSpareRows() : TVisibleRows();
}

void TfrmJsonEditor::OfferRows(TVisibleRows&& rows)
{
    if (FModel)
        FModel->OfferRows(std::move(rows));
}

void TfrmJsonEditor::DropOfferedRows()
{
    if (FModel)
        FModel->DropOfferedRows();
}

void TfrmJsonEditor::LockForJob(TJobKind kind, bool locked)
{
    if (kind != TJobKind::Filter) {
        pageControl->setEnabled(!locked);
        return;
    }
    // The filter controls stay usable while a filter job runs: typing on restarts it, clearing stops it.
    tree->setEnabled(!locked);
    pageControl->setTabEnabled(pageControl->indexOf(tsText), !locked);
}

void TfrmJsonEditor::tmrJobProgressTimer()
{
    const TProgress* running = JobProgress();
    if (!running)
        return;
    const TProgress& progress = *running;
    const TJobKind kind = JobKind();
    const uint64_t total = progress.Total();
    const uint64_t done = std::min(progress.Done(), total);
    if (kind == TJobKind::Filter && !pnlProgress->isVisible() &&
        std::chrono::steady_clock::now() - FJobStarted >= FilterProgressDelay)
        pnlProgress->show();
    // The bar and the text show one figure: how far the step under way has come.
    uint64_t stepDone = done;
    uint64_t stepTotal = total;
    QString text;
    if (kind == TJobKind::Save) {
        text = QStringLiteral("Saving: %1 of %2 nodes").arg(done).arg(total);
    } else if (kind == TJobKind::Filter) {
        const TJsonEditorFilter* filter = FDoc->Jobs().JobFilter();
        text = filter && filter->Active ? QStringLiteral("Filtering: %1 of %2 nodes").arg(done).arg(total)
                                        : QStringLiteral("Clearing the filter: %1 of %2 nodes").arg(done).arg(total);
    } else {
        // Reading counts the first half of the total, parsing the second: two steps over the file's bytes.
        const uint64_t size = total / 2;
        const bool parsing = size > 0 && done >= size;
        stepDone = parsing ? done - size : done;
        stepTotal = size;
        // Whole megabytes from 10 MB up, tenths below (a file read in the background is over 1 MB).
        const auto megabytes = [size](uint64_t bytes) {
            return size >= (uint64_t(10) << 20) ? QString::number(bytes >> 20)
                                                : QString::number(double(bytes * 10 >> 20) / 10, 'f', 1);
        };
        text = QStringLiteral("%1: %2 of %3 MB")
                   .arg(parsing ? QStringLiteral("Parsing") : QStringLiteral("Reading"), megabytes(stepDone),
                        megabytes(stepTotal));
    }
    pbProgress->setValue(stepTotal ? int(stepDone * 1000 / stepTotal) : 0);
    if (!progress.Cancelled())
        lblProgress->setText(text);
}

bool TfrmJsonEditor::LoadFile(const std::string& fileName)
{
    bool loaded = false;
    {
        TBusyCursor busy;
        RefreshOptions();
        loaded = FDoc->LoadFile(fileName);
    }
    if (loaded) {
        SelectionToView();
        WatchFile();
    }
    emit HistoryChanged();  // a loaded document starts without history
    return loaded;
}

// --- The file on disk ---------------------------------------------------------------------------------

void TfrmJsonEditor::WatchFile()
{
    FFileWatch->Watch(FDoc->HasFile() ? FDoc->FileName() : std::string());
    pnlFileChanged->setVisible(false);
}

void TfrmJsonEditor::FileChangedOnDisk(TFileChangeWatch::TChange change)
{
    const bool deleted = change == TFileChangeWatch::TChange::Deleted;
    std::string text = deleted ? "The file was deleted from disk by another program."
                               : "The file was changed on disk by another program.";
    if (FDoc->Modified())
        text += " This tab has changes that are not saved.";
    lblFileChanged->setText(ToQString(text));
    // A deleted file cannot be read again; saving writes it anew.
    btnFileReload->setVisible(!deleted);
    pnlFileChanged->setVisible(true);
}

void TfrmJsonEditor::btnFileReloadClick()
{
    pnlFileChanged->setVisible(false);
    emit ReloadRequested();
}

void TfrmJsonEditor::btnFileKeepMineClick()
{
    // The file no longer holds the document: it counts as modified, so closing asks to save it.
    FFileWatch->AcceptCurrentState();
    FDoc->SetModified(true);
    pnlFileChanged->setVisible(false);
}

// --- Interfaces for the core ----------------------------------------------------------------------------

void TfrmJsonEditor::DeferredDeletionRan()
{
    emit HistoryChanged();
}

std::optional<int32_t> TfrmJsonEditor::ChangeParentDialog()
{
    if (!FChangeParentDialog)
        FChangeParentDialog = new TfrmJsonEditorChangeParentDialog(this);
    TFocusKeeper focus;
    const int result = FChangeParentDialog->exec();
    if (result != QDialog::Accepted)
        return std::nullopt;
    return int32_t(FChangeParentDialog->SelectedKind());
}

std::optional<int32_t> TfrmJsonEditor::CloneCountDialog()
{
    if (!FCloneCountDialog)
        FCloneCountDialog = new TfrmJsonEditorCloneCount(this);
    TFocusKeeper focus;
    const int result = FCloneCountDialog->exec();
    if (result != QDialog::Accepted)
        return std::nullopt;
    return FCloneCountDialog->SelectedCount();
}

std::string TfrmJsonEditor::GetText()
{
    return ToStdString(QApplication::clipboard()->text());
}

void TfrmJsonEditor::SetText(const std::string& text)
{
    QApplication::clipboard()->setText(ToQString(text));
}

// --- Tree commands ------------------------------------------------------------------------------------

void TfrmJsonEditor::SelectionFromView()
{
    const TNodeId node = tree->CurrentNode();
    const bool selected = tree->selectionModel() && tree->selectionModel()->isSelected(tree->currentIndex());
    FDoc->SelectNode(node, selected);
}

void TfrmJsonEditor::SelectionToView()
{
    const TNodeStore& store = FDoc->Store();
    const TNodeId node = store.Focused() != NoNode ? store.Focused() : store.Selected();
    // A node under a collapsed ancestor gets its row: the document opens the ancestors.
    FDoc->ExpandAncestors(node);
    const QModelIndex index = FModel->IndexOf(node);
    if (index.isValid() && index != tree->currentIndex())
        tree->setCurrentIndex(index);
    if (index.isValid())
        tree->scrollTo(index);
    SelectionFromView();
}

bool TfrmJsonEditor::ScrollToNode(TNodeId node)
{
    SelectionToView();
    if (tree->CurrentNode() != node)
        return false;
    tree->scrollTo(tree->currentIndex(), QAbstractItemView::PositionAtCenter);
    return true;
}

template <typename F>
void TfrmJsonEditor::RunTreeCommand(F&& command)
{
    tree->CancelPendingEdit();
    if (tree->IsEditing() && !FCommittingCell)
        tree->setFocus();  // commits the open in-place edit first
    RefreshOptions();
    SelectionFromView();
    // The commands report their own failures; what still escapes (no memory left) is reported here
    // rather than ending the program with the document.
    std::string error;
    try {
        command();
    } catch (const std::exception& e) {
        error = FailureReason(e);
    }
    if (!error.empty())
        FUi->MessageDlg(FormCaption, "The command failed. \n" + error, TMsgDlgType::mtWarning, mbOK);
    SelectionToView();
    emit HistoryChanged();
}

// --- Undo and redo --------------------------------------------------------------------------------------

bool TfrmJsonEditor::TextPageShown() const
{
    return pageControl->currentWidget() == tsText;
}

bool TfrmJsonEditor::CanUndo() const
{
    if (Busy())  // a running job reads the document: nothing may change it
        return false;
    return (TextPageShown() && synEdit->isUndoAvailable()) || FDoc->CanUndo();
}

bool TfrmJsonEditor::CanRedo() const
{
    if (Busy())
        return false;
    if (TextPageShown() && (synEdit->isRedoAvailable() || synEdit->isUndoAvailable()))
        return synEdit->isRedoAvailable();
    return FDoc->CanRedo();
}

QString TfrmJsonEditor::UndoText() const
{
    if (TextPageShown() && synEdit->isUndoAvailable())
        return "Undo typing";
    return ToQString(FDoc->UndoCaption());
}

QString TfrmJsonEditor::RedoText() const
{
    if (TextPageShown() && synEdit->isRedoAvailable())
        return "Redo typing";
    return TextPageShown() && synEdit->isUndoAvailable() ? QString("Redo") : ToQString(FDoc->RedoCaption());
}

void TfrmJsonEditor::Undo()
{
    if (Busy())
        return;
    if (TextPageShown() && synEdit->isUndoAvailable()) {
        synEdit->undo();
        emit HistoryChanged();
        return;
    }
    MoveInHistory(true);
}

void TfrmJsonEditor::Redo()
{
    if (Busy())
        return;
    if (TextPageShown() && (synEdit->isRedoAvailable() || synEdit->isUndoAvailable())) {
        synEdit->redo();
        emit HistoryChanged();
        return;
    }
    MoveInHistory(false);
}

void TfrmJsonEditor::MoveInHistory(bool undo)
{
    RunTreeCommand([this, undo] {
        TBusyCursor busy;
        if (!(undo ? FDoc->Undo() : FDoc->Redo()))
            return;
        // On the page "Text" the text view shows the document the step left (a document too large for
        // the view keeps its placeholder; its text is generated when it is needed).
        if (TextPageShown() && !FDoc->TextTooLarge())
            (void)FDoc->BringTextUpToDate();
    });
}

bool TfrmJsonEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == synEdit && event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool undoKey = key->matches(QKeySequence::Undo);
        const bool redoKey = key->matches(QKeySequence::Redo) || key->keyCombination() == (Qt::CTRL | Qt::Key_Y) ||
                             key->keyCombination() == (Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
        // Not taken by the text view: the key goes on to the window's shortcut.
        if ((undoKey && !synEdit->isUndoAvailable()) ||
            (redoKey && !synEdit->isRedoAvailable() && !synEdit->isUndoAvailable()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmJsonEditor::miAddNodeSiblingClick()
{
    RunTreeCommand([this] { FDoc->AddSiblingNode(); });
}

void TfrmJsonEditor::micAddChildClick()
{
    RunTreeCommand([this] { FDoc->AddChildNode(); });
}

void TfrmJsonEditor::miExpandAllClick()
{
    RunTreeCommand([this] {
        TBusyCursor busy;
        FDoc->ExpandAllSelected();
    });
}

void TfrmJsonEditor::miCollapseAllClick()
{
    RunTreeCommand([this] {
        TBusyCursor busy;
        FDoc->CollapseAllSelected();
    });
}

void TfrmJsonEditor::miExpandLevelsClick()
{
    auto* item = qobject_cast<QAction*>(sender());
    const int levels = item ? item->data().toInt() : 0;
    RunTreeCommand([this, levels] { FDoc->ExpandSelectedLevels(levels); });
}

void TfrmJsonEditor::miNodeExpandCustomUpToClick()
{
    auto* item = qobject_cast<QAction*>(sender());
    if (!item) {
        FUi->MessageDlg(FormCaption, "Error: invalid sender!", TMsgDlgType::mtError, mbOK);
        return;
    }
    const int budget = item->data().toInt();
    RunTreeCommand([this, budget] { FDoc->ExpandSelectedWithinBudget(budget); });
}

void TfrmJsonEditor::miCutNodeClick()
{
    RunTreeCommand([this] { FDoc->CutNode(); });
}

void TfrmJsonEditor::miCopyNodeClick()
{
    RunTreeCommand([this] { FDoc->CopyNode(); });
}

void TfrmJsonEditor::miPasteAsChildClick()
{
    RunTreeCommand([this] {
        TBusyCursor busy;
        FDoc->PasteAsChild();
    });
}

void TfrmJsonEditor::miPasteAsSiblingClick()
{
    RunTreeCommand([this] {
        TBusyCursor busy;
        FDoc->PasteAsSibling();
    });
}

void TfrmJsonEditor::miPasteAsRootClick()
{
    RunTreeCommand([this] {
        TBusyCursor busy;
        FDoc->PasteAsRoot();
    });
}

void TfrmJsonEditor::miDuplicateNodeClick()
{
    RunTreeCommand([this] { FDoc->DuplicateNode(); });
}

void TfrmJsonEditor::miCloneNodeNTimesClick()
{
    RunTreeCommand([this] { FDoc->CloneNodeNTimes(); });
}

void TfrmJsonEditor::miCopyNodePathClick()
{
    RunTreeCommand([this] { FDoc->CopyNodePath(); });
}

void TfrmJsonEditor::ShowNodeStatistics()
{
    if (Busy())
        return;
    if (pageControl->currentWidget() != tsTree) {
        FUi->MessageDlg(FormCaption, "JSON node statistics require switching to tree view and selecting node",
                        TMsgDlgType::mtInformation, mbOK);
        return;
    }
    RunTreeCommand([this] {
        const TNodeStore& store = FDoc->Store();
        const TNodeId node = store.Selected();
        if (node == NoNode) {
            FUi->MessageDlg(FormCaption, "Select tree node first", TMsgDlgType::mtInformation, mbOK);
            return;
        }
        TBusyCursor busy;
        // A window of its own, not owned by the editor: it stays when the document's tab is closed.
        auto* window = new TfrmJsonStatistics();
        window->ShowStatistics(FDoc->FileName(), GetNodePath(store, node, FDoc->Options().JsonPathFormat), store, node);
    });
}

void TfrmJsonEditor::miClearFiltersGoToNodeClick()
{
    RunTreeCommand([this] {
        const TNodeId node = FDoc->Store().Selected();
        ClearFilter();
        FDoc->SelectNode(node);
    });
}

void TfrmJsonEditor::miDeleteNodeClick()
{
    RunTreeCommand([this] { FDoc->DeleteSelectedNode(); });
}

void TfrmJsonEditor::miDeleteAllSiblingsBeforeNodeClick()
{
    RunTreeCommand([this] { FDoc->DeleteAllSiblingsBeforeNode(); });
}

void TfrmJsonEditor::miDeleteAllSiblingsAfterNodeClick()
{
    RunTreeCommand([this] { FDoc->DeleteAllSiblingsAfterNode(); });
}

void TfrmJsonEditor::miMoveNodeUpClick()
{
    RunTreeCommand([this] { FDoc->MoveSelectedUp(); });
}

void TfrmJsonEditor::miMoveNodeDownClick()
{
    RunTreeCommand([this] { FDoc->MoveSelectedDown(); });
}

void TfrmJsonEditor::miSortMembersClick()
{
    auto* item = qobject_cast<QAction*>(sender());
    const int how = item ? item->data().toInt() : 0;
    RunTreeCommand([this, how] {
        TBusyCursor busy;
        FDoc->SortMembers((how & 1) != 0, (how & 2) != 0);
    });
}

void TfrmJsonEditor::treeMoveRequested(quint32 node, quint32 parent, quint32 row)
{
    RunTreeCommand([this, node, parent, row] {
        if (FDoc->MoveNode(node, parent, row))
            FDoc->SelectNode(node);
    });
}

void TfrmJsonEditor::treeTextDropped(quint32 parent, quint32 row, const QString& text)
{
    RunTreeCommand([this, parent, row, text] {
        TBusyCursor busy;
        const TNodeId node = FDoc->InsertDroppedText(parent, row, ToStdString(text));
        if (node != NoNode)
            FDoc->SelectNode(node);
    });
}

void TfrmJsonEditor::treeCellEdited(quint32 node, int column, const QString& text)
{
    // The view is committing the editor right now: that edit is this command, not one to commit first.
    struct TRestore {
        bool& Flag;
        bool Was;
        ~TRestore() { Flag = Was; }
    } restore{FCommittingCell, std::exchange(FCommittingCell, true)};
    RunTreeCommand([this, node, column, &text] { FDoc->treeNewText(node, column, ToStdString(text)); });
}

// --- Filter panel -------------------------------------------------------------------------------------

TFilterControls TfrmJsonEditor::FilterControls() const
{
    return FFilterPanel->Controls();
}

void TfrmJsonEditor::ReadFilterControls()
{
    const bool wasActive = FDoc->Filter().Active;
    ::ReadFilterControls(FilterControls(), FDoc->Filter());
    // The first column shows paths while a filter is in force.
    if (wasActive != FDoc->Filter().Active)
        tree->viewport()->update();
    tmrUpdateFilter.stop();
    tmrUpdateFilter.start();
}

void TfrmJsonEditor::controlFilterChange()
{
    ReadFilterControls();
}

void TfrmJsonEditor::ClearFilter()
{
    TFilterControls controls = FilterControls();
    ClearFilterControls(controls);
    FFilterPanel->SetControls(controls);
    ReadFilterControls();
    // Applied at once; the timer would only repeat the same walk.
    tmrUpdateFilter.stop();
    ApplyFilterNow();
}

void TfrmJsonEditor::tmrUpdateFilterTimer()
{
    if (Busy() && JobKind() != TJobKind::Filter)
        return;  // the hidden marks are not changed while a load or save reads the store; tried again later
    tmrUpdateFilter.stop();
    ApplyFilterNow();
}

void TfrmJsonEditor::ApplyFilterNow()
{
    if (!FDoc->Jobs().StartFilter())
        tmrUpdateFilter.start();  // applied once the load or save is over
}

void TfrmJsonEditor::tmrUpdateNodeCountTimer()
{
    if (JobKind() == TJobKind::Filter)
        return;  // "Filtering..." stays until the marks are set
    TJsonEditorFilter counted = FDoc->Filter();
    if (FDoc->Jobs().FilterNotApplied())
        counted.Active = counted.HiddenCount > 0;
    const QString text = ToQString(NodeCountText(counted));
    if (lblNodesCount->text() != text)
        lblNodesCount->setText(text);
}

void TfrmJsonEditor::btnFilterMoreClick()
{
    FFilterPanel->ToggleMore();
}
