// The JSON text of a node straight from the node store. Every walk keeps its own stack of open
// containers, so the depth of a document costs heap, never call stack.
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

class TNodeWriter {
public:
    TNodeWriter(const TNodeStore& store, IJsonTextSink& sink, bool formatted, bool checkNames, TProgress* progress)
        : FStore(store), FSink(sink), FFormatted(formatted), FCheckNames(checkNames), FProgress(progress),
          FBuffer(std::make_unique_for_overwrite<char[]>(FirstBufferSize))
    {
    }

    void Write(TNodeId top)
    {
        const TJsonKind kind = FStore.Kind(top);
        if (!IsKnownKind(kind))
            return;
        if (!IsContainerKind(kind)) {
            WriteScalar(top, kind);
            Counted();
            Flush();
            return;
        }
        if (FFormatted)
            CheckTabbedIndentation(FStore, top, FProgress);
        FTop = top;
        Open(top, kind);
        while (!FStack.empty()) {
            TFrame& frame = FStack.back();
            while (frame.Next != frame.End && !IsKnownKind(FStore.Kind(*frame.Next)))
                ++frame.Next;
            if (frame.Next == frame.End) {
                const size_t depth = FStack.size() - 1;
                if (FFormatted) {
                    char* d = Room(2 + depth);
                    *d++ = '\n';
                    std::memset(d, '\t', depth);
                    d += depth;
                    *d++ = frame.IsObject ? '}' : ']';
                    FPos = size_t(d - FBuffer.get());
                } else {
                    PutChar(frame.IsObject ? '}' : ']');
                }
                FStack.pop_back();
                continue;
            }
            const TNodeId child = *frame.Next++;
            const bool isObject = frame.IsObject;
            const size_t depth = FStack.size();
            if (FFormatted) {
                char* d = Room(2 + depth);
                if (frame.Any)
                    *d++ = ',';
                *d++ = '\n';
                std::memset(d, '\t', depth);
                FPos = size_t(d + depth - FBuffer.get());
            } else if (frame.Any) {
                PutChar(',');
            }
            frame.Any = true;
            if (isObject)
                PutQuoted(FStore.Name(child), FFormatted ? std::string_view(": ", 2) : std::string_view(":", 1));
            const TJsonKind childKind = FStore.Kind(child);
            if (IsContainerKind(childKind))
                Open(child, childKind);  // invalidates frame
            else
                WriteScalar(child, childKind);
            Counted();
        }
        Counted();
        Flush();
    }

private:
    // The buffer starts small (a node's text is often short) and doubles with each full piece up to
    // BufferSize, the size of the pieces of a long text.
    static constexpr size_t FirstBufferSize = size_t(16) << 10;
    static constexpr size_t BufferSize = size_t(1) << 20;
    // Strings up to this length are escaped in one piece; longer ones a piece at a time.
    static constexpr size_t EscapePiece = BufferSize / 8;

    struct TFrame {
        const TNodeId* Next;
        const TNodeId* End;
        bool IsObject;
        bool Any;  // an item was written
    };

    const TNodeStore& FStore;
    IJsonTextSink& FSink;
    bool FFormatted;
    bool FCheckNames;
    TProgress* FProgress;
    std::unique_ptr<char[]> FBuffer;
    size_t FCapacity = FirstBufferSize;
    size_t FPos = 0;
    std::vector<TFrame> FStack;
    TNodeId FTop = NoNode;
    uint32_t FUncounted = 0;
    std::vector<TNodeId> FNameTable;  // open addressing, for the repeated-name check of wide objects

    void Flush()
    {
        if (FPos == 0)
            return;
        if (FProgress)
            FProgress->CheckCancelled();
        FSink.Write(std::string_view(FBuffer.get(), FPos));
        FPos = 0;
    }
    // Room for `n` (at most BufferSize) bytes at the end of the buffer.
    char* Room(size_t n)
    {
        if (FCapacity - FPos >= n)
            return FBuffer.get() + FPos;
        Flush();
        if (n > FCapacity || FCapacity < BufferSize) {
            FCapacity = std::max(n, std::min(BufferSize, FCapacity * 2));
            FBuffer = std::make_unique_for_overwrite<char[]>(FCapacity);
        }
        return FBuffer.get();
    }
    void PutChar(char c) { *Room(1) = c; ++FPos; }
    void Put(const char* p, size_t n)
    {
        if (n == 0)
            return;
        if (n > BufferSize) {
            Flush();
            FSink.Write(std::string_view(p, n));
            return;
        }
        std::memcpy(Room(n), p, n);
        FPos += n;
    }
    void Put(std::string_view s) { Put(s.data(), s.size()); }

