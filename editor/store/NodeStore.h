// The document's tree of nodes: compact node records, children in document order, per-node flags,
// selection, update brackets and change notifications for the views.
//
// Node ids. A node is named by a TNodeId, a small integer that stays the same for the node's whole
// life (moves included). Id 0 (NoNode) names no node. Root() is the store's invisible root, the
// parent of the top-level nodes; the document's own root node (named "root") is its only child,
// RootNode(). Ids of freed nodes are reused, but never while an update bracket is open: inside one
// bracket a stale id can never name a new node. Views drop their references to removed rows on
// the removal notifications, so the reuse after the bracket is safe for them.
//
// Detached nodes. CreateNode makes a node with no parent. Children may be added to it freely; no
// observer hears about nodes that are not part of the tree under Root(). InsertNode then attaches
// the whole subtree with one "rows inserted" notification, so building a document of millions of
// nodes costs one notification. A detached subtree that is not inserted must be freed with
// DeleteNode by its creator.
//
// Memory. A node record is 32 bytes: parent, row, child list, kind and flags, the name as an 8-byte
// handle into a byte arena (strings of up to 4 bytes live in the handle), and one 8-byte value slot.
// A node holds StringValue, IntValue and FloatValue at once; the slot holds the one its kind uses
// (the string's handle, or the number's bits), and the other two, nearly always empty or 0, live in
// a side table only when they are not. Child lists exist only for
// nodes that have children, as ranges of one pool of ids. The big tables live in their own memory
// mappings (TBigArray). Member names are stored once per distinct text. Strings replaced or freed
// leave garbage in the arena; when it is most of the arena, the arena is compacted after a deletion
// or at the end of an update bracket.
//
// Every walk over the tree is iterative.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/BigArray.h"
#include "json/JsonKinds.h"
#include "json/JsonParser.h"

using TNodeId = uint32_t;
inline constexpr TNodeId NoNode = 0;

// The record of one node, as a plain value (a copy; the store keeps its own compact form).
struct TTreeData {
    TJsonKind Kind = jkUnknown;
    std::string Name;
    std::string StringValue;
    int64_t IntValue = 0;
    double FloatValue = 0.0;
    bool IsFloat = false;
    // IntValue holds the bits of an unsigned 64-bit integer above 9223372036854775807, read from
    // text; cleared whenever a signed value is stored.
    bool IsUnsigned = false;
};

class TNodeStore;

