// A quick hash of a member name, eight bytes at a time (names are short: most take one or two steps).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

inline uint64_t HashText(std::string_view text)
{
    const char* p = text.data();
    size_t n = text.size();
    uint64_t h = n * 0x9E3779B97F4A7C15ull;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    uint64_t w = 0;
    if (n != 0)
        std::memcpy(&w, p, n);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
}
