// TNodeStore's whole-tree work: clearing the store, the nodes a reader adds while it loads a document,
// and the adoption of a tree read in another store (PrepareAdoption off the window's thread, AdoptTree
// on it).
#include "editor/store/NodeStore.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

// --- Clearing and preparing an adoption ----------------------------------------------------------

void TNodeStore::Clear()
{
    AboutToChange();
    if (!FApplyingJournal && FUnrecordedChange)
        FUnrecordedChange();
    for (auto* observer : FObservers)
        observer->ModelAboutToBeReset();
    const bool hadTree = FNodes.Size() > Root() && N(Root()).ChildList && ListOf(N(Root()))->Count > 0;
    for (auto* observer : FObservers)
        if (!observer->WantsEachNode())
            observer->NodesCleared(hadTree);
    if (AnyObserverWantsEachNode()) {
        // Every node is told, children before parents for the attached tree.
        std::vector<TNodeId> order;
        order.reserve(FLiveCount);
        for (TNodeId n = NextInTreeOrder(Root(), Root()); n != NoNode; n = NextInTreeOrder(n, Root()))
            order.push_back(n);
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            for (auto* observer : FObservers)
                if (observer->WantsEachNode())
                    observer->NodeFreed(*it, N(*it).Flags & fHidden);
        for (TNodeId n = 2; n < FNodes.Size(); ++n)
            if ((FNodes[n].Flags & (fLive | fAttached)) == fLive)
                for (auto* observer : FObservers)
                    if (observer->WantsEachNode())
                        observer->NodeFreed(n, FNodes[n].Flags & fHidden);
    }
    FNodes.Clear();
    FNodes.Grow(2);
    FNodes[Root()].Flags = fLive | fAttached | fExpanded;
    FChildLists.Clear();
    FChildPool.Clear();
    FChildPoolGarbage = 0;
    FFreeChildLists = 0;
    FFreeIds = NoNode;
    FPendingFreeIds = NoNode;
    FPendingFreeLast = NoNode;
    FSpill.clear();
    FArena.Clear();
    FArenaGarbage = 0;
    FNameSet.clear();
    FNameSet.shrink_to_fit();
    FNameSetCount = 0;
    FLiveCount = 0;
    FExpandedCount = 0;
    FSelected = NoNode;
    FFocused = NoNode;
    FPreparedTop = NoNode;
    FPreparedCount = 0;
    FLoadingMarks = false;
    FLoadMarked = 0;
    for (auto* observer : FObservers)
        observer->ModelReset();
}

bool TNodeStore::AnyObserverWantsEachNode() const
{
    for (const auto* observer : FObservers)
        if (observer->WantsEachNode())
            return true;
    return false;
}

void TNodeStore::StartLoadingForAdoption()
{
    if (FLiveCount != 0 || !FObservers.empty() || FUpdateCount != 0)
        throw std::logic_error("StartLoadingForAdoption: the store must be empty and unobserved");
    FLoadingMarks = true;
    FLoadMarked = 0;
}

