// The value tree's writers: escaping, float text, and the walk of a value tree that the layout writer
// (JsonLayoutWriter.h) writes every layout from. Every walk over a value tree here keeps its own stack
// of open containers, so the depth of a document costs heap, never call stack.
#include "json/FpjsonUtils.h"
#include "json/JsonEscapes.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// The writers' output: appends through a plain pointer into a string that is grown ahead of the
// writing (zero-filled) and cut to the written length when the writer is done, also on an error. Its
// appending calls are those of std::string, so the helpers below write to either.
class TOut {
public:
    explicit TOut(std::string& text) : FText(text), FPos(text.size())
    {
        Grow(0);
    }
    TOut(const TOut&) = delete;
    TOut& operator=(const TOut&) = delete;
    ~TOut() { FText.resize(FPos); }

    TOut& operator+=(char c)
    {
        Need(1);
        FData[FPos++] = c;
        return *this;
    }
    TOut& operator+=(std::string_view s) { return append(s.data(), s.size()); }
    TOut& operator+=(const char* s) { return append(s, std::strlen(s)); }
    TOut& append(const char* p, size_t n)
    {
        Need(n);
        char* d = FData + FPos;
        // Names and numbers are short: two overlapping fixed-size moves instead of a library call.
        if (n >= 8 && n <= 16) {
            std::memcpy(d, p, 8);
            std::memcpy(d + n - 8, p + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(d, p, 4);
            std::memcpy(d + n - 4, p + n - 4, 4);
        } else if (n < 4) {
            for (size_t i = 0; i < n; ++i)
                d[i] = p[i];
        } else {
            std::memcpy(d, p, n);
        }
        FPos += n;
        return *this;
    }
    char* Room(size_t n)
    {
        Need(n);
        return FData + FPos;
    }
    void Advance(size_t n) { FPos += n; }
    template <typename T>
    void AppendInteger(T value)
    {
        Need(24);
        FPos += size_t(std::to_chars(FData + FPos, FData + FPos + 24, value).ptr - (FData + FPos));
    }

private:
    std::string& FText;
    char* FData;
    size_t FPos;
    size_t FLimit;

    void Need(size_t n)
    {
        if (FLimit - FPos < n)
            Grow(n);
    }
    // Within the string's capacity (reserved by the sizing pass for a large tree) the length grows a
    // step at a time, so that the zeros written ahead are still in the cache when the text overwrites
    // them; past it, the string doubles.
    void Grow(size_t n)
    {
        constexpr size_t kStep = 256 * 1024;
        const size_t want = FPos + n + 256;
        size_t size = std::min(FText.capacity(), std::max(want, FPos + kStep));
        if (size < want)
            size = std::max(FText.size() * 2, want);
        FText.resize(size);
        FData = FText.data();
        FLimit = FText.size();
    }
};

}  // namespace

namespace {

template <class TText>
void EscapeInto(TText& out, std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    const auto* run = p;
    while (p != end) {
#if defined(__SSE2__)
        // Plain bytes 16 at a time: a hit is a control byte, a double quote or a backslash.
        if (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F)));
            const unsigned mask = unsigned(_mm_movemask_epi8(hit));
            if (mask == 0) {
                p += 16;
                continue;
            }
            p += __builtin_ctz(mask);
        }
#endif
        const char code = kEscapeTable.Code[*p];
        if (code == 0) {
            ++p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(run), size_t(p - run));
        if (code == 'u') {
            static const char kHex[] = "0123456789ABCDEF";
            const char esc[6] = {'\\', 'u', '0', '0', kHex[*p >> 4], kHex[*p & 15]};
            out.append(esc, 6);
        } else {
            const char esc[2] = {'\\', code};
            out.append(esc, 2);
        }
        run = ++p;
    }
    out.append(reinterpret_cast<const char*>(run), size_t(end - run));
}

}  // namespace

void AppendEscapedJsonString(std::string& out, std::string_view text) { EscapeInto(out, text); }

