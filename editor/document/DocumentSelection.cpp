// The document's selection, focus and expanded flags as the view changes them: the one way the
// view's clicks, keys and current row reach the store.
#include <vector>

#include "editor/document/JsonDocument.h"
#include "editor/tree/TreeExpansion.h"

namespace {

// True when `node` is a node of the document's tree (not the invisible root).
bool InTree(const TNodeStore& store, TNodeId node)
{
    return node != NoNode && node != TNodeStore::Root() && store.IsValid(node) && store.IsAttached(node);
}

}  // namespace

void TJsonDocument::SelectNode(TNodeId node, bool selected)
{
    FStore.SetFocused(node);
    FStore.SetSelected(selected ? node : NoNode);
}

void TJsonDocument::ExpandAncestors(TNodeId node)
{
    if (!InTree(FStore, node))
        return;
    std::vector<TNodeId> closed;
    for (TNodeId n = FStore.ParentOf(node); n != NoNode && n != TNodeStore::Root(); n = FStore.ParentOf(n))
        if (!FStore.Expanded(n))
            closed.push_back(n);
    if (closed.empty())
        return;
    TUpdateBracket bracket(FStore);
    for (auto it = closed.rbegin(); it != closed.rend(); ++it)  // from the top down
        FStore.SetExpanded(*it, true);
}

bool TJsonDocument::RevealNode(TNodeId node)
{
    if (!InTree(FStore, node))
        return false;
    // One update bracket: the tree's rows are built once, whatever the depth.
    {
        TUpdateBracket bracket(FStore);
        // A node the filter hides is shown again, as an edited node is, until the filter is applied
        // anew. The filter lists its rows by path; hidden marks without it ("show only results")
        // leave the tree's shape, where the node's hidden ancestors must show too, or it would stand
        // in their place.
        for (TNodeId shown = node; shown != NoNode && shown != FStore.Root(); shown = FStore.ParentOf(shown)) {
            if (FStore.Hidden(shown)) {
                FStore.SetHidden(shown, false);
                if (FFilter.HiddenCount > 0)
                    --FFilter.HiddenCount;
            }
            if (FFilter.Active)
                break;
        }
        ExpandAncestors(node);
    }
    SelectNode(node);
    return !FView || FView->ScrollToNode(node);
}

void TJsonDocument::SetNodeExpanded(TNodeId node, bool expanded)
{
    // One flag outside a bracket: the view's rows follow by a splice, not a rebuild.
    if (InTree(FStore, node) && FStore.ChildCount(node) > 0)
        FStore.SetExpanded(node, expanded);
}

void TJsonDocument::ExpandAllBelow(TNodeId node)
{
    ExpandAll(FStore, node);
}

void TJsonDocument::CollapseAllBelow(TNodeId node)
{
    CollapseAll(FStore, node);
}
