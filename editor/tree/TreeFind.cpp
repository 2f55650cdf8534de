// Find in the tree: matching, next and previous in tree order, and the counting worker.
#include "editor/tree/TreeFind.h"

#include <algorithm>

#include <re2/re2.h>

#include "base/Utf8Case.h"
#include "editor/tree/NodeTexts.h"

namespace {

// Nodes looked at between two questions whether the count is cancelled.
constexpr uint32_t CancelCheckInterval = 1024;

}  // namespace

// --- Matching -------------------------------------------------------------------------------------

TFindMatcher::TFindMatcher(const TFindOptions& options) : FOptions(options)
{
    // A pattern search fills only FRegex and a plain one only FText; TextMatches later picks the
    // path by whether FRegex is set.
    if (FOptions.RegularExpression) {
        RE2::Options reOptions;
        reOptions.set_encoding(RE2::Options::EncodingUTF8);
        reOptions.set_case_sensitive(FOptions.CaseSensitive);
        reOptions.set_log_errors(false);
        // Big enough for any pattern a user types; a pattern past it is refused, not slow.
        reOptions.set_max_mem(64 << 20);
        FRegex = std::make_unique<RE2>(FOptions.Text, reOptions);
        // A non-empty FError makes Usable false, so a pattern that failed to compile is never run.
        if (!FRegex->ok())
            FError = "Not a regular expression: " + FRegex->error();
        return;
    }
    // Only the text fields are set, because Matches decides scope and node kind itself. Both
    // upper-cased forms are worked out once here instead of for each node.
    FText.Text = FOptions.Text;
    FText.TextUpper = AsciiUpperCase(FOptions.Text);
    FText.TextUnicodeUpper = Utf8UpperCase(FOptions.Text);
    FText.CaseSensitive = FOptions.CaseSensitive;
    FText.WholeText = FOptions.WholeText;
}

// Defined here because the header only forward-declares RE2, and unique_ptr needs the complete
// type to delete it.
TFindMatcher::~TFindMatcher() = default;

bool TFindMatcher::TextMatches(std::string_view text) const
{
    if (!Usable())
        return false;
    if (FRegex) {
        const re2::StringPiece piece(text.data(), text.size());
        // With the pattern "b+", the text "abbc" is a partial match but not a full one.
        return FOptions.WholeText ? RE2::FullMatch(piece, *FRegex) : RE2::PartialMatch(piece, *FRegex);
    }
    return FilterTextMatches(FText, text);
}

bool TFindMatcher::Matches(const TNodeStore& store, TNodeId node) const
{
    const TFindScope scope = FOptions.Scope;
    if (scope != TFindScope::fsValuesOnly) {
        // Array elements have no name: an empty name is never a hit.
        const std::string_view name = store.Name(node);
        // The parent is compared with Root before its kind is asked for, so the document's top
        // node is never matched by name.
        const TNodeId parent = store.ParentOf(node);
        if (!name.empty() && parent != TNodeStore::Root() && store.Kind(parent) == jkObject && TextMatches(name))
            return true;
    }
    if (scope == TFindScope::fsNamesOnly)
        return false;
    switch (store.Kind(node)) {
    case jkString:
        return TextMatches(store.StringValue(node));
    case jkNumber:
    case jkBoolean:
    case jkNull:
        return TextMatches(NodeValueText(store, node));
    default:
        return false;
    }
}

// --- Tree order -----------------------------------------------------------------------------------

TNodeId PrevInTreeOrder(const TNodeStore& store, TNodeId node)
{
    if (node == NoNode || node == TNodeStore::Root())
        return NoNode;
    TNodeId prev = store.PrevSibling(node);
    if (prev == NoNode) {
        const TNodeId parent = store.ParentOf(node);
        // Root() is the holder above the document's top node, not a result, so reaching it means
        // nothing comes before.
        return parent == TNodeStore::Root() ? NoNode : parent;
    }
    // The last node of the previous sibling's subtree.
    for (uint32_t count = store.ChildCount(prev); count > 0; count = store.ChildCount(prev))
        prev = store.ChildAt(prev, count - 1);
    return prev;
}

TNodeId LastInTreeOrder(const TNodeStore& store)
{
    // Follows the last child down from Root(); `last` stays NoNode if there is no child at all.
    TNodeId last = NoNode;
    for (TNodeId n = TNodeStore::Root(); store.ChildCount(n) > 0;)
        last = n = store.ChildAt(n, store.ChildCount(n) - 1);
    return last;
}

