// The document editor's core: values to nodes and back, cell texts, tree commands and the clipboard.
#include "editor/document/JsonDocument.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <system_error>
#include <vector>

#include "base/FileBytes.h"
#include "base/FileReplace.h"
#include "base/Log.h"
#include "editor/io/NodeTreeReader.h"
#include "editor/io/TextLength.h"
#include "editor/tree/NodePaths.h"
#include "editor/tree/TreeExpansion.h"
#include "json/FpjsonUtils.h"
#include "json/JsonParser.h"

namespace {

const char* const FormCaption = "JSON editor";
const char* const TooLargePlaceholder = "[FILE TOO LARGE USE TEXT VIEW, SWITCH TO THE TREE VIEW]";
// The reader gives no value and no error for a text of nothing but whitespace; the editor refuses
// such a text like an unreadable one, with this message in place of the reader's.
const char* const NoValueMessage = "The text holds no JSON value";
// Cloning stops short of building more nodes than this in one command.
constexpr uint64_t MaxClonedNodes = 10000000;

// Frees detached nodes unless released: a build interrupted by an error leaves nothing behind.
class TDetachedNodes {
public:
    explicit TDetachedNodes(TNodeStore& store) : FStore(store) {}
    ~TDetachedNodes()
    {
        for (TNodeId node : FNodes)
            FStore.DeleteNode(node);
    }
    TDetachedNodes(const TDetachedNodes&) = delete;
    TDetachedNodes& operator=(const TDetachedNodes&) = delete;
    void Add(TNodeId node) { FNodes.push_back(node); }
    const std::vector<TNodeId>& Nodes() const { return FNodes; }
    void Release() { FNodes.clear(); }

private:
    TNodeStore& FStore;
    std::vector<TNodeId> FNodes;
};

std::string PadTo8(std::string text)
{
    if (text.size() < 8)
        text.append(8 - text.size(), ' ');
    return text;
}

bool IsContainer(TJsonKind kind)
{
    return kind == jkArray || kind == jkObject;
}

std::string IntegerText(int64_t value, bool isUnsigned)
{
    char buf[24];
    auto res = isUnsigned ? std::to_chars(buf, buf + sizeof buf, uint64_t(value))
                          : std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// Leading and trailing spaces and control characters removed.
std::string_view TrimText(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

// A decimal integer in the signed 32-bit range, with an optional sign.
bool ReadInt32(std::string_view text, int32_t& value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return false;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// A finite decimal floating-point number with '.' and an optional exponent, with an optional sign.
bool ReadDouble(std::string_view text, double& value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return false;
    double result = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), result, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(result))
        return false;
    value = result;
    return true;
}

// The float rounded to the nearest integer, halves to the even neighbour. Values from 2^63 up to
// 2^64 become unsigned integers; anything beyond the 64-bit range is held at the nearest end.
void RoundFloatToInteger(double value, int64_t& result, bool& isUnsigned)
{
    const double rounded = std::nearbyint(value);  // the default rounding mode: to nearest, ties even
    isUnsigned = false;
    if (rounded < -9223372036854775808.0) {
        result = std::numeric_limits<int64_t>::min();
    } else if (rounded < 9223372036854775808.0) {
        result = int64_t(rounded);
    } else if (rounded < 18446744073709551616.0) {
        result = int64_t(uint64_t(rounded));
        isUnsigned = true;
    } else {
        result = -1;  // UINT64_MAX
        isUnsigned = true;
    }
}

// Writes the kind's value fields of `node` from a scalar `value` (and its name, except for jkUnknown).
void FillNode(TNodeStore& store, TNodeId node, std::string_view name, const TJSONData& value)
{
    const TJsonKind kind = value.ValueKind();
    if (kind == jkUnknown)
        return;
    store.SetName(node, name);
    switch (kind) {
    case jkNumber: {
        const auto& number = static_cast<const TJSONNumber&>(value);
        if (number.NumberKind() == nkFloat) {
            store.SetIsFloat(node, true);
            store.SetFloatValue(node, number.ToDouble());
        } else {
            bool isUnsigned = false;
            if (number.NumberKind() == nkQWord)
                if (auto* qword = dynamic_cast<const TJSONQWordNumber*>(&number))
                    isUnsigned = qword->Value() > uint64_t(std::numeric_limits<int64_t>::max());
            store.SetIntValue(node, number.ToInt64(), isUnsigned);
        }
        break;
    }
    case jkString:
        if (&value.ClassInfo() == &TJSONString::Class)  // the usual class: no dynamic_cast
            store.SetStringValue(node, static_cast<const TJSONString&>(value).Value());
        else if (auto* str = dynamic_cast<const TJSONString*>(&value))
            store.SetStringValue(node, str->Value());
        else
            store.SetStringValue(node, value.ToText());
        break;
    case jkBoolean:
        store.SetIntValue(node, value.ToBool() ? 1 : 0);
        break;
    default:
        break;
    }
}

// The levels of containers in `value`, itself included (0 for a scalar); see TNodeStore::ContainerHeight.
uint32_t ContainerHeight(const TJSONData& value)
{
    if (!IsContainer(value.ValueKind()))
        return 0;
    struct TFrame {
        const TJSONData* Value;
        size_t Next;
    };
    std::vector<TFrame> stack{{&value, 0}};
    size_t height = 1;
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.Next == frame.Value->Count()) {
            stack.pop_back();
            continue;
        }
        const TJSONData* child = frame.Value->ItemAt(frame.Next++);
        if (IsContainer(child->ValueKind())) {
            stack.push_back({child, 0});  // invalidates frame
            height = std::max(height, stack.size());
        }
    }
    return uint32_t(height);
}

std::string TooDeepMessage()
{
    return "Nesting deeper than " + std::to_string(TNodeStore::MaxNesting) +
           " levels is not allowed: the document could not be read back once saved.";
}

// The value for one node, without its children.
std::unique_ptr<TJSONData> MakeNodeValue(const TNodeStore& store, TNodeId node)
{
    switch (store.Kind(node)) {
    case jkUnknown:
        return CreateJSONString("[UNKNOWN VALUE]");
    case jkNumber:
        if (store.IsFloat(node))
            return std::make_unique<TJSONFloatNumberCustom>(store.FloatValue(node));
        if (store.IntIsUnsigned(node))
            return std::make_unique<TJSONQWordNumber>(uint64_t(store.IntValue(node)));
        return std::make_unique<TJSONInt64Number>(store.IntValue(node));
    case jkString:
        return CreateJSONString(std::string(store.StringValue(node)));
    case jkBoolean:
        return CreateJSONBoolean(store.IntValue(node) != 0);
    case jkNull:
        return CreateJSONNull();
    case jkArray:
        return CreateJSONArray();
    case jkObject:
        return CreateJSONObject();
    }
    return nullptr;
}

}  // namespace

// --- Record texts ---------------------------------------------------------------------------------

std::string FailureReason(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return "Not enough memory";
    return error.what();
}

std::string Utf8Prefix(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    size_t cut = maxBytes;
    // Back to the first byte of the sequence the cut falls into (at most three continuation bytes).
    for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++i)
        --cut;
    std::string prefix(text.substr(0, cut));
    prefix += "\xE2\x80\xA6";  // U+2026 HORIZONTAL ELLIPSIS
    return prefix;
}

std::string FloatValueText(double value)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string text(buf, res.ptr);
    // to_chars writes "1.5e-07" and "1e+20"; the value column shows "1.5E-7" and "1E20".
    const size_t e = text.find('e');
    if (e != std::string::npos) {
        std::string exponent = text.substr(e + 1);
        bool negative = false;
        size_t i = 0;
        if (i < exponent.size() && (exponent[i] == '+' || exponent[i] == '-'))
            negative = exponent[i++] == '-';
        while (i + 1 < exponent.size() && exponent[i] == '0')
            ++i;
        text = text.substr(0, e) + "E" + (negative ? "-" : "") + exponent.substr(i);
    }
    return text;
}

std::string NodeTypeText(const TTreeData& data)
{
    switch (data.Kind) {
    case jkUnknown: return "Unknown";
    case jkNumber: return data.IsFloat ? "Float" : "Integer";
    case jkString: return "String";
    case jkBoolean: return "Bool";
    case jkNull: return "Null";
    case jkArray: return "Array";
    case jkObject: return "Object";
    }
    return "Unhandled type";
}

std::string NodeValueText(const TTreeData& data)
{
    switch (data.Kind) {
    case jkUnknown:
    case jkArray:
    case jkObject:
        return {};
    case jkNumber:
        return data.IsFloat ? FloatValueText(data.FloatValue) : IntegerText(data.IntValue, data.IsUnsigned);
    case jkString:
        return data.StringValue;
    case jkBoolean:
        return data.IntValue != 0 ? "true" : "false";
    case jkNull:
        return "null";
    }
    return "Unhandled type";
}

