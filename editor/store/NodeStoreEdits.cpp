// TNodeStore's changes of structure: creating nodes, inserting, moving, reordering, detaching and
// deleting them with their notices, and the change journal that undoes and redoes them.
#include "editor/store/NodeStore.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

// --- Structure (changing) -------------------------------------------------------------------------

TNodeId TNodeStore::CreateNode(TJsonKind kind)
{
    AboutToChange();
    TNodeId id;
    // A free record keeps the id of the next free one in its Parent, so that link is read out
    // before the record is reset.
    if (FFreeIds != NoNode) {
        id = FFreeIds;
        FFreeIds = FNodes[id].Parent;
        FNodes[id] = TNode();
    } else {
        // Checked before the table grows, so a full store throws with nothing changed and the id
        // always fits its 32 bits.
        if (FNodes.Size() >= UINT32_MAX)
            throw std::length_error("Too many nodes for the node store");
        id = TNodeId(FNodes.Grow(1));  // fresh records are zero bytes: an empty TNode
    }
    TNode& rec = FNodes[id];
    rec.Kind = uint8_t(kind);
    rec.Flags = kind == jkString ? fLive | fSlotStr : fLive;  // the slot for the value the kind uses
    ++FLiveCount;
    for (auto* observer : FObservers)
        observer->NodeCreated(id);
    return id;
}

// Each child's Row repeats its index in the parent's list, so every edit of a list ends here, with
// the first index that changed. After row 2 of five is taken out, `from` is 2 and the former rows
// 3 and 4 become 2 and 3. A parent without a list has nothing to number.
void TNodeStore::Renumber(TNodeId parent, uint32_t from)
{
    const TChildList* list = ListOf(N(parent));
    if (!list)
        return;
    const TNodeId* ids = &FChildPool[list->Start];
    for (uint32_t i = from; i < list->Count; ++i)
        FNodes[ids[i]].Row = i;
}

// Marks or unmarks the whole subtree, `top` included, and totals it in the same walk for the
// observers and the journal. Parents and child lists are not touched: the callers link or unlink
// `top` themselves.
TNodeStore::TSubtreeSize TNodeStore::SetAttached(TNodeId top, bool attached)
{
    TSubtreeSize size;
    for (TNodeId n = top; n != NoNode; n = NextInTreeOrder(n, top)) {
        TNode& rec = N(n);
        if (attached) {
            rec.Flags |= fAttached;
        } else {
            rec.Flags &= uint8_t(~fAttached);
            // Nodes kept aside are nobody's selection.
            if (FSelected == n)
                FSelected = NoNode;
            if (FFocused == n)
                FFocused = NoNode;
        }
        ++size.Nodes;
        if (rec.Flags & fHidden)
            ++size.Hidden;
        const TStr str = StrField(n);
        // A name or string of up to four bytes adds nothing to the record's own size; a name of 10
        // bytes with a value of 3 counts as sizeof(TNode) + 10. For child lists the capacity
        // counts, since spare room is held too.
        size.Bytes += sizeof(TNode) + (rec.Name.Len > sizeof(uint32_t) ? rec.Name.Len : 0) +
                      (str.Len > sizeof(uint32_t) ? str.Len : 0);
        if (const TChildList* list = ListOf(rec))
            size.Bytes += sizeof(TChildList) + list->Capacity * sizeof(TNodeId);
    }
    return size;
}

// Saves the data as it stands, so it has to run before the data changes: ApplyChange swaps the
// saved copy with the current one. Nodes outside the attached tree leave no entry.
void TNodeStore::RecordData(TNodeId node)
{
    if (!FJournal || !(N(node).Flags & fAttached))
        return;
    TStoreChange change;
    change.Type = TStoreChange::TType::Record;
    change.Node = node;
    change.Data = Data(node);
    FJournal->Changes.push_back(std::move(change));
}

// Reports a change to the attached tree that no journal will be able to undo. Undo and redo also
// run without a recording journal, which is why FApplyingJournal keeps them quiet here.
void TNodeStore::NoteUnrecordedChange(TNodeId parent)
{
    if (!FJournal && !FApplyingJournal && FUnrecordedChange && parent != NoNode && (N(parent).Flags & fAttached))
        FUnrecordedChange();
}

