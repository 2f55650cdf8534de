// The document's tree of nodes: reading the structure, the compact records and the string arena, the
// expanded and hidden flags (one by one and in bulk), update brackets and observers. Changes of
// structure and the journal: NodeStoreEdits.cpp; clearing, loading and adoption: NodeStoreLoading.cpp.
#include "editor/store/NodeStore.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "base/TextHash.h"

// Ids below 2 are set aside and the root's record is one of them, so document nodes start at id 2,
// where CompactArena begins its walk. The root starts expanded without being counted in
// FExpandedCount, which matches the exception SetExpanded makes for it.
TNodeStore::TNodeStore()
{
    FNodes.Grow(2);
    FNodes[Root()].Flags = fLive | fAttached | fExpanded;
}

TNodeStore::~TNodeStore() = default;

// --- Structure (reading) --------------------------------------------------------------------------

TNodeId TNodeStore::RootNode() const
{
    // The document's top node is the root's first child, so an empty tree gives NoNode.
    return ChildAt(Root(), 0);
}

bool TNodeStore::IsValid(TNodeId node) const
{
    // The range test comes before the flag test, since an id beyond the array has no record to
    // read.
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

// ChildList holds the list's index plus one, so that 0 can mean no list. FFreeChildLists uses the
// same encoding: a value of 3 names list index 2, and that list's Start holds the next link.
TNodeStore::TChildList& TNodeStore::EnsureList(TNodeId node)
{
    if (!N(node).ChildList) {
        uint32_t index;
        if (FFreeChildLists != 0) {
            index = FFreeChildLists - 1;
            // The link must be read from Start before the entry is reset, or the rest of the free
            // chain would be lost.
            FFreeChildLists = FChildLists[index].Start;
            FChildLists[index] = TChildList();
        } else {
            index = uint32_t(FChildLists.Grow(1));
        }
        N(node).ChildList = index + 1;
    }
    return FChildLists[N(node).ChildList - 1];
}

// Makes the node's list able to take `extra` more ids without changing Count. The node must
// already have a list (EnsureList), because ChildList - 1 is used as an index unchecked.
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
        // Growth at least doubles the range, so repeated appends seldom come back here. A full
        // list of 4 that needs 1 more has needed = 5, so grow = max(5, 8) - 4 = 4 and the capacity
        // becomes 8.
        const size_t grow = std::max<size_t>(needed, size_t(list->Capacity) * 2) - list->Capacity;
        FChildPool.Grow(grow);
        list->Capacity += uint32_t(grow);
        return;
    }
    // Compaction is worth a full copy only when abandoned entries number over about a million and
    // also fill more than half the pool. Both figures count entries, not bytes.
    if (FChildPoolGarbage > (size_t(1) << 20) && FChildPoolGarbage > FChildPool.Size() / 2) {
        CompactChildPool();
        list = &FChildLists[N(node).ChildList - 1];
    }
    // After a compaction Capacity equals Count, so doubling starts from the tight size. A list
    // without any room yet gets at least 4 entries.
    const size_t capacity = std::max<size_t>({needed, size_t(list->Capacity) * 2, 4});
    // Start is a 32-bit offset, so the whole pool, abandoned ranges included, has to stay within
    // what it can address.
    if (FChildPool.Size() + capacity > UINT32_MAX)
        throw std::length_error("Too many nodes for the node store");
    const size_t start = FChildPool.Grow(capacity);
    if (list->Count)
        std::memcpy(&FChildPool[start], &FChildPool[list->Start], list->Count * sizeof(TNodeId));
    // The old range is added to the garbage before Capacity is overwritten; afterwards its size
    // would no longer be known.
    FChildPoolGarbage += list->Capacity;
    list->Start = uint32_t(start);
    list->Capacity = uint32_t(capacity);
}

// Gives up the node's child range and puts the list entry on the free chain. The child records
// themselves are not touched, so their Parent and Row still say what they said before.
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
    // A freed entry has Count and Capacity 0 and uses Start only as the chain link.
    // CompactChildPool depends on this: it skips lists with Count 0 and leaves their Start alone.
    list = TChildList();
    list.Start = FFreeChildLists;
    FFreeChildLists = rec.ChildList;
    rec.ChildList = 0;
}

