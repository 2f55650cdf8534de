// The document tree view: expansion kept in step with the node store, delayed in-place editing.
#include "editor/qt/JsonTreeView.h"

#include <sys/resource.h>

#include <algorithm>

#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include "editor/qt/JsonTreeModel.h"

int TJsonTreeView::MaxExpandedLevel()
{
    static const int level = [] {
        // 1 KiB of stack per level (three times what a level takes), after 256 KiB for the rest of
        // the program, and never more than 1000 levels.
        constexpr int kMostLevels = 1000;
        rlimit limit{};
        if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return kMostLevels;
        const long long usable = (long long)(limit.rlim_cur) - 256 * 1024;
        return int(std::clamp<long long>(usable / 1024, 16, kMostLevels));
    }();
    return level;
}

int TJsonTreeView::BoundedLevel(const QModelIndex& index)
{
    const int bound = MaxExpandedLevel() + 1;
    int level = 0;
    for (QModelIndex i = index; i.isValid() && level < bound; i = i.parent())
        ++level;
    return level;
}

TJsonTreeView::TJsonTreeView(QWidget* parent) : QTreeView(parent)
{
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The focus frame marks the current cell, the one F2 edits; the selection marks the row.
    setAllColumnsShowFocus(false);
    setAlternatingRowColors(false);
    setExpandsOnDoubleClick(false);  // handled in mouseDoubleClickEvent
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                    QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    FEditTimer.setSingleShot(true);
    connect(&FEditTimer, &QTimer::timeout, this, &TJsonTreeView::DelayedEditTimeout);
    connect(this, &QTreeView::expanded, this, &TJsonTreeView::ViewExpanded);
    connect(this, &QTreeView::collapsed, this, &TJsonTreeView::ViewCollapsed);
}

void TJsonTreeView::SetJsonModel(TJsonTreeModel* model)
{
    FModel = model;
    setModel(model);
    connect(model, &TJsonTreeModel::NodeExpansionChanged, this, &TJsonTreeView::StoreExpansionChanged);
    connect(model, &TJsonTreeModel::ExpansionResetNeeded, this, &TJsonTreeView::SyncExpansionFromStore);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { FEditTimer.stop(); });
}

TNodeId TJsonTreeView::CurrentNode() const
{
    return TJsonTreeModel::NodeOf(currentIndex());
}

void TJsonTreeView::ViewExpanded(const QModelIndex& index)
{
    // While the view follows the store it expands only rows whose level was checked already.
    if (FSyncing || !FModel)
        return;
    if (BoundedLevel(index) > MaxExpandedLevel()) {
        // Undone at once, before any layout of the view can walk the deeper rows.
        FSyncing = true;
        collapse(index);
        FSyncing = false;
        if (!FRefusalPending) {
            FRefusalPending = true;
            QTimer::singleShot(0, this, [this] {
                FRefusalPending = false;
                emit ExpansionRefused();
            });
        }
        return;
    }
    FModel->Store().SetExpanded(TJsonTreeModel::NodeOf(index), true);
}

void TJsonTreeView::ViewCollapsed(const QModelIndex& index)
{
    if (!FSyncing && FModel)
        FModel->Store().SetExpanded(TJsonTreeModel::NodeOf(index), false);
}

void TJsonTreeView::StoreExpansionChanged(const QModelIndex& index, bool expanded)
{
    if (expanded && BoundedLevel(index) > MaxExpandedLevel())
        return;
    FSyncing = true;
    setExpanded(index, expanded);
    FSyncing = false;
}

void TJsonTreeView::SyncExpansionFromStore()
{
    if (!FModel)
        return;
    // Rows deeper than the view can lay out stay collapsed.
    const std::vector<TNodeId> expandedNodes = FModel->ExpandedNodesUpTo(MaxExpandedLevel());
    FSyncing = true;
    collapseAll();
    // With a layout pending, expand() only records the index; the one layout at the end then builds
    // the rows front to back. Expanding visible rows one by one would insert each subtree's rows
    // into the middle of the view's row list, which is quadratic on large trees.
    scheduleDelayedItemsLayout();
    for (TNodeId n : expandedNodes) {
        const QModelIndex index = FModel->IndexOf(n);
        if (index.isValid())
            expand(index);
    }
    executeDelayedItemsLayout();
    FSyncing = false;
}

bool TJsonTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (trigger == QAbstractItemView::SelectedClicked) {
        if (!(model()->flags(index) & Qt::ItemIsEditable))
            return false;
        FEditIndex = index;
        FEditTimer.start(FEditDelay);
        return true;
    }
    if (trigger != QAbstractItemView::NoEditTriggers)
        FEditTimer.stop();
    return QTreeView::edit(index, trigger, event);
}

