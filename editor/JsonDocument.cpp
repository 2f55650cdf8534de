// The document editor's core: values to nodes and back, cell texts, tree commands and the clipboard.
#include "editor/JsonDocument.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <system_error>
#include <vector>

#include "editor/FileReplace.h"
#include "editor/Log.h"
#include "editor/NodePaths.h"
#include "editor/NodeTreeReader.h"
#include "editor/TreeExpansion.h"
#include "json/FpjsonUtils.h"
#include "json/JsonParser.h"

namespace {

const char* const FormCaption = "JSON editor";
// SetTextViewText shows this instead of a text longer than MaxTextViewLength. While FTextTooLarge
// is set, GetJsonText generates from the tree, so the placeholder is not handed back as the
// document's text.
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
    // Deletes whatever was added and not released, so an exception thrown between creating a node
    // and inserting it leaves no stray node in the store.
    ~TDetachedNodes()
    {
        for (TNodeId node : FNodes)
            FStore.DeleteNode(node);
    }
    // Two guards holding the same ids would both delete them.
    TDetachedNodes(const TDetachedNodes&) = delete;
    TDetachedNodes& operator=(const TDetachedNodes&) = delete;
    void Add(TNodeId node) { FNodes.push_back(node); }
    const std::vector<TNodeId>& Nodes() const { return FNodes; }
    // Call this only once the nodes sit in the tree or have been handed to the caller. It also
    // empties Nodes(), so a list that is still needed has to be copied first, as InsertCopies
    // does.
    void Release() { FNodes.clear(); }

private:
    TNodeStore& FStore;
    std::vector<TNodeId> FNodes;
};

// The width is counted in bytes: "id" gets six trailing spaces, an empty text becomes eight, and a
// text of eight bytes or more stays as it is.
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

// The store keeps every integer as int64_t and a flag tells how to read its bits: -1 gives "-1"
// without the flag and "18446744073709551615" with it.
std::string IntegerText(int64_t value, bool isUnsigned)
{
    // The longest results, INT64_MIN with its sign and UINT64_MAX, both take 20 characters.
    // to_chars writes no terminating zero, so the length comes from res.ptr.
    char buf[24];
    auto res = isUnsigned ? std::to_chars(buf, buf + sizeof buf, uint64_t(value))
                          : std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// Leading and trailing spaces and control characters removed.
std::string_view TrimText(std::string_view text)
{
    // Without the cast, a byte of a multi-byte UTF-8 character would be negative where char is
    // signed, compare below the space and be trimmed away.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

// A decimal integer in the signed 32-bit range, with an optional sign.
bool ReadInt32(std::string_view text, int32_t& value)
{
    // from_chars reads a minus sign but refuses a plus sign, so a leading plus is dropped here.
    // The next test refuses a lone "+" and "++5".
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return false;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12abc" and "1.5" are refused. In those cases from_chars
    // has already written 12 or 1 into `value`, so a caller may use it only after true.
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// A finite decimal floating-point number with '.' and an optional exponent, with an optional sign.
bool ReadDouble(std::string_view text, double& value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return false;
    // Parsed into a local variable, so `value` keeps its old content whenever the answer is false.
    double result = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), result, std::chars_format::general);
    // from_chars also accepts words such as "inf" and "nan". The isfinite test refuses them, as
    // JSON has no way to write such numbers.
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
    // The limits are written as powers of two because a double holds those exactly, while
    // INT64_MAX has no exact double. Testing for "below 2^63" keeps the cast in the next branch
    // within range.
    if (rounded < -9223372036854775808.0) {
        result = std::numeric_limits<int64_t>::min();
    } else if (rounded < 9223372036854775808.0) {
        result = int64_t(rounded);
    } else if (rounded < 18446744073709551616.0) {
        // The upper half is kept as a bit pattern: 2^63 is stored as INT64_MIN with the unsigned
        // flag, and IntegerText casts it back to 9223372036854775808.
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
            // The flag is set only for values that int64_t cannot hold. A QWord of 5 is stored
            // without it, like any other integer 5, so treeNewText sees no difference between
            // them.
            bool isUnsigned = false;
            if (number.NumberKind() == nkQWord)
                if (auto* qword = dynamic_cast<const TJSONQWordNumber*>(&number))
                    isUnsigned = qword->Value() > uint64_t(std::numeric_limits<int64_t>::max());
            store.SetIntValue(node, number.ToInt64(), isUnsigned);
        }
        break;
    }
    case jkString:
        // An exact class match makes the static_cast valid. Classes derived from TJSONString take
        // the dynamic_cast below, and any other value that reports jkString gives its text through
        // ToText.
        if (&value.ClassInfo() == &TJSONString::Class)  // the usual class: no dynamic_cast
            store.SetStringValue(node, static_cast<const TJSONString&>(value).Value());
        else if (auto* str = dynamic_cast<const TJSONString*>(&value))
            store.SetStringValue(node, str->Value());
        else
            store.SetStringValue(node, value.ToText());
        break;
    case jkBoolean:
        // Booleans share the integer field, as 1 or 0. MakeNodeValue and NodeValueText read
        // anything other than 0 as true.
        store.SetIntValue(node, value.ToBool() ? 1 : 0);
        break;
    // Null and containers have no value field of their own. The children of a container are added
    // by BuildNodeFromJson.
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
    // An explicit stack takes the place of recursion, so a deeply nested value cannot exhaust the
    // call stack.
    std::vector<TFrame> stack{{&value, 0}};
    // The value itself is the first level: [] has height 1, and [1,[2]] has height 2, since the
    // inner array is pushed on top of the outer one.
    size_t height = 1;
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.Next == frame.Value->Count()) {
            stack.pop_back();
            continue;
        }
        const TJSONData* child = frame.Value->ItemAt(frame.Next++);
        // Only containers are pushed, so the size of the stack is the nesting level of the
        // container being walked, and its largest size is the height.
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
    // Containers come back empty, and BuildJsonData fills them. The result is null only for a kind
    // outside the listed ones, which callers have to check for.
    switch (store.Kind(node)) {
    case jkUnknown:
        return CreateJSONString("[UNKNOWN VALUE]");
    case jkNumber:
        if (store.IsFloat(node))
            return std::make_unique<TJSONFloatNumberCustom>(store.FloatValue(node));
        // Rebuilds the unsigned value from the stored bits, the reverse of what FillNode stores
        // for a QWord above INT64_MAX.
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
    // The what() text of bad_alloc is left to the library and is often just the class name, so
    // memory failures get a readable sentence of their own.
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return "Not enough memory";
    return error.what();
}

