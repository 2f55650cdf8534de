// The tree model adapter: a thin QAbstractItemModel over the document's node store.
//
// The adapter owns no data. An index carries the node id in internalId; rows and parents are read
// from the store. Store notifications (about-to / done pairs) become beginInsertRows / endInsertRows
// and friends. While some nodes carry the filter's hidden mark the adapter shows the "display tree":
// hidden nodes take no row and their shown descendants stand in their place, in tree order. That
// mapping is rebuilt in one walk whenever the structure or the hidden marks change (a model reset).
#pragma once

#include <string>
#include <vector>

#include <QAbstractItemModel>

#include "editor/NodeStore.h"
#include "editor/TreeCells.h"

class TJsonTreeModel : public QAbstractItemModel, private INodeStoreObserver {
    Q_OBJECT
public:
    // The cell rules live in the document core: the adapter reads and commits cells through `cells`.
    TJsonTreeModel(TNodeStore& store, ITreeCells& cells, QObject* parent = nullptr);
    ~TJsonTreeModel() override;

    [[nodiscard]] QModelIndex IndexOf(TNodeId node, int column = 0) const;
    [[nodiscard]] static TNodeId NodeOf(const QModelIndex& index)
    {
        return index.isValid() ? TNodeId(index.internalId()) : NoNode;
    }
    // True while hidden nodes are left out of the rows.
    [[nodiscard]] bool Filtered() const { return FFiltered; }
    TNodeStore& Store() const { return FStore; }
    // The nodes with the expanded flag and children, in display order, that stand at most
    // `maxLevel` rows deep (1 for the document's root node); nothing below that level is visited.
    [[nodiscard]] std::vector<TNodeId> ExpandedNodesUpTo(int maxLevel) const;
    // The bytes reserved by the display tree's arrays (for tests and benchmarks).
    [[nodiscard]] size_t DisplayTreeCapacity() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Drag and drop. A dragged node carries its id for a drop in the same tree (a move) and its JSON
    // text as text/plain, made only when a drop target asks for it (another tab, another program).
    // A drop only reports what was asked (MoveRequested, TextDropped, queued by the receiver);
    // the editor runs it as a command.
    static constexpr const char* NodeMimeType = "application/x-treebrace-node";
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    // The expanded flag of one node changed in the store (outside an update bracket).
    void NodeExpansionChanged(const QModelIndex& index, bool expanded);
    // Several expanded flags changed, or the rows were reset: the view re-reads every flag.
    void ExpansionResetNeeded();
    // An in-place edit was handed to the cells (after the document has taken it).
    void CellCommitted();
    // A node of this tree was dropped to stand before child `row` of `parent` (store rows, counted
    // before the move).
    void MoveRequested(quint32 node, quint32 parent, quint32 row);
    // Text from another tab or program was dropped as child `row` of `parent`.
    void TextDropped(quint32 parent, quint32 row, const QString& text);

private:
    // INodeStoreObserver
    void RowsAboutToBeInserted(TNodeId parent, uint32_t first, uint32_t last) override;
    void RowsInserted(TNodeId parent, uint32_t first, uint32_t last) override;
    void RowsAboutToBeRemoved(TNodeId parent, uint32_t first, uint32_t last) override;
    void RowsRemoved(TNodeId parent, uint32_t first, uint32_t last) override;
    void RowsAboutToBeMoved(TNodeId sourceParent, uint32_t first, uint32_t last, TNodeId destinationParent,
                            uint32_t destinationRow) override;
    void RowsMoved(TNodeId sourceParent, uint32_t first, uint32_t last, TNodeId destinationParent,
                   uint32_t destinationRow) override;
    void ChildrenAboutToBeReordered(TNodeId parent) override;
    void ChildrenReordered(TNodeId parent) override;
    void NodeDataChanged(TNodeId node) override;
    void NodeFlagsChanged(TNodeId node) override;
    void FlagsChangedAtOnce(bool hidesSome) override;
    void ModelAboutToBeReset() override;
    void ModelReset() override;
    // The model keeps nothing per node: a whole tree replaced reaches it as a reset only.
    [[nodiscard]] bool WantsEachNode() const override { return false; }
    void UpdateBegun() override;
    void UpdateEnded() override;

    // Starts a model reset that ends with the next EndReset (now, or at the end of the update bracket).
    void BeginReset();
    void EndReset();
    void RebuildDisplayTree();
    [[nodiscard]] TNodeId DisplayParent(TNodeId node) const;
    [[nodiscard]] uint32_t DisplayRow(TNodeId node) const;
    [[nodiscard]] uint32_t DisplayChildCount(TNodeId node) const;
    [[nodiscard]] TNodeId DisplayChildAt(TNodeId node, uint32_t row) const;
    [[nodiscard]] bool ShownInDisplayTree(TNodeId node) const;
    // The store's parent and row for a drop at display `row` under display `parent` (row -1: onto
    // the parent, as its last child); false when the place has no store row (a filtered tree whose
    // display parent is not the store parent there).
    [[nodiscard]] bool DropPlace(int row, const QModelIndex& parent, TNodeId& storeParent, uint32_t& storeRow) const;
    // The node a mime payload of this very model names, or NoNode.
    [[nodiscard]] TNodeId DraggedNode(const QMimeData* data) const;
    // Ends a layout change of reordered children: moves the persistent indexes to their new rows.
    void FinishLayoutChange();

    TNodeStore& FStore;
    ITreeCells& FCells;
    bool FFiltered = false;       // rows come from the display tree
    bool FResetting = false;      // a reset is open until the update bracket ends
    bool FExpansionDirty = false;  // expanded flags changed inside the update bracket
    bool FSawHiddenMark = false;   // a hidden mark was set since the last rebuild
    bool FLayoutChanging = false;  // layoutAboutToBeChanged told, layoutChanged not yet

    // The display tree (only while FFiltered), indexed by node id: parent and row among the shown
    // nodes (parent NoNode: not shown), and the shown children of node n as the range
    // [FDispFirst[n], FDispFirst[n + 1]) of FDispChildren. Rebuilt in place: the arrays keep their
    // capacity from one filter to the next and are sized once from the store's id bound, so
    // filtering again costs no allocation and no growth (DisplayTreeCapacity shows it).
    std::vector<TNodeId> FDispParent;
    std::vector<uint32_t> FDispRow;
    std::vector<uint32_t> FDispFirst;
    std::vector<TNodeId> FDispChildren;
};