// Told about every change of the tree under Root(), in about-to / done pairs, so a view model can
// bracket the change (beginInsertRows ... endInsertRows). Rows are 0-based, first..last inclusive.
// NodeCreated and NodeFreed are told for every node, detached ones included: they keep counters
// exact. NodeFreed comes before the node's record is released, children before their parent.
class INodeStoreObserver {
public:
    virtual ~INodeStoreObserver() = default;
    virtual void RowsAboutToBeInserted(TNodeId parent, uint32_t first, uint32_t last) {}
    virtual void RowsInserted(TNodeId parent, uint32_t first, uint32_t last) {}
    virtual void RowsAboutToBeRemoved(TNodeId parent, uint32_t first, uint32_t last) {}
    virtual void RowsRemoved(TNodeId parent, uint32_t first, uint32_t last) {}
    // Moving rows first..last of `sourceParent` so that they stand before row `destinationRow` of
    // `destinationParent` (counted before the move, as QAbstractItemModel::beginMoveRows does).
    virtual void RowsAboutToBeMoved(TNodeId sourceParent, uint32_t first, uint32_t last,
                                    TNodeId destinationParent, uint32_t destinationRow) {}
    virtual void RowsMoved(TNodeId sourceParent, uint32_t first, uint32_t last, TNodeId destinationParent,
                           uint32_t destinationRow) {}
    // The children of `parent` are about to be put in another order (SetChildOrder), and were:
    // the same ids, new rows. One pair per call, however many children moved.
    virtual void ChildrenAboutToBeReordered(TNodeId parent) {}
    virtual void ChildrenReordered(TNodeId parent) {}
    // The record (kind, name, values) of an attached node changed.
    virtual void NodeDataChanged(TNodeId node) {}
    // The expanded or hidden flag of an attached node changed.
    virtual void NodeFlagsChanged(TNodeId node) {}
    // The expanded flags or hidden marks of any number of attached nodes changed at once
    // (TNodeStore::ApplyFlagChanges): told once instead of NodeFlagsChanged for each of them.
    // `hidesSome`: at least one hidden mark was set.
    virtual void FlagsChangedAtOnce(bool hidesSome) {}
    // An observer that builds what it shows again when the update bracket closes answers false: the
    // flags changed inside a bracket (expand all, a filter of millions of nodes) then reach it as one
    // FlagsChangedInBracket at the first of them instead of one NodeFlagsChanged each.
    [[nodiscard]] virtual bool WantsEachFlagInBracket() const { return true; }
    virtual void FlagsChangedInBracket() {}
    virtual void ModelAboutToBeReset() {}
    virtual void ModelReset() {}
    // The outermost update bracket (TUpdateBracket) opened and closed.
    virtual void UpdateBegun() {}
    virtual void UpdateEnded() {}
    virtual void NodeCreated(TNodeId node) {}
    virtual void NodeFreed(TNodeId node, bool wasHidden) {}
    // An observer that keeps nothing per node answers false: a whole tree cleared (Clear) or taken
    // over (AdoptTree) then reaches it as one NodesCleared or NodesAdopted instead of one NodeFreed or
    // NodeCreated per node, which for a document of millions of nodes is most of the takeover's time.
    [[nodiscard]] virtual bool WantsEachNode() const { return true; }
    // Every node is about to be freed (`hadTree`: the tree under Root() held a node).
    virtual void NodesCleared(bool hadTree) {}
    // `count` live nodes were taken over.
    virtual void NodesAdopted(size_t count) {}
    // A subtree of `count` nodes (`hidden` of them with the hidden mark) became part of the tree under
    // Root() (an insertion, an adoption, an undone deletion), or left it without being freed (a
    // deletion recorded for undo, an undone insertion). Told after the rows notification's first half,
    // before its second. Counters of the document's nodes follow these and NodeFreed of attached nodes.
    virtual void NodesAttached(TNodeId top, size_t count, size_t hidden) {}
    virtual void NodesDetached(TNodeId top, size_t count, size_t hidden) {}
};

// Work that reads the store on another thread (counting the hits of a find, testing the nodes for a
// filter) installs a gate: every change of the store calls it first, on the thread that changes it,
// so that the reader stops before anything is written. Reading the store from several threads at once
// is safe while nothing changes. Several gates may be installed at once (each reader its own).
class IStoreChangeGate {
public:
    virtual ~IStoreChangeGate() = default;
    // `flagsOnly`: only an expanded or hidden mark is about to change (no record, text or structure).
    virtual void StoreAboutToChange(bool flagsOnly) = 0;
};

// How far a flag-change list has been set in parts (TNodeStore::SetFlagChangesPart): the entries
// passed, in the order Expand, Hide, Show, and how many flags each kind changed so far.
struct TFlagApplyCursor {
    size_t Done = 0;
    size_t Expanded = 0;
    size_t Hidden = 0;
    size_t Shown = 0;
};

// Expanded flags and hidden marks worked out apart from the store (on a worker thread, while nothing
// changes it) and set by TNodeStore::ApplyFlagChanges in one step that costs what changes, not what the
// tree holds. Nodes of the tree under Root(). The lists live in mappings of their own, so Release gives
// their memory back to the system at once.
struct TFlagChanges {
    TBigArray<TNodeId> Expand;  // to get the expanded flag
    TBigArray<TNodeId> Hide;    // to get the hidden mark
    TBigArray<TNodeId> Show;    // to lose it
    [[nodiscard]] bool Empty() const { return Expand.Size() == 0 && Hide.Size() == 0 && Show.Size() == 0; }
    [[nodiscard]] size_t Size() const { return Expand.Size() + Hide.Size() + Show.Size(); }
    void Release()
    {
        Expand.Clear();
        Hide.Clear();
        Show.Clear();
    }
};

