// Upper-casing of UTF-8 text. The Unicode mapping is a table of runs (below) generated from the
// Unicode character data; ASCII is handled directly and never reaches the table.
#include "base/Utf8Case.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

struct TUpperRun {
    char32_t First;
    char32_t Last;
    int Step;
    int Delta;
};

struct TUpperSpecial {
    char32_t CodePoint;
    const char* Upper;  // UTF-8
};

// Generated from the Unicode 14.0.0 character data: code points whose upper case is one other code point.
// {first, last, step, delta}: every step-th code point from first to last maps to itself + delta.
constexpr TUpperRun UpperRuns[] = {
    {0x00B5, 0x00B5, 1, 743}, {0x00E0, 0x00F6, 1, -32}, {0x00F8, 0x00FE, 1, -32}, {0x00FF, 0x00FF, 1, 121},
    {0x0101, 0x012F, 2, -1}, {0x0131, 0x0131, 1, -232}, {0x0133, 0x0137, 2, -1}, {0x013A, 0x0148, 2, -1},
    {0x014B, 0x0177, 2, -1}, {0x017A, 0x017E, 2, -1}, {0x017F, 0x017F, 1, -300}, {0x0180, 0x0180, 1, 195},
    {0x0183, 0x0185, 2, -1}, {0x0188, 0x0188, 1, -1}, {0x018C, 0x018C, 1, -1}, {0x0192, 0x0192, 1, -1},
    {0x0195, 0x0195, 1, 97}, {0x0199, 0x0199, 1, -1}, {0x019A, 0x019A, 1, 163}, {0x019E, 0x019E, 1, 130},
    {0x01A1, 0x01A5, 2, -1}, {0x01A8, 0x01A8, 1, -1}, {0x01AD, 0x01AD, 1, -1}, {0x01B0, 0x01B0, 1, -1},
    {0x01B4, 0x01B6, 2, -1}, {0x01B9, 0x01B9, 1, -1}, {0x01BD, 0x01BD, 1, -1}, {0x01BF, 0x01BF, 1, 56},
    {0x01C5, 0x01C5, 1, -1}, {0x01C6, 0x01C6, 1, -2}, {0x01C8, 0x01C8, 1, -1}, {0x01C9, 0x01C9, 1, -2},
    {0x01CB, 0x01CB, 1, -1}, {0x01CC, 0x01CC, 1, -2}, {0x01CE, 0x01DC, 2, -1}, {0x01DD, 0x01DD, 1, -79},
    {0x01DF, 0x01EF, 2, -1}, {0x01F2, 0x01F2, 1, -1}, {0x01F3, 0x01F3, 1, -2}, {0x01F5, 0x01F5, 1, -1},
    {0x01F9, 0x021F, 2, -1}, {0x0223, 0x0233, 2, -1}, {0x023C, 0x023C, 1, -1}, {0x023F, 0x0240, 1, 10815},
    {0x0242, 0x0242, 1, -1}, {0x0247, 0x024F, 2, -1}, {0x0250, 0x0250, 1, 10783}, {0x0251, 0x0251, 1, 10780},
    {0x0252, 0x0252, 1, 10782}, {0x0253, 0x0253, 1, -210}, {0x0254, 0x0254, 1, -206}, {0x0256, 0x0257, 1, -205},
    {0x0259, 0x0259, 1, -202}, {0x025B, 0x025B, 1, -203}, {0x025C, 0x025C, 1, 42319}, {0x0260, 0x0260, 1, -205},
    {0x0261, 0x0261, 1, 42315}, {0x0263, 0x0263, 1, -207}, {0x0265, 0x0265, 1, 42280}, {0x0266, 0x0266, 1, 42308},
    {0x0268, 0x0268, 1, -209}, {0x0269, 0x0269, 1, -211}, {0x026A, 0x026A, 1, 42308}, {0x026B, 0x026B, 1, 10743},
    {0x026C, 0x026C, 1, 42305}, {0x026F, 0x026F, 1, -211}, {0x0271, 0x0271, 1, 10749}, {0x0272, 0x0272, 1, -213},
    {0x0275, 0x0275, 1, -214}, {0x027D, 0x027D, 1, 10727}, {0x0280, 0x0280, 1, -218}, {0x0282, 0x0282, 1, 42307},
    {0x0283, 0x0283, 1, -218}, {0x0287, 0x0287, 1, 42282}, {0x0288, 0x0288, 1, -218}, {0x0289, 0x0289, 1, -69},
    {0x028A, 0x028B, 1, -217}, {0x028C, 0x028C, 1, -71}, {0x0292, 0x0292, 1, -219}, {0x029D, 0x029D, 1, 42261},
    {0x029E, 0x029E, 1, 42258}, {0x0345, 0x0345, 1, 84}, {0x0371, 0x0373, 2, -1}, {0x0377, 0x0377, 1, -1},
    {0x037B, 0x037D, 1, 130}, {0x03AC, 0x03AC, 1, -38}, {0x03AD, 0x03AF, 1, -37}, {0x03B1, 0x03C1, 1, -32},
    {0x03C2, 0x03C2, 1, -31}, {0x03C3, 0x03CB, 1, -32}, {0x03CC, 0x03CC, 1, -64}, {0x03CD, 0x03CE, 1, -63},
    {0x03D0, 0x03D0, 1, -62}, {0x03D1, 0x03D1, 1, -57}, {0x03D5, 0x03D5, 1, -47}, {0x03D6, 0x03D6, 1, -54},
    {0x03D7, 0x03D7, 1, -8}, {0x03D9, 0x03EF, 2, -1}, {0x03F0, 0x03F0, 1, -86}, {0x03F1, 0x03F1, 1, -80},
    {0x03F2, 0x03F2, 1, 7}, {0x03F3, 0x03F3, 1, -116}, {0x03F5, 0x03F5, 1, -96}, {0x03F8, 0x03F8, 1, -1},
    {0x03FB, 0x03FB, 1, -1}, {0x0430, 0x044F, 1, -32}, {0x0450, 0x045F, 1, -80}, {0x0461, 0x0481, 2, -1},
    {0x048B, 0x04BF, 2, -1}, {0x04C2, 0x04CE, 2, -1}, {0x04CF, 0x04CF, 1, -15}, {0x04D1, 0x052F, 2, -1},
    {0x0561, 0x0586, 1, -48}, {0x10D0, 0x10FA, 1, 3008}, {0x10FD, 0x10FF, 1, 3008}, {0x13F8, 0x13FD, 1, -8},
    {0x1C80, 0x1C80, 1, -6254}, {0x1C81, 0x1C81, 1, -6253}, {0x1C82, 0x1C82, 1, -6244}, {0x1C83, 0x1C84, 1, -6242},
    {0x1C85, 0x1C85, 1, -6243}, {0x1C86, 0x1C86, 1, -6236}, {0x1C87, 0x1C87, 1, -6181}, {0x1C88, 0x1C88, 1, 35266},
    {0x1D79, 0x1D79, 1, 35332}, {0x1D7D, 0x1D7D, 1, 3814}, {0x1D8E, 0x1D8E, 1, 35384}, {0x1E01, 0x1E95, 2, -1},
    {0x1E9B, 0x1E9B, 1, -59}, {0x1EA1, 0x1EFF, 2, -1}, {0x1F00, 0x1F07, 1, 8}, {0x1F10, 0x1F15, 1, 8},
    {0x1F20, 0x1F27, 1, 8}, {0x1F30, 0x1F37, 1, 8}, {0x1F40, 0x1F45, 1, 8}, {0x1F51, 0x1F57, 2, 8},
    {0x1F60, 0x1F67, 1, 8}, {0x1F70, 0x1F71, 1, 74}, {0x1F72, 0x1F75, 1, 86}, {0x1F76, 0x1F77, 1, 100},
    {0x1F78, 0x1F79, 1, 128}, {0x1F7A, 0x1F7B, 1, 112}, {0x1F7C, 0x1F7D, 1, 126}, {0x1FB0, 0x1FB1, 1, 8},
    {0x1FBE, 0x1FBE, 1, -7205}, {0x1FD0, 0x1FD1, 1, 8}, {0x1FE0, 0x1FE1, 1, 8}, {0x1FE5, 0x1FE5, 1, 7},
    {0x214E, 0x214E, 1, -28}, {0x2170, 0x217F, 1, -16}, {0x2184, 0x2184, 1, -1}, {0x24D0, 0x24E9, 1, -26},
    {0x2C30, 0x2C5F, 1, -48}, {0x2C61, 0x2C61, 1, -1}, {0x2C65, 0x2C65, 1, -10795}, {0x2C66, 0x2C66, 1, -10792},
    {0x2C68, 0x2C6C, 2, -1}, {0x2C73, 0x2C73, 1, -1}, {0x2C76, 0x2C76, 1, -1}, {0x2C81, 0x2CE3, 2, -1},
    {0x2CEC, 0x2CEE, 2, -1}, {0x2CF3, 0x2CF3, 1, -1}, {0x2D00, 0x2D25, 1, -7264}, {0x2D27, 0x2D27, 1, -7264},
    {0x2D2D, 0x2D2D, 1, -7264}, {0xA641, 0xA66D, 2, -1}, {0xA681, 0xA69B, 2, -1}, {0xA723, 0xA72F, 2, -1},
    {0xA733, 0xA76F, 2, -1}, {0xA77A, 0xA77C, 2, -1}, {0xA77F, 0xA787, 2, -1}, {0xA78C, 0xA78C, 1, -1},
    {0xA791, 0xA793, 2, -1}, {0xA794, 0xA794, 1, 48}, {0xA797, 0xA7A9, 2, -1}, {0xA7B5, 0xA7C3, 2, -1},
    {0xA7C8, 0xA7CA, 2, -1}, {0xA7D1, 0xA7D1, 1, -1}, {0xA7D7, 0xA7D9, 2, -1}, {0xA7F6, 0xA7F6, 1, -1},
    {0xAB53, 0xAB53, 1, -928}, {0xAB70, 0xABBF, 1, -38864}, {0xFF41, 0xFF5A, 1, -32}, {0x10428, 0x1044F, 1, -40},
    {0x104D8, 0x104FB, 1, -40}, {0x10597, 0x105A1, 1, -39}, {0x105A3, 0x105B1, 1, -39}, {0x105B3, 0x105B9, 1, -39},
    {0x105BB, 0x105BC, 1, -39}, {0x10CC0, 0x10CF2, 1, -64}, {0x118C0, 0x118DF, 1, -32}, {0x16E60, 0x16E7F, 1, -32},
    {0x1E922, 0x1E943, 1, -34},
};
// Code points whose upper case is several code points (full case mapping), e.g. U+00DF to "SS".
constexpr TUpperSpecial UpperSpecials[] = {
    {0x00DF, "\x53\x53"},  // LATIN SMALL LETTER SHARP S
    {0x0149, "\xCA\xBC\x4E"},  // LATIN SMALL LETTER N PRECEDED BY APOSTROPHE
    {0x01F0, "\x4A\xCC\x8C"},  // LATIN SMALL LETTER J WITH CARON
    {0x0390, "\xCE\x99\xCC\x88\xCC\x81"},  // GREEK SMALL LETTER IOTA WITH DIALYTIKA AND TONOS
    {0x03B0, "\xCE\xA5\xCC\x88\xCC\x81"},  // GREEK SMALL LETTER UPSILON WITH DIALYTIKA AND TONOS
    {0x0587, "\xD4\xB5\xD5\x92"},  // ARMENIAN SMALL LIGATURE ECH YIWN
    {0x1E96, "\x48\xCC\xB1"},  // LATIN SMALL LETTER H WITH LINE BELOW
    {0x1E97, "\x54\xCC\x88"},  // LATIN SMALL LETTER T WITH DIAERESIS
    {0x1E98, "\x57\xCC\x8A"},  // LATIN SMALL LETTER W WITH RING ABOVE
    {0x1E99, "\x59\xCC\x8A"},  // LATIN SMALL LETTER Y WITH RING ABOVE
    {0x1E9A, "\x41\xCA\xBE"},  // LATIN SMALL LETTER A WITH RIGHT HALF RING
    {0x1F50, "\xCE\xA5\xCC\x93"},  // GREEK SMALL LETTER UPSILON WITH PSILI
    {0x1F52, "\xCE\xA5\xCC\x93\xCC\x80"},  // GREEK SMALL LETTER UPSILON WITH PSILI AND VARIA
    {0x1F54, "\xCE\xA5\xCC\x93\xCC\x81"},  // GREEK SMALL LETTER UPSILON WITH PSILI AND OXIA
    {0x1F56, "\xCE\xA5\xCC\x93\xCD\x82"},  // GREEK SMALL LETTER UPSILON WITH PSILI AND PERISPOMENI
    {0x1F80, "\xE1\xBC\x88\xCE\x99"},  // GREEK SMALL LETTER ALPHA WITH PSILI AND YPOGEGRAMMENI
    {0x1F81, "\xE1\xBC\x89\xCE\x99"},  // GREEK SMALL LETTER ALPHA WITH DASIA AND YPOGEGRAMMENI
    {0x1F82, "\xE1\xBC\x8A\xCE\x99"},  // GREEK SMALL LETTER ALPHA WITH PSILI AND VARIA AND YPOGEGRAMMENI
    {0x1F83, "\xE1\xBC\x8B\xCE\x99"},  // GREEK SMALL LETTER ALPHA WITH DASIA AND VARIA AND YPOGEGRAMMENI
    {0x1F84, "\xE1\xBC\x8C\xCE\x99"},  // GREEK SMALL LETTER ALPHA WITH PSILI AND OXIA AND YPOGEGRAMMENI
    {0x1F85, "\xE1\xBC\x8D\xCE\x99"},  // GREEK SMALL LETTER ALPHA WITH DASIA AND OXIA AND YPOGEGRAMMENI
    {0x1F86, "\xE1\xBC\x8E\xCE\x99"},  // GREEK SMALL LETTER ALPHA WITH PSILI AND PERISPOMENI AND YPOGEGRAMMENI
    {0x1F87, "\xE1\xBC\x8F\xCE\x99"},  // GREEK SMALL LETTER ALPHA WITH DASIA AND PERISPOMENI AND YPOGEGRAMMENI
    {0x1F88, "\xE1\xBC\x88\xCE\x99"},  // GREEK CAPITAL LETTER ALPHA WITH PSILI AND PROSGEGRAMMENI
    {0x1F89, "\xE1\xBC\x89\xCE\x99"},  // GREEK CAPITAL LETTER ALPHA WITH DASIA AND PROSGEGRAMMENI
    {0x1F8A, "\xE1\xBC\x8A\xCE\x99"},  // GREEK CAPITAL LETTER ALPHA WITH PSILI AND VARIA AND PROSGEGRAMMENI
    {0x1F8B, "\xE1\xBC\x8B\xCE\x99"},  // GREEK CAPITAL LETTER ALPHA WITH DASIA AND VARIA AND PROSGEGRAMMENI
    {0x1F8C, "\xE1\xBC\x8C\xCE\x99"},  // GREEK CAPITAL LETTER ALPHA WITH PSILI AND OXIA AND PROSGEGRAMMENI
    {0x1F8D, "\xE1\xBC\x8D\xCE\x99"},  // GREEK CAPITAL LETTER ALPHA WITH DASIA AND OXIA AND PROSGEGRAMMENI
    {0x1F8E, "\xE1\xBC\x8E\xCE\x99"},  // GREEK CAPITAL LETTER ALPHA WITH PSILI AND PERISPOMENI AND PROSGEGRAMMENI
    {0x1F8F, "\xE1\xBC\x8F\xCE\x99"},  // GREEK CAPITAL LETTER ALPHA WITH DASIA AND PERISPOMENI AND PROSGEGRAMMENI
    {0x1F90, "\xE1\xBC\xA8\xCE\x99"},  // GREEK SMALL LETTER ETA WITH PSILI AND YPOGEGRAMMENI
    {0x1F91, "\xE1\xBC\xA9\xCE\x99"},  // GREEK SMALL LETTER ETA WITH DASIA AND YPOGEGRAMMENI
    {0x1F92, "\xE1\xBC\xAA\xCE\x99"},  // GREEK SMALL LETTER ETA WITH PSILI AND VARIA AND YPOGEGRAMMENI
    {0x1F93, "\xE1\xBC\xAB\xCE\x99"},  // GREEK SMALL LETTER ETA WITH DASIA AND VARIA AND YPOGEGRAMMENI
    {0x1F94, "\xE1\xBC\xAC\xCE\x99"},  // GREEK SMALL LETTER ETA WITH PSILI AND OXIA AND YPOGEGRAMMENI
    {0x1F95, "\xE1\xBC\xAD\xCE\x99"},  // GREEK SMALL LETTER ETA WITH DASIA AND OXIA AND YPOGEGRAMMENI
    {0x1F96, "\xE1\xBC\xAE\xCE\x99"},  // GREEK SMALL LETTER ETA WITH PSILI AND PERISPOMENI AND YPOGEGRAMMENI
    {0x1F97, "\xE1\xBC\xAF\xCE\x99"},  // GREEK SMALL LETTER ETA WITH DASIA AND PERISPOMENI AND YPOGEGRAMMENI
    {0x1F98, "\xE1\xBC\xA8\xCE\x99"},  // GREEK CAPITAL LETTER ETA WITH PSILI AND PROSGEGRAMMENI
    {0x1F99, "\xE1\xBC\xA9\xCE\x99"},  // GREEK CAPITAL LETTER ETA WITH DASIA AND PROSGEGRAMMENI
    {0x1F9A, "\xE1\xBC\xAA\xCE\x99"},  // GREEK CAPITAL LETTER ETA WITH PSILI AND VARIA AND PROSGEGRAMMENI
    {0x1F9B, "\xE1\xBC\xAB\xCE\x99"},  // GREEK CAPITAL LETTER ETA WITH DASIA AND VARIA AND PROSGEGRAMMENI
    {0x1F9C, "\xE1\xBC\xAC\xCE\x99"},  // GREEK CAPITAL LETTER ETA WITH PSILI AND OXIA AND PROSGEGRAMMENI
    {0x1F9D, "\xE1\xBC\xAD\xCE\x99"},  // GREEK CAPITAL LETTER ETA WITH DASIA AND OXIA AND PROSGEGRAMMENI
    {0x1F9E, "\xE1\xBC\xAE\xCE\x99"},  // GREEK CAPITAL LETTER ETA WITH PSILI AND PERISPOMENI AND PROSGEGRAMMENI
    {0x1F9F, "\xE1\xBC\xAF\xCE\x99"},  // GREEK CAPITAL LETTER ETA WITH DASIA AND PERISPOMENI AND PROSGEGRAMMENI
    {0x1FA0, "\xE1\xBD\xA8\xCE\x99"},  // GREEK SMALL LETTER OMEGA WITH PSILI AND YPOGEGRAMMENI
    {0x1FA1, "\xE1\xBD\xA9\xCE\x99"},  // GREEK SMALL LETTER OMEGA WITH DASIA AND YPOGEGRAMMENI
    {0x1FA2, "\xE1\xBD\xAA\xCE\x99"},  // GREEK SMALL LETTER OMEGA WITH PSILI AND VARIA AND YPOGEGRAMMENI
    {0x1FA3, "\xE1\xBD\xAB\xCE\x99"},  // GREEK SMALL LETTER OMEGA WITH DASIA AND VARIA AND YPOGEGRAMMENI
    {0x1FA4, "\xE1\xBD\xAC\xCE\x99"},  // GREEK SMALL LETTER OMEGA WITH PSILI AND OXIA AND YPOGEGRAMMENI
    {0x1FA5, "\xE1\xBD\xAD\xCE\x99"},  // GREEK SMALL LETTER OMEGA WITH DASIA AND OXIA AND YPOGEGRAMMENI
    {0x1FA6, "\xE1\xBD\xAE\xCE\x99"},  // GREEK SMALL LETTER OMEGA WITH PSILI AND PERISPOMENI AND YPOGEGRAMMENI
    {0x1FA7, "\xE1\xBD\xAF\xCE\x99"},  // GREEK SMALL LETTER OMEGA WITH DASIA AND PERISPOMENI AND YPOGEGRAMMENI
    {0x1FA8, "\xE1\xBD\xA8\xCE\x99"},  // GREEK CAPITAL LETTER OMEGA WITH PSILI AND PROSGEGRAMMENI
    {0x1FA9, "\xE1\xBD\xA9\xCE\x99"},  // GREEK CAPITAL LETTER OMEGA WITH DASIA AND PROSGEGRAMMENI
    {0x1FAA, "\xE1\xBD\xAA\xCE\x99"},  // GREEK CAPITAL LETTER OMEGA WITH PSILI AND VARIA AND PROSGEGRAMMENI
    {0x1FAB, "\xE1\xBD\xAB\xCE\x99"},  // GREEK CAPITAL LETTER OMEGA WITH DASIA AND VARIA AND PROSGEGRAMMENI
    {0x1FAC, "\xE1\xBD\xAC\xCE\x99"},  // GREEK CAPITAL LETTER OMEGA WITH PSILI AND OXIA AND PROSGEGRAMMENI
    {0x1FAD, "\xE1\xBD\xAD\xCE\x99"},  // GREEK CAPITAL LETTER OMEGA WITH DASIA AND OXIA AND PROSGEGRAMMENI
    {0x1FAE, "\xE1\xBD\xAE\xCE\x99"},  // GREEK CAPITAL LETTER OMEGA WITH PSILI AND PERISPOMENI AND PROSGEGRAMMENI
    {0x1FAF, "\xE1\xBD\xAF\xCE\x99"},  // GREEK CAPITAL LETTER OMEGA WITH DASIA AND PERISPOMENI AND PROSGEGRAMMENI
    {0x1FB2, "\xE1\xBE\xBA\xCE\x99"},  // GREEK SMALL LETTER ALPHA WITH VARIA AND YPOGEGRAMMENI
    {0x1FB3, "\xCE\x91\xCE\x99"},  // GREEK SMALL LETTER ALPHA WITH YPOGEGRAMMENI
    {0x1FB4, "\xCE\x86\xCE\x99"},  // GREEK SMALL LETTER ALPHA WITH OXIA AND YPOGEGRAMMENI
    {0x1FB6, "\xCE\x91\xCD\x82"},  // GREEK SMALL LETTER ALPHA WITH PERISPOMENI
    {0x1FB7, "\xCE\x91\xCD\x82\xCE\x99"},  // GREEK SMALL LETTER ALPHA WITH PERISPOMENI AND YPOGEGRAMMENI
    {0x1FBC, "\xCE\x91\xCE\x99"},  // GREEK CAPITAL LETTER ALPHA WITH PROSGEGRAMMENI
    {0x1FC2, "\xE1\xBF\x8A\xCE\x99"},  // GREEK SMALL LETTER ETA WITH VARIA AND YPOGEGRAMMENI
    {0x1FC3, "\xCE\x97\xCE\x99"},  // GREEK SMALL LETTER ETA WITH YPOGEGRAMMENI
    {0x1FC4, "\xCE\x89\xCE\x99"},  // GREEK SMALL LETTER ETA WITH OXIA AND YPOGEGRAMMENI
    {0x1FC6, "\xCE\x97\xCD\x82"},  // GREEK SMALL LETTER ETA WITH PERISPOMENI
    {0x1FC7, "\xCE\x97\xCD\x82\xCE\x99"},  // GREEK SMALL LETTER ETA WITH PERISPOMENI AND YPOGEGRAMMENI
    {0x1FCC, "\xCE\x97\xCE\x99"},  // GREEK CAPITAL LETTER ETA WITH PROSGEGRAMMENI
    {0x1FD2, "\xCE\x99\xCC\x88\xCC\x80"},  // GREEK SMALL LETTER IOTA WITH DIALYTIKA AND VARIA
    {0x1FD3, "\xCE\x99\xCC\x88\xCC\x81"},  // GREEK SMALL LETTER IOTA WITH DIALYTIKA AND OXIA
    {0x1FD6, "\xCE\x99\xCD\x82"},  // GREEK SMALL LETTER IOTA WITH PERISPOMENI
    {0x1FD7, "\xCE\x99\xCC\x88\xCD\x82"},  // GREEK SMALL LETTER IOTA WITH DIALYTIKA AND PERISPOMENI
    {0x1FE2, "\xCE\xA5\xCC\x88\xCC\x80"},  // GREEK SMALL LETTER UPSILON WITH DIALYTIKA AND VARIA
    {0x1FE3, "\xCE\xA5\xCC\x88\xCC\x81"},  // GREEK SMALL LETTER UPSILON WITH DIALYTIKA AND OXIA
    {0x1FE4, "\xCE\xA1\xCC\x93"},  // GREEK SMALL LETTER RHO WITH PSILI
    {0x1FE6, "\xCE\xA5\xCD\x82"},  // GREEK SMALL LETTER UPSILON WITH PERISPOMENI
    {0x1FE7, "\xCE\xA5\xCC\x88\xCD\x82"},  // GREEK SMALL LETTER UPSILON WITH DIALYTIKA AND PERISPOMENI
    {0x1FF2, "\xE1\xBF\xBA\xCE\x99"},  // GREEK SMALL LETTER OMEGA WITH VARIA AND YPOGEGRAMMENI
    {0x1FF3, "\xCE\xA9\xCE\x99"},  // GREEK SMALL LETTER OMEGA WITH YPOGEGRAMMENI
    {0x1FF4, "\xCE\x8F\xCE\x99"},  // GREEK SMALL LETTER OMEGA WITH OXIA AND YPOGEGRAMMENI
    {0x1FF6, "\xCE\xA9\xCD\x82"},  // GREEK SMALL LETTER OMEGA WITH PERISPOMENI
    {0x1FF7, "\xCE\xA9\xCD\x82\xCE\x99"},  // GREEK SMALL LETTER OMEGA WITH PERISPOMENI AND YPOGEGRAMMENI
    {0x1FFC, "\xCE\xA9\xCE\x99"},  // GREEK CAPITAL LETTER OMEGA WITH PROSGEGRAMMENI
    {0xFB00, "\x46\x46"},  // LATIN SMALL LIGATURE FF
    {0xFB01, "\x46\x49"},  // LATIN SMALL LIGATURE FI
    {0xFB02, "\x46\x4C"},  // LATIN SMALL LIGATURE FL
    {0xFB03, "\x46\x46\x49"},  // LATIN SMALL LIGATURE FFI
    {0xFB04, "\x46\x46\x4C"},  // LATIN SMALL LIGATURE FFL
    {0xFB05, "\x53\x54"},  // LATIN SMALL LIGATURE LONG S T
    {0xFB06, "\x53\x54"},  // LATIN SMALL LIGATURE ST
    {0xFB13, "\xD5\x84\xD5\x86"},  // ARMENIAN SMALL LIGATURE MEN NOW
    {0xFB14, "\xD5\x84\xD4\xB5"},  // ARMENIAN SMALL LIGATURE MEN ECH
    {0xFB15, "\xD5\x84\xD4\xBB"},  // ARMENIAN SMALL LIGATURE MEN INI
    {0xFB16, "\xD5\x8E\xD5\x86"},  // ARMENIAN SMALL LIGATURE VEW NOW
    {0xFB17, "\xD5\x84\xD4\xBD"},  // ARMENIAN SMALL LIGATURE MEN XEH
};