namespace {

// Whether any of the first `n` bytes of the word is a control byte, '"' or '\\' (bytes from 0x80 up
// never are). May report a byte after a true hit as well, never miss one.
inline bool NeedsEscape(uint64_t w, size_t n)
{
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHigh = 0x8080808080808080u;
    auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    const uint64_t hits = ((w - kOnes * 0x20) & ~w & kHigh) | hasZero(w ^ (kOnes * '"')) | hasZero(w ^ (kOnes * '\\'));
    const uint64_t mask = n >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * n)) - 1;
    return (hits & mask) != 0;
}

// Whether a value's text is short (16 readable bytes inline) and needs no escape: two words checked.
[[gnu::always_inline]] inline bool IsShortPlain(const TJSONBytes& bytes)
{
    if (!bytes.IsShort() || std::endian::native != std::endian::little)
        return false;
    const size_t n = bytes.size();
    uint64_t w0, w1;
    std::memcpy(&w0, bytes.data(), 8);
    std::memcpy(&w1, bytes.data() + 8, 8);
    return !NeedsEscape(w0, n) && (n <= 8 || !NeedsEscape(w1, n - 8));
}

// A value's text in double quotes, then `tail` (at most 3 bytes: a member name's ":", ": " or " : ",
// or nothing). Into the writers' output, a short text that needs no escape goes in whole, with one check
// for room.
template <class TText>
[[gnu::always_inline]] inline void QuotedInto(TText& out, const TJSONBytes& bytes, std::string_view tail)
{
    if constexpr (std::is_same_v<TText, TOut>) {
        if (IsShortPlain(bytes)) {
            const size_t n = bytes.size();
            char* d = out.Room(1 + 16 + 1 + 3);
            d[0] = '"';
            std::memcpy(d + 1, bytes.data(), 16);
            d[1 + n] = '"';
            if (!tail.empty())
                std::memcpy(d + 2 + n, tail.data(), tail.size());
            out.Advance(2 + n + tail.size());
            return;
        }
    }
    out += '"';
    EscapeInto(out, bytes.View());
    out += '"';
    out += tail;
}

}  // namespace

std::string EscapeJsonString(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendEscapedJsonString(out, text);
    return out;
}

// --- Float text ------------------------------------------------------------------------------------

namespace {

constexpr uint64_t kPowersOf5[] = {1ull,
                                   5ull,
                                   25ull,
                                   125ull,
                                   625ull,
                                   3125ull,
                                   15625ull,
                                   78125ull,
                                   390625ull,
                                   1953125ull,
                                   9765625ull,
                                   48828125ull,
                                   244140625ull,
                                   1220703125ull,
                                   6103515625ull,
                                   30517578125ull,
                                   152587890625ull,
                                   762939453125ull,
                                   3814697265625ull,
                                   19073486328125ull,
                                   95367431640625ull,
                                   476837158203125ull,
                                   2384185791015625ull,
                                   11920928955078125ull,
                                   59604644775390625ull,
                                   298023223876953125ull,
                                   1490116119384765625ull,
                                   7450580596923828125ull};

constexpr uint64_t k10e16 = 10000000000000000ull;
constexpr uint64_t k10e17 = 100000000000000000ull;

// The 17 significant digits of `mag` (positive, from 1e-9 up to 1e17), correctly rounded with ties to
// even as std::to_chars gives them, by exact integer arithmetic: mag x 10^s = m x 5^s x 2^(k+s) with
// m x 5^s below 2^117. `e` is the number of digits before the decimal point (mag = 0.d1d2... x 10^e).
// Returns false outside that range, where the caller asks std::to_chars.
bool SeventeenDigitsExact(double mag, char* digits, int& e)
{
#if defined(__SIZEOF_INT128__)
    using u128 = unsigned __int128;
    if (!(mag >= 1e-9 && mag < 1e17))
        return false;
    uint64_t bits;
    std::memcpy(&bits, &mag, sizeof bits);
    const int biased = int(bits >> 52);  // a normal number in this range
    const uint64_t m = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    const int k = biased - 1075;  // mag = m x 2^k
    // floor(log10(2^(biased - 1023))) + 1, which is the digit count or one less.
    int est = ((biased - 1023) * 78913 >> 18) + 1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int s = 17 - est;
        if (s < 0 || s > 27)
            return false;
        const u128 p = u128(m) * kPowersOf5[s];
        const int shift = k + s;
        u128 q;
        bool up = false;
        if (shift >= 0) {
            if (shift > 10)
                return false;
            q = p << shift;
        } else {
            const int r = -shift;
            if (r >= 127)
                return false;
            q = p >> r;
            const u128 rem = p - (q << r);
            const u128 half = u128(1) << (r - 1);
            up = rem > half || (rem == half && (q & 1) != 0);
        }
        if (q >= k10e17) {
            ++est;
            continue;
        }
        if (q < k10e16) {
            --est;
            continue;
        }
        uint64_t n = uint64_t(q) + (up ? 1 : 0);
        if (n == k10e17) {
            n = k10e16;
            ++est;
        }
        std::to_chars(digits, digits + 17, n);
        e = est;
        return true;
    }
#else
    (void)mag;
    (void)digits;
    (void)e;
#endif
    return false;
}

