// Text after the first value of a file: the reader ignores it, so the document remembers it, a save
// that would write the document without it asks first, and a save that keeps it does not.
#include <gtest/gtest.h>

#include <string>

#include "DocumentFakes.h"
#include "TempDir.h"
#include "editor/io/NodeTreeReader.h"
#include "json/JsonTwoThreadReader.h"

namespace {

const char* const kQuestion =
    "The file has more text after the first JSON value; saving will remove it.\n\nSave anyway?";

}  // namespace

// Both ways of reading stop at the same offset, and only more than whitespace after it counts.
TEST(TextAfterFirstValue, IsFoundWhenTheFileIsRead)
{
    const struct {
        const char* Text;
        bool Follows;
    } cases[] = {
        {"{\"a\":1}\n{\"a\":2}\n{\"a\":3}\n", true},  // JSON Lines
        {"[1, [2]] garbage", true},
        {"7 8", true},
        {"'s'x", true},
        {"{\"a\":1}\n \t\r\n", false},
        {"  [1,2]", false},
    };
    const TTempDir dir("text-after-value");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TDocumentFixture f;
        ASSERT_TRUE(f.Doc.LoadFile(dir.Write("doc.json", c.Text)));
        EXPECT_TRUE(f.Ui.Asked.empty());
        EXPECT_EQ(f.Doc.TextAfterFirstValue(), c.Follows);
        // The scanning thread of a large read answers the same offset as the single-thread read.
        size_t ends[2] = {0, 0};
        const TReaderThreads threads[2] = {TReaderThreads::One, TReaderThreads::Two};
        const TTwoThreadReadOptions batches{1, 2};
        for (int i = 0; i < 2; ++i) {
            TNodeStore store;
            const TNodeId top = ReadJsonIntoStore(store, c.Text, "root", nullptr, 0, threads[i], &batches, &ends[i]);
            store.DeleteNode(top);
        }
        EXPECT_EQ(ends[0], ends[1]);
        EXPECT_EQ(JsonTextFollows(c.Text, ends[0]), c.Follows);
    }
}

// After an edit, in the tree or shown on the page "Text", Save asks: No saves nothing and the document
// stays modified; Yes writes the document, after which the file holds no more text and no save asks.
TEST(TextAfterFirstValue, ASaveThatDropsItAsksFirst)
{
    const std::string original = "{\"a\":[1,2]}\n{\"a\":[3]}\n";
    for (const bool showText : {false, true}) {
        SCOPED_TRACE(showText ? "text page shown" : "tree edit");
        const TTempDir dir("text-after-value-save");
        const std::string path = dir.Write("doc.json", original);
        TDocumentFixture f;
        ASSERT_TRUE(f.Doc.LoadFile(path));
        f.Select({0, 0});
        f.Doc.DeleteSelectedNode();
        if (showText)
            f.Doc.SyncPages();

        f.Ui.Answers = {TModalResult::mrNo};
        std::vector<TJobEnd> ends;
        f.Doc.Jobs().StartSave(path, "Window", [&](TJobEnd end, const std::string&) { ends.push_back(end); });
        ASSERT_EQ(f.Ui.Asked.size(), 1u);
        EXPECT_EQ(f.Ui.Asked[0].Caption, "Window");
        EXPECT_EQ(f.Ui.Asked[0].Text, kQuestion);
        EXPECT_EQ(f.Ui.Asked[0].Type, TMsgDlgType::mtWarning);
        EXPECT_EQ(f.Ui.Asked[0].Buttons, mbYes | mbNo | mbDefaultNo);
        EXPECT_EQ(ends, std::vector<TJobEnd>{TJobEnd::Cancelled});
        EXPECT_EQ(ReadAll(path), original);
        EXPECT_TRUE(f.Doc.Modified());
        EXPECT_TRUE(f.Doc.TextAfterFirstValue());

        f.Ui.Answers = {TModalResult::mrYes};
        ASSERT_TRUE(f.Doc.SaveFile(path, "Window"));
        EXPECT_EQ(f.Ui.Asked.size(), 2u);
        EXPECT_EQ(ReadAll(path), R"({"a":[2]})");
        EXPECT_FALSE(f.Doc.Modified());
        EXPECT_FALSE(f.Doc.TextAfterFirstValue());

        f.Select({0, 0});
        f.Doc.DeleteSelectedNode();
        ASSERT_TRUE(f.Doc.SaveFile(path, "Window"));
        EXPECT_EQ(f.Ui.Asked.size(), 2u);
        EXPECT_EQ(ReadAll(path), R"({"a":[]})");
    }
}

// A save that keeps the text asks nothing: the text view's text as read, and the file's own bytes
// copied at the saved point (also to another file).
TEST(TextAfterFirstValue, ASaveThatKeepsItDoesNotAsk)
{
    const std::string original = "{\"a\":[1,2]}\n{\"a\":[3]}\n";
    const TTempDir dir("text-after-value-keep");
    const std::string path = dir.Write("doc.json", original);
    const std::string copy = (dir.Path / "copy.json").string();
    TDocumentFixture f;
    ASSERT_TRUE(f.Doc.LoadFile(path));
    ASSERT_TRUE(f.Doc.SaveFile(path, "Window"));
    f.Select({0, 0});
    f.Doc.DeleteSelectedNode();
    f.Doc.SyncPages();
    ASSERT_TRUE(f.Doc.Undo());
    ASSERT_TRUE(f.Doc.SaveFile(path, "Window"));
    ASSERT_TRUE(f.Doc.SaveFile(copy, "Window"));
    EXPECT_EQ(ReadAll(path), original);
    EXPECT_EQ(ReadAll(copy), original);
    EXPECT_TRUE(f.Doc.TextAfterFirstValue());

    // Text typed on the page "Text" is the document's text once the tree has read it, what follows its
    // first value too.
    f.View.Content = "[0]\n[1]\n";
    f.Doc.TextEdited();
    ASSERT_TRUE(f.Doc.BringTreeUpToDate());
    EXPECT_TRUE(f.Doc.TextAfterFirstValue());
    f.View.Content = "[5]\n";
    f.Doc.TextEdited();
    ASSERT_TRUE(f.Doc.BringTreeUpToDate());
    EXPECT_FALSE(f.Doc.TextAfterFirstValue());
    ASSERT_TRUE(f.Doc.SaveFile(path, "Window"));
    EXPECT_EQ(ReadAll(path), "[5]");
    EXPECT_TRUE(f.Ui.Asked.empty()) << f.Ui.Asked[0].Text;
}
