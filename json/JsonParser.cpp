// The JSON text reader's tokenizer and number classification, and the value-tree sink with
// ParseJsonText. One pass over the text in place; strings are copied in runs between escapes, numbers
// converted without text where the digits decide. The tokenizer is here, in the same unit as the
// value-tree reader's instance of the grammar, so that its scanning steps may be inlined there.
#include "json/JsonParser.h"

#include "json/JsonPool.h"

#include <charconv>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// --- Character classes -----------------------------------------------------------------------------

namespace {

enum : uint8_t {
    ccInvalid = 0,
    ccSpace,
    ccQuote,
    ccNumber,
    ccWord,
    ccPunct,
};

constexpr auto kStartClass = [] {
    struct {
        uint8_t Class[256];
    } t{};
    t.Class[uint8_t(' ')] = ccSpace;
    t.Class[uint8_t('\t')] = ccSpace;
    t.Class[uint8_t('\n')] = ccSpace;
    t.Class[uint8_t('\r')] = ccSpace;
    t.Class[uint8_t('"')] = ccQuote;
    t.Class[uint8_t('\'')] = ccQuote;
    t.Class[uint8_t('-')] = ccNumber;
    t.Class[uint8_t('.')] = ccNumber;
    for (int c = '0'; c <= '9'; ++c)
        t.Class[c] = ccNumber;
    for (int c = 'a'; c <= 'z'; ++c)
        t.Class[c] = ccWord;
    for (int c = 'A'; c <= 'Z'; ++c)
        t.Class[c] = ccWord;
    t.Class[uint8_t('_')] = ccWord;
    for (char c : {',', ':', '{', '}', '[', ']'})
        t.Class[uint8_t(c)] = ccPunct;
    return t;
}();

// Bytes that stop the plain run of a string: controls (NUL, line breaks), both quotes, backslash.
constexpr auto kStringStop = [] {
    struct {
        bool Stop[256];
    } t{};
    for (int c = 0; c < 0x20; ++c)
        t.Stop[c] = true;
    t.Stop[uint8_t('"')] = true;
    t.Stop[uint8_t('\'')] = true;
    t.Stop[uint8_t('\\')] = true;
    return t;
}();

constexpr auto kWordChar = [] {
    struct {
        bool Is[256];
    } t{};
    for (int c = 'a'; c <= 'z'; ++c)
        t.Is[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c)
        t.Is[c] = true;
    for (int c = '0'; c <= '9'; ++c)
        t.Is[c] = true;
    t.Is[uint8_t('_')] = true;
    return t;
}();

inline bool IsDigit(char c) { return unsigned(c - '0') < 10; }

// The value of the eight digit bytes of `v` (already less '0'), the first digit in the lowest byte.
inline uint64_t EightDigitsValue(uint64_t v)
{
    v = (v * 10) + (v >> 8);  // pairs of digits
    v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
         (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >> 32;
    return v & 0xFFFFFFFFu;
}

constexpr uint64_t kPowersOf10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Reads a run of digits from `p`, eight at a time while possible, into `m` (which may wrap; the
// caller uses it only for short numbers). Returns the end of the run.
inline const char* TakeDigits(const char* p, const char* end, uint64_t& m)
{
    while (end - p >= 8) {
        uint64_t chunk;
        std::memcpy(&chunk, p, 8);
        // A byte is '0'..'9' when its high nibble is 3 and adding 6 keeps it 3. A carry out of a byte
        // that is no digit only reaches the bytes after it, which are not looked at.
        const uint64_t nonDigit =
            ((chunk & 0xF0F0F0F0F0F0F0F0u) | (((chunk + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) ^
            0x3333333333333333u;
        if (nonDigit == 0) {
            m = m * 100000000u + EightDigitsValue(chunk - 0x3030303030303030u);
            p += 8;
            continue;
        }
        // The run ends inside these eight bytes: its n digits are moved to the top, behind zeros.
        const int n = __builtin_ctzll(nonDigit) >> 3;
        if (n == 0)
            return p;
        const uint64_t v = (chunk - 0x3030303030303030u) << (8 * (8 - n));
        m = m * kPowersOf10[n] + EightDigitsValue(v);
        return p + n;
    }
    while (p < end && IsDigit(*p))
        m = m * 10 + uint64_t(*p++ - '0');
    return p;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void AppendUtf8(std::string& out, uint32_t cp)
{
    char buf[4];
    size_t n;
    if (cp < 0x80) {
        buf[0] = char(cp);
        n = 1;
    } else if (cp < 0x800) {
        buf[0] = char(0xC0 | (cp >> 6));
        buf[1] = char(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        buf[0] = char(0xE0 | (cp >> 12));
        buf[1] = char(0x80 | ((cp >> 6) & 0x3F));
        buf[2] = char(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        buf[0] = char(0xF0 | (cp >> 18));
        buf[1] = char(0x80 | ((cp >> 12) & 0x3F));
        buf[2] = char(0x80 | ((cp >> 6) & 0x3F));
        buf[3] = char(0x80 | (cp & 0x3F));
        n = 4;
    }
    out.append(buf, n);
}

bool EqualsIgnoreCase(std::string_view word, const char* lower)
{
    const size_t n = std::strlen(lower);
    if (word.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = word[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

}  // namespace

const char* TokenDisplayName(TJSONToken token)
{
    switch (token) {
    case TJSONToken::EOF_: return "EOF";
    case TJSONToken::Whitespace: return "Whitespace";
    case TJSONToken::String: return "String";
    case TJSONToken::Number: return "Number";
    case TJSONToken::True: return "True";
    case TJSONToken::False: return "False";
    case TJSONToken::Null: return "Null";
    case TJSONToken::Comma: return ",";
    case TJSONToken::Colon: return ":";
    case TJSONToken::CurlyBraceOpen: return "{";
    case TJSONToken::CurlyBraceClose: return "}";
    case TJSONToken::SquaredBraceOpen: return "[";
    case TJSONToken::SquaredBraceClose: return "]";
    case TJSONToken::Identifier: return "identifier";
    }
    return "";
}

// --- Tokenizer -------------------------------------------------------------------------------------

TJSONScanner::TJSONScanner(std::string_view text)
    : FCur(text.data()), FEnd(text.data() + text.size()), FLineStart(text.data())
{
}

std::string TJSONScanner::CurTokenMessageText() const
{
    switch (FToken) {
    case TJSONToken::String:
    case TJSONToken::Number:
    case TJSONToken::Identifier: return MessageToken(FTokenText);
    default: return TokenDisplayName(FToken);
    }
}

int TJSONScanner::CurPos() const
{
    if (FToken == TJSONToken::EOF_)
        return 0;
    return int(FCur - FLineStart);
}

void TJSONScanner::InvalidCharacter(const char* at) const
{
    throw EScannerError("Invalid character at line " + std::to_string(FLine) + ", pos " +
                        std::to_string(at - FLineStart) + ": '" + std::string(1, *at) + "'");
}

// `p` is at CR or LF: passes one line break (CR LF counts once) and starts the next line.
void TJSONScanner::LineBreakAt(const char*& p)
{
    if (*p == '\r' && p + 1 < FEnd && p[1] == '\n')
        ++p;
    ++p;
    ++FLine;
    FLineStart = p;
}

// Passes spaces, TABs and line breaks. A plain loop: the runs between tokens are short (a space, or a
// line break and its indentation), and 16-byte masks measured slower on them. Only the spaces that
// indent a line go eight at a time, in one word (an indented document has many of them).
void TJSONScanner::SkipWhitespace()
{
    const char* p = FCur;
    while (p < FEnd) {
        const char c = *p;
        if (c == ' ' || c == '\t') {
            ++p;
        } else if (c == '\n' || c == '\r') {
            LineBreakAt(p);
            // The indentation after a line break: spaces eight at a time.
            while (FEnd - p >= 8) {
                uint64_t word;
                std::memcpy(&word, p, 8);
                const uint64_t other = word ^ 0x2020202020202020u;
                if (other != 0) {
                    p += __builtin_ctzll(other) >> 3;
                    break;
                }
                p += 8;
            }
        } else {
            break;
        }
    }
    FCur = p;
}

void TJSONScanner::ScanWhitespace()
{
    SkipWhitespace();
    FToken = TJSONToken::Whitespace;
    FTokenText = {};
}

void TJSONScanner::ScanString()
{
    const char quote = *FCur;
    const char* p = FCur + 1;
    const char* run = p;
    bool escaped = false;
    auto exceeds = [this]() {
        throw EScannerError("string exceeds end of line " + std::to_string(FLine));
    };
    for (;;) {
        // A plain run ends at either quote, a backslash or a control byte. Its first 16 bytes go by
        // table, which is quickest for names and short values; a longer run 16 bytes at a time.
        const char* const shortEnd = FEnd - p > 16 ? p + 16 : FEnd;
        while (p < shortEnd && !kStringStop.Stop[uint8_t(*p)])
            ++p;
#if defined(__SSE2__)
        if (p == shortEnd) {
            const __m128i dq = _mm_set1_epi8('"');
            const __m128i sq = _mm_set1_epi8('\'');
            const __m128i bs = _mm_set1_epi8('\\');
            const __m128i ctl = _mm_set1_epi8(0x1F);
            while (FEnd - p >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, dq), _mm_cmpeq_epi8(v, sq));
                hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, bs));
                hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_max_epu8(v, ctl), ctl));
                const int mask = _mm_movemask_epi8(hit);
                if (mask != 0) {
                    p += __builtin_ctz(unsigned(mask));
                    break;
                }
                p += 16;
            }
        }
#endif
        while (p < FEnd && !kStringStop.Stop[uint8_t(*p)])
            ++p;
        if (p == FEnd)
            exceeds();
        const char c = *p;
        if (c == quote)
            break;
        if (c == '\\') {
            if (!escaped) {
                FScratch.assign(run, size_t(p - run));
                escaped = true;
            } else {
                FScratch.append(run, size_t(p - run));
            }
            const char* e = p + 1;
            if (e == FEnd || *e == 0)
                exceeds();
            switch (*e) {
            case '"':
            case '\'':
            case '/':
            case '\\': FScratch += *e; break;
            case 'b': FScratch += '\b'; break;
            case 'f': FScratch += '\f'; break;
            case 'n': FScratch += '\n'; break;
            case 'r': FScratch += '\r'; break;
            case 't': FScratch += '\t'; break;
            case 'u': {
                auto readHex = [&](const char* h, bool report) -> int {
                    uint32_t v = 0;
                    for (int i = 0; i < 4; ++i) {
                        if (h + i == FEnd || h[i] == 0) {
                            if (report)
                                exceeds();
                            return -1;
                        }
                        const int d = HexValue(h[i]);
                        if (d < 0) {
                            if (report)
                                InvalidCharacter(h + i);
                            return -1;
                        }
                        v = v * 16 + uint32_t(d);
                    }
                    return int(v);
                };
                uint32_t cp = uint32_t(readHex(e + 1, true));
                e += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // A high surrogate pairs with a low one in the escape right after it.
                    int low = -1;
                    if (FEnd - e >= 3 && e[1] == '\\' && e[2] == 'u')
                        low = readHex(e + 3, false);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(low) - 0xDC00);
                        e += 6;
                    } else {
                        cp = 0xFFFD;
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    cp = 0xFFFD;
                }
                AppendUtf8(FScratch, cp);
                break;
            }
            default: InvalidCharacter(e);
            }
            p = e + 1;
            run = p;
            continue;
        }
        if (c == 0)
            exceeds();
        if (c == '\n' || c == '\r') {
            // A raw line break belongs to the string; later positions count from the new line.
            LineBreakAt(p);
            continue;
        }
        ++p;  // the other quote, or a raw control byte: part of the string
    }
    if (escaped) {
        FScratch.append(run, size_t(p - run));
        FTokenText = FScratch;
    } else {
        FTokenText = std::string_view(run, size_t(p - run));
    }
    FCur = p + 1;
    FToken = TJSONToken::String;
}

// The usual number: an optional minus, an integer part, an optional fraction, no exponent, at most 19
// digits, and a byte after it that ends a number. Far from the end of the text it is read here in one
// pass; everything else goes the general way.
bool TJSONScanner::ScanPlainNumber()
{
    const char* const start = FCur;
    if (FEnd - start < 64)
        return false;
    const bool negative = *start == '-';
    const char* const intFirst = start + (negative ? 1 : 0);
    if (!IsDigit(*intFirst))
        return false;
    // Integer parts are mostly short: up to four digits one by one (the text goes on for 64 bytes),
    // longer ones eight at a time.
    uint64_t m = 0;
    const char* p = intFirst;
    for (int i = 0; i < 4 && IsDigit(*p); ++i)
        m = m * 10 + uint64_t(*p++ - '0');
    if (IsDigit(*p))
        p = TakeDigits(p, FEnd, m);
    const size_t intDigits = size_t(p - intFirst);
    size_t fracDigits = 0;
    if (p == FEnd)
        return false;
    if (*p == '.') {
        const char* const fracFirst = p + 1;
        p = TakeDigits(fracFirst, FEnd, m);
        fracDigits = size_t(p - fracFirst);
        if (fracDigits == 0 || p == FEnd)
            return false;
    }
    switch (*p) {
    case ',':
    case ']':
    case '}':
    case ' ':
    case '\n':
    case '\r':
    case '\t': break;
    default: return false;
    }
    if (intDigits + fracDigits > 19)
        return false;
    // Leading zeros add nothing to the mantissa, and with at most 19 digits in all it is exact.
    TJSONNumberInfo& n = FNumber;
    n.Negative = negative;
    n.Integer = fracDigits == 0;
    n.Overflow = false;
    n.Mantissa = m;
    n.Exponent10 = -int64_t(fracDigits);
    FTokenText = std::string_view(start, size_t(p - start));
    FCur = p;
    FToken = TJSONToken::Number;
    return true;
}

void TJSONScanner::ScanNumber()
{
    if (ScanPlainNumber())
        return;
    const char* start = FCur;
    const char* const end = FEnd;  // a NUL byte is no digit, so the loops stop at it too
    const char* p = start;
    auto more = [end](const char* q) { return q < end && *q != 0; };
    TJSONNumberInfo& n = FNumber;
    n.Negative = *p == '-';
    n.Integer = true;
    if (n.Negative) {
        ++p;
        if (!more(p))
            InvalidCharacter(start);
    }
    if (*p != '.' && !IsDigit(*p))
        InvalidCharacter(p);
    // The digits go into the mantissa as they are read; it is only used when there are at most 19
    // significant digits (checked below), so a wrapped value is never used.
    uint64_t m = 0;
    const char* intFirst = p;
    p = TakeDigits(p, end, m);
    const char* intLast = p;
    const char* fracFirst = p;
    const char* fracLast = p;
    if (more(p) && *p == '.') {
        const char* next = p + 1;
        if (!(more(next) && (IsDigit(*next) || *next == 'e' || *next == 'E')))
            InvalidCharacter(p);
        n.Integer = false;
        fracFirst = next;
        p = TakeDigits(next, end, m);
        fracLast = p;
    }
    int64_t exp10 = 0;
    if (more(p) && (*p == 'e' || *p == 'E')) {
        n.Integer = false;
        const char* q = p + 1;
        bool negExp = false;
        if (more(q) && (*q == '+' || *q == '-'))
            negExp = *q++ == '-';
        if (!more(q))
            InvalidCharacter(q - 1);
        if (!IsDigit(*q))
            InvalidCharacter(q);
        while (q < end && IsDigit(*q)) {
            if (exp10 < 100000000)
                exp10 = exp10 * 10 + (*q - '0');
            ++q;
        }
        if (negExp)
            exp10 = -exp10;
        p = q;
    }
    if (p < end) {
        switch (*p) {
        case 0:
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case ',':
        case ']':
        case '}': break;
        default: InvalidCharacter(p);
        }
    }

    // The significant digits: integer and fraction digits without the leading zeros.
    const char* q = intFirst;
    while (q < intLast && *q == '0')
        ++q;
    size_t sig;
    if (q < intLast) {
        sig = size_t(intLast - q) + size_t(fracLast - fracFirst);
    } else {
        q = fracFirst;
        while (q < fracLast && *q == '0')
            ++q;
        sig = size_t(fracLast - q);
    }
    n.Overflow = sig > 19;
    if (sig == 20 && n.Integer) {
        // 20 digits may still fit in 64 bits.
        n.Overflow = false;
        m = 0;
        for (const char* d = q; d < intLast && !n.Overflow; ++d)
            n.Overflow = __builtin_mul_overflow(m, 10u, &m) || __builtin_add_overflow(m, uint64_t(*d - '0'), &m);
    }
    n.Mantissa = m;
    n.Exponent10 = exp10 - int64_t(fracLast - fracFirst);
    if (*start == '.') {
        FScratch.assign("0");
        FScratch.append(start, size_t(p - start));
        FTokenText = FScratch;
    } else {
        FTokenText = std::string_view(start, size_t(p - start));
    }
    FCur = p;
    FToken = TJSONToken::Number;
}

void TJSONScanner::ScanWord()
{
    const char* p = FCur;
    while (p < FEnd && kWordChar.Is[uint8_t(*p)])
        ++p;
    const std::string_view word(FCur, size_t(p - FCur));
    FCur = p;
    FTokenText = word;
    if (word == "true")
        FToken = TJSONToken::True;
    else if (word == "false")
        FToken = TJSONToken::False;
    else if (word == "null")
        FToken = TJSONToken::Null;
    else if (word.size() < 4 || word.size() > 5)
        FToken = TJSONToken::Identifier;
    else if (EqualsIgnoreCase(word, "true"))
        FToken = TJSONToken::True;
    else if (EqualsIgnoreCase(word, "false"))
        FToken = TJSONToken::False;
    else if (EqualsIgnoreCase(word, "null"))
        FToken = TJSONToken::Null;
    else
        FToken = TJSONToken::Identifier;
}

TJSONToken TJSONScanner::FetchToken()
{
    if (FCur == FEnd || *FCur == 0) {
        FToken = TJSONToken::EOF_;
        FTokenText = {};
        return FToken;
    }
    switch (kStartClass.Class[uint8_t(*FCur)]) {
    case ccSpace: ScanWhitespace(); break;
    case ccQuote: ScanString(); break;
    case ccNumber: ScanNumber(); break;
    case ccWord: ScanWord(); break;
    case ccPunct:
        switch (*FCur) {
        case ',': FToken = TJSONToken::Comma; break;
        case ':': FToken = TJSONToken::Colon; break;
        case '{': FToken = TJSONToken::CurlyBraceOpen; break;
        case '}': FToken = TJSONToken::CurlyBraceClose; break;
        case '[': FToken = TJSONToken::SquaredBraceOpen; break;
        default: FToken = TJSONToken::SquaredBraceClose; break;
        }
        ++FCur;
        FTokenText = {};
        break;
    default: InvalidCharacter(FCur);
    }
    return FToken;
}

void TJSONScanner::ParserError(const std::string& message) const
{
    throw EJSONParser("Error at line " + std::to_string(CurLine()) + ", Pos " + std::to_string(CurPos()) + ": " +
                      message);
}

// --- Tree builder ----------------------------------------------------------------------------------

namespace {

// Whether a float literal that std::from_chars found out of range is too large (rather than too
// small): its order of magnitude is taken from the position of its first non-zero digit.
bool LiteralTooLarge(std::string_view lit)
{
    size_t i = 0;
    if (i < lit.size() && lit[i] == '-')
        ++i;
    bool point = false;
    bool nonZero = false;
    long intDigits = 0;
    long fracZeros = 0;
    for (; i < lit.size() && lit[i] != 'e' && lit[i] != 'E'; ++i) {
        const char c = lit[i];
        if (c == '.') {
            point = true;
            continue;
        }
        if (!nonZero) {
            if (c == '0') {
                if (point)
                    ++fracZeros;
                continue;
            }
            nonZero = true;
        }
        if (!point)
            ++intDigits;
    }
    if (!nonZero)
        return false;
    long exp = 0;
    bool negExp = false;
    if (i < lit.size()) {
        ++i;
        if (i < lit.size() && (lit[i] == '+' || lit[i] == '-'))
            negExp = lit[i++] == '-';
        for (; i < lit.size(); ++i)
            if (exp < 1000000000)
                exp = exp * 10 + (lit[i] - '0');
    }
    if (negExp)
        exp = -exp;
    const long order = intDigits > 0 ? intDigits - 1 + exp : exp - fracZeros - 1;
    return order >= 0;
}

// A short tag of a member name, compared before the names themselves in the duplicate check.
inline uint32_t NameTag(std::string_view name)
{
    if (name.empty())
        return 0;
    return uint32_t(name.size()) * 0x9E3779B1u ^ (uint32_t(uint8_t(name[0])) << 8) ^
           (uint32_t(uint8_t(name[name.size() - 1])) << 16) ^ (uint32_t(uint8_t(name[name.size() / 2])) << 24);
}

// Objects with more members than this are filled directly, through their own name index.
constexpr size_t kPendingMembersLimit = 64;

}  // namespace

bool ReadJsonNumberSlowly(std::string_view literal, const TJSONNumberInfo& n, TJSONNumberValue& value,
                          std::string& error)
{
    if (literal.size() > 255) {
        error = "Number is not an integer or real number: " + MessageToken(literal);
        return false;
    }
    if (n.Integer && !n.Overflow) {
        const uint64_t v = n.Mantissa;
        if (!n.Negative) {
            if (v <= 2147483647u) {
                value.Int = int64_t(v);
                value.Slot = TJsonValueSlot::Integer;
            } else if (v <= 9223372036854775807u) {
                value.Int = int64_t(v);
                value.Slot = TJsonValueSlot::Int64;
            } else {
                value.QWord = v;
                value.Slot = TJsonValueSlot::QWord;
            }
            return true;
        }
        if (v <= 9223372036854775808u) {
            value.Int = int64_t(0 - v);
            value.Slot = v <= 2147483647u ? TJsonValueSlot::Integer : TJsonValueSlot::Int64;
            return true;
        }
    }
    double d;
    // With more than 19 significant digits, or in the rare case the digits alone cannot decide the
    // rounding (and beyond the range of a double), the literal text is converted.
    if (n.Overflow || !DecimalToDouble(n.Mantissa, n.Exponent10, n.Negative, d)) {
        const char* b = literal.data();
        const char* e = b + literal.size();
        auto r = std::from_chars(b, e, d);
        if (r.ec == std::errc::result_out_of_range) {
            if (LiteralTooLarge(literal)) {
                error = "Number is out of range: " + MessageToken(literal);
                return false;
            }
            d = n.Negative ? -0.0 : 0.0;
        } else if (r.ec != std::errc() || r.ptr != e) {
            error = "Number is not an integer or real number: " + MessageToken(literal);
            return false;
        }
    }
    value.Float = d;
    value.Slot = TJsonValueSlot::Float;
    return true;
}

// The value-tree sink: creates the values through the class registry, in text order. The items of an
// open container wait on the builder's stacks and move into the container, sized exactly, when it
// closes; a member name is checked against the object's earlier members when its value is created
// (a container member when it opens), as if each value were appended to its container at once.
struct TJSONTreeBuilder {
    // One open container. It is placed in its parent (or made the root) when it opens, so the
    // frame only points at it.
    struct TFrame {
        TJSONData* Container;
        size_t Start;  // first pending item or member of this container
        bool IsObject;
        bool Direct;  // members go straight into the object (a large object), names via Key
    };

    std::unique_ptr<TJSONData> Root;
    std::vector<TFrame> Frames;
    // Pending items of the open arrays. The builder owns them (its destructor frees what a failed
    // read leaves here); plain pointers, so that moving them into their array is a copy.
    std::vector<TJSONData*> Items;
    // Pending members of the open objects: the name is stored when it is read, the value when it is
    // complete (a container when it closes).
    std::vector<TJSONObject::TMember> Members;
    std::vector<uint32_t> Tags;  // NameTag of each pending member
    TJSONBytes Key;              // member name just read, for an object filled directly
    const TJSONClassInfo* Classes[9];
    TJSONConstructArgs Args;

    TJSONTreeBuilder()
    {
        for (int i = 0; i < 9; ++i)
            Classes[i] = &RegisteredValueClass(TJsonValueSlot(i));
    }
    TJSONTreeBuilder(const TJSONTreeBuilder&) = delete;
    TJSONTreeBuilder& operator=(const TJSONTreeBuilder&) = delete;

    ~TJSONTreeBuilder()
    {
        for (TJSONData* item : Items) {
            std::unique_ptr<TJSONData> owned(item);  // an item of an array left open by an error
        }
    }

    // --- The reader's events

    void StringValue(std::string_view value)
    {
        Args.Str = value;
        Scalar(TJsonValueSlot::String);
    }

    void NumberValue(const TJSONNumberValue& number)
    {
        // The program's 32-bit integer and float classes are constructed directly.
        switch (number.Slot) {
        case TJsonValueSlot::Integer:
            if (Classes[size_t(TJsonValueSlot::Integer)] == &TJSONIntegerNumber::Class) {
                Place(std::unique_ptr<TJSONData>(JsonPoolNew<TJSONIntegerNumber>(int32_t(number.Int))));
                return;
            }
            Args.Int = number.Int;
            break;
        case TJsonValueSlot::Int64: Args.Int = number.Int; break;
        case TJsonValueSlot::QWord: Args.QWord = number.QWord; break;
        default: {
            const TJSONClassInfo* floatClass = Classes[size_t(TJsonValueSlot::Float)];
            if (floatClass == &TJSONFloatNumberCustom::Class) {
                Place(std::unique_ptr<TJSONData>(JsonPoolNew<TJSONFloatNumberCustom>(number.Float)));
                return;
            }
            if (floatClass == &TJSONFloatNumber::Class) {
                Place(std::unique_ptr<TJSONData>(JsonPoolNew<TJSONFloatNumber>(number.Float)));
                return;
            }
            Args.Float = number.Float;
            break;
        }
        }
        Scalar(number.Slot);
    }

    void BooleanValue(bool value)
    {
        Args.Bool = value;
        Scalar(TJsonValueSlot::Boolean);
    }

    void NullValue() { Scalar(TJsonValueSlot::Null); }
    void StartArray() { Open(TJsonValueSlot::Array, false); }
    void EndArray() { Close(); }
    void StartObject() { Open(TJsonValueSlot::Object, true); }
    void EndObject() { Close(); }

    void KeyName(std::string_view name)
    {
        TFrame& f = Frames.back();
        if (f.Direct) {
            Key = TJSONBytes(name);
            return;
        }
        Members.emplace_back().Name = TJSONBytes(name);  // the name's bytes copied once
        Tags.push_back(NameTag(name));
    }

    // --- Building

    // The program's own classes are constructed here directly; any other registered class through
    // its registry entry.
    TJSONData* Construct(TJsonValueSlot slot)
    {
        const TJSONClassInfo* cls = Classes[size_t(slot)];
        switch (slot) {
        case TJsonValueSlot::Integer:
            if (cls == &TJSONIntegerNumber::Class)
                return JsonPoolNew<TJSONIntegerNumber>(int32_t(Args.Int));
            break;
        case TJsonValueSlot::String:
            if (cls == &TJSONString::Class)
                return JsonPoolNew<TJSONString>(Args.Str);
            break;
        case TJsonValueSlot::Float:
            if (cls == &TJSONFloatNumberCustom::Class)
                return JsonPoolNew<TJSONFloatNumberCustom>(Args.Float);
            if (cls == &TJSONFloatNumber::Class)
                return JsonPoolNew<TJSONFloatNumber>(Args.Float);
            break;
        case TJsonValueSlot::Array:
            if (cls == &TJSONArray::Class)
                return JsonPoolNew<TJSONArray>();
            break;
        case TJsonValueSlot::Object:
            if (cls == &TJSONObject::Class)
                return JsonPoolNew<TJSONObject>();
            break;
        default: break;
        }
        return cls->Construct(Args);
    }

    [[noreturn]] static void Duplicate(std::string_view name)
    {
        throw EJSON("Duplicate object member: \"" + std::string(name) + "\"");
    }

    // Raises the duplicate-member error when the name just read is already a member of the object.
    void CheckName(const TFrame& f) const
    {
        if (f.Direct) {
            if (static_cast<const TJSONObject&>(*f.Container).IndexOfName(Key) >= 0)
                Duplicate(Key);
            return;
        }
        const size_t last = Members.size() - 1;
        const uint32_t tag = Tags[last];
        const std::string_view name = Members[last].Name;
        size_t i = f.Start;
#if defined(__SSE2__)
        // Four tags at a time; names are compared only where a tag matches.
        const __m128i needle = _mm_set1_epi32(int(tag));
        for (; i + 4 <= last; i += 4) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Tags.data() + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(t, needle)) != 0)
                for (size_t j = i; j < i + 4; ++j)
                    if (Tags[j] == tag && Members[j].Name.View() == name)
                        Duplicate(name);
        }
#endif
        for (; i < last; ++i)
            if (Tags[i] == tag && Members[i].Name.View() == name)
                Duplicate(name);
    }

