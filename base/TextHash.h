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
    // The last 1 to 7 bytes in loads of a fixed size (a copy of a variable length would be stored
    // byte by byte and read back whole, a stall on every name): two overlapping 4-byte words, or the
    // first, middle and last byte. Either way every byte counts, and the length is in h already.
    uint64_t w = 0;
    if (n >= 4) {
        uint32_t lo;
        uint32_t hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        w = uint64_t(lo) | uint64_t(hi) << 32;
    } else if (n != 0) {
        w = uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[n / 2])) << 8 | uint64_t(uint8_t(p[n - 1])) << 16;
    }
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
}