// Compares paths of row numbers. Rows 0,1,5 come before 0,2 because 1 < 2 decides, and 0,2 comes
// before 0,2,1 because a prefix sorts first, which puts an ancestor ahead of its descendants.
bool PrecedesInTreeOrder(const TNodeStore& store, TNodeId a, TNodeId b)
{
    if (a == b)
        return false;
    // The rows from the top down to each node, compared as words; an ancestor is a prefix.
    thread_local std::vector<uint32_t> rowsA;
    // Thread-local so that the buffers keep their capacity between the many comparisons of a
    // binary search without being shared by threads.
    thread_local std::vector<uint32_t> rowsB;
    const auto collect = [&store](TNodeId node, std::vector<uint32_t>& rows) {
        rows.clear();
        for (TNodeId n = node; n != NoNode && n != TNodeStore::Root(); n = store.ParentOf(n))
            rows.push_back(store.RowOf(n));
        std::reverse(rows.begin(), rows.end());
    };
    collect(a, rowsA);
    collect(b, rowsB);
    return std::lexicographical_compare(rowsA.begin(), rowsA.end(), rowsB.begin(), rowsB.end());
}

TNodeId FindNextMatch(const TNodeStore& store, const TFindMatcher& matcher, TNodeId from, bool forward,
                      bool* wrapped, const TProgress* progress)
{
    if (wrapped)
        *wrapped = false;
    const TNodeId first = store.RootNode();
    if (first == NoNode || !matcher.Usable())
        return NoNode;
    // A start node that was freed or detached has no place in tree order, so the search begins at
    // an end of the document instead.
    if (from != NoNode && (!store.IsValid(from) || !store.IsAttached(from)))
        from = NoNode;
    const auto step = [&](TNodeId n) {
        return forward ? store.NextInTreeOrder(n) : PrevInTreeOrder(store, n);
    };
    const TNodeId start = forward ? first : LastInTreeOrder(store);
    TNodeId n = from == NoNode ? start : step(from);
    // Starting from an end already covers the whole tree, so running out of nodes then ends the
    // search instead of wrapping.
    bool passedEnd = from == NoNode;
    uint32_t sinceCheck = 0;
    // At most one round: every node once, `from` last.
    while (true) {
        if (n == NoNode) {
            if (passedEnd)
                return NoNode;
            passedEnd = true;
            if (wrapped)
                *wrapped = true;
            n = start;
        }
        if (progress && ++sinceCheck == CancelCheckInterval) {
            sinceCheck = 0;
            progress->CheckCancelled();
        }
        if (matcher.Matches(store, n))
            return n;
        // Checked after the match test so that `from` itself is still tried. With nodes A, B, C
        // and `from` B, the forward order is C, A, B.
        if (n == from)
            return NoNode;
        n = step(n);
    }
}

std::vector<TNodeId> FindAllMatches(const TNodeStore& store, const TFindMatcher& matcher, TProgress* progress)
{
    std::vector<TNodeId> hits;
    if (!matcher.Usable())
        return hits;
    if (progress)
        progress->SetTotal(store.NodeCount());
    uint32_t sinceCheck = 0;
    for (TNodeId n = store.RootNode(); n != NoNode; n = store.NextInTreeOrder(n)) {
        if (matcher.Matches(store, n))
            hits.push_back(n);
        if (progress && ++sinceCheck == CancelCheckInterval) {
            progress->Advance(sinceCheck);
            sinceCheck = 0;
            progress->CheckCancelled();
        }
    }
    // Adds the nodes since the last full interval: 2500 nodes are reported as 1024, 1024 and 452.
    if (progress)
        progress->Advance(sinceCheck);
    return hits;
}

TNodeId NextHit(const TNodeStore& store, std::span<const TNodeId> hits, TNodeId from, bool forward, bool* wrapped)
{
    if (wrapped)
        *wrapped = false;
    if (hits.empty())
        return NoNode;
    if (from == NoNode || !store.IsValid(from) || !store.IsAttached(from))
        return forward ? hits.front() : hits.back();
    // `from` need not be a hit itself. Both searches rely on `hits` being in tree order. With hits
    // at places 3, 7 and 9 and `from` at 7, upper_bound leads forward to 9, and the entry before
    // lower_bound leads backward to 3.
    const auto before = [&store](TNodeId a, TNodeId b) { return PrecedesInTreeOrder(store, a, b); };
    if (forward) {
        const auto it = std::upper_bound(hits.begin(), hits.end(), from, before);
        if (it != hits.end())
            return *it;
    } else {
        const auto it = std::lower_bound(hits.begin(), hits.end(), from, before);
        if (it != hits.begin())
            return *(it - 1);
    }
    if (wrapped)
        *wrapped = true;
    return forward ? hits.front() : hits.back();
}

std::optional<size_t> HitOrdinal(const TNodeStore& store, std::span<const TNodeId> hits, TNodeId node)
{
    if (node == NoNode || !store.IsValid(node))
        return std::nullopt;
    const auto it = std::lower_bound(hits.begin(), hits.end(), node, [&store](TNodeId hit, TNodeId wanted) {
        return PrecedesInTreeOrder(store, hit, wanted);
    });
    // lower_bound gives the first hit not before `node`, which may be a later node, so equality
    // has to be checked.
    if (it == hits.end() || *it != node)
        return std::nullopt;
    return size_t(it - hits.begin()) + 1;
}

// --- The counting worker --------------------------------------------------------------------------