void NodeTypeFromText(TTreeData& data, std::string_view text)
{
    // The names are tried in this order; the fields of the first match stay. IsFloat is untouched
    // for Object, Array and String, false after Integer and true after everything later.
    enum TSetFloat { Keep, False, True };
    static constexpr struct {
        TJsonKind Kind;
        TSetFloat SetFloat;
    } candidates[] = {
        {jkObject, Keep}, {jkArray, Keep},   {jkString, Keep}, {jkNumber, False},
        {jkNumber, True}, {jkBoolean, Keep}, {jkNull, Keep},
    };
    for (const auto& candidate : candidates) {
        data.Kind = candidate.Kind;
        if (candidate.SetFloat != Keep)
            data.IsFloat = candidate.SetFloat == True;
        if (NodeTypeText(data) == text)
            return;
    }
    data.Kind = jkUnknown;
}

std::string NodeTypeText(const TNodeStore& store, TNodeId node)
{
    TTreeData data;
    data.Kind = store.Kind(node);
    data.IsFloat = store.IsFloat(node);
    return NodeTypeText(data);
}

std::string NodeValueText(const TNodeStore& store, TNodeId node)
{
    switch (store.Kind(node)) {
    case jkNumber:
        return store.IsFloat(node) ? FloatValueText(store.FloatValue(node))
                                   : IntegerText(store.IntValue(node), store.IntIsUnsigned(node));
    case jkString:
        return std::string(store.StringValue(node));
    case jkBoolean:
        return store.IntValue(node) != 0 ? "true" : "false";
    default: {
        TTreeData data;
        data.Kind = store.Kind(node);
        return NodeValueText(data);
    }
    }
}

// --- The document ---------------------------------------------------------------------------------

TJsonDocument::TJsonDocument(IUserInteraction& ui, IJsonEditorDialogs& dialogs, IClipboard& clipboard)
    : FUi(ui), FDialogs(dialogs), FClipboard(clipboard)
{
    FStore.AddObserver(this);
}

TJsonDocument::~TJsonDocument()
{
    FStore.RemoveObserver(this);
}

// The counters count the nodes of the tree under the root: detached ones (being built, or kept by the
// history) are nobody's business.
void TJsonDocument::NodesAttached(TNodeId top, size_t count, size_t hidden)
{
    FFilter.NodeCount += int32_t(count);
    FFilter.HiddenCount += int32_t(hidden);
    if (FAttachedTops)
        FAttachedTops->push_back(top);
}

void TJsonDocument::NodesDetached(TNodeId top, size_t count, size_t hidden)
{
    FFilter.NodeCount -= int32_t(count);
    FFilter.HiddenCount -= int32_t(hidden);
    // A deletion kept for undo changes the document as a freeing one does.
    SetMarks();
    // The deferred deletion never reaches a node that left the tree.
    if (FNodeToClear != NoNode && !FStore.IsAttached(FNodeToClear))
        FNodeToClear = NoNode;
}

void TJsonDocument::NodesCleared(bool hadTree)
{
    FFilter.NodeCount = 0;
    FFilter.HiddenCount = 0;
    if (hadTree)
        SetMarks();
    FNodeToClear = NoNode;
}

void TJsonDocument::NodeFreed(TNodeId node, bool wasHidden)
{
    // A detached node that never became part of the document (an interrupted build), or one the
    // history kept, is no change.
    if (FStore.IsAttached(node)) {
        --FFilter.NodeCount;
        if (wasHidden)
            --FFilter.HiddenCount;
        SetMarks();
    }
    // The deferred deletion must never reach a node that reuses this id.
    if (FNodeToClear == node)
        FNodeToClear = NoNode;
}

std::string TJsonDocument::NewNodeNameFor(TNodeId parent) const
{
    return FStore.Kind(parent) == jkArray ? std::string() : std::string(NewNodeName);
}

// --- Cells --------------------------------------------------------------------------------------------

namespace {
// The text an in-place editor of column 0 or 2 works on, straight from the store.
std::string_view CellTextOf(const TNodeStore& store, TNodeId node, int column)
{
    if (column == 0)
        return store.Name(node);
    if (column == 2 && store.Kind(node) == jkString)
        return store.StringValue(node);
    return {};
}
}  // namespace

bool TJsonDocument::CanEditCell(TNodeId node, int column) const
{
    if (node == NoNode || !FStore.IsValid(node))
        return false;
    switch (column) {
    case 0:
        return !FStore.IsTopLevel(node) && FStore.Kind(FStore.ParentOf(node)) != jkArray;
    case 1:
        return true;
    case 2: {
        const TJsonKind kind = FStore.Kind(node);
        return kind == jkString || kind == jkNumber || kind == jkBoolean;
    }
    default:
        return false;
    }
}

bool TJsonDocument::CellTooLongToEditInPlace(TNodeId node, int column) const
{
    const std::string_view text = CellTextOf(FStore, node, column);
    if (text.size() <= MaxInPlaceLineBytes)
        return false;
    if (text.size() > MaxInPlaceEditBytes)
        return true;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        if (lineEnd - lineStart > MaxInPlaceLineBytes)
            return true;
        lineStart = lineEnd + 1;
    }
    return false;
}

TCellEditor TJsonDocument::CellEditorKind(TNodeId node, int column) const
{
    if (!CanEditCell(node, column))
        return TCellEditor::None;
    if (column == 1)
        return TCellEditor::TypeList;
    const TJsonKind kind = FStore.Kind(node);
    if (column == 2 && kind == jkBoolean)
        return TCellEditor::BoolList;
    if (CellTooLongToEditInPlace(node, column))
        return TCellEditor::ReadOnlyPreview;
    if (column == 0)
        return TCellEditor::NameText;
    return kind == jkString ? TCellEditor::StringText : TCellEditor::NumberText;
}

std::string TJsonDocument::CellPreviewText(TNodeId node, int column) const
{
    const size_t size = node != NoNode && FStore.IsValid(node) ? CellTextOf(FStore, node, column).size() : 0;
    return "[" + std::to_string(size) + " bytes, too long to edit in the tree. Its start:]\n" +
           CellEditText(node, column);
}

std::string TJsonDocument::CellEditText(TNodeId node, int column) const
{
    if (node == NoNode || !FStore.IsValid(node))
        return {};
    if (CellTooLongToEditInPlace(node, column))
        return Utf8Prefix(CellTextOf(FStore, node, column), MaxCellDisplayBytes);
    switch (column) {
    case 0:
        return std::string(FStore.Name(node));
    case 1:
        return NodeTypeText(FStore, node);
    case 2:
        if (FStore.Kind(node) == jkString)
            return std::string(FStore.StringValue(node));
        return NodeValueText(FStore, node);
    default:
        return "UNHANDLED COLUMN ID!";
    }
}

bool TJsonDocument::FilterHides(TNodeId node) const
{
    return FilterHidesNode(FFilter, FStore, node);
}

void TJsonDocument::ApplyFilterTest(TNodeId node)
{
    if (FFilter.Active && FilterHides(node) && !FStore.Hidden(node)) {
        FStore.SetHidden(node, true);
        ++FFilter.HiddenCount;
    }
}

// --- Values and nodes -----------------------------------------------------------------------------

TNodeId TJsonDocument::BuildNodeFromJson(std::string_view name, const TJSONData& value)
{
    TDetachedNodes guard(FStore);
    const TNodeId top = FStore.CreateNode(value.ValueKind());
    guard.Add(top);
    FillNode(FStore, top, name, value);

    struct TFrame {
        const TJSONData* Value;
        TNodeId Node;
        size_t Next;
        size_t Count;
        bool IsObject;
    };
    std::vector<TFrame> stack;
    const auto push = [&](const TJSONData& v, TNodeId node) {
        const TJsonKind kind = v.ValueKind();
        if (IsContainer(kind) && v.Count() > 0) {
            FStore.ReserveChildren(node, uint32_t(v.Count()));
            stack.push_back({&v, node, 0, v.Count(), kind == jkObject});
        }
    };
    push(value, top);
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.Next == frame.Count) {
            stack.pop_back();
            continue;
        }
        const size_t i = frame.Next++;
        const TJSONData* child = frame.Value->ItemAt(i);
        const std::string_view childName =
            frame.IsObject ? std::string_view(static_cast<const TJSONObject*>(frame.Value)->NameAt(i))
                           : std::string_view();
        const TNodeId node = FStore.AddChild(frame.Node, child->ValueKind());
        FillNode(FStore, node, childName, *child);
        push(*child, node);  // may reallocate the stack: `frame` is not used after this
    }
    guard.Release();
    return top;
}