    void MoveMembers(TFrame& f)
    {
        auto& members = static_cast<TJSONObject&>(*f.Container).FMembers;
        const auto first = Members.begin() + ptrdiff_t(f.Start);
        members.reserve(members.size() + size_t(Members.end() - first));
        members.insert(members.end(), std::make_move_iterator(first), std::make_move_iterator(Members.end()));
        Members.erase(first, Members.end());
        Tags.resize(f.Start);
    }

    // A pending member got its value: a large object switches to direct filling.
    void MemberDone(TFrame& f)
    {
        if (Members.size() - f.Start > kPendingMembersLimit) {
            MoveMembers(f);
            f.Direct = true;
        }
    }

    // Hands a new value (a scalar, or a container that has just opened) to the innermost open
    // container, or makes it the root.
    void Place(std::unique_ptr<TJSONData>&& value)
    {
        if (Frames.empty()) {
            Root = std::move(value);
            return;
        }
        TFrame& f = Frames.back();
        if (!f.IsObject) {
            Items.push_back(value.get());
            (void)value.release();  // now owned through Items
        } else if (f.Direct) {
            CheckName(f);
            static_cast<TJSONObject&>(*f.Container).AppendMember(std::move(Key), std::move(value));
        } else {
            CheckName(f);
            Members.back().Value = std::move(value);
            MemberDone(f);
        }
    }

