// Query results in the document: showing only them (the filter's hidden marks) and copying them.
#include <vector>

#include "editor/document/JsonDocument.h"
#include "editor/query/QueryMarks.h"
#include "editor/query/QueryResults.h"

void TJsonDocument::ShowOnlyQueryResults(std::span<const TNodeId> results)
{
    TFilterMarks marks;
    ComputeQueryResultMarks(FStore, results, marks, nullptr);
    ApplyFilterMarks(FStore, FFilter, marks);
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