void TNodeStore::PrepareAdoption(TNodeId top)
{
    FPreparedTop = NoNode;
    const bool loadingMarks = std::exchange(FLoadingMarks, false);
    if (loadingMarks) {
        // Every live node but one was marked when it was handed to its parent, so all of them hang
        // below that one: if it is `top`, nothing is left to walk.
        if (IsValid(top) && top != Root() && N(top).Parent == NoNode && !(N(top).Flags & fAttached) &&
            FLoadMarked + 1 == FLiveCount) {
            N(top).Flags |= fAttached;
            FPreparedTop = top;
            FPreparedCount = FLiveCount;
            return;
        }
        // Otherwise the marks come off, and the records are walked as for any store.
        for (TNodeId n = 2; n < FNodes.Size(); ++n)
            FNodes[n].Flags &= uint8_t(~fAttached);
    }
    if (!IsValid(top) || top == Root() || N(top).Parent != NoNode)
        return;
    const size_t size = FNodes.Size();
    const auto anotherTop = [&](TNodeId n) {
        const TNode& rec = FNodes[n];
        return (rec.Flags & fLive) && rec.Parent == NoNode && n != top;
    };
    // One pass over the records (they are many, a store just read holds nothing else): each live one
    // is marked as it is checked, and the marks come off again should another top node turn up. With
    // an attached tree besides, whose marks must stay, the records are checked in a pass of their own.
    if (ChildCount(Root()) != 0)
        for (TNodeId n = 2; n < size; ++n)
            if (anotherTop(n))
                return;
    for (TNodeId n = 2; n < size; ++n) {
        TNode& rec = FNodes[n];
        if (!(rec.Flags & fLive))
            continue;
        if (anotherTop(n)) {
            // AdoptTree takes the long way.
            for (TNodeId m = 2; m < n; ++m)
                FNodes[m].Flags &= uint8_t(~fAttached);
            return;
        }
        rec.Flags |= fAttached;
    }
    FPreparedTop = top;
    FPreparedCount = FLiveCount;
}

// --- Loading --------------------------------------------------------------------------------------

TNodeId TNodeStore::CreateLoadedNode(TJsonKind kind, std::string_view name)
{
    AboutToChange();
    const TStr stored = PutName(name);
    const TNodeId id = CreateNode(kind);
    N(id).Name = stored;
    return id;
}

void TNodeStore::SetLoadedString(TNodeId node, std::string_view value)
{
    AboutToChange();
    const TStr stored = PutStr(value);
    TNode& rec = N(node);
    rec.Flags |= fSlotStr;
    rec.Val = PackStr(stored);
}

void TNodeStore::SetLoadedInt(TNodeId node, int64_t value, bool isUnsigned)
{
    AboutToChange();
    TNode& rec = N(node);
    rec.Val = uint64_t(value);
    if (isUnsigned)
        rec.Flags |= fUnsigned;
}

void TNodeStore::SetLoadedFloat(TNodeId node, double value)
{
    AboutToChange();
    TNode& rec = N(node);
    rec.Flags |= fIsFloat | fSlotFloat;
    rec.Val = std::bit_cast<uint64_t>(value);
}

void TNodeStore::AdoptChildren(TNodeId parent, std::span<const TNodeId> children)
{
    AboutToChange();
    if (children.empty())
        return;
    if (N(parent).ChildList || (N(parent).Flags & fAttached))
        throw std::logic_error("AdoptChildren: the parent must be detached and childless");
    if (children.size() > UINT32_MAX || FChildPool.Size() + children.size() > UINT32_MAX)
        throw std::length_error("Too many nodes for the node store");
    const auto count = uint32_t(children.size());
    const size_t start = FChildPool.Grow(count);
    TChildList& list = EnsureList(parent);
    list.Start = uint32_t(start);
    list.Count = count;
    list.Capacity = count;
    std::memcpy(&FChildPool[start], children.data(), children.size() * sizeof(TNodeId));
    if (FLoadingMarks) {
        for (uint32_t i = 0; i < count; ++i) {
            TNode& rec = FNodes[children[i]];
            rec.Parent = parent;
            rec.Row = i;
            rec.Flags |= fAttached;
        }
        FLoadMarked += count;
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        TNode& rec = FNodes[children[i]];
        rec.Parent = parent;
        rec.Row = i;
    }
}

