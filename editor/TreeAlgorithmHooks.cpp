// The document core's hooks filled with the tree algorithm modules.
#include "editor/TreeAlgorithmHooks.h"

#include "editor/NodePaths.h"
#include "editor/TreeExpansion.h"
#include "editor/TreeFilter.h"

// None of the three lambdas captures anything, so the returned hooks hold no state: filter, store
// and node arrive with the call and go straight on to the function of the same name.
TJsonDocumentHooks TreeAlgorithmHooks()
{
    TJsonDocumentHooks hooks;
    hooks.FilterHidesNode = [](const TJsonEditorFilter& filter, const TNodeStore& store, TNodeId node) {
        return FilterHidesNode(filter, store, node);
    };
    hooks.GetNodePath = [](const TNodeStore& store, TNodeId node, TJsonPathFormat format) {
        return GetNodePath(store, node, format);
    };
    hooks.AutoExpandTree = [](TNodeStore& store, int32_t levels, int32_t nodes) {
        AutoExpandTree(store, levels, nodes);
    };
    return hooks;
}
