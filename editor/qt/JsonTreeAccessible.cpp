// The document tree as assistive technologies see it: cells made on demand and kept by id.
#include "editor/qt/JsonTreeAccessible.h"

#include <algorithm>
#include <limits>

#include <QHeaderView>
#include <QItemSelectionModel>

#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"

namespace {

// Presents the JSON tree to assistive technologies as a flat table, one row per model row, with
// the header as row -1. Qt asks the factory for the view's interface; that object makes cells when
// asked, registers them with Qt and keeps their ids in FCells by place. A cell reads text, state
// and geometry from the model and view at each call, and reaches the tree again through Qt. As the
// keys are places, FCells must be emptied whenever rows or columns move, which modelChange does.
// InstallFactory has to run before Qt first makes an interface for the view.
QAccessibleInterface* CreateForTreeView(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<TJsonTreeView*>(object))
        return new TJsonTreeAccessible(view);
    return nullptr;
}

TJsonTreeAccessible::TEventSink EventSink = nullptr;

}  // namespace

// --- The tree ------------------------------------------------------------------------------------

TJsonTreeAccessible::TJsonTreeAccessible(TJsonTreeView* view) : QAccessibleWidget(view, QAccessible::Tree) {}

// Qt owns the registered cells, so they would outlive the tree's interface if they were not
// deleted here.
TJsonTreeAccessible::~TJsonTreeAccessible()
{
    ClearCells();
}

void TJsonTreeAccessible::InstallFactory()
{
    // The initialiser of a static local runs once, so repeated calls do no harm.
    static const bool installed = [] {
        QAccessible::installFactory(&CreateForTreeView);
        return true;
    }();
    Q_UNUSED(installed);
}

// An installed sink makes this true even while no assistive technology is running.
bool TJsonTreeAccessible::Active()
{
    return EventSink || QAccessible::isActive();
}

void TJsonTreeAccessible::Tell(QAccessibleEvent* event)
{
    // The sink sees the event first, and Qt gets it whether or not a sink is set.
    // updateAccessibility does not take ownership of the event.
    if (EventSink)
        EventSink(event);
    QAccessible::updateAccessibility(event);
}

void TJsonTreeAccessible::SetEventSink(TEventSink sink)
{
    EventSink = sink;
}

// Turns a place into the flat child number that child() takes apart again. With 3 columns and the
// header shown, row 2, column 1 gives (2 + 1) * 3 + 1 = 10, and the caption of column 1 (row -1)
// gives 1; with the header hidden the same cell gives 7. The sum is done in 64 bits because rows
// times columns can pass the range of int; such a place gives -1, as does a negative result.
int TJsonTreeAccessible::ChildIndex(const TJsonTreeView* view, int row, int column)
{
    const QAbstractItemModel* model = view->model();
    if (!model)
        return -1;
    const qint64 headerRows = view->header()->isHidden() ? 0 : 1;
    const qint64 index = (qint64(row) + headerRows) * model->columnCount() + column;
    return index < 0 || index > std::numeric_limits<int>::max() ? -1 : int(index);
}

TJsonTreeView* TJsonTreeAccessible::View() const
{
    return static_cast<TJsonTreeView*>(widget());
}

void TJsonTreeAccessible::ClearCells()
{
    // The map is emptied before the first interface is deleted, so a call that comes back in the
    // meantime finds no dying ids.
    const QHash<qint64, QAccessible::Id> cells = std::exchange(FCells, {});
    for (const QAccessible::Id id : cells)
        QAccessible::deleteAccessibleInterface(id);
}

bool TJsonTreeAccessible::HeaderShown() const
{
    return !View()->header()->isHidden();
}

bool TJsonTreeAccessible::isValid() const
{
    return QAccessibleWidget::isValid() && View()->model();
}

QAccessible::State TJsonTreeAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.multiSelectable = View()->selectionMode() == QAbstractItemView::MultiSelection ||
                            View()->selectionMode() == QAbstractItemView::ExtendedSelection;
    return state;
}

int TJsonTreeAccessible::rowCount() const
{
    const QAbstractItemModel* model = View()->model();
    return model ? model->rowCount() : 0;
}

int TJsonTreeAccessible::columnCount() const
{
    const QAbstractItemModel* model = View()->model();
    return model ? model->columnCount() : 0;
}

int TJsonTreeAccessible::childCount() const
{
    const qint64 count = (qint64(rowCount()) + (HeaderShown() ? 1 : 0)) * columnCount();
    // Child counts are int in Qt, so a huge tree reports the largest int. Cells past that have no
    // child number, but cellAt still reaches them by row and column.
    return int(std::min<qint64>(count, std::numeric_limits<int>::max()));
}

