// The JSON text reader: TJSONScanner (tokens) and TJSONParser on TBaseJSONReader (grammar, values).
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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "json/JsonData.h"

// Deepest nesting of containers the reader accepts.
inline constexpr size_t kJsonMaxDepth = 100000;

// Reads the first complete value of `text`. Returns nullptr when the text holds only whitespace.
// Raises EScannerError, EJSONParser or EJSON; the partly built tree is freed before the error leaves.
[[nodiscard]] std::unique_ptr<TJSONData> ParseJsonText(std::string_view text);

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

// How the reader classifies a number token: the value slot it is built through (Integer for the
// signed 32-bit range, Int64, QWord above the signed 64-bit range, else Float) and the constructor
// argument (args.Int, args.QWord or args.Float). Returns false with the refusal in `error` ("Number
// is out of range: 1e400"), which the reader reports at the number's position. Readers that build
// something other than values use this to give numbers exactly the values ParseJsonText gives.
[[nodiscard]] bool ReadJsonNumber(std::string_view literal, const TJSONNumberInfo& info, TJsonValueSlot& slot,
                                  TJSONConstructArgs& args, std::string& error);

// The tokenizer: cuts the text into tokens, one per FetchToken call.
class TJSONScanner {
public:
    explicit TJSONScanner(std::string_view text);

    // Reads the next token and returns its kind.
    TJSONToken FetchToken();

    [[nodiscard]] TJSONToken CurToken() const { return FToken; }
    // The token text: the decoded string, the number literal ("0" put in front of a leading '.'),
    // the word as written; empty for the other tokens. Valid until the next FetchToken.
    [[nodiscard]] std::string_view CurTokenString() const { return FTokenText; }
    // The token text for string, number and bare-word tokens, the display name for the others.
    [[nodiscard]] std::string CurTokenMessageText() const;
    // 1-based line of the scan position.
    [[nodiscard]] int CurLine() const { return FLine; }
    // Offset of the scan position in its line, counted from 0; 0 at the end of the text.
    [[nodiscard]] int CurPos() const;
    // Details of the current number token.
    [[nodiscard]] const TJSONNumberInfo& NumberInfo() const { return FNumber; }

private:
    friend class TBaseJSONReader;  // the grammar driver dispatches on the next byte itself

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
    void SkipWhitespace();
    void ScanWhitespace();
    void ScanString();
    void ScanNumber();
    bool ScanPlainNumber();
    void ScanWord();
    void LineBreakAt(const char*& p);
};

// The grammar driver: reads tokens from a scanner and checks their order. Values are handed to the
// tree builder through the virtual events, each as soon as it is read.
class TBaseJSONReader {
public:
    explicit TBaseJSONReader(std::string_view text) : FScanner(text) {}
    virtual ~TBaseJSONReader() = default;

protected:
    // Reads one value (with everything in it) and stops, handing values to the virtual events.
    void DoParse();
    // The same, handing values to the events of `sink` (a final class, so the calls are direct).
    template <class TSink>
    void ParseWith(TSink& sink);
    template <class TSink>
    void ReadMemberName(TSink& sink, char& c);
    // Raises EJSONParser "Error at line %d, Pos %d: " followed by the message.
    [[noreturn]] void DoError(const std::string& message) const;

    virtual void StringValue(std::string_view value) = 0;
    virtual void NumberValue(std::string_view literal) = 0;
    virtual void BooleanValue(bool value) = 0;
    virtual void NullValue() = 0;
    virtual void StartArray() = 0;
    virtual void EndArray() = 0;
    virtual void StartObject() = 0;
    virtual void EndObject() = 0;
    virtual void KeyName(std::string_view name) = 0;

    TJSONScanner FScanner;
};

struct TJSONTreeBuilder;

// The tree builder: creates the values through the class registry, in text order. The items of an
// open container wait on the builder's stacks and move into the container, sized exactly, when it
// closes; a member name is checked against the object's earlier members when its value is created
// (a container member when it opens), as if each value were appended to its container at once.
class TJSONParser final : public TBaseJSONReader {
public:
    explicit TJSONParser(std::string_view text);
    ~TJSONParser() override;

    // Reads the first value of the text; nullptr when the text holds only whitespace.
    [[nodiscard]] std::unique_ptr<TJSONData> Parse();

protected:
    void StringValue(std::string_view value) override;
    void NumberValue(std::string_view literal) override;
    void BooleanValue(bool value) override;
    void NullValue() override;
    void StartArray() override;
    void EndArray() override;
    void StartObject() override;
    void EndObject() override;
    void KeyName(std::string_view name) override;

private:
    friend class TBaseJSONReader;
    std::unique_ptr<TJSONTreeBuilder> FImpl;
};