// Old and new pool exist side by side during the copy, so this needs memory for both. Afterwards
// every list is exactly as large as its contents, and room reserved for a still empty list is
// gone.
void TNodeStore::CompactChildPool()
{
    // Copies every live list, tightly, into a new pool in list order.
    size_t live = 0;
    for (size_t i = 0; i < FChildLists.Size(); ++i)
        live += FChildLists[i].Count;
    TBigArray<TNodeId> pool;
    // A quarter of slack lets appends go on for a while without growing the new pool: 1000 live
    // ids reserve 1000 + 250 + 16 = 1266. Reserving before the first Start is rewritten means a
    // failure here leaves the lists as they were.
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

// A row past the end gives NoNode rather than an error, so callers can step through the rows until
// NoNode appears, as ContainerHeight does.
TNodeId TNodeStore::ChildAt(TNodeId parent, uint32_t row) const
{
    const TChildList* list = ListOf(N(parent));
    return list && row < list->Count ? FChildPool[list->Start + row] : NoNode;
}

uint32_t TNodeStore::RowOf(TNodeId node) const
{
    return N(node).Row;
}


// Takes constant time because each node stores its own row. This holds only while Row equals the
// node's index in its parent's list.
TNodeId TNodeStore::NextSibling(TNodeId node) const
{
    const TNodeId parent = N(node).Parent;
    return parent == NoNode ? NoNode : ChildAt(parent, N(node).Row + 1);
}

TNodeId TNodeStore::PrevSibling(TNodeId node) const
{
    const TNodeId parent = N(node).Parent;
    // Row 0 is tested first because Row is unsigned and subtracting 1 would wrap around.
    return parent == NoNode || N(node).Row == 0 ? NoNode : ChildAt(parent, N(node).Row - 1);
}

// Steps in preorder: first child, else the next sibling of the node or of its nearest ancestor
// that has one. Climbing stops at `within`. In A(B(C), D) the step from C climbs to B and yields
// D, but with `within` = B it ends with NoNode.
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

// The root is level 0 and the document's top node level 1. The climb also ends at NoNode, so in a
// detached subtree the level counts from that subtree's own top. The cost grows with the depth.
uint32_t TNodeStore::LevelOf(TNodeId node) const
{
    uint32_t level = 0;
    while (node != Root() && node != NoNode) {
        ++level;
        node = N(node).Parent;
    }
    return level;
}

// Counts nested containers: 0 for a scalar, 1 for an empty array, 2 for [[1], {}]. The explicit
// stack keeps very deep documents from exhausting the call stack, and its size is the nesting
// depth of the container being visited.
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
        // Next is advanced in the frame before any push, so the walk resumes at the following
        // child once this one's subtree is done.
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
    // Len and Ref are 32 bits wide. A text of up to 4 bytes lives in Ref itself and takes no arena
    // space; a longer one has its arena offset there.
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
            // The shifts put the first byte lowest, which is its place in memory on a
            // little-endian machine: "ab" becomes 0x6261. Elsewhere the copy keeps the same byte
            // order. Unused bytes stay 0 either way.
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
        // The limit is on the arena's full size, discarded strings included, since offsets must
        // reach the last byte.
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

// Looks the name up in an open-addressing table and returns the stored copy when there is one, so
// repeated keys share their characters. Names short enough to sit in the record gain nothing from
// sharing and bypass the table; that also leaves Len 0 free to mark an empty slot.
TNodeStore::TStr TNodeStore::PutName(std::string_view name)
{
    if (name.size() <= sizeof(uint32_t) || name.size() > MaxSharedNameLength)
        return PutStr(name);
    if (FNameSet.empty())
        FNameSet.resize(1024);
    // Masking works as a modulo because the table starts at 1024 slots and only doubles, so its
    // size is a power of two.
    size_t mask = FNameSet.size() - 1;
    size_t i = HashText(name) & mask;
    while (FNameSet[i].Len != 0) {
        if (Str(FNameSet[i]) == name)
            return FNameSet[i];
        i = (i + 1) & mask;
    }
    const TStr s = PutStr(name);
    // Once the table is full, a new name is still stored but not entered, so later uses of it get
    // copies of their own. Names already in the table go on being shared.
    if (FNameSetCount >= MaxSharedNames)
        return s;
    FNameSet[i] = s;
    // The table stays at most half full, which keeps probes short and guarantees an empty slot
    // that ends them. With 1024 slots the 513th name gives 1026 > 1024 and doubles the table.
    if (++FNameSetCount * 2 > FNameSet.size()) {
        std::vector<TStr> old(FNameSet.size() * 2);
        old.swap(FNameSet);
        mask = FNameSet.size() - 1;
        for (const TStr& entry : old) {
            if (entry.Len == 0)
                continue;
            // Slots depend on the table size, so every entry is hashed again with the new mask.
            // Only the Len and Ref pairs move; the characters stay where they are in the arena.
            size_t j = HashText(Str(entry)) & mask;
            while (FNameSet[j].Len != 0)
                j = (j + 1) & mask;
            FNameSet[j] = entry;
        }
    }
    return s;
}

// Only adds to the garbage count; the bytes stay in the arena until CompactArena. Texts of up to 4
// bytes never took any.
void TNodeStore::Discard(const TStr& s, bool isName)
{
    // Shared names may still serve other nodes; only names too long to be shared are counted.
    if (s.Len > sizeof(uint32_t) && (!isName || s.Len > MaxSharedNameLength))
        FArenaGarbage += s.Len;
}

// Compaction moves the strings, so views into the arena do not survive it, and it waits until no
// update bracket is open. A 40 MiB arena is compacted only once more than 20 MiB of it is counted
// as garbage.
void TNodeStore::MaybeCompactArena()
{
    if (FUpdateCount == 0 && FArenaGarbage > ArenaCompactionThreshold && FArenaGarbage > FArena.Size() / 2)
        CompactArena();
}

void TNodeStore::CompactArena()
{
    // Every live node's strings move into a new arena; names are shared anew.
    TBigArray<char> old = std::move(FArena);
    // The table's entries refer to offsets in the old arena, so it must be emptied before the
    // first PutName. PutName then builds it again from 1024 slots.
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
        // The test is for live, not attached: detached nodes that are still kept need their
        // strings moved too, or their offsets would point into the discarded arena.
        if (!(rec.Flags & fLive))
            continue;
        repack(rec.Name, true);
        // Val is a packed string only under fSlotStr. Otherwise it holds number bits, which must
        // not be taken for a length and an offset.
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

// A node's integer, float and string values share one slot in the record. The one not in the slot
// is looked up in FSpill, and a missing entry reads as 0, which SetField relies on when it drops
// zeros.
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
    // SpillField hands out a mutable reference, so this const method gives it a copy.
    TSpill spill = it->second;
    return SpillField(spill, field);
}

// Writes to the slot when it currently holds this field, else to the side table. Nodes with a
// single non-zero value therefore need no side entry, provided that value is in the slot.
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

// Swaps values so that the slot holds the one that the kind and fIsFloat select. With Int 3 in the
// slot and Float 1.5 aside, setting fIsFloat brings 1.5 into the slot and moves 3 to the side
// table, so switching back loses nothing.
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
    // Must follow the change of the slot flags. Before it, SetField would still find `current` in
    // the slot and overwrite the value just brought in.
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





// Gathers all three values whatever the kind, so passing the result to SetData also carries over
// those the kind does not use.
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
    // Observers hear only of nodes in the tree; edits to a detached subtree pass silently.
    if (N(node).Flags & fAttached)
        for (auto* observer : FObservers)
            observer->NodeDataChanged(node);
}

