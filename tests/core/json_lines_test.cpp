// JSON Lines documents: the kind from the file's name, the lines read (blank lines at the end, a last
// line without a line end, CRLF, refused lines kept as unparsed lines), and saving, which copies every
// line that was not changed byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DocumentFakes.h"
#include "TempDir.h"
#include "editor/document/DocumentKind.h"
#include "editor/io/JsonLinesReader.h"
#include "editor/io/JsonLinesWriter.h"
#include "editor/io/NodeJsonWriter.h"

namespace {

// The compact text of every line of a store's root, one per entry.
std::vector<std::string> LineTexts(const TNodeStore& store, TNodeId root)
{
    std::vector<std::string> texts;
    for (TNodeId line : store.Children(root))
        texts.push_back(NodeJsonText(store, line, false));
    return texts;
}

}  // namespace

TEST(JsonLines, KindFromFileName)
{
    EXPECT_EQ(DocumentKindFromFileName("/a/b.jsonl"), TDocumentKind::JsonLines);
    EXPECT_EQ(DocumentKindFromFileName("b.NDJSON"), TDocumentKind::JsonLines);
    EXPECT_EQ(DocumentKindFromFileName("x.jsonlines"), TDocumentKind::JsonLines);
    EXPECT_EQ(DocumentKindFromFileName("x.json"), TDocumentKind::Json);
    EXPECT_EQ(DocumentKindFromFileName("x.jsonl.bak"), TDocumentKind::Json);
    // Commented files are named, but open as JSON while that kind is not read.
    EXPECT_TRUE(CommentedFileName("/p/.vscode/settings.json"));
    EXPECT_TRUE(CommentedFileName("tsconfig.base.json"));
    EXPECT_TRUE(CommentedFileName("a.jsonc"));
    EXPECT_FALSE(CommentedFileName("/p/vscode/settings.json"));
    EXPECT_EQ(DocumentKindFromFileName("a.jsonc"), TDocumentKind::Json);
}

// Each case is opened from a .jsonl file, its last value line set to 7 in the tree, and saved: every
// other line keeps its bytes.
TEST(JsonLines, OpenEditSave)
{
    const struct {
        const char* Name;
        std::string Text;
        std::vector<std::string> Lines;  // compact texts; unparsed lines as their string
        std::vector<uint64_t> Bad;       // lines reported
        uint32_t Edit;                   // the row set to 7
        std::string Saved;
    } cases[] = {
        {"plain", "{\"a\":1}\n{\"b\": [1, 2]}\n", {"{\"a\":1}", "{\"b\":[1,2]}"}, {}, 1, "{\"a\":1}\n7\n"},
        {"blank lines at the end", "1\n 2 \n\n \t\n", {"1", "2"}, {}, 0, "7\n 2 \n\n \t\n"},
        {"last line without a line end", "1\n[2, 3]", {"1", "[2,3]"}, {}, 0, "7\n[2, 3]"},
        {"last line edited without a line end", "1\n[2, 3]", {"1", "[2,3]"}, {}, 1, "1\n7"},
        {"CRLF", "{\"a\": 1}\r\n{\"b\" : 2}\r\n", {"{\"a\":1}", "{\"b\":2}"}, {}, 1, "{\"a\": 1}\r\n7\r\n"},
        {"bad line in the middle", "1\n{bad\n3\n", {"1", "\"{bad\"", "3"}, {2}, 2, "1\n{bad\n7\n"},
        {"blank line in the middle", "1\n\n3\n", {"1", "\"\"", "3"}, {2}, 0, "7\n\n3\n"},
        {"text after a value", "1 2\n3\n", {"\"1 2\"", "3"}, {1}, 1, "1 2\n7\n"},
        {"repeated member", "{\"a\":1,\"a\":2}\r\n3", {"\"{\\\"a\\\":1,\\\"a\\\":2}\"", "3"}, {1}, 1,
         "{\"a\":1,\"a\":2}\r\n7"},
    };
    const TTempDir dir("json-lines");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDocumentFixture f;
        const std::string path = dir.Write("doc.jsonl", c.Text);
        ASSERT_TRUE(f.Doc.LoadFile(path));
        EXPECT_EQ(f.Doc.Kind(), TDocumentKind::JsonLines);
        const TNodeStore& store = f.Doc.Store();
        const TNodeId root = store.RootNode();
        ASSERT_EQ(store.Kind(root), jkArray);
        EXPECT_EQ(LineTexts(store, root), c.Lines);
        EXPECT_EQ(f.Doc.treeGetText(store.ChildAt(root, 0), 0), "line 1");
        // The refused lines are told once, with their numbers; the others are no unparsed lines.
        std::vector<uint64_t> unparsed;
        for (uint32_t row = 0; row < store.ChildCount(root); ++row)
            if (f.Doc.IsUnparsedLine(store.ChildAt(root, row))) {
                unparsed.push_back(row + 1);
                EXPECT_EQ(f.Doc.treeGetText(store.ChildAt(root, row), 1), "unparsed line");
                EXPECT_FALSE(f.Doc.CanEditCell(store.ChildAt(root, row), 2));
            }
        EXPECT_EQ(unparsed, c.Bad);
        ASSERT_EQ(f.Ui.Asked.size(), c.Bad.empty() ? 0u : 1u);
        for (uint64_t line : c.Bad)
            EXPECT_NE(f.Ui.Asked[0].Text.find("line " + std::to_string(line)), std::string::npos) << f.Ui.Asked[0].Text;
        // Unchanged, the file is written as it is.
        ASSERT_TRUE(f.Doc.SaveFile(path, "Save"));
        EXPECT_EQ(ReadAll(path), c.Text);
        f.Doc.treeNewText(store.ChildAt(root, c.Edit), 1, "Integer");
        f.Doc.treeNewText(store.ChildAt(root, c.Edit), 2, "7");
        ASSERT_TRUE(f.Doc.SaveFile(path, "Save"));
        EXPECT_EQ(ReadAll(path), c.Saved);
        // Read again, the saved file gives the tree saved.
        TDocumentFixture again;
        ASSERT_TRUE(again.Doc.LoadFile(path));
        EXPECT_EQ(LineTexts(again.Doc.Store(), again.Doc.Store().RootNode()), LineTexts(store, root));
    }
}

