// The node clipboard: copy, cut and the three pastes, the named-object form, and every refusal.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "DocumentFakes.h"
#include "json/JsonParser.h"

namespace {

// Edits a copy of the current options, so the GenerateFormatted = false set by the fixture
// survives. Starting from a fresh TJsonEditorOptions would lose it, and the expected texts here
// are compact.
void UseNamedObjects(TDocumentFixture& f, bool on)
{
    TJsonEditorOptions options = f.Doc.Options();
    options.NamedObjectCopy = on;
    f.Doc.SetOptions(options);
}

// Serves both as clipboard input and as the expected result of copying or cutting "size":12 with
// the named form on. The copy and cut rows compare it byte for byte, so its spaces and line breaks
// matter.
const char* const Wrapped12 = "{\"magic\": \"Branchly named object\",\n\"size\": 12\n}";

struct TClipboardCase {
    const char* Name;
    const char* Document;
    // Child rows leading down from the root node. V{} selects the root node itself, V{0} its first
    // child, and std::nullopt makes no selection at all.
    std::optional<std::vector<uint32_t>> Selection;
    const char* Clipboard;
    bool NamedObjects;
    std::function<void(TDocumentFixture&)> Command;
    // Compact text generated from the nodes after the command, not the text that was loaded.
    const char* Expected;
    // Expected value of both Modified() and TreeChanged(): a node command here sets both or
    // neither.
    bool Marked;
    // Compared by caption, text and kind only, so the rows leave the buttons out.
    std::vector<TRecordedBox> Asked;
    const char* ClipboardAfter;  // nullptr: unchanged
};

}  // namespace

