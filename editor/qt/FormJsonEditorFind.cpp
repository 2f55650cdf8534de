// The document editor's find bar (in the tree and in the text), its replace row on the page "Text",
// and the go-to-path bar.
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciscintilla.h>

#include "editor/qt/FindBar.h"
#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/tree/NodePaths.h"
#include "editor/tree/TreeFind.h"
#include "qt/BusyCursor.h"
#include "qt/QtText.h"

namespace {
// A change of records or structure restarts the count this long after the last one, so that a run
// of edits counts once.
constexpr int RecountDelayMs = 300;
// Interval at which the "counting... n%" status is refreshed while a count runs.
constexpr int CountProgressIntervalMs = 100;
}  // namespace

// Creates both bars hidden and connects them to the search methods. The layout, synEdit and FDoc
// must exist before this runs, because all three are used here.
void TfrmJsonEditor::CreateFindBars()
{
    pnlGoToPath = new TGoToPathBar(this);
    pnlFind = new TFindBar(this);
    layout()->addWidget(pnlGoToPath);
    layout()->addWidget(pnlFind);
    pnlGoToPath->hide();
    pnlFind->hide();

    // The text view's own Ctrl+L (cut the line) would take the chord before the window's "Go to
    // path" could: a user would lose the line to the clipboard instead of going anywhere.
    for (int chord : {int(Qt::CTRL | Qt::Key_L)})
        if (QsciCommand* command = synEdit->standardCommands()->boundTo(chord)) {
            // A Scintilla command can have a main and an alternate key. Only the binding equal to
            // the chord is removed, so the command stays reachable through its other key.
            if (command->key() == chord)
                command->setKey(0);
            else
                command->setAlternateKey(0);
        }

    FHitCounter = std::make_unique<TFindHitCounter>(FDoc->Store());
    // Both are told outside the event loop (the change is still under way, or on the worker
    // thread): the work goes on from the event loop.
    FHitCounter->OnChange = [this] {
        // A stale count also invalidates FLastHit, since the change may have affected that node.
        // Any other state only asks for the next slice of work, which the zero delay runs on the
        // next turn of the event loop.
        if (FHitCounter->State() == TFindHitCounter::TState::Stale) {
            FLastHit = NoNode;
            tmrFindRecount.start(RecountDelayMs);
        } else {
            tmrFindRecount.start(0);
        }
    };
    FHitCounter->OnFinished = [this] {
        // The queued call runs in the window's own thread, the only one that may touch widgets,
        // even when the counter reports from its worker.
        QMetaObject::invokeMethod(this, [this] { UpdateFindCount(); }, Qt::QueuedConnection);
    };
    // Starting a running timer restarts it, so with edits at 0 and 200 ms the recount begins at
    // 500 ms, not at 300 ms.
    tmrFindRecount.setSingleShot(true);
    connect(&tmrFindRecount, &QTimer::timeout, this, [this] {
        FHitCounter->Continue();
        UpdateFindCount();
    });
    tmrFindCount.setInterval(CountProgressIntervalMs);
    connect(&tmrFindCount, &QTimer::timeout, this, &TfrmJsonEditor::UpdateFindCount);

    connect(pnlFind, &TFindBar::FindRequested, this, [this](bool forward) { FindNext(forward); });
    connect(pnlFind, &TFindBar::OptionsChanged, this, &TfrmJsonEditor::FindOptionsChanged);
    connect(pnlFind, &TFindBar::ReplaceRequested, this, &TfrmJsonEditor::ReplaceCurrent);
    connect(pnlFind, &TFindBar::ReplaceAllRequested, this, [this] { (void)ReplaceAll(); });
    connect(pnlFind, &TFindBar::CloseRequested, this, &TfrmJsonEditor::CloseFindBar);
    connect(pnlGoToPath, &TGoToPathBar::GoRequested, this, [this] { (void)GoToPath(ToStdString(pnlGoToPath->edPath->text())); });
    connect(pnlGoToPath, &TGoToPathBar::CloseRequested, this, &TfrmJsonEditor::CloseGoToPathBar);
}

