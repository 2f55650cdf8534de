// What the text view can take as editable text, and how a text it cannot take is shown instead.
//
// A text widget lays out each line whole: one line of 64 KiB takes it about 0.3 s, one of 256 KiB 7 s,
// and a screenful of merely long lines adds up the same way. A text with such lines is shown
// read-only, cut into display lines (the document itself unchanged), until the user chooses to edit
// the indented text generated from the tree or the text as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A line longer than this is too long to edit.
inline constexpr size_t MaxEditableLineBytes = 64 * 1024;
// So are EditableScreenLines consecutive lines longer than this together (one screen's worth).
inline constexpr size_t MaxEditableScreenBytes = 1024 * 1024;
inline constexpr size_t EditableScreenLines = 64;
// The widest and narrowest display line of the wrapped display.
inline constexpr size_t LongLineDisplayBytes = 256;
inline constexpr size_t MinLongLineDisplayBytes = 64;

// True when the text has a line longer than MaxEditableLineBytes, or EditableScreenLines consecutive
// lines longer than MaxEditableScreenBytes together.
[[nodiscard]] bool HasLongLines(std::string_view text);
// The text with every line cut into display lines of at most `width` bytes (at least 4), each cut on a
// UTF-8 character boundary where there is one in reach; the text's own line breaks are kept.
[[nodiscard]] std::string WrappedForDisplay(std::string_view text, size_t width = LongLineDisplayBytes);
// The length in bytes of the text's longest line.
[[nodiscard]] size_t LongestLineBytes(std::string_view text);