// --- Change journal -------------------------------------------------------------------------------
// While a journal is recording (TNodeStore::BeginRecording), every change of the tree under Root()
// adds one entry that holds what the change replaced: a record's old values, the nodes an insertion
// attached, the nodes a deletion detached (kept alive, not freed), a node's old place. Applying an
// entry (TNodeStore::ApplyJournal) swaps that state with the tree's, so one entry reverts its change
// and, applied again, redoes it. Each journal is one undo step of the edit history (EditHistory.h).
//
// Ownership of detached nodes: a journal whose changes are in force (done) owns the subtrees its
// deletions detached; a reverted journal owns the subtrees its insertions attached. Nothing else
// reaches them: they are not under Root(), no view shows them and no counter counts them. They are
// freed by TNodeStore::ReleaseJournal when the step leaves the history.
//
// A new kind of change: add a TType, record it in the primitive (RecordChange), and swap it in
// ApplyChange. Nothing else needs to know.
struct TStoreChange {
    enum class TType : uint8_t {
        Record,    // Node's record was Data
        Attached,  // Nodes were attached as children Row.. of Parent (reverting detaches them)
        Detached,  // Nodes were detached from children Row.. of Parent (reverting attaches them again)
        Moved,     // Node stood at child Row of Parent
        Order,     // Parent's children stood in the order Nodes
    };
    TType Type = TType::Record;
    TNodeId Node = NoNode;
    TNodeId Parent = NoNode;
    uint32_t Row = 0;
    std::vector<TNodeId> Nodes;
    TTreeData Data;
    size_t HeldBytes = 0;  // Attached, Detached: what the subtrees of Nodes take in the store
};

struct TStoreJournal {
    std::vector<TStoreChange> Changes;
    // The changes are in force: false after ApplyJournal reverted them.
    bool Done = true;
    // Bytes the journal keeps: its entries and, by estimate, the detached subtrees it may hold.
    [[nodiscard]] size_t MemoryUsage() const;
};

class TNodeStore {
public:
    TNodeStore();
    ~TNodeStore();
    TNodeStore(const TNodeStore&) = delete;
    TNodeStore& operator=(const TNodeStore&) = delete;

    // --- Structure (reading) ----------------------------------------------------------------------
    [[nodiscard]] static constexpr TNodeId Root() { return 1; }
    // The document's root node: the first top-level node, or NoNode when the tree is empty.
    [[nodiscard]] TNodeId RootNode() const;
    [[nodiscard]] bool IsValid(TNodeId node) const;
    // True for a node directly under Root().
    [[nodiscard]] bool IsTopLevel(TNodeId node) const { return node != NoNode && ParentOf(node) == Root(); }
    // True when the node is part of the tree under Root() (not a detached subtree).
    [[nodiscard]] bool IsAttached(TNodeId node) const;
    [[nodiscard]] TNodeId ParentOf(TNodeId node) const;
    [[nodiscard]] uint32_t ChildCount(TNodeId node) const;
    // NoNode when `row` is out of range.
    [[nodiscard]] TNodeId ChildAt(TNodeId parent, uint32_t row) const;
    // The node's position among its siblings (0 for the first).
    [[nodiscard]] uint32_t RowOf(TNodeId node) const;
    // The children in order; valid until the next change of the tree.
    [[nodiscard]] std::span<const TNodeId> Children(TNodeId node) const;
    [[nodiscard]] TNodeId FirstChild(TNodeId node) const { return ChildAt(node, 0); }
    [[nodiscard]] TNodeId NextSibling(TNodeId node) const;
    [[nodiscard]] TNodeId PrevSibling(TNodeId node) const;
    // Next node in tree order (pre-order) inside the subtree of `within` (which is not itself
    // returned); NoNode after the last. Start a walk of a subtree with Next(within, within).
    [[nodiscard]] TNodeId NextInTreeOrder(TNodeId node, TNodeId within = Root()) const;
    // Depth below Root(): 1 for the root node.
    [[nodiscard]] uint32_t LevelOf(TNodeId node) const;
    // Live nodes, Root() not counted, detached ones counted (those the undo history keeps included).
    [[nodiscard]] size_t NodeCount() const { return FLiveCount; }
    // One more than the highest node id in use or freed: arrays indexed by node id take this size.
    [[nodiscard]] size_t IdBound() const { return FNodes.Size(); }

