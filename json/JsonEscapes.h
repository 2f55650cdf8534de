// How the writers escape a byte of a JSON string, shared by the value writers and the node writer.
#pragma once

struct TJsonEscapeTable {
    char Code[256];
};

// 0: the byte is copied unchanged; otherwise the letter after the backslash, or 'u' for \u00XX.
inline constexpr TJsonEscapeTable kEscapeTable = [] {
    TJsonEscapeTable t{};
    for (int c = 0; c < 0x20; ++c)
        t.Code[c] = 'u';
    t.Code[0x08] = 'b';
    t.Code[0x09] = 't';
    t.Code[0x0A] = 'n';
    t.Code[0x0C] = 'f';
    t.Code[0x0D] = 'r';
    t.Code[0x22] = '"';
    t.Code[0x5C] = '\\';
    return t;
}();
