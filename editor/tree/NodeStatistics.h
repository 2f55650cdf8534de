// Node statistics: counts of a subtree's nodes by kind, a few sizes, the deepest nesting, and the
// report text the statistics window shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "editor/store/NodeStore.h"

// All counters start at 0. Sizes are 64-bit so a document of several gigabytes is counted right.
struct TNodeStatistics {
    int64_t NullCount = 0;
    int64_t FloatCount = 0;   // number nodes holding a float
    int64_t IntCount = 0;     // number nodes holding an integer
    int64_t StringCount = 0;
    int64_t BoolCount = 0;
    int64_t ArrayCount = 0;
    int64_t ObjectCount = 0;
    int64_t NamedCount = 0;          // children of object nodes met (the keys)
    int64_t NamesLength = 0;         // bytes of those children's names
    int64_t StringValuesLength = 0;  // bytes of the string nodes' values
    int64_t Level = 0;               // working value of the walk
    int64_t MaxLevel = 0;            // array and object nodes on the deepest way down, both ends included

    [[nodiscard]] int64_t TotalNodes() const
    {
        return ObjectCount + ArrayCount + StringCount + FloatCount + IntCount + BoolCount + NullCount;
    }
};

// Adds the counts of `node` and everything below it to `statistics`, following the store's child
// lists (collapsed and hidden nodes included). The start node counts by its kind but its own name
// does not. A node of kind jkUnknown is not counted and its children are not visited (its name
// still counts as a key when its parent is an object).
void CountNodeStatistics(const TNodeStore& store, TNodeId node, TNodeStatistics& statistics);

// The report: "File: ", "Node: ", the counts under labels of 26 characters, lines joined by line
// feeds, no line feed after the last.
[[nodiscard]] std::string NodeStatisticsText(std::string_view fileName, std::string_view nodePath,
                                             const TNodeStatistics& statistics);
