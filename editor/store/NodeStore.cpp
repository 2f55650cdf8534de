// The document's tree of nodes: compact records, child lists, the string arena and notifications.
#include "editor/store/NodeStore.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "base/TextHash.h"

TNodeStore::TNodeStore()
{
    FNodes.Grow(2);
    FNodes[Root()].Flags = fLive | fAttached | fExpanded;
}

TNodeStore::~TNodeStore() = default;

// --- Structure (reading) --------------------------------------------------------------------------

TNodeId TNodeStore::RootNode() const
{
    return ChildAt(Root(), 0);
}

bool TNodeStore::IsValid(TNodeId node) const
{
    return node != NoNode && node < FNodes.Size() && (FNodes[node].Flags & fLive);
}

bool TNodeStore::IsAttached(TNodeId node) const
{
    return IsValid(node) && (N(node).Flags & fAttached);
}

TNodeId TNodeStore::ParentOf(TNodeId node) const
{
    return N(node).Parent;
}

TNodeStore::TChildList& TNodeStore::EnsureList(TNodeId node)
{
    if (!N(node).ChildList) {
        uint32_t index;
        if (FFreeChildLists != 0) {
            index = FFreeChildLists - 1;
            FFreeChildLists = FChildLists[index].Start;
            FChildLists[index] = TChildList();
        } else {
            index = uint32_t(FChildLists.Grow(1));
        }
        N(node).ChildList = index + 1;
    }
    return FChildLists[N(node).ChildList - 1];
}

void TNodeStore::ListMakeRoom(TNodeId node, uint32_t extra)
{
    TChildList* list = &FChildLists[N(node).ChildList - 1];
    const size_t needed = size_t(list->Count) + extra;
    if (needed <= list->Capacity)
        return;
    if (needed > UINT32_MAX)
        throw std::length_error("Too many children for one node");
    // The list at the end of the pool grows in place; any other moves to the end.
    if (size_t(list->Start) + list->Capacity == FChildPool.Size() && list->Capacity > 0) {
        const size_t grow = std::max<size_t>(needed, size_t(list->Capacity) * 2) - list->Capacity;
        FChildPool.Grow(grow);
        list->Capacity += uint32_t(grow);
        return;
    }
    if (FChildPoolGarbage > (size_t(1) << 20) && FChildPoolGarbage > FChildPool.Size() / 2) {
        CompactChildPool();
        list = &FChildLists[N(node).ChildList - 1];
    }
    const size_t capacity = std::max<size_t>({needed, size_t(list->Capacity) * 2, 4});
    if (FChildPool.Size() + capacity > UINT32_MAX)
        throw std::length_error("Too many nodes for the node store");
    const size_t start = FChildPool.Grow(capacity);
    if (list->Count)
        std::memcpy(&FChildPool[start], &FChildPool[list->Start], list->Count * sizeof(TNodeId));
    FChildPoolGarbage += list->Capacity;
    list->Start = uint32_t(start);
    list->Capacity = uint32_t(capacity);
}

void TNodeStore::ListFree(TNodeId node)
{
    TNode& rec = N(node);
    if (!rec.ChildList)
        return;
    TChildList& list = FChildLists[rec.ChildList - 1];
    if (list.Capacity > 0 && size_t(list.Start) + list.Capacity == FChildPool.Size())
        FChildPool.Shrink(list.Start);  // the last range of the pool is simply dropped
    else
        FChildPoolGarbage += list.Capacity;
    list = TChildList();
    list.Start = FFreeChildLists;
    FFreeChildLists = rec.ChildList;
    rec.ChildList = 0;
}

void TNodeStore::CompactChildPool()
{
    // Copies every live list, tightly, into a new pool in list order.
    size_t live = 0;
    for (size_t i = 0; i < FChildLists.Size(); ++i)
        live += FChildLists[i].Count;
    TBigArray<TNodeId> pool;
    pool.Reserve(live + live / 4 + 16);
    for (size_t i = 0; i < FChildLists.Size(); ++i) {
        TChildList& list = FChildLists[i];
        if (list.Count == 0) {
            list.Capacity = 0;  // Start stays: a free list's link to the next one
            continue;
        }
        const size_t start = pool.Grow(list.Count);
        if (list.Count)
            std::memcpy(&pool[start], &FChildPool[list.Start], list.Count * sizeof(TNodeId));
        list.Start = uint32_t(start);
        list.Capacity = list.Count;
    }
    FChildPool = std::move(pool);
    FChildPoolGarbage = 0;
}

