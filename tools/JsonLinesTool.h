// treebrace-json and JSON Lines: the options --jsonl and --to=json|jsonl, and the reading, checking
// and writing of a JSON Lines text (one value per line) with the editor's reader and writer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/TextSink.h"
#include "editor/document/DocumentKind.h"
#include "editor/store/NodeStore.h"

struct TJsonLinesToolOptions {
    bool ForceLines = false;            // --jsonl: the input is JSON Lines whatever its name
    std::optional<TDocumentKind> To;    // --to=json / --to=jsonl: the kind written
};

// Takes the argument when it is one of the JSON Lines options; `error` tells a wrong value.
[[nodiscard]] bool ParseJsonLinesArgument(std::string_view arg, TJsonLinesToolOptions& options, std::string& error);

// The input `file` is read as JSON Lines: --jsonl, --to=json, or a name that implies it (*.jsonl,
// *.ndjson, *.jsonlines).
[[nodiscard]] bool ReadsJsonLines(const TJsonLinesToolOptions& options, const std::string& file);

// What a run needs of the tool: the exit codes, and the writing of a document to the output (false
// when it failed, the user told).
struct TJsonLinesRun {
    const std::string& File;
    bool NameFile;    // error lines start with the file's name (several files)
    bool Check;       // --check: read, report, write nothing
    bool Compact;     // --layout=compact
    bool Tabbed;      // --layout=tabbed (the default), else spaced
    size_t Indent;    // the spaced layout's width
    int ExitNotJson;  // the exit codes of the tool
    int ExitUsage;
    std::function<bool(const std::function<void(IJsonTextSink&)>&)> WriteDocument;
};

// Reads `text` as JSON Lines and checks it or writes it: as lines (each copied as it is, or
// reformatted in the compact layout with --layout=compact), or with --to=json as one array in the
// chosen layout. Every refused line is told as FILE:LINE: message; the answer is the exit code.
[[nodiscard]] int RunJsonLinesText(const TJsonLinesToolOptions& options, std::string_view text, const TJsonLinesRun& run);

// --to=jsonl for a JSON document read into `store`: the elements of its root array written one per
// line in the compact layout (any other root value as one line).
[[nodiscard]] bool WriteAsJsonLines(const TNodeStore& store, TNodeId root, const TJsonLinesRun& run);
