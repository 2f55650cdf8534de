// Tree expansion: by levels, by a budget of visible nodes, everything below a node, and the
// expansion of a freshly loaded tree. Only the expanded flags change, never the document.
#pragma once

#include <cstdint>

#include "editor/store/NodeStore.h"

// Expands `node` and, for n >= 2, the nodes below it down to n levels (n = 1: the node only).
// Nothing happens for n < 1. Nodes already expanded deeper down stay as they are. No update bracket.
void ExpandLevels(TNodeStore& store, TNodeId node, int32_t levels);

// Breadth first by whole levels from `start` (which counts as one shown node): opens one more level
// while the nodes it would show keep the count at or below `maxNodes`, at most `maxLevels` levels.
// A level that would overflow the budget is not opened at all. Root() may be the start: it counts
// as one node and one level but is never expanded itself.
void ExpandWithinBudget(TNodeStore& store, TNodeId start, int32_t maxLevels, int32_t maxNodes);

// Expands (collapses) `node` and every node below it; NoNode means the whole tree. Inside an update
// bracket.
void ExpandAll(TNodeStore& store, TNodeId node);
void CollapseAll(TNodeStore& store, TNodeId node);

// The expansion of a freshly loaded tree: ExpandWithinBudget(Root(), autoExpandLevelsCount,
// autoExpandNodesCount).
void AutoExpandTree(TNodeStore& store, int32_t levels, int32_t nodes);
