// The document core: values to nodes and back, cell texts, loading text, the tree commands and the
// in-place commits, each checked as (document, command, expected document, expected marks).
#include "editor/document/JsonDocument.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <optional>

#include "DocumentFakes.h"
#include "json/JsonParser.h"

namespace {

}  // namespace

// --- Record texts ---------------------------------------------------------------------------------

TEST(NodeTexts, FloatValueText)
{
    // At most 15 significant digits are shown, so 1.0 / 3 ends after fifteen threes, and trailing
    // zeros are dropped. On the large side 123456789012345 stays plain and 1e15 switches to the
    // exponent form; on the small side 0.0001 stays plain and 0.00001 becomes 1E-5. The exponent
    // carries no plus sign and no padding.
    const struct {
        double Value;
        const char* Text;
    } cases[] = {
        {3.0, "3"},      {0.5, "0.5"},       {2.50, "2.5"},     {-1.25, "-1.25"},
        {0.1, "0.1"},    {1.0 / 3, "0.333333333333333"},        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},  {1.5e20, "1.5E20"}, {0.0001, "0.0001"}, {0.00001, "1E-5"},
        {1.5e-7, "1.5E-7"}, {2.5e-300, "2.5E-300"}, {0.0, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(FloatValueText(c.Value), c.Text);
    }
}

