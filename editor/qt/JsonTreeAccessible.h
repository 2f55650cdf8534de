// What assistive technologies (screen readers) see of the document tree: TJsonTreeView draws a
// flat table as a tree, so Qt's own item-view interfaces, chosen by class, do not apply to it.
//
// The view is a Tree whose children are its cells, row by row: first the column captions (while
// the header is shown), then every row's cells. A cell's interface is made only when somebody asks
// for it, and kept (registered with QAccessible, so it has an id) until the rows change; the
// document may have millions of rows and nothing here is made per row up front. Nothing of this
// runs unless an assistive technology asks: the view sends its events only while
// QAccessible::isActive().
#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>

class TJsonTreeView;

class TJsonTreeAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TJsonTreeAccessible(TJsonTreeView* view);
    ~TJsonTreeAccessible() override;

    // Installs the factory that gives every TJsonTreeView this interface (once per process).
    static void InstallFactory();
    // The child number of a cell (row -1: the caption of `column`), as the view's events name it.
    // Whether the view tells its events: an assistive technology is active, or a sink is set.
    [[nodiscard]] static bool Active();
    // Hands `event` to the active assistive technology and to the sink, if any.
    static void Tell(QAccessibleEvent* event);
    // A second receiver of every event the view tells, which also makes Active() true: for tests,
    // as Qt passes events on only while a platform bridge is active and the offscreen platform has
    // none. nullptr removes it.
    using TEventSink = void (*)(QAccessibleEvent* event);
    static void SetEventSink(TEventSink sink);
    [[nodiscard]] static int ChildIndex(const TJsonTreeView* view, int row, int column);

    [[nodiscard]] TJsonTreeView* View() const;
    // The cells made so far and still kept (for tests).
    [[nodiscard]] int CachedCellCount() const { return int(FCells.size()); }
    // Forgets every cell made (their ids become invalid).
    void ClearCells();

    // QAccessibleInterface
    [[nodiscard]] bool isValid() const override;
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::Tree; }
    [[nodiscard]] QAccessible::State state() const override;
    [[nodiscard]] int childCount() const override;
    [[nodiscard]] QAccessibleInterface* child(int index) const override;
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override;
    [[nodiscard]] QAccessibleInterface* childAt(int x, int y) const override;
    [[nodiscard]] QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface
    [[nodiscard]] QAccessibleInterface* caption() const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* summary() const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* cellAt(int row, int column) const override;
    [[nodiscard]] int selectedCellCount() const override;
    [[nodiscard]] QList<QAccessibleInterface*> selectedCells() const override;
    [[nodiscard]] QString columnDescription(int column) const override;
    [[nodiscard]] QString rowDescription(int) const override { return {}; }
    [[nodiscard]] int selectedColumnCount() const override { return 0; }
    [[nodiscard]] int selectedRowCount() const override;
    [[nodiscard]] int columnCount() const override;
    [[nodiscard]] int rowCount() const override;
    [[nodiscard]] QList<int> selectedColumns() const override { return {}; }
    [[nodiscard]] QList<int> selectedRows() const override;
    [[nodiscard]] bool isColumnSelected(int) const override { return false; }
    [[nodiscard]] bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }  // the view selects rows only
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // The caption of `column` (row -1) or a cell, made on first use.
    [[nodiscard]] QAccessibleInterface* Cell(int row, int column) const;

private:
    [[nodiscard]] bool HeaderShown() const;
    // Captions and cells are kept under row * columns + column, the captions under -1 - column.
    mutable QHash<qint64, QAccessible::Id> FCells;
};

// One cell, or one column caption (row -1). A cell follows its model index: once the index is gone
// (its row removed) the interface reports itself invalid.
class TJsonTreeCellAccessible : public QAccessibleInterface,
                                public QAccessibleTableCellInterface,
                                public QAccessibleActionInterface {
public:
    TJsonTreeCellAccessible(TJsonTreeView* view, const QModelIndex& index);  // a cell
    TJsonTreeCellAccessible(TJsonTreeView* view, int column);                 // a caption

    [[nodiscard]] bool IsCaption() const { return FCaption; }
    // The row's depth in the tree (0 for top-level rows), -1 for a caption.
    [[nodiscard]] int Level() const;

    // QAccessibleInterface
    [[nodiscard]] bool isValid() const override;
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override;
    [[nodiscard]] QAccessibleInterface* parent() const override;
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    [[nodiscard]] QRect rect() const override;
    [[nodiscard]] QAccessible::Role role() const override;
    [[nodiscard]] QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableCellInterface
    [[nodiscard]] bool isSelected() const override;
    [[nodiscard]] QList<QAccessibleInterface*> columnHeaderCells() const override;
    [[nodiscard]] QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    [[nodiscard]] int columnIndex() const override;
    [[nodiscard]] int rowIndex() const override;
    [[nodiscard]] int columnExtent() const override { return 1; }
    [[nodiscard]] int rowExtent() const override { return 1; }
    [[nodiscard]] QAccessibleInterface* table() const override { return parent(); }

    // QAccessibleActionInterface: make the cell current; open or close a node (first column).
    [[nodiscard]] QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    [[nodiscard]] QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    [[nodiscard]] bool Expandable() const;

    QPointer<TJsonTreeView> FView;
    QPersistentModelIndex FIndex;
    int FColumn = 0;
    bool FCaption = false;
};
