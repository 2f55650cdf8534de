// Writing a JSON Lines document: one value per line in the compact layout, "\n" after each; a line
// not changed since it was read is copied byte for byte from the text it was read from.
//
// TJsonLinesState is what a JSON Lines document keeps of the text it was read from: every line's
// place in that text and its node (TJsonLine), the blank lines at the end, and where the text is
// (TJsonLinesSource). A line is changed when anything in its node's subtree changes; the document
// tells the state of every change of its store (MarkChangedAt), so "unchanged" is exact, and a change
// undone still counts as a change (the line is then written from its nodes, in the compact layout).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileReplace.h"
#include "base/Progress.h"
#include "base/TextSink.h"
#include "editor/io/JsonLinesReader.h"
#include "editor/store/NodeStore.h"

// Where the lines' bytes are: the text itself (read from the page "Text", or a file short enough to
// keep), or the file they were read from while it still has the stamp it had then.
struct TJsonLinesSource {
    std::shared_ptr<const std::string> Text;
    // The text, kept by the caller while the lines are written (a tool's mapped file).
    std::optional<std::string_view> View;
    std::string FileName;
    std::optional<TFileStamp> Stamp;
};

class TJsonLinesState {
public:
    // Takes over the lines read (their nodes are the root's children), the tail's bytes and the source.
    void Take(std::vector<TJsonLine> lines, std::string tail, TJsonLinesSource source);
    void Clear();
    // The source is another file holding the same bytes (a save that copied the file whole).
    void SetSource(TJsonLinesSource source) { FSource = std::move(source); }
    // Adds the unparsed lines of `old` whose nodes are not among these lines, as changed lines: a
    // tree replaced inside an undo step may come back, and its unparsed lines are still written as
    // their text.
    void KeepUnparsedOf(const TJsonLinesState& old);
    [[nodiscard]] bool Empty() const { return FLines.empty() && FTail.empty(); }
    [[nodiscard]] const std::vector<TJsonLine>& Lines() const { return FLines; }
    [[nodiscard]] const std::string& Tail() const { return FTail; }
    [[nodiscard]] const TJsonLinesSource& Source() const { return FSource; }
    // The line whose node `top` is; nullptr for a node that is no line read (a new one).
    [[nodiscard]] const TJsonLine* LineOfTop(TNodeId top) const;
    // The node is an unparsed line's.
    [[nodiscard]] bool IsUnparsed(TNodeId node) const
    {
        const TJsonLine* line = LineOfTop(node);
        return line && line->Unparsed;
    }
    // Something in the subtree of `node` changed (its record, its children): the line that holds it
    // is changed. `root` is the document's root node (the lines' parent).
    void MarkChangedAt(const TNodeStore& store, TNodeId root, TNodeId node);
    // The node was freed: its id may name another node later, which is no line read.
    void NodeFreed(TNodeId node);

private:
    std::vector<TJsonLine> FLines;
    std::vector<uint32_t> FByTop;  // indexes of FLines in the order of their nodes' ids
    std::string FTail;
    TJsonLinesSource FSource;
    TJsonLine* FindLine(TNodeId top);
};

// Writes the document's text as JSON Lines: the children of `root` (an array) one per line, each
// copied from the source when it is a line read and not changed, else in the compact layout with
// its own line end ("\n" for a new line; a last line without one gets one when lines follow it);
// an unparsed line as its text; then the tail. A root that is no array is written as one line. With
// `reformat`, every line is written from its nodes (unparsed lines still as their text). Answers the
// lines as written (their places in the text written, nothing changed), for the state to take over
// once the text is the document's. Raises EJSON (a repeated member name), ECancelled, what the sink
// raises, and std::runtime_error when the source file is no longer the one read.
[[nodiscard]] std::vector<TJsonLine> WriteJsonLines(const TNodeStore& store, TNodeId root, const TJsonLinesState& state,
                                                    IJsonTextSink& sink, TProgress* progress = nullptr,
                                                    bool reformat = false);
// WriteJsonLines into a string.
[[nodiscard]] std::string JsonLinesText(const TNodeStore& store, TNodeId root, const TJsonLinesState& state);
