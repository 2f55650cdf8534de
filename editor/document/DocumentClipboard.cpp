// TJsonDocument and the clipboard: copy, cut and paste of nodes (the named-object wrapping included),
// and the text a drag carries and a drop brings.
#include "editor/document/JsonDocument.h"

#include <algorithm>
#include <cctype>

#include "editor/document/DocumentShared.h"
#include "json/FpjsonUtils.h"
#include "json/JsonParser.h"

using namespace DocumentShared;

namespace {
const TRefusal kCutRoot{"Root node cannot be cut/deleted", "Cutting out root node is not allowed",
                        TMsgDlgType::mtWarning};
const TRefusal kPasteSiblingOfRoot{"Root node cannot have a sibling",
                                   "Pasting as a sibling of root node is not allowed", TMsgDlgType::mtWarning};
const TRefusal kNothingToPasteNextTo{"Node must be selected", "Node to paste next to must be selected first",
                                     TMsgDlgType::mtInformation};
}  // namespace

// --- Clipboard ------------------------------------------------------------------------------------

std::string TJsonDocument::WrapNamedObject(TNodeId node, const std::string& text) const
{
    // Top-level nodes and items of arrays are copied bare, having no member name to carry.
    if (!FOptions.NamedObjectCopy || node == NoNode || FStore.IsTopLevel(node))
        return text;
    const TNodeId parent = FStore.ParentOf(node);
    if (parent == NoNode || FStore.Kind(parent) != jkObject)
        return text;
    // A member "a" with value 5 becomes an object of two members, "magic" and "a": 5.
    // ReadPastedValue unwraps it by the same NamedObjectMagic, so the two must change together.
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
    // The node is deleted only once its text is on the clipboard; a failed copy leaves it in the
    // tree.
    if (!CopySelectedToClipboard(selected))
        return;
    // The bracket is declared after the step and so ends first, which keeps the whole update
    // inside the step.
    TEditStep step(FHistory, "Cut node");
    TUpdateBracket bracket(FStore);
    FStore.DeleteNode(selected);
}

bool TJsonDocument::ReadClipboardValue(std::unique_ptr<TJSONData>& parsed, const TJSONData*& value,
                                       std::string& name)
{
    return ReadPastedValue(FClipboard.GetText(), "clipboard", parsed, value, name);
}

// Parses text from the clipboard or a drop. On success value points into the tree owned by parsed,
// so parsed must outlive every use of value. The caller puts a default in name, which is replaced
// only when the text is a named-object wrapper.
bool TJsonDocument::ReadPastedValue(const std::string& text, const char* source, std::unique_ptr<TJSONData>& parsed,
                                    const TJSONData*& value, std::string& name)
{
    // An empty answer means success; from there on parsed is dereferenced without another check.
    const std::string error = ReaderRefusal([&] { parsed = ParseJsonText(text); }, [&] { return parsed != nullptr; });
    if (!error.empty()) {
        parsed.reset();
        std::string caption = std::string(source) + " text parsing failed";
        // Source is given in lower case for use inside the message; the caption starts with a
        // capital: "Clipboard text parsing failed".
        caption[0] = char(std::toupper(static_cast<unsigned char>(caption[0])));
        FUi.MessageDlg(caption, "Could not parse " + std::string(source) + " text as JSON.\n" + error,
                       TMsgDlgType::mtWarning, mbOK);
        return false;
    }
    value = parsed.get();
    // If the wrapper has no member besides "magic", value stays the whole object and name the
    // caller's default.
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
    // Opened before EnsureContainer so that whatever that call does to the selected node belongs
    // to the same step as the paste.
    TEditStep step(FHistory, "Paste as child");
    if (!EnsureContainer(selected))
        return;
    std::string name = NewNodeNameFor(selected);
    std::unique_ptr<TJSONData> parsed;
    const TJSONData* value = nullptr;
    if (!ReadClipboardValue(parsed, value, name))
        return;
    // The pasted value may be nested itself, so its full container height is checked against the
    // depth left under the target, before any node is built.
    if (!FStore.FitsUnder(selected, ContainerHeight(*value))) {
        RefuseTooDeep();
        return;
    }
    {
        TUpdateBracket bracket(FStore);
        AddNodeFromJson(selected, name, *value);
    }
    // Releases the parsed tree once the nodes are built; value dangles from here on.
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
        // Between being built and being inserted the node belongs to no parent. The guard holds it
        // for that time, and Release must come only after InsertNode has succeeded.
        TDetachedNodes guard(FStore);
        const TNodeId node = BuildNodeFromJson(name, *value);
        guard.Add(node);
        // Row 2 selected means the new node goes to row 3, and the siblings after it move down by
        // one.
        FStore.InsertNode(parent, FStore.RowOf(selected) + 1, node);
        guard.Release();
    }
    parsed.reset();
    SetMarks();
}

void TJsonDocument::PasteAsRoot()
{
    // Gathers whatever SetJsonText does to the document into one undo step.
    TEditStep step(FHistory, "Paste as root");
    SetJsonText(FClipboard.GetText());
}

std::string TJsonDocument::NodeTransferText(TNodeId node) const
{
    // Gives a drag the same text as a copy, wrapper included, so a dropped member keeps its name.
    // Failures are not caught here as in CopySelectedToClipboard; an exception reaches the caller.
    return WrapNamedObject(node, GetNodeJsonText(node));
}

// Inserts dropped text as a child of parent and returns the new node, or NoNode when the target,
// the text or the depth is refused. All these checks come before the step is opened, so a refused
// drop opens none.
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
    // Items of an array have no names, so both the default and one taken from a wrapper are
    // dropped.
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
        // A row past the end means append: row 9 in a parent with 3 children becomes 3.
        FStore.InsertNode(parent, std::min(row, FStore.ChildCount(parent)), node);
        guard.Release();
    }
    parsed.reset();
    SetMarks();
    return node;
}
