// The tree model adapter over the node store (see the header for the display tree of a filtered tree).
#include "editor/qt/JsonTreeModel.h"

#include <span>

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

TJsonTreeModel::TJsonTreeModel(TNodeStore& store, ITreeCells& cells, QObject* parent)
    : QAbstractItemModel(parent), FStore(store), FCells(cells)
{
    FStore.AddObserver(this);
    RebuildDisplayTree();
}

TJsonTreeModel::~TJsonTreeModel()
{
    FStore.RemoveObserver(this);
}

// --- Display tree -------------------------------------------------------------------------------------

void TJsonTreeModel::RebuildDisplayTree()
{
    // A tree without hidden nodes is shown directly. A mark set just now may not be counted yet by
    // the document.
    const bool anyHidden = FCells.AnyNodeHidden() || FSawHiddenMark;
    FFiltered = anyHidden;
    FSawHiddenMark = false;
    if (!anyHidden)
        return;

    // One walk in tree order, then two passes over plain arrays, in arrays that keep their
    // capacity: assign() and resize() reallocate only when the store has grown past it.
    const size_t size = FStore.IdBound();
    FDispParent.assign(size, NoNode);
    FDispRow.resize(size);
    // FDispFirst[p + 1] counts p's shown children during the walk (each child's row is the count
    // before it); the prefix sums then make FDispFirst[p] the start of p's range.
    FDispFirst.assign(size + 1, 0);
    // The walk: one frame per open node, with the display parent its shown children take (the
    // node itself when shown, else the node's own display parent).
    struct TFrame {
        std::span<const TNodeId> Children;
        size_t Next;
        TNodeId DisplayParent;
    };
    std::vector<TFrame> stack;
    stack.push_back({FStore.Children(TNodeStore::Root()), 0, TNodeStore::Root()});
    size_t shown = 0;
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.Next == frame.Children.size()) {
            stack.pop_back();
            continue;
        }
        const TNodeId n = frame.Children[frame.Next++];
        TNodeId childrenParent = frame.DisplayParent;
        if (!FStore.Hidden(n)) {
            FDispParent[n] = frame.DisplayParent;
            FDispRow[n] = FDispFirst[size_t(frame.DisplayParent) + 1]++;
            childrenParent = n;
            ++shown;
        }
        const std::span<const TNodeId> children = FStore.Children(n);
        if (!children.empty())
            stack.push_back({children, 0, childrenParent});  // invalidates frame
    }
    for (size_t i = 1; i <= size; ++i)
        FDispFirst[i] += FDispFirst[i - 1];
    FDispChildren.reserve(size);  // room for every node: the next filter may show more
    FDispChildren.resize(shown);
    for (size_t n = 0; n < size; ++n)
        if (FDispParent[n] != NoNode)
            FDispChildren[FDispFirst[FDispParent[n]] + FDispRow[n]] = TNodeId(n);
}

size_t TJsonTreeModel::DisplayTreeCapacity() const
{
    return FDispParent.capacity() * sizeof(TNodeId) + FDispRow.capacity() * sizeof(uint32_t) +
           FDispFirst.capacity() * sizeof(uint32_t) + FDispChildren.capacity() * sizeof(TNodeId);
}

bool TJsonTreeModel::ShownInDisplayTree(TNodeId node) const
{
    return node < FDispParent.size() && FDispParent[node] != NoNode;
}

TNodeId TJsonTreeModel::DisplayParent(TNodeId node) const
{
    if (!FFiltered)
        return FStore.ParentOf(node);
    return node < FDispParent.size() ? FDispParent[node] : NoNode;
}

uint32_t TJsonTreeModel::DisplayRow(TNodeId node) const
{
    if (!FFiltered)
        return FStore.RowOf(node);
    return ShownInDisplayTree(node) ? FDispRow[node] : 0;
}

uint32_t TJsonTreeModel::DisplayChildCount(TNodeId node) const
{
    if (!FFiltered)
        return FStore.ChildCount(node);
    if (node != TNodeStore::Root() && !ShownInDisplayTree(node))
        return 0;
    return node + 1 < FDispFirst.size() ? FDispFirst[node + 1] - FDispFirst[node] : 0;
}

TNodeId TJsonTreeModel::DisplayChildAt(TNodeId node, uint32_t row) const
{
    if (!FFiltered)
        return FStore.ChildAt(node, row);
    if (row >= DisplayChildCount(node))
        return NoNode;
    return FDispChildren[FDispFirst[node] + row];
}

