// Tree commands in any order: the input is a byte-coded sequence of the editor's commands (select,
// add, delete, duplicate, clone, change type, rename, edit value, copy, cut, paste, filter, expand,
// page switches, undo and redo) applied to one document. After every command the node counters must
// match a walk over the tree, and the text the document generates must read back to the same nodes;
// an undo followed by a redo gives the same tree again.
#include <algorithm>
#include <iterator>

#include "editor/io/NodeJsonWriter.h"
#include "editor/tree/TreeExpansion.h"
#include "editor/tree/TreeFilter.h"
#include "json/FpjsonUtils.h"
#include "tests/core/DocumentFakes.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

const char* const Documents[] = {
    R"({"a":[1,"two",{"b":null}],"c":{"d":true,"e":2.5,"f":-7},"g":"x","h":[[],{}]})",
    "[]",
    "{}",
    R"([[1,[2,[3,[4]]]],{"k":"v","l":[0.5,1e-7,18446744073709551615]}])",
    "\"text\"",
    "12",
};
const char* const Names[] = {"a", "b", "magic", "", "<add name>", "a.b", "x\"y", "\xc3\xa9t\xc3\xa9", "[0]", "$"};
const char* const Values[] = {"1",    "-2.5", "true", "false", "text", "",   "1e400", "9223372036854775808",
                              "  7 ", "0.1",  "-0",   "1e-400", "abc", "null", "\xc3\xa9"};
const char* const Types[] = {"Object", "Array", "String", "Integer", "Float", "Bool", "Null"};
const char* const Clipboards[] = {
    "[1,2]",
    R"({"x":{"y":[]}})",
    "{\"magic\": \"Branchly named object\",\n\"size\": 12\n}",
    "{\"magic\": \"Branchly named object\",\n\"a\": [true]\n}",
    "plain",
    "",
    "  {\"a\":1,\"a\":2}",
};

// The harness keeps documents small: growth commands are skipped beyond this many nodes, so that
// copies of copies cannot grow without bound. It also bounds the depth far below the reader's
// nesting limit (a node count of 4000 cannot nest 100000 levels).
constexpr size_t MaxNodes = 4000;
constexpr int MaxCommands = 300;

template <size_t N>
const char* Pick(const char* const (&table)[N], uint8_t b)
{
    return table[b % N];
}

TNodeId NodeByIndex(const TNodeStore& store, uint8_t b)
{
    const size_t count = WalkCount(store);
    size_t index = count < 255 ? b % (count + 1) : b;  // 0: no node
    TNodeId node = index == 0 ? NoNode : TNodeStore::Root();
    for (; index > 0 && node != NoNode; --index)
        node = store.NextInTreeOrder(node);
    return node;
}

// Nodes the generated text holds: every node reached through containers (a node whose type was just
// changed to a value keeps its children until the deferred deletion runs; the text leaves them out).
size_t TextNodeCount(const TNodeStore& store)
{
    size_t count = 0;
    TNodeId n = store.RootNode();
    while (n != NoNode) {
        ++count;
        const bool container = store.Kind(n) == jkArray || store.Kind(n) == jkObject;
        TNodeId next = container ? store.FirstChild(n) : NoNode;
        for (TNodeId up = n; next == NoNode && up != NoNode && up != store.RootNode(); up = store.ParentOf(up))
            next = store.NextSibling(up);
        n = next;
    }
    return count;
}

// Every record field the text shows and the shape, as a hash in tree order.
uint64_t TreeHash(const TNodeStore& store)
{
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](std::string_view bytes) {
        for (unsigned char c : bytes)
            h = (h ^ c) * 1099511628211ull;
        h = (h ^ 0xFF) * 1099511628211ull;
    };
    for (TNodeId n = store.NextInTreeOrder(TNodeStore::Root()); n != NoNode; n = store.NextInTreeOrder(n)) {
        mix(std::to_string(store.ChildCount(n)));
        mix(store.Name(n));
        mix(NodeTypeText(store, n));
        mix(NodeValueText(store, n));
    }
    return h;
}

void CheckCounters(TDocumentFixture& f)
{
    const TNodeStore& store = f.Doc.Store();
    FUZZ_CHECK(size_t(f.Doc.Filter().NodeCount) == WalkCount(store));
    int32_t hidden = 0;
    for (TNodeId n = store.NextInTreeOrder(TNodeStore::Root()); n != NoNode; n = store.NextInTreeOrder(n))
        hidden += store.Hidden(n) ? 1 : 0;
    FUZZ_CHECK(f.Doc.Filter().HiddenCount == hidden);
}