// The lines read on two threads are the lines read on one: the same nodes, places and refusals.
TEST(JsonLines, TwoThreadsReadAsOne)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += i % 997 == 5    ? "{oops\n"
                : i % 1013 == 7 ? "{\"d\":1,\"d\":2}\n"
                                : "{\"n\":" + std::to_string(i) + ",\"s\":\"x\\ty\",\"a\":[true,null]}\r\n";
    text += "\n\n";
    TNodeStore one;
    TNodeStore two;
    const TJsonLinesRead a = ReadJsonLinesIntoStore(one, text, "root", nullptr, 0, TReaderThreads::One);
    const TJsonLinesRead b = ReadJsonLinesIntoStore(two, text, "root", nullptr, 0, TReaderThreads::Two);
    EXPECT_EQ(NodeJsonText(one, a.Root, false), NodeJsonText(two, b.Root, false));
    ASSERT_EQ(a.Lines.size(), 20000u);
    ASSERT_EQ(a.Lines.size(), b.Lines.size());
    for (size_t i = 0; i < a.Lines.size(); ++i) {
        EXPECT_EQ(a.Lines[i].Offset, b.Lines[i].Offset);
        EXPECT_EQ(a.Lines[i].Length, b.Lines[i].Length);
        EXPECT_EQ(a.Lines[i].Unparsed, b.Lines[i].Unparsed);
    }
    EXPECT_EQ(a.ErrorCount, 41u);
    EXPECT_EQ(b.ErrorCount, 41u);
    ASSERT_EQ(a.Errors.size(), b.Errors.size());
    EXPECT_EQ(a.Errors[0].Line, 6u);
    EXPECT_EQ(a.Errors[1].Message, "Error at line 8: Duplicate object member: \"d\"");
    for (size_t i = 0; i < a.Errors.size(); ++i) {
        EXPECT_EQ(a.Errors[i].Line, b.Errors[i].Line);
        EXPECT_EQ(a.Errors[i].Message, b.Errors[i].Message);
    }
    EXPECT_EQ(a.TailOffset, text.size() - 2);
    one.DeleteNode(a.Root);
    two.DeleteNode(b.Root);
}