// Hands out the interface for a place and makes it on the first request. Row -1 stands for the
// captions and is accepted only while the header is shown; other places outside the model give
// null.
QAccessibleInterface* TJsonTreeAccessible::Cell(int row, int column) const
{
    const int columns = columnCount();
    if (column < 0 || column >= columns || row < -1 || row >= rowCount() || (row == -1 && !HeaderShown()))
        return nullptr;
    // Captions take negative keys and cells the rest, so they cannot clash: with 3 columns the
    // captions get -1 to -3, and row 2, column 1 gets 2 * 3 + 1 = 7. The column count is part of
    // the key, so old keys are wrong once it changes.
    const qint64 key = row < 0 ? -1 - column : qint64(row) * columns + column;
    if (const auto found = FCells.constFind(key); found != FCells.cend()) {
        // If Qt no longer knows the id, the lookup gives null and a new cell takes over the entry
        // below.
        if (QAccessibleInterface* cell = QAccessible::accessibleInterface(*found))
            return cell;
    }
    auto* view = View();
    QAccessibleInterface* cell = row < 0 ? new TJsonTreeCellAccessible(view, column)
                                         : new TJsonTreeCellAccessible(view, view->model()->index(row, column));
    // Registering hands the cell to Qt, which is why the id is kept here and ClearCells deletes
    // through Qt.
    FCells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

QAccessibleInterface* TJsonTreeAccessible::child(int index) const
{
    const int columns = columnCount();
    if (index < 0 || columns == 0)
        return nullptr;
    // The reverse of ChildIndex: with 3 columns and a header, 10 gives row 10 / 3 - 1 = 2 and
    // column 10 % 3 = 1, while 0 to 2 give row -1, the captions. A number past the end fails the
    // row check in Cell.
    const int row = index / columns - (HeaderShown() ? 1 : 0);
    return Cell(row, index % columns);
}

int TJsonTreeAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // A cell's parent() asks Qt for the view's interface, so this comparison holds only while this
    // very object is the one registered for the view.
    if (!child || child->parent() != this)
        return -1;
    const QAccessibleTableCellInterface* cell =
        const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    if (!cell)
        return -1;
    // A cell whose index is gone reports -1 for both row and column, which comes out as -1 here
    // too.
    return ChildIndex(View(), cell->rowIndex(), cell->columnIndex());
}

QAccessibleInterface* TJsonTreeAccessible::childAt(int x, int y) const
{
    auto* view = View();
    const QPoint global(x, y);
    QHeaderView* header = view->header();
    // The header is tested first, in its own coordinates, since it lies outside the viewport that
    // indexAt works in. Right of the last section logicalIndexAt gives -1, which Cell turns down.
    if (HeaderShown()) {
        const QPoint inHeader = header->mapFromGlobal(global);
        if (header->rect().contains(inHeader))
            return Cell(-1, header->logicalIndexAt(inHeader.x()));
    }
    const QModelIndex index = view->indexAt(view->viewport()->mapFromGlobal(global));
    return index.isValid() ? Cell(index.row(), index.column()) : nullptr;
}

QAccessibleInterface* TJsonTreeAccessible::focusChild() const
{
    const QModelIndex current = View()->currentIndex();
    if (!View()->hasFocus() || !current.isValid())
        return nullptr;
    return Cell(current.row(), current.column());
}

void* TJsonTreeAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    // The caller reads the void pointer as the table interface, so the cast must name that base:
    // its address can differ from that of the whole object.
    return QAccessibleWidget::interface_cast(type);
}

QAccessibleInterface* TJsonTreeAccessible::cellAt(int row, int column) const
{
    // Table rows start at the first data row. Captions are reached through child, childAt or a
    // cell's columnHeaderCells, so -1 is refused here although Cell takes it.
    return row < 0 ? nullptr : Cell(row, column);
}

QString TJsonTreeAccessible::columnDescription(int column) const
{
    const QAbstractItemModel* model = View()->model();
    return model ? model->headerData(column, Qt::Horizontal).toString() : QString();
}

int TJsonTreeAccessible::selectedCellCount() const
{
    const QItemSelectionModel* selection = View()->selectionModel();
    return selection ? int(selection->selectedIndexes().size()) : 0;
}

QList<QAccessibleInterface*> TJsonTreeAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    if (const QItemSelectionModel* selection = View()->selectionModel()) {
        for (const QModelIndex& index : selection->selectedIndexes()) {
            if (QAccessibleInterface* cell = Cell(index.row(), index.column()))
                cells.append(cell);
        }
    }
    return cells;
}

