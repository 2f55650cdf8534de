// The parser of JSONPath query texts: RFC 9535's grammar and its type rules for functions, into the
// flat tables of TCompiled. Recursive descent, with the nesting of filters, parentheses, negations
// and function calls bounded by TJsonPath::MaxNesting.
#include <charconv>
#include <cstdlib>

#include "base/Utf8Case.h"
#include "editor/query/IRegexp.h"
#include "editor/query/JsonPath.h"
#include "editor/query/JsonPathCompiled.h"

namespace jsonpath {

// Defined here, where TCompiledIRegexp is a complete type; the header only declares it, and
// destroying the unique_ptrs in Regexes needs the full definition.
TCompiled::TCompiled() = default;
TCompiled::~TCompiled() = default;

namespace {

// 9007199254740991, the largest magnitude ParseInteger accepts for an index or a slice part. It
// does not limit the numbers in comparisons, which ParseNumber reads.
constexpr int64_t kMaxExactInt = (int64_t(1) << 53) - 1;

// Thrown by TParser::Fail and caught in TJsonPath::Compile, which turns the byte offset into a
// character position and adds it to the message.
struct TParseFailure {
    size_t Offset;
    std::string Message;
};

enum class TType { Value, Logical, Nodes };

// Decides where a call may stand: a Logical result is a test by itself and cannot be compared, a
// Value result must be compared or passed on as an argument.
TType ResultType(TFunction f)
{
    switch (f) {
    case TFunction::Match:
    case TFunction::Search: return TType::Logical;
    default: return TType::Value;
    }
}

std::string_view FunctionName(TFunction f)
{
    switch (f) {
    case TFunction::Length: return "length";
    case TFunction::Count: return "count";
    case TFunction::Match: return "match";
    case TFunction::Search: return "search";
    case TFunction::Value: return "value";
    }
    return "";
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The length of the well-formed UTF-8 character at `pos`, 0 when it is not one.
size_t Utf8Length(std::string_view s, size_t pos)
{
    const auto b0 = uint8_t(s[pos]);
    // The lead byte gives the length; a continuation byte or a byte from F8 up gives 0.
    size_t n = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || pos + n > s.size())
        return 0;
    char32_t cp = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t i = 1; i < n; ++i) {
        const auto b = uint8_t(s[pos + i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The smallest code point that needs n bytes, indexed by n. It refuses overlong forms: C0 80
    // decodes to 0, below the 0x80 that two bytes require. Surrogates such as ED A0 80 (D800) and
    // values above 10FFFF are refused as well.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Each Parse method starts at P and leaves P just after what it read; any error leaves through
// Fail as an exception. Expressions and paths are appended to the tables of `C` and passed on as
// indices. After a failure the tables hold a partial query, which Compile discards.
class TParser {
public:
    TParser(std::string_view text, TCompiled& out) : T(text), C(out) {}

    void ParseQuery()
    {
        // The whole text is checked first, so the later code can step by Utf8Length on characters
        // of the query without meeting a length of 0, which would stop it from advancing.
        for (size_t i = 0; i < T.size();) {
            const size_t n = Utf8Length(T, i);
            if (n == 0)
                Fail(i, "Invalid UTF-8");
            i += n;
        }
        if (T.empty() || T[0] != '$')
            Fail(0, "Expected '$'");
        P = 1;
        C.Main = ParsePathAfterIdentifier(true);
        // A path gives back the blanks after its last segment, so P stands before them here.
        // Blanks up to the end are reported where they begin; otherwise the first other character
        // is reported.
        if (P < T.size()) {
            const size_t blanks = P;
            SkipBlanks();
            if (P == T.size())
                Fail(blanks, "Unexpected blank at the end of the query");
            Unexpected();
        }
    }

private:
    std::string_view T;
    TCompiled& C;
    size_t P = 0;
    int Depth = 0;

    [[noreturn]] void Fail(size_t offset, std::string message) { throw TParseFailure{offset, std::move(message)}; }
    [[noreturn]] void Unexpected()
    {
        if (P >= T.size())
            Fail(P, "Unexpected end of query");
        // At least one byte is quoted in the message, whatever Utf8Length says.
        const size_t n = std::max<size_t>(1, Utf8Length(T, P));
        Fail(P, "Unexpected '" + std::string(T.substr(P, n)) + "'");
    }
    [[noreturn]] void Expected(std::string_view what) { Fail(P, "Expected " + std::string(what)); }

    bool At(char c) const { return P < T.size() && T[P] == c; }
    bool AtText(std::string_view s) const { return T.substr(P, s.size()) == s; }
    void SkipBlanks()
    {
        while (P < T.size() && IsBlank(T[P]))
            ++P;
    }
    void Expect(char c)
    {
        if (!At(c))
            Expected(std::string("'") + c + "'");
        ++P;
    }

    // Guards one level of nesting for as long as it is in scope. The filter selector, "!",
    // parentheses and function calls each hold one, so [?!(@.a)] is three levels deep. The 65th
    // level fails before the parser recurses further.
    struct TNest {
        explicit TNest(TParser& p) : Parser(p)
        {
            if (++Parser.Depth > TJsonPath::MaxNesting)
                Parser.Fail(Parser.P, "Query nested too deeply");
        }
        ~TNest() { --Parser.Depth; }
        TParser& Parser;
    };

    // Returns an index and not a reference, because the vector may move when it grows. A reference
    // into C.Exprs must not be held across a call that can add an expression.
    int32_t NewExpr(TExprKind kind)
    {
        C.Exprs.emplace_back();
        C.Exprs.back().Kind = kind;
        return int32_t(C.Exprs.size() - 1);
    }

    // --- Paths ---------------------------------------------------------------------------------

    // The segments after "$" or "@".
    int32_t ParsePathAfterIdentifier(bool absolute)
    {
        // Built locally and stored at the end, since filters inside the path add their own paths
        // to C.Paths meanwhile. In $[?@.a] the inner @.a becomes path 0 and the query itself path
        // 1.
        TPath path;
        path.Absolute = absolute;
        for (;;) {
            // Blanks may stand before a segment, but when none follows they are given back: they
            // may belong to the surrounding expression, or be an error at the end of the query.
            const size_t save = P;
            SkipBlanks();
            TSegment segment;
            if (At('[')) {
                ParseBracketed(segment);
            } else if (AtText("..")) {
                P += 2;
                segment.Descendant = true;
                if (At('['))
                    ParseBracketed(segment);
                else
                    ParseShorthand(segment);
            } else if (At('.')) {
                ++P;
                ParseShorthand(segment);
            } else {
                P = save;
                break;
            }
            // One segment that can select several nodes settles it for the whole path: $.a[0] is
            // singular, while $..a, $[0,1], $[*] and $[0:1] are not. Comparisons and most function
            // arguments depend on this flag.
            if (segment.Descendant || segment.Selectors.size() != 1 ||
                (segment.Selectors[0].Kind != TSelectorKind::Name && segment.Selectors[0].Kind != TSelectorKind::Index))
                path.Singular = false;
            path.Segments.push_back(std::move(segment));
        }
        C.Paths.push_back(std::move(path));
        return int32_t(C.Paths.size() - 1);
    }

    // After "." or "..": "*" or a member name.
    void ParseShorthand(TSegment& segment)
    {
        TSelector selector;
        if (At('*')) {
            ++P;
            selector.Kind = TSelectorKind::Wildcard;
        } else {
            const size_t start = P;
            // Takes one character of a name if it can. A digit may not come first, so $.a1 is a
            // name and $.1a is refused; each character outside ASCII is accepted whole. Blanks are
            // not skipped, so "$. a" is refused.
            auto nameChar = [&](bool first) {
                if (P >= T.size())
                    return false;
                const char c = T[P];
                if (IsAlpha(c) || c == '_' || (!first && IsDigit(c))) {
                    ++P;
                    return true;
                }
                if (uint8_t(c) >= 0x80) {
                    P += Utf8Length(T, P);
                    return true;
                }
                return false;
            };
            if (!nameChar(true))
                Expected("a member name or '*'");
            while (nameChar(false)) {
            }
            selector.Kind = TSelectorKind::Name;
            selector.Name = std::string(T.substr(start, P - start));
        }
        segment.Selectors.push_back(std::move(selector));
    }

    void ParseBracketed(TSegment& segment)
    {
        Expect('[');
        // At least one selector is required, and one after each comma: $[] and $[0,] both fail in
        // ParseSelector with "Expected a selector".
        for (;;) {
            SkipBlanks();
            segment.Selectors.push_back(ParseSelector());
            SkipBlanks();
            if (At(',')) {
                ++P;
                continue;
            }
            if (!At(']'))
                Expected("']'");
            ++P;
            return;
        }
    }

    TSelector ParseSelector()
    {
        TSelector s;
        if (At('\'') || At('"')) {
            s.Kind = TSelectorKind::Name;
            s.Name = ParseString();
        } else if (At('*')) {
            ++P;
            s.Kind = TSelectorKind::Wildcard;
        } else if (At('?')) {
            // Held until the filter's expression is read, so filters nested inside it count as
            // deeper.
            TNest nest(*this);
            ++P;
            SkipBlanks();
            s.Kind = TSelectorKind::Filter;
            s.Filter = ParseLogical();
        } else {
            int64_t first = 0;
            // The number may be an index or a slice's start; only the ":" after it tells which.
            // Without a number, only a slice is possible.
            const bool hasFirst = ParseInteger(first);
            SkipBlanks();
            if (!At(':')) {
                if (!hasFirst)
                    Expected("a selector");
                s.Kind = TSelectorKind::Index;
                s.Index = first;
                return s;
            }
            ++P;
            s.Kind = TSelectorKind::Slice;
            s.HasStart = hasFirst;
            s.Start = first;
            SkipBlanks();
            // A missing part leaves its field and flag at their defaults, and the evaluator picks
            // the bound from the step's sign. So [:] and [::] both mean the whole array with step
            // 1.
            s.HasEnd = ParseInteger(s.End);
            SkipBlanks();
            if (At(':')) {
                ++P;
                SkipBlanks();
                if (!ParseInteger(s.Step))
                    s.Step = 1;
            }
        }
        return s;
    }

    // An integer of the RFC's int (no leading zeros, no "-0", within +-(2^53-1)); false when none
    // starts here.
    bool ParseInteger(int64_t& value)
    {
        const size_t start = P;
        // Returning false leaves P where it was, which lets the slice code treat each part as
        // optional. A "-" commits to a number, and a missing digit after it is then an error.
        if (!(At('-') || (P < T.size() && IsDigit(T[P]))))
            return false;
        size_t p = P + (At('-') ? 1 : 0);
        if (p >= T.size() || !IsDigit(T[p]))
            Fail(P, "Expected a digit");
        const size_t digits = p;
        while (p < T.size() && IsDigit(T[p]))
            ++p;
        // A leading zero is allowed only as the whole text "0". The digits begin after `start`
        // when there is a minus sign, so this refuses "-0" and "-1"-like forms with zeros such as
        // "-01", as well as "01".
        if (T[digits] == '0' && (p - digits > 1 || digits != start))
            Fail(start, "Invalid integer");
        // The largest allowed value has 16 digits, so longer ones are refused at once; 16 digits
        // fit an int64_t, and the exact limit is checked after the conversion.
        if (p - digits > 16)
            Fail(start, "Integer out of range");
        const auto res = std::from_chars(T.data() + start, T.data() + p, value);
        if (res.ec != std::errc() || value > kMaxExactInt || value < -kMaxExactInt)
            Fail(start, "Integer out of range");
        P = p;
        return true;
    }

    // A string literal in single or double quotes, its escapes undone.
    std::string ParseString()
    {
        // The caller has already seen the quote at P. Reading ends at the same quote, so the other
        // kind may stand in the text unescaped.
        const char quote = T[P++];
        std::string out;
        // Reads four hexadecimal digits at `at` without moving P; the caller advances once it has
        // accepted them.
        auto hex4 = [&](size_t at) -> char32_t {
            if (at + 4 > T.size())
                Fail(at, "Expected four hexadecimal digits");
            char32_t v = 0;
            for (size_t i = at; i < at + 4; ++i) {
                const char c = T[i];
                v <<= 4;
                if (IsDigit(c))
                    v |= char32_t(c - '0');
                else if (c >= 'a' && c <= 'f')
                    v |= char32_t(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F')
                    v |= char32_t(c - 'A' + 10);
                else
                    Fail(i, "Expected a hexadecimal digit");
            }
            return v;
        };
        for (;;) {
            if (P >= T.size())
                Fail(P, std::string("Expected ") + quote + " to close the string");
            const char c = T[P];
            if (c == quote) {
                ++P;
                return out;
            }
            if (uint8_t(c) < 0x20)
                Fail(P, "Control character in string");
            if (c != '\\') {
                const size_t n = Utf8Length(T, P);
                out.append(T.substr(P, n));
                P += n;
                continue;
            }
            const size_t escape = P;
            if (P + 1 >= T.size())
                Fail(P, "Invalid escape");
            const char e = T[P + 1];
            P += 2;
            switch (e) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '/': out += '/'; break;
            case '\\': out += '\\'; break;
            case '\'':
            case '"':
                // Only the quote that encloses the string may be escaped: '\'' is accepted and
                // '\"' is refused.
                if (e != quote)
                    Fail(escape, "Invalid escape");
                out += e;
                break;
            case 'u': {
                char32_t cp = hex4(P);
                P += 4;
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    Fail(escape, "Invalid surrogate");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (!AtText("\\u"))
                        Fail(escape, "Invalid surrogate");
                    const char32_t low = hex4(P + 2);
                    if (low < 0xDC00 || low > 0xDFFF)
                        Fail(escape, "Invalid surrogate");
                    P += 6;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(out, cp);
                break;
            }
            default: Fail(escape, "Invalid escape");
            }
        }
    }

    // --- Filter expressions ----------------------------------------------------------------------

    bool IsComparable(int32_t e) const
    {
        const TExpr& x = C.Exprs[size_t(e)];
        // Parentheses make a logical expression of what they enclose, so length((@.a)) is refused
        // although length(@.a) is accepted.
        if (x.Parenthesized)
            return false;
        switch (x.Kind) {
        case TExprKind::Literal: return true;
        case TExprKind::Query: return C.Paths[size_t(x.Path)].Singular;
        case TExprKind::Function: return ResultType(x.Function) == TType::Value;
        default: return false;
        }
    }

    // A logical expression: or, and, not, a comparison, a parenthesized expression, an existence test
    // or a function of logical type.
    int32_t ParseLogical(int32_t first = -1)
    {
        // "&&" binds tighter than "||" because each operand here is a whole ParseAnd: a || b && c
        // becomes Or(a, And(b, c)). `first`, when not -1, is a primary already read by
        // ParseArgument, and is handed down to become the leftmost operand.
        int32_t left = ParseAnd(first);
        for (;;) {
            const size_t save = P;
            SkipBlanks();
            // As in a path, blanks are given back when no operator follows them.
            if (!AtText("||")) {
                P = save;
                return left;
            }
            P += 2;
            SkipBlanks();
            const int32_t right = ParseAnd();
            const int32_t e = NewExpr(TExprKind::Or);
            C.Exprs[size_t(e)].Args = {left, right};
            left = e;
        }
    }

    int32_t ParseAnd(int32_t first = -1)
    {
        int32_t left = ParseBasic(first);
        for (;;) {
            const size_t save = P;
            SkipBlanks();
            if (!AtText("&&")) {
                P = save;
                return left;
            }
            P += 2;
            SkipBlanks();
            const int32_t right = ParseBasic();
            const int32_t e = NewExpr(TExprKind::And);
            C.Exprs[size_t(e)].Args = {left, right};
            left = e;
        }
    }

    bool AtCompareOp(TCompareOp& op, size_t& length) const
    {
        // The two-character operators come first; otherwise "<=" would be taken as "<", and the
        // "=" left over would not start a value. A single "=" is no operator.
        if (AtText("==")) { op = TCompareOp::Eq; length = 2; return true; }
        if (AtText("!=")) { op = TCompareOp::Ne; length = 2; return true; }
        if (AtText("<=")) { op = TCompareOp::Le; length = 2; return true; }
        if (AtText(">=")) { op = TCompareOp::Ge; length = 2; return true; }
        if (AtText("<")) { op = TCompareOp::Lt; length = 1; return true; }
        if (AtText(">")) { op = TCompareOp::Gt; length = 1; return true; }
        return false;
    }

    int32_t ParseBasic(int32_t first = -1)
    {
        if (first < 0) {
            // "!" covers a parenthesized expression or a single test, not a comparison: !(@.a ==
            // 1) is accepted, but in !@.a == 1 the "!" takes only @.a and the "==" after it is
            // then refused. A second "!" directly after the first is refused too.
            if (At('!')) {
                TNest nest(*this);
                ++P;
                SkipBlanks();
                int32_t operand = -1;
                const size_t at = P;
                if (At('('))
                    operand = ParseParenthesized();
                else {
                    operand = ParsePrimary();
                    CheckTest(operand, at);
                }
                const int32_t e = NewExpr(TExprKind::Not);
                C.Exprs[size_t(e)].Args = {operand};
                return e;
            }
            // Returns without looking for a comparison operator, so (@.a) == 1 fails at the "==".
            if (At('('))
                return ParseParenthesized();
        }
        const size_t at = P;
        const int32_t left = first >= 0 ? first : ParsePrimary();
        const size_t save = P;
        SkipBlanks();
        TCompareOp op{};
        size_t length = 0;
        // Without an operator the primary must be a test by itself, and P goes back before the
        // blanks.
        if (!AtCompareOp(op, length)) {
            P = save;
            CheckTest(left, at);
            return left;
        }
        // Both sides must be a literal, a singular query or a function that yields a value. @.* ==
        // 1 is refused, since @.* may select several nodes.
        if (!IsComparable(left))
            Fail(at, "Expected a value to compare");
        P += length;
        SkipBlanks();
        const size_t rightAt = P;
        // One operator per comparison: the right side is a primary alone, so in 1 < 2 < 3 the
        // second "<" is refused.
        const int32_t right = ParsePrimary();
        if (!IsComparable(right))
            Fail(rightAt, "Expected a value to compare");
        const int32_t e = NewExpr(TExprKind::Compare);
        C.Exprs[size_t(e)].Op = op;
        C.Exprs[size_t(e)].Args = {left, right};
        return e;
    }

    // A primary standing alone where a logical value is wanted: an existence test or a function of
    // logical type.
    void CheckTest(int32_t e, size_t at)
    {
        const TExpr& x = C.Exprs[size_t(e)];
        if (x.Kind == TExprKind::Query)
            return;
        if (x.Kind == TExprKind::Function && ResultType(x.Function) == TType::Logical)
            return;
        if (x.Kind == TExprKind::Function)
            Fail(at, "Function '" + std::string(FunctionName(x.Function)) + "' is not a test; compare its result");
        // What remains is a literal: [?true] is refused, [?@.a == true] is not.
        Fail(at, "Expected a comparison or a test");
    }

    int32_t ParseParenthesized()
    {
        TNest nest(*this);
        Expect('(');
        SkipBlanks();
        const int32_t e = ParseLogical();
        SkipBlanks();
        Expect(')');
        // Set on the outermost expression inside, for IsComparable and the argument check of
        // count() and value().
        C.Exprs[size_t(e)].Parenthesized = true;
        return e;
    }

    // A literal, a query or a function call.
    int32_t ParsePrimary()
    {
        if (P >= T.size())
            Expected("an expression");
        const char c = T[P];
        if (c == '@' || c == '$') {
            ++P;
            const int32_t path = ParsePathAfterIdentifier(c == '$');
            const int32_t e = NewExpr(TExprKind::Query);
            C.Exprs[size_t(e)].Path = path;
            return e;
        }
        if (c == '\'' || c == '"') {
            const int32_t e = NewExpr(TExprKind::Literal);
            // The expression is reached again by index after the string is read, as the rule at
            // NewExpr asks.
            std::string s = ParseString();
            C.Exprs[size_t(e)].Literal = TLiteralKind::String;
            C.Exprs[size_t(e)].String = std::move(s);
            return e;
        }
        if (c == '-' || IsDigit(c))
            return ParseNumber();
        if (c >= 'a' && c <= 'z') {
            const size_t start = P;
            size_t p = P;
            while (p < T.size() && ((T[p] >= 'a' && T[p] <= 'z') || T[p] == '_' || IsDigit(T[p])))
                ++p;
            const std::string_view word = T.substr(start, p - start);
            // "(" must follow the name directly: "length (@.a)" is refused as the unknown name
            // "length". Without "(" only true, false and null are accepted, in lower case.
            if (p >= T.size() || T[p] != '(') {
                TLiteralKind kind{};
                if (word == "true")
                    kind = TLiteralKind::True;
                else if (word == "false")
                    kind = TLiteralKind::False;
                else if (word == "null")
                    kind = TLiteralKind::Null;
                else
                    Fail(start, "Unknown name '" + std::string(word) + "'");
                P = p;
                const int32_t e = NewExpr(TExprKind::Literal);
                C.Exprs[size_t(e)].Literal = kind;
                return e;
            }
            return ParseFunction(word, start, p);
        }
        Expected("an expression");
    }

    // Reads a JSON number. Unlike ParseInteger it accepts "-0", a fraction and an exponent, and
    // sets no limit on the digits; leading zeros as in "01" are refused.
    int32_t ParseNumber()
    {
        const size_t start = P;
        size_t p = P;
        if (T[p] == '-')
            ++p;
        if (p >= T.size() || !IsDigit(T[p]))
            Fail(start, "Invalid number");
        const size_t digits = p;
        while (p < T.size() && IsDigit(T[p]))
            ++p;
        if (T[digits] == '0' && p - digits > 1)
            Fail(start, "Invalid number");
        bool isInteger = true;
        if (p < T.size() && T[p] == '.') {
            ++p;
            if (p >= T.size() || !IsDigit(T[p]))
                Fail(p, "Expected a digit");
            while (p < T.size() && IsDigit(T[p]))
                ++p;
            isInteger = false;
        }
        if (p < T.size() && (T[p] == 'e' || T[p] == 'E')) {
            ++p;
            if (p < T.size() && (T[p] == '+' || T[p] == '-'))
                ++p;
            if (p >= T.size() || !IsDigit(T[p]))
                Fail(p, "Expected a digit");
            while (p < T.size() && IsDigit(T[p]))
                ++p;
            isInteger = false;
        }
        const int32_t e = NewExpr(TExprKind::Literal);
        TExpr& x = C.Exprs[size_t(e)];
        x.Literal = TLiteralKind::Number;
        const char* b = T.data() + start;
        const char* end = T.data() + p;
        bool done = false;
        // Integers are kept exact where they fit: first as int64_t, then, without a minus sign, as
        // uint64_t. So 18446744073709551615 is held as an unsigned integer, while
        // 18446744073709551616, 1.0 and 1e2 become doubles below.
        if (isInteger) {
            int64_t i = 0;
            uint64_t u = 0;
            if (std::from_chars(b, end, i).ec == std::errc()) {
                x.Number = TNumberValue::FromSigned(i);
                done = true;
            } else if (*b != '-' && std::from_chars(b, end, u).ec == std::errc()) {
                x.Number = TNumberValue::FromUnsigned(u);
                done = true;
            }
        }
        if (!done) {
            // Copied because strtod needs a terminating null character, which a view into the
            // query text does not have at the number's end.
            const std::string text(b, end);
            x.Number = TNumberValue::FromDouble(std::strtod(text.c_str(), nullptr));
        }
        P = p;
        return e;
    }

    int32_t ParseFunction(std::string_view name, size_t start, size_t open)
    {
        TFunction f{};
        size_t arity = 1;
        if (name == "length")
            f = TFunction::Length;
        else if (name == "count")
            f = TFunction::Count;
        else if (name == "match")
            f = TFunction::Match, arity = 2;
        else if (name == "search")
            f = TFunction::Search, arity = 2;
        else if (name == "value")
            f = TFunction::Value;
        else
            Fail(start, "Unknown function '" + std::string(name) + "'");
        // Held through the arguments, so calls inside calls count as deeper: length(value(@.a)) is
        // two levels.
        TNest nest(*this);
        P = open + 1;
        SkipBlanks();
        std::vector<int32_t> args;
        std::vector<size_t> argAt;
        if (!At(')')) {
            for (;;) {
                // The start of each argument is kept so that a type error found after the closing
                // parenthesis can still point at the argument.
                argAt.push_back(P);
                args.push_back(ParseArgument());
                SkipBlanks();
                if (At(',')) {
                    ++P;
                    SkipBlanks();
                    continue;
                }
                break;
            }
        }
        if (!At(')'))
            Expected("')'");
        if (args.size() != arity)
            Fail(start, "Function '" + std::string(name) + "' takes " + (arity == 1 ? "1 argument" : "2 arguments"));
        ++P;
        for (size_t i = 0; i < args.size(); ++i) {
            const TExpr& a = C.Exprs[size_t(args[i])];
            // count() and value() take a node list, so their query need not be singular:
            // count(@.*) is accepted and count(1) is not. The other functions take values, which
            // also rules out comparisons and calls of match() or search() as their arguments.
            const bool nodes = f == TFunction::Count || f == TFunction::Value;
            if (nodes) {
                if (a.Kind != TExprKind::Query || a.Parenthesized)
                    Fail(argAt[i], "Function '" + std::string(name) + "' expects a query");
            } else if (!IsComparable(args[i])) {
                Fail(argAt[i], "Function '" + std::string(name) + "' expects a value");
            }
        }
        const int32_t e = NewExpr(TExprKind::Function);
        TExpr& x = C.Exprs[size_t(e)];
        x.Function = f;
        x.Args = std::move(args);
        if ((f == TFunction::Match || f == TFunction::Search)) {
            const TExpr& pattern = C.Exprs[size_t(x.Args[1])];
            // A literal pattern is compiled once here. A pattern that cannot be compiled does not
            // refuse the query; RegexRefused makes the call false at run time instead. Any other
            // pattern leaves Regex at -1 and RegexRefused false, and the evaluator compiles it
            // when it meets the value.
            if (pattern.Kind == TExprKind::Literal && pattern.Literal == TLiteralKind::String) {
                std::unique_ptr<TCompiledIRegexp> re = TCompiledIRegexp::Compile(pattern.String);
                C.Exprs[size_t(e)].RegexRefused = re == nullptr;
                if (re) {
                    C.Regexes.push_back(std::move(re));
                    C.Exprs[size_t(e)].Regex = int32_t(C.Regexes.size() - 1);
                }
            }
        }
        return e;
    }

    // A function's argument: a literal, a query, a function call or a logical expression.
    int32_t ParseArgument()
    {
        // No primary begins with "!" or "(", so such an argument can only be a logical expression.
        if (At('!') || At('('))
            return ParseLogical();
        const int32_t primary = ParsePrimary();
        const size_t save = P;
        SkipBlanks();
        // A primary that ends the argument is returned as it is, without CheckTest, because a
        // literal or a value function is allowed here. Anything else after it, as in @.a == 1,
        // continues as a logical expression with the primary as its first operand.
        if (At(',') || At(')')) {
            P = save;
            return primary;
        }
        P = save;
        return ParseLogical(primary);
    }
};

// The 1-based character position of byte `offset`.
size_t CharPosition(std::string_view text, size_t offset)
{
    // Counts the characters that begin before `offset`: in "$é]" the "]" is at byte 3, after two
    // characters, so its position is 3. An offset at the end of the text gives one more than the
    // number of characters.
    size_t chars = 0;
    for (size_t i = 0; i < offset && i < text.size(); ++i)
        if ((uint8_t(text[i]) & 0xC0) != 0x80)
            ++chars;
    return chars + 1;
}

}  // namespace
}  // namespace jsonpath

// Defined here, where TCompiled is complete, because the header holds it through a unique_ptr to a
// type it only declares. A moved-from query has no compiled form and counts as empty.
TJsonPath::TJsonPath() = default;
TJsonPath::~TJsonPath() = default;
TJsonPath::TJsonPath(TJsonPath&&) noexcept = default;
TJsonPath& TJsonPath::operator=(TJsonPath&&) noexcept = default;

bool TJsonPath::Compile(std::string_view text, TJsonPathError& error)
{
    // The old query is dropped first, and the new one is stored only after the whole text has
    // parsed, so a refused text leaves the object empty and not with its earlier query.
    FCompiled.reset();
    auto compiled = std::make_unique<jsonpath::TCompiled>();
    try {
        jsonpath::TParser parser(text, *compiled);
        parser.ParseQuery();
    } catch (const jsonpath::TParseFailure& failure) {
        // `error` is written only on this path; after a success it keeps what it held before.
        error.Offset = failure.Offset;
        error.Position = jsonpath::CharPosition(text, failure.Offset);
        error.Message = failure.Message + " at position " + std::to_string(error.Position);
        return false;
    }
    FCompiled = std::move(compiled);
    return true;
}
