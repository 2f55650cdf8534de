// The flat tree view and its first-column delegate (see the header).
#include "editor/qt/FlatTreeView.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "editor/qt/FlatTreeModel.h"

namespace {

// Draws a flat table as a tree and lets the user open and close nodes by mouse and keyboard. The
// model supplies each row's depth and whether it can be or is expanded; the view and its
// first-column delegate turn that into indentation, an expander and shifted text. Clicks and arrow
// keys only ask the model to toggle a node, and the rows change through the model's own signals.
// Painting and hit testing share ExpanderRect, so the expander reacts exactly where it is drawn.
int DepthOf(const QModelIndex& index)
{
    return index.siblingAtColumn(0).data(TFlatTreeModel::DepthRole).toInt();
}

// The cell's rectangle after the indentation and the expander: where the text goes.
QRect TextRect(const QRect& cell, int depth)
{
    // One step more than the depth leaves room for the expander: at depth 2 it takes the third
    // step and the text starts after three.
    return cell.adjusted((depth + 1) * TFlatTreeView::IndentStep(), 0, 0, 0);
}

}  // namespace

TFlatTreeView::TFlatTreeView(QWidget* parent) : QTableView(parent)
{
    // Every row is one line high and the view keeps nothing per row: the vertical header is fixed
    // and hidden, so its sections need no measuring.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
    setShowGrid(false);
    setWordWrap(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The view does not take ownership of a delegate set this way; passing `this` as parent is
    // what gets it deleted.
    setItemDelegateForColumn(0, new TFlatTreeDelegate(this));
}

void TFlatTreeView::SetFlatModel(TFlatTreeModel* model)
{
    FModel = model;
    setModel(model);
    // The sections exist only once the model is set, so the widths come after setModel. The third
    // column stretches over the rest.
    horizontalHeader()->resizeSection(0, 300);
    horizontalHeader()->resizeSection(1, 90);
}

QRect TFlatTreeView::ExpanderRect(const QRect& cell, int depth)
{
    return QRect(cell.left() + depth * IndentStep(), cell.top(), IndentStep(), cell.height());
}

void TFlatTreeView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (FModel && index.isValid() && index.column() == 0 && event->button() == Qt::LeftButton &&
        index.data(TFlatTreeModel::ExpandableRole).toBool() &&
        ExpanderRect(visualRect(index), DepthOf(index)).contains(event->position().toPoint())) {
        // The press is not passed on, so toggling a node leaves the selection and the current cell
        // to the model's row changes. The rows may have shifted after this call, so the index must
        // not be used again.
        FModel->ToggleExpanded(index);
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void TFlatTreeView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    if (FModel && current.isValid() && event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left)) {
        const bool expandable = current.data(TFlatTreeModel::ExpandableRole).toBool();
        const bool expanded = current.data(TFlatTreeModel::ExpandedRole).toBool();
        if (event->key() == Qt::Key_Right) {
            // Right on a leaf or an already expanded node does nothing, but the key is still
            // accepted below, so the current cell does not move sideways.
            if (expandable && !expanded)
                FModel->ToggleExpanded(current);
        } else if (expandable && expanded) {
            FModel->ToggleExpanded(current);
        } else {
            // The parent's row: the nearest row above that stands one level higher.
            const uint32_t depth = FModel->Rows().DepthAt(size_t(current.row()));
            // Children follow their parent in the list, so the first shallower row above is the
            // parent. With depths 0, 1, 2, 2, Left on the last row skips its sibling and stops at
            // the row of depth 1. At depth 0 the loop does not run.
            for (int row = current.row() - 1; depth > 0 && row >= 0; --row)
                if (FModel->Rows().DepthAt(size_t(row)) < depth) {
                    setCurrentIndex(FModel->index(row, current.column()));
                    break;
                }
        }
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TFlatTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const int depth = index.data(TFlatTreeModel::DepthRole).toInt();

    // The row's background (selection included) across the whole cell, then the expander.
    QStyleOptionViewItem background = opt;
    // Text and icon are removed so that this option describes the bare background; the base class
    // draws the content later.
    background.text.clear();
    background.icon = {};
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
    if (index.data(TFlatTreeModel::ExpandableRole).toBool()) {
        QStyleOption branch;
        branch.rect = TFlatTreeView::ExpanderRect(opt.rect, depth);
        branch.palette = opt.palette;
        // State_Children makes the style draw an expander, and State_Open below picks its expanded
        // form.
        branch.state = QStyle::State_Children | (opt.state & QStyle::State_Enabled);
        if (index.data(TFlatTreeModel::ExpandedRole).toBool())
            branch.state |= QStyle::State_Open;
        style->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, painter, widget);
    }
    // Starts from the untouched option, since the base paint fills in the text and state itself;
    // only the rectangle differs.
    QStyleOptionViewItem text = option;
    text.rect = TextRect(option.rect, depth);
    QStyledItemDelegate::paint(painter, text, index);
}

void TFlatTreeDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    QStyleOptionViewItem shifted = option;
    // Puts the editor over the text alone, in the rectangle paint uses, so the indentation and the
    // expander stay visible during editing.
    shifted.rect = TextRect(option.rect, index.data(TFlatTreeModel::DepthRole).toInt());
    QStyledItemDelegate::updateEditorGeometry(editor, shifted, index);
}
