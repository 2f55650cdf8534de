// The lower bound of a node's text length (see the header).
#include "editor/io/TextLength.h"

#include <vector>

namespace {

// The fewest bytes the value of a node takes (containers: their brackets only).
uint64_t ValueLengthAtLeast(const TNodeStore& store, TNodeId node)
{
    switch (store.Kind(node)) {
    case jkUnknown:
        return 17;  // "[UNKNOWN VALUE]"
    case jkNumber:
        return 1;
    case jkString:
        return store.StringValue(node).size() + 2;
    case jkBoolean:
        return 4;
    case jkNull:
        return 4;
    case jkArray:
    case jkObject:
        return 2;
    }
    return 0;
}

}  // namespace

uint64_t TextLengthAtLeast(const TNodeStore& store, TNodeId node, bool formatted, uint64_t stopAbove)
{
    if (node == NoNode)
        return 0;
    uint64_t length = ValueLengthAtLeast(store, node);
    // One frame per open container: its node and the next child to count.
    struct TFrame {
        TNodeId Node;
        uint32_t Next;
    };
    std::vector<TFrame> stack;
    const auto open = [&](TNodeId n) {
        const TJsonKind kind = store.Kind(n);
        if ((kind == jkArray || kind == jkObject) && store.ChildCount(n) > 0)
            stack.push_back({n, 0});
    };
    open(node);
    while (!stack.empty() && length <= stopAbove) {
        TFrame& frame = stack.back();
        const TNodeId parent = frame.Node;
        const uint32_t row = frame.Next++;
        const TNodeId child = store.ChildAt(parent, row);
        if (child == NoNode) {
            stack.pop_back();
            continue;
        }
        if (row > 0)
            ++length;  // ','
        if (formatted)
            length += 1 + stack.size();  // the line break and one TAB per open container
        if (store.Kind(parent) == jkObject)
            length += store.Name(child).size() + (formatted ? 4 : 3);  // quotes and ":" or ": "
        length += ValueLengthAtLeast(store, child);
        open(child);  // invalidates frame
    }
    return length;
}
