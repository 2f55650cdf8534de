// Reading JSON text straight into the node store.
//
// ReadJsonIntoStore is a sink of the reader's grammar (ReadJsonValue, json/JsonReader.h) that builds
// the nodes as the values are read, with no value tree in between: the nodes are exactly those that
// ParseJsonText followed by TJsonDocument::AddNodeFromJson would build (the same kinds, numbers as the
// reader classifies them, the same strings), and the refusals are the reader's own, with the same
// messages, line and Pos, a repeated member name included ("Duplicate object member: ...", checked
// when the member's value is read, as the value tree does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Progress.h"
#include "editor/store/NodeStore.h"
#include "json/JsonReader.h"

// Reads the first value of `text` into `store` as a detached subtree whose top node is named `name`,
// and returns its top node; NoNode when the text holds only whitespace. Raises EScannerError,
// EJSONParser or EJSON; every node built so far is freed (through DeleteNode) before the error leaves.
// With `progress`, its Done() follows the bytes read (from `progressBase` on, in steps of
// kJsonProgressStep), and a cancelled progress stops the read with ECancelled, nothing left behind.
// A large text is scanned on a second thread (ReadJsonValueOnTwoThreads), when the machine has a core
// to spare, while the calling thread builds the nodes; the nodes, their ids and the errors are the
// same either way. `threads` decides it instead (tests and benchmarks), and `batches` sets how the
// two threads hand the events over (json/JsonTwoThreadReader.h; small ones cross many handovers).
// With `valueEnd`, it receives the offset where the reading stopped (ReadJsonValue's answer), so
// that JsonTextFollows tells whether text the reader ignored follows the value.
enum class TReaderThreads { Auto, One, Two };
struct TTwoThreadReadOptions;
[[nodiscard]] TNodeId ReadJsonIntoStore(TNodeStore& store, std::string_view text, std::string_view name,
                                        TProgress* progress = nullptr, uint64_t progressBase = 0,
                                        TReaderThreads threads = TReaderThreads::Auto,
                                        const TTwoThreadReadOptions* batches = nullptr, size_t* valueEnd = nullptr);
