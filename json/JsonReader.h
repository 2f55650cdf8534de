// The JSON text reader: TJSONScanner (tokens) and the grammar, ReadJsonValue, which reads one value and
// hands what it reads to a sink, any class with the events of TJsonSink. The value-tree reader
// (ParseJsonText, JsonParser.h) and the node-store reader (ReadJsonIntoStore, editor/io/NodeTreeReader.h)
// are two such sinks; neither sees the reader's state, and the reader knows neither.
//
// Accepted: JSON plus single-quoted strings, bare-word member names, keywords in any letter case,
// leading zeros, numbers starting with '.', raw control bytes in strings. Reading stops after the first
// complete value; nothing after it is examined. A NUL byte ends the text.
//
// Choices of this reader where JSON itself says nothing:
// - Nesting: containers may nest kJsonMaxDepth levels deep; one more opening bracket is refused with
//   EJSONParser "Error at line %d, Pos %d: Nesting deeper than 100000 levels." The reader, the
//   writers and the destruction of values are all iterative, so any accepted tree is safe to walk.
// - A number literal whose value lies beyond the range of a double (1e400) is refused with EJSONParser
//   "Error at line %d, Pos %d: Number is out of range: %s", as no value could be written back;
//   a literal too small for a double (1e-400) reads as 0.0.
// - A \u escape holding a surrogate that is not part of a high-low pair gives U+FFFD, the
//   replacement character (bytes EF BF BD); the escape after a lone high surrogate is read on its own.
// - A raw line break inside a string counts as a line break for the line and Pos of later messages.
// - A '-' at the very end of the text is reported as an invalid character at the '-'; an exponent
//   without digits at the end of the text, at the 'e' or sign.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/DecimalToDouble.h"
#include "json/JsonErrors.h"
#include "json/JsonKinds.h"

// Deepest nesting of containers the reader accepts.
inline constexpr size_t kJsonMaxDepth = 100000;

enum class TJSONToken {
    EOF_,
    Whitespace,
    String,
    Number,
    True,
    False,
    Null,
    Comma,
    Colon,
    CurlyBraceOpen,
    CurlyBraceClose,
    SquaredBraceOpen,
    SquaredBraceClose,
    Identifier,
};

// The display name of a token kind as messages show it ("EOF", "String", ",", "identifier", ...).
[[nodiscard]] const char* TokenDisplayName(TJSONToken token);

// What the tokenizer learnt about the current number token while reading it.
struct TJSONNumberInfo {
    bool Negative = false;
    bool Integer = false;     // no fraction and no exponent
    bool Overflow = false;    // Mantissa lost digits (more than fit in 64 bits)
    uint64_t Mantissa = 0;    // every significant digit, as an integer
    int64_t Exponent10 = 0;   // value = Mantissa x 10^Exponent10 (when not Overflow)
};

// A number as the reader hands it to a sink: the value slot it belongs to (Integer for the signed
// 32-bit range, Int64 for the rest of the signed 64-bit range, QWord above it, else Float) and the
// value in the field of that slot.
struct TJSONNumberValue {
    TJsonValueSlot Slot = TJsonValueSlot::Integer;
    int64_t Int = 0;     // Integer and Int64
    uint64_t QWord = 0;  // QWord
    double Float = 0;    // Float
};

// Classifies the number token `literal` with what the scanner learnt about it. Returns false with the
// refusal in `error` ("Number is out of range: 1e400"), which the reader reports at the number's
// position. The usual integers and floats are classified inline; the rest in ReadJsonNumberSlowly.
[[nodiscard]] bool ReadJsonNumberSlowly(std::string_view literal, const TJSONNumberInfo& info,
                                        TJSONNumberValue& value, std::string& error);
[[nodiscard]] inline bool ReadJsonNumber(std::string_view literal, const TJSONNumberInfo& info,
                                         TJSONNumberValue& value, std::string& error)
{
    if (!info.Overflow && literal.size() <= 255) {
        if (info.Integer) {
            if (info.Mantissa <= 2147483647u) {
                value.Slot = TJsonValueSlot::Integer;
                value.Int = info.Negative ? -int64_t(info.Mantissa) : int64_t(info.Mantissa);
                return true;
            }
        } else if (DecimalToDouble(info.Mantissa, info.Exponent10, info.Negative, value.Float)) {
            value.Slot = TJsonValueSlot::Float;
            return true;
        }
    }
    return ReadJsonNumberSlowly(literal, info, value, error);
}

// The tokenizer: cuts the text into tokens, one per FetchToken call, or scans the token a driver
// expects at the next byte (PeekNonWhitespace, TakePunct, ScanString, ScanNumber).
class TJSONScanner {
public:
    explicit TJSONScanner(std::string_view text);