// --- Showing and closing ----------------------------------------------------------------------------

void TfrmJsonEditor::ShowFindBar(bool replace)
{
    CloseQueryBar();  // one search bar at a time: F3 belongs to the one shown
    const bool onTree = pageControl->currentWidget() == tsTree;
    // A word selected in the text is what the user most likely looks for.
    if (!onTree && synEdit->hasSelectedText()) {
        const QString selected = synEdit->selectedText();
        // A selection that spans lines or exceeds 200 characters is not taken over; the field then
        // keeps its earlier text.
        if (!selected.contains('\n') && selected.size() <= 200)
            pnlFind->edFind->setText(selected);
    }
    pnlGoToPath->hide();
    const bool wasVisible = !pnlFind->isHidden();
    pnlFind->SetTreeMode(onTree);
    pnlFind->SetReplaceVisible(replace);
    pnlFind->show();
    // Has to come after show(), because FindOptionsChanged treats a hidden bar as no search and
    // would drop the matcher. If the bar was already open, this call is skipped and a running
    // count is not restarted from here.
    if (!wasVisible)
        FindOptionsChanged();
    pnlFind->FocusFind();
}

// Ends the search as a whole: counter, both timers, matcher and last hit. The recount timer must
// stop too, or its timeout would call Continue on the counter just stopped. Focus returns to the
// page in use.
void TfrmJsonEditor::CloseFindBar()
{
    pnlFind->hide();
    FHitCounter->Stop();
    tmrFindCount.stop();
    tmrFindRecount.stop();
    FMatcher.reset();
    FLastHit = NoNode;
    if (pageControl->currentWidget() == tsTree)
        tree->setFocus();
    else
        synEdit->setFocus();
}

void TfrmJsonEditor::CloseGoToPathBar()
{
    pnlGoToPath->hide();
    if (pageControl->currentWidget() == tsTree)
        tree->setFocus();
}

// Carries an open find bar over to the other page. The comparison with TreeMode avoids restarting
// the search when the bar is already in the right mode.
void TfrmJsonEditor::FindPageChanged()
{
    if (pnlFind->isHidden())
        return;
    const bool onTree = pageControl->currentWidget() == tsTree;
    if (onTree == pnlFind->TreeMode())
        return;
    pnlFind->SetTreeMode(onTree);
    FindOptionsChanged();
}

void TfrmJsonEditor::actFindExecute()
{
    ShowFindBar(false);
}

void TfrmJsonEditor::actReplaceExecute()
{
    ShowFindBar(true);
}

// The query bar takes precedence when it is shown. Without a visible find bar holding some text
// there is nothing to repeat, so the bar is opened instead of searching.
void TfrmJsonEditor::actFindNextExecute()
{
    if (QueryBarShown()) {
        StepQuery(true);
        return;
    }
    if (pnlFind->isHidden() || pnlFind->edFind->text().isEmpty()) {
        ShowFindBar(false);
        return;
    }
    FindNext(true);
}

void TfrmJsonEditor::actFindPreviousExecute()
{
    if (QueryBarShown()) {
        StepQuery(false);
        return;
    }
    if (pnlFind->isHidden() || pnlFind->edFind->text().isEmpty()) {
        ShowFindBar(false);
        return;
    }
    FindNext(false);
}

void TfrmJsonEditor::actGoToPathExecute()
{
    if (pageControl->currentWidget() != tsTree) {
        pageControl->setCurrentWidget(tsTree);  // brings the tree up to date with the text
        if (pageControl->currentWidget() != tsTree)
            return;  // the text could not be read: the user has been told
    }
    pnlFind->hide();
    FHitCounter->Stop();
    tmrFindCount.stop();
    pnlGoToPath->SetStatus({});
    pnlGoToPath->show();
    pnlGoToPath->FocusPath();
}

// --- Searching --------------------------------------------------------------------------------------