    void Counted()
    {
        if (++FUncounted == 16384 && FProgress) {
            FProgress->Advance(FUncounted);
            FUncounted = 0;
            FProgress->CheckCancelled();
        }
        if (FStack.empty() && FProgress && FUncounted != 0) {
            FProgress->Advance(FUncounted);
            FUncounted = 0;
        }
    }

    // A double quote, the escaped text, a double quote, then `tail` (a member name's ": " or ":").
    void PutQuoted(std::string_view text, std::string_view tail)
    {
        const size_t n = text.size();
        if (n <= EscapePiece) {
            char* start = Room(n * 6 + 2 + tail.size());
            char* d = start;
            *d++ = '"';
            const auto* p = reinterpret_cast<const unsigned char*>(text.data());
            if (n < 16) {
                // Short texts (most names and values): a check, then one copy.
                size_t i = 0;
                while (i < n && kEscapeTable.Code[p[i]] == 0)
                    ++i;
                if (i == n) {
                    if (n != 0)  // an empty text may have no data pointer at all
                        std::memcpy(d, p, n);
                    d += n;
                } else {
                    d = WriteEscapedJsonString(d, text);
                }
            } else {
                d = WriteEscapedJsonString(d, text);
            }
            *d++ = '"';
            if (!tail.empty())
                std::memcpy(d, tail.data(), tail.size());
            d += tail.size();
            FPos += size_t(d - start);
            return;
        }
        PutChar('"');
        // Escaping is byte by byte, so the pieces may cut a UTF-8 sequence.
        for (size_t at = 0; at < n; at += EscapePiece) {
            const std::string_view piece = text.substr(at, EscapePiece);
            char* start = Room(piece.size() * 6);
            FPos += size_t(WriteEscapedJsonString(start, piece) - start);
        }
        PutChar('"');
        Put(tail);
    }

    template <typename T>
    void PutInteger(T value)
    {
        char* d = Room(24);
        FPos += size_t(std::to_chars(d, d + 24, value).ptr - d);
    }

    void WriteScalar(TNodeId node, TJsonKind kind)
    {
        switch (kind) {
        case jkNumber:
            if (FStore.IsFloat(node)) {
                char* d = Room(MaxFloatJsonTextLength);
                FPos += size_t(WriteFloatJsonText(d, FStore.FloatValue(node)) - d);
            } else if (FStore.IntIsUnsigned(node)) {
                PutInteger(uint64_t(FStore.IntValue(node)));
            } else {
                PutInteger(FStore.IntValue(node));
            }
            break;
        case jkString:
            PutQuoted(FStore.StringValue(node), {});
            break;
        case jkBoolean:
            if (FStore.IntValue(node) != 0)
                Put("true", 4);
            else
                Put("false", 5);
            break;
        case jkNull:
            Put("null", 4);
            break;
        default:  // jkUnknown
            Put("\"[UNKNOWN VALUE]\"", 17);
            break;
        }
    }

    void Open(TNodeId node, TJsonKind kind)
    {
        const bool isObject = kind == jkObject;
        PutChar(isObject ? '{' : '[');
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

void WriteNodeJson(const TNodeStore& store, TNodeId node, bool formatted, IJsonTextSink& sink, TProgress* progress)
{
    if (node == NoNode)
        return;
    TNodeWriter writer(store, sink, formatted, true, progress);
    writer.Write(node);
}

void WriteNodeJsonOfReadText(const TNodeStore& store, TNodeId node, bool formatted, IJsonTextSink& sink,
                             TMemberNames names, TProgress* progress)
{
    if (node == NoNode)
        return;
    TNodeWriter writer(store, sink, formatted, names == TMemberNames::Check, progress);
    writer.Write(node);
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