TNodeId TJsonDocument::AddNodeFromJson(TNodeId parent, std::string_view name, const TJSONData& value)
{
    if (parent == NoNode)
        parent = TNodeStore::Root();
    if (!FStore.FitsUnder(parent, ContainerHeight(value)))
        throw EJSON(TooDeepMessage());
    TDetachedNodes guard(FStore);
    const TNodeId node = BuildNodeFromJson(name, value);
    guard.Add(node);
    FStore.InsertNode(parent, FStore.ChildCount(parent), node);
    guard.Release();
    return node;
}

TNodeId TJsonDocument::AddNodeFromText(TNodeId parent, std::string_view name, std::string_view text)
{
    if (parent == NoNode)
        parent = TNodeStore::Root();
    TDetachedNodes guard(FStore);
    const TNodeId node = ReadJsonIntoStore(FStore, text, name);
    if (node == NoNode)
        return NoNode;
    guard.Add(node);
    if (!FStore.FitsUnder(parent, FStore.ContainerHeight(node)))
        throw EJSON(TooDeepMessage());
    FStore.InsertNode(parent, FStore.ChildCount(parent), node);
    guard.Release();
    return node;
}

namespace {

// The value tree of a node.
std::unique_ptr<TJSONData> BuildJsonData(const TNodeStore& store, TNodeId node)
{
    std::unique_ptr<TJSONData> root = MakeNodeValue(store, node);
    struct TFrame {
        TNodeId Node;
        TJSONData* Container;
        uint32_t Next;
    };
    std::vector<TFrame> stack;
    const auto push = [&](TNodeId n, TJSONData* v) {
        if (IsContainer(store.Kind(n)) && store.ChildCount(n) > 0)
            stack.push_back({n, v, 0});
    };
    push(node, root.get());
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        const TNodeId child = store.ChildAt(frame.Node, frame.Next++);
        if (child == NoNode) {
            stack.pop_back();
            continue;
        }
        std::unique_ptr<TJSONData> value = MakeNodeValue(store, child);
        if (!value)
            continue;  // a kind outside the known ones gives no value
        TJSONData* raw = value.get();
        if (store.Kind(frame.Node) == jkArray)
            static_cast<TJSONArray*>(frame.Container)->Add(std::move(value));
        else  // raises EJSON on a repeated name; `root` then frees everything built so far
            static_cast<TJSONObject*>(frame.Container)->Add(store.Name(child), std::move(value));
        push(child, raw);
    }
    return root;
}

}  // namespace

std::unique_ptr<TJSONData> TJsonDocument::GetNodeJsonData(TNodeId node) const
{
    return BuildJsonData(FStore, node);
}

bool WriteNodeTextFile(const std::string& path, const TNodeStore& store, TNodeId node, bool formatted,
                       TProgress* progress, std::string& error)
{
    // Streamed straight from the nodes into the file: the text is never held whole in memory.
    return WriteNodeJsonFile(path, store, node, formatted, progress, error);
}

std::string TJsonDocument::GetNodeJsonText(TNodeId node) const
{
    if (node == NoNode)
        return {};
    DebugLn("GetNodeJsonText start");
    // The text comes straight from the nodes; the log keeps the steps of the value-tree way.
    DebugLn("GetNodeJsonData done");
    DebugLn(FOptions.GenerateFormatted ? "Generating formatted JSON" : "Generating compact JSON");
    std::string text = NodeJsonText(FStore, node, FOptions.GenerateFormatted);
    DebugLn("Got text, freeing jsonData");
    DebugLn("GetNodeJsonText end");
    return text;
}

std::string TJsonDocument::treeGetText(TNodeId node, int column) const
{
    if (node == NoNode || !FStore.IsValid(node))
        return {};
    switch (column) {
    case 0: {
        if (FFilter.Active)
            return GetNodePath(FStore, node, FOptions.JsonPathFormat);
        const TNodeId parent = FStore.ParentOf(node);
        if (parent != NoNode && FStore.Kind(parent) == jkArray)
            return "[" + std::to_string(FStore.RowOf(node)) + "]";
        return PadTo8(std::string(FStore.Name(node)));
    }
    case 1:
        return NodeTypeText(FStore, node);
    case 2:
        return PadTo8(NodeValueText(FStore, node));
    default:
        return {};
    }
}

std::string TJsonDocument::CellDisplayText(TNodeId node, int column) const
{
    if (node == NoNode || !FStore.IsValid(node))
        return {};
    // The two texts that can be long are cut straight from the store, without a whole copy.
    if (column == 2 && FStore.Kind(node) == jkString && FStore.StringValue(node).size() > MaxCellDisplayBytes)
        return Utf8Prefix(FStore.StringValue(node), MaxCellDisplayBytes);
    if (column == 0 && !FFilter.Active && FStore.Name(node).size() > MaxCellDisplayBytes) {
        const TNodeId parent = FStore.ParentOf(node);
        if (parent == NoNode || FStore.Kind(parent) != jkArray)
            return Utf8Prefix(FStore.Name(node), MaxCellDisplayBytes);
    }
    std::string text = treeGetText(node, column);
    if (text.size() > MaxCellDisplayBytes)
        text = Utf8Prefix(text, MaxCellDisplayBytes);
    return text;
}

// --- The document as text -------------------------------------------------------------------------

namespace {

// Runs `read` on a text; returns why the text is refused (the reader's message, a repeated member
// name, or no value at all when `gotValue` says so afterwards), or empty text when it was accepted.
template <class TRead, class TGotValue>
std::string ReaderRefusal(TRead&& read, TGotValue&& gotValue)
{
    try {
        read();
    } catch (const EParserError& e) {
        return e.what();
    } catch (const EJSON& e) {
        return e.what();
    }
    return gotValue() ? std::string() : std::string(NoValueMessage);
}

}  // namespace

bool TJsonDocument::SetTreeFromText(std::string_view text)
{
    DebugLn("SetTreeFromText start, length = " + std::to_string(text.size()));
    if (FHistory.StepOpen())
        return ReplaceTreeFromText(text);
    // The text is read straight into nodes, in a store of its own: the document's tree is replaced
    // only once the whole text has been read, and a refused text leaves no trace.
    auto loaded = std::make_unique<TNodeStore>();
    TNodeId top = NoNode;
    const std::string error = ReaderRefusal([&] { top = ReadJsonIntoStore(*loaded, text, "root"); },
                                            [&] { return top != NoNode; });
    if (!error.empty()) {
        loaded.reset();
        if (FView)
            FView->ShowTextPage();
        FUi.MessageDlg("Text parsing failed", "Could not parse text as JSON.\n" + error, TMsgDlgType::mtWarning, mbOK);
        DebugLn("SetTreeFromText end");
        return false;
    }
    DebugLn("SetTreeFromText: JSON parsed");
    {
        TUpdateBracket bracket(FStore);
        FStore.AdoptTree(*loaded, top);
        AutoExpandTree(FStore, FOptions.AutoExpandLevelsCount, FOptions.AutoExpandNodesCount);
    }
    FinishTreeFromText();
    loaded.reset();
    DebugLn("SetTreeFromText end");
    return true;
}

bool TJsonDocument::ReplaceTreeFromText(std::string_view text)
{
    // Inside an undo step the old tree is not freed: the text is read into the document's own store
    // beside it, and the old root node is detached (kept by the step) as the new one takes its place.
    TNodeId top = NoNode;
    const std::string error = ReaderRefusal([&] { top = ReadJsonIntoStore(FStore, text, "root"); },
                                            [&] { return top != NoNode; });
    if (!error.empty()) {
        if (FView)
            FView->ShowTextPage();
        FUi.MessageDlg("Text parsing failed", "Could not parse text as JSON.\n" + error, TMsgDlgType::mtWarning, mbOK);
        DebugLn("SetTreeFromText end");
        return false;
    }
    DebugLn("SetTreeFromText: JSON parsed");
    {
        TUpdateBracket bracket(FStore);
        TDetachedNodes guard(FStore);
        guard.Add(top);
        // The new root goes in first: should that fail, the old tree is still there.
        FStore.InsertNode(TNodeStore::Root(), 0, top);
        guard.Release();
        FStore.DeleteChildren(TNodeStore::Root(), 1, FStore.ChildCount(TNodeStore::Root()) - 1);
        AutoExpandTree(FStore, FOptions.AutoExpandLevelsCount, FOptions.AutoExpandNodesCount);
    }
    SetMarks();  // the old tree went, as a clearing of the tree would have marked it
    FinishTreeFromText();
    DebugLn("SetTreeFromText end");
    return true;
}