void TfrmJsonEditor::FindOptionsChanged()
{
    // Forgets the last text match, so the next press of Replace searches with the new options
    // instead of replacing a match of the old ones.
    FTextHitStart = FTextHitEnd = -1;
    FFindNote.clear();
    // Only the tree has a background count. On the text page the options are read afresh at each
    // search, so no matcher is kept.
    if (pnlFind->isHidden() || !pnlFind->TreeMode()) {
        FHitCounter->Stop();
        FMatcher.reset();
        tmrFindCount.stop();
        pnlFind->SetStatus({});
        return;
    }
    // Each change of options makes a new matcher object, shared with the counter. FindInTree
    // relies on this: equal pointers mean that the counted hits belong to the current options.
    FMatcher = std::make_shared<const TFindMatcher>(pnlFind->Options());
    FLastHit = NoNode;
    FHitCounter->Start(FMatcher);
    tmrFindCount.start();
    UpdateFindCount();
}

bool TfrmJsonEditor::FindNext(bool forward)
{
    if (Busy())  // a running job reads the document: a hit would expand and select nodes under it
        return false;
    // Opening the bar on the tree page also builds the matcher that FindInTree needs.
    if (pnlFind->isHidden())
        ShowFindBar(false);
    if (pageControl->currentWidget() == tsTree)
        return FindInTree(forward);
    return FindInText(forward);
}

bool TfrmJsonEditor::FindInTree(bool forward)
{
    if (!FMatcher)
        FindOptionsChanged();
    // UpdateFindCount chooses the message here: an empty search text clears the status, an
    // unusable pattern shows its error.
    if (!FMatcher || !FMatcher->Usable()) {
        UpdateFindCount();
        return false;
    }
    if (tree->IsEditing())
        tree->setFocus();  // commits the open in-place edit first
    const TNodeStore& store = FDoc->Store();
    bool wrapped = false;
    // Once every match is counted the next one is looked up among them; until then the tree is walked.
    const TNodeId from = tree->CurrentNode();
    // Both ways start at the current node rather than at the last hit, so moving the selection
    // moves the starting point. The counted hits are used only if they were collected for this
    // very matcher.
    const TNodeId hit = FHitCounter->State() == TFindHitCounter::TState::Finished &&
                                FHitCounter->Matcher() == FMatcher
                            ? NextHit(store, FHitCounter->Hits(), from, forward, &wrapped)
                            : FindNextMatch(store, *FMatcher, from, forward, &wrapped);
    FFindNote.clear();
    if (hit == NoNode) {
        FLastHit = NoNode;
        pnlFind->SetStatus("No matches", true);
        return false;
    }
    std::string status;
    if (!RevealNode(hit, status)) {
        FLastHit = NoNode;
        pnlFind->SetStatus(ToQString(status), true);
        return false;
    }
    // Set only after the node has been revealed, so that the "n of m" status refers to a match the
    // user can see.
    FLastHit = hit;
    if (wrapped)
        FFindNote = forward ? "continued from the top" : "continued from the bottom";
    UpdateFindCount();
    return true;
}

// Writes status only on failure, naming the node by its path in the format set in the document's
// options.
bool TfrmJsonEditor::RevealNode(TNodeId node, std::string& status)
{
    if (FDoc->RevealNode(node))
        return true;
    status = "The match " + GetNodePath(FDoc->Store(), node, FDoc->Options().JsonPathFormat) + " cannot be shown";
    return false;
}

