// The document tree view: a flat table drawn as a tree, expansion through the node store, rows and
// columns, accessibility notices and painting. Mouse, keys and editing: JsonTreeViewInput.cpp; drag
// and drop: JsonTreeViewDragDrop.cpp.
#include "editor/qt/JsonTreeView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include "editor/qt/JsonTreeAccessible.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/store/VisibleRows.h"

// Keeps scrolling, hit testing, selection and painting as arithmetic on row numbers, so their cost
// follows the rows in sight and not the size of the document. Three values carry the geometry: the
// vertical bar's value (the top row), the header's sections with their offset, and FRowHeight, one
// height for all rows. An expansion request goes out through the model's Cells() and comes back as
// row insertions, removals or a reset, after which updateGeometries sets the bars' ranges again.
// Since a reset drops every index, the current row is carried across it as a node id. Expansion
// and that carrying work through FModel, which SetJsonModel sets; setModel alone gives a plain
// table.
TJsonTreeView::TJsonTreeView(QWidget* parent) : QAbstractItemView(parent)
{
    FHeader = new QHeaderView(Qt::Horizontal, this);
    FHeader->setHighlightSections(false);
    FHeader->setSectionsClickable(true);
    FHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FHeader->setFocusPolicy(Qt::NoFocus);
    connect(FHeader, &QHeaderView::sectionResized, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    // Moving a section leaves the total width, and so the scroll range, as it was; open editors
    // and the painted cells take new places.
    connect(FHeader, &QHeaderView::sectionMoved, this, [this] {
        updateEditorGeometries();
        viewport()->update();
    });
    connect(FHeader, &QHeaderView::sectionCountChanged, this, [this] { updateGeometries(); });
    connect(FHeader, &QHeaderView::geometriesChanged, this, [this] { updateGeometries(); });
    connect(FHeader, &QHeaderView::sectionHandleDoubleClicked, this, &TJsonTreeView::resizeColumnToContents);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The two bars count different units: the vertical one rows (TopRow), the horizontal one
    // pixels (the header's offset). updateGeometries, scrollTo and scrollContentsBy depend on this
    // pairing.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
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
    // Over the document's model a drop's place is the view's own (DropTargetAt); over another
    // model it lands on the row under the mouse, or beside a row that takes no children.
    setDragDropOverwriteMode(true);
    setDefaultDropAction(Qt::MoveAction);
    FRowHeight = RowHeightFor(font(), this);
    TJsonTreeAccessible::InstallFactory();
    FEditTimer.setSingleShot(true);
    connect(&FEditTimer, &QTimer::timeout, this, &TJsonTreeView::DelayedEditTimeout);
}

// setModel goes first so that the base view's own slots are connected before RowsReset. Direct
// connections run in the order they were made: on a reset, reset() has cleared the current index
// and set the new scroll range by the time RowsReset picks a row and scrolls to it.
void TJsonTreeView::SetJsonModel(TJsonTreeModel* model)
{
    FModel = model;
    setModel(model);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &TJsonTreeView::RowsAboutToReset);
    connect(model, &QAbstractItemModel::modelReset, this, &TJsonTreeView::RowsReset);
}

// Insertions and coming removals arrive through virtual slots that the base class connects. The
// end of a removal and a layout change are connected here by hand, so they also have to be
// disconnected from the old model by hand. rowsRemoved is the right moment for the scroll range,
// because RowCount has shrunk only then.
void TJsonTreeView::setModel(QAbstractItemModel* model)
{
    if (model == this->model())
        return;
    if (this->model()) {
        disconnect(this->model(), &QAbstractItemModel::rowsRemoved, this, &TJsonTreeView::RowsChanged);
        disconnect(this->model(), &QAbstractItemModel::layoutChanged, this, &TJsonTreeView::RowsChanged);
        disconnect(this->model(), &QAbstractItemModel::layoutChanged, this, &TJsonTreeView::AccessibleLayoutChanged);
    }
    QAbstractItemView::setModel(model);
    FHeader->setModel(model);
    if (model) {
        connect(model, &QAbstractItemModel::rowsRemoved, this, &TJsonTreeView::RowsChanged);
        connect(model, &QAbstractItemModel::layoutChanged, this, &TJsonTreeView::RowsChanged);
        // Rows that moved take other places: an assistive technology's cells are made again.
        connect(model, &QAbstractItemModel::layoutChanged, this, &TJsonTreeView::AccessibleLayoutChanged);
    }
    // Needs both the view and the header on the new model: the vertical range comes from its rows,
    // the horizontal one from the header's sections.
    updateGeometries();
    TellAccessibleRows(QAccessibleTableModelChangeEvent::ModelReset);
}

