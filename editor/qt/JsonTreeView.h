// The document tree view: a QTreeView over TJsonTreeModel whose expanded state follows the node store.
//
// Depth. QTreeView lays out its expanded rows recursively, one call per expanded level, about 320
// bytes of stack each (measured with Qt 6.4: a chain of 26,000 expanded levels exhausts the 8 MiB main
// thread stack; its row records also keep the level in 16 bits). The view therefore never expands a
// row deeper than MaxExpandedLevel(): rows below it stay collapsed whatever the node store's expanded
// flags say, and a user's attempt to open one is undone and answered by ExpansionRefused. Nodes that
// deep are reached through the filter (which shows matches near the top) or the page "Text".
#pragma once

#include <QPersistentModelIndex>
#include <QTimer>
#include <QTreeView>

#include "editor/NodeStore.h"

class TJsonTreeModel;

class TJsonTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit TJsonTreeView(QWidget* parent = nullptr);

    using QTreeView::edit;  // edit(index) opens the cell's editor at once
    void SetJsonModel(TJsonTreeModel* model);
    // The pause between a click on the current node and the start of in-place editing.
    void SetEditDelay(int milliseconds) { FEditDelay = milliseconds; }
    [[nodiscard]] int EditDelay() const { return FEditDelay; }
    // Makes the view's expanded rows exactly the nodes whose expanded flag is set in the store.
    void SyncExpansionFromStore();
    // The node of the current row, or NoNode.
    [[nodiscard]] TNodeId CurrentNode() const;
    [[nodiscard]] bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
    // Forgets an in-place edit waiting for the click-to-edit delay (a command runs instead).
    void CancelPendingEdit();
    [[nodiscard]] bool EditPending() const { return FEditTimer.isActive(); }
    // The deepest level (1 for the document's root node) whose rows may be expanded: 1000, less when
    // the stack is smaller than usual.
    [[nodiscard]] static int MaxExpandedLevel();
    // The row's level, counted up to MaxExpandedLevel() + 1 at most.
    [[nodiscard]] static int BoundedLevel(const QModelIndex& index);

signals:
    // The user asked to expand rows deeper than MaxExpandedLevel(); told once per turn of the event loop.
    void ExpansionRefused();

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Left/Right and Tab/Shift+Tab move the current cell between the columns (see the .cpp).
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* event) override;
    // Drags the current node alone; a drop never removes it here (a move is the tree's own command).
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void ViewExpanded(const QModelIndex& index);
    void ViewCollapsed(const QModelIndex& index);
    void StoreExpansionChanged(const QModelIndex& index, bool expanded);
    void DelayedEditTimeout();
    // Whether `pos` (viewport coordinates) lies on the expand / collapse mark of `index`'s row.
    [[nodiscard]] bool OnExpander(const QModelIndex& index, const QPoint& pos) const;
    // Makes column `column` of the current row the current cell, the row's selection unchanged.
    void SetCurrentColumn(int column);

    TJsonTreeModel* FModel = nullptr;
    bool FSyncing = false;  // the view follows the store: its signals are not the user's
    bool FRefusalPending = false;  // ExpansionRefused is queued
    int FEditDelay = 500;
    QTimer FEditTimer;
    QPersistentModelIndex FEditIndex;  // the one cell waiting for FEditTimer
};
