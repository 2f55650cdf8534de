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

#include <sys/stat.h>

#include <thread>

#include <Qsci/qscilexerjson.h>
#include <Qsci/qsciscintilla.h>

#include "base/Log.h"
#include "editor/qt/FormJsonEditorChangeParentDialog.h"
#include "editor/qt/FormJsonEditorCloneCount.h"
#include "editor/qt/FormJsonStatistics.h"
#include "editor/qt/JsonTreeDelegate.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/tree/NodePaths.h"
#include "editor/tree/TreeFilter.h"
#include "editor/tree/TreeFind.h"
#include "qt/BusyCursor.h"
#include "qt/FocusKeeper.h"
#include "qt/QtText.h"
#include "settings/Settings.h"

namespace {
const char* const FormCaption = "JSON editor";
constexpr int PanelDesignHeight = 115;
constexpr int PanelFormDelta = 85;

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

// One long job of the editor: its progress, its thread, and what it hands back.
//
// A filter job is also the store's change gate while its worker reads the store: the tab is locked,
// but should anything change the store all the same, the worker stops before the change is written
// and its result is dropped (a result for the store as it was must not be set on another).
struct TfrmJsonEditor::TJob : IStoreChangeGate {
    TJobKind Kind = TJobKind::None;
    uint64_t Serial = 0;
    TProgress Progress;
    std::thread Thread;
    TJobDone Done;
    // Opening and reloading
    std::string FileName;
    TLoadedDocument Loaded;
    bool Cancelled = false;
    // Filtering: the filter as it was when the job began, tested on the worker, what it changes, and
    // the tree's rows once it is set (built on the worker too: the window's thread only swaps them in)
    TJsonEditorFilter Filter;
    TFilterMarks Marks;
    TVisibleRows Rows;
    std::chrono::steady_clock::time_point Started;
    // Saving
    TSaveJob Save;
    TSaveResult SaveResult;
    bool OwnFileWrite = false;  // the watched file itself is written (not a change by another program)

    // Filtering, once the worker is done: the marks are set in parts on the window's thread.
    bool OwnPart = false;   // the window's thread is setting marks: a change of its own, not to stop for
    bool MarksSet = false;  // all set and told
    std::function<void()> SetRestNow;  // sets what remains of the marks at once

