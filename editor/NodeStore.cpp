// The document's tree of nodes: compact records, child lists, the string arena and notifications.
#include "editor/NodeStore.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

// Byte storage for the strings of the nodes: chunks of 1 MiB filled front to back, a string never
// spanning two chunks; a string longer than a chunk gets a chunk of its own. A position is
// chunk index << 20 | offset, so the arena holds at most 4096 chunks.
class TNodeStore::TArena {
public:
    static constexpr uint32_t ChunkBits = 20;
    static constexpr size_t ChunkSize = size_t(1) << ChunkBits;
    // The chunk index gets the 12 bits that the 20 offset bits leave of a 32-bit position.
    static constexpr size_t MaxChunks = size_t(1) << (32 - ChunkBits);

    // Returns the position of the copied text, to be resolved with At(). Example: with three
    // chunks and 5 bytes used in the last one, the position is 2 << 20 | 5 = 2097157. Nothing is
    // ever taken back singly; only Clear() releases bytes.
    uint32_t Put(std::string_view text)
    {
        const size_t len = text.size();
        if (len > ChunkSize) {
            // The limit is checked before anything changes, so a refused string leaves the arena
            // as it was.
            NeedChunk();
            FChunks.push_back(std::make_unique<char[]>(len));
            std::memcpy(FChunks.back().get(), text.data(), len);
            FUsed = ChunkSize;  // the next string starts a new chunk
            FBytes += len;
            // The offset is zero, so At() finds the start of the text even though its length would
            // not fit in the offset bits.
            return uint32_t((FChunks.size() - 1) << ChunkBits);
        }
        // The unused tail of the current chunk is given up when the text does not fit, which keeps
        // each string contiguous.
        if (FChunks.empty() || ChunkSize - FUsed < len) {
            NeedChunk();
            FChunks.push_back(std::make_unique<char[]>(ChunkSize));
            FUsed = 0;
            FBytes += ChunkSize;
        }
        const uint32_t pos = uint32_t(((FChunks.size() - 1) << ChunkBits) | FUsed);
        std::memcpy(FChunks.back().get() + FUsed, text.data(), len);
        FUsed += len;
        return pos;
    }

    const char* At(uint32_t pos) const
    {
        return FChunks[pos >> ChunkBits].get() + (pos & (ChunkSize - 1));
    }

    void Clear()
    {
        FChunks.clear();
        FChunks.shrink_to_fit();
        FUsed = 0;
        FBytes = 0;
    }

    size_t Bytes() const { return FBytes + FChunks.capacity() * sizeof(FChunks[0]); }

private:
    void NeedChunk() const
    {
        if (FChunks.size() >= MaxChunks)
            throw std::length_error("The document's text is too large for the node store");
    }

    std::vector<std::unique_ptr<char[]>> FChunks;
    size_t FUsed = 0;
    size_t FBytes = 0;
};

TNodeStore::TNodeStore() : FArena(std::make_unique<TArena>())
{
    FNodes.resize(2);
    FNodes[Root()].Flags = fLive | fAttached | fExpanded;
}

// Defined here because destroying FArena needs the complete TArena, which only this file has.
TNodeStore::~TNodeStore() = default;

// --- Structure (reading) --------------------------------------------------------------------------

TNodeId TNodeStore::RootNode() const
{
    // The document's root node is the first child of the invisible root; NoNode when the document
    // is empty.
    return ChildAt(Root(), 0);
}

// Accepts any number, ids past the end included. A released id fails because ReleaseId resets its
// record, but once CreateNode reuses the id it is valid again and names another node.
bool TNodeStore::IsValid(TNodeId node) const
{
    return node != NoNode && node < FNodes.size() && (FNodes[node].Flags & fLive);
}

bool TNodeStore::IsAttached(TNodeId node) const
{
    return IsValid(node) && (N(node).Flags & fAttached);
}

TNodeId TNodeStore::ParentOf(TNodeId node) const
{
    return N(node).Parent;
}