std::vector<TNodeId> TJsonTreeModel::ExpandedNodesUpTo(int maxLevel) const
{
    std::vector<TNodeId> result;
    if (maxLevel < 1)
        return result;
    // One frame per open level: the parent and the next of its rows to visit.
    struct TFrame {
        TNodeId Parent;
        uint32_t Next;
    };
    std::vector<TFrame> stack{{TNodeStore::Root(), 0}};
    // Once every expanded node of the store has been seen the rest of the tree has none: a freshly
    // opened document of millions of nodes is left after its few expanded top rows.
    size_t expandedLeft = FStore.ExpandedCount();
    while (!stack.empty() && expandedLeft > 0) {
        TFrame& frame = stack.back();
        const TNodeId node = DisplayChildAt(frame.Parent, frame.Next++);
        if (node == NoNode) {
            stack.pop_back();
            continue;
        }
        if (FStore.Expanded(node)) {
            --expandedLeft;
            if (FStore.ChildCount(node) > 0)
                result.push_back(node);
        }
        if (int(stack.size()) < maxLevel)  // the node stands at level stack.size()
            stack.push_back({node, 0});    // invalidates frame
    }
    return result;
}

// --- QAbstractItemModel -------------------------------------------------------------------------------

QModelIndex TJsonTreeModel::IndexOf(TNodeId node, int column) const
{
    if (node == NoNode || node == TNodeStore::Root() || !FStore.IsValid(node) || !FStore.IsAttached(node))
        return {};
    if (FFiltered && !ShownInDisplayTree(node))
        return {};
    return createIndex(int(DisplayRow(node)), column, quintptr(node));
}

QModelIndex TJsonTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= 3 || (parent.isValid() && parent.column() != 0))
        return {};
    const TNodeId p = parent.isValid() ? NodeOf(parent) : TNodeStore::Root();
    const TNodeId child = DisplayChildAt(p, uint32_t(row));
    if (child == NoNode)
        return {};
    return createIndex(row, column, quintptr(child));
}

QModelIndex TJsonTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const TNodeId p = DisplayParent(NodeOf(child));
    if (p == NoNode || p == TNodeStore::Root())
        return {};
    return createIndex(int(DisplayRow(p)), 0, quintptr(p));
}

int TJsonTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(DisplayChildCount(parent.isValid() ? NodeOf(parent) : TNodeStore::Root()));
}

int TJsonTreeModel::columnCount(const QModelIndex&) const
{
    return 3;
}

bool TJsonTreeModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant TJsonTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const TNodeId node = NodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
        return ToQString(FCells.CellDisplayText(node, index.column()));
    case Qt::EditRole:
        return ToQString(FCells.CellEditText(node, index.column()));
    default:
        return {};
    }
}

bool TJsonTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    FCells.CommitCell(NodeOf(index), index.column(), ToStdString(value.toString()));
    emit CellCommitted();
    return true;
}

Qt::ItemFlags TJsonTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const TNodeId node = NodeOf(index);
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (FCells.CanEditCell(node, index.column()))
        result |= Qt::ItemIsEditable;
    if (!FStore.IsTopLevel(node))
        result |= Qt::ItemIsDragEnabled;
    if (IsContainerKind(FStore.Kind(node)))
        result |= Qt::ItemIsDropEnabled;
    return result;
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
    if (!parent.isValid())
        return false;  // beside the root node: a document has one
    storeParent = NodeOf(parent);
    if (row < 0 || uint32_t(row) >= DisplayChildCount(storeParent)) {
        storeRow = FStore.ChildCount(storeParent);
        return true;
    }
    const TNodeId before = DisplayChildAt(storeParent, uint32_t(row));
    if (FStore.ParentOf(before) != storeParent)
        return false;  // the row stands in for a hidden node's child
    storeRow = FStore.RowOf(before);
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

// --- Store notifications ------------------------------------------------------------------------------

void TJsonTreeModel::BeginReset()
{
    FinishLayoutChange();
    if (FResetting)
        return;
    FResetting = true;
    beginResetModel();
}

void TJsonTreeModel::EndReset()
{
    if (!FResetting)
        return;
    RebuildDisplayTree();
    FResetting = false;
    FExpansionDirty = false;
    endResetModel();
    emit ExpansionResetNeeded();
}

void TJsonTreeModel::RowsAboutToBeInserted(TNodeId parent, uint32_t first, uint32_t last)
{
    FinishLayoutChange();
    if (FFiltered)
        BeginReset();
    if (!FResetting)
        beginInsertRows(IndexOf(parent), int(first), int(last));
}

void TJsonTreeModel::RowsInserted(TNodeId parent, uint32_t first, uint32_t last)
{
    if (!FResetting) {
        endInsertRows();
        // Inserted subtrees may carry expanded flags of their own; the view learns them deepest
        // first, so that it lays the new rows out once.
        if (FStore.Updating()) {
            FExpansionDirty = true;
        } else {
            std::vector<TNodeId> expanded;
            for (uint32_t row = first; row <= last; ++row) {
                const TNodeId top = FStore.ChildAt(parent, row);
                for (TNodeId n = top; n != NoNode; n = FStore.NextInTreeOrder(n, top))
                    if (FStore.Expanded(n) && FStore.ChildCount(n) > 0)
                        expanded.push_back(n);
            }
            for (auto it = expanded.rbegin(); it != expanded.rend(); ++it)
                emit NodeExpansionChanged(IndexOf(*it), true);
        }
    } else if (!FStore.Updating()) {
        EndReset();
    }
}