void TJsonDocument::FinishTreeFromText()
{
    FTextChanged = false;
    FStore.SetFocused(FStore.RootNode());
}

void TJsonDocument::SetTextViewText(const std::string& text)
{
    FTextViewInStep = false;
    FTextViewSaved = false;
    if (text.size() <= MaxTextViewLength) {
        DebugLn("synEdit: setting text");
        if (FView)
            FView->SetTextViewContent(text, false);
        DebugLn("synEdit: setting text done");
        FTextTooLarge = false;
    } else {
        SetTextViewPlaceholder(text.size());
    }
    FTreeChanged = false;
}

void TJsonDocument::SetTextViewPlaceholder(size_t length)
{
    if (length > 0)
        DebugLn("JSON text too long to use in text view, length = " + std::to_string(length));
    else
        DebugLn("JSON text too long to use in text view, length over " + std::to_string(MaxTextViewLength));
    if (FView)
        FView->SetTextViewContent(TooLargePlaceholder, true);
    FTextViewSaved = false;
    FTextTooLarge = true;
    FTreeChanged = false;
}

bool TJsonDocument::TreeTextSurelyTooLarge() const
{
    // A bound of the text's length, counted from the nodes, that stops just past the limit.
    return TextLengthAtLeast(FStore, FStore.RootNode(), FOptions.GenerateFormatted, MaxTextViewLength) >
           MaxTextViewLength;
}

void TJsonDocument::SetJsonText(const std::string& text)
{
    const bool parsed = SetTreeFromText(text);
    SetTextViewText(text);
    FTextViewInStep = parsed;
    if (!parsed && !FTextTooLarge)
        FTextChanged = true;
}

bool TJsonDocument::SyncPages()
{
    if (!BringTextUpToDate() || !FTextChanged)
        return false;
    BringTreeUpToDate();
    return true;
}

bool TJsonDocument::BringTextUpToDate()
{
    if (!FTreeChanged)
        return true;
    // Any failure, a repeated member name or no memory left, keeps the document and the tree page.
    std::string error;
    try {
        // Back at the saved point, the text view shows the file's own text again, as it did when the
        // file was read (not the tree's text in the program's layout), while the file is still that.
        if (AtSavedFileText() && FSavedFileStamp->Size > 0 && uint64_t(FSavedFileStamp->Size) <= MaxTextViewLength) {
            std::string text;
            TStringJsonSink sink(text);
            if (CopyStampedFile(FSavedFileName, *FSavedFileStamp, sink)) {
                SetTextViewText(text);
                FTextViewInStep = true;
                FTextViewSaved = true;
                return true;
            }
        }
        // A text that cannot go into the text view is not generated at all: the placeholder says so,
        // and saving generates the text from the tree (FTextTooLarge).
        if (TreeTextSurelyTooLarge())
            SetTextViewPlaceholder(0);
        else
            SetTextViewText(GetJsonText());
        FTextViewInStep = true;
        return true;
    } catch (const std::exception& e) {
        error = FailureReason(e);
    }
    FUi.MessageDlg(FormCaption, "Failed to generate JSON. \n" + error, TMsgDlgType::mtWarning, mbOK);
    if (FView)
        FView->ShowTreePage();
    return false;
}

bool TJsonDocument::BringTreeUpToDate()
{
    if (!FTextChanged)
        return true;
    std::string error;
    try {
        // A text saved as it was typed is the saved state once the tree holds it.
        const bool savedAsTyped = !FModified;
        bool parsed = false;
        {
            TEditStep step(FHistory, "Edit text");
            parsed = SetTreeFromText(FView ? FView->TextViewContent() : std::string());
        }
        if (parsed) {
            // The text view holds the typed text, which is the saved text when it was saved as typed.
            FTextViewSaved = savedAsTyped;
            if (savedAsTyped)
                MarkSaved();
        }
        return parsed;
    } catch (const std::exception& e) {  // no memory left: the tree as it was, the text kept
        error = FailureReason(e);
    }
    FUi.MessageDlg("Text parsing failed", "Could not parse text as JSON.\n" + error, TMsgDlgType::mtWarning, mbOK);
    if (FView)
        FView->ShowTextPage();
    return false;
}

std::string TJsonDocument::GetJsonText() const
{
    if (FTreeChanged || FTextTooLarge)
        return GetNodeJsonText(FStore.RootNode());
    return FView ? FView->TextViewContent() : std::string();
}

// --- The file -------------------------------------------------------------------------------------

TLoadedDocument TJsonDocument::ReadDocumentFile(const std::string& fileName, TProgress* progress)
{
    TLoadedDocument loaded;
    loaded.FileName = fileName;
    try {
        // What saves of this file killed part-way left next to it.
        RemoveStaleTempFiles(fileName);
        // The file is stamped before and after the read: when both stamps agree, the bytes read are
        // that file's, and a save at the saved point can copy them from it (TSaveJob::CopyFrom).
        const std::optional<TFileStamp> stampBefore = FileStampOf(fileName);
        // A large file is mapped, not copied (TFileBytes).
        TFileBytes bytes;
        loaded.ReadError = ReadRegularFileBytes(fileName, bytes, progress);
        if (loaded.ReadError.empty() && bytes.Size() == 0)
            loaded.ReadError = "The file is empty";
        if (!loaded.ReadError.empty())
            return loaded;
        const std::string_view content = bytes.View();
        loaded.TextLength = content.size();
        if (progress) {
            progress->SetTotal(2 * uint64_t(content.size()));
            progress->SetDone(content.size());
        }
        // The text is read straight into nodes, in a store of its own: the document's tree is
        // replaced only once the whole text has been read, and a refused text leaves no trace.
        auto store = std::make_unique<TNodeStore>();
        store->StartLoadingForAdoption();  // PrepareAdoption then has no pass of its own to make
        TNodeId top = NoNode;
        loaded.ParseError =
            ReaderRefusal([&] { top = ReadJsonIntoStore(*store, content, "root", progress, content.size()); },
                          [&] { return top != NoNode; });
        if (content.size() <= MaxTextViewLength)
            loaded.Text = bytes.TakeString();
        if (!bytes.Intact()) {
            // Another program shortened the file while it was read: what was read is not the file.
            loaded = TLoadedDocument();
            loaded.FileName = fileName;
            loaded.ReadError = "The file changed while it was read";
            return loaded;
        }
        if (loaded.ParseError.empty()) {
            store->PrepareAdoption(top);
            loaded.Store = std::move(store);
            loaded.Top = top;
            if (stampBefore && uint64_t(stampBefore->Size) == loaded.TextLength && FileStampOf(fileName) == stampBefore)
                loaded.Stamp = stampBefore;
        }
        if (progress)
            progress->SetDone(progress->Total());
    } catch (const ECancelled&) {
        throw;
    } catch (const std::system_error& e) {  // input/output errors (std::ios_base::failure included)
        loaded.IoError = e.what();
    } catch (...) {
        loaded.Failure = std::current_exception();
    }
    return loaded;
}

bool TJsonDocument::AdoptLoadedDocument(TLoadedDocument& loaded)
{
    SetFileName(loaded.FileName, true);
    if (!loaded.IoError.empty()) {
        FUi.MessageDlg(FormCaption, "Failed to open file. \n" + loaded.IoError, TMsgDlgType::mtWarning, mbOK);
        return false;
    }
    if (!loaded.ReadError.empty()) {
        FUi.MessageDlg("Cannot read file", "Failed to read " + loaded.FileName + "\n" + loaded.ReadError,
                       TMsgDlgType::mtWarning, mbOK);
        return false;
    }
    if (loaded.Failure)
        std::rethrow_exception(loaded.Failure);
    const bool parsed = loaded.ParseError.empty();
    if (!parsed && loaded.TextLength > MaxTextViewLength) {
        // Too large for the text view, the text could be neither shown nor mended there, and the tree
        // would not hold it: saving would write the old tree (or nothing) over the file. The
        // document stays as it was.
        FUi.MessageDlg("Text parsing failed",
                       "Could not parse text as JSON.\n" + loaded.ParseError +
                           "\nThe file is too large for the text view, so it was not opened.",
                       TMsgDlgType::mtWarning, mbOK);
        return false;
    }
    // A document read afresh starts a new history (its kept nodes are freed before the tree goes).
    FHistory.Clear();
    DebugLn("SetTreeFromText start, length = " + std::to_string(loaded.TextLength));
    if (!parsed) {
        if (FView)
            FView->ShowTextPage();
        FUi.MessageDlg("Text parsing failed", "Could not parse text as JSON.\n" + loaded.ParseError,
                       TMsgDlgType::mtWarning, mbOK);
    } else {
        DebugLn("SetTreeFromText: JSON parsed");
        {
            TUpdateBracket bracket(FStore);
            FStore.AdoptTree(*loaded.Store, loaded.Top);
            AutoExpandTree(FStore, FOptions.AutoExpandLevelsCount, FOptions.AutoExpandNodesCount);
        }
        FTextChanged = false;
        FStore.SetFocused(FStore.RootNode());
    }
    DebugLn("SetTreeFromText end");
    if (loaded.TextLength <= MaxTextViewLength)
        SetTextViewText(loaded.Text);
    else
        SetTextViewPlaceholder(loaded.TextLength);
    FTextViewInStep = parsed;  // the text view shows the tree's own text
    FTextViewSaved = parsed && !FTextTooLarge;  // and it is the file's text
    FSavedFileName = loaded.FileName;
    FSavedFileStamp = parsed ? loaded.Stamp : std::nullopt;
    // A refused text is the text view's content while the tree still shows what was there before
    // (see SetJsonText).
    if (!parsed && !FTextTooLarge)
        FTextChanged = true;
    MarkSaved();
    return true;
}

