// The results of a query as one JSON text: an array of the result nodes' values, in the layouts of the
// one layout writer, for the clipboard and the command-line tool.
#pragma once

#include <span>
#include <string>

#include "base/Progress.h"
#include "base/TextSink.h"
#include "editor/io/NodeJsonWriter.h"
#include "editor/store/NodeStore.h"

// Writes [value, value, ...] of `nodes` to `sink`: compact, or with every value on lines of its own one
// level in (tabbed, or spaced `width` spaces a level), the closing bracket on a line of its own (an
// empty array "[\n]", as the layouts write one). The writer's exceptions pass through (see
// WriteNodeJsonLayout).
void WriteQueryResultsJson(const TNodeStore& store, std::span<const TNodeId> nodes, TJsonLayout layout, size_t width,
                           IJsonTextSink& sink, TMemberNames names, TProgress* progress = nullptr);

// The query bar's count: "No results", "1 result", "1,204 results" (thousands grouped by commas).
[[nodiscard]] std::string QueryCountText(size_t count);
