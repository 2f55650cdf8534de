// The document rules the views follow: which cell is edited with which editor and starting text,
// a refused text, the page change that keeps tree and text in step, and opening and saving a file.
#include "editor/document/JsonDocument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "DocumentFakes.h"
#include "TempDir.h"
#include "editor/tree/TreeExpansion.h"

namespace fs = std::filesystem;

namespace {

}  // namespace

// --- Cells ------------------------------------------------------------------------------------------

TEST(DocumentCells, EditorsAndStartingTexts)
{
    TDocumentFixture f;
    f.Load(R"({"s":"text","i":-7,"f":1.5,"b":true,"z":null,"o":{"in":1},"a":["x"]})");
    const struct {
        std::initializer_list<uint32_t> Rows;
        int Column;
        TCellEditor Editor;
        const char* EditText;
    } cases[] = {
        {{}, 0, TCellEditor::None, "root"},  // the top node keeps its name
        {{}, 1, TCellEditor::TypeList, "Object"},
        {{}, 2, TCellEditor::None, ""},
        {{0}, 0, TCellEditor::NameText, "s"},
        {{0}, 1, TCellEditor::TypeList, "String"},
        {{0}, 2, TCellEditor::StringText, "text"},
        {{1}, 2, TCellEditor::NumberText, "-7"},
        {{2}, 1, TCellEditor::TypeList, "Float"},
        {{2}, 2, TCellEditor::NumberText, "1.5"},
        {{3}, 2, TCellEditor::BoolList, "true"},
        {{4}, 0, TCellEditor::NameText, "z"},
        {{4}, 2, TCellEditor::None, "null"},
        {{5}, 2, TCellEditor::None, ""},
        {{5, 0}, 0, TCellEditor::NameText, "in"},
        {{6}, 1, TCellEditor::TypeList, "Array"},
        {{6, 0}, 0, TCellEditor::None, ""},  // array elements have no name to edit
        {{6, 0}, 2, TCellEditor::StringText, "x"},
        {{6, 0}, 3, TCellEditor::None, "UNHANDLED COLUMN ID!"},
    };
    for (const auto& c : cases) {
        const TNodeId node = f.At(c.Rows);
        SCOPED_TRACE(testing::Message() << f.Doc.treeGetText(node, 0) << " column " << c.Column);
        EXPECT_EQ(f.Doc.CellEditorKind(node, c.Column), c.Editor);
        EXPECT_EQ(f.Doc.CanEditCell(node, c.Column), c.Editor != TCellEditor::None);
        EXPECT_EQ(f.Doc.CellEditText(node, c.Column), c.EditText);
    }
    EXPECT_FALSE(f.Doc.CanEditCell(NoNode, 1));
    EXPECT_EQ(f.Doc.CellEditText(NoNode, 0), "");
}

