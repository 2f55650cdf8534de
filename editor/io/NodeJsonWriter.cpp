// The JSON text of a node straight from the node store: the node store's walk for the one layout
// writer (json/JsonLayoutWriter.h), its output to a sink, and the checks before writing. Every walk
// keeps its own stack of open containers, so the depth of a document costs heap, never call stack.
#include "editor/io/NodeJsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "base/FileReplace.h"
#include "base/TextHash.h"
#include "json/FpjsonUtils.h"
#include "json/JsonEscapes.h"

namespace {

bool IsKnownKind(TJsonKind kind) { return uint32_t(kind) <= uint32_t(jkObject); }
bool IsContainerKind(TJsonKind kind) { return kind == jkArray || kind == jkObject; }

[[noreturn]] void RaiseDuplicate(std::string_view name)
{
    throw EJSON("Duplicate object member: \"" + std::string(name) + "\"");
}

// The first repeated member name in the order GetNodeJsonData meets them: tree order, each child
// checked against the siblings before it, before its own children are looked at. Raises EJSON for
// it; returns when there is none. Only called once a repetition is known (or before a refusal), so
// it may be slow.
void RaiseFirstDuplicate(const TNodeStore& store, TNodeId top)
{
    struct TFrame {
        TNodeId Node;
        uint32_t Next;
        std::unordered_set<std::string_view> Seen;
    };
    std::vector<TFrame> stack;
    const auto push = [&](TNodeId n) {
        if (IsContainerKind(store.Kind(n)) && store.ChildCount(n) > 0)
            stack.push_back({n, 0, {}});
    };
    if (!IsKnownKind(store.Kind(top)))
        return;
    push(top);
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        const TNodeId child = store.ChildAt(frame.Node, frame.Next++);
        if (child == NoNode) {
            stack.pop_back();
            continue;
        }
        if (!IsKnownKind(store.Kind(child)))
            continue;
        if (store.Kind(frame.Node) == jkObject && !frame.Seen.insert(store.Name(child)).second)
            RaiseDuplicate(store.Name(child));
        push(child);  // invalidates frame
    }
}

// Raises ETabbedLayoutTooLarge when the tab-indented text of `top` (a container) is refused, counting
// its indentation line by line as it would be written.
void CheckTabbedIndentation(const TNodeStore& store, TNodeId top, TProgress* progress)
{
    uint64_t lines = 2;  // the opening line and the closing bracket, both at the left margin
    uint64_t tabs = 0;
    uint64_t depth = 0;
    struct TFrame {
        const TNodeId* Next;
        const TNodeId* End;
    };
    std::vector<TFrame> stack;
    const auto push = [&](TNodeId n) {
        const std::span<const TNodeId> children = store.Children(n);
        if (!children.empty())
            stack.push_back({children.data(), children.data() + children.size()});
    };
    push(top);
    uint32_t sinceCheck = 0;
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.Next == frame.End) {
            stack.pop_back();
            continue;
        }
        const TNodeId child = *frame.Next++;
        const TJsonKind kind = store.Kind(child);
        if (!IsKnownKind(kind))
            continue;
        // The child's line, and a container's closing line, start with one TAB per open container.
        const bool container = IsContainerKind(kind);
        const uint64_t childLines = container ? 2 : 1;
        lines += childLines;
        tabs += childLines * stack.size();
        depth = std::max<uint64_t>(depth, stack.size());
        if (container)
            push(child);  // invalidates frame
        if (progress && ++sinceCheck == 65536) {
            sinceCheck = 0;
            progress->CheckCancelled();
        }
    }
    if (tabs > MaxTabbedIndentation && tabs > MaxAverageIndentation * lines) {
        // A repeated name is the first thing the value-tree way meets, before the layout.
        RaiseFirstDuplicate(store, top);
        throw ETabbedLayoutTooLarge(
            "The document is nested too deeply for the tab-indented layout: nested " + std::to_string(depth + 1) +
            " levels deep, its text would hold " + std::to_string(tabs) +
            " bytes of indentation. Switch formatted output off (setting generateFormatted) to generate its "
            "compact text.");
    }
}

// The output of the node writer: a buffer handed to the sink in pieces. It starts small (a node's text
// is often short) and doubles with each full piece up to BufferSize, the size of the pieces of a long
// text. `progress` is asked about cancellation before each piece.
class TSinkOutput {
public:
    TSinkOutput(IJsonTextSink& sink, TProgress* progress)
        : FSink(sink), FProgress(progress), FBuffer(std::make_unique_for_overwrite<char[]>(FirstBufferSize))
    {
    }

    // Room for `n` bytes at the end of the buffer.
    char* Room(size_t n)
    {
        if (FCapacity - FPos >= n) [[likely]]
            return FBuffer.get() + FPos;
        return Refill(n);
    }
    void Advance(size_t n) { FPos += n; }

