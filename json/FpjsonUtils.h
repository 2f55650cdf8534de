// The value tree's writers: the tab-indented, compact and space-formatted layouts (the one layout writer
// of JsonLayoutWriter.h over a walk of the tree), string escaping and float text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/JsonData.h"
#include "json/JsonLayoutWriter.h"

// Appends the tab-formatted text of `value` to `out`. `indent` holds one TAB per open container;
// it is passed in empty for a root value and is left as it was found.
void WriteTabbedJson(const TJSONData& value, std::string& out, std::string& indent);
// Appends the compact text of `value` (no whitespace) to `out`.
void WriteCompactJson(const TJSONData& value, std::string& out);
// Returns the space-formatted text of `value` with an indent of `width` spaces per level.
[[nodiscard]] std::string FormatSpacedJson(const TJSONData& value, int width);

// Returns `text` with the bytes that JSON requires escaped; bytes from 0x7F up are copied unchanged.
[[nodiscard]] std::string EscapeJsonString(std::string_view text);
// Appends the escaped form of `text` to `out` (no quotes).
void AppendEscapedJsonString(std::string& out, std::string_view text);
// The program's float text: format "0.0###############" with '.' whatever the locale.
[[nodiscard]] std::string FloatToJsonText(double value);
// Appends FloatToJsonText(value) to `out`.
void AppendFloatJsonText(std::string& out, double value);

// WriteFloatJsonText and WriteEscapedJsonString, the same texts written into a caller's buffer, are
// declared with the layout writer (JsonLayoutWriter.h).
