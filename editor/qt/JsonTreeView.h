// The document tree view: a QTableView over TJsonTreeModel's visible rows that looks and acts like
// a tree. The first column draws each row's indentation and expander (TJsonTreeDelegate); expanding
// and collapsing go through the node store's expanded flags and the rows follow the store's notices,
// so the view keeps nothing per row and a filter or an expand-all over millions of nodes costs one
// pass over the rows, not a layout of each.
//
// Depth. Nothing here is recursive: any level can be expanded. The indentation grows with the depth
// up to MaxIndentLevel() levels and stays there below, so that the rows of a deeply nested document
// keep their text readable (the path in the first column tells the real depth).
#pragma once

#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QTableView>
#include <QTimer>

#include "editor/NodeStore.h"

class TJsonTreeModel;

class TJsonTreeView : public QTableView {
    Q_OBJECT
public:
    explicit TJsonTreeView(QWidget* parent = nullptr);

    using QTableView::edit;  // edit(index) opens the cell's editor at once
    void SetJsonModel(TJsonTreeModel* model);
    [[nodiscard]] TJsonTreeModel* JsonModel() const { return FModel; }
    // The column captions (the view's only header).
    [[nodiscard]] QHeaderView* header() const { return horizontalHeader(); }
    // The pause between a click on the current node and the start of in-place editing.
    void SetEditDelay(int milliseconds) { FEditDelay = milliseconds; }
    [[nodiscard]] int EditDelay() const { return FEditDelay; }
    // The node of the current row, or NoNode.
    [[nodiscard]] TNodeId CurrentNode() const;
    [[nodiscard]] bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
    // Forgets an in-place edit waiting for the click-to-edit delay (a command runs instead).
    void CancelPendingEdit();
    [[nodiscard]] bool EditPending() const { return FEditTimer.isActive(); }

    // Expansion, through the store's flags (the rows follow). isExpanded: the row's node is expanded
    // and has children.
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

protected:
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
    // Whether `pos` (viewport coordinates) lies on the expand / collapse mark of `index`'s row.
    [[nodiscard]] bool OnExpander(const QModelIndex& index, const QPoint& pos) const;
    // Makes column `column` of the current row the current cell, the row's selection unchanged.
    void SetCurrentColumn(int column);
    // A reset loses the current row: it is noted before and found again after (the node's row, or
    // its nearest shown ancestor's).
    void RowsAboutToReset();
    void RowsReset();

    TJsonTreeModel* FModel = nullptr;
    int FEditDelay = 500;
    QTimer FEditTimer;
    QPersistentModelIndex FEditIndex;  // the one cell waiting for FEditTimer
    TNodeId FResetNode = NoNode;       // the current node when a reset began
    int FResetColumn = 0;
    bool FResetSelected = false;
};