TNodeId TJsonTreeView::CurrentNode() const
{
    return TJsonTreeModel::NodeOf(currentIndex());
}

// --- Expansion ----------------------------------------------------------------------------------------

bool TJsonTreeView::isExpanded(const QModelIndex& index) const
{
    const TNodeId node = TJsonTreeModel::NodeOf(index);
    // A node without children reads as collapsed even while its flag is set.
    return FModel && node != NoNode && FModel->Store().Expanded(node) && FModel->Store().ChildCount(node) > 0;
}

// Nothing in the view changes here. The request goes to the document core, and the rows follow
// when the model reports what the store did. An invalid index or a childless node is ignored.
void TJsonTreeView::setExpanded(const QModelIndex& index, bool expanded)
{
    const TNodeId node = TJsonTreeModel::NodeOf(index);
    if (FModel && node != NoNode && FModel->Store().ChildCount(node) > 0)
        FModel->Cells().SetNodeExpanded(node, expanded);
}

// Ends in a model reset instead of row insertions, so the current row survives through
// RowsAboutToReset and RowsReset.
void TJsonTreeView::expandAll()
{
    if (FModel)
        FModel->Cells().ExpandAllBelow(NoNode);
}

void TJsonTreeView::collapseAll()
{
    if (FModel)
        FModel->Cells().CollapseAllBelow(NoNode);
}

void TJsonTreeView::ExpandSubtree(const QModelIndex& index)
{
    const TNodeId node = TJsonTreeModel::NodeOf(index);
    // NoNode has to be turned away: expandAll passes that very value for the whole tree, so an
    // invalid index would otherwise expand everything.
    if (FModel && node != NoNode)
        FModel->Cells().ExpandAllBelow(node);
}

void TJsonTreeView::RowsAboutToReset()
{
    // A delayed edit still waiting would open on an index that the reset is about to drop.
    FEditTimer.stop();
    FEditIndex = QPersistentModelIndex();
    const QModelIndex current = currentIndex();
    // Taken before the reset, while the index can still be read. The node id stays meaningful
    // afterwards, whereas even a persistent index is invalidated by a reset.
    FResetNode = TJsonTreeModel::NodeOf(current);
    FResetColumn = current.isValid() ? current.column() : 0;
    FResetSelected = current.isValid() && selectionModel() && selectionModel()->isSelected(current);
}

void TJsonTreeView::RowsReset()
{
    if (!FModel)
        return;
    const TNodeStore& store = FModel->Store();
    // A load may have replaced the tree since the id was stored, so the id is tested again before
    // anything is read through it; IsValid comes before IsAttached for that reason.
    auto usable = [&store](TNodeId n) { return n != NoNode && store.IsValid(n) && store.IsAttached(n) && n != TNodeStore::Root(); };
    // The store's focused node steps in when there was no current row or its node is gone.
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
    // Walks from the top down and remembers the last node that is not hidden. With A > B > C all
    // expanded and B hidden, shown is A, stays A at B, and ends as C. With A collapsed the walk
    // stops at once and A becomes the current row in place of C.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!store.Hidden(*it))
            shown = *it;
        if (!store.Expanded(*it))
            break;
    }
    // When each node on the way was hidden, shown is still NoNode and no index comes back: the
    // view is then left without a current row.
    const QModelIndex index = FModel->IndexOf(shown, FResetColumn);
    if (!index.isValid())
        return;
    // NoUpdate moves the current index without selecting it, so a row that was current but not
    // selected before the reset does not come back selected.
    selectionModel()->setCurrentIndex(index, FResetSelected ? QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Rows
                                                            : QItemSelectionModel::NoUpdate);
    scrollTo(index);
}

// --- Rows and columns ---------------------------------------------------------------------------------

int TJsonTreeView::RowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int TJsonTreeView::TopRow() const
{
    return verticalScrollBar()->value();
}

