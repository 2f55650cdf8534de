// The tree model adapter over the visible rows of the node store (see the header).
#include "editor/qt/JsonTreeModel.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>

#include <QCoreApplication>
#include <QFont>
#include <QMimeData>
#include <QPointer>

#include "qt/QtText.h"

namespace {
const char* const ColumnCaptions[3] = {"Node path", "Node type", "Node value"};
const char* const PlainTextMimeType = "text/plain";

bool IsContainerKind(TJsonKind kind)
{
    return kind == jkArray || kind == jkObject;
}

// A dragged node: its id for the tree it came from, and its JSON text made only when a drop target
// asks for it (dragging the root node of a large document must not write the document first).
class TNodeMimeData : public QMimeData {
public:
    TNodeMimeData(const QByteArray& token, const ITreeCells& cells, QPointer<const QObject> owner, TNodeId node)
        : FToken(token), FCells(cells), FOwner(std::move(owner)), FNode(node)
    {
    }
    QStringList formats() const override
    {
        return {QString::fromLatin1(TJsonTreeModel::NodeMimeType), QString::fromLatin1(PlainTextMimeType)};
    }
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (mimeType == QLatin1String(TJsonTreeModel::NodeMimeType))
            return FToken;
        if (mimeType != QLatin1String(PlainTextMimeType) || !FOwner)
            return {};
        if (!FHaveText) {
            FHaveText = true;
            try {
                FText = ToQString(FCells.NodeTransferText(FNode));
            } catch (const std::exception&) {
                FText.clear();  // a text that cannot be made (no memory, a repeated name) is no text
            }
        }
        if (type.id() == QMetaType::QByteArray)
            return FText.toUtf8();
        return FText;
    }

private:
    QByteArray FToken;
    const ITreeCells& FCells;
    QPointer<const QObject> FOwner;  // the model; the cells live as long as it
    TNodeId FNode;
    mutable bool FHaveText = false;
    mutable QString FText;
};
}  // namespace

TJsonTreeModel::TJsonTreeModel(const TNodeStore& store, ITreeCells& cells, QObject* parent)
    : QAbstractTableModel(parent), FStore(store), FCells(cells)
{
    FRows.Build(FStore);
    FBuiltHidden = FCells.AnyNodeHidden();
    FStore.AddObserver(this);
}

TJsonTreeModel::~TJsonTreeModel()
{
    FStore.RemoveObserver(this);
}

// --- Rows ---------------------------------------------------------------------------------------------

QModelIndex TJsonTreeModel::IndexOf(TNodeId node, int column) const
{
    if (node == NoNode || FResetting)
        return {};
    const size_t row = FRows.RowOf(node);
    return row == TVisibleRows::NoRow ? QModelIndex() : index(int(row), column);
}

int TJsonTreeModel::ParentRow(int row) const
{
    if (row < 0 || size_t(row) >= FRows.Size())
        return -1;
    const uint32_t depth = FRows.DepthAt(size_t(row));
    for (int r = row - 1; depth > 0 && r >= 0; --r)
        if (FRows.DepthAt(size_t(r)) < depth)
            return r;
    return -1;
}

TNodeId TJsonTreeModel::ShownParent(int row) const
{
    if (row < 0 || size_t(row) >= FRows.Size() || FRows.DepthAt(size_t(row)) == 0)
        return NoNode;
    const TNodeId node = FRows.NodeAt(size_t(row));
    const TNodeId parent = FStore.ParentOf(node);
    if (!FBuiltHidden)
        return parent;  // without hidden nodes the row above one level up is the store parent
    const int parentRow = ParentRow(row);
    return parentRow >= 0 && FRows.NodeAt(size_t(parentRow)) == parent ? parent : NoNode;
}

// --- QAbstractItemModel -------------------------------------------------------------------------------

QModelIndex TJsonTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || size_t(row) >= FRows.Size() || column < 0 || column >= 3)
        return {};
    return createIndex(row, column, quintptr(FRows.NodeAt(size_t(row))));
}

int TJsonTreeModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FRows.Size());
}

int TJsonTreeModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TJsonTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= FRows.Size())
        return {};
    const TNodeId node = NodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
        return ToQString(FCells.CellDisplayText(node, index.column()));
    case Qt::EditRole:
        return ToQString(FCells.CellEditText(node, index.column()));
    case Qt::ToolTipRole:
    case Qt::DecorationRole: {
        // A schema error: a mark in the name cell, the messages as its tooltip.
        if (index.column() != 0)
            return {};
        const std::string errors = FCells.CellErrorText(node);
        if (errors.empty())
            return {};
        if (role == Qt::ToolTipRole)
            return ToQString(errors);
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    }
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

bool TJsonTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || FResetting)
        return false;
    const TNodeId node = NodeOf(index);
    if (!FStore.IsValid(node) || !FStore.IsAttached(node))
        return false;
    emit CellEdited(node, index.column(), value.toString());
    return true;
}