void TNodeStore::SetKind(TNodeId node, TJsonKind kind)
{
    AboutToChange();
    if (N(node).Kind == uint8_t(kind))
        return;
    // The journal needs the record as it was, so recording comes before the first write; the other
    // data setters keep the same order. Returning early on an equal value keeps an edit without
    // effect from creating an undo step.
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
    // The old name has to be counted as garbage before PutName's result replaces it.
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
    // SetField picks the slot or the side table, so a text given to a node that is not a string is
    // kept and returns if the kind later becomes jkString.
    SetField(node, TField::Str, PackStr(PutStr(value)));
    NotifyData(node);
}

void TNodeStore::SetIntValue(TNodeId node, int64_t value, bool isUnsigned)
{
    AboutToChange();
    // The signedness is part of the value: the same 64 bits with the other flag count as a change.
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
    // Comparing bits makes 0.0 to -0.0 a change, and setting the same NaN again no change; with ==
    // a NaN would never equal itself.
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

// Replaces everything with one journal record and one notification, where separate setters would
// make several. It does not test for equality first, so identical data is recorded and reported as
// well.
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
    // Kind has already changed, but the slot flags have not, so these writes still go to the right
    // places. Settle rearranges the slot once, after the new fIsFloat is known.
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
    // Passing true marks a change of flags only, as opposed to one of data or structure. Nothing
    // is recorded here, so undo does not bring back the expanded state.
    AboutToChange(true);
    rec.Flags ^= fExpanded;
    // FExpandedCount leaves the root out, as the constructor and SetFlagChangesPart do. Detached
    // nodes are counted here but not reported.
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

// Outside a bracket every observer hears of each node. Inside one, only observers that ask for
// each flag do; the others get a single FlagsChangedInBracket at the first change and can catch up
// when the bracket ends.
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

// Applies up to `count` entries from where the cursor stands and returns whether any remain, so a
// long change can be spread over several calls. The same unchanged lists and cursor must be passed
// each time. Observers are not told here; ApplyFlagChanges does that.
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
            // Entries for the root or beyond the array are passed over, as are nodes not live or
            // not attached. A node listed twice is flipped and counted once, because the second
            // time its flag already has the wanted value.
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
    // Comparing the remainder with `count` avoids the overflow that cursor.Done + count would have
    // when ApplyFlagChanges passes SIZE_MAX.
    const size_t end = total - cursor.Done <= count ? total : cursor.Done + count;
    // The three lists one after another: [0, e) Expand, [e, e + h) Hide, then Show.
    const size_t e = changes.Expand.Size();
    const size_t h = changes.Hide.Size();
    // Cuts the range [cursor.Done, end) down to one list and makes it relative to that list. With
    // 3 to expand, 4 to hide, 2 to show, Done = 2 and count = 3, end is 5: Expand gets [2, 3),
    // Hide [0, 2), and Show an empty range.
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
    // Show comes after Hide, so a node in both lists ends up visible.
    cursor.Shown += apply(changes.Show, sf, st, fHidden, false);
    cursor.Done = end;
    return end < total;
}