// The limit applies to the kept text only: the ellipsis adds three bytes, so a shortened result
// can be up to maxBytes + 3 bytes long.
std::string Utf8Prefix(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    // text[cut] is a valid index because the text is longer than maxBytes here. With maxBytes 5
    // and "abcd" followed by a three-byte character, byte 5 is a continuation byte, so the cut
    // moves back to 4 and "abcd" plus the ellipsis remains.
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
    // Fifteen significant digits hide the rounding noise of binary fractions: the sum 0.1 + 0.2
    // shows as 0.3 and not as 0.30000000000000004.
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
        // Stops before the last digit, so an exponent keeps at least one. For "-07" the sign is
        // consumed first, one zero is skipped and "7" remains, which gives "E-7".
        while (i + 1 < exponent.size() && exponent[i] == '0')
            ++i;
        text = text.substr(0, e) + "E" + (negative ? "-" : "") + exponent.substr(i);
    }
    return text;
}

// NodeTypeFromText finds a kind by comparing with these texts, so they work as keys as well as
// labels, and two kinds must not share one.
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

// Each candidate is written into `data` and turned back into its text for comparison, so the type
// names are spelled in NodeTypeText alone. Fields other than Kind and IsFloat are left for the
// caller to convert.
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
    // No name matched. By now the Float candidate has also set IsFloat, which has no meaning for
    // an unknown kind.
    data.Kind = jkUnknown;
}

std::string NodeTypeText(const TNodeStore& store, TNodeId node)
{
    TTreeData data;
    data.Kind = store.Kind(node);
    data.IsFloat = store.IsFloat(node);
    return NodeTypeText(data);
}

// Reads just the field the kind uses, so a node's name and string are not copied into a TTreeData
// merely to print a number.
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
    // The text of the remaining kinds depends on the kind alone, so a record with nothing else
    // filled in is enough.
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
    // The body of a destructor runs before the members are destroyed, so the store can no longer
    // call NodeFreed on a document that is partly gone.
    FStore.RemoveObserver(this);
}

void TJsonDocument::NodeCreated(TNodeId node)
{
    // Nodes still being built count too. If a guard deletes them after an error, NodeFreed takes
    // them off again, so the count stays in balance.
    ++FFilter.NodeCount;
}

void TJsonDocument::NodeFreed(TNodeId node, bool wasHidden)
{
    --FFilter.NodeCount;
    // Matches the increment in ApplyFilterTest: a hidden node leaves both counts when it goes.
    if (wasHidden)
        --FFilter.HiddenCount;
    // A detached node that never became part of the document (an interrupted build) is no change.
    if (FStore.IsAttached(node))
        SetMarks();
    // The deferred deletion must never reach a node that reuses this id.
    if (FNodeToClear == node)
        FNodeToClear = NoNode;
}

// Array elements are shown by their index and carry no name, so a new one gets an empty name.
std::string TJsonDocument::NewNodeNameFor(TNodeId parent) const
{
    return FStore.Kind(parent) == jkArray ? std::string() : std::string(NewNodeName);
}

// --- Cells --------------------------------------------------------------------------------------------

namespace {
// The text an in-place editor of column 0 or 2 works on, straight from the store.
std::string_view CellTextOf(const TNodeStore& store, TNodeId node, int column)
{
    // The view points into the store, so it must not be used after the node changes. Cells other
    // than names and string values give an empty view, which the length test treats as short.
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
        // The root and the elements of an array have no name to edit. The root is tested first, so
        // the kind is asked only of a parent that is itself a document node.
        return !FStore.IsTopLevel(node) && FStore.Kind(FStore.ParentOf(node)) != jkArray;
    case 1:
        return true;
    case 2: {
        const TJsonKind kind = FStore.Kind(node);
        // Null has just one value, and containers and unknown nodes show no value text, so their
        // value cell has nothing to edit.
        return kind == jkString || kind == jkNumber || kind == jkBoolean;
    }
    default:
        return false;
    }
}