QList<int> TJsonTreeAccessible::selectedRows() const
{
    QList<int> rows;
    if (const QItemSelectionModel* selection = View()->selectionModel()) {
        // Qt lists a row here only when all its columns are selected, and in no promised order,
        // hence the sort below.
        for (const QModelIndex& index : selection->selectedRows())
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TJsonTreeAccessible::selectedRowCount() const
{
    return int(selectedRows().size());
}

bool TJsonTreeAccessible::isRowSelected(int row) const
{
    const QItemSelectionModel* selection = View()->selectionModel();
    // The empty parent means the model's top level: every row counted here lies there, whatever
    // its depth in the document.
    return selection && row >= 0 && row < rowCount() && selection->isRowSelected(row, {});
}

bool TJsonTreeAccessible::selectRow(int row)
{
    auto* view = View();
    QItemSelectionModel* selection = view->selectionModel();
    if (!selection || row < 0 || row >= rowCount() || view->selectionMode() == QAbstractItemView::NoSelection)
        return false;
    // The row is added to the present selection. Single selection is the exception: there Clear
    // drops the old row first, so that no more than one stays selected. Rows widens the index of
    // column 0 to the whole row.
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    if (view->selectionMode() == QAbstractItemView::SingleSelection)
        flags |= QItemSelectionModel::Clear;
    selection->select(view->model()->index(row, 0), flags);
    return true;
}

bool TJsonTreeAccessible::unselectRow(int row)
{
    QItemSelectionModel* selection = View()->selectionModel();
    if (!selection || row < 0 || row >= rowCount())
        return false;
    selection->select(View()->model()->index(row, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

void TJsonTreeAccessible::modelChange(QAccessibleTableModelChangeEvent* event)
{
    // The cells are kept by their place: any change of rows or columns moves places. New data in
    // the cells moves nothing (a cell reads its text when asked).
    if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged)
        ClearCells();
}

// --- A cell --------------------------------------------------------------------------------------

TJsonTreeCellAccessible::TJsonTreeCellAccessible(TJsonTreeView* view, const QModelIndex& index)
    : FView(view), FIndex(index), FColumn(index.column())
{
}

// A caption has no model index, so FIndex stays invalid and FCaption must be tested before FIndex
// is used.
TJsonTreeCellAccessible::TJsonTreeCellAccessible(TJsonTreeView* view, int column)
    : FView(view), FColumn(column), FCaption(true)
{
}

// A client may hold a cell after its row, the model or the view has gone, so text, rect, state and
// the actions ask here first. A caption is valid as long as its column exists.
bool TJsonTreeCellAccessible::isValid() const
{
    if (!FView || !FView->model())
        return false;
    return FCaption ? FColumn < FView->model()->columnCount() : FIndex.isValid();
}

QWindow* TJsonTreeCellAccessible::window() const
{
    QAccessibleInterface* table = parent();
    return table ? table->window() : nullptr;
}

QAccessibleInterface* TJsonTreeCellAccessible::parent() const
{
    // Looked up on each call and not stored, so a cell never keeps a pointer to a tree interface
    // that Qt has deleted.
    return FView ? QAccessible::queryAccessibleInterface(FView.data()) : nullptr;
}

int TJsonTreeCellAccessible::Level() const
{
    // The depth is read from column 0 whichever column the cell is in. It counts from 0 and text
    // adds 1, so depth 0 is told as "Level 1"; captions and invalid cells give -1.
    return FCaption || !isValid() ? -1 : QModelIndex(FIndex).siblingAtColumn(0).data(TJsonTreeModel::DepthRole).toInt();
}

bool TJsonTreeCellAccessible::Expandable() const
{
    // Only the first column can expand; otherwise each cell of a row would offer the same toggle.
    return !FCaption && isValid() && FIndex.column() == 0 &&
           FIndex.data(TJsonTreeModel::ExpandableRole).toBool();
}

QString TJsonTreeCellAccessible::text(QAccessible::Text t) const
{
    if (!isValid())
        return {};
    if (FCaption) {
        return t == QAccessible::Name ? FView->model()->headerData(FColumn, Qt::Horizontal).toString() : QString();
    }
    switch (t) {
    case QAccessible::Name:
        return FIndex.data(Qt::DisplayRole).toString();
    case QAccessible::Description:
        // The depth has no state of its own: it is told with the tree's first column.
        if (FIndex.column() == 0)
            return QObject::tr("Level %1").arg(Level() + 1);
        return FIndex.data(Qt::ToolTipRole).toString();
    case QAccessible::Help:
        return FIndex.data(Qt::WhatsThisRole).toString();
    default:
        return {};
    }
}

void TJsonTreeCellAccessible::setText(QAccessible::Text t, const QString& text)
{
    // An edit through the model, as in-place editing does (the document takes it as a command).
    if (t == QAccessible::Name && !FCaption && isValid() && (FIndex.flags() & Qt::ItemIsEditable))
        FView->model()->setData(FIndex, text, Qt::EditRole);
}

QRect TJsonTreeCellAccessible::rect() const
{
    if (!isValid())
        return {};
    if (FCaption) {
        QHeaderView* header = FView->header();
        // sectionViewportPosition already allows for sideways scrolling, so the result is mapped
        // from the header's viewport.
        const QRect section(header->sectionViewportPosition(FColumn), 0, header->sectionSize(FColumn),
                            header->height());
        return QRect(header->viewport()->mapToGlobal(section.topLeft()), section.size());
    }
    const QRect cell = FView->visualRect(FIndex);
    // A cell with no place in the view, such as one in a hidden column, has an empty rectangle;
    // mapping it would report a false position on the screen.
    return cell.isEmpty() ? QRect() : QRect(FView->viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

QAccessible::Role TJsonTreeCellAccessible::role() const
{
    return FCaption ? QAccessible::ColumnHeader : QAccessible::TreeItem;
}

QAccessible::State TJsonTreeCellAccessible::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    if (FCaption)
        return state;
    const QRect cell = FView->visualRect(FIndex);
    // An empty rectangle intersects nothing, so a hidden cell counts as offscreen too.
    if (!FView->viewport()->rect().intersects(cell))
        state.offscreen = true;
    const Qt::ItemFlags flags = FIndex.flags();
    if (flags & Qt::ItemIsSelectable) {
        state.selectable = true;
        state.selected = isSelected();
    }
    state.focusable = true;
    // focused needs the keyboard focus in the view; active follows the current cell without it.
    state.focused = FView->hasFocus() && FView->currentIndex() == FIndex;
    state.active = FView->currentIndex() == FIndex;
    state.editable = bool(flags & Qt::ItemIsEditable);
    if (Expandable()) {
        state.expandable = true;
        state.expanded = FIndex.data(TJsonTreeModel::ExpandedRole).toBool();
        state.collapsed = !state.expanded;
    }
    return state;
}

void* TJsonTreeCellAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableCellInterface)
        return static_cast<QAccessibleTableCellInterface*>(this);
    if (type == QAccessible::ActionInterface && !FCaption)
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

bool TJsonTreeCellAccessible::isSelected() const
{
    const QItemSelectionModel* selection = FView ? FView->selectionModel() : nullptr;
    return !FCaption && selection && FIndex.isValid() && selection->isSelected(FIndex);
}

QList<QAccessibleInterface*> TJsonTreeCellAccessible::columnHeaderCells() const
{
    // The cast also copes with a null parent. With the header hidden Cell gives null, and the list
    // stays empty.
    auto* table = dynamic_cast<TJsonTreeAccessible*>(parent());
    if (FCaption || !table)
        return {};
    QAccessibleInterface* caption = table->Cell(-1, FColumn);
    return caption ? QList<QAccessibleInterface*>{caption} : QList<QAccessibleInterface*>{};
}

int TJsonTreeCellAccessible::columnIndex() const
{
    return FCaption ? FColumn : (FIndex.isValid() ? FIndex.column() : -1);
}

int TJsonTreeCellAccessible::rowIndex() const
{
    return FCaption ? -1 : (FIndex.isValid() ? FIndex.row() : -1);
}

QStringList TJsonTreeCellAccessible::actionNames() const
{
    if (FCaption || !isValid())
        return {};
    QStringList names{setFocusAction()};
    if (Expandable())
        names.append(toggleAction());
    return names;
}

// The caller may act on names it read earlier, so validity and expandability are tested again. An
// unknown name does nothing.
void TJsonTreeCellAccessible::doAction(const QString& actionName)
{
    if (FCaption || !isValid())
        return;
    if (actionName == setFocusAction()) {
        // The current cell is set before the focus moves, because a Qt item view that gains focus
        // without a current item may choose one itself.
        FView->setCurrentIndex(FIndex);
        FView->setFocus(Qt::OtherFocusReason);
    } else if (actionName == toggleAction() && Expandable()) {
        FView->setExpanded(FIndex, !FIndex.data(TJsonTreeModel::ExpandedRole).toBool());
    }
}