const std::vector<TNodeId>* TNodeStore::ChildVectorOrNull(const TNode& node) const
{
    // ChildList holds the index plus one, so that 0 can mean "no list": a value of 3 refers to
    // FChildLists[2].
    return node.ChildList ? &FChildLists[node.ChildList - 1] : nullptr;
}

// Gives the node a list if it has none. Adding one can reallocate FChildLists, so a reference from
// an earlier call must not be used after this. Recycled entries are empty, since each place that
// returns an index also swaps its vector out.
std::vector<TNodeId>& TNodeStore::ChildVector(TNode& node)
{
    if (!node.ChildList) {
        uint32_t index;
        if (!FFreeChildLists.empty()) {
            index = FFreeChildLists.back();
            FFreeChildLists.pop_back();
        } else {
            index = uint32_t(FChildLists.size());
            FChildLists.emplace_back();
        }
        node.ChildList = index + 1;
    }
    return FChildLists[node.ChildList - 1];
}

uint32_t TNodeStore::ChildCount(TNodeId node) const
{
    const auto* list = ChildVectorOrNull(N(node));
    return list ? uint32_t(list->size()) : 0;
}

TNodeId TNodeStore::ChildAt(TNodeId parent, uint32_t row) const
{
    const auto* list = ChildVectorOrNull(N(parent));
    // A row past the end gives NoNode, which lets callers step through the rows until they meet it
    // and lets NextSibling skip its own bounds check.
    return list && row < list->size() ? (*list)[row] : NoNode;
}

uint32_t TNodeStore::RowOf(TNodeId node) const
{
    return N(node).Row;
}

