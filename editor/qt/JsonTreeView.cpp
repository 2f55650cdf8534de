// The document tree view: a flat table drawn as a tree, expansion through the node store, delayed
// in-place editing.
#include "editor/qt/JsonTreeView.h"

#include <algorithm>

#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include "editor/TreeExpansion.h"
#include "editor/qt/JsonTreeModel.h"

TJsonTreeView::TJsonTreeView(QWidget* parent) : QTableView(parent)
{
    // Every row is one line high and the view keeps nothing per row: the vertical header is fixed
    // and hidden, so its sections need no measuring.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setCornerButtonEnabled(false);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab and Shift+Tab step through the current row's cells, then leave the tree (focusNextPrevChild).
    setTabKeyNavigation(false);
    setAlternatingRowColors(false);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                    QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // The row height a tree view gives one line of text in this style (what the delegate asks for).
    QStyleOptionViewItem item;
    initViewItemOption(&item);
    item.features |= QStyleOptionViewItem::HasDisplay;
    item.text = QStringLiteral("Xg");
    const QSize line = style()->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), this);
    verticalHeader()->setDefaultSectionSize(std::max(line.height(), fontMetrics().height()));
    FEditTimer.setSingleShot(true);
    connect(&FEditTimer, &QTimer::timeout, this, &TJsonTreeView::DelayedEditTimeout);
}

void TJsonTreeView::SetJsonModel(TJsonTreeModel* model)
{
    FModel = model;
    setModel(model);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &TJsonTreeView::RowsAboutToReset);
    connect(model, &QAbstractItemModel::modelReset, this, &TJsonTreeView::RowsReset);
}

TNodeId TJsonTreeView::CurrentNode() const
{
    return TJsonTreeModel::NodeOf(currentIndex());
}

// --- Expansion ----------------------------------------------------------------------------------------

bool TJsonTreeView::isExpanded(const QModelIndex& index) const
{
    const TNodeId node = TJsonTreeModel::NodeOf(index);
    return FModel && node != NoNode && FModel->Store().Expanded(node) && FModel->Store().ChildCount(node) > 0;
}

void TJsonTreeView::setExpanded(const QModelIndex& index, bool expanded)
{
    const TNodeId node = TJsonTreeModel::NodeOf(index);
    if (FModel && node != NoNode && FModel->Store().ChildCount(node) > 0)
        FModel->Store().SetExpanded(node, expanded);
}

void TJsonTreeView::expandAll()
{
    if (FModel)
        ExpandAll(FModel->Store(), NoNode);
}

void TJsonTreeView::collapseAll()
{
    if (FModel)
        CollapseAll(FModel->Store(), NoNode);
}

void TJsonTreeView::ExpandSubtree(const QModelIndex& index)
{
    const TNodeId node = TJsonTreeModel::NodeOf(index);
    if (FModel && node != NoNode)
        ExpandAll(FModel->Store(), node);
}

void TJsonTreeView::RowsAboutToReset()
{
    FEditTimer.stop();
    FEditIndex = QPersistentModelIndex();
    const QModelIndex current = currentIndex();
    FResetNode = TJsonTreeModel::NodeOf(current);
    FResetColumn = current.isValid() ? current.column() : 0;
    FResetSelected = current.isValid() && selectionModel() && selectionModel()->isSelected(current);
}

void TJsonTreeView::RowsReset()
{
    if (!FModel)
        return;
    const TNodeStore& store = FModel->Store();
    auto usable = [&store](TNodeId n) { return n != NoNode && store.IsValid(n) && store.IsAttached(n) && n != TNodeStore::Root(); };
    TNodeId node = usable(FResetNode) ? FResetNode : store.Focused();
    FResetNode = NoNode;
    if (!usable(node))
        return;
    // The nearest shown node on the way down from the top: a hidden node's children stand in its
    // place, a collapsed node's are not shown.
    std::vector<TNodeId> chain;
    for (TNodeId n = node; n != NoNode && n != TNodeStore::Root(); n = store.ParentOf(n))
        chain.push_back(n);
    TNodeId shown = NoNode;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!store.Hidden(*it))
            shown = *it;
        if (!store.Expanded(*it))
            break;
    }
    const QModelIndex index = FModel->IndexOf(shown, FResetColumn);
    if (!index.isValid())
        return;
    selectionModel()->setCurrentIndex(index, FResetSelected ? QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Rows
                                                            : QItemSelectionModel::NoUpdate);
    scrollTo(index);
}

// --- Geometry of the first column ---------------------------------------------------------------------

int TJsonTreeView::indentation() const
{
    return style()->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, this);
}

QRect TJsonTreeView::ExpanderRect(const QRect& cell, int depth, int indentation)
{
    depth = std::min(depth, MaxIndentLevel());
    return QRect(cell.left() + depth * indentation, cell.top(), indentation, cell.height());
}

QRect TJsonTreeView::TextRect(const QRect& cell, int depth, int indentation)
{
    depth = std::min(depth, MaxIndentLevel());
    return cell.adjusted((depth + 1) * indentation, 0, 0, 0);
}

QRect TJsonTreeView::ExpanderRect(const QModelIndex& index) const
{
    const QModelIndex first = index.siblingAtColumn(0);
    if (!first.isValid() || !first.data(TJsonTreeModel::ExpandableRole).toBool())
        return {};
    return ExpanderRect(visualRect(first), first.data(TJsonTreeModel::DepthRole).toInt(), indentation());
}