// A text laid out whole would freeze the editor: past the line or total limit it opens read-only,
// with a note and its start cut at a character boundary.
TEST(DocumentCells, LongTextsOpenAsReadOnlyPreviews)
{
    const size_t line = TJsonDocument::MaxInPlaceLineBytes;
    const std::string manyShortLines = [] {
        std::string text;
        while (text.size() < TJsonDocument::MaxInPlaceEditBytes / 5)
            text += std::string(100, 'x') + "\\n";
        return text;
    }();
    const struct {
        const char* Name;
        std::string Value;  // a JSON string's contents
        bool Preview;
    } cases[] = {
        {"one line at the limit", std::string(line, 'x'), false},
        {"one line past the limit", std::string(line + 1, 'x'), true},
        {"many short lines", manyShortLines, false},
        {"short lines, one long", manyShortLines + std::string(line + 1, 'y'), true},
        {"short lines past the total limit", manyShortLines + manyShortLines + manyShortLines + manyShortLines +
                                                 manyShortLines + manyShortLines,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDocumentFixture f;
        f.Load("{\"" + c.Value + "\": \"" + c.Value + "\"}");
        const TNodeId member = f.At({0});
        for (int column : {0, 2}) {
            EXPECT_EQ(f.Doc.CellEditorKind(member, column) == TCellEditor::ReadOnlyPreview, c.Preview);
            EXPECT_EQ(f.Doc.CellTooLongToEditInPlace(member, column), c.Preview);
        }
    }

    TDocumentFixture f;
    const std::string euro = "\xE2\x82\xAC";
    std::string value;
    while (value.size() <= TJsonDocument::MaxInPlaceEditBytes)
        value += euro;
    f.Load("[\"" + value + "\"]");
    const TNodeId element = f.At({0});
    EXPECT_EQ(f.Doc.CellEditorKind(element, 2), TCellEditor::ReadOnlyPreview);
    const std::string start = f.Doc.CellEditText(element, 2);
    EXPECT_EQ(start, Utf8Prefix(value, TJsonDocument::MaxCellDisplayBytes));
    EXPECT_EQ(start.substr(start.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ((start.size() - 3) % euro.size(), 0u);
    EXPECT_EQ(f.Doc.CellPreviewText(element, 2),
              "[" + std::to_string(value.size()) + " bytes, too long to edit in the tree. Its start:]\n" + start);
    EXPECT_EQ(f.Doc.CellDisplayText(element, 2), start);
}

// An in-place commit is the document's: marks set, a change of nothing commits nothing.
TEST(DocumentCells, CommitGoesToTheDocument)
{
    TDocumentFixture f;
    f.Load(R"({"a":1})");
    const ITreeCells& cells = f.Doc;
    f.Doc.treeNewText(f.At({0}), 0, "a");
    EXPECT_FALSE(f.Doc.Modified());
    f.Doc.treeNewText(f.At({0}), 0, "b");
    EXPECT_TRUE(f.Doc.Modified());
    EXPECT_TRUE(f.Doc.TreeChanged());
    EXPECT_EQ(f.Text(), R"({"b":1})");
    EXPECT_FALSE(cells.AnyNodeHidden());
}

// --- A refused text and the page change --------------------------------------------------------------

// A refused text stays in the text view as the newer content: the tree is marked out of date so the
// next page change reads the text again (the user corrects it there). A refused text too large for
// the text view leaves only the placeholder there, which is never read back.
TEST(DocumentPages, RefusedTextIsTheNewerContent)
{
    TDocumentFixture f;
    f.Load("[1]");
    f.Doc.SetJsonText("[1,");
    EXPECT_TRUE(f.Doc.TextChanged());
    EXPECT_EQ(f.View.Content, "[1,");
    EXPECT_EQ(f.View.TextPageShown, 1);

    f.View.Content = "[2]";  // corrected by the user
    f.Ui.Asked.clear();
    EXPECT_TRUE(f.Doc.SyncPages());
    EXPECT_EQ(f.Text(), "[2]");
    EXPECT_FALSE(f.Doc.TextChanged());
    EXPECT_TRUE(f.Ui.Asked.empty());

    // The same rule for Paste as root.
    f.Load("[1]");
    f.Clipboard.Text = "{oops";
    f.Doc.PasteAsRoot();
    EXPECT_TRUE(f.Doc.TextChanged());
    EXPECT_EQ(f.Text(), "[1]");

    TDocumentFixture large;
    large.Load("[1]");
    large.Doc.SetJsonText("[" + std::string(TJsonDocument::MaxTextViewLength, ' '));
    EXPECT_TRUE(large.Doc.TextTooLarge());
    EXPECT_TRUE(large.View.ReadOnly);
    EXPECT_FALSE(large.Doc.TextChanged());
    EXPECT_FALSE(large.Doc.SyncPages());
    EXPECT_EQ(large.Text(), "[1]");
}

TEST(DocumentPages, PageChangeBringsTheOtherSideUpToDate)
{
    // Nothing changed: nothing generated, nothing read.
    {
        TDocumentFixture f;
        f.Load("[1]");
        f.View.Content = "kept";
        EXPECT_FALSE(f.Doc.SyncPages());
        EXPECT_EQ(f.View.Content, "kept");
        EXPECT_TRUE(f.Ui.Asked.empty());
    }
    // A tree edit: the text view gets the tree's text; the tree is not read back.
    {
        TDocumentFixture f;
        f.Load("[1]");
        f.Doc.treeNewText(f.At({0}), 2, "2");
        EXPECT_TRUE(f.Doc.TreeChanged());
        EXPECT_FALSE(f.Doc.SyncPages());
        EXPECT_EQ(f.View.Content, "[2]");
        EXPECT_FALSE(f.Doc.TreeChanged());
        EXPECT_TRUE(f.Doc.Modified());
    }
    // A text edit: the tree is read from the text view.
    {
        TDocumentFixture f;
        f.Load("[1]");
        f.View.Content = "{\"n\":[true]}";
        f.Doc.TextEdited();
        EXPECT_TRUE(f.Doc.SyncPages());
        EXPECT_EQ(f.Text(), "{\"n\":[true]}");
        EXPECT_FALSE(f.Doc.TextChanged());
        EXPECT_EQ(f.View.TextPageShown, 0);
    }
    // An edited text that is refused: the old tree, the text and its mark kept, the page "Text" shown.
    {
        TDocumentFixture f;
        f.Load("[1]");
        f.View.Content = "[1,,]";
        f.Doc.TextEdited();
        EXPECT_TRUE(f.Doc.SyncPages());
        EXPECT_EQ(f.Ui.Asked.size(), 1u);
        EXPECT_EQ(f.Ui.Asked[0].Caption, "Text parsing failed");
        EXPECT_EQ(f.View.TextPageShown, 1);
        EXPECT_EQ(f.Text(), "[1]");
        EXPECT_EQ(f.View.Content, "[1,,]");
        EXPECT_TRUE(f.Doc.TextChanged());
    }
    // A tree whose text cannot be generated: told, the page "Tree" shown, the text not read.
    {
        TDocumentFixture f;
        f.Load(R"({"a":1,"b":2})");
        f.Doc.treeNewText(f.At({1}), 0, "a");
        f.Doc.SetTextChanged(true);
        f.View.Content = "[]";
        EXPECT_FALSE(f.Doc.SyncPages());
        EXPECT_EQ(f.Ui.Asked, (std::vector<TRecordedBox>{{"JSON editor",
                                                          "Failed to generate JSON. \nDuplicate object member: \"a\"",
                                                          TMsgDlgType::mtWarning}}));
        EXPECT_EQ(f.View.TreePageShown, 1);
        EXPECT_EQ(f.View.Content, "[]");
        EXPECT_TRUE(f.Doc.TreeChanged());
        EXPECT_EQ(f.Doc.Store().ChildCount(f.At({})), 2u);
    }
}

// --- The file ---------------------------------------------------------------------------------------

TEST(DocumentFile, LoadFileReadsRefusesAndClearsTheMark)
{
    TTempDir dir("document-rules");
    TDocumentFixture f;
    f.Doc.SetModified(true);
    const std::string path = dir.Write("doc.json", "{\"a\": [1, 2]}");
    EXPECT_TRUE(f.Doc.LoadFile(path));
    EXPECT_EQ(f.Doc.FileName(), path);
    EXPECT_TRUE(f.Doc.HasFile());
    EXPECT_FALSE(f.Doc.Modified());
    EXPECT_EQ(f.View.Content, "{\"a\": [1, 2]}");
    EXPECT_EQ(f.Text(), "{\"a\":[1,2]}");

    // A file that cannot be read is told, and the document stays as it was.
    const struct {
        std::string Path;
        std::string Reason;
    } refused[] = {
        {dir.Write("empty.json", ""), "The file is empty"},
        {(dir.Path / "missing.json").string(), ""},
        {dir.Path.string(), ""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Path);
        f.Ui.Asked.clear();
        EXPECT_FALSE(f.Doc.LoadFile(c.Path));
        ASSERT_EQ(f.Ui.Asked.size(), 1u);
        EXPECT_EQ(f.Ui.Asked[0].Caption, "Cannot read file");
        EXPECT_EQ(f.Ui.Asked[0].Text.rfind("Failed to read " + c.Path + "\n" + c.Reason, 0), 0u);
        EXPECT_EQ(f.Text(), "{\"a\":[1,2]}");
    }

    // A text the reader refuses is still opened into the text view, marked as the newer content.
    f.Ui.Asked.clear();
    EXPECT_TRUE(f.Doc.LoadFile(dir.Write("broken.json", "[1,")));
    EXPECT_FALSE(f.Doc.Modified());
    EXPECT_TRUE(f.Doc.TextChanged());
    EXPECT_EQ(f.View.Content, "[1,");
    EXPECT_EQ(f.Ui.Asked.size(), 1u);
}

TEST(DocumentFile, SaveFileWritesAndTakesTheName)
{
    TTempDir dir("document-rules");
    TDocumentFixture f;
    f.Load("[1]");
    f.Doc.treeNewText(f.At({0}), 2, "2");
    const std::string path = (dir.Path / "saved.json").string();
    EXPECT_TRUE(f.Doc.SaveFile(path, "Window"));
    EXPECT_EQ(ReadAll(path), "[2]");
    EXPECT_EQ(f.Doc.FileName(), path);
    EXPECT_TRUE(f.Doc.HasFile());
    EXPECT_FALSE(f.Doc.Modified());
    EXPECT_TRUE(f.Ui.Asked.empty());

    // A text that cannot be generated, and a target that cannot be written: told, nothing saved.
    f.Doc.treeNewText(f.At({0}), 2, "3");
    const std::string blocked = dir.Path.string();
    EXPECT_FALSE(f.Doc.SaveFile(blocked, "Window"));
    ASSERT_EQ(f.Ui.Asked.size(), 1u);
    EXPECT_EQ(f.Ui.Asked[0].Caption, "Window");
    EXPECT_EQ(f.Ui.Asked[0].Text.rfind("Failed to save file. \n", 0), 0u);
    EXPECT_EQ(f.Ui.Asked[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(f.Doc.FileName(), path);
    EXPECT_TRUE(f.Doc.Modified());

    f.Ui.Asked.clear();
    f.Load(R"({"a":1,"b":2})");
    f.Doc.treeNewText(f.At({1}), 0, "a");
    EXPECT_FALSE(f.Doc.SaveFile(path, "Window"));
    EXPECT_EQ(f.Ui.Asked, (std::vector<TRecordedBox>{{"Window",
                                                      "Failed to generate JSON. \nDuplicate object member: \"a\"",
                                                      TMsgDlgType::mtWarning}}));
    EXPECT_EQ(ReadAll(path), "[2]");
}

// --- Commands on the selected node that reach the expansion and path functions ------------------------

TEST(DocumentSelection, ExpansionAndPathCommands)
{
    TDocumentFixture f;
    f.Load(R"({"a":[{"b":[1]}],"c":{"d":2}})");
    CollapseAll(f.Doc.Store(), NoNode);
    f.Doc.Store().SetSelected(NoNode);

    // Nothing selected: the level commands do nothing, Copy node path is refused.
    f.Doc.ExpandSelectedLevels(2);
    EXPECT_FALSE(f.Doc.Store().Expanded(f.At({})));
    f.Doc.CopyNodePath();
    EXPECT_EQ(f.Ui.Asked, (std::vector<TRecordedBox>{{"JSON editor", "Select tree node first",
                                                      TMsgDlgType::mtInformation}}));
    EXPECT_EQ(f.Clipboard.Writes, 0);

    f.Select({});
    f.Doc.ExpandSelectedLevels(2);
    EXPECT_TRUE(f.Doc.Store().Expanded(f.At({})));
    EXPECT_TRUE(f.Doc.Store().Expanded(f.At({0})));
    EXPECT_FALSE(f.Doc.Store().Expanded(f.At({0, 0})));
    EXPECT_FALSE(f.Doc.Store().Updating());
    f.Doc.ExpandAllSelected();
    EXPECT_TRUE(f.Doc.Store().Expanded(f.At({0, 0, 0})));
    f.Doc.CollapseAllSelected();
    EXPECT_FALSE(f.Doc.Store().Expanded(f.At({})));

    f.Select({0, 0, 0});
    f.Doc.CopyNodePath();
    EXPECT_EQ(f.Clipboard.Text, "$.a[0].b");
}