void TNodeStore::AdoptTree(TNodeStore& loaded, TNodeId top)
{
    AboutToChange();
    if (&loaded == this || !loaded.FObservers.empty() || loaded.FUpdateCount != 0)
        throw std::logic_error("AdoptTree: the loaded store must be another one, unobserved and not updating");
    if (!loaded.IsValid(top) || top == Root() || loaded.N(top).Parent != NoNode)
        throw std::logic_error("AdoptTree: the top node must be detached");
    // Prepared ahead (PrepareAdoption): the nodes are already marked, nobody wants them one by one.
    const bool prepared =
        loaded.FPreparedTop == top && loaded.FPreparedCount == loaded.FLiveCount && !AnyObserverWantsEachNode();
    if (loaded.FPreparedTop != NoNode && !prepared) {
        // Marked attached ahead but taken the long way: the marks come off again first.
        for (TNodeId n = 2; n < loaded.FNodes.Size(); ++n)
            loaded.FNodes[n].Flags &= uint8_t(~fAttached);
    }
    Clear();
    FNodes = std::move(loaded.FNodes);
    FChildLists = std::move(loaded.FChildLists);
    FChildPool = std::move(loaded.FChildPool);
    FChildPoolGarbage = loaded.FChildPoolGarbage;
    // The chains of free lists and ids live in the tables, and come along with them.
    FFreeChildLists = loaded.FFreeChildLists;
    FFreeIds = loaded.FFreeIds;
    if (loaded.FPendingFreeIds != NoNode) {
        FNodes[loaded.FPendingFreeLast].Parent = FFreeIds;
        FFreeIds = loaded.FPendingFreeIds;
    }
    FSpill = std::move(loaded.FSpill);
    FArena = std::move(loaded.FArena);
    FNameSet = std::move(loaded.FNameSet);
    FNameSetCount = loaded.FNameSetCount;
    FArenaGarbage = loaded.FArenaGarbage;
    FLiveCount = loaded.FLiveCount;
    FExpandedCount = loaded.FExpandedCount;
    loaded.Clear();  // an empty store again
    if (prepared) {
        for (auto* observer : FObservers)
            observer->NodesAdopted(FLiveCount);
        for (auto* observer : FObservers)
            observer->RowsAboutToBeInserted(Root(), 0, 0);
        EnsureList(Root());
        ListMakeRoom(Root(), 1);
        TChildList& list = FChildLists[N(Root()).ChildList - 1];
        FChildPool[list.Start] = top;
        list.Count = 1;
        N(top).Parent = Root();
        N(top).Row = 0;
        // A tree read from text carries no hidden marks.
        for (auto* observer : FObservers)
            observer->NodesAttached(top, FLiveCount, 0);
        for (auto* observer : FObservers)
            observer->RowsInserted(Root(), 0, 0);
        return;
    }
    // One pass in id order: every node told, the top nodes counted, and every node marked attached,
    // which is right when all of them are in the subtree of `top` (the usual case: a read document).
    size_t topNodes = 0;
    for (TNodeId n = 2; n < FNodes.Size(); ++n) {
        TNode& rec = FNodes[n];
        if (!(rec.Flags & fLive))
            continue;
        rec.Flags |= fAttached;
        if (rec.Parent == NoNode)
            ++topNodes;
        for (auto* observer : FObservers)
            observer->NodeCreated(n);
    }
    if (topNodes != 1 || N(Root()).ChildList) {
        // Other nodes too: the marks are taken back and `top` is inserted the ordinary way.
        for (TNodeId n = 2; n < FNodes.Size(); ++n)
            FNodes[n].Flags &= uint8_t(~fAttached);
        InsertNode(Root(), 0, top);
        return;
    }
    // Every node is in the subtree of `top` and already marked attached; otherwise this is InsertNode.
    for (auto* observer : FObservers)
        observer->RowsAboutToBeInserted(Root(), 0, 0);
    EnsureList(Root());
    ListMakeRoom(Root(), 1);
    TChildList& list = FChildLists[N(Root()).ChildList - 1];
    FChildPool[list.Start] = top;
    list.Count = 1;
    N(top).Parent = Root();
    N(top).Row = 0;
    size_t attached = 0;
    size_t hidden = 0;
    for (TNodeId n = 2; n < FNodes.Size(); ++n)
        if (FNodes[n].Flags & fLive) {
            FNodes[n].Flags |= fAttached;
            ++attached;
            if (FNodes[n].Flags & fHidden)
                ++hidden;
        }
    for (auto* observer : FObservers)
        observer->NodesAttached(top, attached, hidden);
    for (auto* observer : FObservers)
        observer->RowsInserted(Root(), 0, 0);
}