bool TJsonTreeView::OnExpander(const QModelIndex& index, const QPoint& pos) const
{
    return index.isValid() && index.column() == 0 && ExpanderRect(index).contains(pos);
}

// --- Mouse --------------------------------------------------------------------------------------------

void TJsonTreeView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (event->button() == Qt::LeftButton && OnExpander(index, pos)) {
        // The expander opens or closes the node; the row becomes current, as in a tree.
        FEditTimer.stop();
        if (index != currentIndex())
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        setExpanded(index, !isExpanded(index));
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void TJsonTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on a cell that can be edited edits it (a name or the type of an object or array
    // included); on the expand mark, or on a cell that cannot be edited, it opens or closes a node
    // that has children.
    FEditTimer.stop();
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (OnExpander(index, pos)) {
        event->accept();  // the press has toggled the node already
        return;
    }
    if (index.isValid() && index.siblingAtColumn(0).data(TJsonTreeModel::ExpandableRole).toBool() &&
        !(model()->flags(index) & Qt::ItemIsEditable)) {
        setExpanded(index, !isExpanded(index));
        event->accept();
        return;
    }
    if (index.isValid() && (model()->flags(index) & Qt::ItemIsEditable)) {
        emit doubleClicked(index);
        if (edit(index, QAbstractItemView::DoubleClicked, event)) {
            event->accept();
            return;
        }
    }
    QTableView::mouseDoubleClickEvent(event);
}

// --- Editing ------------------------------------------------------------------------------------------

bool TJsonTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (trigger == QAbstractItemView::SelectedClicked) {
        if (!(model()->flags(index) & Qt::ItemIsEditable))
            return false;
        // A click on the expander of the current row is no edit.
        if (event && event->type() == QEvent::MouseButtonRelease &&
            OnExpander(index, static_cast<QMouseEvent*>(event)->position().toPoint()))
            return false;
        FEditIndex = index;
        FEditTimer.start(FEditDelay);
        return true;
    }
    if (trigger != QAbstractItemView::NoEditTriggers)
        FEditTimer.stop();
    return QTableView::edit(index, trigger, event);
}

void TJsonTreeView::DelayedEditTimeout()
{
    if (FEditIndex.isValid() && FEditIndex == currentIndex().siblingAtColumn(FEditIndex.column()) &&
        state() != QAbstractItemView::EditingState)
        QTableView::edit(FEditIndex, QAbstractItemView::AllEditTriggers, nullptr);
    FEditIndex = QPersistentModelIndex();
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
    return QTableView::event(event);
}

// --- Keyboard -----------------------------------------------------------------------------------------

void TJsonTreeView::SetCurrentColumn(int column)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || column < 0 || column >= model()->columnCount())
        return;
    selectionModel()->setCurrentIndex(current.siblingAtColumn(column), QItemSelectionModel::NoUpdate);
    scrollTo(currentIndex());
}

void TJsonTreeView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (FModel && current.isValid() && state() != QAbstractItemView::EditingState) {
        const QModelIndex first = current.siblingAtColumn(0);
        const bool expandable = first.data(TJsonTreeModel::ExpandableRole).toBool();
        const bool expanded = expandable && first.data(TJsonTreeModel::ExpandedRole).toBool();
        const int column = header()->visualIndex(current.column());
        const int last = header()->count() - 1;
        auto logicalAt = [this](int visual) { return header()->logicalIndex(visual); };
        // '+' and '*' come with Shift on many layouts.
        const bool plain = (mods & ~Qt::ShiftModifier) == Qt::NoModifier;
        switch (event->key()) {
        case Qt::Key_Right:
            if (mods != Qt::NoModifier)
                break;
            // In the first column Right opens a closed node; anywhere else it steps right.
            if (column == 0 && expandable && !expanded)
                expand(first);
            else if (column < last)
                SetCurrentColumn(logicalAt(column + 1));
            event->accept();
            return;
        case Qt::Key_Left:
            if (mods != Qt::NoModifier)
                break;
            // Left steps left; in the first column it closes the node or goes to its parent.
            if (column > 0) {
                SetCurrentColumn(logicalAt(column - 1));
            } else if (expanded) {
                collapse(first);
            } else if (const int parentRow = FModel->ParentRow(current.row()); parentRow >= 0) {
                setCurrentIndex(FModel->index(parentRow, current.column()));
            }
            event->accept();
            return;
        case Qt::Key_Plus:
            if (!plain)
                break;
            expand(first);
            event->accept();
            return;
        case Qt::Key_Minus:
            if (!plain)
                break;
            collapse(first);
            event->accept();
            return;
        case Qt::Key_Asterisk:
            if (!plain)
                break;
            ExpandSubtree(first);
            event->accept();
            return;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}

QModelIndex TJsonTreeView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Home and End go to the first and last row, as in a tree (a table's go along the row).
    const QModelIndex current = currentIndex();
    const int rows = model() ? model()->rowCount() : 0;
    if ((cursorAction == MoveHome || cursorAction == MoveEnd) && rows > 0) {
        const int column = current.isValid() ? current.column() : 0;
        return model()->index(cursorAction == MoveHome ? 0 : rows - 1, column);
    }
    return QTableView::moveCursor(cursorAction, modifiers);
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
    return QTableView::focusNextPrevChild(next);
}

// --- Drag ---------------------------------------------------------------------------------------------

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