TEST(NodeTexts, NodeTypeFromTextSetsKindAndIsFloatInTheListedOrder)
{
    // The flag before and after shows which names touch IsFloat. Object and Array leave it as it
    // was, Integer clears it, and the rows after Integer end with it set although they start from
    // false. Names match by exact case, so "object" ends as jkUnknown just like the empty text.
    const struct {
        const char* Text;
        bool IsFloatBefore;
        TJsonKind Kind;
        bool IsFloat;
    } cases[] = {
        {"Object", true, jkObject, true},   {"Array", false, jkArray, false}, {"String", true, jkString, true},
        {"Integer", true, jkNumber, false}, {"Float", false, jkNumber, true}, {"Bool", false, jkBoolean, true},
        {"Null", false, jkNull, true},      {"object", false, jkUnknown, true}, {"", false, jkUnknown, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TTreeData data;
        // Starting from a real kind proves that an unmatched name overwrites Kind with jkUnknown
        // instead of leaving the old one in place.
        data.Kind = jkString;
        data.IsFloat = c.IsFloatBefore;
        NodeTypeFromText(data, c.Text);
        EXPECT_EQ(data.Kind, c.Kind);
        EXPECT_EQ(data.IsFloat, c.IsFloat);
        // The reverse direction holds just for matched names. Integer and Float share jkNumber, so
        // their names come back right only if IsFloat was set as well.
        if (c.Kind != jkUnknown) {
            EXPECT_EQ(NodeTypeText(data), c.Text);
        }
    }
    // A kind outside the enumerators used here must reach the fallback text in both functions
    // instead of falling through.
    TTreeData odd;
    odd.Kind = TJsonKind(9);
    EXPECT_EQ(NodeTypeText(odd), "Unhandled type");
    EXPECT_EQ(NodeValueText(odd), "Unhandled type");
}

// --- Values to nodes and back ---------------------------------------------------------------------

TEST(DocumentMapping, CellsOfALoadedDocument)
{
    TDocumentFixture f;
    f.Load(R"({"list":[10,"a",null],"":2.50,"t":"x\ny","e":[],"b":true,"f":false})");
    const TJsonDocument& doc = f.Doc;
    // Names and values are padded with spaces to eight characters, so "10" gains six and an empty
    // value is eight spaces. Element labels such as "[0]" and the type names are not padded. Code
    // that needs the bare text has to ask for the edit text, not this one.
    const struct {
        std::vector<uint32_t> Rows;
        const char* Name;
        const char* Type;
        const char* Value;
    } cases[] = {
        {{}, "root    ", "Object", "        "},
        {{0}, "list    ", "Array", "        "},
        {{0, 0}, "[0]", "Integer", "10      "},
        {{0, 1}, "[1]", "String", "a       "},
        {{0, 2}, "[2]", "Null", "null    "},
        {{1}, "        ", "Float", "2.5     "},
        {{2}, "t       ", "String", "x\ny     "},
        {{3}, "e       ", "Array", "        "},
        {{4}, "b       ", "Bool", "true    "},
        {{5}, "f       ", "Bool", "false   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The row path is walked from the top node: an empty path is the top node itself, and {0,
        // 2} is the third child of its first child.
        const TNodeId node = NodeAt(doc, c.Rows);
        ASSERT_NE(node, NoNode);
        EXPECT_EQ(doc.treeGetText(node, 0), c.Name);
        EXPECT_EQ(doc.treeGetText(node, 1), c.Type);
        EXPECT_EQ(doc.treeGetText(node, 2), c.Value);
        // A column outside 0 to 2, on either side, gives an empty text.
        EXPECT_EQ(doc.treeGetText(node, -1), "");
        EXPECT_EQ(doc.treeGetText(node, 3), "");
    }
    // Member order and the empty name survive, but the spelling of a number does not: 2.50 comes
    // back as 2.5. The padding of the cells stays out of the text.
    EXPECT_EQ(f.Text(), R"({"list":[10,"a",null],"":2.5,"t":"x\ny","e":[],"b":true,"f":false})");
    // The top node counts too: 1 for it, 6 members and 3 elements of "list" make 10.
    EXPECT_EQ(doc.Filter().NodeCount, 10);
}

// Large and unsigned integers and every float must come back from the nodes exactly as they came in.
TEST(DocumentMapping, NumbersSurviveOpenAndSave)
{
    TDocumentFixture f;
    // The values sit on both sides of the 32-bit and 64-bit edges. 9223372036854775808 is one past
    // the signed 64-bit maximum, so the last two fit only an unsigned 64-bit field.
    const std::string ints =
        "[0,-1,2147483647,2147483648,-2147483649,9223372036854775807,-9223372036854775808,"
        "9223372036854775808,18446744073709551615]";
    f.Load(ints);
    EXPECT_EQ(f.Text(), ints);
    // The cell text is checked apart from the generated text, because it has to pick signed or
    // unsigned by itself: read as signed, this value would show as -1.
    EXPECT_EQ(f.Doc.treeGetText(f.At({8}), 2), "18446744073709551615");
    EXPECT_EQ(f.Doc.treeGetText(f.At({6}), 2), "-9223372036854775808");

    // The list includes the largest finite double, the smallest positive one and negative zero,
    // where a lossy conversion would show first.
    const std::string floats = "[0.1,-2.5e-3,1.7976931348623157e308,5e-324,123456.789,1e21,-0.0]";
    f.Load(floats);
    // The expected values come from parsing the same text directly, so the comparison isolates
    // what the trip through the nodes does. Texts are not compared, since a float may be written
    // with another spelling.
    const auto expected = ParseJsonText(floats);
    const auto back = f.Doc.GetNodeJsonData(f.Doc.Store().RootNode());
    // The loop below indexes both lists by the expected count, so a difference must stop the test
    // here.
    ASSERT_EQ(back->Count(), expected->Count());
    for (size_t i = 0; i < expected->Count(); ++i) {
        SCOPED_TRACE(i);
        // Bits are compared because == treats -0.0 and 0.0 as equal and would let a lost sign
        // pass.
        EXPECT_EQ(std::bit_cast<uint64_t>(back->ItemAt(i)->ToDouble()),
                  std::bit_cast<uint64_t>(expected->ItemAt(i)->ToDouble()));
        // 1e21 and -0.0 are whole numbers, yet they have to stay floats; a match of the values
        // alone would not show a change to an integer class.
        EXPECT_STREQ(back->ItemAt(i)->ClassName(), TJSONFloatNumberCustom::Class.Name);
    }
}

TEST(DocumentMapping, UnknownNodesAndRepeatedNames)
{
    TDocumentFixture f;
    f.Load(R"({"a":1,"b":2})");
    // The kind is set straight in the store, past the commit path, to get a node that loading
    // would not produce. It is written as a string holding a marker, and its neighbours are
    // written as usual.
    f.Doc.Store().SetKind(f.At({0}), jkUnknown);
    EXPECT_EQ(f.Text(), R"({"a":"[UNKNOWN VALUE]","b":2})");
    // The rename itself accepts a name that is already taken; the clash comes up when text is
    // generated.
    f.Doc.treeNewText(f.At({1}), 0, "a");
    try {
        (void)f.Text();
        // Reaching this line means that no exception was thrown. The try block is used instead of
        // EXPECT_THROW because the message is checked too.
        FAIL() << "a repeated name must not produce text";
    } catch (const EJSON& e) {
        EXPECT_STREQ(e.what(), "Duplicate object member: \"a\"");
    }
    // Above the object too, and an array child of that object is unaffected by names.
    f.Doc.treeNewText(f.At({1}), 0, "c");
    // Once the names differ again the same tree can be written, so the failed attempt left it
    // intact.
    EXPECT_EQ(f.Text(), R"({"a":"[UNKNOWN VALUE]","c":2})");
}

TEST(DocumentMapping, GetNodeJsonTextLogsItsSteps)
{
    TDocumentFixture f;
    f.Load("[1]");
    // Loading logs lines of its own; they are dropped so that the exact comparison at the end sees
    // generation alone.
    f.Log.Lines.clear();
    // Without a node the function returns an empty text before its first log line.
    EXPECT_EQ(f.Doc.GetNodeJsonText(NoNode), "");
    EXPECT_TRUE(f.Log.Lines.empty());
    TJsonEditorOptions options;
    options.GenerateFormatted = true;
    f.Doc.SetOptions(options);
    EXPECT_EQ(f.Text(), "[\n\t1\n]");
    options.GenerateFormatted = false;
    f.Doc.SetOptions(options);
    EXPECT_EQ(f.Text(), "[1]");
    // Each of the two calls leaves five lines, ten in all, and the earlier call with NoNode adds
    // none.
    EXPECT_EQ(f.Log.Lines, (std::vector<std::string>{
                               "GetNodeJsonText start", "GetNodeJsonData done", "Generating formatted JSON",
                               "Got text, freeing jsonData", "GetNodeJsonText end", "GetNodeJsonText start",
                               "GetNodeJsonData done", "Generating compact JSON", "Got text, freeing jsonData",
                               "GetNodeJsonText end"}));
}

// The deepest document the reader accepts is loaded, written, and freed without recursion.
TEST(DocumentMapping, DeepestDocumentIsHandledIteratively)
{
    TDocumentFixture f;
    const size_t depth = kJsonMaxDepth;
    // depth - 1 arrays around one object give exactly depth nested containers, the deepest the
    // reader takes. The number inside is one more node, hence depth + 1 in the count below.
    std::string text = std::string(depth - 1, '[') + "{\"k\":1}" + std::string(depth - 1, ']');
    f.Load(text);
    EXPECT_EQ(f.Doc.Filter().NodeCount, int32_t(depth + 1));
    EXPECT_EQ(f.Text(), text);
    // The only child of the top node holds all the rest, so this one deletion has to free the
    // whole chain and leave a count of 1.
    f.Select({0});
    f.Doc.DeleteSelectedNode();
    EXPECT_EQ(f.Text(), "[]");
    EXPECT_EQ(f.Doc.Filter().NodeCount, 1);
}

// --- Loading text ---------------------------------------------------------------------------------

TEST(DocumentText, LoadingReplacesTheTreeAndMarksTheClearing)
{
    TDocumentFixture f;
    f.Doc.SetJsonText("[1,2]");
    EXPECT_FALSE(f.Doc.Modified());  // nothing was freed: the tree was empty
    EXPECT_EQ(f.View.Content, "[1,2]");
    EXPECT_FALSE(f.Doc.TreeChanged());
    EXPECT_EQ(f.Doc.Store().Focused(), f.Doc.Store().RootNode());
    // The mark is set by hand so that its clearing by a successful read can be seen below.
    f.Doc.SetTextChanged(true);
    f.Log.Lines.clear();
    // Unlike SetJsonText, this call fills the tree alone. The text view then lags behind, which is
    // why TreeChanged ends up set here and was clear after SetJsonText above.
    EXPECT_TRUE(f.Doc.SetTreeFromText("{\"a\":null}"));
    EXPECT_TRUE(f.Doc.Modified());
    EXPECT_TRUE(f.Doc.TreeChanged());
    EXPECT_FALSE(f.Doc.TextChanged());
    EXPECT_EQ(f.Doc.Filter().NodeCount, 2);
    EXPECT_EQ(f.Log.Lines, (std::vector<std::string>{"SetTreeFromText start, length = 10",
                                                     "SetTreeFromText: JSON parsed", "SetTreeFromText end"}));
    EXPECT_TRUE(f.Ui.Asked.empty());
}

// A refused text leaves the previous tree whole and usable, the marks as they were, and the text in
// the text view so that nothing typed is lost by a later save.
TEST(DocumentText, RefusedTextsKeepThePreviousTree)
{
    const struct {
        const char* Text;
        std::string Message;
    } cases[] = {
        {"[1,", ReaderMessage("[1,")},
        {"{\"a\":1,\"a\":2}", "Duplicate object member: \"a\""},
        // The name is quoted whole, its NUL written as \u0000.
        {R"({"a\u0000b":1,"a\u0000b":2})", R"(Duplicate object member: "a\u0000b")"},
        {" \n\t ", "The text holds no JSON value"},
        {"", "The text holds no JSON value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TDocumentFixture f;
        f.Load("{\"keep\":[true]}");
        // The mark is set before the refused text, which must leave it set: a cleared mark would
        // claim that tree and text agree.
        f.Doc.SetTextChanged(true);
        f.Log.Lines.clear();
        f.Doc.SetJsonText(c.Text);
        // The line "SetTreeFromText: JSON parsed" is absent, as the refusal comes before it. The
        // text view is filled afterwards, so the refused text still gets there. strlen counts the
        // whole text even in the NUL row, because the raw string holds the six characters of the
        // escape and not a real NUL.
        EXPECT_EQ(f.Log.Lines, (std::vector<std::string>{
                                   "SetTreeFromText start, length = " + std::to_string(strlen(c.Text)),
                                   "SetTreeFromText end", "synEdit: setting text", "synEdit: setting text done"}));
        EXPECT_EQ(f.Ui.Asked, (std::vector<TRecordedBox>{{"Text parsing failed",
                                                          "Could not parse text as JSON.\n" + c.Message,
                                                          TMsgDlgType::mtWarning}}));
        EXPECT_EQ(f.View.TextPageShown, 1);
        EXPECT_EQ(f.View.Content, c.Text);
        EXPECT_EQ(f.Text(), "{\"keep\":[true]}");
        // The top node, "keep" and its element make three. The running counter and a fresh walk
        // must agree, which would fail if nodes of the refused text were left behind or counted.
        EXPECT_EQ(f.Doc.Filter().NodeCount, 3);
        EXPECT_EQ(f.WalkCount(), 3u);
        // Clearing a filled tree sets Modified, so a clear mark shows that the old tree was not
        // emptied first and rebuilt afterwards.
        EXPECT_FALSE(f.Doc.Modified());
        EXPECT_TRUE(f.Doc.TextChanged());
        // The update bracket must be closed on the refusal path as well, or the views would keep
        // waiting for its end.
        EXPECT_FALSE(f.Doc.Store().Updating());
        // The editor stays usable.
        f.Select({0});
        f.Doc.AddChildNode();
        EXPECT_EQ(f.Text(), "{\"keep\":[true,\"\"]}");
    }
}

TEST(DocumentText, TextViewTakesAtMostTenMebibytes)
{
    TDocumentFixture f;
    f.Load("[1]");
    // The two quotes count towards the length, so this text is exactly at the limit of 10485760,
    // which is still accepted. The extra space further down makes it 10485761.
    std::string big = "\"" + std::string(TJsonDocument::MaxTextViewLength - 2, 'x') + "\"";
    f.Doc.SetTextViewText(big);
    EXPECT_FALSE(f.Doc.TextTooLarge());
    EXPECT_FALSE(f.View.ReadOnly);
    // Set by hand to show that a text too long for the view clears this mark just as one that fits
    // does.
    f.Doc.SetTreeChanged(true);
    f.Doc.SetTextViewText(big + " ");
    EXPECT_TRUE(f.Doc.TextTooLarge());
    EXPECT_TRUE(f.View.ReadOnly);
    EXPECT_FALSE(f.Doc.TreeChanged());
    EXPECT_EQ(f.View.Content, "[FILE TOO LARGE USE TEXT VIEW, SWITCH TO THE TREE VIEW]");
    EXPECT_EQ(f.Log.Lines.back(), "JSON text too long to use in text view, length = 10485761");
    // TreeChanged is clear, which would normally hand out the text view's content; the too-large
    // state overrides that. The tree still holds [1], because SetTextViewText does not touch it.
    EXPECT_EQ(f.Doc.GetJsonText(), "[1]");  // generated, not the placeholder
}

TEST(DocumentText, GetJsonTextTakesTheTextViewUnlessTheTreeChanged)
{
    TDocumentFixture f;
    f.Load("[1, 2]");
    // The text is broken on purpose: while the tree is unchanged, GetJsonText returns the view's
    // content as it stands, without parsing it.
    f.View.Content = "[1, 2, oops";
    EXPECT_EQ(f.Doc.GetJsonText(), "[1, 2, oops");
    // Deleting a node marks the tree as changed, and from then on the text is generated from the
    // nodes, so the broken content no longer shows up in the result.
    f.Select({0});
    f.Doc.DeleteSelectedNode();
    EXPECT_EQ(f.Doc.GetJsonText(), "[2]");
}

// --- Commands -------------------------------------------------------------------------------------

namespace {

// One row of the command table: a document to load, a selection, a command, and the text, marks
// and message boxes expected afterwards.
struct TCommandCase {
    const char* Name;
    const char* Document;
    // An empty path selects the top node, so V{} and std::nullopt are different cases.
    std::optional<std::vector<uint32_t>> Selection;  // none: no selected node
    // The command receives the whole fixture, so a row can set the dialog answers before it runs
    // the document's method.
    std::function<void(TDocumentFixture&)> Command;
    const char* Expected;
    // The expected state of both Modified and TreeChanged; in this table the two go together.
    bool Marked;
    // The message boxes in the order shown. An empty list demands that the command stays silent.
    std::vector<TRecordedBox> Asked;
};

// Stores the answer for the question asked when a child is added to a scalar. It has to run before
// AddChildNode, which reads the answer during the call.
void Dialog(TDocumentFixture& f, TModalResult result, TJsonKind kind)
{
    f.Dialogs.ParentResult = result;
    f.Dialogs.ParentKind = kind;
}

// Sets the answer and runs the command in one go, unlike Dialog, which leaves the command to the
// caller.
void Clone(TDocumentFixture& f, TModalResult result, int32_t count)
{
    f.Dialogs.CloneResult = result;
    f.Dialogs.CloneCount = count;
    f.Doc.CloneNodeNTimes();
}

const TRecordedBox RootDelete{"Root node cannot be deleted", "Deleting root node is not allowed",
                              TMsgDlgType::mtWarning};
const TRecordedBox RootDuplicate{"Root node cannot be duplicated", "Duplicating root node is not allowed",
                                 TMsgDlgType::mtWarning};
// Among the commands in the table, duplicating and cloning report a missing selection; adding and
// deleting do nothing without a word.
const TRecordedBox NoSelection{"Node must be selected", "Node to duplicate must be selected first",
                               TMsgDlgType::mtInformation};

}  // namespace

TEST(DocumentCommands, Table)
{
    using V = std::vector<uint32_t>;
    const auto ok = TModalResult::mrOk;
    const auto cancel = TModalResult::mrCancel;
    // A sibling goes right after the selected node and a child goes last. Clones come on top of
    // the original, so 3 clones of one element give four. The clone limit counts nodes, not
    // copies: the selected array has 1 + 9 = 10 nodes, 1000001 copies would make 10000010, and the
    // whole command is refused before a single copy is made.
    const TCommandCase cases[] = {
        {"sibling in array", "[1,2,3]", V{0}, [](auto& f) { f.Doc.AddSiblingNode(); }, R"([1,"",2,3])", true, {}},
        {"sibling in object", R"({"a":1})", V{0}, [](auto& f) { f.Doc.AddSiblingNode(); },
         R"({"a":1,"<add name>":""})", true, {}},
        {"sibling of root", "[1]", V{}, [](auto& f) { f.Doc.AddSiblingNode(); }, "[1]", false,
         {{"Cannot add sibling to root node", "Root node must be single", TMsgDlgType::mtError}}},
        {"sibling, nothing selected", "[1]", std::nullopt, [](auto& f) { f.Doc.AddSiblingNode(); }, "[1]", false, {}},
        {"child of object", R"({"a":1})", V{}, [](auto& f) { f.Doc.AddChildNode(); },
         R"({"a":1,"<add name>":""})", true, {}},
        {"child of array", "[[]]", V{0}, [](auto& f) { f.Doc.AddChildNode(); }, R"([[""]])", true, {}},
        {"child of string, made an array", R"({"s":"x"})", V{0},
         [](auto& f) { Dialog(f, TModalResult::mrOk, jkArray); f.Doc.AddChildNode(); }, R"({"s":[""]})", true, {}},
        {"child of number, made an object", "[5]", V{0},
         [](auto& f) { Dialog(f, TModalResult::mrOk, jkObject); f.Doc.AddChildNode(); },
         R"([{"<add name>":""}])", true, {}},
        {"child of string, cancelled", R"({"s":"x"})", V{0},
         [](auto& f) { Dialog(f, TModalResult::mrCancel, jkArray); f.Doc.AddChildNode(); }, R"({"s":"x"})", false,
         {}},
        {"child, nothing selected", "[1]", std::nullopt, [](auto& f) { f.Doc.AddChildNode(); }, "[1]", false, {}},
        {"delete element", "[1,2,3]", V{1}, [](auto& f) { f.Doc.DeleteSelectedNode(); }, "[1,3]", true, {}},
        {"delete root", "[1]", V{}, [](auto& f) { f.Doc.DeleteSelectedNode(); }, "[1]", false, {RootDelete}},
        {"delete, nothing selected", "[1]", std::nullopt, [](auto& f) { f.Doc.DeleteSelectedNode(); }, "[1]", false,
         {}},
        {"siblings before", "[0,1,2,3,4]", V{2}, [](auto& f) { f.Doc.DeleteAllSiblingsBeforeNode(); }, "[2,3,4]",
         true, {}},
        {"siblings after", "[0,1,2,3,4]", V{2}, [](auto& f) { f.Doc.DeleteAllSiblingsAfterNode(); }, "[0,1,2]", true,
         {}},
        {"siblings before the first", "[0,1]", V{0}, [](auto& f) { f.Doc.DeleteAllSiblingsBeforeNode(); }, "[0,1]",
         false, {}},
        {"siblings after the last", "[0,1]", V{1}, [](auto& f) { f.Doc.DeleteAllSiblingsAfterNode(); }, "[0,1]",
         false, {}},
        {"siblings of root", "[0]", V{}, [](auto& f) { f.Doc.DeleteAllSiblingsAfterNode(); }, "[0]", false,
         {RootDelete}},
        {"duplicate member", R"({"a":{"b":1},"c":2})", V{0}, [](auto& f) { f.Doc.DuplicateNode(); },
         R"({"a":{"b":1},"<add name>":{"b":1},"c":2})", true, {}},
        {"duplicate element", R"([[1,{"x":null}],2])", V{0}, [](auto& f) { f.Doc.DuplicateNode(); },
         R"([[1,{"x":null}],[1,{"x":null}],2])", true, {}},
        {"duplicate root", "[1]", V{}, [](auto& f) { f.Doc.DuplicateNode(); }, "[1]", false, {RootDuplicate}},
        {"duplicate, nothing selected", "[1]", std::nullopt, [](auto& f) { f.Doc.DuplicateNode(); }, "[1]", false,
         {NoSelection}},
        {"clone 3", "[1,2]", V{0}, [=](auto& f) { Clone(f, ok, 3); }, "[1,1,1,1,2]", true, {}},
        {"clone 0", "[1,2]", V{0}, [=](auto& f) { Clone(f, ok, 0); }, "[1,2]", false, {}},
        {"clone -4", "[1,2]", V{0}, [=](auto& f) { Clone(f, ok, -4); }, "[1,2]", false, {}},
        {"clone cancelled", "[1,2]", V{0}, [=](auto& f) { Clone(f, cancel, 3); }, "[1,2]", false, {}},
        {"clone root", "[1]", V{}, [=](auto& f) { Clone(f, ok, 3); }, "[1]", false, {RootDuplicate}},
        {"clone, nothing selected", "[1]", std::nullopt, [=](auto& f) { Clone(f, ok, 3); }, "[1]", false,
         {NoSelection}},
        {"clone too many", "[[1,2,3,4,5,6,7,8,9]]", V{0}, [=](auto& f) { Clone(f, ok, 1000001); },
         "[[1,2,3,4,5,6,7,8,9]]", false,
         {{"Clone node", "Cloning would create 10000010 nodes; at most 10000000 can be created at once",
           TMsgDlgType::mtWarning}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDocumentFixture f;
        f.Load(c.Document);
        // Rows without a selection rely on Load leaving no node selected.
        if (c.Selection)
            f.Doc.Store().SetSelected(NodeAt(f.Doc, *c.Selection));
        c.Command(f);
        EXPECT_EQ(f.Text(), c.Expected);
        // Refused, cancelled and empty commands must leave both marks clear, so a command may set
        // them only once it really changes something.
        EXPECT_EQ(f.Doc.Modified(), c.Marked);
        EXPECT_EQ(f.Doc.TreeChanged(), c.Marked);
        EXPECT_EQ(f.Ui.Asked, c.Asked);
        EXPECT_FALSE(f.Doc.Store().Updating());
        // The counter is adjusted as nodes come and go; the walk counts afresh and exposes a
        // command that forgets a node or counts one twice.
        EXPECT_EQ(size_t(f.Doc.Filter().NodeCount), f.WalkCount());
    }
}

TEST(DocumentCommands, ClonesStandTogetherAfterTheNodeAndKeepTheSelection)
{
    TDocumentFixture f;
    f.Load(R"({"a":1,"z":2})");
    f.Select({0});
    // The id is kept, not the row, so the later comparison proves that the selection is still the
    // same node and not merely the same position.
    const TNodeId selected = f.Doc.Store().Selected();
    f.Dialogs.CloneResult = TModalResult::mrOk;
    f.Dialogs.CloneCount = 2;
    f.Doc.CloneNodeNTimes();
    // Two clones both named "<add name>": the object can no longer be written.
    EXPECT_THROW((void)f.Text(), EJSON);
    EXPECT_EQ(f.Doc.Store().Selected(), selected);
    // The original stays at row 0, the clones take rows 1 and 2, and "z" moves from row 1 to row
    // 3. "<add name>" is longer than eight characters and therefore gets no padding.
    EXPECT_EQ(f.Doc.treeGetText(f.At({1}), 0), "<add name>");
    EXPECT_EQ(f.Doc.treeGetText(f.At({3}), 0), "z       ");
}

// Copies are made from the node's values; a repeated name inside it is reported, not thrown out of
// the command.
TEST(DocumentCommands, DuplicateOfAnUnwritableNodeIsRefused)
{
    TDocumentFixture f;
    f.Load(R"([{"x":1,"y":2}])");
    f.Doc.treeNewText(f.At({0, 1}), 0, "x");
    // The rename above has set the mark; it is cleared so that the check at the end speaks for the
    // refused command alone.
    f.Doc.SetModified(false);
    f.Select({0});
    f.Doc.DuplicateNode();
    EXPECT_EQ(f.Ui.Asked, (std::vector<TRecordedBox>{{"JSON editor",
                                                      "Failed to generate JSON. \nDuplicate object member: \"x\"",
                                                      TMsgDlgType::mtWarning}}));
    // Still one element: the failure comes before anything is inserted, so there is no partial
    // copy to remove.
    EXPECT_EQ(f.Doc.Store().ChildCount(f.Doc.Store().RootNode()), 1u);
    EXPECT_FALSE(f.Doc.Modified());
    EXPECT_FALSE(f.Doc.Store().Updating());
}

// A node made by a command under an active filter is tested at once; freeing it lowers the count.
TEST(DocumentCommands, NewNodesGetTheFilterTestAndCountersStayExact)
{
    TDocumentFixture f;
    f.Load(R"({"a":1})");
    // A filter no node matches, read but not yet applied: only the node made next is tested.
    TFilterControls controls;
    controls.Text = "no such text";
    ReadFilterControls(controls, f.Doc.Filter());
    ASSERT_TRUE(f.Doc.Filter().Active);
    f.Select({});
    f.Doc.AddChildNode();
    const TNodeId added = f.At({1});
    EXPECT_TRUE(f.Doc.Store().Hidden(added));
    // Only the new node is counted as hidden. The two loaded nodes do not match either, but they
    // have not been tested yet.
    EXPECT_EQ(f.Doc.Filter().HiddenCount, 1);
    EXPECT_EQ(f.Doc.Filter().NodeCount, 3);
    f.Doc.Store().SetSelected(added);
    // Deleting a hidden node has to lower both counters, the hidden one from 1 to 0 and the total
    // from 3 to 2.
    f.Doc.DeleteSelectedNode();
    EXPECT_EQ(f.Doc.Filter().HiddenCount, 0);
    EXPECT_EQ(f.Doc.Filter().NodeCount, 2);
}

// --- In-place commits -----------------------------------------------------------------------------

TEST(DocumentCommands, InPlaceCommitTable)
{
    // Columns 0, 1 and 2 are name, type and value. A float turned integer rounds halves to the
    // even neighbour, 2.5 to 2 and 3.5 to 4, and is held at the ends of the range: 1e30 gives the
    // unsigned maximum, -1e30 the signed minimum. A Bool cell takes exactly "true" as true, so
    // "True" turns true into false, while "1" on a false cell changes nothing and sets no mark.
    const struct {
        const char* Name;
        const char* Document;
        std::vector<uint32_t> Rows;
        int Column;
        const char* Text;
        const char* Expected;
        bool Marked;
        const char* ValueCell;
    } cases[] = {
        {"rename", R"({"a":1})", {0}, 0, "b", R"({"b":1})", true, "1       "},
        {"rename to the same name", R"({"a":1})", {0}, 0, "a", R"({"a":1})", false, "1       "},
        {"rename to empty", R"({"a":1})", {0}, 0, "", R"({"":1})", true, "1       "},
        {"integer to float", "[7]", {0}, 1, "Float", "[7.0]", true, "7       "},
        {"float to integer", "[2.5]", {0}, 1, "Integer", "[2]", true, "2       "},
        {"float to integer, half up to even", "[3.5]", {0}, 1, "Integer", "[4]", true, "4       "},
        {"huge float to integer", "[1e30]", {0}, 1, "Integer", "[18446744073709551615]", true,
         "18446744073709551615"},
        {"negative huge float to integer", "[-1e30]", {0}, 1, "Integer", "[-9223372036854775808]", true,
         "-9223372036854775808"},
        {"unsigned to string", "[18446744073709551615]", {0}, 1, "String", R"(["18446744073709551615"])", true,
         "18446744073709551615"},
        {"integer to string", "[42]", {0}, 1, "String", R"(["42"])", true, "42      "},
        {"float to string", "[2.5]", {0}, 1, "String", R"(["2.5"])", true, "2.5     "},
        {"bool to string", "[true]", {0}, 1, "String", R"(["true"])", true, "true    "},
        {"null to string", "[null]", {0}, 1, "String", R"(["null"])", true, "null    "},
        {"array to string", "[[1]]", {0}, 1, "String", R"([""])", true, "        "},
        {"integer to bool", "[5]", {0}, 1, "Bool", "[true]", true, "true    "},
        {"float to bool", "[2.5]", {0}, 1, "Bool", "[false]", true, "false   "},
        {"string to integer", R"(["12"])", {0}, 1, "Integer", "[0]", true, "0       "},
        {"scalar to array", R"({"a":1})", {0}, 1, "Array", R"({"a":[]})", true, "        "},
        {"array to object", R"([[1,2]])", {0}, 1, "Object", nullptr, true, "        "},
        {"object to array", R"([{"a":1,"b":2}])", {0}, 1, "Array", "[[1,2]]", true, "        "},
        {"same type", "[1]", {0}, 1, "Integer", "[1]", false, "1       "},
        {"bool true", "[false]", {0}, 2, "true", "[true]", true, "true    "},
        {"bool True", "[true]", {0}, 2, "True", "[false]", true, "false   "},
        {"bool 1", "[false]", {0}, 2, "1", "[false]", false, "false   "},
        {"integer typed", "[5]", {0}, 2, " 12 ", "[12]", true, "12      "},
        {"integer not a number", "[5]", {0}, 2, "abc", "[5]", false, "5       "},
        {"integer beyond 32 bits", "[5]", {0}, 2, "3000000000", "[5]", true, "5       "},
        {"float typed", "[0.5]", {0}, 2, "1.5e3", "[1500.0]", true, "1500    "},
        {"float infinity refused", "[0.5]", {0}, 2, "inf", "[0.5]", false, "0.5     "},
        {"string typed", R"(["a"])", {0}, 2, "b\nc", R"(["b\nc"])", true, "b\nc     "},
        {"string same text", R"(["a"])", {0}, 2, "a", R"(["a"])", false, "a       "},
        {"null typed", "[null]", {0}, 2, "7", "[null]", false, "null    "},
        {"column 3", "[1]", {0}, 3, "x", "[1]", false, "1       "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDocumentFixture f;
        f.Load(c.Document);
        // The id is taken before the commit and used again after it: a change of type alters the
        // node in place and does not replace it.
        const TNodeId node = NodeAt(f.Doc, c.Rows);
        f.Doc.treeNewText(node, c.Column, c.Text);
        // The row without an expected text turns [1,2] into an object whose two members both have
        // an empty name, which cannot be written. Its marks and value cell are still checked.
        if (c.Expected) {
            EXPECT_EQ(f.Text(), c.Expected);
        }
        EXPECT_EQ(f.Doc.Modified(), c.Marked);
        EXPECT_EQ(f.Doc.TreeChanged(), c.Marked);
        EXPECT_EQ(f.Doc.treeGetText(node, 2), c.ValueCell);
    }
}

// Text typed into the value column lands in every value field; a later type change shows it.
TEST(DocumentCommands, TypedValueIsKeptForALaterTypeChange)
{
    TDocumentFixture f;
    f.Load(R"(["s"])");
    const TNodeId node = f.At({0});
    // The node is a string here, yet the typed "12" is also stored as a number, so the change to
    // Integer shows 12. A "12" that was merely loaded gives 0, as the table above shows.
    f.Doc.treeNewText(node, 2, "12");
    f.Doc.treeNewText(node, 1, "Integer");
    EXPECT_EQ(f.Text(), "[12]");
    f.Doc.treeNewText(node, 1, "String");
    f.Doc.treeNewText(node, 2, "2.25");
    f.Doc.treeNewText(node, 1, "Float");
    EXPECT_EQ(f.Text(), "[2.25]");
}

// Elements turned into members keep their stored names; two empty names cannot be written.
TEST(DocumentCommands, ArrayTurnedObjectShowsStoredNames)
{
    TDocumentFixture f;
    f.Load(R"([{"a":1,"b":2},[1,2]])");
    // As array elements the two nodes show no names, but "a" and "b" stay stored and return with
    // the change back to Object.
    f.Doc.treeNewText(f.At({0}), 1, "Array");
    f.Doc.treeNewText(f.At({0}), 1, "Object");
    EXPECT_EQ(f.Doc.GetNodeJsonText(f.At({0})), R"({"a":1,"b":2})");
    // Elements read from an array have empty stored names, so two of them clash as soon as they
    // become members.
    f.Doc.treeNewText(f.At({1}), 1, "Object");
    EXPECT_THROW((void)f.Doc.GetNodeJsonText(f.At({1})), EJSON);
}

// A type change to a scalar leaves the children for the timer, which then removes them.
TEST(DocumentCommands, ChildrenOfANodeTurnedScalarGoLater)
{
    TDocumentFixture f;
    f.Load(R"({"o":{"a":1,"b":[2]}})");
    const TNodeId node = f.At({0});
    f.Doc.treeNewText(node, 1, "String");
    // The commit only posts the removal to the main thread. The fake counts the post without
    // running it, so the children are still there in the checks that follow.
    EXPECT_EQ(f.MainThread.Posts, 1);
    EXPECT_EQ(f.Doc.NodeToClear(), node);
    EXPECT_EQ(f.Doc.Store().ChildCount(node), 2u);
    // The new kind decides what is written, so the children still waiting for removal do not
    // appear in the text.
    EXPECT_EQ(f.Text(), R"({"o":""})");
    f.Doc.SetModified(false);
    // Called by hand in place of the real timer. The mark was cleared just before, so the check
    // below shows that removing the children counts as a change of its own.
    f.Doc.tmrDeleteNodeChildrenTimer();
    EXPECT_EQ(f.Doc.Store().ChildCount(node), 0u);
    EXPECT_TRUE(f.Doc.Modified());
    // Five nodes were loaded: the top node, "o", "a", "b" and the 2. The three below "o" are gone.
    EXPECT_EQ(f.Doc.Filter().NodeCount, 2);
    // The handler does not reset the remembered node, so whatever frees that node has to do it.
    EXPECT_EQ(f.Doc.NodeToClear(), node);

    // A node freed before the timer runs is forgotten, so a reused id is never cleared.
    f.Load(R"([[1,2],3])");
    const TNodeId first = f.At({0});
    f.Doc.treeNewText(first, 1, "Null");
    f.Select({0});
    f.Doc.DeleteSelectedNode();
    EXPECT_EQ(f.Doc.NodeToClear(), NoNode);
    // With the node forgotten the handler has nothing to do. If the old id were kept, it could
    // clear another node that was given the same id.
    f.Doc.tmrDeleteNodeChildrenTimer();
    EXPECT_EQ(f.Text(), "[3]");
}

// The tree view model turns these notifications into beginInsertRows and friends: each command
// must announce exactly the rows it changes, inside its update bracket.
TEST(DocumentCommands, CommandsAnnounceTheirRows)
{
    // Records each notification as a short text, so that the order and the row ranges can be
    // compared in one go. The ranges include both ends: three clones from row 2 read as "insert
    // 2-4".
    struct TRecorder : INodeStoreObserver {
        std::vector<std::string> Events;
        void RowsAboutToBeInserted(TNodeId p, uint32_t a, uint32_t b) override { Add("insert", p, a, b); }
        void RowsAboutToBeRemoved(TNodeId p, uint32_t a, uint32_t b) override { Add("remove", p, a, b); }
        void ModelAboutToBeReset() override { Events.push_back("reset"); }
        void UpdateBegun() override { Events.push_back("begin"); }
        void UpdateEnded() override { Events.push_back("end"); }
        void Add(const char* what, TNodeId p, uint32_t a, uint32_t b)
        {
            // "top" marks rows directly under the store's own Root(), which is the parent of the
            // document's top node and not that node itself.
            Events.push_back(std::string(what) + (p == TNodeStore::Root() ? " top " : " ") + std::to_string(a) +
                             "-" + std::to_string(b));
        }
    } rec;
    // Declared after rec and so destroyed before it, which means the store cannot outlive an
    // observer it may still point to.
    TDocumentFixture f;
    f.Load("[1,2,3]");
    // Attached after the first load, so the events begin with the second one.
    f.Doc.Store().AddObserver(&rec);
    f.Doc.SetTreeFromText("[1,[2],3,4]");
    f.Select({1});
    f.Dialogs.CloneResult = TModalResult::mrOk;
    f.Dialogs.CloneCount = 3;
    f.Doc.CloneNodeNTimes();
    f.Doc.DeleteAllSiblingsAfterNode();
    f.Clipboard.Text = "[5]";
    f.Doc.PasteAsSibling();
    f.Doc.Store().RemoveObserver(&rec);
    EXPECT_EQ(f.Text(), "[1,[2],[5]]");
    // A load announces the top node alone, 0-0, and not its children. The clones push 3 and 4 to
    // rows 5 and 6, so deleting after row 1 removes 2-6 as one range, and the paste then lands at
    // row 2.
    EXPECT_EQ(rec.Events, (std::vector<std::string>{"begin", "reset", "insert top 0-0", "end",  // load
                                                    "begin", "insert 2-4", "end",               // clone 3
                                                    "begin", "remove 2-6", "end",               // delete after
                                                    "begin", "insert 2-2", "end"}));            // paste
}
