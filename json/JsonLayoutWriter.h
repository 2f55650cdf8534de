// The one JSON text writer: every layout the program writes (compact, tab-indented, space-indented),
// for any tree that offers a walk, into any output. It is a template over both, so a node costs no
// virtual call. The value tree's walk and its string output are in FpjsonUtils.cpp (WriteCompactJson,
// WriteTabbedJson, FormatSpacedJson); the node store's walk and its sink output are in
// editor/io/NodeJsonWriter.cpp (WriteNodeJson). The writer knows neither tree.
//
// A walk visits one value and everything in it in text order, keeping its own stack of open
// containers, so the depth of a document costs heap, never call stack. It answers:
//   TJsonWalkStep Top();        the top value (Scalar or Open, depth 0), or End when there is nothing
//                               to write;
//   TJsonWalkStep Next();       the step after the previous one: the next item of the innermost open
//                               container (Scalar or Open), the closing of that container (Close), or
//                               End once the top value is complete;
//   void PutName(out, tail);    for a Named step: the member name in double quotes, escaped, then
//                               `tail`;
//   void PutScalar(out);        for a Scalar step: the value's text.
// The walk decides what an item is (a node of a kind it does not write is no item) and may raise an
// exception at any step; the writer passes it on.
//
// An output offers `char* Room(size_t n)`, a place for the next `n` bytes (any `n`; the writer asks for
// little at a time and escapes long strings in pieces), and `void Advance(size_t n)`, which keeps the
// `n` bytes written there.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The layouts.
// - Compact: no whitespace at all.
// - Tabbed: every item on a line of its own, one TAB per open container before it; a name is followed
//   by ": "; a closing bracket on a line of its own at its container's indentation, also for an empty
//   container ("[\n]").
// - Spaced: the same with `Width` spaces per level, a name followed by " : ", and an empty object
//   written "{}" (an empty array stays "[\n]").
enum class TJsonLayout : uint8_t { Compact, Tabbed, Spaced };

// Where a layout's indentation starts and how wide a level is.
struct TJsonIndent {
    size_t Base = 0;   // levels of indentation before the top value's lines (Tabbed, Spaced)
    size_t Width = 0;  // spaces per level (Spaced)
};

enum class TJsonWalkEvent : uint8_t { Scalar, Open, Close, End };

// One step of a walk.
struct TJsonWalkStep {
    TJsonWalkEvent Event;
    bool Object;   // Open, Close: the container is an object
    bool First;    // Scalar, Open: the first item of its container; Close: the container had no item
    bool Named;    // Scalar, Open: a member of an object, whose name comes first
    size_t Depth;  // Scalar, Open: containers around the value; Close: containers around the one closed
};

template <class TOutput>
concept CJsonLayoutOutput = requires(TOutput& out, size_t n) {
    { out.Room(n) } -> std::same_as<char*>;
    out.Advance(n);
};

// The text helpers a walk writes with, into a caller's buffer.
// The room WriteFloatJsonText needs at `out`.
inline constexpr size_t MaxFloatJsonTextLength = 64;
// Writes the program's float text of `value` (FloatToJsonText) at `out` (room for
// MaxFloatJsonTextLength bytes); returns its end.
char* WriteFloatJsonText(char* out, double value);
// Writes the escaped form of `text` at `out` (room for 6 bytes per byte of `text`); returns its end.
char* WriteEscapedJsonString(char* out, std::string_view text);

// Longer strings are escaped a piece at a time, so no output is asked for more than 6 times this.
inline constexpr size_t kJsonEscapePiece = size_t(128) << 10;

// Writes `n` bytes of `text` (n <= 16) through an output.
template <CJsonLayoutOutput TOutput>
inline void PutJsonBytes(TOutput& out, const char* text, size_t n)
{
    char* d = out.Room(n);
    if (n != 0)  // an empty text may have no data pointer at all
        std::memcpy(d, text, n);
    out.Advance(n);
}

// Writes `text` in double quotes, escaped, then `tail`.
template <CJsonLayoutOutput TOutput>
void PutJsonQuoted(TOutput& out, std::string_view text, std::string_view tail)
{
    const size_t n = text.size();
    if (n <= kJsonEscapePiece) {
        char* start = out.Room(n * 6 + 2 + tail.size());
        char* d = start;
        *d++ = '"';
        d = WriteEscapedJsonString(d, text);
        *d++ = '"';
        if (!tail.empty())
            std::memcpy(d, tail.data(), tail.size());
        out.Advance(size_t(d - start) + tail.size());
        return;
    }
    PutJsonBytes(out, "\"", 1);
    // Escaping is byte by byte, so the pieces may cut a UTF-8 sequence.
    for (size_t at = 0; at < n; at += kJsonEscapePiece) {
        const std::string_view piece = text.substr(at, kJsonEscapePiece);
        char* start = out.Room(piece.size() * 6);
        out.Advance(size_t(WriteEscapedJsonString(start, piece) - start));
    }
    PutJsonBytes(out, "\"", 1);
    PutJsonBytes(out, tail.data(), tail.size());
}

