// Paste into a document: the clipboard holds any text, plain JSON or the named-object form, and is
// pasted as child, as sibling or as the whole document at a node chosen by the input. The pasted
// nodes must be the clipboard's value, a refused text must leave a message, and the document must
// still generate text that reads back to it.
#include "tests/core/DocumentFakes.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

const char* const BaseDocument =
    R"({"a":[1,"two",{"b":null}],"c":{"d":true,"e":2.5,"magic":"m"},"f":"x","g":[[],{}]})";

// The value and name a paste should produce from `text`, worked out as the clipboard rules say:
// in the named-object form the last member other than "magic" gives both.
const TJSONData* ExpectedValue(const TJSONData& parsed, bool namedObjects, std::string& name)
{
    if (!namedObjects || parsed.ValueKind() != jkObject)
        return &parsed;
    const auto& object = static_cast<const TJSONObject&>(parsed);
    const TJSONData* magic = object.FindMember("magic");
    if (!magic || magic->ValueKind() != jkString || magic->ToText() != TJsonDocument::NamedObjectMagic)
        return &parsed;
    const TJSONData* value = &parsed;
    for (size_t i = 0; i < object.Count(); ++i)
        if (object.NameAt(i) != "magic") {
            name = object.NameAt(i);
            value = object.ItemAt(i);
        }
    return value;
}

// The document generates text that reads back to the same nodes, or it holds a repeated member
// name (possible after a paste of a named object into an object that has that name).
void CheckDocumentText(TJsonDocument& doc)
{
    std::string text;
    try {
        text = doc.GetNodeJsonText(doc.Store().RootNode());
    } catch (const EJSON&) {
        FUZZ_CHECK(HasRepeatedName(doc.Store()));
        return;
    }
    if (doc.Store().RootNode() == NoNode) {
        FUZZ_CHECK(text.empty());
        return;
    }
    std::string error;
    const std::unique_ptr<TJSONData> again = TryParse(text, error);
    FUZZ_CHECK(again != nullptr);
    FUZZ_CHECK(SameValue(*doc.GetNodeJsonData(doc.Store().RootNode()), *again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietLog();
    TByteReader input(data, size);
    const uint8_t flags = input.Byte();
    const uint8_t selection = input.Byte();
    const std::string clipboard(input.Rest());

    const int command = (flags & 3) % 3;  // child, sibling, root (3: child again)
    const bool namedObjects = flags & 4;
    const int parentAnswer = (flags >> 3) & 3;  // the change-parent dialog: cancel, object, array, cancel

    TDocumentFixture f;
    f.Load(BaseDocument);
    TJsonEditorOptions options = f.Doc.Options();
    options.NamedObjectCopy = namedObjects;
    f.Doc.SetOptions(options);
    f.Dialogs.ParentResult = parentAnswer == 1 || parentAnswer == 2 ? TModalResult::mrOk : TModalResult::mrCancel;
    f.Dialogs.ParentKind = parentAnswer == 2 ? jkArray : jkObject;
    f.Clipboard.Text = clipboard;
    TNodeStore& store = f.Doc.Store();

    // The selection: a node in tree order, or none.
    const size_t count = WalkCount(store);
    TNodeId selected = NoNode;
    if (size_t index = selection % (count + 1); index > 0) {
        selected = TNodeStore::Root();
        for (size_t i = 0; i < index; ++i)
            selected = store.NextInTreeOrder(selected);
    }
    store.SetSelected(selected);

    std::string error;
    const std::unique_ptr<TJSONData> parsed = TryParse(clipboard, error);
    const std::string before = f.Text();
    const TNodeId parent = command == 1 && selected != NoNode ? store.ParentOf(selected) : selected;
    const bool parentWasContainer =
        parent != NoNode && (store.Kind(parent) == jkArray || store.Kind(parent) == jkObject);
    const uint32_t row = command == 1 && selected != NoNode ? store.RowOf(selected) + 1 : 0;

    switch (command) {
    case 1: f.Doc.PasteAsSibling(); break;
    case 2: f.Doc.PasteAsRoot(); break;
    default: f.Doc.PasteAsChild(); break;
    }
    FUZZ_CHECK(size_t(f.Doc.Filter().NodeCount) == WalkCount(store));
    CheckDocumentText(f.Doc);

    if (command == 2) {  // the whole document: the text as it is, no named-object form
        if (parsed) {
            FUZZ_CHECK(f.Ui.Asked.empty());
            FUZZ_CHECK(SameValue(*f.Doc.GetNodeJsonData(store.RootNode()), *parsed));
        } else {
            FUZZ_CHECK(f.Ui.Asked.size() == 1 && f.Ui.Asked[0].Caption == "Text parsing failed");
            FUZZ_CHECK_EQ(f.Text(), before);
        }
        return 0;
    }
    // As child or sibling: refused without a selection, next to the root node, or when the
    // selected node is a value and the user keeps it.
    const bool reachesClipboard = selected != NoNode && (command == 0 || !store.IsTopLevel(selected)) &&
                                  (parentWasContainer || f.Dialogs.ParentResult == TModalResult::mrOk);
    if (!reachesClipboard) {
        FUZZ_CHECK_EQ(f.Text(), before);
        return 0;
    }
    if (!parsed) {
        FUZZ_CHECK(!f.Ui.Asked.empty() && f.Ui.Asked.back().Caption == "Clipboard text parsing failed");
        const std::string reason = error.empty() ? "The text holds no JSON value" : error;
        FUZZ_CHECK(f.Ui.Asked.back().Text == "Could not parse clipboard text as JSON.\n" + reason);
        if (parentWasContainer)
            FUZZ_CHECK_EQ(f.Text(), before);
        return 0;
    }
    FUZZ_CHECK(f.Ui.Asked.empty());
    std::string name = store.Kind(parent) == jkArray ? "" : TJsonDocument::NewNodeName;
    const TJSONData* value = ExpectedValue(*parsed, namedObjects, name);
    const TNodeId pasted = command == 0 ? store.ChildAt(parent, store.ChildCount(parent) - 1) : store.ChildAt(parent, row);
    FUZZ_CHECK(pasted != NoNode);
    FUZZ_CHECK_EQ(store.Name(pasted), name);
    FUZZ_CHECK(SameValue(*f.Doc.GetNodeJsonData(pasted), *value));
    FUZZ_CHECK(f.Doc.Modified());
    return 0;
}