bool TJsonDocument::LoadFile(const std::string& fileName)
{
    TLoadedDocument loaded = ReadDocumentFile(fileName, nullptr);
    return AdoptLoadedDocument(loaded);
}

TSaveJob TJsonDocument::PrepareSave(const std::string& path, const std::string& caption, bool compact)
{
    TSaveJob job;
    job.Path = path;
    job.Caption = caption;
    job.Formatted = FOptions.GenerateFormatted && !compact;
    if (FTreeChanged || FTextTooLarge) {
        job.Generate = true;
        job.Store = &FStore;
        job.Node = FStore.RootNode();
        // Not the store's live records: those include the nodes the undo history keeps detached.
        job.Nodes = size_t(std::max<int32_t>(FFilter.NodeCount, 0));
        if (AtSavedFileText()) {
            job.CopyFrom = FSavedFileName;
            job.CopyStamp = FSavedFileStamp;
        }
    } else {
        job.Text = FView ? FView->TextViewContent() : std::string();
    }
    return job;
}

TSaveResult TJsonDocument::WriteSave(const TSaveJob& job, TProgress* progress)
{
    TSaveResult result;
    try {
        if (progress && job.Generate)
            progress->SetTotal(job.Nodes);
        TFileReplaceOptions options;
        options.Written = &result.WrittenStamp;
        if (job.Generate && job.CopyStamp) {
            // The file's own bytes, while it is still the file they were read from or saved to; the
            // progress counts the nodes in proportion to the bytes copied.
            struct TSourceChanged {};
            const auto copied = [&](uint64_t bytes) {
                if (!progress)
                    return;
                progress->CheckCancelled();
                progress->SetDone(uint64_t(double(job.Nodes) * double(bytes) / double(std::max<off_t>(job.CopyStamp->Size, 1))));
            };
            try {
                result.Written = WriteFileReplacing(
                    job.Path,
                    [&](IJsonTextSink& sink) {
                        if (!CopyStampedFile(job.CopyFrom, *job.CopyStamp, sink, copied))
                            throw TSourceChanged();
                    },
                    result.WriteError, options);
                result.Copied = true;
                DebugLn("Saved the file's own text, copied from " + job.CopyFrom);
            } catch (const TSourceChanged&) {
                DebugLn("The file changed on disk: the text is generated from the tree");
            }
        }
        if (job.Generate && !result.Copied) {
            if (progress)
                progress->SetDone(0);
            // Streamed straight from the nodes into the file: the text is never held whole in memory.
            result.Written = WriteFileReplacing(
                job.Path, [&](IJsonTextSink& sink) { WriteNodeJson(*job.Store, job.Node, job.Formatted, sink, progress); },
                result.WriteError, options);
        } else if (!job.Generate) {
            if (progress)
                progress->CheckCancelled();
            result.Written = WriteFileReplacing(job.Path, job.Text, result.WriteError, options);
        }
    } catch (const ECancelled&) {
        result.Cancelled = true;
    } catch (const ETabbedLayoutTooLarge& e) {
        result.TabbedTooLarge = true;
        result.GenerateError = e.what();
    } catch (const std::exception& e) {  // a repeated member name, or no memory left
        result.GenerateError = FailureReason(e);
    }
    if (progress && result.Written)
        progress->SetDone(progress->Total());
    return result;
}

TSaveOutcome TJsonDocument::FinishSave(const TSaveJob& job, const TSaveResult& result)
{
    if (result.Cancelled)
        return TSaveOutcome::Cancelled;
    if (result.TabbedTooLarge) {
        // Saving must stay possible: the compact layout of the same document is offered instead.
        if (FUi.MessageDlg(FormCaption, result.GenerateError + "\n\nSave the document in the compact layout?",
                           TMsgDlgType::mtConfirmation, mbYes | mbNo) == TModalResult::mrYes)
            return TSaveOutcome::RetryCompact;
    }
    if (!result.GenerateError.empty()) {
        FUi.MessageDlg(job.Caption, "Failed to generate JSON. \n" + result.GenerateError, TMsgDlgType::mtWarning,
                       mbOK);
        return TSaveOutcome::Failed;
    }
    if (!result.Written) {
        FUi.MessageDlg(job.Caption, "Failed to save file. \n" + result.WriteError, TMsgDlgType::mtError, mbOK);
        return TSaveOutcome::Failed;
    }
    SetFileName(job.Path, true);
    // The file now holds the document's text: copied bytes are those the text view held or did not
    // hold before; the text view's own text is the saved text unless it was typed over (then it
    // becomes the saved point only once the tree has read it, BringTreeUpToDate).
    if (!job.Generate)
        FTextViewSaved = !FTextChanged;
    else if (!result.Copied)
        FTextViewSaved = false;
    FSavedFileName = job.Path;
    FSavedFileStamp = result.WrittenStamp;
    MarkSaved();
    return TSaveOutcome::Saved;
}

bool TJsonDocument::SaveFile(const std::string& path, const std::string& caption)
{
    bool compact = false;
    for (;;) {
        const TSaveJob job = PrepareSave(path, caption, compact);
        const TSaveOutcome outcome = FinishSave(job, WriteSave(job, nullptr));
        if (outcome != TSaveOutcome::RetryCompact)
            return outcome == TSaveOutcome::Saved;
        compact = true;
    }
}

// --- Expansion, filter and path ---------------------------------------------------------------------

void TJsonDocument::ExpandAllSelected()
{
    ExpandAll(FStore, FStore.Selected());
}

void TJsonDocument::CollapseAllSelected()
{
    CollapseAll(FStore, FStore.Selected());
}

void TJsonDocument::ExpandSelectedLevels(int32_t levels)
{
    if (FStore.Selected() == NoNode)
        return;
    // One bracket, so the view lays the new rows out once.
    TUpdateBracket bracket(FStore);
    ExpandLevels(FStore, FStore.Selected(), levels);
}

void TJsonDocument::ExpandSelectedWithinBudget(int32_t nodes)
{
    if (FStore.Selected() == NoNode)
        return;
    TUpdateBracket bracket(FStore);
    ExpandWithinBudget(FStore, FStore.Selected(), 100, nodes);
}

void TJsonDocument::ApplyFilterNow()
{
    ApplyFilter(FStore, FFilter);
}

void TJsonDocument::CopyNodePath()
{
    const TNodeId node = FStore.Selected();
    if (node == NoNode) {
        FUi.MessageDlg(FormCaption, "Select tree node first", TMsgDlgType::mtInformation, mbOK);
        return;
    }
    FClipboard.SetText(GetNodePath(FStore, node, FOptions.JsonPathFormat));
}

// --- Structural commands --------------------------------------------------------------------------

bool TJsonDocument::EnsureContainer(TNodeId node)
{
    if (IsContainer(FStore.Kind(node)))
        return true;
    if (!FStore.FitsUnder(FStore.ParentOf(node), 1)) {
        RefuseTooDeep();
        return false;
    }
    const std::optional<int32_t> selectedKind = FDialogs.ChangeParentDialog();
    if (!selectedKind)
        return false;
    if (!IsContainer(TJsonKind(*selectedKind)))
        return false;
    FStore.SetKind(node, TJsonKind(*selectedKind));
    // The node now shows as an empty container: the document has changed even when the command
    // that asked adds nothing after all (an unreadable clipboard).
    SetMarks();
    return true;
}

