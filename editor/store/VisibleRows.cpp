// The visible rows of the tree as a flat list (see VisibleRows.h).
#include "editor/store/VisibleRows.h"

#include <algorithm>

namespace {

// The flags a node will have once a list of changes is set: one byte per node id saying which lists
// name it, the store's own flags for the rest. The lists are set in the order expand, hide, show, so
// a node both hidden and shown ends shown, as TNodeStore::ApplyFlagChanges leaves it.
class TChangedFlags {
public:
    TChangedFlags(const TNodeStore& store, const TFlagChanges& changes) : FStore(store), FMarks(store.IdBound(), 0)
    {
        const auto mark = [this](const TBigArray<TNodeId>& ids, uint8_t bit) {
            for (size_t i = 0; i < ids.Size(); ++i)
                if (ids[i] < FMarks.size())
                    FMarks[ids[i]] |= bit;
        };
        mark(changes.Expand, mExpand);
        mark(changes.Hide, mHide);
        mark(changes.Show, mShow);
    }
    [[nodiscard]] bool Hidden(TNodeId node) const
    {
        const uint8_t marks = FMarks[node];
        if (marks & mShow)
            return false;
        return (marks & mHide) != 0 || FStore.Hidden(node);
    }
    [[nodiscard]] bool Expanded(TNodeId node) const
    {
        return (FMarks[node] & mExpand) != 0 || FStore.Expanded(node);
    }

private:
    enum : uint8_t { mExpand = 1, mHide = 2, mShow = 4 };
    const TNodeStore& FStore;
    std::vector<uint8_t> FMarks;
};

}  // namespace

template <class TFlags>
void TVisibleRows::AppendRows(const TNodeStore& store, const TFlags& flags, TNodeId top, uint32_t depth,
                              std::vector<TNodeId>& nodes, std::vector<uint32_t>& depths, bool roomForAll)
{
    // One frame per open level: the children still to visit and the depth their rows take.
    struct TFrame {
        const TNodeId* Next;
        const TNodeId* End;
        uint32_t Depth;
    };
    std::vector<TFrame> frames;
    const auto visit = [&](TNodeId node, uint32_t nodeDepth) {
        uint32_t childDepth = nodeDepth;
        if (!flags.Hidden(node)) {
            if (roomForAll && nodes.size() == nodes.capacity() &&
                (nodes.size() >= 65536 || nodes.size() * 8 >= store.NodeCount())) {
                // A list grown large takes room for every node at once: no later build shows more,
                // so the arrays stop growing (a filter applied again allocates nothing), while the
                // few rows of a freshly opened document keep a small list.
                nodes.reserve(std::max(store.NodeCount(), 2 * nodes.size()));
                depths.reserve(nodes.capacity());
            }
            nodes.push_back(node);
            depths.push_back(nodeDepth);
            childDepth = nodeDepth + 1;
        }
        if (flags.Expanded(node)) {
            const std::span<const TNodeId> children = store.Children(node);
            if (!children.empty())
                frames.push_back({children.data(), children.data() + children.size(), childDepth});
        }
    };
    visit(top, depth);
    while (!frames.empty()) {
        TFrame& frame = frames.back();
        if (frame.Next == frame.End) {
            frames.pop_back();
            continue;
        }
        const TNodeId node = *frame.Next++;
        visit(node, frame.Depth);  // may grow `frames`: `frame` is not used after this
    }
}

void TVisibleRows::AppendSubtree(const TNodeStore& store, TNodeId top, uint32_t depth, std::vector<TNodeId>& nodes,
                                 std::vector<uint32_t>& depths)
{
    AppendRows(store, store, top, depth, nodes, depths, false);
}

void TVisibleRows::Build(const TNodeStore& store)
{
    FNodes.clear();
    FDepths.clear();
    for (TNodeId top : store.Children(TNodeStore::Root()))
        AppendRows(store, store, top, 0, FNodes, FDepths, true);
}

void TVisibleRows::BuildWithChanges(const TNodeStore& store, const TFlagChanges& changes)
{
    FNodes.clear();
    FDepths.clear();
    const TChangedFlags flags(store, changes);
    for (TNodeId top : store.Children(TNodeStore::Root()))
        AppendRows(store, flags, top, 0, FNodes, FDepths, true);
}

void TVisibleRows::Clear()
{
    FNodes.clear();
    FDepths.clear();
}

size_t TVisibleRows::RowOf(TNodeId node, size_t hint) const
{
    if (node == NoNode)
        return NoRow;
    hint = std::min(hint, FNodes.size());
    auto found = std::find(FNodes.begin() + ptrdiff_t(hint), FNodes.end(), node);
    if (found != FNodes.end())
        return size_t(found - FNodes.begin());
    found = std::find(FNodes.begin(), FNodes.begin() + ptrdiff_t(hint), node);
    return found != FNodes.begin() + ptrdiff_t(hint) ? size_t(found - FNodes.begin()) : NoRow;
}

size_t TVisibleRows::SubtreeEnd(size_t row) const
{
    const uint32_t depth = FDepths[row];
    size_t end = row + 1;
    while (end < FDepths.size() && FDepths[end] > depth)
        ++end;
    return end;
}