TNodeId TNodeStore::AddChild(TNodeId parent, TJsonKind kind)
{
    const TNodeId node = CreateNode(kind);
    InsertNode(parent, ChildCount(parent), node);
    return node;
}

void TNodeStore::InsertNode(TNodeId parent, uint32_t row, TNodeId node)
{
    InsertNodes(parent, row, std::span<const TNodeId>(&node, 1));
}

// Links detached subtrees under `parent` as consecutive rows. With a detached parent only the
// links change: no row notices, no marks, no journal entry. Those come for the whole subtree at
// once, when its top node is inserted into the attached tree.
void TNodeStore::InsertNodes(TNodeId parent, uint32_t row, std::span<const TNodeId> nodes)
{
    AboutToChange();
    if (!IsValid(parent))
        throw std::logic_error("InsertNodes: the parent is not a node");
    // All nodes are checked before the first one is linked, so a throw here leaves the list as it
    // was.
    for (TNodeId node : nodes)
        if (!IsValid(node) || node == Root() || N(node).Parent != NoNode || node == parent)
            throw std::logic_error("InsertNodes: the nodes must be detached");
    // Must come before `last` is worked out: no nodes at row 0 would wrap it round to UINT32_MAX.
    if (nodes.empty())
        return;
    NoteUnrecordedChange(parent);
    const bool attached = N(parent).Flags & fAttached;
    // A row past the end appends: row 9 among three children becomes 3, and two nodes then take
    // rows 3 to 4.
    row = std::min(row, ChildCount(parent));
    const auto last = uint32_t(row + nodes.size() - 1);
    if (attached)
        for (auto* observer : FObservers)
            observer->RowsAboutToBeInserted(parent, row, last);
    EnsureList(parent);
    ListMakeRoom(parent, uint32_t(nodes.size()));
    // ChildList is the list's index plus one, 0 meaning no list. The reference and the pointer
    // below are taken only after the room is made, because growing the pool can move what they
    // point to.
    TChildList& list = FChildLists[N(parent).ChildList - 1];
    TNodeId* ids = &FChildPool[list.Start];
    // Opens the gap; the ranges may overlap, hence memmove. Two nodes put at row 1 of five
    // children push the ids at 1 to 4 up to 3 to 6.
    std::memmove(ids + row + nodes.size(), ids + row, (list.Count - row) * sizeof(TNodeId));
    std::memcpy(ids + row, nodes.data(), nodes.size() * sizeof(TNodeId));
    list.Count += uint32_t(nodes.size());
    for (TNodeId node : nodes)
        N(node).Parent = parent;
    // Needs the new Count, and covers both the inserted nodes and those pushed behind them.
    Renumber(parent, row);
    if (attached) {
        size_t bytes = 0;
        // By now parents and rows are final, so an observer told of an attached subtree finds it
        // in its place. RowsInserted follows once every subtree is marked.
        for (TNodeId node : nodes) {
            const TSubtreeSize size = SetAttached(node, true);
            bytes += size.Bytes;
            for (auto* observer : FObservers)
                observer->NodesAttached(node, size.Nodes, size.Hidden);
        }
        if (FJournal) {
            TStoreChange change;
            change.Type = TStoreChange::TType::Attached;
            change.Parent = parent;
            change.Row = row;
            change.Nodes.assign(nodes.begin(), nodes.end());
            change.HeldBytes = bytes;
            FJournal->Changes.push_back(std::move(change));
        }
        for (auto* observer : FObservers)
            observer->RowsInserted(parent, row, last);
    }
}

// The destination is counted with the node still in its old place. In A, B, C, moving A after B
// asks for destination 2, and A ends at row 1.
void TNodeStore::MoveAfter(TNodeId node, TNodeId after)
{
    const TNodeId target = N(after).Parent;
    if (node == after || N(node).Parent == NoNode || target == NoNode)
        return;
    MoveNode(node, target, N(after).Row + 1);
}