bool TJsonDocument::CellTooLongToEditInPlace(TNodeId node, int column) const
{
    const std::string_view text = CellTextOf(FStore, node, column);
    // A text that fits the limit for a single line cannot contain a longer line, so short cells
    // skip the scan below.
    if (text.size() <= MaxInPlaceLineBytes)
        return false;
    if (text.size() > MaxInPlaceEditBytes)
        return true;
    // Text below the total limit can still hold a single line that is too long, so each line is
    // measured without its newline. A text that ends in a newline ends the loop, because lineStart
    // then equals the size.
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

// The order of the tests matters: CanEditCell has already ruled out the value cells of other
// kinds, so after the boolean test a value cell is either a string or a number.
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
    // The same test makes CellEditorKind answer ReadOnlyPreview. The two must agree: if this
    // shortened text were open for editing, committing it would overwrite the full value with its
    // prefix.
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
    // This only hides and does not show a node again. The test for an already hidden node keeps
    // HiddenCount from counting it twice.
    if (FFilter.Active && FilterHides(node) && !FStore.Hidden(node)) {
        FStore.SetHidden(node, true);
        ++FFilter.HiddenCount;
    }
}

// --- Values and nodes -----------------------------------------------------------------------------

TNodeId TJsonDocument::BuildNodeFromJson(std::string_view name, const TJSONData& value)
{
    // The finished subtree is returned detached, so the caller has to insert it or delete it.
    // Until then this guard holds only the top node, because every other node is attached below it
    // and goes with it when an exception interrupts the build.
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
            // The number of children is known in advance, so the list is sized once and does not
            // grow with every AddChild.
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
        // The index moves on before the child is pushed. When the child's own frame is finished,
        // the walk resumes here with the next sibling.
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
    // Checked before anything is built: a value that would nest too deeply throws EJSON and leaves
    // the store untouched.
    if (!FStore.FitsUnder(parent, ContainerHeight(value)))
        throw EJSON(TooDeepMessage());
    TDetachedNodes guard(FStore);
    const TNodeId node = BuildNodeFromJson(name, value);
    guard.Add(node);
    FStore.InsertNode(parent, FStore.ChildCount(parent), node);
    // Released after the insertion, not before, so a failing InsertNode still lets the guard
    // delete the subtree.
    guard.Release();
    return node;
}

TNodeId TJsonDocument::AddNodeFromText(TNodeId parent, std::string_view name, std::string_view text)
{
    if (parent == NoNode)
        parent = TNodeStore::Root();
    TDetachedNodes guard(FStore);
    // Reads straight into nodes without building JSON values first, so the nesting can be measured
    // only afterwards, on the finished detached subtree. A text without a value gives NoNode,
    // which is passed on to the caller.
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

std::unique_ptr<TJSONData> TJsonDocument::GetNodeJsonData(TNodeId node) const
{
    return BuildJsonData(node, nullptr);
}

// Walks the subtree with an explicit stack and adds every value to its parent as soon as it is
// made, so `root` owns the whole result at every moment. With `indentation` given, it also adds up
// the size of the tab-indented layout on the way.
std::unique_ptr<TJSONData> TJsonDocument::BuildJsonData(TNodeId node, TTabbedIndentation* indentation) const
{
    std::unique_ptr<TJSONData> root = MakeNodeValue(FStore, node);
    if (indentation && root && IsContainer(root->ValueKind()))
        indentation->Lines += 2;  // the opening line and the closing bracket, both at the left margin
    struct TFrame {
        TNodeId Node;
        TJSONData* Container;
        uint32_t Next;
    };
    std::vector<TFrame> stack;
    const auto push = [&](TNodeId n, TJSONData* v) {
        if (IsContainer(FStore.Kind(n)) && FStore.ChildCount(n) > 0)
            stack.push_back({n, v, 0});
    };
    push(node, root.get());
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        // The index may run one past the last child; ChildAt then gives NoNode, which ends this
        // container.
        const TNodeId child = FStore.ChildAt(frame.Node, frame.Next++);
        if (child == NoNode) {
            stack.pop_back();
            continue;
        }
        std::unique_ptr<TJSONData> value = MakeNodeValue(FStore, child);
        if (!value)
            continue;  // a kind outside the known ones gives no value
        // For {"a":[1]} the root gives 2 lines, the array 2 lines with one TAB each, and the
        // number 1 line with two TABs: 5 lines, 4 TABs and a depth of 2.
        if (indentation) {
            // The child's line, and a container's closing line, start with one TAB per open container.
            const uint64_t lines = IsContainer(value->ValueKind()) ? 2 : 1;
            indentation->Lines += lines;
            indentation->Tabs += lines * stack.size();
            indentation->Depth = std::max<uint64_t>(indentation->Depth, stack.size());
        }
        // Moving the unique_ptr hands over ownership but leaves the object where it is, so this
        // pointer stays valid for filling the child after its parent has taken it.
        TJSONData* raw = value.get();
        if (FStore.Kind(frame.Node) == jkArray)
            static_cast<TJSONArray*>(frame.Container)->Add(std::move(value));
        else  // raises EJSON on a repeated name; `root` then frees everything built so far
            static_cast<TJSONObject*>(frame.Container)->Add(FStore.Name(child), std::move(value));
        push(child, raw);
    }
    return root;
}

