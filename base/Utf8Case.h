// Upper-casing of UTF-8 text: ASCII only, and the full Unicode mapping independent of any locale.
#pragma once

#include <string>
#include <string_view>

// `text` with a-z turned to A-Z; every other byte unchanged.
[[nodiscard]] std::string AsciiUpperCase(std::string_view text);

// Appends `text` upper-cased by the full Unicode case mapping (without locale-specific rules) to
// `out`: "straße" gives "STRASSE", "é" gives "É". Bytes that are not valid UTF-8 are copied
// unchanged, so any byte string can be upper-cased.
// Appends the UTF-8 bytes of the code point `cp` (at most U+10FFFF) to `out`.
void AppendUtf8(std::string& out, char32_t cp);
void Utf8UpperCaseAppend(std::string_view text, std::string& out);
[[nodiscard]] std::string Utf8UpperCase(std::string_view text);

// True when every byte of `text` is below 0x80.
[[nodiscard]] bool IsAscii(std::string_view text);
