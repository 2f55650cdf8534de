// The JSON text reader: tokenizer, grammar driver and tree builder. One pass over the text in place;
// strings are copied in runs between escapes, numbers converted with std::from_chars, and nesting is
// followed on explicit stacks, never on the call stack.
#include "json/JsonParser.h"

#include <charconv>
#include <cstring>
#include <vector>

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
    case TJSONToken::Identifier: return std::string(FTokenText);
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

void TJSONScanner::ScanWhitespace()
{
    const char* p = FCur;
    while (p < FEnd) {
        const char c = *p;
        if (c == ' ' || c == '\t')
            ++p;
        else if (c == '\n' || c == '\r')
            LineBreakAt(p);
        else
            break;
    }
    FCur = p;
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

void TJSONScanner::ScanNumber()
{
    const char* start = FCur;
    const char* p = start;
    auto more = [&](const char* q) { return q < FEnd && *q != 0; };
    if (*p == '-') {
        ++p;
        if (!more(p))
            InvalidCharacter(start);
    }
    if (*p != '.') {
        if (!IsDigit(*p))
            InvalidCharacter(p);
        ++p;
    }
    while (more(p) && IsDigit(*p))
        ++p;
    if (more(p) && *p == '.') {
        const char* next = p + 1;
        if (more(next) && (IsDigit(*next) || *next == 'e' || *next == 'E')) {
            p = next;
            while (more(p) && IsDigit(*p))
                ++p;
        } else {
            InvalidCharacter(p);
        }
    }
    if (more(p) && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (more(q) && (*q == '+' || *q == '-'))
            ++q;
        if (!more(q))
            InvalidCharacter(q - 1);
        if (!IsDigit(*q))
            InvalidCharacter(q);
        while (more(q) && IsDigit(*q))
            ++q;
        p = q;
    }
    if (more(p)) {
        switch (*p) {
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

// --- Grammar ---------------------------------------------------------------------------------------

void TBaseJSONReader::DoError(const std::string& message) const
{
    throw EJSONParser("Error at line " + std::to_string(FScanner.CurLine()) + ", Pos " +
                      std::to_string(FScanner.CurPos()) + ": " + message);
}

void TBaseJSONReader::DoParse()
{
    enum class TState { Value, Name, AfterItem };
    std::vector<bool> inObject;  // the open containers, innermost last
    TJSONToken t = FScanner.FetchNonWhitespace();
    if (t == TJSONToken::EOF_)
        return;
    TState state = TState::Value;
    for (;;) {
        switch (state) {
        case TState::Value:
            switch (t) {
            case TJSONToken::String: StringValue(FScanner.CurTokenString()); break;
            case TJSONToken::Number: NumberValue(FScanner.CurTokenString()); break;
            case TJSONToken::True: BooleanValue(true); break;
            case TJSONToken::False: BooleanValue(false); break;
            case TJSONToken::Null: NullValue(); break;
            case TJSONToken::SquaredBraceOpen:
                if (inObject.size() >= kJsonMaxDepth)
                    DoError("Nesting deeper than " + std::to_string(kJsonMaxDepth) + " levels.");
                StartArray();
                t = FScanner.FetchNonWhitespace();
                if (t == TJSONToken::SquaredBraceClose) {
                    EndArray();
                    break;
                }
                inObject.push_back(false);
                continue;  // the first item, in state Value
            case TJSONToken::CurlyBraceOpen:
                if (inObject.size() >= kJsonMaxDepth)
                    DoError("Nesting deeper than " + std::to_string(kJsonMaxDepth) + " levels.");
                StartObject();
                t = FScanner.FetchNonWhitespace();
                if (t == TJSONToken::CurlyBraceClose) {
                    EndObject();
                    break;
                }
                inObject.push_back(true);
                state = TState::Name;
                continue;
            case TJSONToken::EOF_: DoError("Unexpected EOF encountered.");
            default: DoError("Unexpected token (" + FScanner.CurTokenMessageText() + ") encountered.");
            }
            state = TState::AfterItem;
            break;
        case TState::Name:
            if (t != TJSONToken::String && t != TJSONToken::Identifier)
                DoError("Expected element name, got token \"" + FScanner.CurTokenMessageText() + "\"");
            KeyName(FScanner.CurTokenString());
            t = FScanner.FetchNonWhitespace();
            if (t != TJSONToken::Colon)
                DoError("Expected colon (:), got token \"" + FScanner.CurTokenMessageText() + "\".");
            t = FScanner.FetchNonWhitespace();
            state = TState::Value;
            continue;
        case TState::AfterItem:
            break;
        }
        // A value is complete: close containers until one wants another item.
        for (;;) {
            if (inObject.empty())
                return;
            t = FScanner.FetchNonWhitespace();
            const bool obj = inObject.back();
            if (t == TJSONToken::Comma) {
                t = FScanner.FetchNonWhitespace();
                if (obj) {
                    if (t == TJSONToken::CurlyBraceClose)
                        DoError("Unexpected token (}) encountered.");
                    state = TState::Name;
                } else {
                    state = TState::Value;
                }
                break;
            }
            if (t == (obj ? TJSONToken::CurlyBraceClose : TJSONToken::SquaredBraceClose)) {
                inObject.pop_back();
                if (obj)
                    EndObject();
                else
                    EndArray();
                continue;
            }
            DoError("Expected comma (,) or square bracket (]), got token \"" + FScanner.CurTokenMessageText() +
                    "\".");
        }
    }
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

}  // namespace

struct TJSONParser::TImpl {
    std::unique_ptr<TJSONData> Root;
    std::vector<TJSONData*> Stack;  // the open containers; owned by the tree under Root
    TJSONData* Current = nullptr;   // innermost open container
    bool CurrentIsObject = false;
    std::string Key;                // pending member name of the current object
    const TJSONClassInfo* Classes[9];
    TJSONConstructArgs Args;

    TImpl()
    {
        for (int i = 0; i < 9; ++i)
            Classes[i] = &RegisteredValueClass(TJsonValueSlot(i));
    }

    TJSONData* Construct(TJsonValueSlot slot) { return Classes[size_t(slot)]->Construct(Args); }

    // Appends a new value to the current container (or makes it the root).
    void Append(TJSONData* raw)
    {
        std::unique_ptr<TJSONData> value(raw);
        if (!Current)
            Root = std::move(value);
        else if (CurrentIsObject)
            static_cast<TJSONObject*>(Current)->AddMember(std::move(Key), std::move(value));
        else
            static_cast<TJSONArray*>(Current)->Add(std::move(value));
    }

    void Open(TJSONData* container, bool isObject)
    {
        Append(container);
        Stack.push_back(container);
        Current = container;
        CurrentIsObject = isObject;
    }

    void Close()
    {
        Stack.pop_back();
        Current = Stack.empty() ? nullptr : Stack.back();
        CurrentIsObject = Current && Current->ValueKind() == jkObject;
    }
};

TJSONParser::TJSONParser(std::string_view text) : TBaseJSONReader(text), FImpl(std::make_unique<TImpl>()) {}

TJSONParser::~TJSONParser() = default;

std::unique_ptr<TJSONData> TJSONParser::Parse()
{
    DoParse();
    return std::move(FImpl->Root);
}

void TJSONParser::StringValue(std::string_view value)
{
    std::string s(value);
    FImpl->Args.Str = &s;
    FImpl->Append(FImpl->Construct(TJsonValueSlot::String));
}

void TJSONParser::NumberValue(std::string_view literal)
{
    if (literal.size() > 255)
        DoError("Number is not an integer or real number: " + std::string(literal));
    const char* b = literal.data();
    const char* e = b + literal.size();
    auto& args = FImpl->Args;
    if (*b != '-') {
        uint64_t v;
        auto r = std::from_chars(b, e, v);
        if (r.ptr == e && r.ec == std::errc()) {
            if (v <= 2147483647u) {
                args.Int = int64_t(v);
                FImpl->Append(FImpl->Construct(TJsonValueSlot::Integer));
            } else if (v <= 9223372036854775807u) {
                args.Int = int64_t(v);
                FImpl->Append(FImpl->Construct(TJsonValueSlot::Int64));
            } else {
                args.QWord = v;
                FImpl->Append(FImpl->Construct(TJsonValueSlot::QWord));
            }
            return;
        }
    } else {
        int64_t v;
        auto r = std::from_chars(b, e, v);
        if (r.ptr == e && r.ec == std::errc()) {
            args.Int = v;
            FImpl->Append(FImpl->Construct(v >= -2147483647 ? TJsonValueSlot::Integer : TJsonValueSlot::Int64));
            return;
        }
    }
    double d = 0;
    auto r = std::from_chars(b, e, d);
    if (r.ec == std::errc::result_out_of_range) {
        if (LiteralTooLarge(literal))
            DoError("Number is out of range: " + std::string(literal));
        d = *b == '-' ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != e) {
        DoError("Number is not an integer or real number: " + std::string(literal));
    }
    args.Float = d;
    FImpl->Append(FImpl->Construct(TJsonValueSlot::Float));
}

void TJSONParser::BooleanValue(bool value)
{
    FImpl->Args.Bool = value;
    FImpl->Append(FImpl->Construct(TJsonValueSlot::Boolean));
}

void TJSONParser::NullValue() { FImpl->Append(FImpl->Construct(TJsonValueSlot::Null)); }

void TJSONParser::StartArray() { FImpl->Open(FImpl->Construct(TJsonValueSlot::Array), false); }

void TJSONParser::EndArray() { FImpl->Close(); }

void TJSONParser::StartObject() { FImpl->Open(FImpl->Construct(TJsonValueSlot::Object), true); }

void TJSONParser::EndObject() { FImpl->Close(); }

void TJSONParser::KeyName(std::string_view name) { FImpl->Key.assign(name.data(), name.size()); }

std::unique_ptr<TJSONData> ParseJsonText(std::string_view text)
{
    TJSONParser parser(text);
    return parser.Parse();
}
