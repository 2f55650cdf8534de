// TJsonTreeView's drag and drop: where a drop lands among the rows (the drop indicator), the drop
// handed to the model, and the drag of the current node.
#include "editor/qt/JsonTreeView.h"

#include <algorithm>

#include <QDrag>
#include <QMimeData>

#include "editor/qt/JsonTreeModel.h"
#include "editor/store/VisibleRows.h"

// --- Drop indicator -----------------------------------------------------------------------------------

TJsonTreeView::TDropTarget TJsonTreeView::DropTargetAt(const QPoint& pos) const
{
    TDropTarget target;
    const int rows = RowCount();
    if (!FModel || rows == 0 || pos.y() < 0)
        return target;
    // The band of the rows across the columns.
    const int left = -FHeader->offset();
    const int right = left + FHeader->length();
    size_t gap = 0;
    const int row = rowAt(pos.y());
    if (row < 0) {
        gap = size_t(rows);  // below the last row
    } else {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        const int top = rowViewportPosition(row);
        const int offset = pos.y() - top;
        if (model()->flags(index) & Qt::ItemIsDropEnabled) {
            // A row that takes children: its edges are the gaps beside it, the middle is the row.
            const int edge = std::max(2, FRowHeight / 4);
            if (offset >= edge && offset < FRowHeight - edge) {
                target.Parent = index;
                target.Indicator = QRect(left, top, right - left, FRowHeight);
                return target;
            }
            gap = offset < edge ? size_t(row) : size_t(row) + 1;
        } else {
            gap = offset < FRowHeight / 2 ? size_t(row) : size_t(row) + 1;
        }
    }
    const TVisibleRows& visible = FModel->Rows();
    const TVisibleRows::TDropLevels levels = visible.DropLevels(gap);
    if (levels.Empty())
        return target;
    // The level whose indentation the mouse is over in the first column; past the deepest
    // indentation drawn, the deepest level possible.
    const int indent = std::max(indentation(), 1);
    const int cell = columnViewportPosition(0);
    const int over = pos.x() < cell ? 0 : (pos.x() - cell) / indent;
    uint32_t level = over >= MaxIndentLevel() ? levels.Deepest : uint32_t(over);
    level = std::clamp(level, levels.Shallowest, levels.Deepest);
    TVisibleRows::TDropPlace place;
    if (!visible.DropPlaceAt(FModel->Store(), gap, level, place))
        return target;
    target.Parent = model()->index(int(place.ParentRow), 0, rootIndex());
    target.Row = int(place.Row);
    target.Level = int(level);
    const int start = std::max(cell + std::min(int(level), MaxIndentLevel()) * indent, left);
    const int y = rowViewportPosition(int(gap));
    target.Indicator = QRect(start, y, std::max(right - start, 1), 0);
    return target;
}

void TJsonTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    const QRect old = FDropRect;
    // The item view keeps the drag's state and scrolls near the edges; the place is the view's own.
    QAbstractItemView::dragMoveEvent(event);
    FDropRect = QRect();
    if (FModel) {
        event->ignore();
        const TDropTarget target = DropTargetAt(event->position().toPoint());
        if (target.IsValid() &&
            model()->canDropMimeData(event->mimeData(), event->dropAction(), target.Row, 0, target.Parent)) {
            FDropRect = target.Indicator;
            event->acceptProposedAction();
        }
    } else if (event->isAccepted()) {
        if (const QModelIndex index = indexAt(event->position().toPoint()); index.isValid()) {
            const QRect row = visualRect(index);
            switch (dropIndicatorPosition()) {
            case AboveItem:
                FDropRect = QRect(row.left(), row.top(), row.width(), 0);
                break;
            case BelowItem:
                FDropRect = QRect(row.left(), row.bottom(), row.width(), 0);
                break;
            case OnItem:
                FDropRect = row;
                break;
            case OnViewport:
                break;
            }
        }
    }
    if (FDropRect != old)
        viewport()->update();
}

void TJsonTreeView::dragLeaveEvent(QDragLeaveEvent* event)
{
    QAbstractItemView::dragLeaveEvent(event);
    FDropRect = QRect();
    viewport()->update();
}

void TJsonTreeView::dropEvent(QDropEvent* event)
{
    if (!FModel) {
        QAbstractItemView::dropEvent(event);
    } else {
        // The place the indicator showed; the model reports the drop and the editor runs it.
        const TDropTarget target = DropTargetAt(event->position().toPoint());
        if (target.IsValid() &&
            model()->dropMimeData(event->mimeData(), event->dropAction(), target.Row, 0, target.Parent))
            event->acceptProposedAction();
        else
            event->ignore();
        stopAutoScroll();
        setState(NoState);
    }
    FDropRect = QRect();
    viewport()->update();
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
