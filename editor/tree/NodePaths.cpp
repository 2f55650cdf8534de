// Node paths in the five notations.
#include "editor/tree/NodePaths.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/Utf8Case.h"
#include "editor/tree/NodeTexts.h"

namespace {

std::string_view Prefix(TJsonPathFormat format)
{
    switch (format) {
    case TJsonPathFormat::jpfJsonCpp:
        return "root";
    case TJsonPathFormat::jpfPointer:
        return "";
    default:
        return "$";
    }
}

// A pointer's reference token: "~" becomes "~0" and "/" becomes "~1".
void AppendPointerToken(std::string_view name, std::string& out)
{
    for (char c : name) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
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
        case TJsonPathFormat::jpfPointer:
            out += '/';
            AppendPointerToken(name, out);
            break;
        case TJsonPathFormat::jpfNormalized:
            AppendNormalizedName(out, name);
            break;
        default:
            out += '.';
            out += name;
            break;
        }
    } else {
        char buf[16];
        const auto res = std::to_chars(buf, buf + sizeof buf, store.RowOf(node));
        if (format == TJsonPathFormat::jpfPointer) {
            out += '/';
            out.append(buf, res.ptr);
            return;
        }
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

void AppendNormalizedName(std::string& out, std::string_view name)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += "['";
    for (const char c : name) {
        switch (c) {
        case '\'': out += "\\'"; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (uint8_t(c) < 0x20) {
                out += "\\u00";
                out += kHex[uint8_t(c) >> 4];
                out += kHex[uint8_t(c) & 15];
            } else {
                out += c;
            }
        }
    }
    out += "']";
}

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

// --- Finding the node a path names -------------------------------------------------------------------

namespace {

// Texts in messages are cut so that a message stays one readable line.
constexpr size_t MessageTextBytes = 80;

std::string Shown(std::string_view text)
{
    return Utf8Prefix(text, MessageTextBytes);
}

const char* KindNoun(TJsonKind kind)
{
    switch (kind) {
    case jkObject:
        return "an object";
    case jkArray:
        return "an array";
    case jkString:
        return "a string";
    case jkNumber:
        return "a number";
    case jkBoolean:
        return "a boolean";
    case jkNull:
        return "null";
    default:
        return "a node of unknown type";
    }
}

// The deepest failure seen while resolving: the one reported when no reading of the path leads anywhere.
struct TFailure {
    bool Any = false;
    size_t Offset = 0;
    size_t Length = 0;
    std::string Why;

