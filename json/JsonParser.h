// The JSON text reader: TJSONScanner (tokens) and TJSONParser on TBaseJSONReader (grammar, values).
#pragma once

#include <memory>
#include <string_view>

#include "json/JsonData.h"

// Reads the first complete value of `text`. Returns nullptr when the text holds only whitespace.
// Raises EScannerError, EJSONParser or EJSON; the partly built tree is freed before the error leaves.
[[nodiscard]] std::unique_ptr<TJSONData> ParseJsonText(std::string_view text);