    // --- Nesting ----------------------------------------------------------------------------------
    // Containers nest at most this deep in a document: the reader's own limit, so that every text
    // the program writes can be read back by it. No array or object node stands below this level
    // (LevelOf); a scalar may stand one level lower. The store does not enforce it: every command
    // that builds nodes asks FitsUnder before it changes anything.
    static constexpr uint32_t MaxNesting = uint32_t(kJsonMaxDepth);
    // The levels of containers in the subtree of `node`, itself included: 0 for a scalar, 1 for a
    // container of scalars. Children of a scalar node (waiting for their deletion) do not count.
    [[nodiscard]] uint32_t ContainerHeight(TNodeId node) const;
    // Whether a subtree `height` container levels tall may become a child of `parent`.
    [[nodiscard]] bool FitsUnder(TNodeId parent, uint32_t height) const
    {
        return uint64_t(LevelOf(parent)) + height <= MaxNesting;
    }

    // --- Records ----------------------------------------------------------------------------------
    // string_views stay valid until the next change of the store (the close of an update bracket included).
    [[nodiscard]] TJsonKind Kind(TNodeId node) const;
    [[nodiscard]] std::string_view Name(TNodeId node) const;
    [[nodiscard]] std::string_view StringValue(TNodeId node) const;
    [[nodiscard]] int64_t IntValue(TNodeId node) const;
    [[nodiscard]] bool IntIsUnsigned(TNodeId node) const;
    [[nodiscard]] double FloatValue(TNodeId node) const;
    [[nodiscard]] bool IsFloat(TNodeId node) const;
    [[nodiscard]] TTreeData Data(TNodeId node) const;

    // Setters tell observers NodeDataChanged for attached nodes.
    void SetKind(TNodeId node, TJsonKind kind);
    void SetName(TNodeId node, std::string_view name);
    void SetStringValue(TNodeId node, std::string_view value);
    void SetIntValue(TNodeId node, int64_t value, bool isUnsigned = false);
    void SetFloatValue(TNodeId node, double value);
    void SetIsFloat(TNodeId node, bool isFloat);
    void SetData(TNodeId node, const TTreeData& data);

    // --- Flags and selection ----------------------------------------------------------------------
    [[nodiscard]] bool Expanded(TNodeId node) const;
    void SetExpanded(TNodeId node, bool expanded);
    // Nodes other than Root() with the expanded flag, detached ones included: a walk looking for
    // expanded nodes may stop once it has seen this many.
    [[nodiscard]] size_t ExpandedCount() const { return FExpandedCount; }
    // The tree filter's hidden mark.
    [[nodiscard]] bool Hidden(TNodeId node) const;
    void SetHidden(TNodeId node, bool hidden);
    // Sets the flags `changes` lists, with one FlagsChangedAtOnce to the observers (none when nothing
    // changed) instead of NodeFlagsChanged for each node. Ids that no longer name an attached node
    // are passed over.
    // With `cursor`, the entries SetFlagChangesPart has set already are passed over, and the notice
    // counts what they changed too.
    void ApplyFlagChanges(const TFlagChanges& changes, TFlagApplyCursor* cursor = nullptr);
    // Sets up to `count` more of the entries of `changes` from `cursor` on, telling only the change
    // gates (flags only), not the observers: a list of tens of millions of changes is set across a few
    // turns of the event loop, and ApplyFlagChanges with the same cursor then sets the rest and tells
    // the observers once. True while entries remain.
    bool SetFlagChangesPart(const TFlagChanges& changes, TFlagApplyCursor& cursor, size_t count);
    // The tree has one selection and one focused node; both are cleared when their node is freed.
    [[nodiscard]] TNodeId Selected() const { return FSelected; }
    void SetSelected(TNodeId node) { FSelected = node; }
    [[nodiscard]] TNodeId Focused() const { return FFocused; }
    void SetFocused(TNodeId node) { FFocused = node; }

