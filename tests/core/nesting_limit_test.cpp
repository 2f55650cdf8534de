// One nesting limit for everything that builds a document. The reader refuses text nested deeper than
// kJsonMaxDepth; pasting, adding a child and changing a type must not build such a tree either, or
// Save writes a file the program cannot open again.
#include <gtest/gtest.h>

#include <string>

#include "DocumentFakes.h"

namespace {

const std::string kTooDeep = "Nesting deeper than 100000 levels is not allowed: the document could not be read back "
                             "once saved.";

// `depth` nested arrays; the deepest one holds the string "s".
std::string Nested(size_t depth)
{
    return std::string(depth - 1, '[') + "[\"s\"]" + std::string(depth - 1, ']');
}

std::string DeepArraysText(size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// The document of the deepest nesting the reader takes, with the deepest array and its string selectable.
struct TDeepFixture : TDocumentFixture {
    TNodeId Deepest = NoNode;  // the array at level MaxNesting
    TNodeId Leaf = NoNode;     // its string, one level lower

    explicit TDeepFixture(size_t depth = TNodeStore::MaxNesting)
    {
        Load(Nested(depth));
        Deepest = Doc.Store().RootNode();
        while (Doc.Store().Kind(Doc.Store().FirstChild(Deepest)) == jkArray)
            Deepest = Doc.Store().FirstChild(Deepest);
        Leaf = Doc.Store().FirstChild(Deepest);
    }
    // The generated text must read back: the promise the limit keeps.
    void ExpectReadable() const { EXPECT_NO_THROW((void)ParseJsonText(Text())); }
};

}  // namespace

TEST(NestingLimit, ContainerHeightCountsContainerLevelsOnly)
{
    TDocumentFixture f;
    f.Load(R"([1, {"a": [[]], "b": {}}, "x"])");
    const TNodeStore& store = f.Doc.Store();
    EXPECT_EQ(store.ContainerHeight(store.RootNode()), 4u);
    EXPECT_EQ(store.ContainerHeight(f.At({0})), 0u);
    EXPECT_EQ(store.ContainerHeight(f.At({1, 1})), 1u);
    EXPECT_TRUE(store.FitsUnder(TNodeStore::Root(), TNodeStore::MaxNesting));
    EXPECT_FALSE(store.FitsUnder(TNodeStore::Root(), TNodeStore::MaxNesting + 1));
    EXPECT_FALSE(store.FitsUnder(f.At({1}), TNodeStore::MaxNesting - 1));
}

// Each command at the deepest level: what passes the limit is refused with the message and leaves the
// document as it was; what stays within it is done. Either way the document still reads back.
TEST(NestingLimit, CommandsAtTheDeepestLevel)
{
    struct TCase {
        const char* Name;
        const char* Clipboard;
        void (*Run)(TDeepFixture&);
        bool Refused;
    };
    const TCase cases[] = {
        {"paste array as child of the deepest array", "[]",
         [](TDeepFixture& f) { f.Doc.Store().SetSelected(f.Deepest); f.Doc.PasteAsChild(); }, true},
        {"paste scalar as child of the deepest array", "1",
         [](TDeepFixture& f) { f.Doc.Store().SetSelected(f.Deepest); f.Doc.PasteAsChild(); }, false},
        {"paste array as sibling of the deepest array", "[]",
         [](TDeepFixture& f) { f.Doc.Store().SetSelected(f.Deepest); f.Doc.PasteAsSibling(); }, false},
        {"paste nested arrays as sibling of the deepest array", "[[]]",
         [](TDeepFixture& f) { f.Doc.Store().SetSelected(f.Deepest); f.Doc.PasteAsSibling(); }, true},
        {"paste array as sibling of the deepest string", "{}",
         [](TDeepFixture& f) { f.Doc.Store().SetSelected(f.Leaf); f.Doc.PasteAsSibling(); }, true},
        {"add child to the deepest array", "",
         [](TDeepFixture& f) { f.Doc.Store().SetSelected(f.Deepest); f.Doc.AddChildNode(); }, false},
        {"add child to the deepest string", "",
         [](TDeepFixture& f) { f.Doc.Store().SetSelected(f.Leaf); f.Doc.AddChildNode(); }, true},
        {"paste as child of the deepest string", "1",
         [](TDeepFixture& f) { f.Doc.Store().SetSelected(f.Leaf); f.Doc.PasteAsChild(); }, true},
        {"change the deepest string to an array", "",
         [](TDeepFixture& f) { f.Doc.treeNewText(f.Leaf, 1, "Array"); }, true},
        {"change the deepest string to an integer", "",
         [](TDeepFixture& f) { f.Doc.treeNewText(f.Leaf, 1, "Integer"); }, false},
        {"duplicate the deepest array", "",
         [](TDeepFixture& f) { f.Doc.Store().SetSelected(f.Deepest); f.Doc.DuplicateNode(); }, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDeepFixture f;
        f.Dialogs.ParentResult = TModalResult::mrOk;
        f.Dialogs.ParentKind = jkArray;
        f.Clipboard.Text = c.Clipboard;
        const std::string before = f.Text();
        const size_t nodes = f.WalkCount();
        c.Run(f);
        if (c.Refused) {
            ASSERT_EQ(f.Ui.Asked.size(), 1u);
            EXPECT_EQ(f.Ui.Asked[0], (TRecordedBox{"JSON editor", kTooDeep, TMsgDlgType::mtWarning}));
            EXPECT_EQ(f.Text(), before);
            EXPECT_EQ(f.WalkCount(), nodes);
            EXPECT_EQ(f.Dialogs.ParentAsked, 0);  // refused before asking to change the node's type
            EXPECT_FALSE(f.Doc.Modified());
        } else {
            EXPECT_TRUE(f.Ui.Asked.empty());
            EXPECT_TRUE(f.Doc.Modified());
        }
        f.ExpectReadable();
    }
}

// The case that produced a file the program could not open: a 60,000-level array pasted under the
// deepest node of a 60,000-level document.
TEST(NestingLimit, PastingDeepUnderDeepIsRefused)
{
    TDeepFixture f(60000);
    f.Clipboard.Text = std::string(60000, '[') + std::string(60000, ']');
    f.Doc.Store().SetSelected(f.Deepest);
    f.Doc.PasteAsChild();
    ASSERT_EQ(f.Ui.Asked.size(), 1u);
    EXPECT_EQ(f.Ui.Asked[0].Text, kTooDeep);
    EXPECT_EQ(f.Text(), Nested(60000));

    // The same text nested 40,000 levels fits exactly (60,000 + 40,000) and reads back.
    f.Ui.Asked.clear();
    f.Clipboard.Text = std::string(40000, '[') + std::string(40000, ']');
    f.Doc.PasteAsChild();
    EXPECT_TRUE(f.Ui.Asked.empty());
    EXPECT_EQ(f.Doc.Store().ContainerHeight(f.Doc.Store().RootNode()), TNodeStore::MaxNesting);
    f.ExpectReadable();
}

// The building blocks raise EJSON and add nothing.
TEST(NestingLimit, AddingNodesPastTheLimitRaises)
{
    TDeepFixture f;
    const size_t nodes = f.Doc.Store().NodeCount();
    const auto value = ParseJsonText("{\"a\":[]}");
    EXPECT_THROW(f.Doc.AddNodeFromJson(f.Deepest, "x", *value), EJSON);
    EXPECT_THROW(f.Doc.AddNodeFromText(f.Deepest, "x", "[]"), EJSON);
    EXPECT_EQ(f.Doc.Store().NodeCount(), nodes);
    EXPECT_NE(f.Doc.AddNodeFromText(f.Deepest, "x", "true"), NoNode);
    f.ExpectReadable();
}

// The tab-indented layout grows with the square of the depth (100,000 levels: 10 GB). Its text is
// refused before anything is written when the indentation would dominate it; shallower documents and
// the compact layout are generated as usual.
TEST(TabbedLayoutOfDeepDocuments, RefusedOnlyWhenIndentationWouldDominate)
{
    TDocumentFixture f;
    TJsonEditorOptions formatted;
    formatted.GenerateFormatted = true;

    f.Load(DeepArraysText(8000));
    f.Doc.SetOptions(formatted);
    // 8000 * 7999 TABs, 2 * 8000 brackets, 2 * 8000 - 1 line breaks.
    EXPECT_EQ(f.Doc.GetNodeJsonText(f.Doc.Store().RootNode()).size(), size_t(8000) * 7999 + 16000 + 15999);

    f.Load(DeepArraysText(TNodeStore::MaxNesting));
    try {
        (void)f.Doc.GetNodeJsonText(f.Doc.Store().RootNode());
        ADD_FAILURE() << "no refusal";
    } catch (const ETabbedLayoutTooLarge& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The document is nested too deeply for the tab-indented layout: nested 100000 levels deep, its "
                  "text would hold 9999900000 bytes of indentation. Switch formatted output off (setting "
                  "generateFormatted) to generate its compact text.");
    }
    // Copying reports the refusal like any other failure to generate the text.
    f.Select({});
    f.Doc.CopyNode();
    ASSERT_EQ(f.Ui.Asked.size(), 1u);
    EXPECT_EQ(f.Ui.Asked[0].Text.rfind("Failed to generate JSON. \nThe document is nested too deeply", 0), 0u);
    EXPECT_EQ(f.Clipboard.Writes, 0);

    TJsonEditorOptions compact;
    compact.GenerateFormatted = false;
    f.Doc.SetOptions(compact);
    EXPECT_EQ(f.Text(), DeepArraysText(TNodeStore::MaxNesting));
}
