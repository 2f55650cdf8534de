/*
 * Frames the JSON that WriteNodeJsonLayout produces for each node as an element of one array,
 * written piece by piece to the sink, and words a result count for display.
 */
#include "editor/query/QueryResults.h"

#include <string>

void WriteQueryResultsJson(const TNodeStore& store, std::span<const TNodeId> nodes, TJsonLayout layout, size_t width,
                           IJsonTextSink& sink, TMemberNames names, TProgress* progress)
{
    const bool compact = layout == TJsonLayout::Compact;
    sink.Write(compact ? "[" : "[\n");
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i > 0)
            sink.Write(compact ? "," : ",\n");
        if (!compact)
            sink.Write(layout == TJsonLayout::Tabbed ? std::string("\t") : std::string(width, ' '));
        WriteNodeJsonLayout(store, nodes[i], layout, {compact ? 0u : 1u, width}, sink, names, progress);
    }
    sink.Write(compact || nodes.empty() ? "]" : "\n]");
}

std::string QueryCountText(size_t count)
{
    if (count == 0)
        return "No results";
    std::string digits = std::to_string(count);
    // Going from right to left, an insertion never shifts a place still to come: 1234567 gets a
    // comma at 4, then at 1, while 123 starts at 0 and gets none.
    for (int i = int(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(size_t(i), 1, ',');
    return digits + (count == 1 ? " result" : " results");
}
