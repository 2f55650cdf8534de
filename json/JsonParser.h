// Reading JSON text into a value tree: ParseJsonText, the value-tree sink of the reader (JsonReader.h,
// where the accepted text and the reader's messages are described).
#pragma once

#include <memory>
#include <string_view>

#include "json/JsonData.h"
#include "json/JsonReader.h"

// Reads the first complete value of `text`. Returns nullptr when the text holds only whitespace.
// Raises EScannerError, EJSONParser or EJSON; the partly built tree is freed before the error leaves.
// The values are created through the class registry, in text order; a member name is checked against
// the object's earlier members when its value is created (a container member when it opens), as if
// each value were appended to its container at once.
[[nodiscard]] std::unique_ptr<TJSONData> ParseJsonText(std::string_view text);