int TJsonTreeView::PageRows() const
{
    // Counts whole rows only: 250 pixels at 24 per row give 10, and the strip of an eleventh row
    // is left out, so a row scrolled to the bottom is seen in full. The minimum of 1 keeps paging
    // moving in a viewport lower than one row.
    return std::max(1, viewport()->height() / FRowHeight);
}

int TJsonTreeView::rowAt(int y) const
{
    // Integer division rounds toward zero, so without this test a point 5 pixels above the
    // viewport (-5 / 24 = 0) would hit the top row.
    if (y < 0)
        return -1;
    // The sum is made in 64 bits, since a top row near the limit of int plus the rows down to y
    // could overflow. A place below the last row gives -1.
    const qint64 row = qint64(TopRow()) + y / FRowHeight;
    return row < RowCount() ? int(row) : -1;
}

int TJsonTreeView::rowViewportPosition(int row) const
{
    // Far rows are clamped well outside the viewport instead of overflowing.
    const qint64 y = (qint64(row) - TopRow()) * FRowHeight;
    // At 24 pixels a row, row 100,000,000 lies 2,400,000,000 pixels below row 0, more than an int
    // holds. The limit of 2^30 is far out of sight and still leaves callers room to add a height
    // or an offset.
    return int(std::clamp<qint64>(y, -(qint64(1) << 30), qint64(1) << 30));
}

QRect TJsonTreeView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() || FHeader->isSectionHidden(index.column()))
        return {};
    // Not cut to the viewport: a row out of sight gets a rectangle outside it. An empty rectangle
    // means the index has no place here at all, as with a hidden column or another model's index.
    return QRect(columnViewportPosition(index.column()), rowViewportPosition(index.row()), columnWidth(index.column()),
                 FRowHeight);
}

QModelIndex TJsonTreeView::indexAt(const QPoint& point) const
{
    const int row = rowAt(point.y());
    const int column = columnAt(point.x());
    if (row < 0 || column < 0 || !model())
        return {};
    return model()->index(row, column, rootIndex());
}

int TJsonTreeView::horizontalOffset() const
{
    return FHeader->offset();
}

int TJsonTreeView::verticalOffset() const
{
    const qint64 offset = qint64(TopRow()) * FRowHeight;
    // Saturates in a very long document, so a row's place should come from rowViewportPosition,
    // which subtracts the top row before it multiplies.
    return int(std::min<qint64>(offset, std::numeric_limits<int>::max()));
}

bool TJsonTreeView::isIndexHidden(const QModelIndex& index) const
{
    // Only columns can be hidden. A node that is collapsed away or filtered out has no row in the
    // model, and so no index to ask about.
    return FHeader->isSectionHidden(index.column());
}

void TJsonTreeView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return;
    // Vertically by rows.
    const int row = index.row();
    const int top = TopRow();
    const int page = PageRows();
    int newTop = top;
    switch (hint) {
    case PositionAtTop:
        newTop = row;
        break;
    case PositionAtBottom:
        // With a page of 10, row 25 gives top row 16, which shows 16 to 25. Centred, the same row
        // gives 25 - 4 = 21, with 25 as the fifth of ten rows.
        newTop = row - page + 1;
        break;
    case PositionAtCenter:
        newTop = row - (page - 1) / 2;
        break;
    case EnsureVisible:
        if (row < top)
            newTop = row;
        else if (row >= top + page)
            newTop = row - page + 1;
        break;
    }
    // newTop may be negative or past the end, for instance when row 3 is asked for at the bottom.
    // The bar limits the value to its range, so no check is needed here.
    verticalScrollBar()->setValue(newTop);
    // Horizontally by pixels, as little as brings the cell (or its start, when it is wider) into sight.
    if (!FHeader->isSectionHidden(index.column())) {
        const int left = columnViewportPosition(index.column());
        const int right = left + columnWidth(index.column());
        const int width = viewport()->width();
        QScrollBar* bar = horizontalScrollBar();
        // A cell hidden on the left moves right by exactly the part cut off. On the other side the
        // smaller distance wins: in a viewport 300 wide, a cell from 100 to 600 would need 300 to
        // show its end but moves only 100, so that its start stays in sight.
        if (left < 0)
            bar->setValue(bar->value() + left);
        else if (right > width)
            bar->setValue(bar->value() + std::min(left, right - width));
    }
    viewport()->update();
}

