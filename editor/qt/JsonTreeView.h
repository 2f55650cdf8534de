// The document tree view: a QTreeView over TJsonTreeModel whose expanded state follows the node store.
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

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ViewExpanded(const QModelIndex& index);
    void ViewCollapsed(const QModelIndex& index);
    void StoreExpansionChanged(const QModelIndex& index, bool expanded);
    void DelayedEditTimeout();

    TJsonTreeModel* FModel = nullptr;
    bool FSyncing = false;  // the view follows the store: its signals are not the user's
    int FEditDelay = 500;
    QTimer FEditTimer;
    QPersistentModelIndex FEditIndex;  // the one cell waiting for FEditTimer
};
