// TJsonTreeView's mouse, keyboard and in-place editing: the expander clicks, the delayed edit, the
// tree's keys (Right / Left / + / - / *, Home / End, Tab between the cells).
#include "editor/qt/JsonTreeView.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "editor/qt/JsonTreeModel.h"
#include "editor/tree/TreeExpansion.h"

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
    QAbstractItemView::mousePressEvent(event);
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
    QAbstractItemView::mouseDoubleClickEvent(event);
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
    const bool editing = QAbstractItemView::edit(index, trigger, event);
    if (editing && state() == EditingState)
        FEditorIndex = index;
    return editing;
}

void TJsonTreeView::DelayedEditTimeout()
{
    if (FEditIndex.isValid() && FEditIndex == currentIndex().siblingAtColumn(FEditIndex.column()) &&
        state() != QAbstractItemView::EditingState &&
        QAbstractItemView::edit(FEditIndex, QAbstractItemView::AllEditTriggers, nullptr))
        FEditorIndex = FEditIndex;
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
    const bool result = QAbstractItemView::event(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        FRowHeight = RowHeightFor(font(), this);
        updateGeometries();
        viewport()->update();
    }
    return result;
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
    QAbstractItemView::keyPressEvent(event);
}

QModelIndex TJsonTreeView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    // Up and Down by a row, PageUp and PageDown by the rows in sight, Home and End to the first and
    // last row (as in a tree), Left and Right by a column in the header's order; the column (or the
    // row) stays.
    const int rows = RowCount();
    const int columns = FHeader->count();
    if (!model() || rows == 0 || columns == 0)
        return {};
    const QModelIndex current = currentIndex();
    auto visibleColumn = [this, columns](int visual, int step) {
        for (; visual >= 0 && visual < columns; visual += step)
            if (!FHeader->isSectionHidden(FHeader->logicalIndex(visual)))
                return FHeader->logicalIndex(visual);
        return -1;
    };
    if (!current.isValid())
        return model()->index(0, std::max(visibleColumn(0, 1), 0), rootIndex());
    int row = current.row();
    int column = current.column();
    const int visual = FHeader->visualIndex(column);
    switch (cursorAction) {
    case MoveUp:
        row = std::max(row - 1, 0);
        break;
    case MoveDown:
        row = std::min(row + 1, rows - 1);
        break;
    case MovePageUp:
        row = std::max(row - PageRows(), 0);
        break;
    case MovePageDown:
        row = int(std::min<qint64>(qint64(row) + PageRows(), rows - 1));
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
    case MovePrevious:
        if (const int left = visibleColumn(visual - 1, -1); left >= 0)
            column = left;
        break;
    case MoveRight:
    case MoveNext:
        if (const int right = visibleColumn(visual + 1, 1); right >= 0)
            column = right;
        break;
    }
    return model()->index(row, column, rootIndex());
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
    return QAbstractItemView::focusNextPrevChild(next);
}