void TJsonTreeView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel() || RowCount() == 0)
        return;
    const QRect r = rect.normalized();
    const int rows = RowCount();
    int first = rowAt(std::max(r.top(), 0));
    int last = rowAt(std::max(r.bottom(), 0));
    // An edge below the last row counts as the last row, so a rectangle drawn into the empty space
    // under a short list reaches its end.
    if (first < 0)
        first = rows - 1;
    if (last < 0)
        last = rows - 1;
    if (first > last)
        std::swap(first, last);
    const int columns = model()->columnCount(rootIndex());
    int left = 0;
    int right = columns - 1;
    // Under SelectRows, which the constructor sets, the rectangle's horizontal extent does not
    // matter and the full width is taken.
    if (selectionBehavior() != SelectRows) {
        left = std::max(columnAt(r.left()), 0);
        right = columnAt(r.right());
        if (right < 0)
            right = columns - 1;
        // columnAt returns logical numbers. Once sections have been moved these need not rise from
        // left to right, and a selection range has to run upward.
        if (left > right)
            std::swap(left, right);
    }
    // Two corner indexes describe the whole block, so no index is made for each row between them.
    const QItemSelection selection(model()->index(first, left, rootIndex()), model()->index(last, right, rootIndex()));
    selectionModel()->select(selection, command);
}

QRegion TJsonTreeView::visualRegionForSelection(const QItemSelection& selection) const
{
    // Each range as one band across the rows in sight.
    QRegion region;
    const int top = TopRow();
    // One row more than fits, so that a row cut by the lower edge is covered too.
    const int bottom = top + viewport()->height() / FRowHeight + 1;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        // Cutting the range to the rows in sight keeps the band as small as the viewport even when
        // millions of rows are selected, and keeps its height within an int.
        const int first = std::max(range.top(), top);
        const int last = std::min(range.bottom(), bottom);
        if (first > last)
            continue;
        // The starting values are the wrong way round on purpose: if all columns of the range are
        // hidden they stay so, and the test left < right adds no band.
        int left = std::numeric_limits<int>::max();
        int right = std::numeric_limits<int>::min();
        for (int column = range.left(); column <= range.right(); ++column) {
            if (FHeader->isSectionHidden(column))
                continue;
            left = std::min(left, columnViewportPosition(column));
            right = std::max(right, columnViewportPosition(column) + columnWidth(column));
        }
        if (left < right)
            region += QRect(left, rowViewportPosition(first), right - left, (last - first + 1) * FRowHeight);
    }
    return region;
}

void TJsonTreeView::updateGeometries()
{
    // Setting the margins or a bar's range can resize the viewport, and a resize asks for the
    // geometries again. The flag makes such a nested call return at once instead of recursing.
    if (FInGeometries)
        return;
    FInGeometries = true;
    // The header stands in the view's top margin, above the viewport.
    const int headerHeight = FHeader->isHidden() ? 0 : FHeader->sizeHint().height();
    // The margin comes first because it changes the viewport's height and place, and both the
    // header's rectangle and PageRows are read from the viewport afterwards.
    setViewportMargins(0, headerHeight, 0, 0);
    const QRect area = viewport()->geometry();
    FHeader->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);
    // The vertical bar counts rows: its last value shows the last row at the bottom.
    const int page = PageRows();
    QScrollBar* vbar = verticalScrollBar();
    vbar->setSingleStep(1);
    vbar->setPageStep(page);
    // 1000 rows with a page of 10 give a last value of 990, showing rows 990 to 999. A list
    // shorter than a page gives 0 and cannot scroll.
    vbar->setRange(0, std::max(0, RowCount() - page));
    // The horizontal bar counts pixels of the columns' width.
    const int width = area.width();
    QScrollBar* hbar = horizontalScrollBar();
    hbar->setPageStep(width);
    // A step is the viewport's share of the columns that fit in it from the right end.
    int fitting = 0;
    for (int visual = FHeader->count() - 1, used = 0; visual >= 0; --visual) {
        const int column = FHeader->logicalIndex(visual);
        if (FHeader->isSectionHidden(column))
            continue;
        used += FHeader->sectionSize(column);
        if (used > width)
            break;
        ++fitting;
    }
    // In a viewport 600 wide with columns of 200, 300 and 400, only the last fits from the right
    // end (400 + 300 is too wide), so a step is 600 / 2 = 300. The minimum of 2 keeps the arrows
    // working in a very narrow view.
    hbar->setSingleStep(std::max(width / (std::max(fitting, 1) + 1), 2));
    hbar->setRange(0, std::max(0, FHeader->length() - width));
    // Read after setRange, which may have pulled the value back when the columns became narrower;
    // an old offset would leave captions and cells shifted against the bar.
    FHeader->setOffset(hbar->value());
    FInGeometries = false;
    // The base class places the open editors, so it runs last, when ranges and offset are final.
    QAbstractItemView::updateGeometries();
}

