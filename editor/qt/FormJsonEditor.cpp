// The document editor widget: its creation, the page control and the text page, the marks, undo and
// redo, the file-changed bar, the filter panel and the editor's timers, all wired to the document
// core. The page "Tree" is in FormJsonEditorTree.cpp, the long jobs in FormJsonEditorJobs.cpp, find
// and go to path in FormJsonEditorFind.cpp.
#include "editor/qt/FormJsonEditor.h"

#include <utility>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

#include "editor/qt/FormJsonEditorChangeParentDialog.h"
#include "editor/qt/FormJsonEditorCloneCount.h"
#include "editor/qt/FormJsonEditorCommand.h"
#include "editor/qt/FilterPanel.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTextPage.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/qt/QueryResultsWatch.h"
#include "editor/qt/SchemaPanel.h"
#include "editor/document/TextViewLines.h"
#include "editor/tree/TreeFilter.h"
#include "editor/tree/TreeFind.h"
#include "qt/BusyCursor.h"
#include "qt/FocusKeeper.h"
#include "qt/QtText.h"
#include "settings/Settings.h"

// Message boxes shown during long work get the normal cursor back while they are open.
class TfrmJsonEditor::TBusyAwareUi : public IUserInteraction {
public:
    // Keeps a reference only, so the wrapped object must outlive this one.
    explicit TBusyAwareUi(IUserInteraction& inner) : FInner(inner) {}
    TModalResult MessageDlg(const std::string& caption, const std::string& text, TMsgDlgType type,
                            TMsgDlgButtons buttons) override
    {
        // Qt keeps override cursors as a stack, so nested busy sections can have several up. With
        // two on the stack the loop ends at suspended == 2, and both are put back after the
        // answer.
        int suspended = 0;
        while (QApplication::overrideCursor()) {
            QApplication::restoreOverrideCursor();
            ++suspended;
        }
        const TModalResult result = FInner.MessageDlg(caption, text, type, buttons);
        // As many cursors go back as were taken off, so each busy section that ends later still
        // has one to remove. All return as the wait cursor, whatever shape they had before.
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
        // The queued connection applies even when the caller is already on the window's thread, so
        // fn never runs inside Post. It runs on the thread FContext belongs to, which lets a
        // worker thread hand its result over here.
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
    // The document gets the wrapper, not `ui` itself, so its messages also suspend the busy
    // cursor. The interfaces are private bases, so the casts must be made here: inside make_unique
    // the conversion would not be accessible.
    FDoc = std::make_unique<TJsonDocument>(*FUi, static_cast<IJsonEditorDialogs&>(*this),
                                          static_cast<IClipboard&>(*this));
    FDoc->SetView(static_cast<IJsonEditorView*>(this));
    // The jobs hold a plain pointer to this object. It is declared before FDoc in the class, so it
    // is destroyed after the document and its jobs.
    FWindowThread = std::make_unique<TWindowThread>(this);
    FDoc->Jobs().SetMainThread(FWindowThread.get());
    FDoc->Jobs().SetView(static_cast<IJobView*>(this));

    // The order of the additions is the order on screen from the top: progress panel, file-changed
    // bar, then the pages.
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
    CreateSchemaPanel(layout);
    // Both pages are made without a parent; addTab gives them to the page control, which then owns
    // them.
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
    // A repeating timer, although one tick is normally enough: tmrUpdateFilterTimer stops it when
    // it can apply the filter. While a load or save runs, the tick returns without stopping it,
    // and the next one 500 ms later tries again.
    tmrUpdateFilter.setSingleShot(false);
    tmrUpdateNodeCount.setInterval(500);
    connect(&tmrUpdateFilter, &QTimer::timeout, this, &TfrmJsonEditor::tmrUpdateFilterTimer);
    connect(&tmrUpdateNodeCount, &QTimer::timeout, this, &TfrmJsonEditor::tmrUpdateNodeCountTimer);
    tmrUpdateNodeCount.start();

    // Connected only after the pages were added: the first addTab changes the current page and
    // would otherwise run pageControlChange on a half-built editor.
    connect(pageControl, &QTabWidget::currentChanged, this, &TfrmJsonEditor::pageControlChange);
    // Last, because it needs the tree's header and the menu actions made above.
    FormCreate();
}

// The order of the steps matters: listeners let go while the document is still whole, then the
// jobs stop, then whatever watches the store leaves it. The document itself is destroyed with the
// members, after this body.
TfrmJsonEditor::~TfrmJsonEditor()
{
    emit Closing();
    // A job still running reads the document or fills a store for it: it stops first. A save stopped
    // here leaves the old file as it was (the window waits for saves before it closes).
    FDoc->Jobs().Abandon();
    FSchemaPanel->Detach();
    FHitCounter.reset();
    FQueryWatch.reset();
    // The model observes the document's store: it goes first.
    tree->setModel(nullptr);
    FModel = nullptr;
    FModelOwner.reset();
}

// Builds the bar hidden. FileChangedOnDisk shows it; WatchFile and both of its buttons hide it
// again.
void TfrmJsonEditor::CreateFileChangedBar()
{
    pnlFileChanged = new QFrame(this);
    pnlFileChanged->setFrameShape(QFrame::StyledPanel);
    // Without this a child widget does not paint its own Window colour, and the tint set below
    // would not show.
    pnlFileChanged->setAutoFillBackground(true);
    QPalette colours = pnlFileChanged->palette();
    const QColor ground = colours.color(QPalette::Window);
    // Picks a tint that suits the theme, by the window colour's lightness from 0 to 1. A ground of
    // #202020 has about 0.13 and gets the dark tint; #F0F0F0 has about 0.94 and gets the pale one.
    const QColor tint = ground.lightnessF() < 0.5 ? QColor(0x4A, 0x40, 0x10) : QColor(0xFF, 0xF3, 0xC4);
    colours.setColor(QPalette::Window, tint);
    pnlFileChanged->setPalette(colours);
    auto* row = new QHBoxLayout(pnlFileChanged);
    row->setContentsMargins(8, 4, 8, 4);
    lblFileChanged = new QLabel(pnlFileChanged);
    lblFileChanged->setWordWrap(true);
    btnFileReload = new QPushButton("Reload", pnlFileChanged);
    btnFileKeepMine = new QPushButton("Keep mine", pnlFileChanged);
    // The stretch of 1 gives the label all the spare width, so a long message wraps there and the
    // buttons keep their size.
    row->addWidget(lblFileChanged, 1);
    row->addWidget(btnFileReload);
    row->addWidget(btnFileKeepMine);
    connect(btnFileReload, &QPushButton::clicked, this, &TfrmJsonEditor::btnFileReloadClick);
    connect(btnFileKeepMine, &QPushButton::clicked, this, &TfrmJsonEditor::btnFileKeepMineClick);
    pnlFileChanged->setVisible(false);
}

void TfrmJsonEditor::CreateFilterPanel()
{
    FFilterPanel = new TFilterPanel(tsTree);
    // The editor's public pointers are only second names for the panel's controls, so code and
    // tests can reach them without going through the panel. A control added to the panel needs its
    // line here to be reachable the same way.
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
    // A change ends in ReadFilterControls, which copies the controls to the document's filter and
    // restarts the delay before it is applied. The "more" button below is wired apart, since it
    // only folds the panel.
    connect(FFilterPanel, &TFilterPanel::ControlsChanged, this, &TfrmJsonEditor::controlFilterChange);
    connect(btnFilterMore, &QPushButton::clicked, this, &TfrmJsonEditor::btnFilterMoreClick);
}

void TfrmJsonEditor::CreateTextPage()
{
    // Second names for the text page's widgets, as with the filter panel. FTextPage must exist by
    // now; the constructor makes it before calling this.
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
    // Lets eventFilter see the view's keys before the view itself does; see there for undo and
    // redo.
    synEdit->installEventFilter(this);
}

void TfrmJsonEditor::FormCreate()
{
    ShowPage(tsTree);
    QHeaderView* header = tree->header();
    header->resizeSection(0, AppSettings.Tree.defaultNameColumnWidth);
    header->resizeSection(1, AppSettings.Tree.defaultTypeColumnWidth);
    // This width counts only while the value column is Interactive. With autosizeValueColumn on,
    // ApplySettings sets it to Stretch and the header works the width out itself.
    header->resizeSection(2, 300);
    ApplySettings();
}

void TfrmJsonEditor::ApplySettings()
{
    tree->SetEditDelay(AppSettings.Tree.editDelay);
    tree->header()->setSectionResizeMode(2, AppSettings.Tree.autosizeValueColumn ? QHeaderView::Stretch
                                                                                  : QHeaderView::Interactive);
    // One of the two paste actions holds Ctrl+V at a time. The old holder is cleared before the
    // new one is set, because Qt treats a shortcut shared by two enabled actions as ambiguous and
    // triggers neither.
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
    // Built afresh each time, so an option changed for one operation, as btnEditIndentedClick does
    // with GenerateFormatted, is back to the setting after the next call. An option not copied
    // here gets its default.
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
    // The modified mark is part of what this signal reports, so it is emitted though the undo
    // steps themselves are not touched here.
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
    // The old value is restored instead of plain false, because the core may show a page while
    // pageControlChange runs. The flag must then stay true until that handler ends.
    const bool inPageChange = FInPageChange;
    FInPageChange = true;
    pageControl->setCurrentWidget(page);
    FInPageChange = inPageChange;
    // pageControlChange returns at once for a page shown this way, so the pending text has to be
    // filled in here.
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
    // With the page "Tree" in front the text stays pending, and a large document costs no fill
    // until somebody looks at it.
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

// Generates the tree's text with formatting forced on and puts it in the view only if it is short
// enough and has no long lines. Each refusal returns before the view or the modified mark is
// touched.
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
    // A copy of the current options with one changed: the text must be indented even when the
    // user's setting generates compact JSON.
    TJsonEditorOptions options = FDoc->Options();
    options.GenerateFormatted = true;
    FDoc->SetOptions(options);
    std::string text;
    std::string error;
    // The failure is kept as text rather than reported in the handler, so the options are restored
    // below on both paths before a message box opens.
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
    // The limit is in bytes and inclusive: a text of exactly MaxTextViewLength still passes. Long
    // lines are checked again because indentation does not split a long string value.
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
    // Done for a refused text too: the old tree is kept then, and the view shows its selection.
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
    // Only a write to the document's own file needs the watch told. Saving "a.json" as "b.json"
    // does not touch the watched file. Decided before the write, so that the begin and end calls
    // stay paired even if the document's name changes in between.
    const bool sameFile = FDoc->HasFile() && path == FDoc->FileName();
    if (sameFile)
        BeginOwnFileWrite();
    const bool written = FDoc->SaveFile(path, caption);
    // Called for a failed write as well, since every begin needs its end; `written` tells the
    // watch which it was.
    if (sameFile)
        EndOwnFileWrite(written);
    // After a failed save the watch stays on the file it had.
    if (written)
        WatchFile();
    return written;
}

void TfrmJsonEditor::pageControlChange(int index)
{
    // Pages shown from inside this handler (after a failure) are not a new change.
    if (FInPageChange)
        return;
    // SyncPages may send the user back to the other page, which changes the current page again
    // inside this call; the flag makes that nested change return at the top.
    FInPageChange = true;
    TBusyCursor busy;
    RefreshOptions();
    // Only when it returns true is the document's selection put into the view again.
    if (FDoc->SyncPages())
        SelectionToView();
    // If ShowPage already filled the text during the sync, nothing is pending any more and this
    // does nothing.
    FillTextViewIfShown();
    FInPageChange = false;
    FindPageChanged();
    emit HistoryChanged();
}

// --- Files --------------------------------------------------------------------------------------------

bool TfrmJsonEditor::LoadFile(const std::string& fileName)
{
    // The inner block ends the busy cursor before the watch is set and before the slots of
    // HistoryChanged run.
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
    // Tells the user what a reload would discard.
    if (FDoc->Modified())
        text += " This tab has changes that are not saved.";
    lblFileChanged->setText(ToQString(text));
    // A deleted file cannot be read again; saving writes it anew.
    btnFileReload->setVisible(!deleted);
    pnlFileChanged->setVisible(true);
}

void TfrmJsonEditor::btnFileReloadClick()
{
    // Only hides the bar and asks. The watch is set anew when a load succeeds, through WatchFile.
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
    // Made at the first use and kept as a child of the editor, so later calls show the same dialog
    // object.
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
    // Kept between calls like the change-parent dialog; here too an empty result means the user
    // cancelled.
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

// --- Undo and redo --------------------------------------------------------------------------------------

bool TfrmJsonEditor::TextPageShown() const
{
    return pageControl->currentWidget() == tsText;
}

bool TfrmJsonEditor::CanUndo() const
{
    if (Busy())  // a running job reads the document: nothing may change it
        return false;
    // Undo takes the typing first and turns to the history only when the view has none left, so
    // either one is enough here.
    return (TextPageShown() && synEdit->isUndoAvailable()) || FDoc->CanUndo();
}

bool TfrmJsonEditor::CanRedo() const
{
    if (Busy())
        return false;
    // Typing that can be undone blocks the history's redo. Example: undo a deletion, then type a
    // letter: the view has an undo but no redo, so the answer is false, although the document may
    // still hold the deletion as a redo step.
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
    // The plain "Redo" belongs to the case CanRedo refuses: typing is there, but nothing of it was
    // undone. Naming the history's step would announce something Redo does not do.
    return TextPageShown() && synEdit->isUndoAvailable() ? QString("Redo") : ToQString(FDoc->RedoCaption());
}

void TfrmJsonEditor::Undo()
{
    if (Busy())
        return;
    // Typing is undone inside the text view alone; the document hears of it through the page's own
    // signals, not through MoveInHistory.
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
    // The same condition as in CanRedo. With only an undo available the view's redo has nothing to
    // do, and returning here keeps the history from moving under the typed text.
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
        // When no step was made, the text view is left as it is.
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
        // The platform decides which keys QKeySequence::Redo covers, so Ctrl+Y and Ctrl+Shift+Z
        // are named as well and act alike everywhere.
        const bool redoKey = key->matches(QKeySequence::Redo) || key->keyCombination() == (Qt::CTRL | Qt::Key_Y) ||
                             key->keyCombination() == (Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
        // Not taken by the text view: the key goes on to the window's shortcut.
        if ((undoKey && !synEdit->isUndoAvailable()) ||
            (redoKey && !synEdit->isRedoAvailable() && !synEdit->isUndoAvailable()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- Filter panel -------------------------------------------------------------------------------------

TFilterControls TfrmJsonEditor::FilterControls() const
{
    return FFilterPanel->Controls();
}

void TfrmJsonEditor::ReadFilterControls()
{
    // Read before the next call overwrites the filter, so the two states can be compared.
    const bool wasActive = FDoc->Filter().Active;
    ::ReadFilterControls(FilterControls(), FDoc->Filter());
    // The first column shows paths while a filter is in force.
    if (wasActive != FDoc->Filter().Active)
        tree->viewport()->update();
    // Restarts the full 500 ms, so the filter waits for a pause. With changes at 0, 300 and 600 ms
    // it is applied once, at about 1100 ms.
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
    // Called directly, so the filter is read whether or not setting the controls raised a change
    // signal. It also starts the timer, so stopping the timer has to come after it.
    ReadFilterControls();
    // Applied at once; the timer would only repeat the same walk.
    tmrUpdateFilter.stop();
    ApplyFilterNow();
}

void TfrmJsonEditor::tmrUpdateFilterTimer()
{
    // A running filter job does not hold this up; the new request goes to StartFilter, which deals
    // with the job under way.
    if (Busy() && JobKind() != TJobKind::Filter)
        return;  // the hidden marks are not changed while a load or save reads the store; tried again later
    // Stopped before applying, not after: ApplyFilterNow starts the timer again when the filter
    // cannot run yet, and a later stop would cancel that retry.
    tmrUpdateFilter.stop();
    ApplyFilterNow();
}

void TfrmJsonEditor::ApplyFilterNow()
{
    // False means the filter was not taken up now. The timer then brings control back here through
    // tmrUpdateFilterTimer until it is.
    if (!FDoc->Jobs().StartFilter())
        tmrUpdateFilter.start();  // applied once the load or save is over
}

void TfrmJsonEditor::tmrUpdateNodeCountTimer()
{
    if (JobKind() == TJobKind::Filter)
        return;  // "Filtering..." stays until the marks are set
    // A copy, because Active is adjusted below for the caption only; the document's filter must
    // keep the user's state.
    TJsonEditorFilter counted = FDoc->Filter();
    // The controls may already ask for a filter that has not run. With Active true and HiddenCount
    // 0 the caption is then made as if no filter were on; with 40 nodes still hidden by an earlier
    // run it counts as active.
    if (FDoc->Jobs().FilterNotApplied())
        counted.Active = counted.HiddenCount > 0;
    if (counted.HiddenCount > 0)
        counted.Active = true;  // the nodes a query's "Show only results" hid
    const QString text = ToQString(NodeCountText(counted));
    // The timer ticks every 500 ms for as long as the editor lives, so the label is touched only
    // when its text really differs.
    if (lblNodesCount->text() != text)
        lblNodesCount->setText(text);
}

void TfrmJsonEditor::btnFilterMoreClick()
{
    FFilterPanel->ToggleMore();
}