    void Flush()
    {
        if (FPos == 0)
            return;
        if (FProgress)
            FProgress->CheckCancelled();
        FSink.Write(std::string_view(FBuffer.get(), FPos));
        FPos = 0;
    }

private:
    static constexpr size_t FirstBufferSize = size_t(16) << 10;
    static constexpr size_t BufferSize = size_t(1) << 20;

    IJsonTextSink& FSink;
    TProgress* FProgress;
    std::unique_ptr<char[]> FBuffer;
    size_t FCapacity = FirstBufferSize;
    size_t FPos = 0;

    [[gnu::noinline]] char* Refill(size_t n)
    {
        Flush();
        if (n > FCapacity || FCapacity < BufferSize) {
            FCapacity = std::max(n, std::min(BufferSize, FCapacity * 2));
            FBuffer = std::make_unique_for_overwrite<char[]>(FCapacity);
        }
        return FBuffer.get();
    }
};

// The node store's walk for the layout writer (json/JsonLayoutWriter.h). A child of a kind outside
// TJsonKind is no item (its subtree neither). With `checkNames`, an object whose children repeat a
// name raises EJSON when it is opened (the first repetition of the whole text named, see
// RaiseFirstDuplicate). `progress` advances by one for every node.
class TNodeStoreWalk {
public:
    TNodeStoreWalk(const TNodeStore& store, TNodeId top, bool checkNames, TProgress* progress)
        : FStore(store), FTop(top), FCheckNames(checkNames), FProgress(progress)
    {
    }

    TJsonWalkStep Top()
    {
        const TJsonKind kind = FStore.Kind(FTop);
        if (!IsKnownKind(kind))
            return {TJsonWalkEvent::End, false, false, false, 0};
        FItem = FTop;
        FItemKind = kind;
        Counted();
        if (!IsContainerKind(kind))
            return {TJsonWalkEvent::Scalar, false, true, false, 0};
        Open(FTop, kind);
        return {TJsonWalkEvent::Open, kind == jkObject, true, false, 0};
    }

    [[gnu::always_inline]] TJsonWalkStep Next()
    {
        if (FStack.empty()) {
            if (FProgress && FUncounted != 0) {
                FProgress->Advance(FUncounted);
                FUncounted = 0;
            }
            return {TJsonWalkEvent::End, false, false, false, 0};
        }
        TFrame& frame = FStack.back();
        while (frame.Next != frame.End && !IsKnownKind(FStore.Kind(*frame.Next)))
            ++frame.Next;
        const size_t depth = FStack.size();
        const bool first = !frame.Any;
        if (frame.Next == frame.End) {
            const TJsonWalkStep step{TJsonWalkEvent::Close, frame.IsObject, first, false, depth - 1};
            FStack.pop_back();
            return step;
        }
        const TNodeId child = *frame.Next++;
        frame.Any = true;
        const bool named = frame.IsObject;
        const TJsonKind kind = FStore.Kind(child);
        FItem = child;
        FItemKind = kind;
        Counted();
        if (IsContainerKind(kind)) {
            Open(child, kind);  // invalidates frame
            return {TJsonWalkEvent::Open, kind == jkObject, first, named, depth};
        }
        return {TJsonWalkEvent::Scalar, false, first, named, depth};
    }

    template <class TOutput>
    [[gnu::always_inline]] void PutName(TOutput& out, std::string_view tail)
    {
        PutQuoted(out, FStore.Name(FItem), tail);
    }

    template <class TOutput>
    void PutScalar(TOutput& out)
    {
        const TNodeId node = FItem;
        switch (FItemKind) {
        case jkNumber:
            if (FStore.IsFloat(node)) {
                char* d = out.Room(MaxFloatJsonTextLength);
                out.Advance(size_t(WriteFloatJsonText(d, FStore.FloatValue(node)) - d));
            } else if (FStore.IntIsUnsigned(node)) {
                PutInteger(out, uint64_t(FStore.IntValue(node)));
            } else {
                PutInteger(out, FStore.IntValue(node));
            }
            break;
        case jkString:
            PutQuoted(out, FStore.StringValue(node), {});
            break;
        case jkBoolean:
            if (FStore.IntValue(node) != 0)
                PutJsonBytes(out, "true", 4);
            else
                PutJsonBytes(out, "false", 5);
            break;
        case jkNull:
            PutJsonBytes(out, "null", 4);
            break;
        default:  // jkUnknown
            PutJsonBytes(out, "\"[UNKNOWN VALUE]\"", 17);
            break;
        }
    }

private:
    struct TFrame {
        const TNodeId* Next;
        const TNodeId* End;
        bool IsObject;
        bool Any;  // an item was visited
    };

    const TNodeStore& FStore;
    TNodeId FTop;
    bool FCheckNames;
    TProgress* FProgress;
    std::vector<TFrame> FStack;
    TNodeId FItem = NoNode;
    TJsonKind FItemKind = jkUnknown;
    uint32_t FUncounted = 0;
    std::vector<TNodeId> FNameTable;  // open addressing, for the repeated-name check of wide objects