// Relinks a node within its own tree. Ids, marks and the nodes below it stay as they are, so
// observers get only the move notices. `destination` is a gap among the target's children as they
// are before the move.
void TNodeStore::MoveNode(TNodeId node, TNodeId target, uint32_t destination)
{
    AboutToChange();
    if (!IsValid(node) || !IsValid(target) || node == Root())
        throw std::logic_error("MoveNode: not a node that can move");
    const TNodeId source = N(node).Parent;
    if (source == NoNode)
        throw std::logic_error("MoveNode: the node has no parent");
    // Attached marks are not changed by a move, so crossing between the attached tree and a
    // detached one would leave them wrong.
    if (bool(N(node).Flags & fAttached) != bool(N(target).Flags & fAttached))
        throw std::logic_error("MoveNode: both nodes must be in the same tree");
    // Climbs from the target to its top node; meeting `node` on the way, or at once when it is the
    // target itself, would mean a cycle.
    for (TNodeId p = target; p != NoNode; p = N(p).Parent)
        if (p == node)
            throw std::logic_error("MoveNode: a node cannot move into its own subtree");
    destination = std::min(destination, ChildCount(target));
    const uint32_t from = N(node).Row;
    // The gaps just before and just after the node are both its present place: for row 2,
    // destinations 2 and 3 change nothing and give no notice.
    if (source == target && (destination == from || destination == from + 1))
        return;
    if (source != target) {
        // Room first: a failure to grow the child pool leaves the tree and the observers untouched.
        EnsureList(target);
        ListMakeRoom(target, 1);
    }
    NoteUnrecordedChange(source);
    // The row the node takes once it has left its old place.
    const uint32_t insertAt = source == target && from < destination ? destination - 1 : destination;
    const bool attached = N(node).Flags & fAttached;
    // Only the old place is stored. ApplyChange reads the new one from the node when it moves it
    // back.
    if (attached && FJournal) {
        TStoreChange change;
        change.Type = TStoreChange::TType::Moved;
        change.Node = node;
        change.Parent = source;
        change.Row = from;
        FJournal->Changes.push_back(std::move(change));
    }
    if (attached)
        for (auto* observer : FObservers)
            observer->RowsAboutToBeMoved(source, from, from, target, destination);
    if (source == target) {
        // One shift of the rows between the old and the new place.
        TNodeId* ids = &FChildPool[FChildLists[N(source).ChildList - 1].Start];
        // Moving A in A, B, C, D to destination 3 gives `insertAt` 2: B and C slide down one place
        // and A lands between C and D. The count stays the same, so no room is needed.
        if (from < insertAt)
            std::memmove(ids + from, ids + from + 1, (insertAt - from) * sizeof(TNodeId));
        else
            std::memmove(ids + insertAt + 1, ids + insertAt, (from - insertAt) * sizeof(TNodeId));
        ids[insertAt] = node;
        Renumber(source, std::min(from, insertAt));
    } else {
        TChildList& sourceList = FChildLists[N(source).ChildList - 1];
        TNodeId* sourceIds = &FChildPool[sourceList.Start];
        std::memmove(sourceIds + from, sourceIds + from + 1, (sourceList.Count - from - 1) * sizeof(TNodeId));
        --sourceList.Count;
        // Both list references stay usable together because the target's room was made above and
        // nothing here grows the tables.
        TChildList& targetList = FChildLists[N(target).ChildList - 1];
        TNodeId* targetIds = &FChildPool[targetList.Start];
        std::memmove(targetIds + insertAt + 1, targetIds + insertAt, (targetList.Count - insertAt) * sizeof(TNodeId));
        targetIds[insertAt] = node;
        ++targetList.Count;
        N(node).Parent = target;
        Renumber(source, from);
        Renumber(target, insertAt);
        // Left to the end, as the steps above still use the list. A node that has lost its last
        // child gives its list back, as in UnlinkChildren.
        if (sourceList.Count == 0)
            ListFree(source);
    }
    if (attached)
        for (auto* observer : FObservers)
            observer->RowsMoved(source, from, from, target, destination);
}

