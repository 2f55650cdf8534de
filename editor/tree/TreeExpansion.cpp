// Tree expansion; every walk is iterative.
#include "editor/tree/TreeExpansion.h"

#include <utility>
#include <vector>

namespace {

// A node shows its children when expanded; a node without children has nothing to show and keeps
// its flag as it is (as the tree control does), and the invisible root is never expanded.
void ExpandNode(TNodeStore& store, TNodeId node)
{
    if (node != TNodeStore::Root() && store.ChildCount(node) > 0)
        store.SetExpanded(node, true);
}

// Sets the expanded flag of `node` and every node below it.
void SetSubtreeExpanded(TNodeStore& store, TNodeId node, bool expanded)
{
    const TNodeId top = node == NoNode ? TNodeStore::Root() : node;
    if (!store.IsValid(top))
        return;
    TUpdateBracket bracket(store);
    for (TNodeId n = top; n != NoNode; n = store.NextInTreeOrder(n, top)) {
        if (expanded)
            ExpandNode(store, n);
        else if (n != TNodeStore::Root())
            store.SetExpanded(n, false);
    }
}

}  // namespace

void ExpandLevels(TNodeStore& store, TNodeId node, int32_t levels)
{
    if (levels < 1 || !store.IsValid(node))
        return;
    // Depth first, each node with the number of levels still to open from it.
    std::vector<std::pair<TNodeId, int32_t>> stack{{node, levels}};
    while (!stack.empty()) {
        const auto [n, left] = stack.back();
        stack.pop_back();
        ExpandNode(store, n);
        if (left < 2)
            continue;
        const auto children = store.Children(n);
        for (auto it = children.rbegin(); it != children.rend(); ++it)  // first child on top
            stack.emplace_back(*it, left - 1);
    }
}

void ExpandWithinBudget(TNodeStore& store, TNodeId start, int32_t maxLevels, int32_t maxNodes)
{
    if (!store.IsValid(start))
        return;
    std::vector<TNodeId> current{start};
    std::vector<TNodeId> next;
    int64_t shown = 1;
    for (int32_t level = 0; level < maxLevels && !current.empty(); ++level) {
        // The size of the next level first, so a level far over the budget is never collected.
        int64_t nextCount = 0;
        for (TNodeId n : current)
            nextCount += store.ChildCount(n);
        if (shown + nextCount > maxNodes)
            return;
        next.clear();
        next.reserve(size_t(nextCount));
        for (TNodeId n : current) {
            const auto children = store.Children(n);
            next.insert(next.end(), children.begin(), children.end());
        }
        for (TNodeId n : current)
            ExpandNode(store, n);
        shown += nextCount;
        current.swap(next);
    }
}

void ExpandAll(TNodeStore& store, TNodeId node)
{
    SetSubtreeExpanded(store, node, true);
}

void CollapseAll(TNodeStore& store, TNodeId node)
{
    SetSubtreeExpanded(store, node, false);
}

void AutoExpandTree(TNodeStore& store, int32_t levels, int32_t nodes)
{
    ExpandWithinBudget(store, TNodeStore::Root(), levels, nodes);
}
