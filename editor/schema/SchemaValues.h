// The value comparisons of schema validation over store nodes: equality as JSON means it (numbers by
// value, 1.0 equals 1; members in any order), a hash that agrees with it, exact decimal "multiple
// of", and the short description of a value in a message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "editor/store/NodeStore.h"

// Whether the values at `a` of `sa` and `b` of `sb` are equal. Iterative.
[[nodiscard]] bool NodeValuesEqual(const TNodeStore& sa, TNodeId a, const TNodeStore& sb, TNodeId b);
// A hash of the value, equal for equal values (NodeValuesEqual). Iterative.
[[nodiscard]] uint64_t NodeValueHash(const TNodeStore& store, TNodeId node);
// Whether the decimal `value` is an integer multiple of the decimal `divisor` (texts as
// ShortestDecimalText writes them: "-19.99", "1e-05", "1.5e+300"), exactly. False for a zero divisor.
[[nodiscard]] bool DecimalIsMultipleOf(std::string_view value, std::string_view divisor);
// "the string \"12\"", "the number 3.5", "true", "null", "an object", "an array".
[[nodiscard]] std::string DescribeNodeValue(const TNodeStore& store, TNodeId node);
// The value as short JSON text for a message (cut at about 60 bytes).
[[nodiscard]] std::string ShortNodeText(const TNodeStore& store, TNodeId node);
// The number as decimal text.
[[nodiscard]] std::string NodeNumberText(const TNodeStore& store, TNodeId node);
// The length of UTF-8 text in code points.
[[nodiscard]] uint64_t Utf8Length(std::string_view text);