    // --- Structure (changing) ---------------------------------------------------------------------
    // A new detached node of `kind`, record otherwise empty.
    [[nodiscard]] TNodeId CreateNode(TJsonKind kind = jkUnknown);
    // Appends a new node to `parent` (attached or detached) and returns it.
    TNodeId AddChild(TNodeId parent, TJsonKind kind = jkUnknown);
    // Attaches the detached node `node` (with its subtree) as child `row` of `parent`
    // (row == ChildCount(parent) appends).
    void InsertNode(TNodeId parent, uint32_t row, TNodeId node);
    // Attaches several detached nodes as consecutive children from `row` on, with one notification.
    void InsertNodes(TNodeId parent, uint32_t row, std::span<const TNodeId> nodes);
    // Moves `node` (with its subtree) to stand directly after `after`, under `after`'s parent.
    void MoveAfter(TNodeId node, TNodeId after);
    // Moves `node` (with its subtree) to stand before child `row` of `parent`, the row counted
    // before the move (row == ChildCount(parent) appends), as QAbstractItemModel::beginMoveRows
    // counts it. Told as one RowsAboutToBeMoved / RowsMoved pair; nothing is told (and nothing
    // changes) when the node would stay where it is. Raises std::logic_error for a move of Root(),
    // into the node's own subtree, or between the attached tree and a detached subtree.
    void MoveNode(TNodeId node, TNodeId parent, uint32_t row);
    // Puts the children of `parent` in the order `order`, which must hold each of them exactly
    // once (std::logic_error otherwise). One ChildrenAboutToBeReordered / ChildrenReordered pair
    // for an attached parent, nothing at all when the order is the present one. O(children).
    void SetChildOrder(TNodeId parent, std::span<const TNodeId> order);
    // Frees the node with its whole subtree (detached or attached); its following siblings close up.
    void DeleteNode(TNodeId node);
    // Frees children first..first+count-1 of `parent` with their subtrees.
    void DeleteChildren(TNodeId parent, uint32_t first, uint32_t count);
    void DeleteAllChildren(TNodeId parent) { DeleteChildren(parent, 0, ChildCount(parent)); }
    // Frees every node (each one told through NodeFreed) and resets the store; a model reset.
    void Clear();

    // --- Loading ----------------------------------------------------------------------------------
    // Building a detached subtree as fast as a document can be read: a node with its name in one
    // step (NodeCreated told, nothing else), values written without notifications, and the children
    // of a container handed over all at once. For nodes that are not attached yet.
    [[nodiscard]] TNodeId CreateLoadedNode(TJsonKind kind, std::string_view name);
    void SetLoadedString(TNodeId node, std::string_view value);
    void SetLoadedInt(TNodeId node, int64_t value, bool isUnsigned);
    void SetLoadedFloat(TNodeId node, double value);
    // Makes `children` (detached top nodes, in order) the children of the detached, childless `parent`.
    void AdoptChildren(TNodeId parent, std::span<const TNodeId> children);
    // For an empty store that is being read to be taken over whole (AdoptTree): from now on
    // AdoptChildren marks the children as part of the tree they are going to join while it writes
    // their records anyway, so that PrepareAdoption need not walk every record again. Nothing but
    // the loading calls above (and DeleteNode of a detached top node) may change the store until
    // PrepareAdoption. Raises std::logic_error for a store that has nodes or observers.
    void StartLoadingForAdoption();
    // Clear(), then takes over every node of `loaded` (which is left empty; it must have no observers
    // and no open update bracket), each told through NodeCreated in id order, and inserts `top`, a
    // detached top node of `loaded`, as the root node. A document read into a store of its own thus
    // replaces this store's tree only once it has been read completely.
    void AdoptTree(TNodeStore& loaded, TNodeId top);
    // The part of AdoptTree that walks every node, done ahead on the store that is going to be taken
    // over (on the thread that read it): when `top` is its only top node, every node is marked as
    // part of the tree it joins. AdoptTree(loaded, top) then only moves the tables (and tells
    // observers that want each node about each one). Nothing may change `loaded` in between.
    void PrepareAdoption(TNodeId top);