namespace JsonLayoutDetail {

template <CJsonLayoutOutput TOutput>
inline void PutChar(TOutput& out, char c)
{
    *out.Room(1) = c;
    out.Advance(1);
}

// A line break (after a comma when `comma`) and `count` copies of `Pad`; then `bracket` unless it is 0.
// Most lines are indented a few levels: those are padded with one fixed-size store, no call.
template <char Pad, CJsonLayoutOutput TOutput>
[[gnu::always_inline]] inline void PutLineStart(TOutput& out, bool comma, size_t count, char bracket)
{
    constexpr size_t kShort = 32;
    if (count <= kShort) [[likely]] {
        char* const start = out.Room(kShort + 3);
        char* d = start;
        *d = ',';
        d += comma ? 1 : 0;
        *d++ = '\n';
        std::memset(d, Pad, kShort);
        d += count;
        *d = bracket;
        d += bracket != 0 ? 1 : 0;
        out.Advance(size_t(d - start));
        return;
    }
    constexpr size_t kPiece = size_t(1) << 16;
    char* d = out.Room(2);
    if (comma)
        *d++ = ',';
    *d++ = '\n';
    out.Advance(comma ? 2 : 1);
    // A very deep line: its indentation in pieces.
    for (size_t left = count; left > 0;) {
        const size_t step = std::min(left, kPiece);
        std::memset(out.Room(step), Pad, step);
        out.Advance(step);
        left -= step;
    }
    if (bracket != 0)
        PutChar(out, bracket);
}

}  // namespace JsonLayoutDetail

// Writes the text of the value `walk` visits in `Layout` to `out`.
template <TJsonLayout Layout, class TWalk, CJsonLayoutOutput TOutput>
void WriteJsonLayout(TWalk& walk, TOutput& out, TJsonIndent indent = {})
{
    using namespace JsonLayoutDetail;
    constexpr char kPad = Layout == TJsonLayout::Tabbed ? '\t' : ' ';
    const size_t unit = Layout == TJsonLayout::Spaced ? indent.Width : 1;
    const size_t base = indent.Base * unit;
    constexpr std::string_view kNameTail = Layout == TJsonLayout::Compact  ? std::string_view(":", 1)
                                           : Layout == TJsonLayout::Tabbed ? std::string_view(": ", 2)
                                                                           : std::string_view(" : ", 3);
    for (TJsonWalkStep step = walk.Top(); step.Event != TJsonWalkEvent::End; step = walk.Next()) {
        if (step.Event == TJsonWalkEvent::Close) {
            const char bracket = step.Object ? '}' : ']';
            if constexpr (Layout == TJsonLayout::Compact) {
                PutChar(out, bracket);
            } else {
                if (Layout == TJsonLayout::Spaced && step.Object && step.First)
                    PutChar(out, bracket);  // "{}"
                else
                    PutLineStart<kPad>(out, false, base + step.Depth * unit, bracket);
            }
            continue;
        }
        if (step.Depth > 0) {
            if constexpr (Layout == TJsonLayout::Compact) {
                if (!step.First)
                    PutChar(out, ',');
            } else {
                PutLineStart<kPad>(out, !step.First, base + step.Depth * unit, 0);
            }
            if (step.Named)
                walk.PutName(out, kNameTail);
        }
        if (step.Event == TJsonWalkEvent::Scalar)
            walk.PutScalar(out);
        else
            PutChar(out, step.Object ? '{' : '[');
    }
}

// WriteJsonLayout with the layout chosen at run time.
template <class TWalk, CJsonLayoutOutput TOutput>
void WriteJsonLayout(TJsonLayout layout, TWalk& walk, TOutput& out, TJsonIndent indent = {})
{
    switch (layout) {
    case TJsonLayout::Compact:
        WriteJsonLayout<TJsonLayout::Compact>(walk, out, indent);
        break;
    case TJsonLayout::Tabbed:
        WriteJsonLayout<TJsonLayout::Tabbed>(walk, out, indent);
        break;
    case TJsonLayout::Spaced:
        WriteJsonLayout<TJsonLayout::Spaced>(walk, out, indent);
        break;
    }
}