// The same through std::to_chars, for every finite positive `mag`.
void SeventeenDigits(double mag, char* digits, int& e)
{
    if (SeventeenDigitsExact(mag, digits, e))
        return;
    // d.dddddddddddddddde[+-]x
    char sci[40];
    auto res = std::to_chars(sci, sci + sizeof sci, mag, std::chars_format::scientific, 16);
    int count = 0;
    const char* q = sci;
    digits[count++] = *q++;
    if (*q == '.')
        ++q;
    while (*q != 'e')
        digits[count++] = *q++;
    ++q;  // 'e'
    int exp10 = 0;
    std::from_chars(*q == '+' ? q + 1 : q, res.ptr, exp10);
    e = exp10 + 1;
}

}  // namespace

namespace {

// True when `text` reads back as exactly `value`.
bool ReadsBackAs(const char* text, const char* end, double value)
{
    double back = 0;
    const auto r = std::from_chars(text, end, back);
    return r.ec == std::errc() && r.ptr == end && back == value;
}

// The shortest text that reads back as exactly `value` (finite, not zero), in the shape of the
// program's float text: plain with at least one fraction digit from 1e-5 up to below 1e17, else a
// mantissa, 'E' and the exponent without '+' or leading zeros (9.482407334438206E-161, 1E-17).
template <class TText>
void AppendShortestFloatText(TText& out, double value)
{
    char text[64];
    const double mag = std::fabs(value);
    if (mag >= 1e-5 && mag < 1e17) {
        const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
        out.append(text, size_t(r.ptr - text));
        if (!std::memchr(text, '.', size_t(r.ptr - text)))
            out += ".0";
        return;
    }
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    const char* ePos = static_cast<const char*>(std::memchr(text, 'e', size_t(r.ptr - text)));
    out.append(text, size_t(ePos - text));
    out += 'E';
    const char* x = ePos + 1;
    if (*x == '+')
        ++x;
    else if (*x == '-')
        out += *x++;
    while (x + 1 < r.ptr && *x == '0')
        ++x;
    out.append(x, size_t(r.ptr - x));
}

// The format keeps at most 16 fraction digits and, from 1e17 up, 15 significant digits. Where that
// would change the number (tiny magnitudes, long fractions below 1, large values), the shortest text
// that reads back exactly is written instead, so opening and saving a document never alters a float.
template <class TText>
void FloatTextInto(TText& out, double value)
{
    if (!std::isfinite(value)) {
        // JSON has no form for NaN or the infinities; the reader never produces them.
        out += "null";
        return;
    }
    if (value == 0) {
        out += "0.0";
        return;
    }
    const bool negative = std::signbit(value);
    const double mag = std::fabs(value);

    // 17 significant digits, correctly rounded; v = 0.d1d2... x 10^e
    char digits[24];
    int count = 17;
    int e = 0;
    SeventeenDigits(mag, digits, e);

    // At most 16 digits after the decimal point, rounding half up on the first digit dropped.
    const int keep = e + 16;
    if (keep < count) {
        if (keep < 0) {
            count = 0;
        } else if (keep == 0) {
            if (digits[0] >= '5') {
                digits[0] = '1';
                count = 1;
                ++e;
            } else {
                count = 0;
            }
        } else {
            const bool up = digits[keep] >= '5';
            count = keep;
            if (up) {
                int i = count - 1;
                while (i >= 0 && digits[i] == '9') {
                    digits[i] = '0';
                    --i;
                }
                if (i >= 0) {
                    ++digits[i];
                } else {
                    digits[0] = '1';
                    count = 1;
                    ++e;
                }
            }
        }
    }
    while (count > 0 && digits[count - 1] == '0')
        --count;
    if (count == 0) {
        AppendShortestFloatText(out, value);
        return;
    }

    if (e > 17) {
        // General form with 15 significant digits: 1.23456789012346E17
        char gen[40];
        auto r = std::to_chars(gen, gen + sizeof gen, mag, std::chars_format::scientific, 14);
        const char* ePos = static_cast<const char*>(std::memchr(gen, 'e', size_t(r.ptr - gen)));
        const char* mantEnd = ePos;
        while (mantEnd > gen + 1 && mantEnd[-1] == '0')
            --mantEnd;
        if (mantEnd[-1] == '.')
            --mantEnd;
        char text[48];
        char* t = text;
        if (negative)
            *t++ = '-';
        std::memcpy(t, gen, size_t(mantEnd - gen));
        t += mantEnd - gen;
        *t++ = 'E';
        const char* x = ePos + 1;
        if (*x == '+')
            ++x;
        else if (*x == '-')
            *t++ = *x++;
        while (x + 1 < r.ptr && *x == '0')
            ++x;
        std::memcpy(t, x, size_t(r.ptr - x));
        t += r.ptr - x;
        if (ReadsBackAs(text, t, value))
            out.append(text, size_t(t - text));
        else
            AppendShortestFloatText(out, value);
        return;
    }

    // Here -16 < e <= 17 and count <= 17: the text is at most 37 bytes, built here and appended once.
    char text[48];
    char* t = text;
    if (negative)
        *t++ = '-';
    if (e <= 0) {
        *t++ = '0';
        *t++ = '.';
        std::memset(t, '0', size_t(-e));
        t += -e;
        std::memcpy(t, digits, size_t(count));
        t += count;
    } else if (count <= e) {
        std::memcpy(t, digits, size_t(count));
        t += count;
        std::memset(t, '0', size_t(e - count));
        t += e - count;
        *t++ = '.';
        *t++ = '0';
    } else {
        std::memcpy(t, digits, size_t(e));
        t += e;
        *t++ = '.';
        std::memcpy(t, digits + e, size_t(count - e));
        t += count - e;
    }
    if (keep < 17 && !ReadsBackAs(text, t, value)) {
        // Digits were cut off after the 16th fraction digit and the number changed.
        AppendShortestFloatText(out, value);
        return;
    }
    out.append(text, size_t(t - text));
}

}  // namespace

