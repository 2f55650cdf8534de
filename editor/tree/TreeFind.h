// Find in the tree: which nodes match a search (a text, with or without case, whole or part, or a
// regular expression; in names, values or both), the next or previous match in tree order, and all
// matches counted on a worker thread that stops before the store changes.
//
// Every node of the document is searched, also nodes that the filter hides or that lie in collapsed
// containers. A node's value is the text of its "Node value" column (a string's own text; a number,
// boolean or null as the column shows it); objects and arrays have none. Names match as the filter
// matches them: "case sensitive" off upper-cases both sides, "whole text" compares the whole name or
// value (upper-casing a-z only, as the filter does). Array elements have no name.
//
// Regular expressions are RE2's: they run in time linear in the text they look at, whatever the
// pattern, so no pattern a user types can stall a search of a large document, and one compiled
// expression can be used by several threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/Progress.h"
#include "editor/store/NodeStore.h"
#include "editor/tree/TreeFilter.h"

namespace re2 {
class RE2;
}

// Where a search looks; the items of the find bar's list, in the filter's order.
enum class TFindScope : int32_t {
    fsNamesAndValues = 0,
    fsNamesOnly = 1,
    fsValuesOnly = 2,
};

struct TFindOptions {
    std::string Text;
    bool CaseSensitive = false;
    bool WholeText = false;         // the whole name or value, not a part of it
    bool RegularExpression = false;  // Text is an RE2 pattern; WholeText anchors it at both ends
    TFindScope Scope = TFindScope::fsNamesAndValues;
};

// One compiled search. Matches may be called from several threads at once.
class TFindMatcher {
public:
    explicit TFindMatcher(const TFindOptions& options);
    ~TFindMatcher();
    TFindMatcher(const TFindMatcher&) = delete;
    TFindMatcher& operator=(const TFindMatcher&) = delete;

    [[nodiscard]] const TFindOptions& Options() const { return FOptions; }
    // False for an empty text and for a pattern that is not a regular expression (see Error).
    [[nodiscard]] bool Usable() const { return !FOptions.Text.empty() && FError.empty(); }
    // Why the pattern is not a regular expression; empty otherwise.
    [[nodiscard]] const std::string& Error() const { return FError; }
    // A name or value text against the search.
    [[nodiscard]] bool TextMatches(std::string_view text) const;
    // The node's name and/or value (by the scope) against the search.
    [[nodiscard]] bool Matches(const TNodeStore& store, TNodeId node) const;

private:
    TFindOptions FOptions;
    TJsonEditorFilter FText;  // the filter's text matching, for searches that are not patterns
    std::unique_ptr<re2::RE2> FRegex;
    std::string FError;
};

// The node before `node` in tree order (the last node of the previous sibling's subtree, else the
// parent); NoNode before the root node.
[[nodiscard]] TNodeId PrevInTreeOrder(const TNodeStore& store, TNodeId node);
// The last node of the whole tree in tree order; NoNode for an empty tree.
[[nodiscard]] TNodeId LastInTreeOrder(const TNodeStore& store);
// True when `a` comes before `b` in tree order (an ancestor before its descendants).
[[nodiscard]] bool PrecedesInTreeOrder(const TNodeStore& store, TNodeId a, TNodeId b);

// The first matching node after `from` (forward) or before it (backward) in tree order. The search
// wraps around the ends of the document and tries `from` itself last; `wrapped` tells whether it
// went past an end. With `from` NoNode it starts at the beginning (forward) or the end (backward).
// NoNode when nothing matches. `progress` (optional) can cancel it (ECancelled).
[[nodiscard]] TNodeId FindNextMatch(const TNodeStore& store, const TFindMatcher& matcher, TNodeId from, bool forward,
                                    bool* wrapped = nullptr, const TProgress* progress = nullptr);

// Every matching node in tree order. `progress` counts the nodes looked at (of NodeCount) and is
// asked for cancelling every few thousand nodes (ECancelled).
[[nodiscard]] std::vector<TNodeId> FindAllMatches(const TNodeStore& store, const TFindMatcher& matcher,
                                                  TProgress* progress = nullptr);

// FindNextMatch over a list of all matches (in tree order) instead of the tree: a binary search.
[[nodiscard]] TNodeId NextHit(const TNodeStore& store, std::span<const TNodeId> hits, TNodeId from, bool forward,
                              bool* wrapped = nullptr);

// The 1-based position of `node` among `hits` (in tree order), nothing when it is not one of them.
[[nodiscard]] std::optional<size_t> HitOrdinal(const TNodeStore& store, std::span<const TNodeId> hits, TNodeId node);

// Counts the matches of a search on a worker thread while the window goes on.
//
// While it holds a count (from Start to Stop) the counter is the store's change gate. A change of records or structure stops
// the worker before it happens and drops the result (Stale); a change of expanded or hidden marks
// only pauses the worker, which goes on from where it was (Paused). Either way OnChange is called
// (on the changing thread) so that the owner calls Continue once the change is over: from its event
// loop, a moment later. Start, Continue, Stop and the readers are called on one thread, the owner's.
class TFindHitCounter : private IStoreChangeGate {
public:
    enum class TState { Idle, Running, Paused, Stale, Finished };

    explicit TFindHitCounter(TNodeStore& store);
    ~TFindHitCounter() override;
    TFindHitCounter(const TFindHitCounter&) = delete;
    TFindHitCounter& operator=(const TFindHitCounter&) = delete;

    // Counts the matches of `matcher` from the beginning (a running count is dropped first).
    void Start(std::shared_ptr<const TFindMatcher> matcher);
    // Resumes a paused count, restarts a stale one; nothing in the other states.
    void Continue();
    // Drops the count and its result: Idle.
    void Stop();
    // Waits for a running count to end (tests and benchmarks).
    void Wait();

    [[nodiscard]] TState State();
    // While Running or Paused: the nodes looked at so far and the nodes in all.
    [[nodiscard]] const TProgress& Progress() const { return *FProgress; }
    // Finished: every match, in tree order (valid until the store changes).
    [[nodiscard]] const std::vector<TNodeId>& Hits();
    [[nodiscard]] const std::shared_ptr<const TFindMatcher>& Matcher() const { return FMatcher; }

    // Told on the changing thread when a change paused the count or made it stale.
    std::function<void()> OnChange;
    // Told on the worker thread when the count has finished; the owner then reads State and Hits on
    // its own thread.
    std::function<void()> OnFinished;

private:
    void StoreAboutToChange(bool flagsOnly) override;
    void Launch();
    // Stops the worker (cancel and join); the walk's position stays.
    void Halt();
    void Work();

    TNodeStore& FStore;
    std::shared_ptr<const TFindMatcher> FMatcher;
    std::unique_ptr<TProgress> FProgress;
    std::thread FWorker;
    std::atomic<bool> FWorkerDone{false};
    TState FState = TState::Idle;
    // The walk: the next node to look at (NoNode: from the beginning) and the matches so far. The
    // worker owns them while it runs.
    TNodeId FNext = NoNode;
    bool FStarted = false;
    std::vector<TNodeId> FHits;
};