// Derives the status line from the current state, so it can be called at any time: by both timers,
// when the counter finishes and after each step. The order of the checks matters, as hits are read
// only once the matcher is usable and the count has finished.
void TfrmJsonEditor::UpdateFindCount()
{
    if (pnlFind->isHidden() || !pnlFind->TreeMode())
        return;
    if (!FMatcher || FMatcher->Options().Text.empty()) {
        pnlFind->SetStatus({});
        tmrFindCount.stop();
        return;
    }
    if (!FMatcher->Usable()) {
        pnlFind->SetStatus(ToQString(FMatcher->Error()), true);
        tmrFindCount.stop();
        return;
    }
    const auto note = [this](QString text) {
        if (!FFindNote.empty())
            text += " (" + ToQString(FFindNote) + ")";
        return text;
    };
    TFindHitCounter& counter = *FHitCounter;
    if (counter.State() != TFindHitCounter::TState::Finished) {
        const TProgress& progress = counter.Progress();
        // The minimum of 1 prevents a division by zero before a total is known. The cap at 99
        // keeps "100%" from appearing while the count is unfinished: 50 of 200 gives 25, 200 of
        // 200 gives 99.
        const uint64_t total = std::max<uint64_t>(progress.Total(), 1);
        const uint64_t percent = std::min<uint64_t>(progress.Done() * 100 / total, 99);
        pnlFind->SetStatus(note("counting... " + QString::number(percent) + "%"));
        // A finished count stops this timer, so a recount after an edit has to start it again.
        if (!tmrFindCount.isActive())
            tmrFindCount.start();
        return;
    }
    tmrFindCount.stop();
    const std::vector<TNodeId>& hits = counter.Hits();
    if (hits.empty()) {
        pnlFind->SetStatus("No matches", true);
        return;
    }
    // Without a last hit, or if it is not among the hits, only the total is shown. The wrap note
    // is added only to the "n of m" form.
    const std::optional<size_t> ordinal =
        FLastHit != NoNode ? HitOrdinal(FDoc->Store(), hits, FLastHit) : std::nullopt;
    if (ordinal)
        pnlFind->SetStatus(note(GroupedNumber(*ordinal) + " of " + GroupedNumber(hits.size())));
    else
        pnlFind->SetStatus(GroupedNumber(hits.size()) + (hits.size() == 1 ? " match" : " matches"));
}

bool TfrmJsonEditor::FindInText(bool forward)
{
    const TFindOptions options = pnlFind->Options();
    FTextHitStart = FTextHitEnd = -1;
    if (options.Text.empty()) {
        pnlFind->SetStatus({});
        return false;
    }
    if (FDoc->TextTooLarge()) {
        pnlFind->SetStatus("The document is too large for the text view: find in the tree", true);
        return false;
    }
    // Forward from the end of the selection, backward from its start, so a selected match is passed.
    const long from = synEdit->SendScintilla(forward ? QsciScintillaBase::SCI_GETSELECTIONEND
                                                     : QsciScintillaBase::SCI_GETSELECTIONSTART);
    int line = 0;
    int index = 0;
    // Scintilla positions are byte offsets, while findFirst expects a line and an index within it.
    synEdit->lineIndexFromPosition(int(from), &line, &index);
    const bool found = synEdit->findFirst(ToQString(options.Text), options.RegularExpression, options.CaseSensitive,
                                          options.WholeText, true, forward, line, index, true, true);
    if (!found) {
        pnlFind->SetStatus("No matches", true);
        return false;
    }
    FTextHitStart = synEdit->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    FTextHitEnd = synEdit->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
    // The search wraps round the document, so a wrap is recognised by position. With the selection
    // ending at 120, a forward hit at 40 has wrapped. Backward, a hit at or after the old
    // selection start has wrapped, which includes finding the only match again.
    const bool wrapped = forward ? FTextHitStart < from : FTextHitStart >= from;
    pnlFind->SetStatus(wrapped ? (forward ? "continued from the top" : "continued from the bottom") : QString());
    return true;
}

void TfrmJsonEditor::ReplaceCurrent()
{
    if (Busy())
        return;
    if (pageControl->currentWidget() != tsText)
        return;
    if (synEdit->isReadOnly()) {
        pnlFind->SetStatus("The text view is read-only", true);
        return;
    }
    // The current selection is compared with the remembered match, so moving the cursor or
    // selecting something else in between turns this press into a search.
    const long start = synEdit->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const long end = synEdit->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
    // Only a match just found is replaced; otherwise this press finds one.
    if (FTextHitStart < 0 || start != FTextHitStart || end != FTextHitEnd) {
        FindInText(true);
        return;
    }
    // The replacement is left selected, and FindInText goes on from the end of the selection.
    // Replacing "a" with "aa" therefore does not match the new text again.
    synEdit->replace(pnlFind->edReplace->text());
    FindInText(true);
}