// --- Refusals of commands on the selected node ------------------------------------------------------

namespace {
const TRefusal kAddSiblingToRoot{"Cannot add sibling to root node", "Root node must be single", TMsgDlgType::mtError};
const TRefusal kDeleteRoot{"Root node cannot be deleted", "Deleting root node is not allowed", TMsgDlgType::mtWarning};
const TRefusal kCutRoot{"Root node cannot be cut/deleted", "Cutting out root node is not allowed",
                        TMsgDlgType::mtWarning};
const TRefusal kDuplicateRoot{"Root node cannot be duplicated", "Duplicating root node is not allowed",
                              TMsgDlgType::mtWarning};
const TRefusal kNothingToDuplicate{"Node must be selected", "Node to duplicate must be selected first",
                                   TMsgDlgType::mtInformation};
const TRefusal kPasteSiblingOfRoot{"Root node cannot have a sibling",
                                   "Pasting as a sibling of root node is not allowed", TMsgDlgType::mtWarning};
const TRefusal kNothingToPasteNextTo{"Node must be selected", "Node to paste next to must be selected first",
                                     TMsgDlgType::mtInformation};
}  // namespace

void TJsonDocument::RefuseTooDeep()
{
    FUi.MessageDlg(FormCaption, TooDeepMessage(), TMsgDlgType::mtWarning, mbOK);
}

TNodeId TJsonDocument::SelectedNonRoot(const TRefusal* noSelection, const TRefusal& onRoot)
{
    const TNodeId selected = FStore.Selected();
    const TRefusal* refusal = selected == NoNode ? noSelection : FStore.IsTopLevel(selected) ? &onRoot : nullptr;
    if (selected != NoNode && refusal == nullptr)
        return selected;
    if (refusal)
        FUi.MessageDlg(refusal->Caption, refusal->Text, refusal->Type, mbOK);
    return NoNode;
}

void TJsonDocument::AddSiblingNode()
{
    const TNodeId selected = SelectedNonRoot(nullptr, kAddSiblingToRoot);
    if (selected == NoNode)
        return;
    TEditStep step(FHistory, "Add sibling");
    const TNodeId parent = FStore.ParentOf(selected);
    if (!EnsureContainer(parent))
        return;
    const TNodeId node = FStore.CreateNode(jkString);
    FStore.SetName(node, NewNodeNameFor(parent));
    FStore.InsertNode(parent, FStore.RowOf(selected) + 1, node);
    ApplyFilterTest(node);
    SetMarks();
    FStore.SetSelected(node);
    FStore.SetFocused(node);
}

void TJsonDocument::AddChildNode()
{
    const TNodeId selected = FStore.Selected();
    if (selected == NoNode)
        return;
    TEditStep step(FHistory, "Add child");
    if (!EnsureContainer(selected))
        return;
    const TNodeId node = FStore.CreateNode(jkString);
    FStore.SetName(node, NewNodeNameFor(selected));
    FStore.InsertNode(selected, FStore.ChildCount(selected), node);
    ApplyFilterTest(node);
    SetMarks();
    // The new child is shown and selected, ready to be named: its parent opens.
    FStore.SetExpanded(selected, true);
    FStore.SetSelected(node);
    FStore.SetFocused(node);
}

void TJsonDocument::DeleteSelectedNode()
{
    const TNodeId selected = SelectedNonRoot(nullptr, kDeleteRoot);
    if (selected == NoNode)
        return;
    TEditStep step(FHistory, "Delete node");
    TUpdateBracket bracket(FStore);
    FStore.DeleteNode(selected);
}

void TJsonDocument::DeleteAllSiblingsBeforeNode()
{
    const TNodeId selected = SelectedNonRoot(nullptr, kDeleteRoot);
    if (selected == NoNode)
        return;
    TEditStep step(FHistory, "Delete siblings before node");
    TUpdateBracket bracket(FStore);
    FStore.DeleteChildren(FStore.ParentOf(selected), 0, FStore.RowOf(selected));
}

void TJsonDocument::DeleteAllSiblingsAfterNode()
{
    const TNodeId selected = SelectedNonRoot(nullptr, kDeleteRoot);
    if (selected == NoNode)
        return;
    const TNodeId parent = FStore.ParentOf(selected);
    const uint32_t first = FStore.RowOf(selected) + 1;
    TEditStep step(FHistory, "Delete siblings after node");
    TUpdateBracket bracket(FStore);
    FStore.DeleteChildren(parent, first, FStore.ChildCount(parent) - first);
}

void TJsonDocument::InsertCopies(TNodeId selected, int32_t count)
{
    TUpdateBracket bracket(FStore);
    std::unique_ptr<TJSONData> value;
    try {
        value = GetNodeJsonData(selected);
    } catch (const std::exception& e) {  // a repeated member name, or no memory left
        FUi.MessageDlg(FormCaption, "Failed to generate JSON. \n" + FailureReason(e), TMsgDlgType::mtWarning,
                       mbOK);
        return;
    }
    if (!value)
        return;
    const TNodeId parent = FStore.ParentOf(selected);
    const std::string name = NewNodeNameFor(parent);
    TDetachedNodes copies(FStore);
    for (int32_t i = 0; i < count; ++i)
        copies.Add(BuildNodeFromJson(name, *value));
    FStore.InsertNodes(parent, FStore.RowOf(selected) + 1, copies.Nodes());
    const std::vector<TNodeId> inserted = copies.Nodes();
    copies.Release();
    value.reset();
    for (TNodeId node : inserted)
        ApplyFilterTest(node);
    SetMarks();
}

void TJsonDocument::DuplicateNode()
{
    const TNodeId selected = SelectedNonRoot(&kNothingToDuplicate, kDuplicateRoot);
    if (selected == NoNode)
        return;
    TEditStep step(FHistory, "Duplicate node");
    InsertCopies(selected, 1);
}

void TJsonDocument::CloneNodeNTimes()
{
    const TNodeId selected = SelectedNonRoot(&kNothingToDuplicate, kDuplicateRoot);
    if (selected == NoNode)
        return;
    const std::optional<int32_t> answer = FDialogs.CloneCountDialog();
    if (!answer)
        return;
    const int32_t count = *answer;
    if (count < 1)
        return;
    uint64_t subtreeNodes = 0;
    for (TNodeId n = selected; n != NoNode; n = FStore.NextInTreeOrder(n, selected))
        ++subtreeNodes;
    if (subtreeNodes * uint64_t(count) > MaxClonedNodes) {
        FUi.MessageDlg("Clone node",
                       "Cloning would create " + std::to_string(subtreeNodes * uint64_t(count)) +
                           " nodes; at most " + std::to_string(MaxClonedNodes) + " can be created at once",
                       TMsgDlgType::mtWarning, mbOK);
        return;
    }
    TEditStep step(FHistory, "Clone node");
    InsertCopies(selected, count);
}

void TJsonDocument::treeNewText(TNodeId node, int column, std::string_view text)
{
    if (node == NoNode || !FStore.IsValid(node) || column < 0 || column > 2)
        return;
    const TTreeData old = FStore.Data(node);
    TTreeData data = old;
    bool changed = false;
    switch (column) {
    case 0:
        if (text != data.Name) {
            data.Name = text;
            changed = true;
        }
        break;
    case 1:
        NodeTypeFromText(data, text);
        if (IsContainer(data.Kind) && !IsContainer(old.Kind) && !FStore.FitsUnder(FStore.ParentOf(node), 1)) {
            RefuseTooDeep();
            return;
        }
        if (old.Kind == jkNumber && data.Kind == jkNumber && old.IsFloat != data.IsFloat) {
            if (data.IsFloat) {
                data.FloatValue = old.IsUnsigned ? double(uint64_t(old.IntValue)) : double(old.IntValue);
            } else {
                RoundFloatToInteger(old.FloatValue, data.IntValue, data.IsUnsigned);
            }
        }
        if (data.Kind == jkString && old.Kind != jkString)
            data.StringValue = NodeValueText(old);
        changed = data.Kind != old.Kind || data.IsFloat != old.IsFloat;
        break;
    case 2:
        if (data.Kind == jkBoolean) {
            data.IntValue = text == "true" ? 1 : 0;
            data.IsUnsigned = false;
            changed = data.IntValue != old.IntValue || old.IsUnsigned;
        } else {
            data.StringValue = text;
            if (data.Kind == jkString && data.StringValue != old.StringValue)
                changed = true;
            const std::string_view trimmed = TrimText(text);
            int32_t intValue = 0;
            if (ReadInt32(trimmed, intValue)) {
                data.IntValue = intValue;
                data.IsUnsigned = false;
            }
            double floatValue = 0;
            if (ReadDouble(trimmed, floatValue))
                data.FloatValue = floatValue;
            if (data.Kind == jkNumber &&
                (data.IntValue != old.IntValue || data.IsUnsigned != old.IsUnsigned ||
                 data.FloatValue != old.FloatValue))
                changed = true;
        }
        break;
    }
    if (!changed) {
        // Fields nothing shows (a number typed into a string's value) change without a step.
        FStore.SetData(node, data);
        return;
    }
    {
        static const char* const StepNames[] = {"Rename", "Change type", "Edit value"};
        TEditStep step(FHistory, StepNames[column]);
        FStore.SetData(node, data);
    }
    SetMarks();
    if (column == 1 && !IsContainer(data.Kind)) {
        // The children go later, outside the tree's own commit handling, as part of the same step.
        FNodeToClear = node;
        FNodeToClearStep = FHistory.NewestSerial();
        if (FView)
            FView->StartDeleteNodeChildrenTimer();
    }
}

