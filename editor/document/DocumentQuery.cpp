// Query results in the document: showing only them (the filter's hidden marks) and copying them.
#include <string>
#include <vector>

#include "base/TextSink.h"
#include "editor/document/DocumentShared.h"
#include "editor/document/JsonDocument.h"
#include "editor/query/QueryMarks.h"
#include "editor/query/QueryResults.h"

// Takes the nodes a query found and either narrows the tree's display to them, through the
// filter's state, or puts them on the clipboard as JSON.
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
    // Results can be older than the tree, so ids freed or detached since are left out, with
    // validity tested before attachment.
    for (const TNodeId node : results)
        if (FStore.IsValid(node) && FStore.IsAttached(node))
            attached.push_back(node);
    TLimitedJsonSink sink(MaxQueryCopyBytes);
    try {
        WriteQueryResultsJson(FStore, attached, FOptions.GenerateFormatted ? TJsonLayout::Tabbed : TJsonLayout::Compact,
                              0, sink, TMemberNames::Check);
    } catch (const ETextTooLong&) {
        // The shift by 20 turns bytes into whole megabytes.
        FUi.MessageDlg(DocumentShared::FormCaption,
                       "The results are too large to copy: more than " + std::to_string(MaxQueryCopyBytes >> 20) +
                           " MB of text.",
                       TMsgDlgType::mtInformation, mbOK);
        // Leaving here keeps the clipboard as it was, with no partial text.
        return;
    }
    FClipboard.SetText(sink.Text());
}