std::span<const TNodeId> TNodeStore::Children(TNodeId node) const
{
    const auto* list = ChildVectorOrNull(N(node));
    return list ? std::span<const TNodeId>(*list) : std::span<const TNodeId>();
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

// Walks in pre-order without a stack: first child, else the next sibling of the nearest ancestor
// that has one, never leaving `within`. Example: A has children B and C, and B has child D. From D
// the climb reaches B and returns C; from C it reaches A, which is `within`, and returns NoNode.
TNodeId TNodeStore::NextInTreeOrder(TNodeId node, TNodeId within) const
{
    if (const auto* list = ChildVectorOrNull(N(node)); list && !list->empty())
        return list->front();
    while (node != within && node != NoNode) {
        const TNode& rec = N(node);
        if (rec.Parent == NoNode)
            return NoNode;
        // The parent surely has a list here, because this node is in it.
        const auto& siblings = FChildLists[N(rec.Parent).ChildList - 1];
        if (rec.Row + 1 < siblings.size())
            return siblings[rec.Row + 1];
        node = rec.Parent;
    }
    return NoNode;
}

// The invisible root is level 0 and the document's root node level 1. The top of a detached
// subtree also counts as level 1, since the count goes up before the missing parent ends the loop.
uint32_t TNodeStore::LevelOf(TNodeId node) const
{
    uint32_t level = 0;
    while (node != Root() && node != NoNode) {
        ++level;
        node = N(node).Parent;
    }
    return level;
}

// --- Records --------------------------------------------------------------------------------------

std::string_view TNodeStore::Str(const TStr& s) const
{
    // A string no longer than the Ref field is kept in the field itself, and the view then points
    // into the node's record. Such a view ends when FNodes reallocates or the string is replaced.
    // The test must stay the same as in PutStr, or inline bytes would be taken for an arena
    // position.
    if (s.Len <= sizeof(s.Ref))
        return {reinterpret_cast<const char*>(&s.Ref), s.Len};
    return {FArena->At(s.Ref), s.Len};
}

TNodeStore::TStr TNodeStore::PutStr(std::string_view text)
{
    if (text.size() > UINT32_MAX)
        throw std::length_error("A string is too large for the node store");
    TStr s;
    s.Len = uint32_t(text.size());
    if (s.Len <= sizeof(s.Ref))
        std::memcpy(&s.Ref, text.data(), s.Len);
    else
        s.Ref = FArena->Put(text);
    return s;
}

// The number that is not in the record's own slot; a missing entry means zero, so most plain
// numbers need no entry.
uint64_t TNodeStore::Secondary(TNodeId node) const
{
    if (FSecondaryNum.empty())
        return 0;
    auto it = FSecondaryNum.find(node);
    return it == FSecondaryNum.end() ? 0 : it->second;
}

void TNodeStore::SetSecondary(TNodeId node, uint64_t bits)
{
    // Zero bits are stored as absence, which matches what Secondary returns. The float -0.0 has
    // its sign bit set, so it is kept.
    if (bits == 0)
        FSecondaryNum.erase(node);
    else
        FSecondaryNum[node] = bits;
}

TJsonKind TNodeStore::Kind(TNodeId node) const
{
    return TJsonKind(N(node).Kind);
}

std::string_view TNodeStore::Name(TNodeId node) const
{
    return Str(N(node).Name);
}

std::string_view TNodeStore::StringValue(TNodeId node) const
{
    return Str(N(node).Str);
}

int64_t TNodeStore::IntValue(TNodeId node) const
{
    const TNode& rec = N(node);
    // fNumIsDouble says which of the two numbers the slot holds. An unsigned value above the
    // signed range comes out negative, 18446744073709551615 as -1, and has to be read together
    // with IntIsUnsigned.
    return int64_t((rec.Flags & fNumIsDouble) ? Secondary(node) : rec.Num);
}

bool TNodeStore::IntIsUnsigned(TNodeId node) const
{
    return N(node).Flags & fUnsigned;
}

double TNodeStore::FloatValue(TNodeId node) const
{
    const TNode& rec = N(node);
    return std::bit_cast<double>((rec.Flags & fNumIsDouble) ? rec.Num : Secondary(node));
}

bool TNodeStore::IsFloat(TNodeId node) const
{
    return N(node).Flags & fIsFloat;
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

// Detached nodes change silently; observers hear only about data in the attached tree.
void TNodeStore::NotifyData(TNodeId node)
{
    if (N(node).Flags & fAttached)
        for (auto* observer : FObservers)
            observer->NodeDataChanged(node);
}

// Changes the kind alone: children, string and numbers stay, and it is up to the caller to deal
// with them.
void TNodeStore::SetKind(TNodeId node, TJsonKind kind)
{
    if (N(node).Kind == uint8_t(kind))
        return;
    N(node).Kind = uint8_t(kind);
    NotifyData(node);
}

void TNodeStore::SetName(TNodeId node, std::string_view name)
{
    if (Name(node) == name)
        return;
    // The old text, if it was in the arena, stays there until Clear(), so repeated renaming makes
    // the arena grow.
    N(node).Name = PutStr(name);
    NotifyData(node);
}

void TNodeStore::SetStringValue(TNodeId node, std::string_view value)
{
    if (StringValue(node) == value)
        return;
    N(node).Str = PutStr(value);
    NotifyData(node);
}

// Stores the integer wherever it currently belongs and leaves IsFloat and the float value alone.
// Unlike the string setters it notifies even when the value is the same.
void TNodeStore::SetIntValue(TNodeId node, int64_t value, bool isUnsigned)
{
    TNode& rec = N(node);
    if (rec.Flags & fNumIsDouble)
        SetSecondary(node, uint64_t(value));
    else
        rec.Num = uint64_t(value);
    if (isUnsigned)
        rec.Flags |= fUnsigned;
    else
        rec.Flags &= uint8_t(~fUnsigned);
    NotifyData(node);
}

void TNodeStore::SetFloatValue(TNodeId node, double value)
{
    TNode& rec = N(node);
    if (rec.Flags & fNumIsDouble)
        rec.Num = std::bit_cast<uint64_t>(value);
    else
        SetSecondary(node, std::bit_cast<uint64_t>(value));
    NotifyData(node);
}

void TNodeStore::SetIsFloat(TNodeId node, bool isFloat)
{
    TNode& rec = N(node);
    if (bool(rec.Flags & fIsFloat) == isFloat)
        return;
    // The number slot always holds the value the flag selects; the other goes to the side table.
    const uint64_t intBits = uint64_t(IntValue(node));
    // Both values must be read before the flags change, because the getters choose between slot
    // and side table by fNumIsDouble. Example: with integer 5 and float 2.5, switching to float
    // puts the bits of 2.5 in the slot and 5 in the table; neither is converted into the other.
    const uint64_t floatBits = std::bit_cast<uint64_t>(FloatValue(node));
    if (isFloat) {
        rec.Flags |= fIsFloat | fNumIsDouble;
        rec.Num = floatBits;
        SetSecondary(node, intBits);
    } else {
        rec.Flags &= uint8_t(~(fIsFloat | fNumIsDouble));
        rec.Num = intBits;
        SetSecondary(node, floatBits);
    }
    NotifyData(node);
}

// Sets everything at once with a single notification, where the separate setters would send one
// for each change.
void TNodeStore::SetData(TNodeId node, const TTreeData& data)
{
    N(node).Kind = uint8_t(data.Kind);
    if (Name(node) != data.Name)
        N(node).Name = PutStr(data.Name);
    if (StringValue(node) != data.StringValue)
        N(node).Str = PutStr(data.StringValue);
    TNode& rec = N(node);
    // Only the number flags are reset; the live, attached, expanded and hidden flags belong to the
    // node and not to its data.
    rec.Flags &= uint8_t(~(fIsFloat | fNumIsDouble | fUnsigned));
    if (data.IsFloat) {
        rec.Flags |= fIsFloat | fNumIsDouble;
        rec.Num = std::bit_cast<uint64_t>(data.FloatValue);
        SetSecondary(node, uint64_t(data.IntValue));
    } else {
        rec.Num = uint64_t(data.IntValue);
        SetSecondary(node, std::bit_cast<uint64_t>(data.FloatValue));
    }
    if (data.IsUnsigned)
        rec.Flags |= fUnsigned;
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
    // The flag is known to differ from the wanted state here, so flipping it sets it.
    rec.Flags ^= fExpanded;
    if (rec.Flags & fAttached)
        for (auto* observer : FObservers)
            observer->NodeFlagsChanged(node);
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
    rec.Flags ^= fHidden;
    if (rec.Flags & fAttached)
        for (auto* observer : FObservers)
            observer->NodeFlagsChanged(node);
}

// --- Structure (changing) -------------------------------------------------------------------------

TNodeId TNodeStore::CreateNode(TJsonKind kind)
{
    TNodeId id;
    if (!FFreeIds.empty()) {
        // The id released last is reused first. Ids released inside an update bracket are not in
        // this list before the bracket ends.
        id = FFreeIds.back();
        FFreeIds.pop_back();
        FNodes[id] = TNode();
    } else {
        if (FNodes.size() >= UINT32_MAX)
            throw std::length_error("Too many nodes for the node store");
        id = TNodeId(FNodes.size());
        FNodes.emplace_back();
    }
    TNode& rec = FNodes[id];
    rec.Kind = uint8_t(kind);
    rec.Flags = fLive;
    ++FLiveCount;
    for (auto* observer : FObservers)
        observer->NodeCreated(id);
    return id;
}

// Restores the rule that Row equals a node's index in its parent's list. It has to run after each
// change of a list, from the first row that shifted.
void TNodeStore::Renumber(const std::vector<TNodeId>& children, uint32_t from)
{
    for (size_t i = from; i < children.size(); ++i)
        FNodes[children[i]].Row = uint32_t(i);
}

void TNodeStore::SetAttached(TNodeId top, bool attached)
{
    // The walk follows child lists and parents, not flags, so the flags can be changed on the way.
    for (TNodeId n = top; n != NoNode; n = NextInTreeOrder(n, top)) {
        if (attached)
            N(n).Flags |= fAttached;
        else
            N(n).Flags &= uint8_t(~fAttached);
    }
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

// All nodes are checked before the first change, so a refusal leaves the tree untouched and sends
// no notification. A row past the end appends.
void TNodeStore::InsertNodes(TNodeId parent, uint32_t row, std::span<const TNodeId> nodes)
{
    if (!IsValid(parent))
        throw std::logic_error("InsertNodes: the parent is not a node");
    for (TNodeId node : nodes)
        if (!IsValid(node) || node == Root() || N(node).Parent != NoNode || node == parent)
            throw std::logic_error("InsertNodes: the nodes must be detached");
    // Must come before `last` is computed, which would wrap around for an empty span.
    if (nodes.empty())
        return;
    const bool attached = N(parent).Flags & fAttached;
    row = std::min(row, ChildCount(parent));
    // The last row is inclusive: three nodes put in at row 2 take rows 2 to 4.
    const auto last = uint32_t(row + nodes.size() - 1);
    if (attached)
        for (auto* observer : FObservers)
            observer->RowsAboutToBeInserted(parent, row, last);
    auto& list = ChildVector(N(parent));
    list.insert(list.begin() + row, nodes.begin(), nodes.end());
    for (TNodeId node : nodes)
        N(node).Parent = parent;
    Renumber(list, row);
    if (attached) {
        // The flags of the whole subtrees are set before RowsInserted, so observers find the new
        // nodes attached when they look at them.
        for (TNodeId node : nodes)
            SetAttached(node, true);
        for (auto* observer : FObservers)
            observer->RowsInserted(parent, row, last);
    }
}

void TNodeStore::MoveAfter(TNodeId node, TNodeId after)
{
    const TNodeId source = N(node).Parent;
    const TNodeId target = N(after).Parent;
    if (node == after || source == NoNode || target == NoNode)
        return;
    // The move leaves the fAttached flags of the subtree as they are, so they must already suit
    // the new place.
    if (bool(N(node).Flags & fAttached) != bool(N(after).Flags & fAttached))
        throw std::logic_error("MoveAfter: both nodes must be in the same tree");
    // Going up from the new parent must not meet the node, or the node would become its own
    // ancestor and the climbing loops would not end.
    for (TNodeId p = target; p != NoNode; p = N(p).Parent)
        if (p == node)
            throw std::logic_error("MoveAfter: a node cannot move into its own subtree");
    const uint32_t from = N(node).Row;
    uint32_t destination = N(after).Row + 1;  // counted before the move
    // Nothing to do when the node already directly follows `after`.
    if (source == target && (destination == from || destination == from + 1))
        return;
    const bool attached = N(node).Flags & fAttached;
    if (attached)
        for (auto* observer : FObservers)
            observer->RowsAboutToBeMoved(source, from, from, target, destination);
    auto& sourceList = FChildLists[N(source).ChildList - 1];
    sourceList.erase(sourceList.begin() + from);
    uint32_t insertAt = destination;
    // Taking the node out shifts the later rows of the same list down by one. Example: in A B C D,
    // moving A after C has from 0 and destination 3; once A is out the insert row is 2, giving B C
    // A D.
    if (source == target && from < destination)
        --insertAt;
    auto& targetList = FChildLists[N(target).ChildList - 1];
    targetList.insert(targetList.begin() + insertAt, node);
    N(node).Parent = target;
    if (source == target) {
        // The lower of the two rows is the first that changed, whichever way the node moved.
        Renumber(targetList, std::min(from, insertAt));
    } else {
        Renumber(sourceList, from);
        Renumber(targetList, insertAt);
        // Only a move between parents can empty the source list. The index is recycled and
        // ChildList reset, so the entry cannot be shared by two nodes.
        if (sourceList.empty()) {
            FFreeChildLists.push_back(N(source).ChildList - 1);
            std::vector<TNodeId>().swap(sourceList);
            N(source).ChildList = 0;
        }
    }
    // Observers get the same numbers as before the move, with the destination still counted in the
    // old rows.
    if (attached)
        for (auto* observer : FObservers)
            observer->RowsMoved(source, from, from, target, destination);
}

// Releases one record, not its children, and does not touch the parent's list; callers take care
// of both. While an update bracket is open the id waits in FPendingFreeIds, so an id noted inside
// the bracket cannot come to name a new node.
void TNodeStore::ReleaseId(TNodeId node)
{
    TNode& rec = N(node);
    if (rec.ChildList) {
        std::vector<TNodeId>().swap(FChildLists[rec.ChildList - 1]);
        FFreeChildLists.push_back(rec.ChildList - 1);
    }
    if (!FSecondaryNum.empty())
        FSecondaryNum.erase(node);
    // The reset clears fLive, which is what makes IsValid reject the id.
    rec = TNode();
    --FLiveCount;
    if (FSelected == node)
        FSelected = NoNode;
    if (FFocused == node)
        FFocused = NoNode;
    (FUpdateCount > 0 ? FPendingFreeIds : FFreeIds).push_back(node);
}

void TNodeStore::FreeSubtree(TNodeId top)
{
    // Collect in tree order, then free from the end: children before their parents.
    std::vector<TNodeId> order;
    // The order is collected first because NextInTreeOrder needs the records and parent links that
    // ReleaseId wipes.
    for (TNodeId n = top; n != NoNode; n = NextInTreeOrder(n, top))
        order.push_back(n);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const bool wasHidden = N(*it).Flags & fHidden;
        // Observers are told while the record can still be read. The node's children are already
        // released by then, though its child list still holds their ids.
        for (auto* observer : FObservers)
            observer->NodeFreed(*it, wasHidden);
        ReleaseId(*it);
    }
}

void TNodeStore::DeleteNode(TNodeId node)
{
    if (!IsValid(node) || node == Root())
        return;
    const TNodeId parent = N(node).Parent;
    if (parent == NoNode) {
        FreeSubtree(node);
        return;
    }
    // A node with a parent goes through DeleteChildren, which also closes the gap in the parent's
    // list and sends the row notifications.
    DeleteChildren(parent, N(node).Row, 1);
}

void TNodeStore::DeleteChildren(TNodeId parent, uint32_t first, uint32_t count)
{
    const uint32_t total = ChildCount(parent);
    if (first >= total || count == 0)
        return;
    // Comparing with what is left avoids the overflow of first + count: with 5 children, first 3
    // and the largest count, 2 are deleted.
    count = std::min(count, total - first);
    const bool attached = N(parent).Flags & fAttached;
    if (attached)
        for (auto* observer : FObservers)
            observer->RowsAboutToBeRemoved(parent, first, first + count - 1);
    // The ids are copied because the list is cut, and perhaps recycled, before the subtrees are
    // freed. Observers called from FreeSubtree thus see a parent whose rows are already correct.
    std::vector<TNodeId> removed;
    {
        auto& list = FChildLists[N(parent).ChildList - 1];
        removed.assign(list.begin() + first, list.begin() + first + count);
        list.erase(list.begin() + first, list.begin() + first + count);
        Renumber(list, first);
        if (list.empty()) {
            std::vector<TNodeId>().swap(list);
            FFreeChildLists.push_back(N(parent).ChildList - 1);
            N(parent).ChildList = 0;
        }
    }
    for (TNodeId child : removed) {
        N(child).Parent = NoNode;
        FreeSubtree(child);
    }
    // By now the removed ids are invalid, so observers have to take what they need earlier, in
    // RowsAboutToBeRemoved or NodeFreed.
    if (attached)
        for (auto* observer : FObservers)
            observer->RowsRemoved(parent, first, first + count - 1);
}

// Drops all nodes, detached ones too, and all text. Ids start again from 2, so ids and string
// views from before must not be kept. The update count is untouched: a bracket open now stays
// open.
void TNodeStore::Clear()
{
    for (auto* observer : FObservers)
        observer->ModelAboutToBeReset();
    // The walk only serves the notifications, so it is skipped without observers.
    if (!FObservers.empty()) {
        // Every node is told, children before parents for the attached tree.
        std::vector<TNodeId> order;
        order.reserve(FLiveCount);
        for (TNodeId n = NextInTreeOrder(Root(), Root()); n != NoNode; n = NextInTreeOrder(n, Root()))
            order.push_back(n);
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            for (auto* observer : FObservers)
                observer->NodeFreed(*it, N(*it).Flags & fHidden);
        // Detached nodes cannot be reached from the root and are found by scanning the records;
        // they are reported in id order, not children first.
        for (TNodeId n = 2; n < FNodes.size(); ++n)
            if ((FNodes[n].Flags & (fLive | fAttached)) == fLive)
                for (auto* observer : FObservers)
                    observer->NodeFreed(n, FNodes[n].Flags & fHidden);
    }
    FNodes.clear();
    FNodes.shrink_to_fit();
    FNodes.resize(2);
    FNodes[Root()].Flags = fLive | fAttached | fExpanded;
    FChildLists.clear();
    FChildLists.shrink_to_fit();
    FFreeChildLists.clear();
    FFreeIds.clear();
    // Pending ids refer to the old records. If they were kept, the end of an open bracket would
    // put them up for reuse although FNodes no longer has them.
    FPendingFreeIds.clear();
    FSecondaryNum.clear();
    FArena->Clear();
    FLiveCount = 0;
    FSelected = NoNode;
    FFocused = NoNode;
    for (auto* observer : FObservers)
        observer->ModelReset();
}

// --- Update brackets and observers ----------------------------------------------------------------

void TNodeStore::BeginUpdate()
{
    // Brackets nest; observers hear only the outermost begin and end.
    if (FUpdateCount++ == 0)
        for (auto* observer : FObservers)
            observer->UpdateBegun();
}

void TNodeStore::EndUpdate()
{
    if (FUpdateCount == 0)
        return;
    if (--FUpdateCount == 0) {
        // The waiting ids become reusable before UpdateEnded, so nodes created by an observer
        // there can already take them.
        FFreeIds.insert(FFreeIds.end(), FPendingFreeIds.begin(), FPendingFreeIds.end());
        FPendingFreeIds.clear();
        for (auto* observer : FObservers)
            observer->UpdateEnded();
    }
}

// Adding the same observer twice has no effect. The store does not own observers, and since the
// notification loops walk FObservers directly, the list must not change from inside a callback.
void TNodeStore::AddObserver(INodeStoreObserver* observer)
{
    if (std::find(FObservers.begin(), FObservers.end(), observer) == FObservers.end())
        FObservers.push_back(observer);
}

void TNodeStore::RemoveObserver(INodeStoreObserver* observer)
{
    std::erase(FObservers, observer);
}

size_t TNodeStore::MemoryUsage() const
{
    size_t bytes = FNodes.capacity() * sizeof(TNode) + FChildLists.capacity() * sizeof(FChildLists[0]);
    for (const auto& list : FChildLists)
        bytes += list.capacity() * sizeof(TNodeId);
    // An estimate per entry: key, value and two pointers of overhead.
    bytes += FSecondaryNum.size() * (sizeof(TNodeId) + sizeof(uint64_t) + 2 * sizeof(void*));
    return bytes + FArena->Bytes();
}

void TNodeStore::Reserve(size_t count)
{
    FNodes.reserve(FNodes.size() + count);
}

// Here `count` is the total capacity, while in Reserve it is added to the current size. The node
// gets a list even if no child follows, so a list that exists may be empty.
void TNodeStore::ReserveChildren(TNodeId node, uint32_t count)
{
    auto& list = ChildVector(N(node));
    list.reserve(count);
}