void TJsonDocument::tmrDeleteNodeChildrenTimer()
{
    // A node kept aside by the history (its deletion, or the type change, undone) is left alone.
    if (FNodeToClear == NoNode || !FStore.IsAttached(FNodeToClear))
        return;
    // A node turned back into a container before the timer ran keeps its children.
    if (IsContainer(FStore.Kind(FNodeToClear)) || FStore.ChildCount(FNodeToClear) == 0)
        return;
    TEditStep step(FHistory, FNodeToClearStep, "Change type");
    DeleteNodeChildren(FNodeToClear);
}

void TJsonDocument::DeleteNodeChildren(TNodeId node)
{
    if (node == NoNode || !FStore.IsValid(node))
        return;
    TUpdateBracket bracket(FStore);
    FStore.DeleteAllChildren(node);
}

// --- Clipboard ------------------------------------------------------------------------------------

std::string TJsonDocument::WrapNamedObject(TNodeId node, const std::string& text) const
{
    if (!FOptions.NamedObjectCopy || node == NoNode || FStore.IsTopLevel(node))
        return text;
    const TNodeId parent = FStore.ParentOf(node);
    if (parent == NoNode || FStore.Kind(parent) != jkObject)
        return text;
    std::string wrapped = "{\"magic\": \"";
    wrapped += NamedObjectMagic;
    wrapped += "\",\n\"";
    AppendEscapedJsonString(wrapped, FStore.Name(node));
    wrapped += "\": ";
    wrapped += text;
    wrapped += "\n}";
    return wrapped;
}

bool TJsonDocument::CopySelectedToClipboard(TNodeId node)
{
    std::string text;
    try {
        text = WrapNamedObject(node, GetNodeJsonText(node));
    } catch (const std::exception& e) {  // any failure (no memory included) leaves the clipboard and the tree
        FUi.MessageDlg(FormCaption, "Failed to generate JSON. \n" + FailureReason(e), TMsgDlgType::mtWarning,
                       mbOK);
        return false;
    }
    FClipboard.SetText(text);
    return true;
}

void TJsonDocument::CopyNode()
{
    const TNodeId selected = FStore.Selected();
    if (selected == NoNode)
        return;
    CopySelectedToClipboard(selected);
}

void TJsonDocument::CutNode()
{
    const TNodeId selected = SelectedNonRoot(nullptr, kCutRoot);
    if (selected == NoNode)
        return;
    if (!CopySelectedToClipboard(selected))
        return;
    TEditStep step(FHistory, "Cut node");
    TUpdateBracket bracket(FStore);
    FStore.DeleteNode(selected);
}

bool TJsonDocument::ReadClipboardValue(std::unique_ptr<TJSONData>& parsed, const TJSONData*& value,
                                       std::string& name)
{
    return ReadPastedValue(FClipboard.GetText(), "clipboard", parsed, value, name);
}

bool TJsonDocument::ReadPastedValue(const std::string& text, const char* source, std::unique_ptr<TJSONData>& parsed,
                                    const TJSONData*& value, std::string& name)
{
    const std::string error = ReaderRefusal([&] { parsed = ParseJsonText(text); }, [&] { return parsed != nullptr; });
    if (!error.empty()) {
        parsed.reset();
        std::string caption = std::string(source) + " text parsing failed";
        caption[0] = char(std::toupper(static_cast<unsigned char>(caption[0])));
        FUi.MessageDlg(caption, "Could not parse " + std::string(source) + " text as JSON.\n" + error,
                       TMsgDlgType::mtWarning, mbOK);
        return false;
    }
    value = parsed.get();
    if (FOptions.NamedObjectCopy && value->ValueKind() == jkObject) {
        const auto* object = static_cast<const TJSONObject*>(value);
        const TJSONData* magic = object->FindMember("magic");
        if (magic && magic->ValueKind() == jkString && magic->ToText() == NamedObjectMagic) {
            // The last member other than "magic" supplies the name and the value.
            for (size_t i = 0; i < object->Count(); ++i) {
                if (object->NameAt(i) != "magic") {
                    name = object->NameAt(i);
                    value = object->ItemAt(i);
                }
            }
        }
    }
    return true;
}

void TJsonDocument::PasteAsChild()
{
    const TNodeId selected = FStore.Selected();
    if (selected == NoNode)
        return;
    TEditStep step(FHistory, "Paste as child");
    if (!EnsureContainer(selected))
        return;
    std::string name = NewNodeNameFor(selected);
    std::unique_ptr<TJSONData> parsed;
    const TJSONData* value = nullptr;
    if (!ReadClipboardValue(parsed, value, name))
        return;
    if (!FStore.FitsUnder(selected, ContainerHeight(*value))) {
        RefuseTooDeep();
        return;
    }
    {
        TUpdateBracket bracket(FStore);
        AddNodeFromJson(selected, name, *value);
    }
    parsed.reset();
    SetMarks();
}

void TJsonDocument::PasteAsSibling()
{
    const TNodeId selected = SelectedNonRoot(&kNothingToPasteNextTo, kPasteSiblingOfRoot);
    if (selected == NoNode)
        return;
    const TNodeId parent = FStore.ParentOf(selected);
    TEditStep step(FHistory, "Paste as sibling");
    std::string name = NewNodeNameFor(parent);
    std::unique_ptr<TJSONData> parsed;
    const TJSONData* value = nullptr;
    if (!ReadClipboardValue(parsed, value, name))
        return;
    if (!FStore.FitsUnder(parent, ContainerHeight(*value))) {
        RefuseTooDeep();
        return;
    }
    {
        TUpdateBracket bracket(FStore);
        TDetachedNodes guard(FStore);
        const TNodeId node = BuildNodeFromJson(name, *value);
        guard.Add(node);
        FStore.InsertNode(parent, FStore.RowOf(selected) + 1, node);
        guard.Release();
    }
    parsed.reset();
    SetMarks();
}

void TJsonDocument::PasteAsRoot()
{
    TEditStep step(FHistory, "Paste as root");
    SetJsonText(FClipboard.GetText());
}

// --- Undo and redo --------------------------------------------------------------------------------

void TJsonDocument::MarkSaved()
{
    FModified = false;
    // Typed text not yet read into the tree was saved: no state of the history is what the file
    // holds until the tree has read it (BringTreeUpToDate).
    if (FTextChanged)
        FHistory.ForgetSavedPoint();
    else
        FHistory.MarkSaved();
}

void TJsonDocument::TextEditsUndone()
{
    if (!FTextChanged || !FTextViewInStep)
        return;
    FTextChanged = false;
    FModified = !FHistory.AtSavedPoint();
}

void TJsonDocument::ClearHistory()
{
    FHistory.Clear();
    if (!FModified)
        FHistory.MarkSaved();
}

std::string TJsonDocument::UndoCaption() const
{
    return CanUndo() ? "Undo " + FHistory.UndoName() : std::string("Undo");
}

std::string TJsonDocument::RedoCaption() const
{
    return CanRedo() ? "Redo " + FHistory.RedoName() : std::string("Redo");
}

bool TJsonDocument::Undo()
{
    return MoveInHistory(true);
}

bool TJsonDocument::Redo()
{
    return MoveInHistory(false);
}

