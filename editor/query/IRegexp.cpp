/*
 * Checks a pattern against the I-Regexp syntax, rewrites it for RE2 and matches text with the
 * result. The translator walks the pattern once, handing classes, category escapes and single
 * characters to helpers that share its position and append to its output. A helper that returns
 * false makes the whole pattern refused, so half-written output is thrown away. Compiling also
 * extracts a literal that every match must contain, which lets matching reject many texts with a
 * plain substring search before RE2 runs.
 */
#include "editor/query/IRegexp.h"

#include <cstdint>
#include <re2/re2.h>

#include "base/Utf8Case.h"

namespace {

// Decodes the UTF-8 character at `pos`; false for a malformed sequence or a surrogate.
bool NextChar(std::string_view s, size_t& pos, char32_t& cp)
{
    // The caller must make sure that pos is inside the text. The lead byte gives the first bits
    // and the number of bytes to follow, each adding six bits: E2 82 AC starts as 0x2, becomes
    // 0x82, then 0x20AC.
    const auto b0 = uint8_t(s[pos]);
    int extra = 0;
    if (b0 < 0x80) {
        cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        cp = b0 & 0x1F;
        extra = 1;
    } else if ((b0 & 0xF0) == 0xE0) {
        cp = b0 & 0x0F;
        extra = 2;
    } else if ((b0 & 0xF8) == 0xF0) {
        cp = b0 & 0x07;
        extra = 3;
    } else {
        return false;
    }
    // Keeps the loop below from reading past the end when a sequence is cut short.
    if (pos + 1 + extra > s.size())
        return false;
    for (int i = 1; i <= extra; ++i) {
        const auto b = uint8_t(s[pos + i]);
        if ((b & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // The minimum for each length refuses overlong forms: C0 80 decodes to 0, which is below 0x80.
    // pos moves only after this check, so a failure leaves it where it was.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    pos += 1 + extra;
    return true;
}

// One character as an RE2 literal, inside or outside a class.
void AppendLiteral(std::string& out, char32_t cp)
{
    static constexpr char kHex[] = "0123456789abcdef";
    // Control characters are written in hex, a newline as \x{0a}; two digits are enough, as the
    // largest value here is 0x7F.
    if (cp < 0x20 || cp == 0x7F) {
        out += "\\x{";
        out += kHex[cp >> 4];
        out += kHex[cp & 15];
        out += '}';
    } else if (cp < 0x80 && !((cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'))) {
        // Escaping all other ASCII characters except letters and digits keeps them from acting as
        // RE2 syntax: a literal '.' becomes "\.", and a ']' inside a class does not close it.
        out += '\\';
        out += char(cp);
    } else {
        AppendUtf8(out, cp);
    }
}

// The character a single-character escape (the letter after the backslash) stands for.
bool SingleCharEscape(char c, char32_t& cp)
{
    // Any other character after the backslash is refused, so shorthands such as \d and \w, which
    // RE2 would accept, do not get through.
    switch (c) {
    case 'n': cp = '\n'; return true;
    case 'r': cp = '\r'; return true;
    case 't': cp = '\t'; return true;
    case '(': case ')': case '*': case '+': case '-': case '.': case '?':
    case '[': case '\\': case ']': case '^': case '{': case '|': case '}':
        cp = char32_t(c);
        return true;
    default: return false;
    }
}

// \p{..} or \P{..} at `pos` (pointing at 'p' or 'P'): appends RE2's form.
bool CategoryEscape(std::string_view s, size_t& pos, std::string& out)
{
    const char pp = s[pos];
    if (pos + 2 >= s.size() || s[pos + 1] != '{')
        return false;
    size_t end = s.find('}', pos + 2);
    if (end == std::string_view::npos)
        return false;
    const std::string_view name = s.substr(pos + 2, end - pos - 2);
    // The name must equal one of these general categories. RE2 also knows script names such as
    // Greek, and this list keeps them out.
    static constexpr std::string_view kValid[] = {"L", "Ll", "Lm", "Lo", "Lt", "Lu", "M", "Mc", "Me", "Mn",
                                                  "N", "Nd", "Nl", "No", "P", "Pc", "Pd", "Pe", "Pf", "Pi",
                                                  "Po", "Ps", "Z", "Zl", "Zp", "Zs", "S", "Sc", "Sk", "Sm",
                                                  "So", "C", "Cc", "Cf", "Cn", "Co"};
    bool valid = false;
    for (std::string_view v : kValid)
        valid = valid || v == name;
    if (!valid)
        return false;
    out += '\\';
    out += pp;
    out += '{';
    out += name;
    out += '}';
    // On success pos is past the '}'. The backslash was already skipped by the caller, which is
    // why one is written above.
    pos = end + 1;
    return true;
}

// '^' and '$' count as normal here, so both callers must deal with them before asking.
bool IsNormalChar(char32_t cp)
{
    switch (cp) {
    case '(': case ')': case '*': case '+': case '.': case '?': case '[': case '\\': case ']':
    case '{': case '|': case '}':
        return false;
    default: return true;
    }
}

// A character class expression from '[' (pos past it) to ']' included.
bool ClassExpression(std::string_view s, size_t& pos, std::string& out)
{
    out += '[';
    if (pos < s.size() && s[pos] == '^') {
        out += '^';
        ++pos;
    }
    // Stays true until the class has its first member, after any '^'; it decides whether ']' means
    // an empty class and whether a '-' may stand here.
    bool first = true;
    for (;;) {
        if (pos >= s.size())
            return false;
        if (s[pos] == ']') {
            if (first)
                return false;  // an empty class
            ++pos;
            out += ']';
            return true;
        }
        if (s[pos] == '-') {
            // Allowed first, or last before ']'.
            if (!first && !(pos + 1 < s.size() && s[pos + 1] == ']'))
                return false;
            out += "\\-";
            ++pos;
            first = false;
            continue;
        }
        first = false;
        if (s[pos] == '\\' && pos + 1 < s.size() && (s[pos + 1] == 'p' || s[pos + 1] == 'P')) {
            ++pos;
            if (!CategoryEscape(s, pos, out))
                return false;
            continue;
        }
        // A CCchar, perhaps the start of a range.
        auto ccChar = [&](char32_t& cp) {
            if (pos >= s.size())
                return false;
            if (s[pos] == '\\') {
                if (pos + 1 >= s.size() || !SingleCharEscape(s[pos + 1], cp))
                    return false;
                pos += 2;
                return true;
            }
            // These three must be escaped to be class members; a bare '-' is taken only by the
            // branch above. Other characters, such as '.' or '*', need no escape inside a class.
            if (s[pos] == '[' || s[pos] == ']' || s[pos] == '-')
                return false;
            return NextChar(s, pos, cp);
        };
        char32_t low = 0;
        if (!ccChar(low))
            return false;
        // A '-' makes a range unless ']' follows it: "[a-z]" is read as a range, while in "[a-]"
        // the '-' is left for the next turn, which takes it as a literal. A reversed range such as
        // "[z-a]" is refused.
        if (pos + 1 < s.size() && s[pos] == '-' && s[pos + 1] != ']') {
            ++pos;
            char32_t high = 0;
            if (!ccChar(high) || high < low)
                return false;
            AppendLiteral(out, low);
            out += '-';
            AppendLiteral(out, high);
        } else {
            AppendLiteral(out, low);
        }
    }
}

}  // namespace

// Returns the RE2 form, or nullopt when the pattern breaks the syntax. For example, "(a|b)+."
// becomes "(?:a|b)+[^\n\r]".
std::optional<std::string> IRegexpToRe2(std::string_view s)
{
    std::string out;
    out.reserve(s.size() * 2);
    size_t pos = 0;
    size_t depth = 0;
    bool atom = false;  // an atom just ended: a quantifier may follow
    while (pos < s.size()) {
        // Looking at one byte is enough to choose the branch: the syntax characters are ASCII, and
        // a longer UTF-8 character is consumed whole by NextChar, so its later bytes are never
        // examined here.
        const char c = s[pos];
        if (c == '(') {
            // Groups only bind parts together, so they are written as non-capturing.
            out += "(?:";
            ++depth;
            ++pos;
            atom = false;
        } else if (c == ')') {
            if (depth == 0)
                return std::nullopt;
            --depth;
            out += ')';
            ++pos;
            atom = true;
        } else if (c == '|') {
            out += '|';
            ++pos;
            atom = false;
        } else if (c == '*' || c == '+' || c == '?') {
            if (!atom)
                return std::nullopt;
            out += c;
            ++pos;
            // A quantifier is not an atom, so a second one is refused. This rules out "a**" and
            // also RE2's lazy form "a*?".
            atom = false;
        } else if (c == '{') {
            if (!atom)
                return std::nullopt;
            // Accepts "{2}", "{2,}" and "{2,5}" and copies them unchanged; "{,5}" fails because
            // the first number is required. The size of the numbers is left to RE2.
            size_t p = pos + 1;
            const size_t digits = p;
            while (p < s.size() && s[p] >= '0' && s[p] <= '9')
                ++p;
            if (p == digits || p >= s.size())
                return std::nullopt;
            if (s[p] == ',') {
                ++p;
                while (p < s.size() && s[p] >= '0' && s[p] <= '9')
                    ++p;
            }
            if (p >= s.size() || s[p] != '}')
                return std::nullopt;
            out.append(s.substr(pos, p + 1 - pos));
            pos = p + 1;
            atom = false;
        } else if (c == '^' || c == '$') {
            // Anchors at the start and the end of the text, as the compliance suite reads them.
            out += c;
            ++pos;
            atom = false;
        } else if (c == '.') {
            // A dot excludes both line feed and carriage return, so it is spelled out as a class
            // instead of relying on RE2's own dot.
            out += "[^\\n\\r]";
            ++pos;
            atom = true;
        } else if (c == '[') {
            ++pos;
            if (!ClassExpression(s, pos, out))
                return std::nullopt;
            atom = true;
        } else if (c == '\\') {
            if (pos + 1 >= s.size())
                return std::nullopt;
            char32_t cp = 0;
            if (s[pos + 1] == 'p' || s[pos + 1] == 'P') {
                ++pos;
                if (!CategoryEscape(s, pos, out))
                    return std::nullopt;
            } else if (SingleCharEscape(s[pos + 1], cp)) {
                AppendLiteral(out, cp);
                pos += 2;
            } else {
                return std::nullopt;
            }
            atom = true;
        } else {
            char32_t cp = 0;
            if (!NextChar(s, pos, cp) || !IsNormalChar(cp))
                return std::nullopt;
            AppendLiteral(out, cp);
            atom = true;
        }
    }
    // A group was opened and not closed.
    if (depth != 0)
        return std::nullopt;
    return out;
}

namespace {

// The characters every match starts with, when the pattern (an I-Regexp, no alternative anywhere)
// begins with plain characters: each one taken while it stands alone, the last one taken that repeats
// at least once ("ab+c" gives "ab"); empty when nothing is certain.
std::string RequiredStart(std::string_view s)
{
    std::string required;
    // With alternatives no single start is certain. The search is deliberately coarse: an escaped
    // '|' or one inside a class also gives up, which costs only the shortcut.
    if (s.find('|') != std::string_view::npos)
        return required;
    size_t pos = 0;
    while (pos < s.size()) {
        char32_t cp = 0;
        if (s[pos] == '\\') {
            if (pos + 1 >= s.size() || !SingleCharEscape(s[pos + 1], cp))
                break;
            pos += 2;
        } else if (s[pos] == '^' || s[pos] == '$' || !NextChar(s, pos, cp) || !IsNormalChar(cp)) {
            break;
        }
        // The quantifier after a character decides whether it is certain. One that allows zero
        // repeats leaves it out: "ab?c" and "ab{0,2}" both give "a".
        const char next = pos < s.size() ? s[pos] : '\0';
        if (next == '*' || next == '?' || (next == '{' && pos + 1 < s.size() && s[pos + 1] == '0'))
            break;
        AppendUtf8(required, cp);
        // A repeated character ends the literal because the count is open: "ab+c" also matches
        // "abbc", which does not contain "abc".
        if (next == '+' || next == '{')
            break;
    }
    return required;
}

}  // namespace

TCompiledIRegexp::TCompiledIRegexp() = default;
TCompiledIRegexp::~TCompiledIRegexp() = default;

// Returns null both when the translation refuses the pattern and when RE2 does, as for "a{3,2}",
// whose bounds only RE2 compares.
std::unique_ptr<TCompiledIRegexp> TCompiledIRegexp::Compile(std::string_view pattern)
{
    const std::optional<std::string> translated = IRegexpToRe2(pattern);
    if (!translated)
        return nullptr;
    re2::RE2::Options options;
    // A refused pattern is reported through the null result, so RE2 need not log it. Captures are
    // turned off because only a yes or no is asked for.
    options.set_log_errors(false);
    options.set_never_capture(true);
    std::unique_ptr<TCompiledIRegexp> compiled(new TCompiledIRegexp);
    compiled->FRe = std::make_unique<re2::RE2>(*translated, options);
    if (!compiled->FRe->ok())
        return nullptr;
    // Taken from the original pattern, not the translation, since RequiredStart reads I-Regexp
    // syntax and relies on it having been checked.
    compiled->FRequired = RequiredStart(pattern);
    return compiled;
}

bool TCompiledIRegexp::Matches(std::string_view text, bool full) const
{
    // The literal is searched for anywhere, as a partial match may begin at any offset. Finding it
    // proves nothing yet: for "ab+c", the text "xaby" passes this test and RE2 then rejects it.
    if (!FRequired.empty() && text.find(FRequired) == std::string_view::npos)
        return false;
    const re2::StringPiece piece(text.data(), text.size());
    // With full set, the pattern must cover the whole text; otherwise a match on any part of it is
    // enough.
    return full ? re2::RE2::FullMatch(piece, *FRe) : re2::RE2::PartialMatch(piece, *FRe);
}