    // --- Change journal (see TStoreJournal) -------------------------------------------------------
    // Changes of the tree under Root() are recorded into `journal` until EndRecording.
    void BeginRecording(TStoreJournal& journal) { FJournal = &journal; }
    void EndRecording() { FJournal = nullptr; }
    [[nodiscard]] bool Recording() const { return FJournal != nullptr; }
    // Reverts a done journal (its entries last to first) or redoes a reverted one (first to last);
    // observers hear every change as usual. Returns the node the last applied change concerned (for
    // an insertion or deletion of rows the first node standing there, else their parent).
    TNodeId ApplyJournal(TStoreJournal& journal);
    // Frees the detached subtrees the journal owns (see above) and empties it.
    void ReleaseJournal(TStoreJournal& journal);
    // Called before a change of the tree's structure under Root() made while no journal records (and
    // none is being applied): recorded steps would no longer fit the tree, so the history drops them.
    void SetUnrecordedChangeHandler(std::function<void()> handler) { FUnrecordedChange = std::move(handler); }

    // --- Update brackets and observers ------------------------------------------------------------
    // Brackets are opened and closed only through TUpdateBracket (below).
    [[nodiscard]] bool Updating() const { return FUpdateCount > 0; }
    // Observers are not the document's state: a reader of a const store (a view) may follow it.
    void AddObserver(INodeStoreObserver* observer) const;
    // A gate stays valid while installed; adding it twice installs it once.
    void AddChangeGate(IStoreChangeGate* gate);
    void RemoveChangeGate(IStoreChangeGate* gate);
    void RemoveObserver(INodeStoreObserver* observer) const;

    // Bytes held by the store (records, child lists, string arena), for statistics and benchmarks.
    [[nodiscard]] size_t MemoryUsage() const;
    // Reserves room for `count` more nodes (loading a document of known size).
    void Reserve(size_t count);
    // Reserves room for `count` children of `node` (building a container of known size).
    void ReserveChildren(TNodeId node, uint32_t count);

private:
    friend class TUpdateBracket;
    void BeginUpdate();
    void EndUpdate();
    void AboutToChange(bool flagsOnly = false)
    {
        if (!flagsOnly)
            FBracketChanged = true;
        for (size_t i = 0; i < FChangeGates.size(); ++i)
            FChangeGates[i]->StoreAboutToChange(flagsOnly);
    }

    // A string: up to 4 bytes inline in Ref, else Len bytes at arena offset Ref.
    struct TStr {
        uint32_t Len = 0;
        uint32_t Ref = 0;
    };
    struct TNode {
        TNodeId Parent = NoNode;
        uint32_t Row = 0;
        uint32_t ChildList = 0;  // index into FChildLists + 1; 0 = no children
        uint8_t Kind = jkUnknown;
        uint8_t Flags = 0;
        uint16_t Spare = 0;
        TStr Name;
        uint64_t Val = 0;  // the slot's value: IntValue's bits, FloatValue's (fSlotFloat) or StringValue (fSlotStr)
    };
    static_assert(sizeof(TNode) == 32);
    // The children of one node: Count ids at FChildPool[Start], room for Capacity.
    struct TChildList {
        uint32_t Start = 0;
        uint32_t Count = 0;
        uint32_t Capacity = 0;
    };

    enum : uint8_t {
        fLive = 1,
        fAttached = 2,
        fIsFloat = 4,
        fUnsigned = 8,
        fExpanded = 16,
        fHidden = 32,
        fSlotFloat = 64,  // Val holds FloatValue's bits
        fSlotStr = 128,   // Val holds StringValue's handle (PackStr)
    };
    // The three values of a record; the slot holds one, the side table the others when not empty.
    enum class TField : uint8_t { Int, Float, Str };
    struct TSpill {
        uint64_t Int = 0;
        uint64_t Float = 0;
        uint64_t Str = 0;  // PackStr
    };