uint32_t TNodeStore::ChildCount(TNodeId node) const
{
    const TChildList* list = ListOf(N(node));
    return list ? list->Count : 0;
}

TNodeId TNodeStore::ChildAt(TNodeId parent, uint32_t row) const
{
    const TChildList* list = ListOf(N(parent));
    return list && row < list->Count ? FChildPool[list->Start + row] : NoNode;
}

uint32_t TNodeStore::RowOf(TNodeId node) const
{
    return N(node).Row;
}


TNodeId TNodeStore::NextSibling(TNodeId node) const
{
    const TNodeId parent = N(node).Parent;
    return parent == NoNode ? NoNode : ChildAt(parent, N(node).Row + 1);
}

TNodeId TNodeStore::PrevSibling(TNodeId node) const
{
    const TNodeId parent = N(node).Parent;
    return parent == NoNode || N(node).Row == 0 ? NoNode : ChildAt(parent, N(node).Row - 1);
}

TNodeId TNodeStore::NextInTreeOrder(TNodeId node, TNodeId within) const
{
    if (const TChildList* list = ListOf(N(node)); list && list->Count)
        return FChildPool[list->Start];
    while (node != within && node != NoNode) {
        const TNode& rec = N(node);
        if (rec.Parent == NoNode)
            return NoNode;
        const TChildList& siblings = FChildLists[N(rec.Parent).ChildList - 1];
        if (rec.Row + 1 < siblings.Count)
            return FChildPool[siblings.Start + rec.Row + 1];
        node = rec.Parent;
    }
    return NoNode;
}

uint32_t TNodeStore::LevelOf(TNodeId node) const
{
    uint32_t level = 0;
    while (node != Root() && node != NoNode) {
        ++level;
        node = N(node).Parent;
    }
    return level;
}

uint32_t TNodeStore::ContainerHeight(TNodeId node) const
{
    const auto isContainer = [this](TNodeId n) { return Kind(n) == jkArray || Kind(n) == jkObject; };
    if (!isContainer(node))
        return 0;
    struct TFrame {
        TNodeId Node;
        uint32_t Next;
    };
    std::vector<TFrame> stack{{node, 0}};
    size_t height = 1;
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        const TNodeId child = ChildAt(frame.Node, frame.Next++);
        if (child == NoNode) {
            stack.pop_back();
        } else if (isContainer(child)) {
            stack.push_back({child, 0});  // invalidates frame
            height = std::max(height, stack.size());
        }
    }
    return uint32_t(height);
}

// --- Records --------------------------------------------------------------------------------------


TNodeStore::TStr TNodeStore::PutStr(std::string_view text)
{
    if (text.size() > UINT32_MAX)
        throw std::length_error("A string is too large for the node store");
    const auto len = uint32_t(text.size());
    uint32_t ref = 0;
    if (len <= sizeof(ref)) {
        // The bytes in the record itself. Put together in a register: a copy of a variable length
        // goes byte by byte through memory and is read back whole, a stall on every short string.
        const auto* b = reinterpret_cast<const unsigned char*>(text.data());
        if (len == sizeof(ref)) {
            std::memcpy(&ref, b, sizeof(ref));
        } else if (len != 0) {  // an empty view may have no data pointer at all
            if constexpr (std::endian::native == std::endian::little) {
                ref = b[0];
                if (len > 1)
                    ref |= uint32_t(b[1]) << 8;
                if (len > 2)
                    ref |= uint32_t(b[2]) << 16;
            } else {
                std::memcpy(&ref, b, len);
            }
        }
    } else {
        if (FArena.Size() + text.size() > UINT32_MAX)
            throw std::length_error("The document's text is too large for the node store");
        ref = uint32_t(FArena.Grow(text.size()));
        std::memcpy(FArena.Data() + ref, text.data(), text.size());
    }
    return TStr{len, ref};
}