bool TVisibleRows::ChildRowsStart(const TNodeStore& store, TNodeId parent, size_t& start, uint32_t& depth) const
{
    if (parent == TNodeStore::Root()) {
        start = 0;
        depth = 0;
        return true;
    }
    const size_t row = RowOf(parent);
    if (row == NoRow || !store.Expanded(parent))
        return false;
    start = row + 1;
    depth = FDepths[row] + 1;
    return true;
}

TVisibleRows::TRowsBlock TVisibleRows::ExpandRows(const TNodeStore& store, TNodeId node) const
{
    TRowsBlock block;
    const size_t row = RowOf(node);
    if (row == NoRow || !store.Expanded(node))
        return block;
    if (row + 1 < FDepths.size() && FDepths[row + 1] > FDepths[row])
        return block;  // its children's rows are there already
    block.At = row + 1;
    for (TNodeId child : store.Children(node))
        AppendSubtree(store, child, FDepths[row] + 1, block.Nodes, block.Depths);
    return block;
}

TVisibleRows::TRowsRange TVisibleRows::CollapseRows(TNodeId node) const
{
    const size_t row = RowOf(node);
    if (row == NoRow)
        return {};
    return {row + 1, SubtreeEnd(row) - (row + 1)};
}

TVisibleRows::TRowsBlock TVisibleRows::InsertedRows(const TNodeStore& store, TNodeId parent, uint32_t first,
                                                    uint32_t last) const
{
    TRowsBlock block;
    size_t start = 0;
    uint32_t depth = 0;
    if (!ChildRowsStart(store, parent, start, depth))
        return block;
    block.At = start;
    if (first > 0) {
        const size_t before = RowOf(store.ChildAt(parent, first - 1), start);
        if (before == NoRow)
            return block;  // not a list this splice can follow; the caller builds again
        block.At = SubtreeEnd(before);
    }
    for (uint32_t row = first; row <= last; ++row)
        AppendSubtree(store, store.ChildAt(parent, row), depth, block.Nodes, block.Depths);
    return block;
}

TVisibleRows::TRowsRange TVisibleRows::RemovedRows(const TNodeStore& store, TNodeId parent, uint32_t first,
                                                   uint32_t last) const
{
    size_t start = 0;
    uint32_t depth = 0;
    if (!ChildRowsStart(store, parent, start, depth))
        return {};
    const size_t row = RowOf(store.ChildAt(parent, first), start);
    if (row == NoRow)
        return {};
    size_t end = row;
    for (uint32_t i = first; i <= last && end < FNodes.size(); ++i)
        end = SubtreeEnd(end);
    return {row, end - row};
}

void TVisibleRows::Insert(const TRowsBlock& block)
{
    FNodes.insert(FNodes.begin() + ptrdiff_t(block.At), block.Nodes.begin(), block.Nodes.end());
    FDepths.insert(FDepths.begin() + ptrdiff_t(block.At), block.Depths.begin(), block.Depths.end());
}

void TVisibleRows::Remove(TRowsRange rows)
{
    const auto first = ptrdiff_t(rows.First);
    const auto last = ptrdiff_t(rows.First + rows.Count);
    FNodes.erase(FNodes.begin() + first, FNodes.begin() + last);
    FDepths.erase(FDepths.begin() + first, FDepths.begin() + last);
}

TVisibleRows::TDropLevels TVisibleRows::DropLevels(size_t gap) const
{
    TDropLevels levels;
    if (gap == 0 || gap > Size())
        return levels;
    const uint32_t upper = FDepths[gap - 1];
    const bool haveLower = gap < Size();
    if (haveLower && FDepths[gap] > upper) {
        // The upper row's first child: only before it.
        levels.Shallowest = levels.Deepest = FDepths[gap];
    } else {
        // A sibling follows, or a shallower row, or nothing: after the upper row or one of the
        // ancestors whose rows end with it.
        levels.Shallowest = haveLower ? FDepths[gap] : 0;
        levels.Deepest = upper;
    }
    levels.Shallowest = std::max<uint32_t>(levels.Shallowest, 1);
    return levels;
}

bool TVisibleRows::DropPlaceAt(const TNodeStore& store, size_t gap, uint32_t level, TDropPlace& place) const
{
    const TDropLevels levels = DropLevels(gap);
    if (levels.Empty() || level < levels.Shallowest || level > levels.Deepest)
        return false;
    const bool beforeLower = gap < Size() && FDepths[gap] == level;
    TNodeId anchor = beforeLower ? FNodes[gap] : FNodes[gap - 1];
    if (!beforeLower) {
        // The upper row's ancestor at depth `level` in the rows: each shown store ancestor is one
        // level up, a hidden one takes no level.
        for (uint32_t depth = FDepths[gap - 1]; depth > level; --depth) {
            do
                anchor = store.ParentOf(anchor);
            while (anchor != NoNode && anchor != TNodeStore::Root() && store.Hidden(anchor));
            if (anchor == NoNode || anchor == TNodeStore::Root())
                return false;
        }
    }
    // Under a hidden parent the rows stand in its place one level up: they show no store place.
    const TNodeId parent = store.ParentOf(anchor);
    if (parent == NoNode || parent == TNodeStore::Root() || store.Hidden(parent))
        return false;
    size_t row = gap;
    while (row > 0 && FDepths[row - 1] >= level)
        --row;
    if (row == 0 || FNodes[row - 1] != parent)
        return false;
    place.Parent = parent;
    place.Row = store.RowOf(anchor) + (beforeLower ? 0 : 1);
    place.ParentRow = row - 1;
    return true;
}