// Decodes one well-formed UTF-8 sequence at text[i]; returns its length, 0 when the bytes there are
// not a well-formed sequence (overlong forms, surrogates and values above U+10FFFF included).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    size_t len;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > text.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Appends the upper case of one non-ASCII code point.
void AppendUpper(char32_t cp, std::string& out)
{
    const auto special = std::lower_bound(std::begin(UpperSpecials), std::end(UpperSpecials), cp,
                                          [](const TUpperSpecial& s, char32_t c) { return s.CodePoint < c; });
    if (special != std::end(UpperSpecials) && special->CodePoint == cp) {
        out += special->Upper;
        return;
    }
    // The last run starting at or before cp.
    const auto next = std::upper_bound(std::begin(UpperRuns), std::end(UpperRuns), cp,
                                       [](char32_t c, const TUpperRun& r) { return c < r.First; });
    if (next != std::begin(UpperRuns)) {
        const TUpperRun& run = *std::prev(next);
        if (cp <= run.Last && (cp - run.First) % char32_t(run.Step) == 0)
            cp = char32_t(int32_t(cp) + run.Delta);
    }
    AppendUtf8(out, cp);
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string AsciiUpperCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

bool IsAscii(std::string_view text)
{
    // Eight bytes at a time: the documents' names and strings are nearly always ASCII.
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    return true;
}

void Utf8UpperCaseAppend(std::string_view text, std::string& out)
{
    out.reserve(out.size() + text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += (b >= 'a' && b <= 'z') ? char(b - 'a' + 'A') : char(b);
            ++i;
            continue;
        }
        char32_t cp;
        const size_t len = DecodeUtf8(text, i, cp);
        if (len == 0) {
            out += char(b);  // not UTF-8: kept as it is
            ++i;
            continue;
        }
        AppendUpper(cp, out);
        i += len;
    }
}

std::string Utf8UpperCase(std::string_view text)
{
    std::string out;
    Utf8UpperCaseAppend(text, out);
    return out;
}