namespace {

// Names longer than this, and names beyond this many distinct ones, are simply stored.
constexpr size_t MaxSharedNameLength = 64;
constexpr size_t MaxSharedNames = size_t(1) << 18;
// Freed string bytes beyond this (and beyond half the arena) make the arena compact itself.
constexpr size_t ArenaCompactionThreshold = size_t(16) << 20;

}  // namespace

TNodeStore::TStr TNodeStore::PutName(std::string_view name)
{
    if (name.size() <= sizeof(uint32_t) || name.size() > MaxSharedNameLength)
        return PutStr(name);
    if (FNameSet.empty())
        FNameSet.resize(1024);
    size_t mask = FNameSet.size() - 1;
    size_t i = HashText(name) & mask;
    while (FNameSet[i].Len != 0) {
        if (Str(FNameSet[i]) == name)
            return FNameSet[i];
        i = (i + 1) & mask;
    }
    const TStr s = PutStr(name);
    if (FNameSetCount >= MaxSharedNames)
        return s;
    FNameSet[i] = s;
    if (++FNameSetCount * 2 > FNameSet.size()) {
        std::vector<TStr> old(FNameSet.size() * 2);
        old.swap(FNameSet);
        mask = FNameSet.size() - 1;
        for (const TStr& entry : old) {
            if (entry.Len == 0)
                continue;
            size_t j = HashText(Str(entry)) & mask;
            while (FNameSet[j].Len != 0)
                j = (j + 1) & mask;
            FNameSet[j] = entry;
        }
    }
    return s;
}

void TNodeStore::Discard(const TStr& s, bool isName)
{
    // Shared names may still serve other nodes; only names too long to be shared are counted.
    if (s.Len > sizeof(uint32_t) && (!isName || s.Len > MaxSharedNameLength))
        FArenaGarbage += s.Len;
}

void TNodeStore::MaybeCompactArena()
{
    if (FUpdateCount == 0 && FArenaGarbage > ArenaCompactionThreshold && FArenaGarbage > FArena.Size() / 2)
        CompactArena();
}

void TNodeStore::CompactArena()
{
    // Every live node's strings move into a new arena; names are shared anew.
    TBigArray<char> old = std::move(FArena);
    FNameSet.clear();
    FNameSetCount = 0;
    FArenaGarbage = 0;
    const auto repack = [&](TStr& s, bool isName) {
        if (s.Len <= sizeof(uint32_t))
            return;
        const std::string_view text(old.Data() + s.Ref, s.Len);
        s = isName ? PutName(text) : PutStr(text);
    };
    const auto repackPacked = [&](uint64_t& bits) {
        TStr s = UnpackStr(bits);
        repack(s, false);
        bits = PackStr(s);
    };
    for (size_t id = 2; id < FNodes.Size(); ++id) {
        TNode& rec = FNodes[id];
        if (!(rec.Flags & fLive))
            continue;
        repack(rec.Name, true);
        if (rec.Flags & fSlotStr)
            repackPacked(rec.Val);
    }
    for (auto& [node, spill] : FSpill)
        repackPacked(spill.Str);  // 0 (nothing to move) when the string is in the slot
}

namespace {

uint64_t& SpillField(auto& spill, auto field)
{
    using F = decltype(field);
    return field == F::Int ? spill.Int : field == F::Float ? spill.Float : spill.Str;
}

}  // namespace

uint64_t TNodeStore::GetField(TNodeId node, TField field) const
{
    const TNode& rec = N(node);
    if (SlotField(rec) == field)
        return rec.Val;
    if (FSpill.empty())
        return 0;
    auto it = FSpill.find(node);
    if (it == FSpill.end())
        return 0;
    TSpill spill = it->second;
    return SpillField(spill, field);
}

