// The document tree view: expansion kept in step with the node store, delayed in-place editing.
#include "editor/qt/JsonTreeView.h"

#include <QMouseEvent>

#include "editor/qt/JsonTreeModel.h"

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
    if (!FSyncing && FModel)
        FModel->Store().SetExpanded(TJsonTreeModel::NodeOf(index), true);
}

void TJsonTreeView::ViewCollapsed(const QModelIndex& index)
{
    if (!FSyncing && FModel)
        FModel->Store().SetExpanded(TJsonTreeModel::NodeOf(index), false);
}

void TJsonTreeView::StoreExpansionChanged(const QModelIndex& index, bool expanded)
{
    FSyncing = true;
    setExpanded(index, expanded);
    FSyncing = false;
}

void TJsonTreeView::SyncExpansionFromStore()
{
    if (!FModel)
        return;
    const TNodeStore& store = FModel->Store();
    std::vector<TNodeId> expandedNodes;
    for (TNodeId n = store.NextInTreeOrder(TNodeStore::Root(), TNodeStore::Root()); n != NoNode;
         n = store.NextInTreeOrder(n, TNodeStore::Root())) {
        if (store.Expanded(n) && store.ChildCount(n) > 0)
            expandedNodes.push_back(n);
    }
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
