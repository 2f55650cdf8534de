#include "editor/document/TextViewLines.h"

#include <algorithm>

bool HasLongLines(std::string_view text)
{
    // The line lengths of the last EditableScreenLines lines, to sum up what one screen would show.
    size_t recent[EditableScreenLines] = {};
    size_t screenBytes = 0;
    size_t line = 0;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const size_t length = end - start;
        if (length > MaxEditableLineBytes)
            return true;
        size_t& slot = recent[line++ % EditableScreenLines];
        screenBytes += length - slot;
        slot = length;
        if (screenBytes > MaxEditableScreenBytes)
            return true;
        start = end + 1;
    }
    return false;
}

std::string WrappedForDisplay(std::string_view text, size_t width)
{
    width = std::max<size_t>(width, 4);  // room for any UTF-8 character
    std::string out;
    out.reserve(text.size() + text.size() / width + 16);
    size_t i = 0;
    while (i < text.size()) {
        const size_t newline = text.find('\n', i);
        const size_t lineEnd = newline == std::string_view::npos ? text.size() : newline;
        // The line in pieces, each ending on a character boundary.
        while (lineEnd - i > width) {
            size_t cut = i + width;
            while (cut > i && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                --cut;
            if (cut == i)  // no character boundary in reach (not UTF-8): cut at the width
                cut = i + width;
            out.append(text.substr(i, cut - i));
            out += '\n';
            i = cut;
        }
        out.append(text.substr(i, lineEnd - i));
        i = lineEnd;
        if (newline != std::string_view::npos) {
            out += '\n';
            ++i;
        }
    }
    return out;
}

size_t LongestLineBytes(std::string_view text)
{
    size_t longest = 0;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    return longest;
}