std::string TJsonDocument::GetNodeJsonText(TNodeId node) const
{
    if (node == NoNode)
        return {};
    DebugLn("GetNodeJsonText start");
    // The totals are collected while the values are built, so an oversized layout can be refused
    // before any text is written. The compact layout has no indentation and passes a null pointer.
    TTabbedIndentation indentation;
    std::unique_ptr<TJSONData> jsonData = BuildJsonData(node, FOptions.GenerateFormatted ? &indentation : nullptr);
    DebugLn("GetNodeJsonData done");
    std::string text;
    if (!jsonData) {
        // A node of a kind outside the known ones: no text.
    } else if (FOptions.GenerateFormatted) {
        // The tab-indented layout puts one TAB per open container before every line, so its size grows
        // with the square of the nesting depth: 20,000 nested arrays (40 KB compact) take 400 MB, and
        // 100,000 take 10 GB. Rather than run out of memory on the way, a text whose indentation alone
        // would pass MaxTabbedIndentation bytes at more than MaxAverageIndentation TABs a line is
        // refused before anything is written. Documents of ordinary depth, however large, average a
        // few TABs a line and are always written; nested arrays up to about 8,000 levels deep are too.
        if (indentation.Tabs > MaxTabbedIndentation && indentation.Tabs > MaxAverageIndentation * indentation.Lines)
            throw ETabbedLayoutTooLarge(
                "The document is nested too deeply for the tab-indented layout: nested " +
                std::to_string(indentation.Depth + 1) + " levels deep, its text would hold " +
                std::to_string(indentation.Tabs) +
                " bytes of indentation. Switch formatted output off (setting generateFormatted) to generate its "
                "compact text.");
        DebugLn("Generating formatted JSON");
        std::string indent;
        WriteTabbedJson(*jsonData, text, indent);
    } else {
        DebugLn("Generating compact JSON");
        WriteCompactJson(*jsonData, text);
    }
    DebugLn("Got text, freeing jsonData");
    jsonData.reset();
    DebugLn("GetNodeJsonText end");
    return text;
}