Qt::ItemFlags TJsonTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;  // between rows: canDropMimeData tells the places apart
    if (size_t(index.row()) >= FRows.Size())
        return Qt::NoItemFlags;
    const TNodeId node = NodeOf(index);
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (FCells.CanEditCell(node, index.column()))
        result |= Qt::ItemIsEditable;
    if (!FStore.IsTopLevel(node))
        result |= Qt::ItemIsDragEnabled;
    if (IsContainerKind(FStore.Kind(node)))
        result |= Qt::ItemIsDropEnabled;
    return result;
}

QVariant TJsonTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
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

// --- Drag and drop ------------------------------------------------------------------------------------

Qt::DropActions TJsonTreeModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions TJsonTreeModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

QStringList TJsonTreeModel::mimeTypes() const
{
    return {QString::fromLatin1(NodeMimeType), QString::fromLatin1(PlainTextMimeType)};
}

QMimeData* TJsonTreeModel::mimeData(const QModelIndexList& indexes) const
{
    // One node is dragged: the tree has one selection.
    for (const QModelIndex& index : indexes) {
        const TNodeId node = NodeOf(index);
        if (node == NoNode || FStore.IsTopLevel(node))
            continue;
        const QByteArray token = QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                                 QByteArray::number(quintptr(this)) + ' ' + QByteArray::number(node);
        return new TNodeMimeData(token, FCells, QPointer<const QObject>(this), node);
    }
    return nullptr;
}

TNodeId TJsonTreeModel::DraggedNode(const QMimeData* data) const
{
    if (!data || !data->hasFormat(QString::fromLatin1(NodeMimeType)))
        return NoNode;
    const QList<QByteArray> parts = data->data(QString::fromLatin1(NodeMimeType)).split(' ');
    if (parts.size() != 3 || parts[0].toLongLong() != QCoreApplication::applicationPid() ||
        parts[1].toULongLong() != quintptr(this))
        return NoNode;
    bool ok = false;
    const auto node = TNodeId(parts[2].toUInt(&ok));
    if (!ok || !FStore.IsValid(node) || !FStore.IsAttached(node))
        return NoNode;
    return node;
}

bool TJsonTreeModel::DropPlace(int row, const QModelIndex& parent, TNodeId& storeParent, uint32_t& storeRow) const
{
    if (FResetting)
        return false;
    if (parent.isValid()) {
        // Onto a row: its last child (row -1, what a view asks), or before its child `row`.
        storeParent = NodeOf(parent);
        if (!FStore.IsValid(storeParent) || !FStore.IsAttached(storeParent))
            return false;
        const uint32_t count = FStore.ChildCount(storeParent);
        storeRow = row < 0 ? count : std::min(uint32_t(row), count);
        return true;
    }
    // Between the rows `row - 1` (upper) and `row` (lower). Before the root node there is no place.
    if (row < 1 || size_t(row) > FRows.Size())
        return false;
    const int upper = row - 1;
    const bool haveLower = size_t(row) < FRows.Size();
    if (haveLower && FRows.DepthAt(size_t(row)) >= FRows.DepthAt(size_t(upper))) {
        // The lower row is the upper one's first child or its next sibling: before the lower row.
        const TNodeId before = FRows.NodeAt(size_t(row));
        storeParent = ShownParent(row);
        if (storeParent == NoNode)
            return false;
        storeRow = FStore.RowOf(before);
        return true;
    }
    // The upper row ends its parent's rows: after it.
    const TNodeId after = FRows.NodeAt(size_t(upper));
    storeParent = ShownParent(upper);
    if (storeParent == NoNode)
        return false;
    storeRow = FStore.RowOf(after) + 1;
    return true;
}

bool TJsonTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                     const QModelIndex& parent) const
{
    if (!data || action == Qt::IgnoreAction)
        return false;
    TNodeId target = NoNode;
    uint32_t targetRow = 0;
    if (!DropPlace(row, parent, target, targetRow))
        return false;
    const TNodeId node = DraggedNode(data);
    if (node != NoNode)
        return FCells.CanMoveNode(node, target);
    return data->hasText() && IsContainerKind(FStore.Kind(target));
}

bool TJsonTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                  const QModelIndex& parent)
{
    if (action == Qt::IgnoreAction)
        return true;
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    TNodeId target = NoNode;
    uint32_t targetRow = 0;
    (void)DropPlace(row, parent, target, targetRow);
    const TNodeId node = DraggedNode(data);
    if (node != NoNode)
        emit MoveRequested(node, target, targetRow);
    else
        emit TextDropped(target, targetRow, data->text());
    return true;
}

// --- Following the store ---------------------------------------------------------------------------

void TJsonTreeModel::BeginReset()
{
    if (FResetting)
        return;
    beginResetModel();
    FResetting = true;
}

void TJsonTreeModel::EndReset()
{
    if (!FResetting)
        return;
    if (FHaveOffered) {
        FRows.Swap(FOffered);
        FHaveOffered = false;
    } else {
        FRows.Build(FStore);
    }
    FBuiltHidden = FCells.AnyNodeHidden();
    FResetting = false;
    FDataChanged = false;
    endResetModel();
}