    void StoreAboutToChange(bool /*flagsOnly*/) override
    {
        if (OwnPart || MarksSet)
            return;
        if (Marks.Applied.Done > 0) {
            // Half set: the rest goes in before the change, so that the marks are those of one filter.
            if (SetRestNow)
                SetRestNow();
            return;
        }
        Progress.Cancel();
        if (Thread.joinable())
            Thread.join();
        Cancelled = true;
    }
};

// --- Creation -----------------------------------------------------------------------------------------

TfrmJsonEditor::TfrmJsonEditor(IUserInteraction& ui, QWidget* parent)
    : QWidget(parent), FUi(std::make_unique<TBusyAwareUi>(ui))
{
    setWindowTitle(FormCaption);
    FDoc = std::make_unique<TJsonDocument>(*FUi, static_cast<IJsonEditorDialogs&>(*this),
                                          static_cast<IClipboard&>(*this));
    FDoc->SetView(static_cast<IJsonEditorView*>(this));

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
    tsText = new QWidget;
    pageControl->addTab(tsTree, "Tree");
    pageControl->addTab(tsText, "Text");

    CreateTreePage();
    CreateTextPage();
    CreatePopupMenu();
    CreateFindBars();

    tmrUpdateFilter.setInterval(500);
    tmrUpdateFilter.setSingleShot(false);
    tmrUpdateNodeCount.setInterval(500);
    tmrDeleteNodeChildren.setInterval(10);
    connect(&tmrUpdateFilter, &QTimer::timeout, this, &TfrmJsonEditor::tmrUpdateFilterTimer);
    connect(&tmrUpdateNodeCount, &QTimer::timeout, this, &TfrmJsonEditor::tmrUpdateNodeCountTimer);
    connect(&tmrDeleteNodeChildren, &QTimer::timeout, this, &TfrmJsonEditor::tmrDeleteNodeChildrenTimer);
    tmrUpdateNodeCount.start();

    connect(pageControl, &QTabWidget::currentChanged, this, &TfrmJsonEditor::pageControlChange);
    FormCreate();
}

TfrmJsonEditor::~TfrmJsonEditor()
{
    // A job still running reads the document or fills a store for it: it stops first. A save stopped
    // here leaves the old file as it was (the window waits for saves before it closes).
    if (FJob) {
        FJob->Progress.Cancel();
        if (FJob->Thread.joinable())
            FJob->Thread.join();
        FDoc->Store().RemoveChangeGate(FJob.get());
        FJob.reset();
    }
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
    pnlBottom = new QFrame(tsTree);
    pnlBottom->setFrameShape(QFrame::NoFrame);
    auto* rows = new QVBoxLayout(pnlBottom);
    rows->setContentsMargins(6, 3, 6, 3);
    rows->setSpacing(6);
    lblFilter = new QLabel("Filter", pnlBottom);
    edFilter = new QLineEdit(pnlBottom);
    edFilter->setClearButtonEnabled(true);
    lblFilter->setBuddy(edFilter);
    btnFilterMore = new QPushButton("More...", pnlBottom);
    lblNodesCount = new QLabel("Nodes: 0", pnlBottom);
    lblNodesCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblNodesCount->setMinimumWidth(lblNodesCount->fontMetrics().horizontalAdvance("Nodes: 0000000 of 0000000"));

    chbFilterCaseSensitive = new QCheckBox("case sensitive", pnlBottom);
    chbFilterWholeText = new QCheckBox("whole text", pnlBottom);
    lblFilterSearchFor = new QLabel("Search for", pnlBottom);
    cbFilterSearchFor = new QComboBox(pnlBottom);
    cbFilterSearchFor->addItems({"node names and values", "node names only", "node values only"});
    cbFilterSearchFor->setCurrentIndex(0);
    lblFilterSearchFor->setBuddy(cbFilterSearchFor);
    lblFilterNodeTypes = new QLabel("Node types", pnlBottom);
    chbFilterString = new QCheckBox("string", pnlBottom);
    chbFilterNumbers = new QCheckBox("numbers", pnlBottom);
    chbFilterBool = new QCheckBox("bool", pnlBottom);
    chbFilterObject = new QCheckBox("object", pnlBottom);
    chbFilterArray = new QCheckBox("array", pnlBottom);
    chbFilterNull = new QCheckBox("null", pnlBottom);
    for (QCheckBox* box : {chbFilterString, chbFilterNumbers, chbFilterBool, chbFilterObject, chbFilterArray, chbFilterNull})
        box->setChecked(true);

    // Row 0: the short form. Rows 1 and 2: the options and the kind boxes of the tall form.
    auto* row0 = new QHBoxLayout;
    row0->addWidget(lblFilter);
    row0->addWidget(edFilter, 1);
    row0->addWidget(btnFilterMore);
    row0->addSpacing(12);
    row0->addWidget(lblNodesCount);
    rows->addLayout(row0);
    auto* row1 = new QHBoxLayout;
    row1->addWidget(chbFilterCaseSensitive);
    row1->addWidget(chbFilterWholeText);
    row1->addSpacing(16);
    row1->addWidget(lblFilterSearchFor);
    row1->addWidget(cbFilterSearchFor);
    row1->addStretch(1);
    rows->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(lblFilterNodeTypes);
    row2->addSpacing(6);
    for (QCheckBox* box : {chbFilterString, chbFilterNumbers, chbFilterBool, chbFilterObject, chbFilterArray, chbFilterNull})
        row2->addWidget(box);
    row2->addStretch(1);
    rows->addLayout(row2);
    rows->addStretch(1);

    connect(edFilter, &QLineEdit::textChanged, this, &TfrmJsonEditor::controlFilterChange);
    connect(cbFilterSearchFor, &QComboBox::currentIndexChanged, this, &TfrmJsonEditor::controlFilterChange);
    for (QCheckBox* box : {chbFilterCaseSensitive, chbFilterWholeText, chbFilterString, chbFilterNumbers, chbFilterBool,
                           chbFilterObject, chbFilterArray, chbFilterNull})
        connect(box, &QCheckBox::toggled, this, &TfrmJsonEditor::controlFilterChange);
    connect(btnFilterMore, &QPushButton::clicked, this, &TfrmJsonEditor::btnFilterMoreClick);
}

void TfrmJsonEditor::CreateTextPage()
{
    auto* textLayout = new QVBoxLayout(tsText);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(0);
    pnlLongLines = new QFrame(tsText);
    pnlLongLines->setFrameShape(QFrame::StyledPanel);
    auto* noteLayout = new QHBoxLayout(pnlLongLines);
    noteLayout->setContentsMargins(6, 3, 6, 3);
    lblLongLines = new QLabel(pnlLongLines);
    lblLongLines->setWordWrap(true);
    btnEditIndented = new QPushButton("Edit as indented text", pnlLongLines);
    btnEditAsIs = new QPushButton("Edit as it is (slow)", pnlLongLines);
    noteLayout->addWidget(lblLongLines, 1);
    noteLayout->addWidget(btnEditIndented);
    noteLayout->addWidget(btnEditAsIs);
    pnlLongLines->hide();
    connect(btnEditIndented, &QPushButton::clicked, this, &TfrmJsonEditor::btnEditIndentedClick);
    connect(btnEditAsIs, &QPushButton::clicked, this, &TfrmJsonEditor::btnEditAsIsClick);
    textLayout->addWidget(pnlLongLines);
    synEdit = new QsciScintilla(tsText);
    textLayout->addWidget(synEdit);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    FTextFont = font;
    synEdit->setFont(font);
    synEdit->setMarginsFont(font);
    synEdit->setUtf8(true);
    synEdit->setFrameShape(QFrame::NoFrame);
    synEdit->setMarginType(0, QsciScintilla::NumberMargin);
    synEdit->setMarginLineNumbers(0, true);
    synEdit->setMarginWidth(0, "00000");
    synEdit->setFolding(QsciScintilla::BoxedTreeFoldStyle, 2);
    synEdit->setTabWidth(4);
    synEdit->setIndentationGuides(true);
    synEdit->setBraceMatching(QsciScintilla::SloppyBraceMatch);
    synEdit->setCaretLineVisible(true);
    synEdit->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1);
    synEdit->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);

    FLexer = new QsciLexerJSON(synEdit);
    FLexer->setDefaultFont(font);
    FLexer->setFont(font, -1);
    FLexer->setFoldCompact(false);
    ApplyPalette();
    connect(synEdit, &QsciScintilla::textChanged, this, &TfrmJsonEditor::synEditChange);
    // Typing undone back to the text the program put there: the document is as before the typing.
    connect(synEdit, &QsciScintilla::modificationChanged, this, [this](bool modified) {
        if (!modified && !FSettingText) {
            FDoc->TextEditsUndone();
            emit HistoryChanged();
        }
    });
    synEdit->installEventFilter(this);
}