// Runs one command per row and checks the same effects each time, so a refusal has to prove that
// it left the text, the marks and the clipboard alone, not merely that it showed a box.
TEST(NodeClipboard, Table)
{
    using V = std::vector<uint32_t>;
    const auto copy = [](TDocumentFixture& f) { f.Doc.CopyNode(); };
    const auto cut = [](TDocumentFixture& f) { f.Doc.CutNode(); };
    const auto child = [](TDocumentFixture& f) { f.Doc.PasteAsChild(); };
    const auto sibling = [](TDocumentFixture& f) { f.Doc.PasteAsSibling(); };
    // The reader's part of the message is taken from the parser itself, so a change of its wording
    // does not break the rows that paste "plain".
    const TRecordedBox parseFailed{"Clipboard text parsing failed",
                                   "Could not parse clipboard text as JSON.\n" + ReaderMessage("plain"),
                                   TMsgDlgType::mtWarning};
    const TRecordedBox noValue{"Clipboard text parsing failed",
                               "Could not parse clipboard text as JSON.\nThe text holds no JSON value",
                               TMsgDlgType::mtWarning};
    const TRecordedBox duplicate{"Clipboard text parsing failed",
                                 "Could not parse clipboard text as JSON.\nDuplicate object member: \"a\"",
                                 TMsgDlgType::mtWarning};
    // The named form applies only to object members: a root or an array element is copied plain
    // even with the option on. On pasting, the magic member needs a companion: alone it stays an
    // ordinary object, while {"a":1,"magic":...,"b":2} yields only "b":2, the last member. A plain
    // value pasted into an object gets the name "<add name>".
    const TClipboardCase cases[] = {
        {"copy member, named", R"({"size":12})", V{0}, "", true, copy, R"({"size":12})", false, {}, Wrapped12},
        {"copy member, plain", R"({"size":12})", V{0}, "", false, copy, R"({"size":12})", false, {}, "12"},
        {"copy root, named", R"({"size":12})", V{}, "", true, copy, R"({"size":12})", false, {}, R"({"size":12})"},
        {"copy element, named", R"([{"a":1}])", V{0}, "", true, copy, R"([{"a":1}])", false, {}, R"({"a":1})"},
        {"copy, nothing selected", "[1]", std::nullopt, "old", true, copy, "[1]", false, {}, nullptr},
        {"copy escapes the name", R"({"q\"b\\n\nx":true})", V{0}, "", true, copy, R"({"q\"b\\n\nx":true})", false,
         {}, "{\"magic\": \"Branchly named object\",\n\"q\\\"b\\\\n\\nx\": true\n}"},
        {"paste named into object", R"({"o":{}})", V{0}, Wrapped12, true, child, R"({"o":{"size":12}})", true, {},
         nullptr},
        {"paste plain into object", R"({"o":{}})", V{0}, "12", true, child, R"({"o":{"<add name>":12}})", true, {},
         nullptr},
        {"paste named with the form off", R"([])", V{}, Wrapped12, false, child,
         R"([{"magic":"Branchly named object","size":12}])", true, {}, nullptr},
        {"paste magic alone", R"([])", V{}, R"({"magic":"Branchly named object"})", true, child,
         R"([{"magic":"Branchly named object"}])", true, {}, nullptr},
        {"last member wins", R"({})", V{}, R"({"a":1,"magic":"Branchly named object","b":2})", true, child,
         R"({"b":2})", true, {}, nullptr},
        {"wrong magic", R"([])", V{}, R"({"magic":"other","b":2})", true, child, R"([{"magic":"other","b":2}])",
         true, {}, nullptr},
        {"paste child, not JSON", "[1]", V{}, "plain", false, child, "[1]", false, {parseFailed}, nullptr},
        {"paste child, repeated name", "[1]", V{}, R"({"a":1,"a":2})", false, child, "[1]", false, {duplicate},
         nullptr},
        {"paste child, only whitespace", "[1]", V{}, " \n ", false, child, "[1]", false, {noValue}, nullptr},
        {"paste child, nothing selected", "[1]", std::nullopt, "2", false, child, "[1]", false, {}, nullptr},
        {"paste sibling after element", "[1,2,3]", V{0}, R"({"x":[true]})", false, sibling,
         R"([1,{"x":[true]},2,3])", true, {}, nullptr},
        {"paste sibling in object", R"({"a":1,"b":2})", V{0}, "null", false, sibling,
         R"({"a":1,"<add name>":null,"b":2})", true, {}, nullptr},
        {"paste sibling of root", "[1]", V{}, "2", false, sibling, "[1]", false,
         {{"Root node cannot have a sibling", "Pasting as a sibling of root node is not allowed",
           TMsgDlgType::mtWarning}},
         nullptr},
        {"paste sibling, nothing selected", "[1]", std::nullopt, "2", false, sibling, "[1]", false,
         {{"Node must be selected", "Node to paste next to must be selected first", TMsgDlgType::mtInformation}},
         nullptr},
        {"paste sibling, not JSON", "[1]", V{0}, "plain", false, sibling, "[1]", false, {parseFailed}, nullptr},
        {"cut element", "[1,[2],3]", V{1}, "", false, cut, "[1,3]", true, {}, "[2]"},
        {"cut member, named", R"({"size":12,"b":1})", V{0}, "", true, cut, R"({"b":1})", true, {}, Wrapped12},
        {"cut root", "[1]", V{}, "old", false, cut, "[1]", false,
         {{"Root node cannot be cut/deleted", "Cutting out root node is not allowed", TMsgDlgType::mtWarning}},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new fixture for each row keeps marks, boxes and clipboard text from leaking into the
        // next one.
        TDocumentFixture f;
        f.Load(c.Document);
        UseNamedObjects(f, c.NamedObjects);
        // Assigned directly rather than through SetText, so it does not count as a write.
        f.Clipboard.Text = c.Clipboard;
        if (c.Selection)
            f.Doc.Store().SetSelected(NodeAt(f.Doc, *c.Selection));
        c.Command(f);
        EXPECT_EQ(f.Text(), c.Expected);
        EXPECT_EQ(f.Doc.Modified(), c.Marked);
        EXPECT_EQ(f.Doc.TreeChanged(), c.Marked);
        // Load cleared the list, so what remains was shown by the command.
        EXPECT_EQ(f.Ui.Asked, c.Asked);
        EXPECT_EQ(f.Clipboard.Text, c.ClipboardAfter ? c.ClipboardAfter : c.Clipboard);
        // Refused commands must not leave an update open either.
        EXPECT_FALSE(f.Doc.Store().Updating());
        // Compares the document's own node count with a walk of the tree, which catches a paste or
        // cut that changes the nodes but not the count. After "cut element" leaves [1,3], the walk
        // finds three: the root node and two elements.
        EXPECT_EQ(size_t(f.Doc.Filter().NodeCount), f.WalkCount());
    }
}

// A member name with a quote, a backslash and a line break travels through the clipboard intact.
TEST(NodeClipboard, NamedObjectRestoresTheExactName)
{
    TDocumentFixture f;
    UseNamedObjects(f, true);
    f.Load(R"({"src":{"a\"b\\c\nd":[1]},"dst":{}})");
    f.Select({0, 0});
    f.Doc.CopyNode();
    f.Select({1});
    f.Doc.PasteAsChild();
    // The store holds the decoded name, with a real quote, backslash and line break; the generated
    // text checked next has them escaped again.
    EXPECT_EQ(f.Doc.Store().Name(f.At({1, 0})), "a\"b\\c\nd");
    EXPECT_EQ(f.Doc.GetNodeJsonText(f.At({1})), R"({"a\"b\\c\nd":[1]})");
}