void AppendFloatJsonText(std::string& out, double value) { FloatTextInto(out, value); }

namespace {

// Appending to a plain buffer the caller has made large enough.
class TRawText {
public:
    explicit TRawText(char* out) : FEnd(out) {}
    void append(const char* p, size_t n)
    {
        std::memcpy(FEnd, p, n);
        FEnd += n;
    }
    TRawText& operator+=(char c)
    {
        *FEnd++ = c;
        return *this;
    }
    TRawText& operator+=(std::string_view s)
    {
        append(s.data(), s.size());
        return *this;
    }
    TRawText& operator+=(const char* s) { return *this += std::string_view(s); }
    [[nodiscard]] char* End() const { return FEnd; }

private:
    char* FEnd;
};

}  // namespace

char* WriteFloatJsonText(char* out, double value)
{
    TRawText text(out);
    FloatTextInto(text, value);
    return text.End();
}

char* WriteEscapedJsonString(char* out, std::string_view text)
{
    TRawText raw(out);
    EscapeInto(raw, text);
    return raw.End();
}

std::string FloatToJsonText(double value)
{
    std::string out;
    AppendFloatJsonText(out, value);
    return out;
}

// --- Scalars ---------------------------------------------------------------------------------------

namespace {

template <typename T>
void AppendInteger(std::string& out, T value)
{
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, size_t(res.ptr - buf));
}

template <typename T>
void AppendInteger(TOut& out, T value)
{
    out.AppendInteger(value);
}