void TNodeStore::SetField(TNodeId node, TField field, uint64_t bits)
{
    TNode& rec = N(node);
    if (SlotField(rec) == field) {
        rec.Val = bits;
        return;
    }
    // The side table's entry for the slot's own field stays 0, so an entry of zeros is no entry.
    if (bits == 0) {
        auto it = FSpill.find(node);
        if (it == FSpill.end())
            return;
        SpillField(it->second, field) = 0;
        if (it->second.Int == 0 && it->second.Float == 0 && it->second.Str == 0)
            FSpill.erase(it);
        return;
    }
    SpillField(FSpill[node], field) = bits;
}

void TNodeStore::Settle(TNodeId node)
{
    TNode& rec = N(node);
    const TField wanted = rec.Kind == jkString ? TField::Str : (rec.Flags & fIsFloat) ? TField::Float : TField::Int;
    const TField current = SlotField(rec);
    if (wanted == current)
        return;
    const uint64_t incoming = GetField(node, wanted);
    const uint64_t outgoing = rec.Val;
    SetField(node, wanted, 0);  // leaves the side table (the slot is still `current`)
    rec.Flags &= uint8_t(~(fSlotFloat | fSlotStr));
    if (wanted == TField::Float)
        rec.Flags |= fSlotFloat;
    else if (wanted == TField::Str)
        rec.Flags |= fSlotStr;
    rec.Val = incoming;
    SetField(node, current, outgoing);
}



std::string_view TNodeStore::SpilledStringValue(TNodeId node) const
{
    // The view points into the side table's entry, never into a copy (a short text lives in it).
    if (FSpill.empty())
        return {};
    auto it = FSpill.find(node);
    return it == FSpill.end() ? std::string_view() : PackedStr(it->second.Str);
}





TTreeData TNodeStore::Data(TNodeId node) const
{
    TTreeData data;
    data.Kind = Kind(node);
    data.Name = Name(node);
    data.StringValue = StringValue(node);
    data.IntValue = IntValue(node);
    data.FloatValue = FloatValue(node);
    data.IsFloat = IsFloat(node);
    data.IsUnsigned = IntIsUnsigned(node);
    return data;
}

void TNodeStore::NotifyData(TNodeId node)
{
    if (N(node).Flags & fAttached)
        for (auto* observer : FObservers)
            observer->NodeDataChanged(node);
}

void TNodeStore::SetKind(TNodeId node, TJsonKind kind)
{
    AboutToChange();
    if (N(node).Kind == uint8_t(kind))
        return;
    RecordData(node);
    N(node).Kind = uint8_t(kind);
    Settle(node);
    NotifyData(node);
}

void TNodeStore::SetName(TNodeId node, std::string_view name)
{
    AboutToChange();
    if (Name(node) == name)
        return;
    RecordData(node);
    Discard(N(node).Name, true);
    N(node).Name = PutName(name);
    NotifyData(node);
}

void TNodeStore::SetStringValue(TNodeId node, std::string_view value)
{
    AboutToChange();
    if (StringValue(node) == value)
        return;
    RecordData(node);
    Discard(StrField(node), false);
    SetField(node, TField::Str, PackStr(PutStr(value)));
    NotifyData(node);
}

void TNodeStore::SetIntValue(TNodeId node, int64_t value, bool isUnsigned)
{
    AboutToChange();
    if (IntValue(node) == value && IntIsUnsigned(node) == isUnsigned)
        return;
    RecordData(node);
    SetField(node, TField::Int, uint64_t(value));
    TNode& rec = N(node);
    if (isUnsigned)
        rec.Flags |= fUnsigned;
    else
        rec.Flags &= uint8_t(~fUnsigned);
    NotifyData(node);
}

void TNodeStore::SetFloatValue(TNodeId node, double value)
{
    AboutToChange();
    if (std::bit_cast<uint64_t>(FloatValue(node)) == std::bit_cast<uint64_t>(value))
        return;
    RecordData(node);
    SetField(node, TField::Float, std::bit_cast<uint64_t>(value));
    NotifyData(node);
}