void TJsonTreeModel::OfferRows(TVisibleRows&& rows)
{
    FOffered.Swap(rows);
    FHaveOffered = true;
}

void TJsonTreeModel::DropOfferedRows()
{
    FOffered.Clear();  // the replaced rows' arrays stay as the next job's room
    FHaveOffered = false;
}

TVisibleRows TJsonTreeModel::TakeSpareRows()
{
    TVisibleRows rows;
    if (!FHaveOffered)
        rows.Swap(FOffered);
    return rows;
}

bool TJsonTreeModel::CanSplice() const
{
    return !FResetting && !FStore.Updating() && !FBuiltHidden && !FCells.AnyNodeHidden();
}

void TJsonTreeModel::InsertBlock(const TVisibleRows::TRowsBlock& block)
{
    if (block.Nodes.empty())
        return;
    beginInsertRows({}, int(block.At), int(block.At + block.Nodes.size() - 1));
    FRows.Insert(block);
    endInsertRows();
}

void TJsonTreeModel::RemoveRange(TVisibleRows::TRowsRange range)
{
    if (range.Count == 0)
        return;
    beginRemoveRows({}, int(range.First), int(range.First + range.Count - 1));
    FRows.Remove(range);
    endRemoveRows();
}

void TJsonTreeModel::RowsInserted(TNodeId parent, uint32_t first, uint32_t last)
{
    if (!CanSplice()) {
        BeginReset();  // the rows built again now, or when the bracket closes
        if (!FStore.Updating())
            EndReset();
        return;
    }
    InsertBlock(FRows.InsertedRows(FStore, parent, first, last));
    NodeRowChanged(parent, {ExpandableRole});  // the parent's expander appears with its first child
}

void TJsonTreeModel::RowsAboutToBeRemoved(TNodeId parent, uint32_t first, uint32_t last)
{
    if (!CanSplice()) {
        // The removed nodes must not be read any more: the rows go now and are built again from
        // the store once the removal is done (RowsRemoved, or the close of the bracket).
        BeginReset();
        FRows.Clear();
        return;
    }
    RemoveRange(FRows.RemovedRows(FStore, parent, first, last));
}

void TJsonTreeModel::RowsRemoved(TNodeId parent, uint32_t, uint32_t)
{
    if (FResetting) {
        if (!FStore.Updating())
            EndReset();
        return;
    }
    NodeRowChanged(parent, {ExpandableRole});
}

void TJsonTreeModel::RowsAboutToBeMoved(TNodeId, uint32_t, uint32_t, TNodeId, uint32_t)
{
    BeginReset();
}

void TJsonTreeModel::RowsMoved(TNodeId, uint32_t, uint32_t, TNodeId, uint32_t)
{
    if (!FStore.Updating())
        EndReset();
}

void TJsonTreeModel::ChildrenAboutToBeReordered(TNodeId)
{
    BeginReset();
}

void TJsonTreeModel::ChildrenReordered(TNodeId)
{
    if (!FStore.Updating())
        EndReset();
}

void TJsonTreeModel::NodeDataChanged(TNodeId node)
{
    if (FResetting)
        return;
    if (FStore.Updating()) {
        FDataChanged = true;  // one repaint of every row when the bracket closes
        return;
    }
    NodeRowChanged(node, {});
}

void TJsonTreeModel::NodeFlagsChanged(TNodeId node)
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
    NodeRowChanged(node, {ExpandedRole});
}

void TJsonTreeModel::NodeRowChanged(TNodeId node, const QList<int>& roles)
{
    if (FRows.Size() == 0)
        return;
    // Finding the row is a scan: on a long list (an undo replaying many changes, each told alone)
    // every row is told changed instead, which costs the view one repaint and no search.
    if (FRows.Size() > 65536) {
        emit dataChanged(index(0, 0), index(int(FRows.Size()) - 1, 2), roles);
        return;
    }
    const QModelIndex first = IndexOf(node, 0);
    if (first.isValid())
        emit dataChanged(first, first.siblingAtColumn(roles.isEmpty() ? 2 : 0), roles);
}

void TJsonTreeModel::FlagsChangedInBracket()
{
    BeginReset();  // ended when the bracket closes
}

void TJsonTreeModel::FlagsChangedAtOnce(bool)
{
    // Any number of rows and expansions changed: one reset, the rows built again once.
    BeginReset();
    if (!FStore.Updating())
        EndReset();
}

void TJsonTreeModel::ModelAboutToBeReset()
{
    BeginReset();
    FRows.Clear();
    if (!FHaveOffered)
        FOffered = TVisibleRows();  // spare arrays sized for the tree that goes
}

void TJsonTreeModel::ModelReset()
{
    if (!FStore.Updating())
        EndReset();
}

void TJsonTreeModel::UpdateEnded()
{
    if (FResetting) {
        EndReset();
        return;
    }
    if (FDataChanged && FRows.Size() > 0) {
        FDataChanged = false;
        emit dataChanged(index(0, 0), index(int(FRows.Size()) - 1, 2));
    }
}
