// The visible rows of the tree as a flat list: row -> (node, depth), in tree order. A row is a
// node whose ancestors are all expanded and which carries no hidden mark; a hidden node takes no
// row and its shown descendants stand in its place, one level less deep (as the filtered tree
// shows them). The list is built in one iterative pass (from the store's flags, or from them with a
// list of changes laid over, ahead of setting them) and then kept by splices: a node expanded or
// collapsed, children inserted or about to be removed. The flat tree model (editor/qt/) reads it;
// it holds nothing but two arrays, so a view over it costs time only for the rows it paints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "editor/store/NodeStore.h"

class TVisibleRows {
public:
    static constexpr size_t NoRow = size_t(-1);

    // One pass over the store: every shown node under expanded ancestors. Keeps the arrays'
    // capacity, so building again after a filter costs no allocation.
    void Build(const TNodeStore& store);
    // The rows Build gives once `changes` are set on the store (TNodeStore::ApplyFlagChanges),
    // worked out without setting them: the store's flags with the listed ones laid over them. Reads
    // the store only, so a worker builds the rows of a filter while the store is left alone.
    void BuildWithChanges(const TNodeStore& store, const TFlagChanges& changes);
    void Clear();
    void Swap(TVisibleRows& other) noexcept
    {
        FNodes.swap(other.FNodes);
        FDepths.swap(other.FDepths);
    }

    [[nodiscard]] size_t Size() const { return FNodes.size(); }
    [[nodiscard]] TNodeId NodeAt(size_t row) const { return FNodes[row]; }
    // 0 for a top-level row (the document's root node).
    [[nodiscard]] uint32_t DepthAt(size_t row) const { return FDepths[row]; }
    // The row of `node`, NoRow when it has none. A scan of the list from `hint` on (then from the
    // start): O(rows) at worst, a few milliseconds for millions of rows.
    [[nodiscard]] size_t RowOf(TNodeId node, size_t hint = 0) const;
    // One past the last row of the visible subtree of the row `row` (rows below it that are deeper).
    [[nodiscard]] size_t SubtreeEnd(size_t row) const;

    // The splices below assume that no node carries the hidden mark (where a hidden node's
    // descendants go is a question for the whole list): while some do, the caller builds again.

    // Rows to insert at `At`, or rows to remove: [First, First + Count).
    struct TRowsBlock {
        size_t At = 0;
        std::vector<TNodeId> Nodes;
        std::vector<uint32_t> Depths;
    };
    struct TRowsRange {
        size_t First = 0;
        size_t Count = 0;
    };
    // The rows the children of the just expanded `node` bring, to stand after its row (none when
    // the node has no row or its children are already there).
    [[nodiscard]] TRowsBlock ExpandRows(const TNodeStore& store, TNodeId node) const;
    // The rows below the row of a collapsed `node` (none when it has no row).
    [[nodiscard]] TRowsRange CollapseRows(TNodeId node) const;
    // Children first..last of `parent`, just inserted in the store: their visible rows and where
    // they go (none when the parent has no row or is collapsed).
    [[nodiscard]] TRowsBlock InsertedRows(const TNodeStore& store, TNodeId parent, uint32_t first,
                                          uint32_t last) const;
    // Children first..last of `parent`, about to be removed from the store (still there): the rows
    // they and their visible descendants take.
    [[nodiscard]] TRowsRange RemovedRows(const TNodeStore& store, TNodeId parent, uint32_t first,
                                         uint32_t last) const;
    void Insert(const TRowsBlock& block);
    void Remove(TRowsRange rows);

    // Dropping between rows. Gap `gap` lies between the rows gap - 1 (upper) and gap (lower; none
    // when gap == Size()). A node dropped there lands at one of a range of levels (row depths):
    // before the lower row at its depth when it is the upper row's first child or next sibling;
    // otherwise the upper row ends one or more parents' rows, and every level from the lower row's
    // depth (1 below the last row) down to the upper row's depth is a place: level L is after the
    // upper row's ancestor at depth L, as the last shown child of that ancestor's parent. Level 0
    // (beside the document's root node) is never one. Empty (Deepest < Shallowest) where nothing
    // can land: before the first row, and after a lone top-level row.
    struct TDropLevels {
        uint32_t Shallowest = 1;
        uint32_t Deepest = 0;
        [[nodiscard]] bool Empty() const { return Deepest < Shallowest; }
    };
    [[nodiscard]] TDropLevels DropLevels(size_t gap) const;
    // The store place that level `level` at gap `gap` means: the new parent, the child row the node
    // takes there (counted before the move, as TNodeStore::MoveNode counts) and the parent's row in
    // this list. False for a level outside DropLevels(gap), and among rows that stand in for a
    // hidden node's children (the display parent is not the store parent there). The parent's row
    // is a scan upwards from the gap.
    struct TDropPlace {
        TNodeId Parent = NoNode;
        uint32_t Row = 0;
        size_t ParentRow = NoRow;
    };
    [[nodiscard]] bool DropPlaceAt(const TNodeStore& store, size_t gap, uint32_t level, TDropPlace& place) const;

    // Bytes reserved by the two arrays (for tests and benchmarks).
    [[nodiscard]] size_t Capacity() const
    {
        return FNodes.capacity() * sizeof(TNodeId) + FDepths.capacity() * sizeof(uint32_t);
    }

private:
    // Appends the visible rows of the subtree of `top` (itself included) at `depth` to the arrays.
    // `roomForAll`: a growth of the arrays reserves room for every node of the store at once.
    // `flags` answers Hidden(node) and Expanded(node): the store itself, or the store with changes
    // laid over it.
    template <class TFlags>
    static void AppendRows(const TNodeStore& store, const TFlags& flags, TNodeId top, uint32_t depth,
                           std::vector<TNodeId>& nodes, std::vector<uint32_t>& depths, bool roomForAll);
    static void AppendSubtree(const TNodeStore& store, TNodeId top, uint32_t depth, std::vector<TNodeId>& nodes,
                              std::vector<uint32_t>& depths);
    // Where the rows of the children of `parent` begin and their depth; false when they have no
    // rows (the parent has no row or is collapsed).
    [[nodiscard]] bool ChildRowsStart(const TNodeStore& store, TNodeId parent, size_t& start, uint32_t& depth) const;

    std::vector<TNodeId> FNodes;
    std::vector<uint32_t> FDepths;
};
