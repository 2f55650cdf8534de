// A quick lower bound of the length of a node's generated JSON text, read from the node store
// without writing the text: the page change uses it to show the text view's too-large placeholder
// without generating (and throwing away) the whole text of a large document.
#pragma once

#include <cstdint>

#include "editor/store/NodeStore.h"

// At most the length in bytes of the node's text in the tab-indented (`formatted`) or compact layout.
// Each token counts with its fewest bytes: a string or name its raw bytes and quotes (escapes only
// lengthen it), a number one digit, the punctuation, and in the tab-indented layout each line's
// break and indentation. The walk stops, returning what it has counted, as soon as the count passes
// `stopAbove`, so deciding that a text is too large costs only about that many bytes of nodes.
// 0 for NoNode.
[[nodiscard]] uint64_t TextLengthAtLeast(const TNodeStore& store, TNodeId node, bool formatted, uint64_t stopAbove);
