// The document tree view: an item view over TJsonTreeModel's visible rows that looks and acts like
// a tree. The first column draws each row's indentation and expander (TJsonTreeDelegate); expanding
// and collapsing are asked of the document (ITreeCells) and the rows follow the store's notices.
// The view keeps nothing per row: every row is one line high, a row's place is computed from its
// number (row = y / row height), the three columns are a standalone header above the viewport, and
// a reset of the model costs the view the same for ten rows or fifty million.
//
// Depth. Nothing here is recursive: any level can be expanded. The indentation grows with the depth
// up to MaxIndentLevel() levels and stays there below, so that the rows of a deeply nested document
// keep their text readable (the path in the first column tells the real depth).
#pragma once

#include <QAccessible>
#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QAbstractItemView>
#include <QTimer>

#include "editor/store/NodeStore.h"

class TJsonTreeModel;

class TJsonTreeView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit TJsonTreeView(QWidget* parent = nullptr);

    using QAbstractItemView::edit;  // edit(index) opens the cell's editor at once
    void SetJsonModel(TJsonTreeModel* model);
    [[nodiscard]] TJsonTreeModel* JsonModel() const { return FModel; }
    void setModel(QAbstractItemModel* model) override;
    // The column captions (the view's only header).
    [[nodiscard]] QHeaderView* header() const { return FHeader; }

    // Geometry, in viewport coordinates. Rows are all rowHeight() high; the vertical scroll bar
    // counts rows (its value is the top row).
    [[nodiscard]] int rowHeight() const { return FRowHeight; }
    [[nodiscard]] int rowAt(int y) const;  // -1 outside the rows
    [[nodiscard]] int rowViewportPosition(int row) const;
    [[nodiscard]] int columnAt(int x) const { return FHeader->logicalIndexAt(x); }
    [[nodiscard]] int columnViewportPosition(int column) const { return FHeader->sectionViewportPosition(column); }
    [[nodiscard]] int columnWidth(int column) const { return FHeader->sectionSize(column); }
    void setColumnWidth(int column, int width) { FHeader->resizeSection(column, width); }
    void resizeColumnToContents(int column);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    int sizeHintForColumn(int column) const override;
    void doItemsLayout() override;
    void reset() override;
    // The pause between a click on the current node and the start of in-place editing.
    void SetEditDelay(int milliseconds) { FEditDelay = milliseconds; }
    [[nodiscard]] int EditDelay() const { return FEditDelay; }
    // The node of the current row, or NoNode.
    [[nodiscard]] TNodeId CurrentNode() const;
    [[nodiscard]] bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
    // Forgets an in-place edit waiting for the click-to-edit delay (a command runs instead).
    void CancelPendingEdit();
    [[nodiscard]] bool EditPending() const { return FEditTimer.isActive(); }

    // Expansion, asked of the document (the store's flags change, the rows follow). isExpanded: the
    // row's node is expanded and has children.
    [[nodiscard]] bool isExpanded(const QModelIndex& index) const;
    void setExpanded(const QModelIndex& index, bool expanded);
    void expand(const QModelIndex& index) { setExpanded(index, true); }
    void collapse(const QModelIndex& index) { setExpanded(index, false); }
    // Every node (below the row's node, itself included, for ExpandSubtree) in one update bracket.
    void expandAll();
    void collapseAll();
    void ExpandSubtree(const QModelIndex& index);

    // Pixels of indentation per level (the style's, as a tree view uses).
    [[nodiscard]] int indentation() const;
    // The deepest level whose indentation is drawn; rows below it stand at that level's place.
    [[nodiscard]] static int MaxIndentLevel() { return 32; }
    // Where a first-column cell at `cell` of a row at `depth` draws its expander, and its text.
    [[nodiscard]] static QRect ExpanderRect(const QRect& cell, int depth, int indentation);
    [[nodiscard]] static QRect TextRect(const QRect& cell, int depth, int indentation);
    // The expander of the row of `index`, in viewport coordinates (empty when the row has none).
    [[nodiscard]] QRect ExpanderRect(const QModelIndex& index) const;

    // The height of every row for `font` in `style` (the view's own when not given): the font's
    // full ascent and descent, also those of the fallback fonts that accented capitals, CJK and
    // emoji take, the ink of accented capitals, and a margin; never less than the style's item.
    [[nodiscard]] static int RowHeightFor(const QFont& font, const QWidget* widget);

    // Where a drag at `pos` (viewport coordinates) would drop, as the model's drop API takes it:
    // onto a row (Parent = its index, Row -1) or before child Row of Parent in the store. Between
    // rows the mouse's x picks the level among those possible there (TVisibleRows::DropLevels), each
    // level's indentation in the first column standing for it. Indicator: the row's band, or a line
    // starting at the level's indentation. Invalid when there is no place (the model may still
    // refuse the node).
    struct TDropTarget {
        QModelIndex Parent;
        int Row = -1;
        int Level = -1;  // the depth the node's row takes; -1 onto a row
        QRect Indicator;
        [[nodiscard]] bool IsValid() const { return Parent.isValid(); }
    };
    [[nodiscard]] TDropTarget DropTargetAt(const QPoint& pos) const;

protected:
    // What an item view needs of its subclass, computed from the row number and the header.
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    // Only the rows and cells in sight are drawn, each through the delegate.
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    // Assistive technologies hear of the current cell and the selection (while one is active).
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    // A change told for every row (the model does so on long lists) costs the rows in sight.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Left/Right and Tab/Shift+Tab move the current cell between the columns; Right, Left, +, - and *
    // open and close nodes (see the .cpp).
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* event) override;
    // Drags the current node alone; a drop never removes it here (a move is the tree's own command).
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void DelayedEditTimeout();
    [[nodiscard]] int RowCount() const;
    [[nodiscard]] int TopRow() const;
    // Rows wholly in sight (at least 1).
    [[nodiscard]] int PageRows() const;
    // The current row scrolled into sight after rows left or came (the scroll bar's range changed).
    void RowsChanged();
    // Whether `pos` (viewport coordinates) lies on the expand / collapse mark of `index`'s row.
    [[nodiscard]] bool OnExpander(const QModelIndex& index, const QPoint& pos) const;
    // Makes column `column` of the current row the current cell, the row's selection unchanged.
    void SetCurrentColumn(int column);
    // A reset loses the current row: it is noted before and found again after (the node's row, or
    // its nearest shown ancestor's).
    void RowsAboutToReset();
    void RowsReset();
    // Tells an active assistive technology that rows came, left or all changed (its cells are
    // forgotten); nothing while none is active.
    void TellAccessibleRows(QAccessibleTableModelChangeEvent::ModelChangeType type, int first = -1,
                            int last = -1);
    void AccessibleLayoutChanged();

    TJsonTreeModel* FModel = nullptr;
    QHeaderView* FHeader = nullptr;  // the columns' captions and widths; a child of the view
    int FRowHeight = 1;
    bool FInGeometries = false;       // updateGeometries changes the margins, which come back to it
    QPersistentModelIndex FHover;     // the cell under the mouse
    QRect FDropRect;                  // where a drag would drop, as the drop indicator shows it
    int FEditDelay = 500;
    QTimer FEditTimer;
    QPersistentModelIndex FEditIndex;  // the one cell waiting for FEditTimer
    QPersistentModelIndex FEditorIndex;  // the cell whose editor was opened last
    TNodeId FResetNode = NoNode;       // the current node when a reset began
    int FResetColumn = 0;
    bool FResetSelected = false;
};