// Under an array the name is kept though not shown; turning the array into an object shows it.
TEST(NodeClipboard, NamedObjectIntoAnArrayKeepsTheName)
{
    TDocumentFixture f;
    UseNamedObjects(f, true);
    f.Load("[]");
    f.Clipboard.Text = Wrapped12;
    f.Select({});
    f.Doc.PasteAsChild();
    EXPECT_EQ(f.Text(), "[12]");
    EXPECT_EQ(f.Doc.treeGetText(f.At({0}), 0), "[0]");
    // Column 1 holds the node's kind. The conversion keeps the children, so the name that came
    // with 12 reappears.
    f.Doc.treeNewText(f.At({}), 1, "Object");
    EXPECT_EQ(f.Text(), R"({"size":12})");
}

// Cutting an element and pasting it next to another moves it.
TEST(NodeClipboard, CutAndPasteAsSiblingMovesANode)
{
    TDocumentFixture f;
    f.Load(R"(["a","b","c","d"])");
    f.Select({0});
    f.Doc.CutNode();
    // Rows are counted after the cut: with "b","c","d" left, row 2 is "d", so "a" lands at row 3.
    f.Select({2});
    f.Doc.PasteAsSibling();
    EXPECT_EQ(f.Text(), R"(["b","c","d","a"])");
    EXPECT_EQ(f.Doc.treeGetText(f.At({3}), 0), "[3]");
}

// A node that cannot be written is neither put on the clipboard nor deleted.
TEST(NodeClipboard, UnwritableNodeIsNotCutOrCopied)
{
    TDocumentFixture f;
    f.Load(R"([{"a":1,"b":2}])");
    // Renaming "b" to "a" gives the object two equal names, which the tree accepts but the
    // generator refuses.
    f.Doc.treeNewText(f.At({0, 1}), 0, "a");
    // Clears the mark left by the setup, so the last check speaks only for the cut and the copy.
    f.Doc.SetModified(false);
    f.Clipboard.Text = "old";
    f.Select({0});
    f.Doc.CutNode();
    f.Doc.CopyNode();
    const TRecordedBox box{"JSON editor", "Failed to generate JSON. \nDuplicate object member: \"a\"",
                           TMsgDlgType::mtWarning};
    // One box from the cut and one from the copy; the rename asked nothing.
    EXPECT_EQ(f.Ui.Asked, (std::vector<TRecordedBox>{box, box}));
    // Counting writes is stricter than comparing texts, since it would also notice "old" being
    // written again.
    EXPECT_EQ(f.Clipboard.Writes, 0);
    EXPECT_EQ(f.Doc.Store().ChildCount(f.At({})), 1u);
    EXPECT_FALSE(f.Doc.Modified());
}

// The change-parent conversion happens before the clipboard is read and stays when the read fails;
// the document then differs from its text, so it is marked.
TEST(NodeClipboard, ConversionStaysWhenThePasteFails)
{
    TDocumentFixture f;
    // A string cannot hold children, so pasting under it first asks for a new parent kind.
    f.Load(R"({"s":"x"})");
    f.Dialogs.ParentResult = TModalResult::mrOk;
    f.Dialogs.ParentKind = jkObject;
    f.Clipboard.Text = "not json";
    f.Select({0});
    f.Doc.PasteAsChild();
    EXPECT_EQ(f.Dialogs.ParentAsked, 1);
    EXPECT_EQ(f.Text(), R"({"s":{}})");
    EXPECT_TRUE(f.Doc.Modified());
    EXPECT_TRUE(f.Doc.TreeChanged());
    ASSERT_EQ(f.Ui.Asked.size(), 1u);
    EXPECT_EQ(f.Ui.Asked[0].Caption, "Clipboard text parsing failed");
}

// Pasting as root needs no selection and loads the clipboard text as a whole document.
TEST(NodeClipboard, PasteAsRootReplacesTheDocument)
{
    TDocumentFixture f;
    f.Load(R"({"old":1})");
    f.Clipboard.Text = "[1, 2]";
    f.Doc.PasteAsRoot();
    EXPECT_EQ(f.Text(), "[1,2]");
    // The view gets the clipboard text as it stood, space included, while Text() is generated from
    // the nodes.
    EXPECT_EQ(f.View.Content, "[1, 2]");
    EXPECT_TRUE(f.Doc.Modified());
    // The text view already matches the new tree, so only the modified mark is set.
    EXPECT_FALSE(f.Doc.TreeChanged());

    // Not JSON: the old tree stays, the text view shows the clipboard text.
    f.Clipboard.Text = "nope";
    f.Doc.PasteAsRoot();
    EXPECT_EQ(f.Text(), "[1,2]");
    EXPECT_EQ(f.View.Content, "nope");
    // The list was not cleared between the two pastes, so one box also means that the successful
    // one showed none.
    ASSERT_EQ(f.Ui.Asked.size(), 1u);
    EXPECT_EQ(f.Ui.Asked[0].Caption, "Text parsing failed");
    EXPECT_EQ(f.Ui.Asked[0].Text, "Could not parse text as JSON.\n" + ReaderMessage("nope"));
}