namespace {
// A mix of `a` and `b`, `weight` (0..1) of `b`.
QColor Blend(const QColor& a, const QColor& b, double weight)
{
    return QColor::fromRgbF(float(a.redF() * (1 - weight) + b.redF() * weight),
                            float(a.greenF() * (1 - weight) + b.greenF() * weight),
                            float(a.blueF() * (1 - weight) + b.blueF() * weight));
}
}  // namespace

void TfrmJsonEditor::ApplyPalette()
{
    const QPalette& colours = palette();
    const QColor base = colours.color(QPalette::Base);
    const QColor text = colours.color(QPalette::Text);
    const bool dark = base.lightnessF() < 0.5;

    // Every style on the palette's ground and in its text colour, then the JSON parts in colours that
    // read well on that ground.
    FLexer->setDefaultPaper(base);
    FLexer->setPaper(base, -1);
    FLexer->setDefaultColor(text);
    FLexer->setColor(text, -1);
    // The styles the lexer lists leave out Scintilla's default one, which colours the ground past
    // the lines' ends.
    FLexer->setColor(text, QsciScintillaBase::STYLE_DEFAULT);
    FLexer->setPaper(base, QsciScintillaBase::STYLE_DEFAULT);
    struct TStyleColour {
        int Style;
        QColor Dark;  // on a light ground the lexer's own colours
    };
    const TStyleColour styles[] = {
        {QsciLexerJSON::Number, QColor(0xF7, 0x8C, 0x6C)},
        {QsciLexerJSON::String, QColor(0xC3, 0xE8, 0x8D)},
        {QsciLexerJSON::UnclosedString, QColor(0xFF, 0xFF, 0xFF)},
        {QsciLexerJSON::Property, QColor(0x82, 0xAA, 0xFF)},
        {QsciLexerJSON::EscapeSequence, QColor(0x89, 0xDD, 0xFF)},
        {QsciLexerJSON::CommentLine, QColor(0x8A, 0x9A, 0xA8)},
        {QsciLexerJSON::CommentBlock, QColor(0x8A, 0x9A, 0xA8)},
        {QsciLexerJSON::Operator, QColor(0xD0, 0xD0, 0xD0)},
        {QsciLexerJSON::IRI, QColor(0x89, 0xDD, 0xFF)},
        {QsciLexerJSON::IRICompact, QColor(0xF0, 0x8F, 0xD0)},
        {QsciLexerJSON::Keyword, QColor(0xC7, 0x92, 0xEA)},
        {QsciLexerJSON::KeywordLD, QColor(0xFF, 0xB8, 0x6C)},
        {QsciLexerJSON::Error, QColor(0xFF, 0xFF, 0xFF)},
    };
    for (const TStyleColour& style : styles)
        FLexer->setColor(dark ? style.Dark : FLexer->defaultColor(style.Style), style.Style);
    FLexer->setPaper(dark ? QColor(0x8B, 0x1A, 0x1A) : FLexer->defaultPaper(QsciLexerJSON::Error), QsciLexerJSON::Error);
    if (synEdit->lexer() == FLexer)
        synEdit->setLexer(FLexer);  // the view takes the lexer's new colours
    ApplyViewColours();
}