    void Note(std::string_view path, size_t offset, size_t length, const std::string& why)
    {
        if (Any && offset <= Offset)
            return;
        Any = true;
        Offset = offset;
        Length = std::min(length, path.size() - std::min(offset, path.size()));
        Why = why;
    }
    TPathLookup Result(std::string_view path) const
    {
        TPathLookup lookup;
        lookup.ErrorOffset = Offset;
        lookup.ErrorLength = Length;
        lookup.Error = "Segment \"" + Shown(path.substr(Offset, Length)) + "\": " + Why;
        return lookup;
    }
};

// How the path names the node that a segment starts from: the text before the segment.
std::string Where(std::string_view path, size_t offset)
{
    if (offset == 0)
        return "the root node";
    return Shown(path.substr(0, offset));
}

// The index an array segment names: decimal digits only. Nothing for another text or one too large.
std::optional<uint64_t> ReadIndex(std::string_view digits)
{
    if (digits.empty() || digits.size() > 18)
        return std::nullopt;
    uint64_t value = 0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::string ElementsText(uint32_t count)
{
    if (count == 0)
        return "has no elements";
    if (count == 1)
        return "has 1 element (index 0)";
    return "has " + std::to_string(count) + " elements (0 to " + std::to_string(count - 1) + ")";
}

// The first child of an object node named `name`.
TNodeId MemberNamed(const TNodeStore& store, TNodeId object, std::string_view name)
{
    for (TNodeId child : store.Children(object))
        if (store.Name(child) == name)
            return child;
    return NoNode;
}

TPathLookup ResolvePointer(const TNodeStore& store, std::string_view path)
{
    TFailure failure;
    TNodeId node = store.RootNode();
    size_t pos = 0;
    std::string token;
    while (pos < path.size()) {
        // path[pos] is '/': a reference token follows, up to the next '/'.
        const size_t start = pos + 1;
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const size_t segmentLength = end - pos;
        token.clear();
        for (size_t i = start; i < end; ++i) {
            if (path[i] != '~') {
                token += path[i];
                continue;
            }
            if (i + 1 < end && (path[i + 1] == '0' || path[i + 1] == '1')) {
                token += path[i + 1] == '0' ? '~' : '/';
                ++i;
                continue;
            }
            failure.Note(path, pos, segmentLength, "\"~\" must be followed by 0 or 1 (\"~0\" is \"~\", \"~1\" is \"/\")");
            return failure.Result(path);
        }
        const TJsonKind kind = store.Kind(node);
        if (kind == jkObject) {
            const TNodeId child = MemberNamed(store, node, token);
            if (child == NoNode) {
                failure.Note(path, pos, segmentLength, Where(path, pos) + " has no member \"" + Shown(token) + "\"");
                return failure.Result(path);
            }
            node = child;
        } else if (kind == jkArray) {
            const uint32_t count = store.ChildCount(node);
            if (token == "-") {
                failure.Note(path, pos, segmentLength,
                             "\"-\" names the place after the last element of " + Where(path, pos) + ", not an element");
                return failure.Result(path);
            }
            const std::optional<uint64_t> index = ReadIndex(token);
            if (!index || (token.size() > 1 && token[0] == '0')) {
                failure.Note(path, pos, segmentLength,
                             Where(path, pos) + " is an array: an element is named by its index (0, 1, ...)");
                return failure.Result(path);
            }
            if (*index >= count) {
                failure.Note(path, pos, segmentLength, Where(path, pos) + " " + ElementsText(count));
                return failure.Result(path);
            }
            node = store.ChildAt(node, uint32_t(*index));
        } else {
            failure.Note(path, pos, segmentLength,
                         Where(path, pos) + " is " + KindNoun(kind) + ": it has no members or elements");
            return failure.Result(path);
        }
        pos = end;
    }
    TPathLookup lookup;
    lookup.Node = node;
    return lookup;
}

// The escape at `i` (a backslash) as a normalized path writes it: \b \f \n \r \t \/ or \uXXXX (a
// surrogate pair as two), appended to `name` in UTF-8 with `i` left on its last character; false for
// any other escape.
bool ReadJsonEscape(std::string_view path, size_t& i, std::string& name)
{
    const char e = path[i + 1];
    const char* simple = nullptr;
    switch (e) {
    case 'b': simple = "\b"; break;
    case 'f': simple = "\f"; break;
    case 'n': simple = "\n"; break;
    case 'r': simple = "\r"; break;
    case 't': simple = "\t"; break;
    case '/': simple = "/"; break;
    default: break;
    }
    if (simple) {
        name += simple;
        ++i;
        return true;
    }
    if (e != 'u')
        return false;
    auto hex4 = [&](size_t at, uint32_t& value) {
        if (at + 4 > path.size())
            return false;
        const auto res = std::from_chars(path.data() + at, path.data() + at + 4, value, 16);
        return res.ec == std::errc() && res.ptr == path.data() + at + 4;
    };
    uint32_t cp = 0;
    if (!hex4(i + 2, cp) || (cp >= 0xDC00 && cp <= 0xDFFF))
        return false;
    size_t last = i + 5;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        uint32_t low = 0;
        if (path.substr(i + 6, 2) != "\\u" || !hex4(i + 8, low) || low < 0xDC00 || low > 0xDFFF)
            return false;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        last = i + 11;
    }
    AppendUtf8(name, cp);
    i = last;
    return true;
}

// JSONPath and JsonCpp paths: segments after a prefix of `prefixLength` bytes. Verbatim names can be
// read in more than one way; each reading is followed until one reaches the end of the path. A
// (node, position) pair that led nowhere is not tried again, so the work stays bounded by the
// nodes on the way times the length of the path.
class TJsonPathResolver {
public:
    TJsonPathResolver(const TNodeStore& store, std::string_view path) : FStore(store), FPath(path) {}

