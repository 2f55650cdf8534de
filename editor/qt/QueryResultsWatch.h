// The query bar's results name nodes by id: this watch tells the editor when the tree's nodes or
// values change, so that the results are dropped before an id can come back naming a new node.
#pragma once

#include <functional>
#include <utility>

#include "editor/store/NodeStore.h"

class TQueryResultsWatch final : private INodeStoreObserver {
public:
    TQueryResultsWatch(const TNodeStore& store, std::function<void()> changed)
        : FStore(store), FChanged(std::move(changed))
    {
        FStore.AddObserver(this);
    }
    ~TQueryResultsWatch() override { FStore.RemoveObserver(this); }
    TQueryResultsWatch(const TQueryResultsWatch&) = delete;
    TQueryResultsWatch& operator=(const TQueryResultsWatch&) = delete;

private:
    void RowsInserted(TNodeId, uint32_t, uint32_t) override { FChanged(); }
    void RowsRemoved(TNodeId, uint32_t, uint32_t) override { FChanged(); }
    void RowsMoved(TNodeId, uint32_t, uint32_t, TNodeId, uint32_t) override { FChanged(); }
    void ChildrenReordered(TNodeId) override { FChanged(); }
    void NodeDataChanged(TNodeId) override { FChanged(); }
    void ModelReset() override { FChanged(); }

    const TNodeStore& FStore;
    std::function<void()> FChanged;
};

