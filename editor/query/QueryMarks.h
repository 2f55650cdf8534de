// The marks "Show only results" sets: every node that is neither a query result nor an ancestor of
// one hidden, the ancestors expanded. Worked out apart from the store, as the filter's marks are, so
// that a large document's are worked out on a worker and set in one flag change (ApplyFilterMarks).
#pragma once

#include <span>

#include "editor/tree/TreeFilter.h"

class TProgress;

// Fills `marks` for `results` (node ids; those that no longer name an attached node are passed
// over): the changes to the hidden and expanded flags, and the hidden nodes there will be. Reads the
// store only; `progress` (may be null) counts the results and then the nodes, and is checked for a
// cancel (ECancelled).
void ComputeQueryResultMarks(const TNodeStore& store, std::span<const TNodeId> results, TFilterMarks& marks,
                             TProgress* progress);
