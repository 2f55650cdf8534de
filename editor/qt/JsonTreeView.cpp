// The document tree view: expansion kept in step with the node store, delayed in-place editing.
#include "editor/qt/JsonTreeView.h"

#include <sys/resource.h>

#include <algorithm>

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
    setAllColumnsShowFocus(true);
    setAlternatingRowColors(false);
    setExpandsOnDoubleClick(false);  // handled in mouseDoubleClickEvent
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                    QAbstractItemView::EditKeyPressed);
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

void TJsonTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click toggles a node that has children and edits the cell of a node that has none.
    FEditTimer.stop();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && model()->hasChildren(index.siblingAtColumn(0))) {
        const QModelIndex first = index.siblingAtColumn(0);
        setExpanded(first, !isExpanded(first));
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}
