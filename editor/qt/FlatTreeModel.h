// The flat tree model: the visible rows of the document's tree (TVisibleRows) as a table of three
// columns, for a view that draws the indentation and the expanders itself (TFlatTreeView).
//
// A prototype beside TJsonTreeModel, not yet used by the editor. A Qt tree view lays out and keeps
// state for every expanded row, which on a filtered document of millions of nodes freezes the
// window for seconds; this model hands the view a plain list whose length is all it needs to
// know. Expanding or collapsing one node (outside an update bracket) splices that node's visible
// rows in or out (beginInsertRows / beginRemoveRows); so do inserted and removed children. Anything
// inside an update bracket (expand all, a filter, a load), moves, reorders and any change while
// some node carries the hidden mark end in one model reset with the list built again in one pass.
#pragma once

#include <QAbstractTableModel>

#include "editor/NodeStore.h"
#include "editor/TreeCells.h"
#include "editor/VisibleRows.h"

class TFlatTreeModel : public QAbstractTableModel, private INodeStoreObserver {
    Q_OBJECT
public:
    enum TRole {
        DepthRole = Qt::UserRole + 1,  // int: 0 for a top-level row
        ExpandableRole,                // bool: the node has children
        ExpandedRole,                  // bool: the node's expanded flag
    };

    TFlatTreeModel(TNodeStore& store, ITreeCells& cells, QObject* parent = nullptr);
    ~TFlatTreeModel() override;

    [[nodiscard]] TNodeId NodeOf(const QModelIndex& index) const;
    // The index of a node's row (a scan of the rows), invalid when the node has none.
    [[nodiscard]] QModelIndex IndexOf(TNodeId node, int column = 0) const;
    [[nodiscard]] const TVisibleRows& Rows() const { return FRows; }
    TNodeStore& Store() const { return FStore; }
    // Flips the expanded flag of the row's node in the store; the rows follow through the store's
    // notice.
    void ToggleExpanded(const QModelIndex& index);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // INodeStoreObserver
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
    void ModelAboutToBeReset() override;
    void ModelReset() override;
    [[nodiscard]] bool WantsEachNode() const override { return false; }
    void UpdateEnded() override;

    // A reset that ends with the next EndReset (now, or when the update bracket closes).
    void BeginReset();
    void EndReset();
    // True when a change can be followed by a splice: outside a bracket, no reset open, no hidden mark.
    [[nodiscard]] bool CanSplice() const;
    void InsertBlock(const TVisibleRows::TRowsBlock& block);
    void RemoveRange(TVisibleRows::TRowsRange range);

    TNodeStore& FStore;
    ITreeCells& FCells;
    TVisibleRows FRows;
    bool FResetting = false;     // beginResetModel told, endResetModel not yet
    bool FDataChanged = false;   // records changed inside the update bracket
    bool FBuiltHidden = false;   // some node carried the hidden mark when the rows were built
};