// Appends the JSON text of a scalar. The program's own classes are written directly; any other class
// (one registered by a caller) through its JsonText.
template <class TText>
void AppendScalar(TText& out, const TJSONData& v)
{
    const TJSONClassInfo* ci = &v.ClassInfo();
    if (ci == &TJSONString::Class) {
        QuotedInto(out, static_cast<const TJSONString&>(v).Bytes(), {});
    } else if (ci == &TJSONIntegerNumber::Class) {
        AppendInteger(out, static_cast<const TJSONIntegerNumber&>(v).Value());
    } else if (ci == &TJSONFloatNumberCustom::Class) {
        FloatTextInto(out, static_cast<const TJSONFloatNumberCustom&>(v).Value());
    } else if (ci == &TJSONInt64Number::Class) {
        AppendInteger(out, static_cast<const TJSONInt64Number&>(v).Value());
    } else if (ci == &TJSONQWordNumber::Class) {
        AppendInteger(out, static_cast<const TJSONQWordNumber&>(v).Value());
    } else if (ci == &TJSONBoolean::Class) {
        out += static_cast<const TJSONBoolean&>(v).Value() ? "true" : "false";
    } else if (ci == &TJSONNull::Class) {
        out += "null";
    } else {
        out += v.JsonText();
    }
}

bool IsContainer(const TJSONData& v)
{
    const TJsonKind k = v.ValueKind();
    return k == jkArray || k == jkObject;
}

// One open container of a walk: the container, whether it is an object, and the next position.
struct TWalkFrame {
    const TJSONData* Container;
    size_t Next;
    size_t Count;
    bool IsObject;
    bool Own;  // exactly the program's array or object class: items are read without virtual calls
};

// `cls` is the container's class, when the caller has it already.
TWalkFrame OpenFrame(const TJSONData& v, const TJSONClassInfo* cls = nullptr)
{
    if (!cls)
        cls = &v.ClassInfo();
    if (cls == &TJSONArray::Class)
        return TWalkFrame{&v, 0, static_cast<const TJSONArray&>(v).TJSONArray::Count(), false, true};
    if (cls == &TJSONObject::Class)
        return TWalkFrame{&v, 0, static_cast<const TJSONObject&>(v).TJSONObject::Count(), true, true};
    return TWalkFrame{&v, 0, v.Count(), v.ValueKind() == jkObject, false};
}

const TJSONData& ItemOf(const TWalkFrame& f, size_t index)
{
    if (!f.Own)
        return *f.Container->ItemAt(index);
    if (f.IsObject)
        return *static_cast<const TJSONObject*>(f.Container)->TJSONObject::ItemAt(index);
    return *static_cast<const TJSONArray*>(f.Container)->TJSONArray::ItemAt(index);
}

}  // namespace

// --- Output size ------------------------------------------------------------------------------------
//
// The stream writers reserve the whole output before writing a large tree: growing a string of
// hundreds of megabytes step by step copies it again and again and touches twice the memory.

namespace {

// Escaped length of a string: its bytes plus one for each two-byte escape and five for each \u00XX.
// Bit count of a 16-bit mask (no popcount instruction on baseline x86-64).
inline unsigned CountBits16(unsigned m)
{
    m = m - ((m >> 1) & 0x5555u);
    m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
    m = (m + (m >> 4)) & 0x0F0Fu;
    return (m + (m >> 8)) & 0x1Fu;
}

// An upper bound of the escaped length of `text`: exact, except that a control byte counts as the
// six bytes of \u00XX even where it has a two-byte escape.
size_t EscapedLength(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    size_t extra = 0;
#if defined(__SSE2__)
    const __m128i dq = _mm_set1_epi8('"');
    const __m128i bs = _mm_set1_epi8('\\');
    const __m128i ctl = _mm_set1_epi8(0x1F);
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned quotes = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, dq), _mm_cmpeq_epi8(v, bs))));
        const unsigned controls = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, ctl), ctl)));
        if ((quotes | controls) != 0)
            extra += CountBits16(quotes) + 5 * CountBits16(controls);
    }
#endif
    for (; p != end; ++p) {
        const char code = kEscapeTable.Code[*p];
        if (code != 0)
            extra += code == 'u' ? 5 : 1;
    }
    return text.size() + extra;
}