// Accepts only a permutation of the present children, and checks it fully before anything is
// changed or announced.
void TNodeStore::SetChildOrder(TNodeId parent, std::span<const TNodeId> order)
{
    AboutToChange();
    const uint32_t count = ChildCount(parent);
    if (order.size() != count)
        throw std::logic_error("SetChildOrder: the order must name every child once");
    for (TNodeId id : order)
        if (!IsValid(id) || N(id).Parent != parent)
            throw std::logic_error("SetChildOrder: the order must name every child once");
    // Each child once: its present row is hit exactly once.
    std::vector<bool> seen(count, false);
    bool same = true;
    for (uint32_t i = 0; i < count; ++i) {
        // Rows run from 0 to count - 1, so they can index `seen`. With as many ids as children and
        // no row hit twice, none can be missing.
        const uint32_t row = N(order[i]).Row;
        if (seen[row])
            throw std::logic_error("SetChildOrder: the order must name every child once");
        seen[row] = true;
        same = same && row == i;
    }
    // Also ends the call for a childless parent, which may have no list for the lines below to
    // use.
    if (same)
        return;
    NoteUnrecordedChange(parent);
    const bool attached = N(parent).Flags & fAttached;
    if (attached && FJournal) {
        const std::span<const TNodeId> children = Children(parent);
        TStoreChange change;
        change.Type = TStoreChange::TType::Order;
        // The old order is copied into the entry, since `children` views the very ids that are
        // overwritten below.
        change.Parent = parent;
        change.Nodes.assign(children.begin(), children.end());
        FJournal->Changes.push_back(std::move(change));
    }
    if (attached)
        for (auto* observer : FObservers)
            observer->ChildrenAboutToBeReordered(parent);
    const std::vector<TNodeId> copy(order.begin(), order.end());  // `order` may view the list itself
    std::memcpy(&FChildPool[FChildLists[N(parent).ChildList - 1].Start], copy.data(), count * sizeof(TNodeId));
    Renumber(parent, 0);
    if (attached)
        for (auto* observer : FObservers)
            observer->ChildrenReordered(parent);
}

// Gives back one node's storage and puts its id on a free chain. The parent's list is left alone:
// callers have unlinked the top node, and FreeSubtree relies on the stale entries below it.
void TNodeStore::ReleaseId(TNodeId node)
{
    // The list, the strings and the flags are all found through the record, so they are dealt with
    // before it is reset.
    ListFree(node);
    TNode& rec = N(node);
    Discard(rec.Name, true);
    Discard(StrField(node), false);
    if (!FSpill.empty())
        FSpill.erase(node);
    if (rec.Flags & fExpanded)
        --FExpandedCount;
    // While loading, the attached mark means that a node was handed to its parent. PrepareAdoption
    // compares the number of marks with the live count, so a freed node has to leave both.
    if (FLoadingMarks && (rec.Flags & fAttached))
        --FLoadMarked;
    rec = TNode();
    --FLiveCount;
    if (FSelected == node)
        FSelected = NoNode;
    if (FFocused == node)
        FFocused = NoNode;
    // During an update freed ids go to a chain of their own, where CreateNode does not find them.
    // The first id freed stays its tail: after 7 and then 9 the chain runs 9, 7 with
    // FPendingFreeLast at 7, and one link is enough to join it to the main chain.
    if (FUpdateCount > 0) {
        rec.Parent = FPendingFreeIds;
        FPendingFreeIds = node;
        if (FPendingFreeLast == NoNode)
            FPendingFreeLast = node;
    } else {
        rec.Parent = FFreeIds;
        FFreeIds = node;
    }
}

void TNodeStore::FreeSubtree(TNodeId top)
{
    // Children before their parents, walked by the tree's own links (a freed node's parent still
    // lists it until the parent goes): nothing is allocated, so a read that ran out of memory frees
    // what it built.
    const auto deepestFirst = [this](TNodeId n) {
        for (TNodeId child = ChildAt(n, 0); child != NoNode; child = ChildAt(n, 0))
            n = child;
        return n;
    };
    // For a top node with children A (which has a child A1) and B, the order is A1, A, B, top.
    for (TNodeId node = deepestFirst(top); node != NoNode;) {
        // The next node is found before this one is released, as its Parent and Row are wiped with
        // the record. The links of `top` are never followed, so the walk cannot leave the subtree.
        TNodeId next = NoNode;
        if (node != top) {
            const TNodeId parent = N(node).Parent;
            const TNodeId sibling = ChildAt(parent, N(node).Row + 1);
            next = sibling != NoNode ? deepestFirst(sibling) : parent;
        }
        // Read now, and the observers told now, while the record still holds the node.
        const bool wasHidden = N(node).Flags & fHidden;
        for (auto* observer : FObservers)
            observer->NodeFreed(node, wasHidden);
        ReleaseId(node);
        node = next;
    }
}

