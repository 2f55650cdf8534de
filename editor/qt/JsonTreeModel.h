// The tree model adapter: the visible rows of the document's tree (TVisibleRows) as a table of
// three columns, for a view that draws the indentation and the expanders itself (TJsonTreeView).
//
// A tree model makes a Qt view lay out and keep state for every expanded row, which on a document
// of millions of nodes freezes the window for seconds whenever a filter or an expand-all changes
// them. This model hands the view a plain list whose length is all it needs to know; the tree shows
// through the roles DepthRole, ExpandableRole and ExpandedRole. An index carries its row's node id in
// internalId.
//
// Following the store: outside an update bracket an expanded flag, an insertion or a removal is a
// splice of the rows (beginInsertRows / beginRemoveRows). Anything inside a bracket (expand all, a
// filter, a load), moves, reorders and every change while some node carries the hidden mark end in
// one model reset with the rows built again in one pass. While some nodes carry the filter's hidden
// mark the rows are the "display tree": hidden nodes take no row and their shown descendants stand
// in their place, one level up.
#pragma once

#include <QAbstractTableModel>

#include "editor/document/TreeCells.h"
#include "editor/store/NodeStore.h"
#include "editor/store/VisibleRows.h"

class TJsonTreeModel : public QAbstractTableModel, private INodeStoreObserver {
    Q_OBJECT
public:
    enum TRole {
        DepthRole = Qt::UserRole + 1,  // int: 0 for a top-level row
        ExpandableRole,                // bool: the node has children
        ExpandedRole,                  // bool: the node's expanded flag
    };

    // The cell rules live in the document core: the adapter reads cells through `cells`, and the
    // view asks it for expansion through Cells(). The store is only read (and followed).
    TJsonTreeModel(const TNodeStore& store, ITreeCells& cells, QObject* parent = nullptr);
    ~TJsonTreeModel() override;

    // The index of a node's row (a scan of the rows), invalid when the node has none.
    [[nodiscard]] QModelIndex IndexOf(TNodeId node, int column = 0) const;
    [[nodiscard]] static TNodeId NodeOf(const QModelIndex& index)
    {
        return index.isValid() ? TNodeId(index.internalId()) : NoNode;
    }
    [[nodiscard]] const TVisibleRows& Rows() const { return FRows; }
    // True while the rows were built with hidden nodes left out.
    [[nodiscard]] bool Filtered() const { return FBuiltHidden; }
    [[nodiscard]] const TNodeStore& Store() const { return FStore; }
    [[nodiscard]] ITreeCells& Cells() const { return FCells; }
    // The bytes reserved by the rows' arrays, the kept spare ones included (for tests and benchmarks).
    [[nodiscard]] size_t DisplayTreeCapacity() const { return FRows.Capacity() + FOffered.Capacity(); }
    // Rows built apart for the store as the coming flag change leaves it (TVisibleRows::
    // BuildWithChanges on a worker): the reset that change causes takes them over instead of building.
    // The caller drops them once the change is set, whether it caused a reset or not, so no later
    // reset takes rows of another state. The arrays left over (the rows replaced, or the offered ones
    // when no reset took them) are kept, emptied, for TakeSpareRows: the next build apart fills
    // memory already in use instead of fresh pages, and two filters in a row allocate nothing.
    void OfferRows(TVisibleRows&& rows);
    void DropOfferedRows();
    // The kept arrays (empty rows when there are none), for the next build apart.
    [[nodiscard]] TVisibleRows TakeSpareRows();
    // The row above `row` that stands one level higher (its parent in the display tree), or -1.
    [[nodiscard]] int ParentRow(int row) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // An in-place edit's commit: reported (CellEdited), not applied; the editor runs it as a command.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Drag and drop. A dragged node carries its id for a drop in the same tree (a move) and its JSON
    // text as text/plain, made only when a drop target asks for it (another tab, another program).
    // A drop only reports what was asked (MoveRequested, TextDropped, queued by the receiver);
    // the editor runs it as a command. Drop places: onto a row (parent valid, row -1, as a view
    // asks) is the row's node as the parent, its last child; parent valid and `row` >= 0 is before
    // the parent's child `row` in the store; between rows (parent invalid, `row` the lower row) is
    // a place among the children of whichever row the depths make the parent.
    static constexpr const char* NodeMimeType = "application/x-treebrace-node";
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    // The store's parent and row of a drop at flat `row` / `parent` (as in dropMimeData); false
    // where the place has no store row (beside the root node, or among rows that stand in for a
    // hidden node's children).
    [[nodiscard]] bool DropPlace(int row, const QModelIndex& parent, TNodeId& storeParent, uint32_t& storeRow) const;

signals:
    // An in-place edit of `column` of `node` was committed with `text`; the receiver runs it as a
    // command (TJsonDocument::treeNewText), at once: the editor is still open.
    void CellEdited(quint32 node, int column, const QString& text);
    // A node of this tree was dropped to stand before child `row` of `parent` (store rows, counted
    // before the move).
    void MoveRequested(quint32 node, quint32 parent, quint32 row);
    // Text from another tab or program was dropped as child `row` of `parent`.
    void TextDropped(quint32 parent, quint32 row, const QString& text);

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
    void FlagsChangedAtOnce(bool hidesSome) override;
    // The rows are built again when the bracket closes: a flag changed inside it is told once.
    [[nodiscard]] bool WantsEachFlagInBracket() const override { return false; }
    void FlagsChangedInBracket() override;
    void ModelAboutToBeReset() override;
    void ModelReset() override;
    // The model keeps nothing per node: a whole tree replaced reaches it as a reset only.
    [[nodiscard]] bool WantsEachNode() const override { return false; }
    void UpdateEnded() override;

    // A reset that ends with the next EndReset (now, or when the update bracket closes).
    void BeginReset();
    void EndReset();
    // True when a change can be followed by a splice: outside a bracket, no reset open, no hidden mark.
    [[nodiscard]] bool CanSplice() const;
    void InsertBlock(const TVisibleRows::TRowsBlock& block);
    void RemoveRange(TVisibleRows::TRowsRange range);
    // Tells the views that the row of `node` shows something new (`roles`; empty: its texts).
    void NodeRowChanged(TNodeId node, const QList<int>& roles);
    // The node a mime payload of this very model names, or NoNode.
    [[nodiscard]] TNodeId DraggedNode(const QMimeData* data) const;
    // The store parent of a row's node when it is also the row's parent in the display tree (row
    // -1 or NoNode otherwise).
    [[nodiscard]] TNodeId ShownParent(int row) const;

    const TNodeStore& FStore;
    ITreeCells& FCells;
    TVisibleRows FRows;
    TVisibleRows FOffered;       // see OfferRows; once dropped, the spare arrays
    bool FHaveOffered = false;   // FOffered holds rows for the next reset
    bool FResetting = false;     // beginResetModel told, endResetModel not yet
    bool FDataChanged = false;   // records changed inside the update bracket
    bool FBuiltHidden = false;   // some node carried the hidden mark when the rows were built
};