// EscapedLength of a value's text: a short text that needs no escape is checked in two words.
size_t EscapedBytesLength(const TJSONBytes& bytes)
{
    return IsShortPlain(bytes) ? bytes.size() : EscapedLength(bytes.View());
}

// An upper bound of the text of a scalar of class `ci`: exact for strings and keywords; the longest
// text of its type for an integer (11 or 20 bytes) and for a float of the program's class (24 bytes);
// the text of any other class.
size_t ScalarLengthBound(const TJSONData& v, const TJSONClassInfo* ci)
{
    if (ci == &TJSONString::Class)
        return EscapedBytesLength(static_cast<const TJSONString&>(v).Bytes()) + 2;
    if (ci == &TJSONIntegerNumber::Class)
        return 11;
    if (ci == &TJSONFloatNumberCustom::Class)
        return 24;
    if (ci == &TJSONInt64Number::Class || ci == &TJSONQWordNumber::Class)
        return 20;
    if (ci == &TJSONBoolean::Class)
        return 5;
    if (ci == &TJSONNull::Class)
        return 4;
    return v.JsonText().size();
}

bool IsContainer(const TJSONData& v);

bool IsOwnScalarClass(const TJSONClassInfo* ci)
{
    return ci == &TJSONString::Class || ci == &TJSONIntegerNumber::Class || ci == &TJSONFloatNumberCustom::Class ||
           ci == &TJSONInt64Number::Class || ci == &TJSONQWordNumber::Class || ci == &TJSONBoolean::Class ||
           ci == &TJSONNull::Class || ci == &TJSONFloatNumber::Class;
}

// Upper bound of the compact (tabbed == false) or tab-formatted text of a container, whose outer
// indent is `baseDepth` TABs.
size_t OutputLengthBound(const TJSONData& root, bool tabbed, size_t baseDepth)
{
    std::vector<TWalkFrame> stack{OpenFrame(root)};
    size_t total = 2 + (tabbed ? 1 + baseDepth : 0);  // the brackets of the root
    while (!stack.empty()) {
        TWalkFrame& f = stack.back();
        if (f.Next == f.Count) {
            stack.pop_back();
            continue;
        }
        const size_t i = f.Next++;
        const size_t depth = baseDepth + stack.size();
        total += 1;  // the comma or nothing
        if (tabbed)
            total += 1 + depth;  // line break and indent
        if (f.IsObject)
            total += EscapedBytesLength(static_cast<const TJSONObject*>(f.Container)->NameBytesAt(i)) + 3 + (tabbed ? 1 : 0);
        const TJSONData& item = ItemOf(f, i);
        const TJSONClassInfo* cls = &item.ClassInfo();
        if (cls == &TJSONArray::Class || cls == &TJSONObject::Class || (!IsOwnScalarClass(cls) && IsContainer(item))) {
            total += 2 + (tabbed ? 1 + depth : 0);
            stack.push_back(OpenFrame(item, cls));  // invalidates f
        } else {
            total += ScalarLengthBound(item, cls);
        }
    }
    return total;
}

// Whether a tree is large enough for the sizing pass: the items of its first two levels are counted
// (a few thousand at most), so a small document is written without the extra walk.
bool WorthSizing(const TJSONData& root)
{
    constexpr size_t kLargeTree = 10000;
    size_t total = root.Count();
    for (size_t i = 0, n = std::min<size_t>(root.Count(), 4096); i < n && total < kLargeTree; ++i)
        total += root.ItemAt(i)->Count();
    return total >= kLargeTree;
}

