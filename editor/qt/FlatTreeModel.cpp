// The flat tree model over the visible rows (see the header).
#include "editor/qt/FlatTreeModel.h"

#include <QFont>

#include "qt/QtText.h"

namespace {
// Presents the visible rows of a node store as a flat table and keeps them in step with the
// store's notices. Each change takes one of two ways: a splice of just the affected rows, or a
// model reset that rebuilds the list. CanSplice makes the choice for inserted and removed children
// and for flag changes, while moves and reorders go straight to a reset. A reset opened inside an
// update bracket stays open across later notices until UpdateEnded closes it. Cell texts and the
// right to edit come from the cells object, not from the store.
const char* const ColumnCaptions[3] = {"Node path", "Node type", "Node value"};
}

// Holds the store and the cells by reference. The store must outlive the model, since the
// destructor still unregisters from it.
TFlatTreeModel::TFlatTreeModel(TNodeStore& store, ITreeCells& cells, QObject* parent)
    : QAbstractTableModel(parent), FStore(store), FCells(cells)
{
    FRows.Build(FStore);
    FBuiltHidden = FCells.AnyNodeHidden();
    FStore.AddObserver(this);
}

TFlatTreeModel::~TFlatTreeModel()
{
    FStore.RemoveObserver(this);
}

TNodeId TFlatTreeModel::NodeOf(const QModelIndex& index) const
{
    // The range check also covers indexes still held while a reset is open and the rows have been
    // cleared; they give NoNode, and data() and flags() then answer with nothing.
    if (!index.isValid() || size_t(index.row()) >= FRows.Size())
        return NoNode;
    return FRows.NodeAt(size_t(index.row()));
}

QModelIndex TFlatTreeModel::IndexOf(TNodeId node, int column) const
{
    const size_t row = FRows.RowOf(node);
    return row == TVisibleRows::NoRow ? QModelIndex() : index(int(row), column);
}

void TFlatTreeModel::ToggleExpanded(const QModelIndex& index)
{
    const TNodeId node = NodeOf(index);
    if (node != NoNode && FStore.ChildCount(node) > 0)
        FStore.SetExpanded(node, !FStore.Expanded(node));
}

int TFlatTreeModel::rowCount(const QModelIndex& parent) const
{
    // A table has no nested rows, so any valid parent has none; depth is reported through
    // DepthRole instead.
    return parent.isValid() ? 0 : int(FRows.Size());
}

int TFlatTreeModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TFlatTreeModel::data(const QModelIndex& index, int role) const
{
    const TNodeId node = NodeOf(index);
    if (node == NoNode)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return ToQString(FCells.CellDisplayText(node, index.column()));
    case Qt::EditRole:
        return ToQString(FCells.CellEditText(node, index.column()));
    case DepthRole:
        return int(FRows.DepthAt(size_t(index.row())));
    case ExpandableRole:
        return FStore.ChildCount(node) > 0;
    case ExpandedRole:
        return FStore.Expanded(node);
    default:
        return {};
    }
}

Qt::ItemFlags TFlatTreeModel::flags(const QModelIndex& index) const
{
    const TNodeId node = NodeOf(index);
    if (node == NoNode)
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (FCells.CanEditCell(node, index.column()))
        result |= Qt::ItemIsEditable;
    return result;
}

QVariant TFlatTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= 3)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(ColumnCaptions[section]);
    if (role == Qt::FontRole) {
        QFont font;
        font.setBold(true);
        return font;
    }
    return {};
}

// --- Following the store ---------------------------------------------------------------------------

void TFlatTreeModel::BeginReset()
{
    // Several notices can arrive in one bracket, but Qt expects each beginResetModel to be matched
    // by one endResetModel, so only the first opens the reset.
    if (FResetting)
        return;
    beginResetModel();
    FResetting = true;
}

void TFlatTreeModel::EndReset()
{
    if (!FResetting)
        return;
    // The rows must be complete before endResetModel, because views read the model again as soon
    // as it signals.
    FRows.Build(FStore);
    FBuiltHidden = FCells.AnyNodeHidden();
    FResetting = false;
    // The reset makes views read everything anew, so a pending repaint is no longer needed.
    FDataChanged = false;
    endResetModel();
}

bool TFlatTreeModel::CanSplice() const
{
    // The hidden mark is checked both as it was when the rows were built and as it is now:
    // clearing the last mark still needs a rebuild, as the present rows were made under the old
    // state.
    return !FResetting && !FStore.Updating() && !FBuiltHidden && !FCells.AnyNodeHidden();
}