void TfrmJsonEditor::ApplyViewColours()
{
    // Setting a lexer resets Scintilla's styles, the margins' ones among them: this runs after each.
    const QPalette& colours = palette();
    const QColor base = colours.color(QPalette::Base);
    const QColor text = colours.color(QPalette::Text);
    const bool dark = base.lightnessF() < 0.5;
    synEdit->setPaper(base);
    synEdit->setColor(text);
    synEdit->setCaretForegroundColor(text);
    synEdit->setCaretLineBackgroundColor(Blend(base, colours.color(QPalette::Highlight), dark ? 0.18 : 0.08));
    synEdit->setSelectionBackgroundColor(colours.color(QPalette::Highlight));
    synEdit->setSelectionForegroundColor(colours.color(QPalette::HighlightedText));
    synEdit->setMarginsBackgroundColor(colours.color(QPalette::Window));
    synEdit->setMarginsForegroundColor(Blend(colours.color(QPalette::Window), colours.color(QPalette::WindowText), 0.6));
    synEdit->setFoldMarginColors(colours.color(QPalette::Window), colours.color(QPalette::Window));
    synEdit->setIndentationGuidesForegroundColor(Blend(base, text, 0.3));
    synEdit->setIndentationGuidesBackgroundColor(base);
    synEdit->setMatchedBraceBackgroundColor(Blend(base, colours.color(QPalette::Highlight), 0.35));
    synEdit->setMatchedBraceForegroundColor(text);
    synEdit->setUnmatchedBraceForegroundColor(dark ? QColor(0xFF, 0x6B, 0x6B) : QColor(0xC0, 0x00, 0x00));

}

void TfrmJsonEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && synEdit && FLexer)
        ApplyPalette();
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
    pnlBottom->setFixedHeight(PanelDesignHeight);
    pnlBottom->setFixedHeight(pnlBottom->maximumHeight() - PanelFormDelta);
    for (QWidget* w : std::initializer_list<QWidget*>{chbFilterCaseSensitive, chbFilterWholeText, lblFilterSearchFor,
                                                      cbFilterSearchFor, lblFilterNodeTypes, chbFilterString,
                                                      chbFilterNumbers, chbFilterBool, chbFilterObject, chbFilterArray,
                                                      chbFilterNull})
        w->setVisible(false);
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
    // Kept until the page "Text" is shown: opening a document and changing pages on the tree cost
    // no layout of text. The old text leaves QScintilla at once, so only one copy is held.
    FPendingText = text;
    FPendingReadOnly = readOnly;
    FTextPending = true;
    std::string().swap(FWrappedText);
    FWrapped = false;
    pnlLongLines->hide();
    if (synEdit->length() > 0) {
        FSettingText = true;
        synEdit->setReadOnly(false);
        synEdit->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
        synEdit->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
        synEdit->setReadOnly(readOnly);
        FSettingText = false;
    }
    FillTextViewIfShown();
}

void TfrmJsonEditor::FillTextViewIfShown()
{
    if (!FTextPending || pageControl->currentWidget() != tsText)
        return;
    TBusyCursor busy;
    std::string text;
    text.swap(FPendingText);
    FTextPending = false;
    if (!FPendingReadOnly && HasLongLines(text))
        ShowWrapped(std::move(text));
    else
        PutIntoTextView(text, FPendingReadOnly);
}

bool TfrmJsonEditor::HasLongLines(std::string_view text)
{
    // The line lengths of the last EditableScreenLines lines, to sum up what one screen would show.
    size_t recent[EditableScreenLines] = {};
    size_t screenBytes = 0;
    size_t line = 0;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const size_t length = end - start;
        if (length > MaxEditableLineBytes)
            return true;
        size_t& slot = recent[line++ % EditableScreenLines];
        screenBytes += length - slot;
        slot = length;
        if (screenBytes > MaxEditableScreenBytes)
            return true;
        start = end + 1;
    }
    return false;
}

