// The changed copy of a large document that the comparison benchmarks compare it with.
#pragma once

#include <cstddef>
#include <string>

// `changes` digits, evenly spaced through the text, each turned into another digit (never into a
// leading zero): as many values changed.
inline size_t ChangeDigits(std::string& text, size_t changes)
{
    size_t made = 0;
    const size_t step = text.size() / (changes + 1);
    for (size_t k = 1; k <= changes; ++k) {
        size_t at = k * step;
        while (at < text.size() && (text[at] < '0' || text[at] > '9'))
            ++at;
        if (at >= text.size())
            break;
        text[at] = text[at] == '9' ? '8' : char(text[at] + 1);
        ++made;
    }
    return made;
}