void TNodeStore::SetIsFloat(TNodeId node, bool isFloat)
{
    AboutToChange();
    TNode& rec = N(node);
    if (bool(rec.Flags & fIsFloat) == isFloat)
        return;
    RecordData(node);
    rec.Flags ^= fIsFloat;
    Settle(node);  // the slot holds the value the flag selects; the other goes to the side table
    NotifyData(node);
}

void TNodeStore::SetData(TNodeId node, const TTreeData& data)
{
    AboutToChange();
    RecordData(node);
    N(node).Kind = uint8_t(data.Kind);
    if (Name(node) != data.Name) {
        Discard(N(node).Name, true);
        N(node).Name = PutName(data.Name);
    }
    if (StringValue(node) != data.StringValue) {
        Discard(StrField(node), false);
        SetField(node, TField::Str, PackStr(PutStr(data.StringValue)));
    }
    SetField(node, TField::Int, uint64_t(data.IntValue));
    SetField(node, TField::Float, std::bit_cast<uint64_t>(data.FloatValue));
    TNode& rec = N(node);
    rec.Flags &= uint8_t(~(fIsFloat | fUnsigned));
    if (data.IsFloat)
        rec.Flags |= fIsFloat;
    if (data.IsUnsigned)
        rec.Flags |= fUnsigned;
    Settle(node);
    NotifyData(node);
}

// --- Flags ----------------------------------------------------------------------------------------

bool TNodeStore::Expanded(TNodeId node) const
{
    return N(node).Flags & fExpanded;
}

void TNodeStore::SetExpanded(TNodeId node, bool expanded)
{
    TNode& rec = N(node);
    if (bool(rec.Flags & fExpanded) == expanded)
        return;
    AboutToChange(true);
    rec.Flags ^= fExpanded;
    if (node != Root()) {
        if (expanded)
            ++FExpandedCount;
        else
            --FExpandedCount;
    }
    if (rec.Flags & fAttached)
        NotifyFlagsChanged(node);
}

bool TNodeStore::Hidden(TNodeId node) const
{
    return N(node).Flags & fHidden;
}

void TNodeStore::SetHidden(TNodeId node, bool hidden)
{
    TNode& rec = N(node);
    if (bool(rec.Flags & fHidden) == hidden)
        return;
    AboutToChange(true);
    rec.Flags ^= fHidden;
    if (rec.Flags & fAttached)
        NotifyFlagsChanged(node);
}

void TNodeStore::NotifyFlagsChanged(TNodeId node)
{
    if (FUpdateCount == 0) {
        for (auto* observer : FObservers)
            observer->NodeFlagsChanged(node);
        return;
    }
    if (!FFlagsToldInBracket) {
        // The first flag change of the bracket: which observers hear each is noted for the rest.
        FFlagsToldInBracket = true;
        FAnyWantsEachFlag = false;
        for (auto* observer : FObservers) {
            if (observer->WantsEachFlagInBracket()) {
                FAnyWantsEachFlag = true;
                observer->NodeFlagsChanged(node);
            } else {
                observer->FlagsChangedInBracket();
            }
        }
        return;
    }
    if (!FAnyWantsEachFlag)
        return;  // a filter or an expand-all of millions of nodes: no call per node
    for (auto* observer : FObservers)
        if (observer->WantsEachFlagInBracket())
            observer->NodeFlagsChanged(node);
}

