// TJsonDocument: values to nodes and back (building nodes from a value tree or a text, the value tree
// and the JSON text of a node).
#include "editor/document/JsonDocument.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "base/Log.h"
#include "editor/document/DocumentShared.h"
#include "editor/io/NodeTreeReader.h"

using namespace DocumentShared;

namespace {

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
            // The flag is set just for values above 9223372036854775807. A QWord of 5 stays
            // unflagged and therefore comes back from MakeNodeValue as a TJSONInt64Number.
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
        // Booleans share the integer field with numbers; MakeNodeValue reads it back with a test
        // against 0.
        store.SetIntValue(node, value.ToBool() ? 1 : 0);
        break;
    // Null has no value field, and the children of arrays and objects are added by
    // BuildNodeFromJson.
    default:
        break;
    }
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
        // The cast restores the upper half of the unsigned range: a stored -1 with the flag set
        // gives 18446744073709551615.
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
    // Reached for a kind outside the cases above; BuildJsonData tests for this null before adding
    // a child.
    return nullptr;
}

}  // namespace

// The levels of containers in `value`, itself included (0 for a scalar); see TNodeStore::ContainerHeight.
uint32_t DocumentShared::ContainerHeight(const TJSONData& value)
{
    if (!IsContainer(value.ValueKind()))
        return 0;
    struct TFrame {
        const TJSONData* Value;
        size_t Next;
    };
    // An explicit stack instead of recursion, so deeply nested input cannot exhaust the call
    // stack.
    std::vector<TFrame> stack{{&value, 0}};
    // The height is the largest size the stack reaches. For [[],[[1]]] it grows to 2, falls back
    // to 1, then grows to 3, so the result is 3; the scalar 1 pushes nothing.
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

std::string DocumentShared::TooDeepMessage()
{
    return "Nesting deeper than " + std::to_string(TNodeStore::MaxNesting) +
           " levels is not allowed: the document could not be read back once saved.";
}

// Returns a detached subtree that the caller must insert or free. The depth limit is not checked
// here; AddNodeFromJson does that before calling.
TNodeId TJsonDocument::BuildNodeFromJson(std::string_view name, const TJSONData& value)
{
    TDetachedNodes guard(FStore);
    const TNodeId top = FStore.CreateNode(value.ValueKind());
    // Guarding the top is enough, since every later node is added beneath it.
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
        // Scalars and empty containers get no frame: FillNode and the node's kind already say all
        // there is about them.
        if (IsContainer(kind) && v.Count() > 0) {
            FStore.ReserveChildren(node, uint32_t(v.Count()));
            stack.push_back({&v, node, 0, v.Count(), kind == jkObject});
        }
    };
    // The top takes the same way as its descendants; when it is a scalar the stack stays empty and
    // the loop does not run.
    push(value, top);
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.Next == frame.Count) {
            stack.pop_back();
            continue;
        }
        const size_t i = frame.Next++;
        const TJSONData* child = frame.Value->ItemAt(i);
        // Array elements have no name, so they get an empty one.
        const std::string_view childName =
            frame.IsObject ? std::string_view(static_cast<const TJSONObject*>(frame.Value)->NameAt(i))
                           : std::string_view();
        const TNodeId node = FStore.AddChild(frame.Node, child->ValueKind());
        FillNode(FStore, node, childName, *child);
        push(*child, node);  // may reallocate the stack: `frame` is not used after this
    }
    // Released only when the whole subtree stands; an exception before this point frees the part
    // already built.
    guard.Release();
    return top;
}

TNodeId TJsonDocument::AddNodeFromJson(TNodeId parent, std::string_view name, const TJSONData& value)
{
    if (parent == NoNode)
        parent = TNodeStore::Root();
    // The height is measured on the value itself, so a refusal comes before any node has been
    // created.
    if (!FStore.FitsUnder(parent, ContainerHeight(value)))
        throw EJSON(TooDeepMessage());
    // BuildNodeFromJson has given up its own guard by the time it returns, so this one covers the
    // node until InsertNode has succeeded.
    TDetachedNodes guard(FStore);
    const TNodeId node = BuildNodeFromJson(name, value);
    guard.Add(node);
    FStore.InsertNode(parent, FStore.ChildCount(parent), node);
    guard.Release();
    return node;
}

// Gives NoNode when the text yields no value and throws EJSON when it nests too deep for the
// parent; errors of the reader pass through to the caller.
TNodeId TJsonDocument::AddNodeFromText(TNodeId parent, std::string_view name, std::string_view text)
{
    if (parent == NoNode)
        parent = TNodeStore::Root();
    TDetachedNodes guard(FStore);
    const TNodeId node = ReadJsonIntoStore(FStore, text, name);
    if (node == NoNode)
        return NoNode;
    guard.Add(node);
    // Unlike in AddNodeFromJson, the height is known only once the nodes exist, so a refusal here
    // relies on the guard to free them.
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
        // A container without children is complete as MakeNodeValue returns it.
        if (IsContainer(store.Kind(n)) && store.ChildCount(n) > 0)
            stack.push_back({n, v, 0});
    };
    push(node, root.get());
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        // Next is not compared with a count: NoNode from ChildAt marks the end of the container.
        const TNodeId child = store.ChildAt(frame.Node, frame.Next++);
        if (child == NoNode) {
            stack.pop_back();
            continue;
        }
        std::unique_ptr<TJSONData> value = MakeNodeValue(store, child);
        if (!value)
            continue;  // a kind outside the known ones gives no value
        // Taken before the move below empties `value`; the container owns the child from then on,
        // and the pointer serves to fill it.
        TJSONData* raw = value.get();
        if (store.Kind(frame.Node) == jkArray)
            static_cast<TJSONArray*>(frame.Container)->Add(std::move(value));
        else  // raises EJSON on a repeated name; `root` then frees everything built so far
            static_cast<TJSONObject*>(frame.Container)->Add(store.Name(child), std::move(value));
        // May reallocate the stack, so `frame` must not be used after this.
        push(child, raw);
    }
    return root;
}

}  // namespace

// The caller owns the returned tree, and changing it does not touch the nodes. A repeated member
// name raises EJSON.
std::unique_ptr<TJSONData> TJsonDocument::GetNodeJsonData(TNodeId node) const
{
    return BuildJsonData(FStore, node);
}

std::string TJsonDocument::GetNodeJsonText(TNodeId node) const
{
    // GetJsonText passes the root node, which is NoNode for an empty document; the text is then
    // empty.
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
