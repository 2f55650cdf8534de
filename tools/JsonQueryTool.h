// treebrace-json --query: the results of a JSONPath query over one document, as a JSON array or as one
// line per result (path, TAB, type, TAB, value, as --paths writes them).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/NodePathFormat.h"
#include "editor/query/JsonPath.h"
#include "json/JsonLayoutWriter.h"

// The query's own check, before any file is read: empty when `text` is a well-formed query, else the
// message naming the position ("Expected ']' at position 14").
[[nodiscard]] std::string CheckToolQuery(std::string_view text);

// Runs `query` over the document under `store`'s root and hands the output to `write` in pieces: the
// results as one JSON array in `layout` (`width` spaces a level when spaced), or with `pathFormat` one
// line per result. Answers whether anything was selected; false from `write` stops it (`written`
// false).
[[nodiscard]] bool WriteToolQueryResults(const TNodeStore& store, std::string_view query, TJsonLayout layout,
                                         size_t width, std::optional<TJsonPathFormat> pathFormat,
                                         const std::function<bool(std::string_view)>& write, bool& written);