void TJsonTreeModel::RowsAboutToBeRemoved(TNodeId parent, uint32_t first, uint32_t last)
{
    FinishLayoutChange();
    if (FFiltered)
        BeginReset();
    if (!FResetting)
        beginRemoveRows(IndexOf(parent), int(first), int(last));
}

void TJsonTreeModel::RowsRemoved(TNodeId parent, uint32_t first, uint32_t last)
{
    if (!FResetting)
        endRemoveRows();
    else if (!FStore.Updating())
        EndReset();
}

void TJsonTreeModel::RowsAboutToBeMoved(TNodeId sourceParent, uint32_t first, uint32_t last,
                                        TNodeId destinationParent, uint32_t destinationRow)
{
    FinishLayoutChange();
    if (FFiltered)
        BeginReset();
    if (!FResetting) {
        const bool ok = beginMoveRows(IndexOf(sourceParent), int(first), int(last), IndexOf(destinationParent),
                                      int(destinationRow));
        if (!ok)  // a move onto itself: nothing for the views to do, but keep the pair balanced
            BeginReset();
    }
}

void TJsonTreeModel::RowsMoved(TNodeId sourceParent, uint32_t first, uint32_t last, TNodeId destinationParent,
                               uint32_t destinationRow)
{
    if (!FResetting)
        endMoveRows();
    else if (!FStore.Updating())
        EndReset();
}

void TJsonTreeModel::ChildrenAboutToBeReordered(TNodeId parent)
{
    if (FFiltered)
        BeginReset();
    if (FResetting || FLayoutChanging)
        return;
    // Inside an update bracket the reorders of many objects (a subtree sorted) make one layout change.
    FLayoutChanging = true;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TJsonTreeModel::ChildrenReordered(TNodeId parent)
{
    if (FResetting) {
        if (!FStore.Updating())
            EndReset();
        return;
    }
    if (!FStore.Updating())
        FinishLayoutChange();
}

void TJsonTreeModel::FinishLayoutChange()
{
    if (!FLayoutChanging)
        return;
    // Only the rows changed, and an index names its node: each persistent index (the view's current
    // row, selection and expanded rows) is moved to its node's new row.
    const QModelIndexList persistent = persistentIndexList();
    for (const QModelIndex& index : persistent) {
        const TNodeId node = NodeOf(index);
        const int row = int(DisplayRow(node));
        if (row != index.row())
            changePersistentIndex(index, createIndex(row, index.column(), quintptr(node)));
    }
    FLayoutChanging = false;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TJsonTreeModel::NodeDataChanged(TNodeId node)
{
    if (FResetting)
        return;
    const QModelIndex first = IndexOf(node, 0);
    if (first.isValid())
        emit dataChanged(first, IndexOf(node, 2));
}

void TJsonTreeModel::NodeFlagsChanged(TNodeId node)
{
    if (FStore.Hidden(node))
        FSawHiddenMark = true;
    if (!FResetting) {
        const bool shown = !FFiltered || ShownInDisplayTree(node);
        if (FStore.Hidden(node) == shown) {
            // The rows change: rebuild the display tree (at the end of the bracket when one is open).
            BeginReset();
            if (!FStore.Updating())
                EndReset();
            return;
        }
    }
    if (FResetting || FStore.Updating()) {
        FExpansionDirty = true;
        return;
    }
    const QModelIndex index = IndexOf(node);
    if (index.isValid())
        emit NodeExpansionChanged(index, FStore.Expanded(node));
}

void TJsonTreeModel::FlagsChangedAtOnce(bool hidesSome)
{
    // Any number of rows and expansions changed: one reset, the display tree rebuilt once.
    if (hidesSome)
        FSawHiddenMark = true;
    BeginReset();
    if (!FStore.Updating())
        EndReset();
}

void TJsonTreeModel::ModelAboutToBeReset()
{
    BeginReset();
}

void TJsonTreeModel::ModelReset()
{
    if (!FStore.Updating())
        EndReset();
}

void TJsonTreeModel::UpdateBegun()
{
    if (FFiltered)
        BeginReset();
}

void TJsonTreeModel::UpdateEnded()
{
    FinishLayoutChange();
    if (FResetting) {
        EndReset();
    } else if (FExpansionDirty) {
        FExpansionDirty = false;
        emit ExpansionResetNeeded();
    }
}