// An invalid id and the root are ignored. A detached top node is freed at once without row
// notices; any other goes through DeleteChildren, where a recording journal may keep it.
void TNodeStore::DeleteNode(TNodeId node)
{
    AboutToChange();
    if (!IsValid(node) || node == Root())
        return;
    const TNodeId parent = N(node).Parent;
    if (parent == NoNode) {
        FreeSubtree(node);
        return;
    }
    DeleteChildren(parent, N(node).Row, 1);
}

void TNodeStore::DeleteChildren(TNodeId parent, uint32_t first, uint32_t count)
{
    AboutToChange();
    const uint32_t total = ChildCount(parent);
    if (first >= total || count == 0)
        return;
    // Compared with what is left rather than by adding, so a huge count cannot overflow: first 3
    // and count 10 among five children gives 2.
    count = std::min(count, total - first);
    const bool attached = N(parent).Flags & fAttached;
    if (attached && FJournal) {
        // Kept for undo: the nodes leave the tree, the journal holds them.
        TStoreChange change;
        change.Type = TStoreChange::TType::Detached;
        change.Parent = parent;
        change.Row = first;
        // The nodes stay live with their ids and subtrees, so undo can link the same ids back and
        // older entries naming them still hold.
        DetachChildren(parent, first, count, change.Nodes, change.HeldBytes);
        FJournal->Changes.push_back(std::move(change));
        return;
    }
    NoteUnrecordedChange(parent);
    if (attached)
        for (auto* observer : FObservers)
            observer->RowsAboutToBeRemoved(parent, first, first + count - 1);
    const std::vector<TNodeId> removed = UnlinkChildren(parent, first, count);
    for (TNodeId child : removed) {
        // FreeSubtree sees each removed child as a top node of its own; the parent's list has
        // already closed up.
        N(child).Parent = NoNode;
        FreeSubtree(child);
    }
    if (attached)
        for (auto* observer : FObservers)
            observer->RowsRemoved(parent, first, first + count - 1);
    MaybeCompactArena();
}

// Expects a non-empty range inside an existing list. It only closes the list and returns the ids
// in row order; clearing the children's Parent and marks is left to the callers.
std::vector<TNodeId> TNodeStore::UnlinkChildren(TNodeId parent, uint32_t first, uint32_t count)
{
    TChildList& list = FChildLists[N(parent).ChildList - 1];
    TNodeId* ids = &FChildPool[list.Start];
    std::vector<TNodeId> removed(ids + first, ids + first + count);
    std::memmove(ids + first, ids + first + count, (list.Count - first - count) * sizeof(TNodeId));
    list.Count -= count;
    if (list.Count == 0)
        ListFree(parent);
    else
        Renumber(parent, first);
    return removed;
}

// Takes the rows out of the attached tree but frees nothing. `removed` keeps the row order, so
// inserting it again at `first` restores the children as they were.
void TNodeStore::DetachChildren(TNodeId parent, uint32_t first, uint32_t count, std::vector<TNodeId>& removed,
                                size_t& bytes)
{
    for (auto* observer : FObservers)
        observer->RowsAboutToBeRemoved(parent, first, first + count - 1);
    removed = UnlinkChildren(parent, first, count);
    bytes = 0;
    for (TNodeId child : removed) {
        N(child).Parent = NoNode;
        const TSubtreeSize size = SetAttached(child, false);
        bytes += size.Bytes;
        for (auto* observer : FObservers)
            observer->NodesDetached(child, size.Nodes, size.Hidden);
    }
    for (auto* observer : FObservers)
        observer->RowsRemoved(parent, first, first + count - 1);
}

// --- Change journal -----------------------------------------------------------------------------------

size_t TStoreJournal::MemoryUsage() const
{
    // Capacities are counted rather than sizes, as the spare room is held as well, and HeldBytes
    // adds the sizes SetAttached measured.
    size_t bytes = sizeof(TStoreJournal) + Changes.capacity() * sizeof(TStoreChange);
    for (const TStoreChange& change : Changes)
        bytes += change.Nodes.capacity() * sizeof(TNodeId) + change.Data.Name.capacity() +
                 change.Data.StringValue.capacity() + change.HeldBytes;
    return bytes;
}

