// Node statistics: the iterative count and the report text.
#include "editor/tree/NodeStatistics.h"

#include <algorithm>
#include <vector>

// Walks a subtree with an explicit stack instead of recursion, so deep nesting uses heap rather
// than call stack, and turns the resulting counters into a plain text report. Counting adds to
// whatever the caller's statistics already hold, so a fresh total needs a fresh struct. An invalid
// id or the root leaves them unchanged.
void CountNodeStatistics(const TNodeStore& store, TNodeId node, TNodeStatistics& statistics)
{
    if (!store.IsValid(node) || node == TNodeStore::Root())
        return;
    // Each open container with its next child; the stack depth is the working Level.
    struct TFrame {
        TNodeId Node;
        uint32_t Next;
        bool IsObject;
    };
    std::vector<TFrame> stack;
    TNodeStatistics& s = statistics;
    // Counts one node; a container is opened (Level + 1) for its children.
    const auto visit = [&](TNodeId n) {
        switch (store.Kind(n)) {
        case jkUnknown: return;
        case jkNumber:
            ++(store.IsFloat(n) ? s.FloatCount : s.IntCount);
            return;
        case jkString:
            ++s.StringCount;
            s.StringValuesLength += int64_t(store.StringValue(n).size());
            return;
        case jkBoolean: ++s.BoolCount; return;
        case jkNull: ++s.NullCount; return;
        case jkArray:
        case jkObject: {
            const bool isObject = store.Kind(n) == jkObject;
            ++(isObject ? s.ObjectCount : s.ArrayCount);
            // Level rises with each push and falls with each pop, so it ends where it began. For
            // {"a":[1]} it goes 1, 2, 1, 0 and MaxLevel stays 2; an empty container still counts
            // as a level.
            ++s.Level;
            s.MaxLevel = std::max(s.MaxLevel, s.Level);
            stack.push_back({n, 0, isObject});
            return;
        }
        }
    };
    visit(node);
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        // Next advances before the child is visited, because a push in visit can reallocate the
        // stack and leave the frame reference dangling.
        const TNodeId child = store.ChildAt(frame.Node, frame.Next++);
        if (child == NoNode) {
            stack.pop_back();
            --s.Level;
            continue;
        }
        if (frame.IsObject) {
            ++s.NamedCount;
            s.NamesLength += int64_t(store.Name(child).size());
        }
        visit(child);  // may push: `frame` is not used after this
    }
}

std::string NodeStatisticsText(std::string_view fileName, std::string_view nodePath,
                               const TNodeStatistics& statistics)
{
    const TNodeStatistics& s = statistics;
    std::string text;
    // The line feed comes before the label, so the text ends without one, and a lone '\n' added
    // between groups shows as a blank line.
    const auto line = [&](std::string_view label, int64_t value) {
        text += '\n';
        text += label;
        text += std::to_string(value);
    };
    text += "File: ";
    text += fileName;
    text += "\nNode: ";
    text += nodePath;
    text += '\n';
    line("total nodes:              ", s.TotalNodes());
    line("object nodes:             ", s.ObjectCount);
    line("array nodes:              ", s.ArrayCount);
    line("string nodes:             ", s.StringCount);
    line("float nodes:              ", s.FloatCount);
    line("int nodes:                ", s.IntCount);
    line("bool nodes:               ", s.BoolCount);
    line("null nodes:               ", s.NullCount);
    text += '\n';
    line("named nodes (keys):       ", s.NamedCount);
    line("total names length:       ", s.NamesLength);
    line("string vals total length: ", s.StringValuesLength);
    text += '\n';
    line("maximum nesting level:    ", s.MaxLevel);
    return text;
}