bool TNodeStore::SetFlagChangesPart(const TFlagChanges& changes, TFlagApplyCursor& cursor, size_t count)
{
    const size_t total = changes.Size();
    if (cursor.Done >= total)
        return false;
    AboutToChange(true);
    // Sets or clears `flag` on the listed nodes [from, to) that are attached and have it otherwise; how
    // many did.
    const auto apply = [this](const TBigArray<TNodeId>& ids, size_t from, size_t to, uint8_t flag, bool on) {
        const uint8_t want = on ? flag : 0;
        size_t changed = 0;
        for (size_t i = from; i < to; ++i) {
            const TNodeId node = ids[i];
            if (node <= Root() || node >= FNodes.Size())
                continue;
            TNode& rec = FNodes[node];
            if ((rec.Flags & (fLive | fAttached)) != (fLive | fAttached) || (rec.Flags & flag) == want)
                continue;
            rec.Flags ^= flag;
            ++changed;
        }
        return changed;
    };
    const size_t end = total - cursor.Done <= count ? total : cursor.Done + count;
    // The three lists one after another: [0, e) Expand, [e, e + h) Hide, then Show.
    const size_t e = changes.Expand.Size();
    const size_t h = changes.Hide.Size();
    const auto part = [&](size_t first, size_t size) {
        const size_t from = std::clamp(cursor.Done, first, first + size) - first;
        const size_t to = std::clamp(end, first, first + size) - first;
        return std::pair(from, to);
    };
    auto [ef, et] = part(0, e);
    const size_t expanded = apply(changes.Expand, ef, et, fExpanded, true);
    FExpandedCount += expanded;
    cursor.Expanded += expanded;
    auto [hf, ht] = part(e, h);
    cursor.Hidden += apply(changes.Hide, hf, ht, fHidden, true);
    auto [sf, st] = part(e + h, changes.Show.Size());
    cursor.Shown += apply(changes.Show, sf, st, fHidden, false);
    cursor.Done = end;
    return end < total;
}

void TNodeStore::ApplyFlagChanges(const TFlagChanges& changes, TFlagApplyCursor* cursor)
{
    TFlagApplyCursor whole;
    TFlagApplyCursor& at = cursor ? *cursor : whole;
    SetFlagChangesPart(changes, at, SIZE_MAX);
    if (at.Expanded + at.Hidden + at.Shown == 0)
        return;
    for (auto* observer : FObservers)
        observer->FlagsChangedAtOnce(at.Hidden > 0);
}

// --- Structure (changing) -------------------------------------------------------------------------

TNodeId TNodeStore::CreateNode(TJsonKind kind)
{
    AboutToChange();
    TNodeId id;
    if (FFreeIds != NoNode) {
        id = FFreeIds;
        FFreeIds = FNodes[id].Parent;
        FNodes[id] = TNode();
    } else {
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

void TNodeStore::Renumber(TNodeId parent, uint32_t from)
{
    const TChildList* list = ListOf(N(parent));
    if (!list)
        return;
    const TNodeId* ids = &FChildPool[list->Start];
    for (uint32_t i = from; i < list->Count; ++i)
        FNodes[ids[i]].Row = i;
}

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
        size.Bytes += sizeof(TNode) + (rec.Name.Len > sizeof(uint32_t) ? rec.Name.Len : 0) +
                      (str.Len > sizeof(uint32_t) ? str.Len : 0);
        if (const TChildList* list = ListOf(rec))
            size.Bytes += sizeof(TChildList) + list->Capacity * sizeof(TNodeId);
    }
    return size;
}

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