    void Scalar(TJsonValueSlot slot) { Place(std::unique_ptr<TJSONData>(Construct(slot))); }

    void Open(TJsonValueSlot slot, bool isObject)
    {
        std::unique_ptr<TJSONData> owned(Construct(slot));
        TJSONData* container = owned.get();
        Place(std::move(owned));
        // The pending lists are read after placing: the parent may just have moved its members in.
        Frames.push_back(TFrame{container, isObject ? Members.size() : Items.size(), isObject, false});
    }

    void Close()
    {
        TFrame& f = Frames.back();
        if (f.IsObject) {
            if (!f.Direct)
                MoveMembers(f);
        } else {
            auto& items = static_cast<TJSONArray&>(*f.Container).FItems;
            items.reserve(Items.size() - f.Start);
            for (size_t i = f.Start; i < Items.size(); ++i)
                items.emplace_back(Items[i]);  // cannot throw after the reserve
            Items.resize(f.Start);
        }
        Frames.pop_back();
    }
};

std::unique_ptr<TJSONData> ParseJsonText(std::string_view text)
{
    const bool poolWasEmpty = JsonPoolLiveBlocks() == 0;
    std::unique_ptr<TJSONData> root;
    {
        TJSONTreeBuilder builder;
        ReadJsonValue(text, builder);
        root = std::move(builder.Root);
    }
    // A document read into an empty pool is usually freed whole, in one step (see MarkWholeTree).
    if (root && poolWasEmpty)
        JsonPoolInternals::MarkWholeTree(*root);
    return root;
}