// An edit of one line of a large file changes that line only: `cmp -l` lists bytes of that line and
// no other. A change undone elsewhere writes its line from the nodes, which for a compact line is
// its own bytes again.
TEST(JsonLines, OneLineEditChangesOneLine)
{
    std::string text;
    std::vector<size_t> starts;
    for (int i = 0; i < 50000; ++i) {
        starts.push_back(text.size());
        text += "{\"id\":" + std::to_string(100000 + i) + ",\"tags\":[\"a\",\"b\"]}\n";
    }
    const TTempDir dir("json-lines-one");
    const std::string original = dir.Write("original.ndjson", text);
    const std::string path = dir.Write("big.ndjson", text);
    TDocumentFixture f;
    ASSERT_TRUE(f.Doc.LoadFile(path));
    const TNodeStore& store = f.Doc.Store();
    const TNodeId root = store.RootNode();
    ASSERT_EQ(store.ChildCount(root), 50000u);
    f.Doc.treeNewText(store.ChildAt(store.ChildAt(root, 9), 0), 2, "5");
    ASSERT_TRUE(f.Doc.Undo());
    f.Doc.treeNewText(store.ChildAt(store.ChildAt(root, 30000), 0), 2, "999999");
    ASSERT_TRUE(f.Doc.SaveFile(path, "Save"));
    FILE* cmp = ::popen(("cmp -l '" + original + "' '" + path + "'").c_str(), "r");
    ASSERT_NE(cmp, nullptr);
    std::vector<size_t> differing;
    size_t at = 0;
    unsigned a = 0;
    unsigned b = 0;
    while (std::fscanf(cmp, "%zu %o %o", &at, &a, &b) == 3)
        differing.push_back(at - 1);  // cmp counts from 1
    ::pclose(cmp);
    ASSERT_EQ(differing.size(), 6u);  // "130000" -> "999999"
    for (size_t i : differing) {
        EXPECT_GE(i, starts[30000]);
        EXPECT_LT(i, starts[30001]);
    }
}

// An unparsed line refuses every change but its deletion; the page "Text" shows the lines as they
// are, and a text typed there is read as JSON Lines again.
TEST(JsonLines, UnparsedLinesAndTheTextPage)
{
    const TTempDir dir("json-lines-unparsed");
    const std::string path = dir.Write("doc.jsonl", "1\n{bad\n{\"a\": 3}\n");
    TDocumentFixture f;
    ASSERT_TRUE(f.Doc.LoadFile(path));
    EXPECT_EQ(f.View.Content, "1\n{bad\n{\"a\": 3}\n");
    const TNodeId bad = f.At({1});
    ASSERT_TRUE(f.Doc.IsUnparsedLine(bad));
    f.Ui.Asked.clear();
    f.Doc.treeNewText(bad, 1, "Integer");
    f.Select({1});
    f.Doc.DuplicateNode();
    f.Doc.AddChildNode();
    EXPECT_EQ(f.Dialogs.ParentAsked, 0);
    ASSERT_EQ(f.Ui.Asked.size(), 3u);
    for (const auto& box : f.Ui.Asked)
        EXPECT_EQ(box.Caption, "Unparsed line");
    EXPECT_EQ(f.Doc.Store().ChildCount(f.Doc.Store().RootNode()), 3u);
    EXPECT_FALSE(f.Doc.Modified());
    // An edit elsewhere: the text page shows the unchanged lines as read, the changed one compact.
    f.Doc.treeNewText(f.At({2, 0}), 2, "4");
    ASSERT_TRUE(f.Doc.SyncPages() || !f.Doc.TreeChanged());
    EXPECT_EQ(f.View.Content, "1\n{bad\n{\"a\":4}\n");
    // Deleted, the unparsed line goes from the file.
    f.Select({1});
    f.Doc.DeleteSelectedNode();
    ASSERT_TRUE(f.Doc.SaveFile(path, "Save"));
    EXPECT_EQ(ReadAll(path), "1\n{\"a\":4}\n");
    // Typed on the page "Text": read as lines, a bad one kept; undone, the old tree's lines are back.
    f.Doc.SyncPages();
    f.View.Content = "[5]\r\nnope\r\n";
    f.Doc.TextEdited();
    f.Ui.Asked.clear();
    EXPECT_TRUE(f.Doc.SyncPages());
    EXPECT_EQ(f.Ui.Asked.size(), 1u);
    EXPECT_EQ(f.Doc.Kind(), TDocumentKind::JsonLines);
    EXPECT_TRUE(f.Doc.IsUnparsedLine(f.At({1})));
    ASSERT_TRUE(f.Doc.SaveFile(path, "Save"));
    EXPECT_EQ(ReadAll(path), "[5]\r\nnope\r\n");
    ASSERT_TRUE(f.Doc.Undo());
    ASSERT_TRUE(f.Doc.SaveFile(path, "Save"));
    EXPECT_EQ(ReadAll(path), "1\n{\"a\":4}\n");
}