    // Every verbatim reading first (the way the program writes paths); names with backslash escapes
    // only when none of them leads anywhere.
    TPathLookup Resolve(size_t prefixLength)
    {
        TPathLookup lookup = ResolveOnce(prefixLength);
        if (lookup.Node != NoNode)
            return lookup;
        FEscapes = true;
        FDeadEnds.clear();
        const TPathLookup escaped = ResolveOnce(prefixLength);
        return escaped.Node != NoNode ? escaped : lookup;
    }

private:
    TPathLookup ResolveOnce(size_t prefixLength)
    {
        struct TFrame {
            TNodeId Node;
            size_t Pos;
            std::vector<std::pair<TNodeId, size_t>> Next;
            size_t Tried = 0;
        };
        std::vector<TFrame> stack;
        stack.push_back({FStore.RootNode(), prefixLength, Candidates(FStore.RootNode(), prefixLength)});
        while (!stack.empty()) {
            TFrame& top = stack.back();
            if (top.Pos == FPath.size()) {
                TPathLookup lookup;
                lookup.Node = top.Node;
                return lookup;
            }
            if (top.Tried < top.Next.size()) {
                const auto [node, pos] = top.Next[top.Tried++];
                if (FDeadEnds.count({node, pos}) == 0) {
                    auto next = Candidates(node, pos);  // `top` may move with the push below
                    stack.push_back({node, pos, std::move(next)});
                }
                continue;
            }
            FDeadEnds.insert({top.Node, top.Pos});
            stack.pop_back();
        }
        return FFailure.Result(FPath);
    }

    // A segment ends at the end of the path or where the next one starts.
    bool Boundary(size_t pos) const { return pos >= FPath.size() || FPath[pos] == '.' || FPath[pos] == '['; }

    // The end of the segment that starts at `pos` as far as the text alone tells: for messages.
    size_t SegmentEnd(size_t pos) const
    {
        const size_t next = FPath.find_first_of(".[", pos + 1);
        return next == std::string_view::npos ? FPath.size() : next;
    }