void TJsonTreeView::scrollContentsBy(int dx, int dy)
{
    // The header follows first, since the columns' positions are computed from its offset.
    FHeader->setOffset(horizontalScrollBar()->value());
    // dy arrives in rows, the unit of the vertical bar: -3 at 24 pixels a row moves the picture up
    // by 72. The product is 64 bits wide because a jump through a long document exceeds an int.
    const qint64 pixels = qint64(dy) * FRowHeight;
    // After a jump of a viewport's height or more no painted row can be reused, so everything is
    // painted anew and open editors are placed from their indexes. A shorter scroll shifts the
    // pixels, and child widgets such as an editor with them.
    if (std::abs(pixels) >= viewport()->height()) {
        viewport()->update();
        updateEditorGeometries();
        if (dx != 0)
            viewport()->scroll(dx, 0);
        return;
    }
    viewport()->scroll(dx, int(pixels));
}

void TJsonTreeView::doItemsLayout()
{
    // With rows of equal height there are no positions to compute for each row; the bars' ranges
    // are the whole layout.
    updateGeometries();
    QAbstractItemView::doItemsLayout();
}

// The hovered cell and the drop mark belong to rows that are gone. The base class goes first, so
// that the ranges and the accessibility notice already describe the new rows.
void TJsonTreeView::reset()
{
    QAbstractItemView::reset();
    FHover = QPersistentModelIndex();
    FDropRect = QRect();
    updateGeometries();
    viewport()->update();
    TellAccessibleRows(QAccessibleTableModelChangeEvent::ModelReset);
}

void TJsonTreeView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    RowsChanged();
    if (parent == rootIndex())
        TellAccessibleRows(QAccessibleTableModelChangeEvent::RowsInserted, start, end);
}

// Only the accessibility notice belongs here. The model still counts the rows that are leaving, so
// the scroll range waits for rowsRemoved and RowsChanged.
void TJsonTreeView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (parent == rootIndex())
        TellAccessibleRows(QAccessibleTableModelChangeEvent::RowsRemoved, start, end);
}

// --- Accessibility ----------------------------------------------------------------------------------

void TJsonTreeView::TellAccessibleRows(QAccessibleTableModelChangeEvent::ModelChangeType type, int first, int last)
{
    // Returns before any event is built, so that without an assistive technology a change of rows
    // costs next to nothing.
    if (!TJsonTreeAccessible::Active())
        return;
    QAccessibleTableModelChangeEvent event(this, type);
    if (first >= 0) {
        event.setFirstRow(first);
        event.setLastRow(last);
    }
    // The tree's interface forgets its cells as it hears of the change (modelChange); told here too
    // in case no assistive technology passes the event on.
    if (QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(this)) {
        if (QAccessibleTableInterface* table = tree->tableInterface())
            table->modelChange(&event);
    }
    // Comes after modelChange, so a listener that queries the table in answer does not meet cells
    // from before the change.
    TJsonTreeAccessible::Tell(&event);
}

void TJsonTreeView::AccessibleLayoutChanged()
{
    TellAccessibleRows(QAccessibleTableModelChangeEvent::ModelReset);
}

void TJsonTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // Focus is announced only while the tree holds it; otherwise a change of the current row from
    // elsewhere would pull a screen reader away from the widget in use.
    if (!TJsonTreeAccessible::Active() || !current.isValid() || !hasFocus())
        return;
    const int child = TJsonTreeAccessible::ChildIndex(this, current.row(), current.column());
    if (child < 0)
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(child);
    TJsonTreeAccessible::Tell(&event);
}

void TJsonTreeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!TJsonTreeAccessible::Active())
        return;
    // A cell at a time, as far as a few rows go; a larger change is told as one change within.
    const auto tell = [this](const QItemSelection& cells, QAccessible::Event type) {
        for (const QItemSelectionRange& range : cells) {
            for (int row = range.top(); row <= range.bottom(); ++row) {
                for (int column = range.left(); column <= range.right(); ++column) {
                    const int child = TJsonTreeAccessible::ChildIndex(this, row, column);
                    if (child < 0)
                        continue;
                    QAccessibleEvent event(this, type);
                    event.setChild(child);
                    TJsonTreeAccessible::Tell(&event);
                }
            }
        }
    };
    qint64 cells = 0;
    for (const QItemSelection* part : {&selected, &deselected}) {
        for (const QItemSelectionRange& range : *part)
            cells += qint64(range.height()) * range.width();
    }
    // With the model's three columns, moving the selection from one row to another is 3 + 3 = 6
    // cells, each told on its own. From 22 whole rows on (66 cells) a single notice stands for
    // all.
    if (cells > 64) {
        QAccessibleEvent event(this, QAccessible::SelectionWithin);
        TJsonTreeAccessible::Tell(&event);
        return;
    }
    tell(deselected, QAccessible::SelectionRemove);
    tell(selected, QAccessible::SelectionAdd);
}

void TJsonTreeView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // The item view unites the rectangles of every cell of a range, one by one: over the millions of
    // rows of a large document that takes seconds. The range is cut to the rows in sight; an open
    // editor elsewhere in the range is told on its own, so that it shows the new data as before.
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.parent() != rootIndex() ||
        bottomRight.row() - topLeft.row() < 2 * PageRows()) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    const int first = std::max(topLeft.row(), TopRow());
    // For a change of rows 0 to 999,999 with top row 500 and a page of 10, the base class sees
    // rows 500 to 510, the last one being the row that may be cut by the lower edge. A range
    // wholly out of sight gives first > last and asks for no repaint.
    const int last = int(std::min<qint64>(bottomRight.row(), qint64(TopRow()) + PageRows()));
    if (first <= last)
        QAbstractItemView::dataChanged(topLeft.siblingAtRow(first), bottomRight.siblingAtRow(last), roles);
    // Only an editor inside the changed range but outside the part just told needs its own call;
    // one within that part has already been refreshed.
    const QModelIndex editor = FEditorIndex;
    if (state() == EditingState && editor.isValid() && (editor.row() < first || editor.row() > last) &&
        editor.row() >= topLeft.row() && editor.row() <= bottomRight.row() && editor.column() >= topLeft.column() &&
        editor.column() <= bottomRight.column())
        QAbstractItemView::dataChanged(editor, editor, roles);
}

void TJsonTreeView::RowsChanged()
{
    updateGeometries();
    viewport()->update();
}

int TJsonTreeView::sizeHintForColumn(int column) const
{
    // The rows in sight only: measuring millions of rows would stop the window.
    if (!model() || column < 0)
        return -1;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int first = TopRow();
    // Without rows this is -1, the loop does not run and the hint is 0, which leaves the width to
    // the header's sizes in resizeColumnToContents. As only rows in sight count, the result
    // depends on the scroll position.
    const int last = std::min(RowCount() - 1, first + PageRows());
    int hint = 0;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, column, rootIndex());
        option.rect = visualRect(index);
        hint = std::max(hint, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    return hint;
}

void TJsonTreeView::resizeColumnToContents(int column)
{
    // The widest cell in sight (the first column's with its indentation and expander, as the
    // delegate measures it) or the caption, never below the header's minimum.
    const int hint = std::max({sizeHintForColumn(column), FHeader->sectionSizeHint(column),
                               FHeader->minimumSectionSize()});
    FHeader->resizeSection(column, hint);
}

// --- Painting -----------------------------------------------------------------------------------------

void TJsonTreeView::initViewItemOption(QStyleOptionViewItem* option) const
{
    QAbstractItemView::initViewItemOption(option);
    option->showDecorationSelected = true;  // a selected row is highlighted across each whole cell
}

