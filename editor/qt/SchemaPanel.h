// The list of a document's schema errors under the editor's pages: the status ("3 errors",
// "Valid"), then one row per error (path, message, keyword); a click on a row goes to its node.
// It follows the store's changes and asks the document to validate again once they settle.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include "editor/store/NodeStore.h"

class TJsonDocument;

class TSchemaPanel : public QWidget, private INodeStoreObserver {
    Q_OBJECT
public:
    // Validation after a change waits this long for the next change.
    static constexpr int RevalidateDelayMs = 300;
    // Above this many nodes a change does not start a validation by itself.
    static constexpr size_t AutoRevalidateNodes = 200000;

    TSchemaPanel(TJsonDocument& document, QWidget* parent);
    ~TSchemaPanel() override;
    // Stops following the store (before the document goes).
    void Detach();
    // Shows the document's current errors (hidden when it has no schema).
    void Refresh();

    QLabel* lblStatus = nullptr;
    QTreeWidget* lstErrors = nullptr;
    QTimer tmrRevalidate;

signals:
    void NodeChosen(TNodeId node);
    // The errors changed: the tree's marks are to be painted again.
    void ErrorsChanged();

private:
    TJsonDocument* FDoc;
    void Changed();
    void RevalidateNow();
    // INodeStoreObserver: any change of the tree starts the delay.
    void RowsInserted(TNodeId, uint32_t, uint32_t) override { Changed(); }
    void RowsRemoved(TNodeId, uint32_t, uint32_t) override { Changed(); }
    void RowsMoved(TNodeId, uint32_t, uint32_t, TNodeId, uint32_t) override { Changed(); }
    void ChildrenReordered(TNodeId) override { Changed(); }
    void NodeDataChanged(TNodeId) override { Changed(); }
    void ModelReset() override { Changed(); }
    void NodesAdopted(size_t) override { Changed(); }
    void NodesCleared(bool) override { Changed(); }
    void NodesAttached(TNodeId, size_t, size_t) override { Changed(); }
    void NodesDetached(TNodeId, size_t, size_t) override { Changed(); }
};
