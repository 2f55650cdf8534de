// Query results in the document: showing only them (the filter's hidden marks) and copying them.
#include <vector>

#include "editor/document/JsonDocument.h"
#include "editor/query/QueryResults.h"

void TJsonDocument::ShowOnlyQueryResults(std::span<const TNodeId> results)
{
    constexpr TNodeId root = TNodeStore::Root();
    // 1: a result or an ancestor of one; 2: an ancestor (to expand).
    std::vector<uint8_t> keep(FStore.IdBound(), 0);
    for (const TNodeId result : results) {
        if (result >= keep.size() || !FStore.IsValid(result) || !FStore.IsAttached(result))
            continue;
        keep[result] |= 1;
        for (TNodeId n = FStore.ParentOf(result); n != NoNode && n != root && !(keep[n] & 2); n = FStore.ParentOf(n))
            keep[n] = 3;
    }
    TFlagChanges changes;
    int32_t hidden = 0;
    auto add = [](TBigArray<TNodeId>& list, TNodeId node) { list[list.Grow(1)] = node; };
    for (TNodeId n = FStore.NextInTreeOrder(root, root); n != NoNode; n = FStore.NextInTreeOrder(n, root)) {
        if (keep[n]) {
            if (FStore.Hidden(n))
                add(changes.Show, n);
            if ((keep[n] & 2) && !FStore.Expanded(n))
                add(changes.Expand, n);
        } else {
            ++hidden;
            if (!FStore.Hidden(n))
                add(changes.Hide, n);
        }
    }
    FFilter.HiddenCount = hidden;
    FStore.ApplyFlagChanges(changes);
}

void TJsonDocument::CopyQueryResults(std::span<const TNodeId> results)
{
    std::vector<TNodeId> attached;
    attached.reserve(results.size());
    for (const TNodeId node : results)
        if (FStore.IsValid(node) && FStore.IsAttached(node))
            attached.push_back(node);
    std::string text;
    TStringJsonSink sink(text);
    WriteQueryResultsJson(FStore, attached, FOptions.GenerateFormatted ? TJsonLayout::Tabbed : TJsonLayout::Compact, 0,
                          sink, TMemberNames::Check);
    FClipboard.SetText(text);
}