std::string TfrmJsonEditor::WrappedForDisplay(std::string_view text, size_t width)
{
    width = std::max<size_t>(width, 4);  // room for any UTF-8 character
    std::string out;
    out.reserve(text.size() + text.size() / width + 16);
    size_t i = 0;
    while (i < text.size()) {
        const size_t newline = text.find('\n', i);
        const size_t lineEnd = newline == std::string_view::npos ? text.size() : newline;
        // The line in pieces, each ending on a character boundary.
        while (lineEnd - i > width) {
            size_t cut = i + width;
            while (cut > i && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                --cut;
            if (cut == i)  // no character boundary in reach (not UTF-8): cut at the width
                cut = i + width;
            out.append(text.substr(i, cut - i));
            out += '\n';
            i = cut;
        }
        out.append(text.substr(i, lineEnd - i));
        i = lineEnd;
        if (newline != std::string_view::npos) {
            out += '\n';
            ++i;
        }
    }
    return out;
}

void TfrmJsonEditor::ShowWrapped(std::string text)
{
    // Display lines as wide as the view, so that reading needs no sideways scrolling.
    const int textWidth = synEdit->viewport()->width() - synEdit->marginWidth(1) - synEdit->marginWidth(2) - 8;
    const int columns = textWidth / std::max(1, QFontMetrics(FTextFont).horizontalAdvance('0'));
    const size_t width = std::clamp<size_t>(size_t(std::max(columns, 0)), MinLongLineDisplayBytes, LongLineDisplayBytes);
    const std::string display = WrappedForDisplay(text, width);
    FWrappedText = std::move(text);
    FWrapped = true;
    PutIntoTextView(display, true);
    // The display lines are not the text's lines: no line numbers.
    synEdit->setMarginWidth(0, 0);
    size_t longest = 0;
    for (size_t start = 0; start <= FWrappedText.size();) {
        const size_t end = std::min(FWrappedText.find('\n', start), FWrappedText.size());
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    lblLongLines->setText(
        QString("This text has lines too long to edit here without long waits (the longest is %1 bytes). It is shown "
                "wrapped and read-only; the document is unchanged. Edit it in the tree, or here:")
            .arg(QLocale::c().toString(qulonglong(longest))));
    // The indented text comes from the tree, so it is offered only while the tree is the text's. A
    // text that did not parse is marked so only after it went into the view: asked again once the
    // current command is done.
    btnEditIndented->setEnabled(!FDoc->TextChanged());
    QTimer::singleShot(0, this, [this] {
        if (FWrapped)
            btnEditIndented->setEnabled(!FDoc->TextChanged());
    });
    pnlLongLines->show();
}

void TfrmJsonEditor::PutIntoTextView(const std::string& text, bool readOnly)
{
    FSettingText = true;
    synEdit->setReadOnly(false);
    const bool highlight = !readOnly && text.size() <= MaxHighlightedLength;
    if (highlight && synEdit->lexer() != FLexer)
        synEdit->setLexer(FLexer);
    else if (!highlight && synEdit->lexer())
        synEdit->setLexer(nullptr);
    ApplyViewColours();
    if (!highlight) {
        // Without the lexer the editor's own font applies to the default style.
        synEdit->setFont(FTextFont);
    }
    // Fold points come from the lexer: without it the fold margin would stay empty.
    synEdit->setFolding(highlight ? QsciScintilla::BoxedTreeFoldStyle : QsciScintilla::NoFoldStyle, 2);
    // The bytes go in unchanged, NUL bytes and all; the text is not converted to and from UTF-16.
    synEdit->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    synEdit->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, (unsigned long)text.size(), text.data());
    synEdit->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    synEdit->SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
    // Back to the start without SCI_GOTOPOS: making the caret visible lays out its whole line at once,
    // which for a text of one long line (a string of megabytes) takes seconds before anything shows.
    synEdit->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, 0L);
    synEdit->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 0L);
    synEdit->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, 0L);
    const int lines = synEdit->lines();
    synEdit->setMarginWidth(0, QString(QString::number(lines).size() + 1, QChar('0')));
    synEdit->setReadOnly(readOnly);
    FSettingText = false;
}