void TJsonTreeView::paintEvent(QPaintEvent* event)
{
    if (!model())
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QRegion region = event->region();
    const QRect bounds = region.boundingRect();
    const int rows = RowCount();
    const int firstRow = rowAt(std::max(bounds.top(), 0));
    if (firstRow < 0)
        return;
    // Rows come from the dirty area alone: with top row 500 and 24 pixels a row, an area from y 30
    // to 70 paints rows 501 and 502.
    const int lastRow = std::min(rows - 1, TopRow() + std::max(bounds.bottom(), 0) / FRowHeight);
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const bool active = isActiveWindow();
    const bool enabled = isEnabled();
    QItemSelectionModel* selection = selectionModel();
    const int columns = FHeader->count();
    // The header answers -1 beside its sections, so the left edge then falls back to the first
    // column and the right edge, below, to the last.
    const int firstVisual = std::max(FHeader->visualIndexAt(bounds.left()), 0);
    int lastVisual = FHeader->visualIndexAt(bounds.right());
    if (lastVisual < 0)
        lastVisual = columns - 1;
    for (int row = firstRow; row <= lastRow; ++row) {
        const int y = rowViewportPosition(row);
        const bool alternate = alternatingRowColors() && (row & 1);
        for (int visual = firstVisual; visual <= lastVisual; ++visual) {
            const int column = FHeader->logicalIndex(visual);
            if (column < 0 || FHeader->isSectionHidden(column))
                continue;
            const QRect cell(columnViewportPosition(column), y, columnWidth(column), FRowHeight);
            // The region may be several separate pieces; this skips cells that lie only in the
            // rectangle around them.
            if (!region.intersects(cell))
                continue;
            const QModelIndex index = model()->index(row, column, rootIndex());
            QStyleOptionViewItem opt = option;
            opt.rect = cell;
            opt.index = index;
            // The shared option describes the view as a whole, which may itself have focus or the
            // mouse over it. These states are cleared and set again below for the one cell they
            // apply to.
            opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
            if (selection && selection->isSelected(index))
                opt.state |= QStyle::State_Selected;
            if (!enabled || !(model()->flags(index) & Qt::ItemIsEnabled))
                opt.state &= ~QStyle::State_Enabled;
            // Disabled is tested before inactive, so a disabled view in a background window keeps
            // its disabled colours.
            if (!enabled)
                opt.palette.setCurrentColorGroup(QPalette::Disabled);
            else if (!active)
                opt.palette.setCurrentColorGroup(QPalette::Inactive);
            if (active)
                opt.state |= QStyle::State_Active;
            else
                opt.state &= ~QStyle::State_Active;
            if (focus && index == current)
                opt.state |= QStyle::State_HasFocus;
            if (index == FHover)
                opt.state |= QStyle::State_MouseOver;
            if (alternate)
                opt.features |= QStyleOptionViewItem::Alternate;
            else
                opt.features &= ~QStyleOptionViewItem::Alternate;
            // The row's panel goes under the cell and has to come before the delegate, or it would
            // cover the text.
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, &painter, this);
            itemDelegateForIndex(index)->paint(&painter, opt, index);
        }
    }
    // Where a drag would drop.
    if (showDropIndicator() && state() == DraggingState && !FDropRect.isNull() &&
        viewport()->cursor().shape() != Qt::ForbiddenCursor) {
        // Drawn after all cells so that no row's background covers it.
        QStyleOption indicator;
        indicator.initFrom(this);
        indicator.rect = FDropRect;
        style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &indicator, &painter, this);
    }
}

bool TJsonTreeView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        // paintEvent compares with this copy, because the base class keeps its own hover index
        // private. The event still goes on to the base class, which asks for the repaint of the
        // cells left and entered. Being persistent, the index follows its row when others are
        // inserted or removed.
        FHover = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        FHover = QPersistentModelIndex();
        break;
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(event);
}

// --- Geometry of the first column ---------------------------------------------------------------------

int TJsonTreeView::indentation() const
{
    return style()->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, this);
}