bool TJsonDocument::MoveInHistory(bool undo)
{
    if (!(undo ? CanUndo() : CanRedo()))
        return false;
    std::vector<TNodeId> attached;
    TNodeId node = NoNode;
    {
        struct TCollect {
            std::vector<TNodeId>*& Target;
            ~TCollect() { Target = nullptr; }
        } collect{FAttachedTops};
        FAttachedTops = &attached;
        TUpdateBracket bracket(FStore);
        node = undo ? FHistory.Undo() : FHistory.Redo();
        FAttachedTops = nullptr;
        // Subtrees back in the tree carry the filter marks of the time they left it: the filter as it
        // stands now decides.
        for (TNodeId top : attached) {
            if (!FStore.IsAttached(top))
                continue;
            for (TNodeId n = top; n != NoNode; n = FStore.NextInTreeOrder(n, top)) {
                const bool hide = FFilter.Active && FilterHides(n);
                if (FStore.Hidden(n) != hide) {
                    FStore.SetHidden(n, hide);
                    FFilter.HiddenCount += hide ? 1 : -1;
                }
            }
        }
    }
    if (node == NoNode || node == TNodeStore::Root() || !FStore.IsAttached(node))
        node = FStore.RootNode();
    FStore.SetSelected(node);
    FStore.SetFocused(node);
    FModified = !FHistory.AtSavedPoint();
    // Back at the saved point, a text view that still holds the saved text is up to date again: the
    // page "Text" shows it and Save writes it as it is, in the file's own layout.
    FTreeChanged = FModified || !FTextViewSaved || FTextTooLarge;
    if (!FTreeChanged)
        FTextViewInStep = true;
    return true;
}

bool TJsonDocument::AtSavedFileText() const
{
    return FSavedFileStamp && !FModified && !FTextChanged && FHistory.AtSavedPoint();
}

// --- Moving and sorting -----------------------------------------------------------------------------

namespace {
const TRefusal kMoveRoot{"Root node cannot be moved", "Moving root node is not allowed", TMsgDlgType::mtWarning};
const char* const MoveCaption = "Cannot move node";
const char* const SortCaption = "Sort members by name";

// Byte-wise order of UTF-8 names (the order of their code points).
bool NameLess(std::string_view a, std::string_view b)
{
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? c < 0 : a.size() < b.size();
}
}  // namespace

bool TJsonDocument::CanMoveNode(TNodeId node, TNodeId parent) const
{
    if (node == NoNode || parent == NoNode || !FStore.IsValid(node) || !FStore.IsValid(parent))
        return false;
    if (!FStore.IsAttached(node) || !FStore.IsAttached(parent) || FStore.IsTopLevel(node) ||
        parent == TNodeStore::Root() || !IsContainer(FStore.Kind(parent)))
        return false;
    for (TNodeId p = parent; p != NoNode; p = FStore.ParentOf(p))
        if (p == node)
            return false;
    return true;
}

bool TJsonDocument::MoveNode(TNodeId node, TNodeId parent, uint32_t row)
{
    if (node == NoNode || !FStore.IsValid(node) || !FStore.IsAttached(node))
        return false;
    if (FStore.IsTopLevel(node)) {
        FUi.MessageDlg(kMoveRoot.Caption, kMoveRoot.Text, kMoveRoot.Type, mbOK);
        return false;
    }
    if (parent == TNodeStore::Root()) {
        FUi.MessageDlg("Cannot add sibling to root node", "Root node must be single", TMsgDlgType::mtError, mbOK);
        return false;
    }
    if (!CanMoveNode(node, parent)) {
        FUi.MessageDlg(MoveCaption,
                       IsContainer(FStore.Kind(parent)) ? "A node cannot be moved into itself or its own children"
                                                        : "A node can be moved only into an object or an array",
                       TMsgDlgType::mtWarning, mbOK);
        return false;
    }
    const TNodeId source = FStore.ParentOf(node);
    std::string name(FStore.Name(node));
    if (parent != source) {
        if (FStore.Kind(parent) == jkArray)
            name.clear();
        else if (FStore.Kind(source) == jkArray)
            name = NewNodeName;
        if (FStore.Kind(parent) == jkObject) {
            for (TNodeId child : FStore.Children(parent)) {
                if (FStore.Name(child) == name) {
                    FUi.MessageDlg(MoveCaption, "The object already has a member named \"" + Utf8Prefix(name, 200) + "\"",
                                   TMsgDlgType::mtWarning, mbOK);
                    return false;
                }
            }
        }
        if (FStore.LevelOf(parent) >= FStore.LevelOf(source) &&
            !FStore.FitsUnder(parent, FStore.ContainerHeight(node))) {
            RefuseTooDeep();
            return false;
        }
    }
    const uint32_t from = FStore.RowOf(node);
    row = std::min(row, FStore.ChildCount(parent));
    if (parent == source && (row == from || row == from + 1))
        return false;
    TEditStep step(FHistory, "Move node");
    FStore.MoveNode(node, parent, row);
    if (FStore.Name(node) != name) {
        FStore.SetName(node, name);
        ApplyFilterTest(node);
    }
    SetMarks();
    return true;
}

void TJsonDocument::MoveSelectedUp()
{
    const TNodeId selected = FStore.Selected();
    if (selected == NoNode || FStore.IsTopLevel(selected) || FStore.RowOf(selected) == 0)
        return;
    MoveNode(selected, FStore.ParentOf(selected), FStore.RowOf(selected) - 1);
}

void TJsonDocument::MoveSelectedDown()
{
    const TNodeId selected = FStore.Selected();
    if (selected == NoNode || FStore.IsTopLevel(selected))
        return;
    const TNodeId parent = FStore.ParentOf(selected);
    if (FStore.RowOf(selected) + 1 >= FStore.ChildCount(parent))
        return;
    MoveNode(selected, parent, FStore.RowOf(selected) + 2);
}

bool TJsonDocument::SortObjectMembers(TNodeId object, bool descending)
{
    const std::span<const TNodeId> children = FStore.Children(object);
    if (children.size() < 2)
        return false;
    std::vector<TNodeId> order(children.begin(), children.end());
    // stable_sort keeps members of equal names in document order, both ways.
    if (descending)
        std::stable_sort(order.begin(), order.end(),
                         [this](TNodeId a, TNodeId b) { return NameLess(FStore.Name(b), FStore.Name(a)); });
    else
        std::stable_sort(order.begin(), order.end(),
                         [this](TNodeId a, TNodeId b) { return NameLess(FStore.Name(a), FStore.Name(b)); });
    const std::span<const TNodeId> now = FStore.Children(object);
    if (std::equal(order.begin(), order.end(), now.begin(), now.end()))
        return false;
    FStore.SetChildOrder(object, order);
    return true;
}

void TJsonDocument::SortMembers(bool descending, bool wholeSubtree)
{
    const TNodeId selected = FStore.Selected();
    if (selected == NoNode) {
        FUi.MessageDlg(SortCaption, "Select tree node first", TMsgDlgType::mtInformation, mbOK);
        return;
    }
    bool changed = false;
    TEditStep step(FHistory, "Sort members");
    if (!wholeSubtree) {
        if (FStore.Kind(selected) != jkObject) {
            FUi.MessageDlg(SortCaption, "Only the members of an object can be sorted", TMsgDlgType::mtInformation,
                           mbOK);
            return;
        }
        changed = SortObjectMembers(selected, descending);
    } else {
        // The views lay the tree out once, however many objects change.
        TUpdateBracket bracket(FStore);
        for (TNodeId n = selected; n != NoNode; n = FStore.NextInTreeOrder(n, selected))
            if (FStore.Kind(n) == jkObject && SortObjectMembers(n, descending))
                changed = true;
    }
    if (changed)
        SetMarks();
}

std::string TJsonDocument::NodeTransferText(TNodeId node) const
{
    return WrapNamedObject(node, GetNodeJsonText(node));
}

TNodeId TJsonDocument::InsertDroppedText(TNodeId parent, uint32_t row, const std::string& text)
{
    if (parent == NoNode || parent == TNodeStore::Root() || !FStore.IsValid(parent) || !FStore.IsAttached(parent) ||
        !IsContainer(FStore.Kind(parent)))
        return NoNode;
    std::string name = NewNodeNameFor(parent);
    std::unique_ptr<TJSONData> parsed;
    const TJSONData* value = nullptr;
    if (!ReadPastedValue(text, "dropped", parsed, value, name))
        return NoNode;
    if (FStore.Kind(parent) == jkArray)
        name.clear();
    if (!FStore.FitsUnder(parent, ContainerHeight(*value))) {
        RefuseTooDeep();
        return NoNode;
    }
    TNodeId node = NoNode;
    {
        TEditStep step(FHistory, "Drop node");
        TUpdateBracket bracket(FStore);
        TDetachedNodes guard(FStore);
        node = BuildNodeFromJson(name, *value);
        guard.Add(node);
        FStore.InsertNode(parent, std::min(row, FStore.ChildCount(parent)), node);
        guard.Release();
    }
    parsed.reset();
    SetMarks();
    return node;
}
