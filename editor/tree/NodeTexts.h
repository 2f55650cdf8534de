// The texts of a record as the tree's columns show them, a failure's reason for the user, and a UTF-8
// text cut to a number of bytes. Free functions over a record (TTreeData) or the store.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "editor/store/NodeStore.h"

// The reason an exception gives for a failure shown to the user: its message, or "Not enough memory"
// for std::bad_alloc (whose own message names only the class).
[[nodiscard]] std::string FailureReason(const std::exception& error);

// The longest prefix of `text` of at most `maxBytes` bytes that does not end inside a UTF-8 sequence,
// followed by "…" when it is shorter than `text`.
[[nodiscard]] std::string Utf8Prefix(std::string_view text, size_t maxBytes);

// The type and value texts of a record (the "Node type" and "Node value" columns, unpadded).
[[nodiscard]] std::string NodeTypeText(const TTreeData& data);
[[nodiscard]] std::string NodeValueText(const TTreeData& data);
// Sets Kind and IsFloat of `data` from a type name ("Object", "Array", "String", "Integer", "Float",
// "Bool", "Null"; anything else gives jkUnknown).
void NodeTypeFromText(TTreeData& data, std::string_view text);
// The value column's float text: at most 15 significant digits, '.', no trailing zeros, "E" exponent
// for very large and very small magnitudes.
[[nodiscard]] std::string FloatValueText(double value);
// The same texts read straight from the store (no record copy).
[[nodiscard]] std::string NodeTypeText(const TNodeStore& store, TNodeId node);
[[nodiscard]] std::string NodeValueText(const TNodeStore& store, TNodeId node);