// The text written from the nodes is the value-tree writers' text of GetNodeJsonData, byte for byte in
// both layouts, and a repeated name is refused with the same message.
void CheckNodeWriter(TDocumentFixture& f)
{
    const TNodeStore& store = f.Doc.Store();
    for (const bool formatted : {false, true}) {
        std::string fromNodes, fromValues, nodeError, valueError;
        try {
            fromNodes = NodeJsonText(store, store.RootNode(), formatted);
        } catch (const EJSON& e) {
            nodeError = e.what();
        }
        try {
            if (const std::unique_ptr<TJSONData> value = f.Doc.GetNodeJsonData(store.RootNode())) {
                std::string indent;
                if (formatted)
                    WriteTabbedJson(*value, fromValues, indent);
                else
                    WriteCompactJson(*value, fromValues);
            }
        } catch (const EJSON& e) {
            valueError = e.what();
        }
        FUZZ_CHECK(nodeError == valueError);
        FUZZ_CHECK(fromNodes == fromValues);
    }
}

void CheckText(TDocumentFixture& f)
{
    const TNodeStore& store = f.Doc.Store();
    CheckNodeWriter(f);
    std::string text;
    try {
        text = f.Doc.GetNodeJsonText(store.RootNode());
    } catch (const EJSON&) {
        FUZZ_CHECK(HasRepeatedName(store));
        return;
    }
    if (store.RootNode() == NoNode) {
        FUZZ_CHECK(text.empty());
        return;
    }
    std::string error;
    const std::unique_ptr<TJSONData> value = TryParse(text, error);
    if (!value)
        std::fprintf(stderr, "generated text does not read back: %s\n", error.c_str());
    FUZZ_CHECK(value != nullptr);
    // The same nodes when opened again (the node reader of the open path).
    TDocumentFixture again;
    again.Doc.SetJsonText(text);
    FUZZ_CHECK(again.Ui.Asked.empty());
    FUZZ_CHECK(WalkCount(again.Doc.Store()) == TextNodeCount(store));
    FUZZ_CHECK(SameValue(*again.Doc.GetNodeJsonData(again.Doc.Store().RootNode()), *value));
    FUZZ_CHECK(SameValue(*f.Doc.GetNodeJsonData(store.RootNode()), *value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietLog();
    TByteReader input(data, size);
    TDocumentFixture f;
    f.Load(Pick(Documents, input.Byte()));
    TNodeStore& store = f.Doc.Store();
    TFilterControls controls;

    for (int step = 0; step < MaxCommands && !input.Done(); ++step) {
        const uint8_t op = input.Byte();
        const bool small = WalkCount(store) <= MaxNodes;
        if (op >= 240) {
            // Undo (and, for odd codes, redo again at once; even codes stay undone, so a later
            // command drops the undone steps).
            const uint64_t before = TreeHash(store);
            if (f.Doc.Undo()) {
                CheckCounters(f);
                if (op & 1) {
                    FUZZ_CHECK(f.Doc.Redo());
                    FUZZ_CHECK(TreeHash(store) == before);
                }
            } else if (op & 1 && f.Doc.Redo()) {
                CheckCounters(f);
                FUZZ_CHECK(f.Doc.Undo());
                FUZZ_CHECK(TreeHash(store) == before);
                FUZZ_CHECK(f.Doc.Redo());
            }
            FUZZ_CHECK(!store.IsValid(store.Selected()) || store.IsAttached(store.Selected()));
        }
        switch (op % 29) {
        case 0: store.SetSelected(NodeByIndex(store, input.Byte())); break;
        case 1:
            if (small)
                f.Doc.AddChildNode();
            break;
        case 2:
            if (small)
                f.Doc.AddSiblingNode();
            break;
        case 3: f.Doc.DeleteSelectedNode(); break;
        case 4: f.Doc.DeleteAllSiblingsBeforeNode(); break;
        case 5: f.Doc.DeleteAllSiblingsAfterNode(); break;
        case 6:
            if (small)
                f.Doc.DuplicateNode();
            break;
        case 7: {
            const uint8_t b = input.Byte();
            f.Dialogs.CloneResult = b & 0x80 ? TModalResult::mrCancel : TModalResult::mrOk;
            f.Dialogs.CloneCount = int32_t(b % 6) - 1;  // -1 and 0 are refused quietly
            if (small)
                f.Doc.CloneNodeNTimes();
            break;
        }
        case 8: f.Doc.treeNewText(store.Selected(), 1, Pick(Types, input.Byte())); break;
        case 9: {
            const uint8_t b = input.Byte();
            f.Doc.treeNewText(store.Selected(), 0, b & 0x80 ? input.Text(16) : std::string(Pick(Names, b)));
            break;
        }
        case 10: {
            const uint8_t b = input.Byte();
            f.Doc.treeNewText(store.Selected(), 2, b & 0x80 ? input.Text(32) : std::string(Pick(Values, b)));
            break;
        }
        case 11: f.Doc.tmrDeleteNodeChildrenTimer(); break;
        case 12: f.Clipboard.Text = input.Text(); break;
        case 13: f.Clipboard.Text = Pick(Clipboards, input.Byte()); break;
        case 14: f.Doc.CopyNode(); break;
        case 15: f.Doc.CutNode(); break;
        case 16:
        case 17: {
            const uint8_t b = input.Byte();
            f.Dialogs.ParentResult = b & 1 ? TModalResult::mrOk : TModalResult::mrCancel;
            f.Dialogs.ParentKind = b & 2 ? jkArray : jkObject;
            if (!small)
                break;
            if (op % 29 == 16)
                f.Doc.PasteAsChild();
            else
                f.Doc.PasteAsSibling();
            break;
        }
        case 18:
            if (f.Clipboard.Text.size() < 4096)
                f.Doc.PasteAsRoot();
            break;
        case 19: {  // the filter controls changed and the filter timer ran
            const uint8_t b = input.Byte();
            controls.Text = b & 0x80 ? input.Text(16) : std::string(b & 1 ? Pick(Names, b >> 1) : Pick(Values, b >> 1));
            const uint8_t kinds = input.Byte();
            controls.SearchFor = kinds % 3;
            controls.String = kinds & 4;
            controls.Numbers = kinds & 8;
            controls.Bool = kinds & 16;
            controls.Object = kinds & 32;
            controls.Array = kinds & 64;
            controls.Null = !(kinds & 128);
            controls.CaseSensitive = b & 2;
            controls.WholeText = b & 4;
            ReadFilterControls(controls, f.Doc.Filter());
            ApplyFilter(store, f.Doc.Filter());
            (void)NodeCountText(f.Doc.Filter());
            break;
        }
        case 20:
            ClearFilterControls(controls);
            ReadFilterControls(controls, f.Doc.Filter());
            ApplyFilter(store, f.Doc.Filter());
            break;
        case 21: {
            const uint8_t b = input.Byte();
            switch (b % 4) {
            case 0: ExpandAll(store, store.Selected()); break;
            case 1: CollapseAll(store, store.Selected()); break;
            case 2: ExpandLevels(store, store.Selected(), int32_t(b >> 2) - 2); break;
            default: ExpandWithinBudget(store, store.Selected(), int32_t(b >> 4), int32_t(b >> 2) * 3); break;
            }
            break;
        }
        case 22: {  // options
            const uint8_t b = input.Byte();
            TJsonEditorOptions options = f.Doc.Options();
            options.GenerateFormatted = b & 1;
            options.NamedObjectCopy = b & 2;
            options.JsonPathFormat = TJsonPathFormat((b >> 2) % 6);  // 5: a value no notation has
            f.Doc.SetOptions(options);
            break;
        }
        case 23:  // to the text page: the text view gets the generated text when the tree changed
            if (f.Doc.TreeChanged()) {
                try {
                    f.Doc.SetTextViewText(f.Doc.GetNodeJsonText(store.RootNode()));
                } catch (const EJSON&) {
                    // "Failed to generate JSON." in the program; the page stays on the tree.
                }
            }
            break;
        case 24:  // the user types in the text view
            if (input.Byte() & 1)
                f.View.Content += input.Text();
            else
                f.View.Content = input.Text();
            f.Doc.TextEdited();
            break;
        case 25:  // back to the tree page: an edited text replaces the tree
            if (f.Doc.TextChanged() && f.View.Content.size() < 4096)
                f.Doc.SetTreeFromText(f.View.Content);
            break;
        case 26:  // Alt+Up / Alt+Down
            if (input.Byte() & 1)
                f.Doc.MoveSelectedUp();
            else
                f.Doc.MoveSelectedDown();
            break;
        case 27: {  // a drop of the selected node anywhere (the command refuses what it must)
            const TNodeId parent = NodeByIndex(store, input.Byte());
            const uint8_t row = input.Byte();
            if (store.Selected() != NoNode && parent != NoNode) {
                const bool allowed = f.Doc.CanMoveNode(store.Selected(), parent);
                const bool moved = f.Doc.MoveNode(store.Selected(), parent, row);
                FUZZ_CHECK(!moved || allowed);
                FUZZ_CHECK(!moved || store.ParentOf(store.Selected()) == parent);
            }
            break;
        }
        case 28: {
            const uint8_t b = input.Byte();
            f.Doc.SortMembers(b & 1, b & 2);
            break;
        }
        }
        // The view drops a selection whose node is gone.
        if (!store.IsValid(store.Selected()) || !store.IsAttached(store.Selected()))
            store.SetSelected(NoNode);
        for (TNodeId n : {store.Selected(), store.RootNode()})
            for (int column = 0; column < 3; ++column)
                (void)f.Doc.treeGetText(n, column);

        CheckCounters(f);
        if (WalkCount(store) <= 200 || step % 16 == 0)
            CheckText(f);
    }
    CheckCounters(f);
    CheckText(f);
    return 0;
}