std::string TfrmJsonEditor::TextViewContent()
{
    if (FTextPending)
        return FPendingText;
    if (FWrapped)
        return FWrappedText;
    const long length = synEdit->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const auto* bytes = reinterpret_cast<const char*>(synEdit->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    if (!bytes || length <= 0)
        return {};
    return std::string(bytes, size_t(length));
}

void TfrmJsonEditor::btnEditIndentedClick()
{
    if (!FWrapped)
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

void TfrmJsonEditor::btnEditAsIsClick()
{
    if (!FWrapped)
        return;
    TBusyCursor busy;
    std::string text;
    text.swap(FWrappedText);
    FWrapped = false;
    pnlLongLines->hide();
    PutIntoTextView(text, false);
}

void TfrmJsonEditor::synEditChange()
{
    if (FSettingText)
        return;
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

TfrmJsonEditor::TJobKind TfrmJsonEditor::JobKind() const
{
    return FJob ? FJob->Kind : TJobKind::None;
}

const TProgress* TfrmJsonEditor::JobProgress() const
{
    return FJob ? &FJob->Progress : nullptr;
}

void TfrmJsonEditor::CancelJob()
{
    if (FJob) {
        FJob->Progress.Cancel();
        lblProgress->setText("Cancelling...");
    }
}

void TfrmJsonEditor::RunJob(std::unique_ptr<TJob> job, std::function<void(TJob&)> work)
{
    job->Serial = ++FJobSerial;
    FJob = std::move(job);
    TJob* running = FJob.get();
    const uint64_t serial = running->Serial;
    running->Started = std::chrono::steady_clock::now();
    LockForJob(running->Kind, true);
    pbProgress->setValue(0);
    tmrJobProgressTimer();
    // A filter is usually over in a moment: its panel shows only if it lasts (the timer shows it).
    if (running->Kind != TJobKind::Filter)
        pnlProgress->show();
    tmrJobProgress.start();
    running->Thread = std::thread([this, running, serial, work = std::move(work)] {
        if (BeforeJobForTests)
            BeforeJobForTests(running->Progress);
        work(*running);
        // Back on the window's thread; dropped by Qt when the editor is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, serial] {
                if (FJob && FJob->Serial == serial)
                    FinishJob(true);
            },
            Qt::QueuedConnection);
    });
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

void TfrmJsonEditor::FinishJobNow()
{
    if (FJob)
        FinishJob();
}

void TfrmJsonEditor::tmrJobProgressTimer()
{
    if (!FJob)
        return;
    const TProgress& progress = FJob->Progress;
    const uint64_t total = progress.Total();
    const uint64_t done = std::min(progress.Done(), total);
    if (FJob->Kind == TJobKind::Filter && !pnlProgress->isVisible() &&
        std::chrono::steady_clock::now() - FJob->Started >= FilterProgressDelay)
        pnlProgress->show();
    // The bar and the text show one figure: how far the step under way has come.
    uint64_t stepDone = done;
    uint64_t stepTotal = total;
    QString text;
    if (FJob->Kind == TJobKind::Save) {
        text = QStringLiteral("Saving: %1 of %2 nodes").arg(done).arg(total);
    } else if (FJob->Kind == TJobKind::Filter) {
        text = FJob->Filter.Active ? QStringLiteral("Filtering: %1 of %2 nodes").arg(done).arg(total)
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

void TfrmJsonEditor::FinishJob(bool inParts)
{
    if (inParts && FJob->Kind == TJobKind::Filter && SetFilterMarksInParts())
        return;
    std::unique_ptr<TJob> job = std::move(FJob);
    if (job->Thread.joinable())
        job->Thread.join();
    tmrJobProgress.stop();
    pnlProgress->hide();
    LockForJob(job->Kind, false);
    TJobEnd end = TJobEnd::Cancelled;
    std::string failure;
    if (job->Kind == TJobKind::Filter) {
        FDoc->Store().RemoveChangeGate(job.get());
        // The filter shown is the one tested: a change of the controls since restarts the timer. Marks
        // set in part are set whole, whatever stopped the job meanwhile.
        FinishFilter(*job, job->Marks.Applied.Done > 0 || (!job->Cancelled && !job->Progress.Cancelled()));
        return;
    }
    if (job->Kind == TJobKind::Save) {
        RefreshOptions();
        const TSaveOutcome outcome = FDoc->FinishSave(job->Save, job->SaveResult);
        if (job->OwnFileWrite)
            EndOwnFileWrite(outcome == TSaveOutcome::Saved);
        if (outcome == TSaveOutcome::Saved)
            WatchFile();
        if (outcome == TSaveOutcome::RetryCompact) {
            StartSaveJob(job->Save.Path, job->Save.Caption, true, std::move(job->Done));
            return;
        }
        end = outcome == TSaveOutcome::Saved ? TJobEnd::Done
              : outcome == TSaveOutcome::Failed ? TJobEnd::Failed
                                                 : TJobEnd::Cancelled;
    } else if (!job->Cancelled) {
        try {
            TBusyCursor busy;
            RefreshOptions();
            end = FDoc->AdoptLoadedDocument(job->Loaded) ? TJobEnd::Done : TJobEnd::Failed;
        } catch (const std::exception& e) {
            end = TJobEnd::Failed;
            failure = FailureReason(e);
        }
        if (end == TJobEnd::Done) {
            SelectionToView();
            WatchFile();
        }
    }
    TJobDone done = std::move(job->Done);
    job.reset();
    // The last thing: `done` may close this editor's tab.
    if (done)
        done(end, failure);
}

void TfrmJsonEditor::StartLoad(const std::string& fileName, TJobKind kind, TJobDone done)
{
    if (FJob)
        return;
    struct stat st {};
    const bool large = ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > InlineLoadBytes;
    if (!large) {
        TJobEnd end = TJobEnd::Failed;
        std::string failure;
        try {
            end = LoadFile(fileName) ? TJobEnd::Done : TJobEnd::Failed;
        } catch (const std::exception& e) {
            failure = FailureReason(e);
        }
        if (done)
            done(end, failure);
        return;
    }
    if (kind == TJobKind::Open)
        FDoc->SetFileName(fileName, true);  // the tab is that file's from now on: opening it again finds it
    auto job = std::make_unique<TJob>();
    job->Kind = kind;
    job->FileName = fileName;
    job->Done = std::move(done);
    RunJob(std::move(job), [](TJob& running) {
        try {
            running.Loaded = TJsonDocument::ReadDocumentFile(running.FileName, &running.Progress);
        } catch (const ECancelled&) {
            running.Cancelled = true;
            running.Loaded = {};
        }
        if (running.Progress.Cancelled()) {
            // A cancel after the last check: the tree read is dropped all the same.
            running.Cancelled = true;
            running.Loaded = {};
        }
    });
}

void TfrmJsonEditor::StartSave(const std::string& path, const std::string& caption, TJobDone done)
{
    if (FJob)
        return;
    StartSaveJob(path, caption, false, std::move(done));
}

void TfrmJsonEditor::StartSaveJob(const std::string& path, const std::string& caption, bool compact, TJobDone done)
{
    RefreshOptions();
    TSaveJob save = FDoc->PrepareSave(path, caption, compact);
    // The program's own write of the watched file is not a change by another program.
    const bool sameFile = FDoc->HasFile() && path == FDoc->FileName();
    if (sameFile)
        BeginOwnFileWrite();
    if (!save.Generate || FDoc->Store().NodeCount() <= InlineSaveNodes) {
        TSaveOutcome outcome;
        {
            TBusyCursor busy;
            busy.ShowNow();
            outcome = FDoc->FinishSave(save, TJsonDocument::WriteSave(save, nullptr));
        }
        if (sameFile)
            EndOwnFileWrite(outcome == TSaveOutcome::Saved);
        if (outcome == TSaveOutcome::Saved)
            WatchFile();
        if (outcome == TSaveOutcome::RetryCompact) {
            StartSaveJob(path, caption, true, std::move(done));
            return;
        }
        if (done)
            done(outcome == TSaveOutcome::Saved ? TJobEnd::Done : TJobEnd::Failed, {});
        return;
    }
    auto job = std::make_unique<TJob>();
    job->Kind = TJobKind::Save;
    job->OwnFileWrite = sameFile;
    job->Save = std::move(save);
    job->Done = std::move(done);
    RunJob(std::move(job), [](TJob& running) {
        running.SaveResult = TJsonDocument::WriteSave(running.Save, &running.Progress);
    });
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

void TfrmJsonEditor::StartDeleteNodeChildrenTimer()
{
    tmrDeleteNodeChildren.start();
}

void TfrmJsonEditor::tmrDeleteNodeChildrenTimer()
{
    if (FJob)
        return;  // the document is not changed while a job runs; the timer comes back after it
    tmrDeleteNodeChildren.stop();
    FDoc->tmrDeleteNodeChildrenTimer();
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
    if (FJob)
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
    TFilterControls controls;
    controls.Text = ToStdString(edFilter->text());
    controls.SearchFor = cbFilterSearchFor->currentIndex();
    controls.String = chbFilterString->isChecked();
    controls.Numbers = chbFilterNumbers->isChecked();
    controls.Bool = chbFilterBool->isChecked();
    controls.Object = chbFilterObject->isChecked();
    controls.Array = chbFilterArray->isChecked();
    controls.Null = chbFilterNull->isChecked();
    controls.CaseSensitive = chbFilterCaseSensitive->isChecked();
    controls.WholeText = chbFilterWholeText->isChecked();
    return controls;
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
    if (!FSettingFilterControls)
        ReadFilterControls();
}

void TfrmJsonEditor::ClearFilter()
{
    TFilterControls controls = FilterControls();
    ClearFilterControls(controls);
    FSettingFilterControls = true;
    edFilter->setText(ToQString(controls.Text));
    chbFilterString->setChecked(controls.String);
    chbFilterNumbers->setChecked(controls.Numbers);
    chbFilterBool->setChecked(controls.Bool);
    chbFilterObject->setChecked(controls.Object);
    chbFilterArray->setChecked(controls.Array);
    chbFilterNull->setChecked(controls.Null);
    FSettingFilterControls = false;
    ReadFilterControls();
    // Applied at once; the timer would only repeat the same walk.
    tmrUpdateFilter.stop();
    ApplyFilterNow();
}

void TfrmJsonEditor::tmrUpdateFilterTimer()
{
    if (FJob && FJob->Kind != TJobKind::Filter)
        return;  // the hidden marks are not changed while a load or save reads the store; tried again later
    tmrUpdateFilter.stop();
    ApplyFilterNow();
}

void TfrmJsonEditor::ApplyFilterNow()
{
    if (FJob) {
        if (FJob->Kind != TJobKind::Filter) {
            tmrUpdateFilter.start();  // applied once the load or save is over
            return;
        }
        // A filter still being tested is dropped for the newer one.
        CancelJob();
        FinishJobNow();
    }
    TJsonEditorFilter& filter = FDoc->Filter();
    if (!filter.Active && filter.HiddenCount == 0) {
        FFilterNotApplied = false;
        return;  // nothing to clear (a filter job dropped just now has set nothing)
    }
    if (FDoc->Store().NodeCount() > InlineFilterNodes) {
        StartFilterJob();
        return;
    }
    TBusyCursor busy;
    FFilterNotApplied = false;
    if (filter.Active) {
        const QString kept = lblNodesCount->text();
        lblNodesCount->setText(FilteringCaption);
        lblNodesCount->repaint();
        FDoc->ApplyFilterNow();
        lblNodesCount->setText(kept);
    } else {
        FDoc->ApplyFilterNow();
    }
    SelectionToView();
    tree->viewport()->update();
}

void TfrmJsonEditor::StartFilterJob()
{
    DebugLn(FDoc->Filter().Active ? "Filtering started" : "Filter clearing started");
    FKeptNodesCaption = lblNodesCount->text();
    lblNodesCount->setText(FilteringCaption);
    auto job = std::make_unique<TJob>();
    job->Kind = TJobKind::Filter;
    job->Filter = FDoc->Filter();
    if (FModel)
        job->Rows = FModel->TakeSpareRows();  // the worker builds the rows into them
    const TNodeStore* store = &FDoc->Store();
    // The locked tree gives the focus away; it comes back after.
    QWidget* focus = QApplication::focusWidget();
    FFocusBeforeFilter = focus && isAncestorOf(focus) ? focus : nullptr;
    job->SetRestNow = [this, raw = job.get()] { SetFilterMarks(*raw); };
    FDoc->Store().AddChangeGate(job.get());
    RunJob(std::move(job), [store](TJob& running) {
        try {
            ComputeFilterMarks(*store, running.Filter, running.Marks, &running.Progress);
            running.Progress.CheckCancelled();
            running.Rows.BuildWithChanges(*store, running.Marks.Changes);
        } catch (const ECancelled&) {
            running.Cancelled = true;
        }
    });
}

bool TfrmJsonEditor::SetFilterMarksInParts()
{
    TJob& job = *FJob;
    if (job.MarksSet || job.Cancelled || job.Progress.Cancelled())
        return false;
    if (job.Thread.joinable())
        job.Thread.join();
    if (job.Marks.Changes.Size() - job.Marks.Applied.Done <= FilterMarksPerTurn)
        return false;
    job.OwnPart = true;
    ApplyFilterMarksPart(FDoc->Store(), job.Marks, FilterMarksPerTurn);
    job.OwnPart = false;
    const uint64_t serial = job.Serial;
    QTimer::singleShot(0, this, [this, serial] {
        if (FJob && FJob->Serial == serial)
            FinishJob(true);
    });
    return true;
}

void TfrmJsonEditor::SetFilterMarks(TJob& job)
{
    if (job.MarksSet)
        return;
    TBusyCursor busy;
    // The counts are the document's; the marks are those of the filter the job tested. The reset the
    // marks cause takes the rows the worker built for them; they are dropped right after, whatever
    // happened, so that no later reset takes them.
    struct TOfferedRows {
        TJsonTreeModel* Model;
        ~TOfferedRows()
        {
            if (Model)
                Model->DropOfferedRows();
        }
    } offered{FModel};
    if (FModel)
        FModel->OfferRows(std::move(job.Rows));
    job.OwnPart = true;
    ApplyFilterMarks(FDoc->Store(), FDoc->Filter(), job.Marks);
    job.OwnPart = false;
    job.MarksSet = true;
}

void TfrmJsonEditor::FinishFilter(TJob& job, bool applied)
{
    lblNodesCount->setText(FKeptNodesCaption);
    // Only the tree was locked: the focus goes back there if it was taken from it.
    if (FFocusBeforeFilter && FFocusBeforeFilter->isVisible() &&
        (FFocusBeforeFilter == tree || tree->isAncestorOf(FFocusBeforeFilter)))
        FFocusBeforeFilter->setFocus(Qt::OtherFocusReason);
    FFocusBeforeFilter = nullptr;
    if (!applied) {
        DebugLn(job.Filter.Active ? "Filtering cancelled" : "Filter clearing cancelled");
        FFilterNotApplied = true;
        tmrUpdateNodeCountTimer();
        return;
    }
    FFilterNotApplied = false;
    SetFilterMarks(job);
    DebugLn(job.Filter.Active ? "Filtering done" : "Filter clearing done");
    SelectionToView();
    tree->viewport()->update();
}

void TfrmJsonEditor::tmrUpdateNodeCountTimer()
{
    if (FJob && FJob->Kind == TJobKind::Filter)
        return;  // "Filtering..." stays until the marks are set
    TJsonEditorFilter counted = FDoc->Filter();
    if (FFilterNotApplied)
        counted.Active = counted.HiddenCount > 0;
    const QString text = ToQString(NodeCountText(counted));
    if (lblNodesCount->text() != text)
        lblNodesCount->setText(text);
}

void TfrmJsonEditor::btnFilterMoreClick()
{
    QFont font = btnFilterMore->font();
    const bool tall = font.bold();
    font.setBold(!tall);
    btnFilterMore->setFont(font);
    btnFilterMore->setText(tall ? "More..." : "Less");
    for (QWidget* w : std::initializer_list<QWidget*>{chbFilterCaseSensitive, chbFilterWholeText, lblFilterSearchFor,
                                                      cbFilterSearchFor, lblFilterNodeTypes, chbFilterString,
                                                      chbFilterNumbers, chbFilterBool, chbFilterObject, chbFilterArray,
                                                      chbFilterNull})
        w->setVisible(!tall);
    pnlBottom->setFixedHeight(pnlBottom->maximumHeight() + (tall ? -PanelFormDelta : PanelFormDelta));
}