void TNodeStore::InsertNodes(TNodeId parent, uint32_t row, std::span<const TNodeId> nodes)
{
    AboutToChange();
    if (!IsValid(parent))
        throw std::logic_error("InsertNodes: the parent is not a node");
    for (TNodeId node : nodes)
        if (!IsValid(node) || node == Root() || N(node).Parent != NoNode || node == parent)
            throw std::logic_error("InsertNodes: the nodes must be detached");
    if (nodes.empty())
        return;
    NoteUnrecordedChange(parent);
    const bool attached = N(parent).Flags & fAttached;
    row = std::min(row, ChildCount(parent));
    const auto last = uint32_t(row + nodes.size() - 1);
    if (attached)
        for (auto* observer : FObservers)
            observer->RowsAboutToBeInserted(parent, row, last);
    EnsureList(parent);
    ListMakeRoom(parent, uint32_t(nodes.size()));
    TChildList& list = FChildLists[N(parent).ChildList - 1];
    TNodeId* ids = &FChildPool[list.Start];
    std::memmove(ids + row + nodes.size(), ids + row, (list.Count - row) * sizeof(TNodeId));
    std::memcpy(ids + row, nodes.data(), nodes.size() * sizeof(TNodeId));
    list.Count += uint32_t(nodes.size());
    for (TNodeId node : nodes)
        N(node).Parent = parent;
    Renumber(parent, row);
    if (attached) {
        size_t bytes = 0;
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

void TNodeStore::MoveAfter(TNodeId node, TNodeId after)
{
    const TNodeId target = N(after).Parent;
    if (node == after || N(node).Parent == NoNode || target == NoNode)
        return;
    MoveNode(node, target, N(after).Row + 1);
}

void TNodeStore::MoveNode(TNodeId node, TNodeId target, uint32_t destination)
{
    AboutToChange();
    if (!IsValid(node) || !IsValid(target) || node == Root())
        throw std::logic_error("MoveNode: not a node that can move");
    const TNodeId source = N(node).Parent;
    if (source == NoNode)
        throw std::logic_error("MoveNode: the node has no parent");
    if (bool(N(node).Flags & fAttached) != bool(N(target).Flags & fAttached))
        throw std::logic_error("MoveNode: both nodes must be in the same tree");
    for (TNodeId p = target; p != NoNode; p = N(p).Parent)
        if (p == node)
            throw std::logic_error("MoveNode: a node cannot move into its own subtree");
    destination = std::min(destination, ChildCount(target));
    const uint32_t from = N(node).Row;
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
        TChildList& targetList = FChildLists[N(target).ChildList - 1];
        TNodeId* targetIds = &FChildPool[targetList.Start];
        std::memmove(targetIds + insertAt + 1, targetIds + insertAt, (targetList.Count - insertAt) * sizeof(TNodeId));
        targetIds[insertAt] = node;
        ++targetList.Count;
        N(node).Parent = target;
        Renumber(source, from);
        Renumber(target, insertAt);
        if (sourceList.Count == 0)
            ListFree(source);
    }
    if (attached)
        for (auto* observer : FObservers)
            observer->RowsMoved(source, from, from, target, destination);
}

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
        const uint32_t row = N(order[i]).Row;
        if (seen[row])
            throw std::logic_error("SetChildOrder: the order must name every child once");
        seen[row] = true;
        same = same && row == i;
    }
    if (same)
        return;
    NoteUnrecordedChange(parent);
    const bool attached = N(parent).Flags & fAttached;
    if (attached && FJournal) {
        const std::span<const TNodeId> children = Children(parent);
        TStoreChange change;
        change.Type = TStoreChange::TType::Order;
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

void TNodeStore::ReleaseId(TNodeId node)
{
    ListFree(node);
    TNode& rec = N(node);
    Discard(rec.Name, true);
    Discard(StrField(node), false);
    if (!FSpill.empty())
        FSpill.erase(node);
    if (rec.Flags & fExpanded)
        --FExpandedCount;
    if (FLoadingMarks && (rec.Flags & fAttached))
        --FLoadMarked;
    rec = TNode();
    --FLiveCount;
    if (FSelected == node)
        FSelected = NoNode;
    if (FFocused == node)
        FFocused = NoNode;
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
    for (TNodeId node = deepestFirst(top); node != NoNode;) {
        TNodeId next = NoNode;
        if (node != top) {
            const TNodeId parent = N(node).Parent;
            const TNodeId sibling = ChildAt(parent, N(node).Row + 1);
            next = sibling != NoNode ? deepestFirst(sibling) : parent;
        }
        const bool wasHidden = N(node).Flags & fHidden;
        for (auto* observer : FObservers)
            observer->NodeFreed(node, wasHidden);
        ReleaseId(node);
        node = next;
    }
}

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
    count = std::min(count, total - first);
    const bool attached = N(parent).Flags & fAttached;
    if (attached && FJournal) {
        // Kept for undo: the nodes leave the tree, the journal holds them.
        TStoreChange change;
        change.Type = TStoreChange::TType::Detached;
        change.Parent = parent;
        change.Row = first;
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
        N(child).Parent = NoNode;
        FreeSubtree(child);
    }
    if (attached)
        for (auto* observer : FObservers)
            observer->RowsRemoved(parent, first, first + count - 1);
    MaybeCompactArena();
}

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
    size_t bytes = sizeof(TStoreJournal) + Changes.capacity() * sizeof(TStoreChange);
    for (const TStoreChange& change : Changes)
        bytes += change.Nodes.capacity() * sizeof(TNodeId) + change.Data.Name.capacity() +
                 change.Data.StringValue.capacity() + change.HeldBytes;
    return bytes;
}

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
        for (size_t i = 0; i < change.Nodes.size(); ++i)
            if (ChildAt(change.Parent, uint32_t(change.Row + i)) != change.Nodes[i])
                throw std::logic_error("ApplyJournal: the tree does not match the journal");
        std::vector<TNodeId> removed;
        DetachChildren(change.Parent, change.Row, uint32_t(change.Nodes.size()), removed, change.HeldBytes);
        change.Type = TType::Detached;
        return change.Parent;
    }
    case TType::Detached:
        InsertNodes(change.Parent, change.Row, change.Nodes);
        change.Type = TType::Attached;
        return change.Nodes.empty() ? change.Parent : change.Nodes.front();
    case TType::Moved: {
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

TNodeId TNodeStore::ApplyJournal(TStoreJournal& journal)
{
    if (FJournal)
        throw std::logic_error("ApplyJournal: a journal is recording");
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
        for (TNodeId node : change.Nodes)
            if (IsValid(node) && N(node).Parent == NoNode && !(N(node).Flags & fAttached))
                FreeSubtree(node);
    }
    journal.Changes.clear();
    journal.Changes.shrink_to_fit();
    journal.Done = true;
    MaybeCompactArena();
}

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