TFindHitCounter::TFindHitCounter(TNodeStore& store) : FStore(store), FProgress(std::make_unique<TProgress>()) {}

TFindHitCounter::~TFindHitCounter()
{
    // The worker must be joined before the members it uses go away; destroying a joinable
    // std::thread would also terminate the program.
    Stop();
}

void TFindHitCounter::Start(std::shared_ptr<const TFindMatcher> matcher)
{
    // The worker reads FMatcher and appends to FHits, so it has to be gone before either is
    // replaced.
    Halt();
    FMatcher = std::move(matcher);
    FHits.clear();
    FNext = NoNode;
    FStarted = false;
    FProgress = std::make_unique<TProgress>();
    if (!FMatcher || !FMatcher->Usable()) {
        // Also gives up the gate and state left by an earlier count.
        Stop();
        return;
    }
    // The gate only while there is a count to keep right: an idle counter costs the store nothing.
    FStore.AddChangeGate(this);
    Launch();
}

void TFindHitCounter::Continue()
{
    if (FState == TState::Paused)
        Launch();
    else if (FState == TState::Stale)
        Start(FMatcher);
}

void TFindHitCounter::Stop()
{
    Halt();
    if (FState != TState::Idle)
        FStore.RemoveChangeGate(this);
    FState = TState::Idle;
    FHits.clear();
    FMatcher.reset();
}

void TFindHitCounter::Wait()
{
    // Joins without cancelling, so the walk runs to its end; the State call then turns Running
    // into Finished.
    if (FWorker.joinable())
        FWorker.join();
    (void)State();
}

TFindHitCounter::TState TFindHitCounter::State()
{
    // The acquire pairs with the release in Work, making the worker's hits visible here. The join
    // also waits for OnFinished to return, so that callback must not call State itself.
    if (FState == TState::Running && FWorkerDone.load(std::memory_order_acquire)) {
        if (FWorker.joinable())
            FWorker.join();
        FState = TState::Finished;
    }
    return FState;
}

const std::vector<TNodeId>& TFindHitCounter::Hits()
{
    // Callers get this empty list until the count is finished, never the vector the worker is
    // still appending to.
    static const std::vector<TNodeId> none;
    return State() == TState::Finished ? FHits : none;
}

void TFindHitCounter::Launch()
{
    // A fresh progress that goes on from the old figures (a cancelled one stays cancelled).
    auto progress = std::make_unique<TProgress>();
    progress->SetTotal(FStore.NodeCount());
    progress->SetDone(FProgress->Done());
    FProgress = std::move(progress);
    // Cleared before the thread starts; afterwards it could wipe out the new worker's own signal.
    FWorkerDone.store(false, std::memory_order_relaxed);
    FState = TState::Running;
    FWorker = std::thread([this] { Work(); });
}

void TFindHitCounter::Halt()
{
    // Blocks until the worker next looks at the cancel flag, at most about CancelCheckInterval
    // nodes later. FState is left for the caller to set.
    if (!FWorker.joinable())
        return;
    FProgress->Cancel();
    FWorker.join();
}

void TFindHitCounter::Work()
{
    const TFindMatcher& matcher = *FMatcher;
    // FStarted tells a fresh walk from one that already reached the end, since FNext is NoNode in
    // both. A worker that finishes just as it is being paused therefore resumes with nothing left
    // to do instead of counting again.
    TNodeId n = FStarted ? FNext : FStore.RootNode();
    FStarted = true;
    uint32_t sinceCheck = 0;
    bool finished = true;
    while (n != NoNode) {
        if (++sinceCheck == CancelCheckInterval) {
            FProgress->Advance(sinceCheck);
            sinceCheck = 0;
            // The check comes before `n` is matched, so a cancelled walk stores an unvisited node
            // in FNext and resumes without skipping or repeating a hit.
            if (FProgress->Cancelled()) {
                finished = false;
                break;
            }
        }
        if (matcher.Matches(FStore, n))
            FHits.push_back(n);
        n = FStore.NextInTreeOrder(n);
    }
    FProgress->Advance(sinceCheck);
    FNext = n;
    if (!finished)
        return;
    // Set only after FHits and FNext are final, and before OnFinished, so an owner woken by the
    // callback finds the count finished.
    FWorkerDone.store(true, std::memory_order_release);
    if (OnFinished)
        OnFinished();
}

// Returns only once the worker has stopped, so the store is not read while it changes.
void TFindHitCounter::StoreAboutToChange(bool flagsOnly)
{
    // A finished result survives a change of marks, since only a running count is paused.
    if (flagsOnly) {
        // The marks play no part in matching: the walk goes on from where it stopped.
        if (State() != TState::Running)
            return;
        Halt();
        FState = TState::Paused;
    } else {
        const TState state = State();
        // A count that is already stale has nothing more to drop, so a series of changes calls
        // OnChange once until Continue restarts it.
        if (state == TState::Idle || state == TState::Stale)
            return;
        Halt();
        FHits.clear();
        FState = TState::Stale;
    }
    if (OnChange)
        OnChange();
}
