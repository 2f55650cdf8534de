// The JSON text of a node, written straight from the node store by the one layout writer
// (json/JsonLayoutWriter.h) over a walk of the nodes: byte for byte the text the value-tree writers
// give for the node's value tree (TJsonDocument::GetNodeJsonData), without building that tree. The text goes out in large pieces
// to a sink (a string, a file, a pipe), so a document of any size is written with a buffer of
// 1 MiB on top of the store.
//
// The writer only reads the store, keeps no state of its own between calls and touches nothing
// shared, so it may run on a worker thread while nobody changes the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Progress.h"
#include "base/TextSink.h"
#include "editor/store/NodeStore.h"
#include "json/JsonErrors.h"
#include "json/JsonLayoutWriter.h"

// Raised when the tab-indented text of a very deeply nested node would be too large to generate (see
// MaxTabbedIndentation); its compact text can be generated.
class ETabbedLayoutTooLarge : public EJSON {
public:
    using EJSON::EJSON;
};

// The tab-indented layout puts one TAB per open container before every line, so its size grows with
// the square of the nesting depth: 20,000 nested arrays (40 KB compact) take 400 MB, and 100,000 take
// 10 GB. A text whose indentation alone would pass MaxTabbedIndentation bytes at more than
// MaxAverageIndentation TABs a line is refused. Documents of ordinary depth, however large, average a
// few TABs a line and are always written; nested arrays up to about 8,000 levels deep are too.
inline constexpr uint64_t MaxTabbedIndentation = 64ull * 1024 * 1024;
inline constexpr uint64_t MaxAverageIndentation = 64;

// Writes the JSON text of `node` and its subtree to `sink`: tab-indented when `formatted`, else
// compact. Nothing for NoNode or a node of a kind outside TJsonKind (its subtree included, as for a
// child of such a kind). Raises:
// - ETabbedLayoutTooLarge (formatted only), before any byte reaches the sink;
// - EJSON "Duplicate object member: "<name>"" when two children of one object node carry the same
//   name (the first such child in tree order is named, as GetNodeJsonData does); the sink may have
//   taken part of the text then, which the caller drops;
// - ECancelled when `progress` is cancelled, and whatever the sink raises.
// `progress` advances by one for every node written (its total is the caller's to set, for instance
// to the store's NodeCount() for the document's root node).
void WriteNodeJson(const TNodeStore& store, TNodeId node, bool formatted, IJsonTextSink& sink,
                   TProgress* progress = nullptr);

// Whether WriteNodeJsonOfReadText may skip the repeated-name check.
enum class TMemberNames { Check, CheckedByReader };
// WriteNodeJson for nodes exactly as the reader built them from text (ReadJsonIntoStore, nothing
// changed since): the reader refuses repeated member names, so with CheckedByReader they are not
// looked for again. Anything else must use WriteNodeJson.
void WriteNodeJsonOfReadText(const TNodeStore& store, TNodeId node, bool formatted, IJsonTextSink& sink,
                             TMemberNames names, TProgress* progress = nullptr);

// WriteNodeJsonOfReadText in any layout (`indent` as WriteJsonLayout takes it: the spaced layout's
// width). Only the tab-indented layout is checked for its size (ETabbedLayoutTooLarge).
void WriteNodeJsonLayout(const TNodeStore& store, TNodeId node, TJsonLayout layout, TJsonIndent indent,
                         IJsonTextSink& sink, TMemberNames names, TProgress* progress = nullptr);

// WriteNodeJson into a string.
[[nodiscard]] std::string NodeJsonText(const TNodeStore& store, TNodeId node, bool formatted);

// Writes the text of `node` (WriteNodeJson) to the file `path`, streamed into a temporary file that
// replaces `path` only once it is complete (WriteFileReplacing: permissions, links and the refusals
// of that function). Answers false with the reason in `error` ("Unable to write file ...") when the
// file cannot be written. The writer's own exceptions pass to the caller unchanged, ECancelled, EJSON
// (ETabbedLayoutTooLarge included) and std::bad_alloc; the temporary file is removed first and
// `path` is left as it was.
[[nodiscard]] bool WriteNodeJsonFile(const std::string& path, const TNodeStore& store, TNodeId node, bool formatted,
                                     TProgress* progress, std::string& error);