QRect TJsonTreeView::ExpanderRect(const QRect& cell, int depth, int indentation)
{
    // Beyond the deepest indented level rows share one place, so the expanders of very deep nodes
    // do not run out of the column. With a cell starting at 10, depth 2 and an indentation of 20,
    // the expander covers 50 to 70.
    depth = std::min(depth, MaxIndentLevel());
    return QRect(cell.left() + depth * indentation, cell.top(), indentation, cell.height());
}

QRect TJsonTreeView::TextRect(const QRect& cell, int depth, int indentation)
{
    depth = std::min(depth, MaxIndentLevel());
    // One step more than the expander, so the text begins where that ends: 10 + 3 * 20 = 70 in the
    // same example. The right edge stays put, so a narrow column can leave no width for text at
    // deep levels.
    return cell.adjusted((depth + 1) * indentation, 0, 0, 0);
}

int TJsonTreeView::RowHeightFor(const QFont& font, const QWidget* widget)
{
    // The style centres a cell's line of text in the row: the row holds the line's ascent and
    // descent, and ink reaching past them needs as much room on both sides.
    const QFontMetrics metrics(font);
    int ascent = metrics.ascent();
    int descent = metrics.descent();
    // Characters the font lacks are drawn in fallback fonts, whose ascent and descent the line
    // takes: a sample of the scripts documents hold (accented Latin, Cyrillic, CJK, Hangul, Thai,
    // emoji).
    QTextLayout layout(QString::fromUtf8("\xc3\x96\xc3\x85\xc3\x89 gjy \xd0\x99 \xe6\xbc\xa2\xe5\xad\x97 "
                                         "\xed\x95\x9c \xe0\xb8\x81\xe0\xb8\xb4 \xf0\x9f\x98\x80"),
                       font);
    // Fallback fonts are chosen only when text is laid out; QFontMetrics' ascent and descent
    // describe the main font alone.
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (line.isValid()) {
        ascent = std::max(ascent, int(std::ceil(line.ascent())));
        descent = std::max(descent, int(std::ceil(line.descent())));
    }
    // The accents of capitals may stand above a font's ascent ("\xc3\x96" reaches two pixels past
    // it in common sans fonts).
    const QRect ink = metrics.boundingRect(QString::fromUtf8("\xc3\x96\xc3\x85\xc3\x89\xc3\x8e\xc7\xba gjy\xc4\x84"));
    // The ink rectangle is measured from the baseline, with negative values above it, and its
    // bottom is inclusive, hence the + 1. With ascent 15, descent 4, ink top -17 and bottom 3, the
    // overshoot is max(0, 2, 0) = 2. A line spacing of 19 then gives 19 + 2 * 2 + 2 = 25; the
    // overshoot counts twice because the text is centred.
    const int overshoot = std::max({0, -ink.top() - ascent, ink.bottom() + 1 - descent});
    const int text = std::max(ascent + descent, metrics.lineSpacing()) + 2 * overshoot + 2;
    // Never less than the style's own item for one line of text, as a tree view sizes it.
    const QStyle* style = widget ? widget->style() : QApplication::style();
    QStyleOptionViewItem item;
    if (widget)
        item.initFrom(widget);
    item.font = font;
    item.fontMetrics = metrics;
    item.features |= QStyleOptionViewItem::HasDisplay;
    item.text = QStringLiteral("Xg");
    const QSize styled = style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), widget);
    // The minimum of 1 matters beyond looks: rowAt, PageRows and paintEvent divide by the row
    // height.
    return std::max({styled.height(), text, 1});
}

QRect TJsonTreeView::ExpanderRect(const QModelIndex& index) const
{
    const QModelIndex first = index.siblingAtColumn(0);
    // A leaf gets an empty rectangle, as does a row of a model that has no value for
    // ExpandableRole. Any cell of the row may be passed, since the expander is looked up in the
    // first column.
    if (!first.isValid() || !first.data(TJsonTreeModel::ExpandableRole).toBool())
        return {};
    return ExpanderRect(visualRect(first), first.data(TJsonTreeModel::DepthRole).toInt(), indentation());
}

bool TJsonTreeView::OnExpander(const QModelIndex& index, const QPoint& pos) const
{
    // An empty rectangle contains no point, so a click on a leaf's indentation is not taken for
    // one on an expander.
    return index.isValid() && index.column() == 0 && ExpanderRect(index).contains(pos);
}
