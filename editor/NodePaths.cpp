// Node paths in the three notations.
#include "editor/NodePaths.h"

#include <charconv>
#include <vector>

namespace {

std::string_view Prefix(TJsonPathFormat format)
{
    return format == TJsonPathFormat::jpfJsonCpp ? std::string_view("root") : std::string_view("$");
}

// Appends the segment that names `node` under `parent`.
void AppendSegment(const TNodeStore& store, TNodeId parent, TNodeId node, TJsonPathFormat format, std::string& out)
{
    if (store.Kind(parent) == jkObject) {
        const std::string_view name = store.Name(node);
        switch (format) {
        case TJsonPathFormat::jpfBracket:
            out += "['";
            out += name;
            out += "']";
            break;
        case TJsonPathFormat::jpfJsonCpp:
            out += "[\"";
            out += name;
            out += "\"]";
            break;
        default:
            out += '.';
            out += name;
            break;
        }
    } else {
        char buf[16];
        const auto res = std::to_chars(buf, buf + sizeof buf, store.RowOf(node));
        out += '[';
        out.append(buf, res.ptr);
        out += ']';
    }
}

// True when `node` is named by a segment: it has a parent, and that parent is not the invisible root.
bool HasSegment(const TNodeStore& store, TNodeId node)
{
    const TNodeId parent = store.ParentOf(node);
    return parent != NoNode && parent != TNodeStore::Root();
}

}  // namespace

std::string GetNodePath(const TNodeStore& store, TNodeId node, TJsonPathFormat format)
{
    if (!store.IsValid(node) || node == TNodeStore::Root())
        return {};
    // The way up, collected once; the text is then written front to back.
    thread_local std::vector<TNodeId> way;
    way.clear();
    for (TNodeId n = node; HasSegment(store, n); n = store.ParentOf(n))
        way.push_back(n);
    std::string path(Prefix(format));
    for (auto it = way.rbegin(); it != way.rend(); ++it)
        AppendSegment(store, store.ParentOf(*it), *it, format, path);
    return path;
}

void ForEachNodePath(const TNodeStore& store, TNodeId top, TJsonPathFormat format,
                     const std::function<void(TNodeId node, std::string_view path)>& visit)
{
    if (!store.IsValid(top) || top == TNodeStore::Root())
        return;
    std::string path = GetNodePath(store, top, format);
    // One frame per open container: the node, the next child to visit, the path length of the node.
    struct TFrame {
        TNodeId Node;
        uint32_t Next;
        size_t PathLength;
    };
    std::vector<TFrame> stack;
    visit(top, path);
    stack.push_back({top, 0, path.size()});
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        const TNodeId child = store.ChildAt(frame.Node, frame.Next++);
        if (child == NoNode) {
            stack.pop_back();
            continue;
        }
        path.resize(frame.PathLength);
        AppendSegment(store, frame.Node, child, format, path);
        visit(child, path);
        if (store.ChildCount(child) > 0)
            stack.push_back({child, 0, path.size()});  // `frame` is not used after this
    }
}