// --- Update brackets and observers ----------------------------------------------------------------

void TNodeStore::BeginUpdate()
{
    if (FUpdateCount++ == 0) {
        FFlagsToldInBracket = false;
        FBracketChanged = false;
        for (auto* observer : FObservers)
            observer->UpdateBegun();
    }
}

void TNodeStore::EndUpdate()
{
    // A bracket that changed only flags (expanding ancestors, a filter's marks) frees and compacts
    // nothing when it closes: a reader of the records may go on.
    AboutToChange(!FBracketChanged);
    if (FUpdateCount == 0)
        return;
    if (--FUpdateCount == 0) {
        MaybeCompactArena();
        if (FPendingFreeIds != NoNode) {
            FNodes[FPendingFreeLast].Parent = FFreeIds;
            FFreeIds = std::exchange(FPendingFreeIds, NoNode);
            FPendingFreeLast = NoNode;
        }
        for (auto* observer : FObservers)
            observer->UpdateEnded();
    }
}

void TNodeStore::AddObserver(INodeStoreObserver* observer) const
{
    if (std::find(FObservers.begin(), FObservers.end(), observer) == FObservers.end()) {
        FObservers.push_back(observer);
        FFlagsToldInBracket = false;  // the newcomer learns of the bracket's next flag change
    }
}

void TNodeStore::RemoveObserver(INodeStoreObserver* observer) const
{
    std::erase(FObservers, observer);
}

void TNodeStore::AddChangeGate(IStoreChangeGate* gate)
{
    if (std::find(FChangeGates.begin(), FChangeGates.end(), gate) == FChangeGates.end())
        FChangeGates.push_back(gate);
}

void TNodeStore::RemoveChangeGate(IStoreChangeGate* gate)
{
    std::erase(FChangeGates, gate);
}

size_t TNodeStore::MemoryUsage() const
{
    size_t bytes = FNodes.Size() * sizeof(TNode) + FChildLists.Size() * sizeof(TChildList) +
                   FChildPool.Size() * sizeof(TNodeId) + FArena.Size();
    bytes += FSpill.size() * (sizeof(TNodeId) + sizeof(TSpill) + 2 * sizeof(void*));
    bytes += FNameSet.capacity() * sizeof(TStr);
    return bytes;
}

void TNodeStore::Reserve(size_t count)
{
    AboutToChange();
    FNodes.Reserve(FNodes.Size() + count);
}

void TNodeStore::ReserveChildren(TNodeId node, uint32_t count)
{
    AboutToChange();
    EnsureList(node);
    const uint32_t have = FChildLists[N(node).ChildList - 1].Count;
    if (count > have)
        ListMakeRoom(node, count - have);
}