void ReserveFor(const TJSONData& root, std::string& out, bool tabbed, size_t baseDepth)
{
    if (!WorthSizing(root))
        return;
    out.reserve(out.size() + OutputLengthBound(root, tabbed, baseDepth));
#if defined(__linux__)
    // The text is about to fill many fresh pages: ask for huge pages, so they fault in few steps.
    constexpr uintptr_t kHuge = 2 * 1024 * 1024;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(out.data() + out.size()) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(out.data() + out.capacity()) & ~(kHuge - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

}  // namespace

// --- The walk of a value tree ----------------------------------------------------------------------

namespace {

// The value tree's walk for the layout writer (JsonLayoutWriter.h). The program's own classes are
// read without virtual calls; any other class (one registered by a caller) through TJSONData's
// interface, a scalar's text through its JsonText.
class TJsonDataWalk {
public:
    explicit TJsonDataWalk(const TJSONData& top) : FTop(top) {}

    TJsonWalkStep Top()
    {
        FItem = &FTop;
        FClass = &FTop.ClassInfo();
        if (!IsContainer(FTop))
            return {TJsonWalkEvent::Scalar, false, true, false, 0};
        FStack.push_back(OpenFrame(FTop, FClass));
        return {TJsonWalkEvent::Open, FStack.back().IsObject, true, false, 0};
    }

    [[gnu::always_inline]] TJsonWalkStep Next()
    {
        if (FStack.empty())
            return {TJsonWalkEvent::End, false, false, false, 0};
        TWalkFrame& f = FStack.back();
        const size_t depth = FStack.size();
        if (f.Next == f.Count) {
            const TJsonWalkStep step{TJsonWalkEvent::Close, f.IsObject, f.Count == 0, false, depth - 1};
            FStack.pop_back();
            return step;
        }
        const size_t i = f.Next++;
        FParent = f.Container;
        FIndex = i;
        const bool named = f.IsObject;
        FItem = &ItemOf(f, i);
        FClass = &FItem->ClassInfo();
        if (FClass == &TJSONArray::Class || FClass == &TJSONObject::Class ||
            (!IsOwnScalarClass(FClass) && IsContainer(*FItem))) {
            FStack.push_back(OpenFrame(*FItem, FClass));  // invalidates f
            return {TJsonWalkEvent::Open, FStack.back().IsObject, i == 0, named, depth};
        }
        return {TJsonWalkEvent::Scalar, false, i == 0, named, depth};
    }

    // An object is any value of kind jkObject; classes registered for the object slot descend from
    // TJSONObject, so the member names are read through it.
    [[gnu::always_inline]] void PutName(TOut& out, std::string_view tail)
    {
        QuotedInto(out, static_cast<const TJSONObject*>(FParent)->NameBytesAt(FIndex), tail);
    }

    [[gnu::always_inline]] void PutScalar(TOut& out)
    {
        const TJSONClassInfo* ci = FClass;
        const TJSONData& v = *FItem;
        if (ci == &TJSONString::Class)
            QuotedInto(out, static_cast<const TJSONString&>(v).Bytes(), {});
        else if (ci == &TJSONIntegerNumber::Class)
            out.AppendInteger(static_cast<const TJSONIntegerNumber&>(v).Value());
        else if (ci == &TJSONFloatNumberCustom::Class)
            FloatTextInto(out, static_cast<const TJSONFloatNumberCustom&>(v).Value());
        else if (ci == &TJSONNull::Class)
            out += "null";
        else if (ci == &TJSONBoolean::Class)
            out += static_cast<const TJSONBoolean&>(v).Value() ? "true" : "false";
        else
            AppendScalar(out, v);
    }

private:
    const TJSONData& FTop;
    std::vector<TWalkFrame> FStack;
    const TJSONData* FItem = nullptr;
    const TJSONClassInfo* FClass = nullptr;
    const TJSONData* FParent = nullptr;
    size_t FIndex = 0;
};

template <TJsonLayout Layout>
void WriteValueLayout(const TJSONData& value, std::string& text, TJsonIndent indent)
{
    if constexpr (Layout != TJsonLayout::Spaced) {
        if (IsContainer(value))
            ReserveFor(value, text, Layout == TJsonLayout::Tabbed, indent.Base);
    }
    TOut out(text);
    TJsonDataWalk walk(value);
    WriteJsonLayout<Layout>(walk, out, indent);
}

}  // namespace

void WriteCompactJson(const TJSONData& value, std::string& text)
{
    WriteValueLayout<TJsonLayout::Compact>(value, text, {});
}

void WriteTabbedJson(const TJSONData& value, std::string& text, std::string& indent)
{
    WriteValueLayout<TJsonLayout::Tabbed>(value, text, {indent.size(), 1});
}

std::string FormatSpacedJson(const TJSONData& value, int width)
{
    std::string out;
    WriteValueLayout<TJsonLayout::Spaced>(value, out, {0, width > 0 ? size_t(width) : 0});
    return out;
}