std::string TJsonDocument::treeGetText(TNodeId node, int column) const
{
    if (node == NoNode || !FStore.IsValid(node))
        return {};
    switch (column) {
    case 0: {
        // With a filter active, the name column shows the full path of every node, array elements
        // included, in the format set in the options.
        if (FFilter.Active)
            return GetNodePath(FStore, node, FOptions.JsonPathFormat);
        const TNodeId parent = FStore.ParentOf(node);
        // An array element shows its current row as its name, such as "[3]" for the fourth one, so
        // the text follows when elements are moved or deleted.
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

std::string TJsonDocument::treeGetDisplayText(TNodeId node, int column) const
{
    if (node == NoNode || !FStore.IsValid(node))
        return {};
    // The two texts that can be long are cut straight from the store, without a whole copy.
    if (column == 2 && FStore.Kind(node) == jkString && FStore.StringValue(node).size() > MaxCellDisplayBytes)
        return Utf8Prefix(FStore.StringValue(node), MaxCellDisplayBytes);
    // Long names are cut here only where treeGetText would show them. An array element shows its
    // index and a filtered tree shows paths, so both go on to the general case.
    if (column == 0 && !FFilter.Active && FStore.Name(node).size() > MaxCellDisplayBytes) {
        const TNodeId parent = FStore.ParentOf(node);
        if (parent == NoNode || FStore.Kind(parent) != jkArray)
            return Utf8Prefix(FStore.Name(node), MaxCellDisplayBytes);
    }
    // What is left is usually short. A long path is built whole and then cut.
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
    // Only errors about the text itself become a message. Others, such as running out of memory,
    // pass to the caller, and BringTreeUpToDate reports those itself.
    try {
        read();
    } catch (const EParserError& e) {
        return e.what();
    } catch (const EJSON& e) {
        return e.what();
    }
    // Asked only after `read` has ended without an exception, when the variable it fills holds its
    // final value.
    return gotValue() ? std::string() : std::string(NoValueMessage);
}

}  // namespace

bool TJsonDocument::SetTreeFromText(std::string_view text)
{
    DebugLn("SetTreeFromText start, length = " + std::to_string(text.size()));
    // The text is read straight into nodes, in a store of its own: the document's tree is replaced
    // only once the whole text has been read, and a refused text leaves no trace.
    auto loaded = std::make_unique<TNodeStore>();
    TNodeId top = NoNode;
    const std::string error = ReaderRefusal([&] { top = ReadJsonIntoStore(*loaded, text, "root"); },
                                            [&] { return top != NoNode; });
    if (!error.empty()) {
        // Frees whatever was read before the error, so that memory is not held while the message
        // is open.
        loaded.reset();
        if (FView)
            FView->ShowTextPage();
        FUi.MessageDlg("Text parsing failed", "Could not parse text as JSON.\n" + error, TMsgDlgType::mtWarning, mbOK);
        DebugLn("SetTreeFromText end");
        return false;
    }
    DebugLn("SetTreeFromText: JSON parsed");
    {
        // Replacing the tree and opening its first levels form one update for the views. The
        // bracket closes before the focus moves, so the focus is set on a tree that is already
        // complete.
        TUpdateBracket bracket(FStore);
        FStore.AdoptTree(*loaded, top);
        AutoExpandTree(FStore, FOptions.AutoExpandLevelsCount, FOptions.AutoExpandNodesCount);
    }
    // The tree now matches the text, so the next BringTreeUpToDate has nothing to parse.
    FTextChanged = false;
    FStore.SetFocused(FStore.RootNode());
    loaded.reset();
    DebugLn("SetTreeFromText end");
    return true;
}

void TJsonDocument::SetTextViewText(const std::string& text)
{
    if (text.size() <= MaxTextViewLength) {
        DebugLn("synEdit: setting text");
        if (FView)
            FView->SetTextViewContent(text, false);
        DebugLn("synEdit: setting text done");
        FTextTooLarge = false;
    } else {
        DebugLn("JSON text too long to use in text view, length = " + std::to_string(text.size()));
        if (FView)
            FView->SetTextViewContent(TooLargePlaceholder, true);
        FTextTooLarge = true;
    }
    // Cleared for a long text too: from here on the text side counts as current, and FTextTooLarge
    // sends GetJsonText back to the tree for the content.
    FTreeChanged = false;
}

void TJsonDocument::SetJsonText(const std::string& text)
{
    const bool parsed = SetTreeFromText(text);
    SetTextViewText(text);
    // After a refused text the tree still holds the old document. Marking the text as changed
    // makes the next sync parse it again. A text that is too large is left out, because the view
    // holds only the placeholder and parsing that would fail.
    if (!parsed && !FTextTooLarge)
        FTextChanged = true;
}

bool TJsonDocument::SyncPages()
{
    // The text side goes first: if it cannot be generated, the tree page stays in charge and
    // nothing is parsed.
    if (!BringTextUpToDate() || !FTextChanged)
        return false;
    BringTreeUpToDate();
    // True tells that the text had changed and was parsed, not that it was accepted.
    // BringTreeUpToDate has already shown the message for a refused one.
    return true;
}

bool TJsonDocument::BringTextUpToDate()
{
    if (!FTreeChanged)
        return true;
    // Any failure, a repeated member name or no memory left, keeps the document and the tree page.
    std::string error;
    try {
        // If the generation throws, SetTextViewText is not reached. The view keeps its old text
        // and FTreeChanged stays set, so the next call tries again.
        SetTextViewText(GetJsonText());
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
        // A text that is not valid JSON is reported inside SetTreeFromText and comes back as
        // false. The handler below is for failures that leave it as exceptions.
        return SetTreeFromText(FView ? FView->TextViewContent() : std::string());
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
    // Picks the side that holds the current document. When the tree is unchanged and the view has
    // the full text, that text is returned as it stands, so its own layout survives a save.
    if (FTreeChanged || FTextTooLarge)
        return GetNodeJsonText(FStore.RootNode());
    return FView ? FView->TextViewContent() : std::string();
}

// --- The file -------------------------------------------------------------------------------------

bool TJsonDocument::ReadFileText(const std::string& fileName, std::string& content, std::string& error)
{
    // Linux has no share modes: the file is read in one go right after opening.
    error = ReadRegularFileBytes(fileName, content);
    if (!error.empty())
        return false;
    if (content.empty()) {
        error = "The file is empty";
        return false;
    }
    return true;
}

bool TJsonDocument::LoadFile(const std::string& fileName)
{
    SetFileName(fileName, true);
    try {
        std::string content;
        std::string reason;
        if (!ReadFileText(fileName, content, reason)) {
            FUi.MessageDlg("Cannot read file", "Failed to read " + fileName + "\n" + reason, TMsgDlgType::mtWarning,
                           mbOK);
            return false;
        }
        // Cleared before and after SetJsonText, so that nothing done while the tree and the text
        // are taken over leaves a freshly opened document marked as modified.
        FModified = false;
        SetJsonText(content);
        FModified = false;
        // True means the file could be read. A text that is not valid JSON has been reported by
        // then and waits in the text view to be corrected.
        return true;
    } catch (const std::system_error& e) {  // input/output errors (std::ios_base::failure included)
        FUi.MessageDlg(FormCaption, std::string("Failed to open file. \n") + e.what(), TMsgDlgType::mtWarning, mbOK);
        return false;
    }
}

std::optional<std::string> TJsonDocument::TextForSaving(const std::string& caption)
{
    std::string error;
    try {
        // The inner try deals only with a layout that is too large. When the user declines the
        // compact layout, the bare throw passes the same error to the outer handler, which reports
        // it and gives no text.
        try {
            return GetJsonText();
        } catch (const ETabbedLayoutTooLarge& e) {
            // Saving must stay possible: the compact layout of the same document is offered instead.
            if (FUi.MessageDlg(FormCaption, std::string(e.what()) + "\n\nSave the document in the compact layout?",
                               TMsgDlgType::mtConfirmation, mbYes | mbNo) != TModalResult::mrYes)
                throw;
        }
        // The options' layout again however the generation ends.
        struct TRestoreOptions {
            TJsonDocument& Document;
            TJsonEditorOptions Saved;
            // Runs on the return below and on an exception alike, so the compact layout applies to
            // this one save and the user's setting comes back.
            ~TRestoreOptions() { Document.FOptions = Saved; }
        } restore{*this, FOptions};
        FOptions.GenerateFormatted = false;
        return GetJsonText();
    } catch (const std::exception& e) {
        error = FailureReason(e);
    }
    FUi.MessageDlg(caption, "Failed to generate JSON. \n" + error, TMsgDlgType::mtWarning, mbOK);
    return std::nullopt;
}

bool TJsonDocument::SaveFile(const std::string& path, const std::string& caption)
{
    // The text is complete before the file is touched, so a failure to generate it leaves the file
    // on disk as it was.
    const std::optional<std::string> text = TextForSaving(caption);
    if (!text)
        return false;
    std::string error;
    if (!WriteFileReplacing(path, *text, error)) {
        FUi.MessageDlg(caption, "Failed to save file. \n" + error, TMsgDlgType::mtError, mbOK);
        return false;
    }
    // Name and modified flag change only after the write has succeeded. After a failed "save as",
    // the document keeps its old name and still counts as unsaved.
    SetFileName(path, true);
    FModified = false;
    return true;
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
    // Commands that add children call this first. A container passes at once; for any other node
    // the user chooses which container it turns into, and false tells the command to stop without
    // adding anything.
    if (IsContainer(FStore.Kind(node)))
        return true;
    // As a container, the node would add one level below its parent, even while empty. Testing
    // this before the dialog spares the user a choice that would then be refused.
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

// Shared check for commands that need a selected node other than the root. It returns that node,
// or NoNode after showing the refusal that applies. A null `noSelection` makes a missing selection
// pass without a message.
TNodeId TJsonDocument::SelectedNonRoot(const TRefusal* noSelection, const TRefusal& onRoot)
{
    const TNodeId selected = FStore.Selected();
    const TRefusal* refusal = selected == NoNode ? noSelection : FStore.IsTopLevel(selected) ? &onRoot : nullptr;
    // Both tests are needed: with nothing selected and no `noSelection` given, `refusal` is null
    // as well.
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
    const TNodeId parent = FStore.ParentOf(selected);
    // A parent can be a scalar for a moment: when its type has just been changed, its children
    // stay until the timer removes them. The user is then asked which container it should become.
    if (!EnsureContainer(parent))
        return;
    const TNodeId node = FStore.CreateNode(jkString);
    FStore.SetName(node, NewNodeNameFor(parent));
    FStore.InsertNode(parent, FStore.RowOf(selected) + 1, node);
    // The new node passes the same test as the others, so with a filter active it may be hidden at
    // once although it becomes the selected node.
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
    TUpdateBracket bracket(FStore);
    // SetMarks is not called here, because NodeFreed does it for every attached node that goes.
    // The other delete commands rely on this too.
    FStore.DeleteNode(selected);
}

void TJsonDocument::DeleteAllSiblingsBeforeNode()
{
    const TNodeId selected = SelectedNonRoot(nullptr, kDeleteRoot);
    if (selected == NoNode)
        return;
    TUpdateBracket bracket(FStore);
    // Removes rows 0 up to, but not including, the selected one, so the selected node ends up in
    // row 0. If it is there already, the count is 0.
    FStore.DeleteChildren(FStore.ParentOf(selected), 0, FStore.RowOf(selected));
}

void TJsonDocument::DeleteAllSiblingsAfterNode()
{
    const TNodeId selected = SelectedNonRoot(nullptr, kDeleteRoot);
    if (selected == NoNode)
        return;
    const TNodeId parent = FStore.ParentOf(selected);
    // With ten children and row 3 selected, `first` is 4 and the count below is 6. For the last
    // child the count is 0.
    const uint32_t first = FStore.RowOf(selected) + 1;
    TUpdateBracket bracket(FStore);
    FStore.DeleteChildren(parent, first, FStore.ChildCount(parent) - first);
}

void TJsonDocument::InsertCopies(TNodeId selected, int32_t count)
{
    TUpdateBracket bracket(FStore);
    std::unique_ptr<TJSONData> value;
    try {
        // The subtree is turned into a JSON value once, and every copy is built from that value.
        // It also fails early: a repeated member name in the subtree is reported before any node
        // has been created.
        value = GetNodeJsonData(selected);
    } catch (const std::exception& e) {  // a repeated member name, or no memory left
        FUi.MessageDlg(FormCaption, "Failed to generate JSON. \n" + FailureReason(e), TMsgDlgType::mtWarning,
                       mbOK);
        return;
    }
    if (!value)
        return;
    const TNodeId parent = FStore.ParentOf(selected);
    // The copies take the name a new node gets under this parent, not the name of the original.
    const std::string name = NewNodeNameFor(parent);
    // All the copies stay detached under one guard until a single InsertNodes call places them. If
    // memory runs out halfway, the finished copies are deleted and the document is unchanged.
    TDetachedNodes copies(FStore);
    for (int32_t i = 0; i < count; ++i)
        copies.Add(BuildNodeFromJson(name, *value));
    FStore.InsertNodes(parent, FStore.RowOf(selected) + 1, copies.Nodes());
    // Copied because Release empties the guard's list, while the filter test below still needs the
    // ids.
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
    // Counts the selected node and everything below it; the second argument keeps the walk inside
    // that subtree.
    uint64_t subtreeNodes = 0;
    for (TNodeId n = selected; n != NoNode; n = FStore.NextInTreeOrder(n, selected))
        ++subtreeNodes;
    // Multiplied in 64 bits and checked before anything is built. A subtree of 1,000,000 nodes may
    // be cloned 10 times, which is exactly the limit, but not 11 times.
    if (subtreeNodes * uint64_t(count) > MaxClonedNodes) {
        FUi.MessageDlg("Clone node",
                       "Cloning would create " + std::to_string(subtreeNodes * uint64_t(count)) +
                           " nodes; at most " + std::to_string(MaxClonedNodes) + " can be created at once",
                       TMsgDlgType::mtWarning, mbOK);
        return;
    }
    InsertCopies(selected, count);
}

// Takes the result of an in-place edit: column 0 is the name, 1 the type and 2 the value. The edit
// is worked out on a copy of the record and compared with the old one, so committing an unchanged
// cell does not mark the document.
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
        // Changing between Integer and Float converts the number: 2.5 becomes 2, and an unsigned
        // integer is read through uint64_t so that it does not turn negative.
        if (old.Kind == jkNumber && data.Kind == jkNumber && old.IsFloat != data.IsFloat) {
            if (data.IsFloat) {
                data.FloatValue = old.IsUnsigned ? double(uint64_t(old.IntValue)) : double(old.IntValue);
            } else {
                RoundFloatToInteger(old.FloatValue, data.IntValue, data.IsUnsigned);
            }
        }
        // A node turned into a string keeps the text its value cell showed: 1.5 becomes "1.5" and
        // true becomes "true". A container becomes an empty string, since it shows no value.
        if (data.Kind == jkString && old.Kind != jkString)
            data.StringValue = NodeValueText(old);
        changed = data.Kind != old.Kind || data.IsFloat != old.IsFloat;
        break;
    case 2:
        if (data.Kind == jkBoolean) {
            // The match is exact: anything other than "true" counts as false.
            data.IntValue = text == "true" ? 1 : 0;
            data.IsUnsigned = false;
            changed = data.IntValue != old.IntValue || old.IsUnsigned;
        } else {
            data.StringValue = text;
            if (data.Kind == jkString && data.StringValue != old.StringValue)
                changed = true;
            const std::string_view trimmed = TrimText(text);
            int32_t intValue = 0;
            // The integer and the float are read separately, each keeping its old value when the
            // text does not suit it. "12" sets both, while "2.5" sets only the float.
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
    FStore.SetData(node, data);
    if (!changed)
        return;
    SetMarks();
    if (column == 1 && !IsContainer(data.Kind)) {
        // The children go later, outside the tree's own commit handling.
        FNodeToClear = node;
        // Without a view nothing starts a timer, and the node's id waits until
        // tmrDeleteNodeChildrenTimer is called.
        if (FView)
            FView->StartDeleteNodeChildrenTimer();
    }
}

void TJsonDocument::tmrDeleteNodeChildrenTimer()
{
    // NodeFreed resets the id when the node itself is deleted in the meantime, so a late timer
    // finds nothing to do.
    if (FNodeToClear == NoNode || !FStore.IsValid(FNodeToClear))
        return;
    // A node turned back into a container before the timer ran keeps its children.
    if (IsContainer(FStore.Kind(FNodeToClear)))
        return;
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
    // Only a member of an object has a name worth carrying along. The root and array elements are
    // copied as their plain JSON text.
    if (!FOptions.NamedObjectCopy || node == NoNode || FStore.IsTopLevel(node))
        return text;
    const TNodeId parent = FStore.ParentOf(node);
    if (parent == NoNode || FStore.Kind(parent) != jkObject)
        return text;
    // The result is an object with two members: "magic", which marks the format, and the node
    // under its own name. The name is escaped so that a quote or backslash in it cannot break the
    // text. ReadPastedValue unpacks it again.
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
    // The node is deleted only after its text has reached the clipboard. If the text cannot be
    // generated, the node stays.
    if (!CopySelectedToClipboard(selected))
        return;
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
    // `value` points into the tree owned by `parsed`, so the caller must keep `parsed` until the
    // nodes are built. `name` keeps the caller's default unless a wrapped member replaces it.
    value = parsed.get();
    if (FOptions.NamedObjectCopy && value->ValueKind() == jkObject) {
        const auto* object = static_cast<const TJSONObject*>(value);
        const TJSONData* magic = object->FindMember("magic");
        // An object that holds nothing but the magic member finds no replacement in the loop and
        // is pasted as it is.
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
    if (!EnsureContainer(selected))
        return;
    std::string name = NewNodeNameFor(selected);
    std::unique_ptr<TJSONData> parsed;
    const TJSONData* value = nullptr;
    if (!ReadClipboardValue(parsed, value, name))
        return;
    // AddNodeFromJson makes the same check but throws. Testing here first turns the refusal into a
    // message, with nothing added.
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
    std::string name = NewNodeNameFor(parent);
    std::unique_ptr<TJSONData> parsed;
    const TJSONData* value = nullptr;
    if (!ReadClipboardValue(parsed, value, name))
        return;
    // Measured from the parent, because the pasted value becomes a sibling of the selected node
    // and not its child.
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
    // Replaces the whole document. If the clipboard holds no valid JSON, the tree stays as it was
    // and the text is left in the text view to be corrected.
    SetJsonText(FClipboard.GetText());
}

// --- Moving and sorting -----------------------------------------------------------------------------

namespace {
const TRefusal kMoveRoot{"Root node cannot be moved", "Moving root node is not allowed", TMsgDlgType::mtWarning};
const char* const MoveCaption = "Cannot move node";
const char* const SortCaption = "Sort members by name";

// Byte-wise order of UTF-8 names (the order of their code points).
bool NameLess(std::string_view a, std::string_view b)
{
    // memcmp compares bytes as unsigned values, so names in any script sort by code point and "B"
    // comes before "a". When one name begins with the other, the shorter comes first: "ab" before
    // "abc".
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? c < 0 : a.size() < b.size();
}
}  // namespace

// Answers without showing a message, so it can be asked before a move is carried out. MoveNode
// uses the same test and explains a refusal.
bool TJsonDocument::CanMoveNode(TNodeId node, TNodeId parent) const
{
    if (node == NoNode || parent == NoNode || !FStore.IsValid(node) || !FStore.IsValid(parent))
        return false;
    if (!FStore.IsAttached(node) || !FStore.IsAttached(parent) || FStore.IsTopLevel(node) ||
        parent == TNodeStore::Root() || !IsContainer(FStore.Kind(parent)))
        return false;
    // Climbs from the target to the top. Meeting the node on the way means the target is the node
    // itself or lies inside it, and the move would cut that branch off from the tree.
    for (TNodeId p = parent; p != NoNode; p = FStore.ParentOf(p))
        if (p == node)
            return false;
    return true;
}

// `row` is a gap between the children as they stand before the move, from 0 for the front to
// ChildCount for the end. False means that nothing moved, either after a message or because the
// node is already in that place.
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
    // The name can change only with the parent: an array drops it, an element leaving an array
    // gets the default name, and a move from object to object keeps it.
    if (parent != source) {
        if (FStore.Kind(parent) == jkArray)
            name.clear();
        else if (FStore.Kind(source) == jkArray)
            name = NewNodeName;
        if (FStore.Kind(parent) == jkObject) {
            // Looked for before anything moves, because two members of the same name would make
            // BuildJsonData raise an error and the document could no longer be generated from the
            // tree.
            for (TNodeId child : FStore.Children(parent)) {
                if (FStore.Name(child) == name) {
                    FUi.MessageDlg(MoveCaption, "The object already has a member named \"" + Utf8Prefix(name, 200) + "\"",
                                   TMsgDlgType::mtWarning, mbOK);
                    return false;
                }
            }
        }
        // A target on a higher level than the old parent cannot push the node deeper, so its
        // subtree is measured only when the target is as deep or deeper.
        if (FStore.LevelOf(parent) >= FStore.LevelOf(source) &&
            !FStore.FitsUnder(parent, FStore.ContainerHeight(node))) {
            RefuseTooDeep();
            return false;
        }
    }
    const uint32_t from = FStore.RowOf(node);
    row = std::min(row, FStore.ChildCount(parent));
    // The gaps on either side of the node leave it where it is: in A, B, C, moving B to gap 1 or 2
    // changes nothing, so the document is not marked.
    if (parent == source && (row == from || row == from + 1))
        return false;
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
    // Gap row + 1 lies right behind the node and would move nothing, so the target is the gap
    // after the next sibling: in A, B, C, moving A to gap 2 gives B, A, C.
    MoveNode(selected, parent, FStore.RowOf(selected) + 2);
}

bool TJsonDocument::SortObjectMembers(TNodeId object, bool descending)
{
    const std::span<const TNodeId> children = FStore.Children(object);
    if (children.size() < 2)
        return false;
    // Sorted in a copy, so the store can take over the finished order in one step. The descending
    // sort swaps the compared names instead of reversing the result, which would also turn members
    // of equal names around.
    std::vector<TNodeId> order(children.begin(), children.end());
    // stable_sort keeps members of equal names in document order, both ways.
    if (descending)
        std::stable_sort(order.begin(), order.end(),
                         [this](TNodeId a, TNodeId b) { return NameLess(FStore.Name(b), FStore.Name(a)); });
    else
        std::stable_sort(order.begin(), order.end(),
                         [this](TNodeId a, TNodeId b) { return NameLess(FStore.Name(a), FStore.Name(b)); });
    const std::span<const TNodeId> now = FStore.Children(object);
    // An object already in order is left alone and answers false, so sorting it again does not
    // mark the document as changed.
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
        // A node's members are sorted before the walk goes on from it, so the walk enters them in
        // their new order and still reaches every node once.
        for (TNodeId n = selected; n != NoNode; n = FStore.NextInTreeOrder(n, selected))
            if (FStore.Kind(n) == jkObject && SortObjectMembers(n, descending))
                changed = true;
    }
    if (changed)
        SetMarks();
}

std::string TJsonDocument::NodeTransferText(TNodeId node) const
{
    // The same text that copying puts on the clipboard, but a failure to generate it is not caught
    // here and passes to the caller.
    return WrapNamedObject(node, GetNodeJsonText(node));
}

TNodeId TJsonDocument::InsertDroppedText(TNodeId parent, uint32_t row, const std::string& text)
{
    // An unsuitable target is refused without a message, before the dropped text is even parsed.
    if (parent == NoNode || parent == TNodeStore::Root() || !FStore.IsValid(parent) || !FStore.IsAttached(parent) ||
        !IsContainer(FStore.Kind(parent)))
        return NoNode;
    std::string name = NewNodeNameFor(parent);
    std::unique_ptr<TJSONData> parsed;
    const TJSONData* value = nullptr;
    if (!ReadPastedValue(text, "dropped", parsed, value, name))
        return NoNode;
    // A dropped text in the named-object format brings its member's name with it, which has no use
    // inside an array.
    if (FStore.Kind(parent) == jkArray)
        name.clear();
    if (!FStore.FitsUnder(parent, ContainerHeight(*value))) {
        RefuseTooDeep();
        return NoNode;
    }
    TNodeId node = NoNode;
    {
        TUpdateBracket bracket(FStore);
        TDetachedNodes guard(FStore);
        node = BuildNodeFromJson(name, *value);
        guard.Add(node);
        // A row beyond the end, for example because the children changed during the drag, appends
        // the node.
        FStore.InsertNode(parent, std::min(row, FStore.ChildCount(parent)), node);
        guard.Release();
    }
    parsed.reset();
    SetMarks();
    return node;
}