    // Reads the next token and returns its kind.
    TJSONToken FetchToken();

    [[nodiscard]] TJSONToken CurToken() const { return FToken; }
    // The token text: the decoded string, the number literal ("0" put in front of a leading '.'),
    // the word as written; empty for the other tokens. Valid until the next token is read.
    [[nodiscard]] std::string_view CurTokenString() const { return FTokenText; }
    // The token text for string, number and bare-word tokens, the display name for the others.
    [[nodiscard]] std::string CurTokenMessageText() const;
    // 1-based line of the scan position.
    [[nodiscard]] int CurLine() const { return FLine; }
    // Offset of the scan position in its line, counted from 0; 0 at the end of the text.
    [[nodiscard]] int CurPos() const;
    // Details of the current number token.
    [[nodiscard]] const TJSONNumberInfo& NumberInfo() const { return FNumber; }
    // The scan position.
    [[nodiscard]] const char* Cursor() const { return FCur; }

    // Raises EJSONParser "Error at line %d, Pos %d: " followed by the message, at the scan position.
    [[noreturn]] void ParserError(const std::string& message) const;

    // The byte at the scan position after whitespace; 0 at the end of the text (or at a NUL byte,
    // which ends the text for the scanner too).
    char PeekNonWhitespace()
    {
        if (FCur != FEnd && IsWhitespaceByte(*FCur)) {
            // The single space after a colon or a comma is passed here.
            if (*FCur == ' ' && FEnd - FCur > 1 && !IsWhitespaceByte(FCur[1]))
                ++FCur;
            else
                SkipWhitespace();
        }
        return FCur != FEnd ? *FCur : 0;
    }
    // Takes the one-byte punctuation token at the scan position.
    void TakePunct(TJSONToken token)
    {
        ++FCur;
        FToken = token;
        FTokenText = {};
    }
    // Scans the string token whose quote is at the scan position.
    void ScanString();
    // Scans the number token that starts at the scan position ('-', '.' or a digit).
    void ScanNumber();

private:
    const char* FCur;
    const char* FEnd;
    const char* FLineStart;
    int FLine = 1;
    TJSONToken FToken = TJSONToken::EOF_;
    std::string_view FTokenText;
    std::string FScratch;  // decoded strings with escapes, and numbers given a leading "0"
    TJSONNumberInfo FNumber;