// Carries out one entry and turns it into its own opposite, so the same entry serves undo and redo
// in turn. The node returned is the one the change affected, or the parent where that describes it
// better.
TNodeId TNodeStore::ApplyChange(TStoreChange& change)
{
    using TType = TStoreChange::TType;
    switch (change.Type) {
    case TType::Record: {
        TTreeData current = Data(change.Node);
        SetData(change.Node, change.Data);
        change.Data = std::move(current);
        return change.Node;
    }
    case TType::Attached: {
        // All rows are compared before any is detached, so a mismatch throws with the tree
        // untouched.
        for (size_t i = 0; i < change.Nodes.size(); ++i)
            if (ChildAt(change.Parent, uint32_t(change.Row + i)) != change.Nodes[i])
                throw std::logic_error("ApplyJournal: the tree does not match the journal");
        std::vector<TNodeId> removed;
        // The ids land in a spare vector, because the check has shown that the entry already lists
        // the same ones in the same order.
        DetachChildren(change.Parent, change.Row, uint32_t(change.Nodes.size()), removed, change.HeldBytes);
        change.Type = TType::Detached;
        return change.Parent;
    }
    case TType::Detached:
        InsertNodes(change.Parent, change.Row, change.Nodes);
        // Changed only after the insertion, so if that throws the entry still says the nodes are
        // detached.
        change.Type = TType::Attached;
        return change.Nodes.empty() ? change.Parent : change.Nodes.front();
    case TType::Moved: {
        // The present place is read before the move and becomes the entry's next destination. A
        // node now at row 1 that belongs at row 3 of the same parent needs destination 4, as its
        // own removal shifts the rows down by one.
        const TNodeId parent = N(change.Node).Parent;
        const uint32_t row = N(change.Node).Row;
        // Back to row change.Row once moved; MoveNode counts the destination before the move.
        MoveNode(change.Node, change.Parent, parent == change.Parent && row < change.Row ? change.Row + 1 : change.Row);
        change.Parent = parent;
        change.Row = row;
        return change.Node;
    }
    case TType::Order: {
        const std::span<const TNodeId> children = Children(change.Parent);
        std::vector<TNodeId> current(children.begin(), children.end());
        SetChildOrder(change.Parent, change.Nodes);
        change.Nodes = std::move(current);
        return change.Parent;
    }
    }
    return NoNode;
}

// Switches the journal between done and undone. Undo runs backwards because an entry's rows fit
// only the tree as it was right after that change.
TNodeId TNodeStore::ApplyJournal(TStoreJournal& journal)
{
    if (FJournal)
        throw std::logic_error("ApplyJournal: a journal is recording");
    // The destructor lowers the flag even when a change throws; otherwise later unrecorded edits
    // would go unreported.
    struct TApplying {
        bool& Flag;
        explicit TApplying(bool& flag) : Flag(flag) { Flag = true; }
        ~TApplying() { Flag = false; }
    } applying(FApplyingJournal);
    TNodeId affected = NoNode;
    auto& changes = journal.Changes;
    if (journal.Done) {
        for (auto it = changes.rbegin(); it != changes.rend(); ++it)
            affected = ApplyChange(*it);
    } else {
        for (TStoreChange& change : changes)
            affected = ApplyChange(change);
    }
    // Reached only when every entry was applied. The result is the node of the last one applied,
    // which for an undo is the journal's first.
    journal.Done = !journal.Done;
    return affected;
}

void TNodeStore::ReleaseJournal(TStoreJournal& journal)
{
    // The journal owns the subtrees its entries say are detached and that are still detached top
    // nodes (a later entry of the same journal may have attached them again).
    for (const TStoreChange& change : journal.Changes) {
        if (change.Type != TStoreChange::TType::Detached)
            continue;
        // A node can stand in two entries, if it was removed, put back and removed again. The
        // first entry frees it, and IsValid makes the second pass it over.
        for (TNodeId node : change.Nodes)
            if (IsValid(node) && N(node).Parent == NoNode && !(N(node).Flags & fAttached))
                FreeSubtree(node);
    }
    journal.Changes.clear();
    journal.Changes.shrink_to_fit();
    journal.Done = true;
    MaybeCompactArena();
}