// Applies whatever is left, all of it when there is no cursor, then tells the observers once.
void TNodeStore::ApplyFlagChanges(const TFlagChanges& changes, TFlagApplyCursor* cursor)
{
    TFlagApplyCursor whole;
    TFlagApplyCursor& at = cursor ? *cursor : whole;
    SetFlagChangesPart(changes, at, SIZE_MAX);
    // The cursor's counts include the earlier parts, so changes made by those are still reported
    // even if this last call altered nothing.
    if (at.Expanded + at.Hidden + at.Shown == 0)
        return;
    for (auto* observer : FObservers)
        observer->FlagsChangedAtOnce(at.Hidden > 0);
}

// --- Update brackets and observers ----------------------------------------------------------------

void TNodeStore::BeginUpdate()
{
    // Only the outermost bracket resets the bracket's state and informs the observers; nested ones
    // merely count.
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
    // An end without a matching begin is ignored, which keeps the count from going negative.
    if (FUpdateCount == 0)
        return;
    if (--FUpdateCount == 0) {
        // The count is already 0 here, as MaybeCompactArena requires. Observers are told last,
        // when strings and free ids are settled and they can read the store again.
        MaybeCompactArena();
        if (FPendingFreeIds != NoNode) {
            // Free ids are chained through Parent, and the ids freed during the bracket go in
            // front of the older ones. With 9 -> 7 pending and 4 free, the Parent of 7 becomes 4
            // and the chain reads 9 -> 7 -> 4. Knowing the last pending id spares a walk along the
            // chain.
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
    // Adding an observer twice has no effect, so it is not called twice and one RemoveObserver is
    // enough.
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
    // Counts elements in use, not reserved capacity, and includes garbage in the pool and the
    // arena. The two pointers per side-table entry are an estimate of the map's own overhead.
    size_t bytes = FNodes.Size() * sizeof(TNode) + FChildLists.Size() * sizeof(TChildList) +
                   FChildPool.Size() * sizeof(TNodeId) + FArena.Size();
    bytes += FSpill.size() * (sizeof(TNodeId) + sizeof(TSpill) + 2 * sizeof(void*));
    bytes += FNameSet.capacity() * sizeof(TStr);
    return bytes;
}

void TNodeStore::Reserve(size_t count)
{
    AboutToChange();
    // `count` is the number of nodes to come on top of those already there.
    FNodes.Reserve(FNodes.Size() + count);
}

void TNodeStore::ReserveChildren(TNodeId node, uint32_t count)
{
    AboutToChange();
    // ListMakeRoom needs an existing list, so one is made first, even for a count of 0.
    EnsureList(node);
    // Here `count` is the total number of children expected, unlike in Reserve: with 3 present and
    // a count of 10, room is made for 7 more.
    const uint32_t have = FChildLists[N(node).ChildList - 1].Count;
    if (count > have)
        ListMakeRoom(node, count - have);
}