    void Counted()
    {
        if (++FUncounted == 16384 && FProgress) {
            FProgress->Advance(FUncounted);
            FUncounted = 0;
            FProgress->CheckCancelled();
        }
    }

    // A double quote, the escaped text, a double quote, then `tail`; short texts (most names and
    // values) that need no escape are checked, then copied in one go.
    template <class TOutput>
    [[gnu::always_inline]] static void PutQuoted(TOutput& out, std::string_view text, std::string_view tail)
    {
        const size_t n = text.size();
        if (n < 16) {
            const auto* p = reinterpret_cast<const unsigned char*>(text.data());
            size_t i = 0;
            while (i < n && kEscapeTable.Code[p[i]] == 0)
                ++i;
            if (i == n) {
                char* d = out.Room(n + 2 + tail.size());
                *d = '"';
                if (n != 0)  // an empty text may have no data pointer at all
                    std::memcpy(d + 1, p, n);
                d[n + 1] = '"';
                if (!tail.empty())
                    std::memcpy(d + n + 2, tail.data(), tail.size());
                out.Advance(n + 2 + tail.size());
                return;
            }
        }
        PutJsonQuoted(out, text, tail);
    }

    template <class TOutput, typename T>
    static void PutInteger(TOutput& out, T value)
    {
        char* d = out.Room(24);
        out.Advance(size_t(std::to_chars(d, d + 24, value).ptr - d));
    }

    void Open(TNodeId node, TJsonKind kind)
    {
        const bool isObject = kind == jkObject;
        const std::span<const TNodeId> children = FStore.Children(node);
        if (isObject && FCheckNames && HasRepeatedName(children))
            RaiseFirstDuplicate(FStore, FTop);
        FStack.push_back({children.data(), children.data() + children.size(), isObject, false});
    }

    // Whether two children (of a kind that is written) carry the same name.
    bool HasRepeatedName(std::span<const TNodeId> children)
    {
        const size_t n = children.size();
        if (n < 2)
            return false;
        if (n <= 8) {
            std::string_view names[8];
            size_t count = 0;
            for (const TNodeId child : children) {
                if (!IsKnownKind(FStore.Kind(child)))
                    continue;
                const std::string_view name = FStore.Name(child);
                for (size_t j = 0; j < count; ++j)
                    if (names[j] == name)
                        return true;
                names[count++] = name;
            }
            return false;
        }
        size_t size = 16;
        while (size < n * 2)
            size *= 2;
        FNameTable.assign(size, NoNode);
        const size_t mask = size - 1;
        for (const TNodeId child : children) {
            if (!IsKnownKind(FStore.Kind(child)))
                continue;
            const std::string_view name = FStore.Name(child);
            size_t i = HashText(name) & mask;
            while (FNameTable[i] != NoNode) {
                if (FStore.Name(FNameTable[i]) == name)
                    return true;
                i = (i + 1) & mask;
            }
            FNameTable[i] = child;
        }
        return false;
    }
};

}  // namespace

void WriteNodeJsonLayout(const TNodeStore& store, TNodeId node, TJsonLayout layout, TJsonIndent indent,
                         IJsonTextSink& sink, TMemberNames names, TProgress* progress)
{
    const bool checkNames = names == TMemberNames::Check;
    if (node == NoNode || !IsKnownKind(store.Kind(node)))
        return;
    if (layout == TJsonLayout::Tabbed && IsContainerKind(store.Kind(node)))
        CheckTabbedIndentation(store, node, progress);
    TSinkOutput out(sink, progress);
    TNodeStoreWalk walk(store, node, checkNames, progress);
    WriteJsonLayout(layout, walk, out, indent);
    out.Flush();
}

void WriteNodeJson(const TNodeStore& store, TNodeId node, bool formatted, IJsonTextSink& sink, TProgress* progress)
{
    WriteNodeJsonLayout(store, node, formatted ? TJsonLayout::Tabbed : TJsonLayout::Compact, {}, sink,
                        TMemberNames::Check, progress);
}

void WriteNodeJsonOfReadText(const TNodeStore& store, TNodeId node, bool formatted, IJsonTextSink& sink,
                             TMemberNames names, TProgress* progress)
{
    WriteNodeJsonLayout(store, node, formatted ? TJsonLayout::Tabbed : TJsonLayout::Compact, {}, sink, names,
                        progress);
}

std::string NodeJsonText(const TNodeStore& store, TNodeId node, bool formatted)
{
    std::string text;
    TStringJsonSink sink(text);
    WriteNodeJson(store, node, formatted, sink);
    return text;
}

bool WriteNodeJsonFile(const std::string& path, const TNodeStore& store, TNodeId node, bool formatted,
                       TProgress* progress, std::string& error)
{
    return WriteFileReplacing(
        path, [&](IJsonTextSink& sink) { WriteNodeJson(store, node, formatted, sink, progress); }, error);
}