void TJsonTreeView::DelayedEditTimeout()
{
    if (FEditIndex.isValid() && FEditIndex == currentIndex().siblingAtColumn(FEditIndex.column()) &&
        state() != QAbstractItemView::EditingState)
        QTreeView::edit(FEditIndex, QAbstractItemView::AllEditTriggers, nullptr);
    FEditIndex = QPersistentModelIndex();
}

bool TJsonTreeView::OnExpander(const QModelIndex& index, const QPoint& pos) const
{
    if (!index.isValid() || !model()->hasChildren(index.siblingAtColumn(0)))
        return false;
    // The mark stands in the tree column, one indentation step left of the row's text.
    const int treeColumn = treePosition() < 0 ? 0 : treePosition();
    int depth = 0;
    for (QModelIndex i = index.siblingAtColumn(0).parent(); i.isValid() && depth <= MaxExpandedLevel(); i = i.parent())
        ++depth;
    if (rootIsDecorated())
        ++depth;
    const int left = header()->sectionViewportPosition(treeColumn) + (depth - 1) * indentation();
    return depth > 0 && pos.x() >= left && pos.x() < left + indentation();
}

void TJsonTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on a cell that can be edited edits it (a name or the type of an object or array
    // included); on the expand mark, or on a cell that cannot be edited, it opens or closes a node
    // that has children.
    FEditTimer.stop();
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (index.isValid() && model()->hasChildren(index.siblingAtColumn(0)) &&
        (OnExpander(index, pos) || !(model()->flags(index) & Qt::ItemIsEditable))) {
        const QModelIndex first = index.siblingAtColumn(0);
        setExpanded(first, !isExpanded(first));
        event->accept();
        return;
    }
    if (index.isValid() && (model()->flags(index) & Qt::ItemIsEditable) && !OnExpander(index, pos)) {
        emit doubleClicked(index);
        if (edit(index, QAbstractItemView::DoubleClicked, event)) {
            event->accept();
            return;
        }
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void TJsonTreeView::CancelPendingEdit()
{
    FEditTimer.stop();
    FEditIndex = QPersistentModelIndex();
}

bool TJsonTreeView::event(QEvent* event)
{
    // Every key reaches the focus widget first as a shortcut override, a shortcut's key included: a
    // key pressed while a click waits for the edit delay ends the wait, so that a command it starts
    // is not followed by an editor opening on whatever row is current then.
    if (event->type() == QEvent::ShortcutOverride)
        CancelPendingEdit();
    return QTreeView::event(event);
}

void TJsonTreeView::SetCurrentColumn(int column)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || column < 0 || column >= model()->columnCount(current.parent()))
        return;
    selectionModel()->setCurrentIndex(current.siblingAtColumn(column), QItemSelectionModel::NoUpdate);
    scrollTo(currentIndex());
}

void TJsonTreeView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (current.isValid() && mods == Qt::NoModifier && state() != QAbstractItemView::EditingState) {
        const int column = header()->visualIndex(current.column());
        const int last = header()->count() - 1;
        auto logicalAt = [this](int visual) { return header()->logicalIndex(visual); };
        switch (event->key()) {
        case Qt::Key_Right:
            // In the first column Right opens a closed node as usual; anywhere else it steps right.
            if (current.column() == 0 && model()->hasChildren(current.siblingAtColumn(0)) &&
                !isExpanded(current.siblingAtColumn(0)))
                break;
            if (column < last) {
                SetCurrentColumn(logicalAt(column + 1));
                event->accept();
                return;
            }
            event->accept();
            return;
        case Qt::Key_Left:
            // Left steps left; in the first column it closes the node or goes to its parent as usual.
            if (column > 0) {
                SetCurrentColumn(logicalAt(column - 1));
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
    }
    QTreeView::keyPressEvent(event);
}

bool TJsonTreeView::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab step through the current row's cells, then leave the tree as usual.
    const QModelIndex current = currentIndex();
    if (current.isValid() && state() != QAbstractItemView::EditingState) {
        const int column = header()->visualIndex(current.column());
        const int target = column + (next ? 1 : -1);
        if (target >= 0 && target < header()->count()) {
            SetCurrentColumn(header()->logicalIndex(target));
            return true;
        }
    }
    return QTreeView::focusNextPrevChild(next);
}

void TJsonTreeView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !(model()->flags(current) & Qt::ItemIsDragEnabled))
        return;
    QMimeData* data = model()->mimeData({current.siblingAtColumn(0)});
    if (!data)
        return;
    CancelPendingEdit();
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // Whatever the target does with the drop, nothing is removed here: a move inside this tree is
    // the move command, and anywhere else the node is copied.
    drag->exec(supportedActions & (Qt::CopyAction | Qt::MoveAction), Qt::MoveAction);
}