void TFlatTreeModel::InsertBlock(const TVisibleRows::TRowsBlock& block)
{
    if (block.Nodes.empty())
        return;
    // Qt takes the last row inclusively: 3 nodes at row 5 are announced as 5 to 7. An empty block
    // would give a last row before the first, hence the return above.
    beginInsertRows({}, int(block.At), int(block.At + block.Nodes.size() - 1));
    FRows.Insert(block);
    endInsertRows();
}

void TFlatTreeModel::RemoveRange(TVisibleRows::TRowsRange range)
{
    if (range.Count == 0)
        return;
    beginRemoveRows({}, int(range.First), int(range.First + range.Count - 1));
    FRows.Remove(range);
    endRemoveRows();
}

void TFlatTreeModel::RowsInserted(TNodeId parent, uint32_t first, uint32_t last)
{
    if (!CanSplice()) {
        BeginReset();  // the rows built again now, or when the bracket closes
        if (!FStore.Updating())
            EndReset();
        return;
    }
    InsertBlock(FRows.InsertedRows(FStore, parent, first, last));
}

void TFlatTreeModel::RowsAboutToBeRemoved(TNodeId parent, uint32_t first, uint32_t last)
{
    if (!CanSplice()) {
        // The removed nodes must not be read any more: the rows go now and are built again from
        // the store once the removal is done (RowsRemoved, or the close of the bracket).
        BeginReset();
        FRows.Clear();
        return;
    }
    // The rows are worked out and removed while the nodes are still in the store; RowsRemoved then
    // finds no open reset and does nothing.
    RemoveRange(FRows.RemovedRows(FStore, parent, first, last));
}

void TFlatTreeModel::RowsRemoved(TNodeId, uint32_t, uint32_t)
{
    if (!FStore.Updating())
        EndReset();
}

void TFlatTreeModel::RowsAboutToBeMoved(TNodeId, uint32_t, uint32_t, TNodeId, uint32_t)
{
    BeginReset();
}

void TFlatTreeModel::RowsMoved(TNodeId, uint32_t, uint32_t, TNodeId, uint32_t)
{
    if (!FStore.Updating())
        EndReset();
}

void TFlatTreeModel::ChildrenAboutToBeReordered(TNodeId)
{
    BeginReset();
}

void TFlatTreeModel::ChildrenReordered(TNodeId)
{
    if (!FStore.Updating())
        EndReset();
}

void TFlatTreeModel::NodeDataChanged(TNodeId node)
{
    if (FResetting)
        return;
    if (FStore.Updating()) {
        FDataChanged = true;  // one repaint of every row when the bracket closes
        return;
    }
    // A node without a visible row, such as one under a collapsed parent, gives an invalid index
    // and needs no repaint.
    const QModelIndex first = IndexOf(node, 0);
    if (first.isValid())
        emit dataChanged(first, first.siblingAtColumn(2));
}

void TFlatTreeModel::NodeFlagsChanged(TNodeId node)
{
    if (!CanSplice()) {
        BeginReset();
        if (!FStore.Updating())
            EndReset();
        return;
    }
    if (FStore.Hidden(node)) {  // the first hidden mark: rows are built from now on
        BeginReset();
        EndReset();
        return;
    }
    if (FStore.Expanded(node))
        InsertBlock(FRows.ExpandRows(FStore, node));
    else
        RemoveRange(FRows.CollapseRows(node));
    const QModelIndex changed = IndexOf(node, 0);
    // The splice announces only the descendants' rows; the node's own row needs this notice so
    // that its expander is redrawn.
    if (changed.isValid())
        emit dataChanged(changed, changed, {ExpandedRole});
}

void TFlatTreeModel::ModelAboutToBeReset()
{
    BeginReset();
    // The old node ids are dropped before the store replaces its contents, so no row can lead to a
    // node that is gone.
    FRows.Clear();
}

void TFlatTreeModel::ModelReset()
{
    if (!FStore.Updating())
        EndReset();
}

void TFlatTreeModel::UpdateEnded()
{
    // An open reset already covers data changes from the same bracket, so the repaint below is
    // only for brackets that opened none.
    if (FResetting) {
        EndReset();
        return;
    }
    if (FDataChanged && FRows.Size() > 0) {
        FDataChanged = false;
        emit dataChanged(index(0, 0), index(int(FRows.Size()) - 1, 2));
    }
}