    [[noreturn]] void InvalidCharacter(const char* at) const;
    static bool IsWhitespaceByte(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    void SkipWhitespace();
    void ScanWhitespace();
    bool ScanPlainNumber();
    void ScanWord();
    void LineBreakAt(const char*& p);
};

// Whether `text` holds more than whitespace from `end` on (`end` as ReadJsonValue answers it): text
// the reader ignored, which a value written back would not hold.
[[nodiscard]] inline bool JsonTextFollows(std::string_view text, size_t end)
{
    for (size_t i = end; i < text.size(); ++i) {
        const char c = text[i];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            return true;
    }
    return false;
}

// What the reader hands its sink, in text order, each as soon as it is read:
// - a scalar: StringValue (the decoded text), NumberValue, BooleanValue, NullValue;
// - a container: StartArray / StartObject, then its items, then EndArray / EndObject;
// - in an object, KeyName (the decoded member name) before each member's value.
// Texts are valid until the next event. An event may raise an error (EJSON "Duplicate object
// member: ..." for a name already in its object), which ends the read: the sink frees in its own
// destructor whatever it built, as the reader keeps nothing of it.
template <class TSink>
concept TJsonSink = requires(TSink& sink, std::string_view text, const TJSONNumberValue& number, bool flag) {
    sink.StringValue(text);
    sink.NumberValue(number);
    sink.BooleanValue(flag);
    sink.NullValue();
    sink.StartArray();
    sink.EndArray();
    sink.StartObject();
    sink.EndObject();
    sink.KeyName(text);
};

// A sink that also wants to hear how far the reading has come: BytesParsed(offset) is called after
// a value whenever the reader has passed another kJsonProgressStep bytes since the last call (one
// comparison per value, no call per token). It may raise an error to stop the read (a cancelled job).
template <class TSink>
concept TJsonProgressSink = requires(TSink& sink, size_t offset) { sink.BytesParsed(offset); };
inline constexpr size_t kJsonProgressStep = size_t(256) << 10;

namespace JsonReaderDetail {

// Reads a member name starting at c, then its colon; leaves c at the first byte of the value.
template <TJsonSink TSink>
void ReadMemberName(TJSONScanner& s, TSink& sink, char& c)
{
    if (c == '"' || c == '\'') {
        s.ScanString();
    } else if (s.FetchToken() != TJSONToken::Identifier) {
        s.ParserError("Expected element name, got token \"" + s.CurTokenMessageText() + "\"");
    }
    sink.KeyName(s.CurTokenString());
    if (s.PeekNonWhitespace() == ':') {
        s.TakePunct(TJSONToken::Colon);
    } else {
        s.FetchToken();
        s.ParserError("Expected colon (:), got token \"" + s.CurTokenMessageText() + "\".");
    }
    c = s.PeekNonWhitespace();
}

}  // namespace JsonReaderDetail

// Reads the first complete value of `text` into `sink` (no event at all when the text holds only
// whitespace) and answers the offset where the reading stopped: just past the value (or past the
// whitespace, when there is no value). Raises EScannerError or EJSONParser, or lets the sink's error pass.
//
// The reader looks at the first byte of what comes next and scans the token it expects; anything
// else is fetched as a whole token, so that errors name the token found, as the token stream would.
// Nesting is followed on an explicit stack, never on the call stack.
template <TJsonSink TSink>
size_t ReadJsonValue(std::string_view text, TSink& sink)
{
    using JsonReaderDetail::ReadMemberName;
    TJSONScanner s(text);
    std::vector<uint8_t> inObject;  // the open containers, innermost last (1 for an object)
    TJSONNumberValue number;
    std::string numberError;  // the refusal of a number literal (no string made per number)
    char c = s.PeekNonWhitespace();
    if (c == 0) {
        s.FetchToken();
        return size_t(s.Cursor() - text.data());
    }
    [[maybe_unused]] const char* nextReport = text.data() + kJsonProgressStep;
    for (;;) {
        // A value starts at c (whitespace passed).
        switch (c) {
        case '"':
        case '\'':
            s.ScanString();
            sink.StringValue(s.CurTokenString());
            break;
        case '-':
        case '.':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            s.ScanNumber();
            if (!ReadJsonNumber(s.CurTokenString(), s.NumberInfo(), number, numberError))
                s.ParserError(numberError);
            sink.NumberValue(number);
            break;
        case '[':
            s.TakePunct(TJSONToken::SquaredBraceOpen);
            if (inObject.size() >= kJsonMaxDepth)
                s.ParserError("Nesting deeper than " + std::to_string(kJsonMaxDepth) + " levels.");
            sink.StartArray();
            c = s.PeekNonWhitespace();
            if (c == ']') {
                s.TakePunct(TJSONToken::SquaredBraceClose);
                sink.EndArray();
                break;
            }
            inObject.push_back(0);
            continue;  // the first item
        case '{':
            s.TakePunct(TJSONToken::CurlyBraceOpen);
            if (inObject.size() >= kJsonMaxDepth)
                s.ParserError("Nesting deeper than " + std::to_string(kJsonMaxDepth) + " levels.");
            sink.StartObject();
            c = s.PeekNonWhitespace();
            if (c == '}') {
                s.TakePunct(TJSONToken::CurlyBraceClose);
                sink.EndObject();
                break;
            }
            inObject.push_back(1);
            ReadMemberName(s, sink, c);
            continue;  // the member's value
        default:
            switch (s.FetchToken()) {
            case TJSONToken::True: sink.BooleanValue(true); break;
            case TJSONToken::False: sink.BooleanValue(false); break;
            case TJSONToken::Null: sink.NullValue(); break;
            case TJSONToken::EOF_: s.ParserError("Unexpected EOF encountered.");
            default: s.ParserError("Unexpected token (" + s.CurTokenMessageText() + ") encountered.");
            }
        }
        if constexpr (TJsonProgressSink<TSink>) {
            if (s.Cursor() >= nextReport) {
                sink.BytesParsed(size_t(s.Cursor() - text.data()));
                nextReport = s.Cursor() + kJsonProgressStep;
            }
        }
        // A value is complete: close containers until one wants another item.
        for (;;) {
            if (inObject.empty())
                return size_t(s.Cursor() - text.data());
            const bool obj = inObject.back() != 0;
            c = s.PeekNonWhitespace();
            if (c == ',') {
                s.TakePunct(TJSONToken::Comma);
                c = s.PeekNonWhitespace();
                if (obj) {
                    if (c == '}') {
                        s.TakePunct(TJSONToken::CurlyBraceClose);
                        s.ParserError("Unexpected token (}) encountered.");
                    }
                    ReadMemberName(s, sink, c);
                }
                break;
            }
            if (c == (obj ? '}' : ']')) {
                inObject.pop_back();
                if (obj) {
                    s.TakePunct(TJSONToken::CurlyBraceClose);
                    sink.EndObject();
                } else {
                    s.TakePunct(TJSONToken::SquaredBraceClose);
                    sink.EndArray();
                }
                continue;
            }
            s.FetchToken();
            s.ParserError("Expected comma (,) or square bracket (]), got token \"" + s.CurTokenMessageText() +
                          "\".");
        }
    }
}