    TNode& N(TNodeId node) { return FNodes[node]; }
    const TNode& N(TNodeId node) const { return FNodes[node]; }
    std::string_view Str(const TStr& s) const;
    TStr PutStr(std::string_view text);
    // A member name: names repeat across the records of a document, so one copy serves them all.
    TStr PutName(std::string_view name);
    // Counts a string that no node uses any more.
    void Discard(const TStr& s, bool isName);
    // Moves the live strings into a fresh arena when much of it is garbage; only between changes.
    void MaybeCompactArena();
    void CompactArena();
    const TChildList* ListOf(const TNode& node) const
    {
        return node.ChildList ? &FChildLists[node.ChildList - 1] : nullptr;
    }
    TChildList& EnsureList(TNodeId node);
    // Makes room for `extra` more children in the node's list (which must exist).
    void ListMakeRoom(TNodeId node, uint32_t extra);
    void ListFree(TNodeId node);
    void CompactChildPool();
    void Renumber(TNodeId parent, uint32_t from);
    void FreeSubtree(TNodeId node);
    void ReleaseId(TNodeId node);
    // What a subtree holds, counted while its attached marks are set or cleared.
    struct TSubtreeSize {
        size_t Nodes = 0;
        size_t Hidden = 0;
        size_t Bytes = 0;  // records and string bytes, for the journal's estimate
    };
    TSubtreeSize SetAttached(TNodeId top, bool attached);
    // Takes children first..first+count-1 off `parent` (attached) and keeps them as detached subtrees,
    // with the observers told; the nodes in `removed`, their size in `size`.
    // Takes children first..first+count-1 out of the parent's list (the rest close up) and returns them;
    // their records still name the parent, and nobody is told.
    std::vector<TNodeId> UnlinkChildren(TNodeId parent, uint32_t first, uint32_t count);
    void DetachChildren(TNodeId parent, uint32_t first, uint32_t count, std::vector<TNodeId>& removed,
                        size_t& bytes);
    void RecordData(TNodeId node);
    void NoteUnrecordedChange(TNodeId parent);
    TNodeId ApplyChange(TStoreChange& change);
    void NotifyData(TNodeId node);
    static uint64_t PackStr(TStr s) { return uint64_t(s.Len) | uint64_t(s.Ref) << 32; }
    static TStr UnpackStr(uint64_t bits) { return TStr{uint32_t(bits), uint32_t(bits >> 32)}; }
    static TField SlotField(const TNode& rec)
    {
        return (rec.Flags & fSlotStr) ? TField::Str : (rec.Flags & fSlotFloat) ? TField::Float : TField::Int;
    }
    // A value of the record (bits, or PackStr of a string), wherever it lives; 0 when absent.
    uint64_t GetField(TNodeId node, TField field) const;
    void SetField(TNodeId node, TField field, uint64_t bits);
    // Puts the value the node's kind uses into the slot and the one there into the side table.
    void Settle(TNodeId node);
    TStr StrField(TNodeId node) const { return UnpackStr(GetField(node, TField::Str)); }
    // The text of a handle packed by PackStr and stored at `bits` (which a short text points into).
    std::string_view PackedStr(const uint64_t& bits) const
    {
        const auto len = uint32_t(bits);
        if (len <= sizeof(uint32_t)) {
            constexpr size_t refOffset = std::endian::native == std::endian::little ? 4 : 0;
            return {reinterpret_cast<const char*>(&bits) + refOffset, len};
        }
        return {FArena.Data() + uint32_t(bits >> 32), len};
    }
    // StringValue of a node whose slot holds another value.
    std::string_view SpilledStringValue(TNodeId node) const;

