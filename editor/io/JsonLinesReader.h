// Reading JSON Lines text (one JSON value per line) straight into the node store.
//
// The document's root node is an array with one element per line. Each line is read on its own by
// the reader of a whole text (ReadJsonValue, json/JsonReader.h, with the store's sink), so a value in a
// line follows exactly the rules, relaxations and messages of a JSON document; a message's line
// number is the line's number in the file. A line that does not hold exactly one value (nothing but
// whitespace, a refused value, text after the value) is no error of the read: its text becomes an
// unparsed line, a string node holding the line's bytes, and the refusal is listed with its line
// number. Blank lines at the end of the text are no lines: they are the tail, kept as bytes.
//
// Every line keeps its place in the text (TJsonLine: offset and length, its line end included), so
// that a writer can copy the lines that were not changed byte for byte (JsonLinesWriter.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Progress.h"
#include "editor/io/NodeTreeReader.h"
#include "editor/store/NodeStore.h"

// One line of JSON Lines text as it was read.
struct TJsonLine {
    uint64_t Offset = 0;  // where the line starts in the text
    uint64_t Length = 0;  // its bytes, line end ("\n" or "\r\n") included; none for a last line without one
    TNodeId Top = NoNode; // the node of its value, or its unparsed line node
    bool Unparsed = false;
    // The line's subtree changed since it was read, or its node went: it is written from the nodes.
    bool Changed = false;
};

// A line that did not hold one value, by its 1-based number, with the reader's message.
struct TJsonLineError {
    uint64_t Line = 0;
    std::string Message;
};

// What ReadJsonLinesIntoStore read: the root node (a detached array) and its lines, in text order.
struct TJsonLinesRead {
    TNodeId Root = NoNode;
    std::vector<TJsonLine> Lines;
    // The refused lines, the first MaxLineErrors of them; ErrorCount counts them all.
    std::vector<TJsonLineError> Errors;
    size_t ErrorCount = 0;
    // The blank lines at the end of the text start here (the text's length when there are none).
    uint64_t TailOffset = 0;
    static constexpr size_t MaxLineErrors = 1000;
};

// Reads `text` as JSON Lines into `store`: the root node, named `rootName`, is a detached array
// whose elements are the lines' values (and unparsed lines), for the caller to own. Raises only
// what is no refusal of a line (no memory left, ECancelled from `progress`, whose Done() follows the
// bytes read from `progressBase` on); nothing is left behind then. A large text is read on two
// threads when a core is free (ReadJsonIntoStore's rule, `threads` decides it instead): the lines
// are scanned on the second while this one builds the nodes; the nodes, ids and errors are the same.
[[nodiscard]] TJsonLinesRead ReadJsonLinesIntoStore(TNodeStore& store, std::string_view text,
                                                    std::string_view rootName, TProgress* progress = nullptr,
                                                    uint64_t progressBase = 0,
                                                    TReaderThreads threads = TReaderThreads::Auto);

// The text of an unparsed line: its bytes without the line end.
[[nodiscard]] std::string_view JsonLineContent(std::string_view lineWithEnd);
// The line end of a line's bytes: "\n", "\r\n" or nothing.
[[nodiscard]] std::string_view JsonLineEnd(std::string_view lineWithEnd);