// Returns the number of replacements, which is 0 when the call is refused or nothing matches.
int TfrmJsonEditor::ReplaceAll()
{
    if (Busy())
        return 0;
    if (pageControl->currentWidget() != tsText)
        return 0;
    if (synEdit->isReadOnly()) {
        pnlFind->SetStatus("The text view is read-only", true);
        return 0;
    }
    const TFindOptions options = pnlFind->Options();
    if (options.Text.empty())
        return 0;
    TBusyCursor busy;
    const QString replacement = pnlFind->edReplace->text();
    const long length = synEdit->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    int count = 0;
    // One step of the text view's undo for all replacements.
    synEdit->beginUndoAction();
    // Starts at the top without wrapping, so the pass ends at the end of the document and never
    // returns to text it has already replaced.
    bool found = synEdit->findFirst(ToQString(options.Text), options.RegularExpression, options.CaseSensitive,
                                    options.WholeText, false, true, 0, 0, false, true);
    // An empty match (a pattern such as ^) must not replace at one place for ever.
    long previousEnd = -1;
    // The length is taken before the first replacement and bounds the loop: a text of n bytes has
    // at most n + 1 places to match, so 5 bytes allow at most 6 rounds.
    while (found && count <= length) {
        const long start = synEdit->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
        const long end = synEdit->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
        // An empty match exactly where the last replacement ended means that the search has
        // stopped advancing.
        if (start == end && start == previousEnd)
            break;
        synEdit->replace(replacement);
        ++count;
        previousEnd = synEdit->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
        found = synEdit->findNext();
    }
    // Must pair with beginUndoAction. The loop is left only by its condition or by break, and a
    // return added inside it would leave the undo group open.
    synEdit->endUndoAction();
    // The remembered offsets refer to the text before the replacements.
    FTextHitStart = FTextHitEnd = -1;
    pnlFind->SetStatus(count == 0 ? QString("No matches") : "Replaced " + GroupedNumber(uint64_t(count)), count == 0);
    return count;
}

// --- Go to path -------------------------------------------------------------------------------------

bool TfrmJsonEditor::GoToPath(const std::string& path)
{
    if (Busy())
        return false;
    // Switching to the tree can fail when the text cannot be read, so the current page is checked
    // again afterwards.
    if (pageControl->currentWidget() != tsTree) {
        pageControl->setCurrentWidget(tsTree);
        if (pageControl->currentWidget() != tsTree)
            return false;
    }
    // A call that does not come from the bar puts its path into the field, so that a failing
    // segment can be selected there.
    if (pnlGoToPath->isHidden()) {
        pnlGoToPath->show();
        pnlGoToPath->edPath->setText(ToQString(path));
    }
    if (tree->IsEditing())
        tree->setFocus();
    const TPathLookup lookup = ResolveNodePath(FDoc->Store(), path);
    std::string status;
    if (lookup.Node == NoNode) {
        pnlGoToPath->SetStatus(ToQString(lookup.Error), true);
        // The failing segment selected in the field; its offsets are bytes of UTF-8.
        const QString before = ToQString(std::string_view(path).substr(0, lookup.ErrorOffset));
        // Converting each part to QString turns byte counts into the field's character counts: in
        // "$.é.x" the "x" is at byte 5 but at position 4. ErrorOffset must not exceed the path's
        // length, or substr throws.
        const QString segment = ToQString(std::string_view(path).substr(lookup.ErrorOffset, lookup.ErrorLength));
        pnlGoToPath->edPath->setFocus();
        pnlGoToPath->edPath->setSelection(int(before.size()), int(segment.size()));
        return false;
    }
    // On failure the bar stays open with the reason; it is hidden only once the node is shown.
    if (!RevealNode(lookup.Node, status)) {
        pnlGoToPath->SetStatus(ToQString(status), true);
        return false;
    }
    pnlGoToPath->hide();
    tree->setFocus();
    return true;
}