    TBigArray<TNode> FNodes;  // index = TNodeId; [0] unused, [1] = Root()
    TBigArray<TChildList> FChildLists;
    TBigArray<TNodeId> FChildPool;
    size_t FChildPoolGarbage = 0;  // pool entries no list owns any more
    // Freed child lists and freed ids are chained through what they no longer use (a list's Start, a
    // record's Parent), so that freeing nodes never allocates: a read that ran out of memory can still
    // free what it built. Each chain is last freed, first reused.
    uint32_t FFreeChildLists = 0;       // index + 1 of the first free list (its Start: the next); 0: none
    TNodeId FFreeIds = NoNode;          // the first id to reuse (its record's Parent: the next)
    TNodeId FPendingFreeIds = NoNode;   // freed inside an update bracket, reused once it closes
    TNodeId FPendingFreeLast = NoNode;  // the end of that chain
    std::unordered_map<TNodeId, TSpill> FSpill;
    TBigArray<char> FArena;
    // Open-addressing set of the arena strings used as names (Len 0 = empty slot), for PutName.
    std::vector<TStr> FNameSet;
    size_t FNameSetCount = 0;
    size_t FArenaGarbage = 0;  // arena bytes no node uses any more
    mutable std::vector<INodeStoreObserver*> FObservers;
    size_t FLiveCount = 0;
    size_t FExpandedCount = 0;
    int FUpdateCount = 0;
    mutable bool FFlagsToldInBracket = false;  // FlagsChangedInBracket was told in the open bracket
    bool FAnyWantsEachFlag = true;     // some observer hears each flag change of the open bracket
    bool FBracketChanged = false;      // more than flags changed since the outermost bracket opened
    TNodeId FSelected = NoNode;
    TNodeId FFocused = NoNode;
    std::vector<IStoreChangeGate*> FChangeGates;
    TNodeId FPreparedTop = NoNode;  // PrepareAdoption's top node, and the live nodes then
    size_t FPreparedCount = 0;
    bool FLoadingMarks = false;  // StartLoadingForAdoption: AdoptChildren marks the children
    size_t FLoadMarked = 0;      // live nodes it has marked
    [[nodiscard]] bool AnyObserverWantsEachNode() const;
    void NotifyFlagsChanged(TNodeId node);
    TStoreJournal* FJournal = nullptr;
    bool FApplyingJournal = false;
    std::function<void()> FUnrecordedChange;
};

// The readers a walk over millions of nodes calls for every node, inline.
inline TJsonKind TNodeStore::Kind(TNodeId node) const
{
    return TJsonKind(N(node).Kind);
}

inline std::string_view TNodeStore::Str(const TStr& s) const
{
    if (s.Len <= sizeof(s.Ref))
        return {reinterpret_cast<const char*>(&s.Ref), s.Len};
    return {FArena.Data() + s.Ref, s.Len};
}

inline std::string_view TNodeStore::Name(TNodeId node) const
{
    return Str(N(node).Name);
}

inline bool TNodeStore::IsFloat(TNodeId node) const
{
    return N(node).Flags & fIsFloat;
}

inline bool TNodeStore::IntIsUnsigned(TNodeId node) const
{
    return N(node).Flags & fUnsigned;
}

inline int64_t TNodeStore::IntValue(TNodeId node) const
{
    const TNode& rec = N(node);
    return int64_t(SlotField(rec) == TField::Int ? rec.Val : GetField(node, TField::Int));
}

inline double TNodeStore::FloatValue(TNodeId node) const
{
    const TNode& rec = N(node);
    return std::bit_cast<double>((rec.Flags & fSlotFloat) ? rec.Val : GetField(node, TField::Float));
}

inline std::string_view TNodeStore::StringValue(TNodeId node) const
{
    const TNode& rec = N(node);
    return (rec.Flags & fSlotStr) ? PackedStr(rec.Val) : SpilledStringValue(node);
}

inline std::span<const TNodeId> TNodeStore::Children(TNodeId node) const
{
    const TChildList* list = ListOf(N(node));
    return list && list->Count ? std::span<const TNodeId>(&FChildPool[list->Start], list->Count)
                               : std::span<const TNodeId>();
}

// The one update bracket of the store: the changes made while it is open reach the observers between
// one UpdateBegun and one UpdateEnded, so a view lays its rows out once; ids freed meanwhile are not
// reused before it closes, and the string arena is compacted only then. Brackets nest (the outermost
// counts) and close on every way out, an exception included.
class TUpdateBracket {
public:
    explicit TUpdateBracket(TNodeStore& store) : FStore(store) { FStore.BeginUpdate(); }
    ~TUpdateBracket() { FStore.EndUpdate(); }
    TUpdateBracket(const TUpdateBracket&) = delete;
    TUpdateBracket& operator=(const TUpdateBracket&) = delete;

private:
    TNodeStore& FStore;
};