    // The children that the segment at `pos` of the path can name, each with the position after it.
    std::vector<std::pair<TNodeId, size_t>> Candidates(TNodeId node, size_t pos)
    {
        std::vector<std::pair<TNodeId, size_t>> result;
        if (pos >= FPath.size())
            return result;
        const TJsonKind kind = FStore.Kind(node);
        const char c = FPath[pos];
        if (c == '.') {
            const size_t end = SegmentEnd(pos);
            if (kind != jkObject) {
                Fail(pos, end - pos, Where(FPath, pos) + " is " + KindNoun(kind) + ", not an object");
                return result;
            }
            const std::string_view rest = FPath.substr(pos + 1);
            for (TNodeId child : FStore.Children(node)) {
                const std::string_view name = FStore.Name(child);
                if (rest.starts_with(name) && Boundary(pos + 1 + name.size()))
                    result.emplace_back(child, pos + 1 + name.size());
            }
            if (result.empty())
                Fail(pos, end - pos,
                     Where(FPath, pos) + " has no member \"" + Shown(FPath.substr(pos + 1, end - pos - 1)) + "\"");
        } else if (c == '[' && pos + 1 < FPath.size() && (FPath[pos + 1] == '\'' || FPath[pos + 1] == '"')) {
            QuotedCandidates(node, kind, pos, result);
        } else if (c == '[') {
            const size_t close = FPath.find(']', pos);
            const size_t end = close == std::string_view::npos ? FPath.size() : close + 1;
            const std::optional<uint64_t> index =
                close == std::string_view::npos ? std::nullopt : ReadIndex(FPath.substr(pos + 1, close - pos - 1));
            if (!index || !Boundary(end)) {
                Fail(pos, end - pos, "not an index in brackets ([0]) or a name in quotes (['name'], [\"name\"])");
                return result;
            }
            if (kind != jkArray) {
                Fail(pos, end - pos, Where(FPath, pos) + " is " + KindNoun(kind) + ", not an array");
                return result;
            }
            const uint32_t count = FStore.ChildCount(node);
            if (*index >= count) {
                Fail(pos, end - pos, Where(FPath, pos) + " " + ElementsText(count));
                return result;
            }
            result.emplace_back(FStore.ChildAt(node, uint32_t(*index)), end);
        } else {
            Fail(pos, SegmentEnd(pos) - pos, "a segment starts with \".\" or \"[\"");
        }
        // The longer name first: the more specific reading of a verbatim path.
        std::stable_sort(result.begin(), result.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        return result;
    }

    // ['name'] or ["name"]: the name verbatim up to a closing quote and bracket, or with escapes.
    void QuotedCandidates(TNodeId node, TJsonKind kind, size_t pos, std::vector<std::pair<TNodeId, size_t>>& result)
    {
        const char quote = FPath[pos + 1];
        const char close[3] = {quote, ']', 0};
        const size_t firstClose = FPath.find(close, pos + 2);
        const size_t end = firstClose == std::string_view::npos ? FPath.size() : firstClose + 2;
        if (kind != jkObject) {
            Fail(pos, end - pos, Where(FPath, pos) + " is " + KindNoun(kind) + ", not an object");
            return;
        }
        const std::string_view rest = FPath.substr(pos + 2);
        for (TNodeId child : FStore.Children(node)) {
            const std::string_view name = FStore.Name(child);
            const size_t after = pos + 2 + name.size() + 2;
            if (rest.starts_with(name) && rest.substr(name.size()).starts_with(std::string_view(close, 2)) &&
                Boundary(after))
                result.emplace_back(child, after);
        }
        if (!result.empty())
            return;
        // The name written with backslash escapes, as other programs quote names.
        if (!FEscapes) {
            Fail(pos, end - pos,
                 firstClose == std::string_view::npos
                     ? std::string("the name is not closed by ") + quote + "]"
                     : Where(FPath, pos) + " has no member \"" + Shown(FPath.substr(pos + 2, firstClose - pos - 2)) + "\"");
            return;
        }
        for (const bool jsonEscapes : {true, false}) {
            std::string name;
            size_t i = pos + 2;
            bool closed = false;
            for (; i < FPath.size(); ++i) {
                const char c = FPath[i];
                if (c == '\\' && i + 1 < FPath.size()) {
                    if (!jsonEscapes || !ReadJsonEscape(FPath, i, name))
                        name += FPath[++i];
                    continue;
                }
                if (c == quote) {
                    closed = i + 1 < FPath.size() && FPath[i + 1] == ']';
                    break;
                }
                name += c;
            }
            if (closed && Boundary(i + 2)) {
                const TNodeId child = MemberNamed(FStore, node, name);
                if (child != NoNode) {
                    result.emplace_back(child, i + 2);
                    return;
                }
            }
        }
        if (firstClose == std::string_view::npos) {
            Fail(pos, end - pos, std::string("the name is not closed by ") + quote + "]");
            return;
        }
        Fail(pos, end - pos,
             Where(FPath, pos) + " has no member \"" + Shown(FPath.substr(pos + 2, firstClose - pos - 2)) + "\"");
    }

    void Fail(size_t offset, size_t length, const std::string& why) { FFailure.Note(FPath, offset, length, why); }

    const TNodeStore& FStore;
    std::string_view FPath;
    TFailure FFailure;
    std::set<std::pair<TNodeId, size_t>> FDeadEnds;
    bool FEscapes = false;
};

TPathLookup ResolveExactPath(const TNodeStore& store, std::string_view path)
{
    if (store.RootNode() == NoNode) {
        TPathLookup lookup;
        lookup.Error = "The document is empty";
        return lookup;
    }
    if (path.empty() || path.front() == '/')
        return ResolvePointer(store, path);
    if (path.front() == '$')
        return TJsonPathResolver(store, path).Resolve(1);
    if (path.starts_with("root"))
        return TJsonPathResolver(store, path).Resolve(4);
    TPathLookup lookup;
    lookup.Error = "A path starts with \"$\" (JSONPath), \"root\" (JsonCpp) or \"/\" (JSON Pointer)";
    lookup.ErrorLength = path.size();
    return lookup;
}

}  // namespace

TPathLookup ResolveNodePath(const TNodeStore& store, std::string_view path)
{
    TPathLookup lookup = ResolveExactPath(store, path);
    if (lookup.Node != NoNode)
        return lookup;
    // A path copied from a log or a terminal often brings a line break or blanks along.
    std::string_view trimmed = path;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!trimmed.empty() && blank(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && blank(trimmed.back()))
        trimmed.remove_suffix(1);
    if (trimmed.size() == path.size())
        return lookup;
    TPathLookup second = ResolveExactPath(store, trimmed);
    second.ErrorOffset += size_t(trimmed.data() - path.data());
    return second;
}
