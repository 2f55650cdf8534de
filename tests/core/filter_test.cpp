// The tree filter: reading the controls, which nodes a filter hides, applying and clearing with the
// log lines and counters, the node-count text, and nodes inserted under a filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocumentFakes.h"
#include "base/Progress.h"
#include "base/Utf8Case.h"
#include "editor/store/VisibleRows.h"
#include "editor/tree/NodePaths.h"
#include "editor/tree/TreeFilter.h"
#include "json/JsonParser.h"

namespace {

// The dot paths of the nodes without the hidden mark, in tree order.
std::vector<std::string> ShownPaths(const TNodeStore& store)
{
    std::vector<std::string> shown;
    for (TNodeId n = store.RootNode(); n != NoNode; n = store.NextInTreeOrder(n))
        if (!store.Hidden(n))
            shown.push_back(GetNodePath(store, n, TJsonPathFormat::jpfDot));
    return shown;
}

TFilterControls Controls(const std::string& text)
{
    TFilterControls controls;
    controls.Text = text;
    return controls;
}

const char* const FilterDocument =
    R"({"name": "Alpha", "n1": 1, "f1": 1.001, "f2": 1.01, "t": true, "f": false, "z": null,)"
    R"( "arr": ["ab", "AB", "abc"], "obj": {"acc": "\u00c9", "x": "stra\u00dfe"}, "big": 18446744073709551615})";

struct TFilterCase {
    const char* Name;
    TFilterControls Controls;
    std::vector<std::string> Shown;
};

std::vector<TFilterCase> FilterCases()
{
    std::vector<TFilterCase> cases;
    const std::vector<std::string> all = {"$", "$.name", "$.n1", "$.f1", "$.f2", "$.t", "$.f", "$.z", "$.arr",
                                          "$.arr[0]", "$.arr[1]", "$.arr[2]", "$.obj", "$.obj.acc", "$.obj.x",
                                          "$.big"};
    cases.push_back({"no filter", Controls(""), all});
    {
        // An empty text is not a number, so number nodes go with the null nodes.
        TFilterControls c = Controls("");
        c.Null = false;
        cases.push_back({"empty text, null unchecked", c,
                         {"$", "$.name", "$.t", "$.f", "$.arr", "$.arr[0]", "$.arr[1]", "$.arr[2]", "$.obj",
                          "$.obj.acc", "$.obj.x"}});
    }
    // The top node matches neither by name nor by value and is hidden; its children still show.
    cases.push_back({"true keeps true booleans", Controls("tRUe"), {"$.t"}});
    cases.push_back({"other text keeps false booleans", Controls("abc"), {"$.f", "$.arr[2]"}});
    cases.push_back({"number window of 0.001", Controls("1.0005"), {"$.n1", "$.f1", "$.f"}});
    cases.push_back({"unsigned integer above the signed range", Controls("18446744073709551615"),
                     {"$.f", "$.big"}});
    {
        TFilterControls c = Controls("ab");
        c.WholeText = true;
        cases.push_back({"whole text", c, {"$.f", "$.arr[0]", "$.arr[1]"}});
        c.CaseSensitive = true;
        cases.push_back({"whole text, case sensitive", c, {"$.f", "$.arr[0]"}});
    }
    {
        TFilterControls c = Controls("AB");
        c.CaseSensitive = true;
        cases.push_back({"part, case sensitive", c, {"$.f", "$.arr[1]"}});
    }
    // A part match without case folds accented letters; "whole text" upper-cases ASCII only.
    cases.push_back({"part, accented letter", Controls("\xc3\xa9"), {"$.f", "$.obj.acc"}});
    {
        TFilterControls c = Controls("\xc3\xa9");
        c.WholeText = true;
        cases.push_back({"whole text, accented letter", c, {"$.f"}});
    }
    cases.push_back({"part, full upper-casing", Controls("STRASSE"), {"$.f", "$.obj.x"}});
    {
        // Names only: the kind boxes play no part.
        TFilterControls c = Controls("n");
        c.SearchFor = 1;
        c.String = c.Numbers = false;
        cases.push_back({"names only", c, {"$.name", "$.n1"}});
    }
    {
        TFilterControls c = Controls("alpha");
        c.SearchFor = 2;
        cases.push_back({"values only", c, {"$.name", "$.f"}});
        c.SearchFor = 2;
        c.Text = "name";
        cases.push_back({"values only ignores names", c, {"$.f"}});
    }
    {
        // With names and values a node whose kind box is unchecked still shows by its name.
        TFilterControls c = Controls("name");
        c.String = false;
        cases.push_back({"unchecked kind, matching name", c, {"$.name", "$.f"}});
    }
    {
        // An empty text never matches a name: array elements (empty names) stay hidden too.
        TFilterControls c = Controls("");
        c.String = false;
        c.WholeText = true;
        cases.push_back({"empty text, string unchecked, whole text", c,
                         {"$", "$.t", "$.f", "$.z", "$.arr", "$.obj"}});
    }
    return cases;
}

}  // namespace

TEST(TreeFilter, ReadFilterControlsTable)
{
    struct TCase {
        const char* Text;
        bool IsNumber;
        double Number;
        const char* TextUpper;
        int32_t BoolValue;
    };
    const TCase cases[] = {
        {"", false, 0.0, "", 0},
        {"tRuE", false, 0.0, "TRUE", 1},
        {"true ", false, 0.0, "TRUE ", 0},
        {"1.0005", true, 1.0005, "1.0005", 0},
        {"-2e3", true, -2000.0, "-2E3", 0},
        {"+7", true, 7.0, "+7", 0},
        {" 2 ", true, 2.0, " 2 ", 0},
        {"1,5", false, 0.0, "1,5", 0},
        {"0x10", false, 0.0, "0X10", 0},
        {"+-1", false, 0.0, "+-1", 0},
        {"inf", false, 0.0, "INF", 0},
        {"nan", false, 0.0, "NAN", 0},
        {"1e999", false, 0.0, "1E999", 0},
        {"caf\xc3\xa9", false, 0.0, "CAF\xc3\xa9", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TJsonEditorFilter filter;
        filter.NodeCount = 12;
        filter.HiddenCount = 5;
        ReadFilterControls(Controls(c.Text), filter);
        EXPECT_EQ(filter.Text, c.Text);
        EXPECT_EQ(filter.TextUpper, c.TextUpper);
        EXPECT_EQ(filter.BoolValue, c.BoolValue);
        EXPECT_EQ(filter.IncludeNumbers, c.IsNumber);
        EXPECT_DOUBLE_EQ(filter.NumberLow, c.Number - 0.001);
        EXPECT_DOUBLE_EQ(filter.NumberHigh, c.Number + 0.001);
        EXPECT_EQ(filter.Active, c.Text[0] != '\0');
        // The counters belong to the tree, not to the controls.
        EXPECT_EQ(filter.NodeCount, 12);
        EXPECT_EQ(filter.HiddenCount, 5);
    }
    // Any unchecked kind box makes a filter; the option boxes and the search-for choice do not.
    TJsonEditorFilter filter;
    TFilterControls controls;
    controls.CaseSensitive = controls.WholeText = true;
    controls.SearchFor = 1;
    ReadFilterControls(controls, filter);
    EXPECT_FALSE(filter.Active);
    for (bool TFilterControls::*box : {&TFilterControls::String, &TFilterControls::Numbers, &TFilterControls::Bool,
                                       &TFilterControls::Object, &TFilterControls::Array, &TFilterControls::Null}) {
        TFilterControls c;
        c.*box = false;
        ReadFilterControls(c, filter);
        EXPECT_TRUE(filter.Active);
    }
    // Clearing empties the text and checks the kind boxes, keeping the options.
    controls.Text = "x";
    controls.Null = controls.Bool = false;
    ClearFilterControls(controls);
    EXPECT_EQ(controls.Text, "");
    EXPECT_TRUE(controls.Null && controls.Bool && controls.String && controls.Numbers && controls.Object &&
                controls.Array);
    EXPECT_TRUE(controls.CaseSensitive && controls.WholeText);
    EXPECT_EQ(controls.SearchFor, 1);
}

// Each case both ways: applied at once, and worked out apart (as on the worker) then set; then
// cleared the same way.
TEST(TreeFilter, WhichNodesShow)
{
    for (const TFilterCase& c : FilterCases()) {
        for (const bool apart : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (apart ? ", worked out apart" : ", at once"));
            TDocumentFixture f;
            f.Load(FilterDocument);
            TNodeStore& store = f.Doc.Store();
            const auto apply = [&] {
                if (!apart) {
                    ApplyFilter(store, f.Doc.Filter());
                    return;
                }
                TFilterMarks marks;
                TProgress progress;
                const size_t expanded = store.ExpandedCount();
                const std::vector<std::string> shown = ShownPaths(store);
                ComputeFilterMarks(store, f.Doc.Filter(), marks, &progress);
                EXPECT_EQ(progress.Done(), 16u);
                EXPECT_EQ(ShownPaths(store), shown);  // the store untouched
                EXPECT_EQ(store.ExpandedCount(), expanded);
                ApplyFilterMarks(store, f.Doc.Filter(), marks);
            };
            ReadFilterControls(c.Controls, f.Doc.Filter());
            apply();
            EXPECT_EQ(ShownPaths(store), c.Shown);
            EXPECT_EQ(f.Doc.Filter().HiddenCount, 16 - int32_t(c.Shown.size()));
            const bool active = f.Doc.Filter().Active;
            if (active) {
                for (TNodeId n = store.RootNode(); n != NoNode; n = store.NextInTreeOrder(n))
                    EXPECT_EQ(store.Expanded(n), store.ChildCount(n) > 0);
            }
            const size_t expanded = store.ExpandedCount();

            TFilterControls cleared = c.Controls;
            ClearFilterControls(cleared);
            ReadFilterControls(cleared, f.Doc.Filter());
            apply();
            EXPECT_EQ(ShownPaths(store).size(), 16u);
            EXPECT_EQ(f.Doc.Filter().HiddenCount, 0);
            EXPECT_EQ(store.ExpandedCount(), expanded);  // clearing keeps the expansion
        }
    }
}

// The rows built for a filter's marks before they are set (as the filter job's worker builds them)
// are the rows a build gives after: filtering from collapsed containers, a filter over another one
// (the top node hidden or not), and clearing with a container collapsed under the filter.
TEST(TreeFilter, RowsBuiltBeforeTheMarksAreSet)
{
    const std::vector<TFilterCase> cases = FilterCases();
    for (size_t i = 0; i < cases.size(); ++i) {
        const TFilterCase& c = cases[i];
        const TFilterCase& over = cases[(i + 2) % cases.size()];
        SCOPED_TRACE(std::string(c.Name) + ", then " + over.Name);
        TDocumentFixture f;
        f.Load(FilterDocument);
        TNodeStore& store = f.Doc.Store();
        const TNodeId arr = f.At({8});
        const TNodeId obj = f.At({9});
        store.SetExpanded(store.RootNode(), true);
        store.SetExpanded(arr, false);
        store.SetExpanded(obj, false);
        // "path@depth" for every row.
        const auto rowsOf = [&](const TVisibleRows& rows) {
            std::vector<std::string> out;
            for (size_t r = 0; r < rows.Size(); ++r)
                out.push_back(GetNodePath(store, rows.NodeAt(r), TJsonPathFormat::jpfDot) + "@" +
                              std::to_string(rows.DepthAt(r)));
            return out;
        };
        const auto filter = [&](const TFilterControls& controls) {
            ReadFilterControls(controls, f.Doc.Filter());
            TFilterMarks marks;
            ComputeFilterMarks(store, f.Doc.Filter(), marks, nullptr);
            TVisibleRows apart;
            apart.BuildWithChanges(store, marks.Changes);
            ApplyFilterMarks(store, f.Doc.Filter(), marks);
            TVisibleRows built;
            built.Build(store);
            EXPECT_EQ(rowsOf(apart), rowsOf(built));
            return apart;
        };
        const TVisibleRows first = filter(c.Controls);
        if (f.Doc.Filter().Active) {
            // Everything is expanded: the rows are the shown nodes in tree order.
            std::vector<std::string> paths = rowsOf(first);
            for (std::string& path : paths)
                path.erase(path.find('@'));
            EXPECT_EQ(paths, c.Shown);
        }
        store.SetExpanded(obj, false);
        filter(over.Controls);
        store.SetExpanded(arr, false);
        TFilterControls cleared = over.Controls;
        ClearFilterControls(cleared);
        filter(cleared);
    }
}

// Worked out apart, only what changes is listed and set, with one notice to the observers and the
// lists' memory given back; a cancel is noticed within a step of nodes and leaves the store alone.
TEST(TreeFilter, MarksWorkedOutApart)
{
    struct TWatcher : INodeStoreObserver {
        void UpdateBegun() override { ++Brackets; }
        void NodeFlagsChanged(TNodeId) override { ++EachNode; }
        void FlagsChangedAtOnce(bool hidesSome) override { AtOnce.push_back(hidesSome); }
        int Brackets = 0;
        int EachNode = 0;
        std::vector<bool> AtOnce;
    };
    TDocumentFixture f;
    std::string text = R"({"a": [)";
    for (int i = 0; i < 70000; ++i)
        text += i ? ",1" : "1";
    f.Load(text + R"(], "b": {"c": 2}})");
    TNodeStore& store = f.Doc.Store();
    const TNodeId b = f.At({1});
    store.SetExpanded(store.RootNode(), true);
    store.SetExpanded(f.At({0}), true);
    store.SetExpanded(b, false);
    const size_t expanded = store.ExpandedCount();
    ReadFilterControls(Controls("1"), f.Doc.Filter());
    TFilterMarks marks;
    TProgress cancelled;
    cancelled.Cancel();
    EXPECT_THROW(ComputeFilterMarks(store, f.Doc.Filter(), marks, &cancelled), ECancelled);
    EXPECT_EQ(ShownPaths(store).size(), 70004u);
    EXPECT_EQ(store.ExpandedCount(), expanded);
    EXPECT_EQ(f.Doc.Filter().HiddenCount, 0);

    // Hidden: the root, a, b, c; b gets expanded. A detached node (as the undo history keeps them) and
    // a freed id are no part of the tree: neither tested nor counted.
    const TNodeId loose = store.CreateNode(jkObject);
    store.AddChild(loose, jkArray);
    store.DeleteNode(store.CreateNode(jkString));
    ComputeFilterMarks(store, f.Doc.Filter(), marks, nullptr);
    EXPECT_EQ(marks.HiddenCount, 4);
    EXPECT_EQ(marks.Changes.Hide.Size(), 4u);
    EXPECT_EQ(marks.Changes.Show.Size(), 0u);
    ASSERT_EQ(marks.Changes.Expand.Size(), 1u);
    EXPECT_EQ(marks.Changes.Expand[0], b);
    TWatcher watcher;
    store.AddObserver(&watcher);
    ApplyFilterMarks(store, f.Doc.Filter(), marks);
    EXPECT_EQ(watcher.Brackets, 1);
    EXPECT_EQ(watcher.EachNode, 0);
    EXPECT_EQ(watcher.AtOnce, std::vector<bool>{true});
    EXPECT_EQ(f.Doc.Filter().HiddenCount, 4);
    EXPECT_EQ(ShownPaths(store).size(), 70000u);
    EXPECT_TRUE(store.Expanded(b));
    EXPECT_EQ(store.ExpandedCount(), expanded + 1);
    EXPECT_FALSE(store.Hidden(loose) || store.Expanded(loose));
    EXPECT_EQ(marks.Changes.Hide.Capacity(), 0u);

    // The same filter again changes nothing.
    ComputeFilterMarks(store, f.Doc.Filter(), marks, nullptr);
    EXPECT_TRUE(marks.Changes.Empty());
    EXPECT_EQ(marks.HiddenCount, 4);

    // Clearing lists the four marks.
    TFilterControls cleared = Controls("1");
    ClearFilterControls(cleared);
    ReadFilterControls(cleared, f.Doc.Filter());
    ComputeFilterMarks(store, f.Doc.Filter(), marks, nullptr);
    EXPECT_EQ(marks.Changes.Show.Size(), 4u);
    EXPECT_EQ(marks.Changes.Hide.Size() + marks.Changes.Expand.Size(), 0u);
    ApplyFilterMarks(store, f.Doc.Filter(), marks);
    EXPECT_EQ(watcher.AtOnce, (std::vector<bool>{true, false}));
    EXPECT_EQ(ShownPaths(store).size(), 70004u);
    EXPECT_EQ(f.Doc.Filter().HiddenCount, 0);
    store.RemoveObserver(&watcher);
    store.DeleteNode(loose);
}

// Filtering expands everything, counts, logs and labels; clearing removes every mark, keeps the
// expansion, and the label drops the "of" part.
TEST(TreeFilter, ApplyAndClear)
{
    TDocumentFixture f;
    f.Load(R"({"a": [1, 2, 3], "b": {"c": "x", "d": "y"}, "e": null, "g": "hello"})");
    TNodeStore& store = f.Doc.Store();
    TJsonEditorFilter& filter = f.Doc.Filter();
    ASSERT_EQ(filter.NodeCount, 10);
    EXPECT_EQ(NodeCountText(filter), "Nodes: 10");

    f.Log.Lines.clear();
    ReadFilterControls(Controls("x"), filter);
    ApplyFilter(store, filter);
    EXPECT_EQ(f.Log.Lines, (std::vector<std::string>{"Filtering started", "Filtering done"}));
    EXPECT_EQ(ShownPaths(store), (std::vector<std::string>{"$.b.c"}));
    EXPECT_EQ(filter.HiddenCount, 9);
    EXPECT_EQ(NodeCountText(filter), "Nodes: 1 of 10");
    for (TNodeId n = store.RootNode(); n != NoNode; n = store.NextInTreeOrder(n))
        EXPECT_EQ(store.Expanded(n), store.ChildCount(n) > 0);

    // Applying again starts counting from 0.
    ReadFilterControls(Controls("l"), filter);
    ApplyFilter(store, filter);
    EXPECT_EQ(ShownPaths(store), (std::vector<std::string>{"$.g"}));
    EXPECT_EQ(filter.HiddenCount, 9);

    store.SetExpanded(f.At({1}), false);
    f.Log.Lines.clear();
    TFilterControls cleared = Controls("l");
    ClearFilterControls(cleared);
    ReadFilterControls(cleared, filter);
    ApplyFilter(store, filter);
    EXPECT_EQ(f.Log.Lines, (std::vector<std::string>{"Filter clearing started", "Filter clearing done"}));
    EXPECT_EQ(ShownPaths(store).size(), 10u);
    EXPECT_EQ(filter.HiddenCount, 0);
    EXPECT_FALSE(store.Expanded(f.At({1})));
    EXPECT_TRUE(store.Expanded(f.At({0})));
    EXPECT_EQ(NodeCountText(filter), "Nodes: 10");
}

// After filtering 10 nodes of which 7 are hidden the label reads "Nodes: 3 of 10".
TEST(TreeFilter, NodeCountText)
{
    TJsonEditorFilter filter;
    filter.NodeCount = 10;
    filter.HiddenCount = 7;
    EXPECT_EQ(NodeCountText(filter), "Nodes: 10");
    filter.Active = true;
    EXPECT_EQ(NodeCountText(filter), "Nodes: 3 of 10");
    filter.NodeCount = filter.HiddenCount = 0;
    EXPECT_EQ(NodeCountText(filter), "Nodes: 0 of 0");
}

// Through the document: a node added under a filter that hides it gets the mark at once, and the
// first column shows paths while the filter is in force.
TEST(TreeFilter, DocumentHidesInsertedNodesAndShowsPaths)
{
    TDocumentFixture f;
    f.Load(R"({"keep": {"me": 1}})");
    ReadFilterControls(Controls("keep"), f.Doc.Filter());
    ApplyFilter(f.Doc.Store(), f.Doc.Filter());
    EXPECT_EQ(ShownPaths(f.Doc.Store()), (std::vector<std::string>{"$.keep"}));
    EXPECT_EQ(f.Doc.treeGetText(f.At({0, 0}), 0), "$.keep.me");

    f.Select({0});
    f.Doc.AddChildNode();
    const TNodeId added = f.At({0, 1});
    ASSERT_NE(added, NoNode);
    EXPECT_TRUE(f.Doc.Store().Hidden(added));
    EXPECT_EQ(f.Doc.Filter().HiddenCount, 3);
    EXPECT_EQ(NodeCountText(f.Doc.Filter()), "Nodes: 1 of 4");

    // A filter on "add" keeps the new nodes shown.
    ReadFilterControls(Controls("add"), f.Doc.Filter());
    f.Select({0});
    f.Doc.AddChildNode();
    EXPECT_FALSE(f.Doc.Store().Hidden(f.At({0, 2})));
}

// The deepest document the reader accepts is filtered and cleared without recursion.
TEST(TreeFilter, DeepestDocument)
{
    TDocumentFixture f;
    f.Load(std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']'));
    TFilterControls controls = Controls("");
    controls.Array = false;
    ReadFilterControls(controls, f.Doc.Filter());
    ApplyFilter(f.Doc.Store(), f.Doc.Filter());
    EXPECT_EQ(f.Doc.Filter().HiddenCount, int32_t(kJsonMaxDepth));
    ClearFilterControls(controls);
    ReadFilterControls(controls, f.Doc.Filter());
    ApplyFilter(f.Doc.Store(), f.Doc.Filter());
    EXPECT_EQ(f.Doc.Filter().HiddenCount, 0);
    size_t shown = 0;
    for (TNodeId n = f.Doc.Store().RootNode(); n != NoNode; n = f.Doc.Store().NextInTreeOrder(n))
        shown += f.Doc.Store().Hidden(n) ? 0 : 1;
    EXPECT_EQ(shown, kJsonMaxDepth);
}

// The part match without "case sensitive" upper-cases by the full Unicode mapping, whatever the
// locale; bytes that are not UTF-8 pass unchanged, so no text can break the filter.
TEST(TreeFilter, UnicodeUpperCasing)
{
    struct TCase {
        std::string Text;
        std::string Upper;
    };
    const TCase cases[] = {
        {"abc xyz 09_~", "ABC XYZ 09_~"},
        {"stra\xc3\x9f" "e", "STRASSE"},                                  // sharp s to SS
        {"\xc3\xa9\xc3\xbf", "\xc3\x89\xc5\xb8"},                         // e acute, y diaeresis
        {"\xd0\xb4\xd0\xb5\xd1\x80\xd0\xb5\xd0\xb2\xd0\xbe", "\xd0\x94\xd0\x95\xd0\xa0\xd0\x95\xd0\x92\xd0\x9e"},
        {"\xcf\x82\xce\xb1", "\xce\xa3\xce\x91"},                         // final sigma, alpha
        {"\xc4\xb1", "I"},                                                // dotless i
        {"\xef\xac\x80", "FF"},                                           // ff ligature
        {"\xc7\x86", "\xc7\x84"},                                         // dz caron
        {"\xf0\x9f\x8c\xb2 \xe6\x9c\xa8", "\xf0\x9f\x8c\xb2 \xe6\x9c\xa8"},  // no case
        {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80"},                         // Deseret, 4 bytes
        {"a\xff" "b\xc0\xaf" "c\xe2\x82", "A\xff" "B\xc0\xaf" "C\xe2\x82"},  // not UTF-8: kept
        {"\xed\xa0\x80x", "\xed\xa0\x80X"},                               // a surrogate: kept
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(Utf8UpperCase(c.Text), c.Upper);
    }
    EXPECT_EQ(AsciiUpperCase("stra\xc3\x9f" "e ok"), "STRA\xc3\x9f" "E OK");
    EXPECT_TRUE(IsAscii("twelve bytes"));
    EXPECT_FALSE(IsAscii("eleven byte\xc3\xa9"));
    EXPECT_FALSE(IsAscii("\x80"));
}

// Applying and clearing change marks only inside one update bracket each, so a view repaints once.
TEST(TreeFilter, MarksChangeInsideOneUpdateBracket)
{
    struct TWatcher : INodeStoreObserver {
        explicit TWatcher(const TNodeStore& store) : Store(store) {}
        void UpdateBegun() override { ++Brackets; }
        void NodeFlagsChanged(TNodeId) override
        {
            ++Changes;
            Outside += Store.Updating() ? 0 : 1;
        }
        const TNodeStore& Store;
        int Brackets = 0;
        int Changes = 0;
        int Outside = 0;
    };
    TDocumentFixture f;
    f.Load(R"({"a": [1, 2], "b": "x"})");
    TWatcher watcher(f.Doc.Store());
    f.Doc.Store().AddObserver(&watcher);
    ReadFilterControls(Controls("x"), f.Doc.Filter());
    ApplyFilter(f.Doc.Store(), f.Doc.Filter());
    EXPECT_EQ(watcher.Brackets, 1);
    ReadFilterControls(Controls(""), f.Doc.Filter());
    ApplyFilter(f.Doc.Store(), f.Doc.Filter());
    EXPECT_EQ(watcher.Brackets, 2);
    EXPECT_GT(watcher.Changes, 0);
    EXPECT_EQ(watcher.Outside, 0);
    EXPECT_FALSE(f.Doc.Store().Updating());
    f.Doc.Store().RemoveObserver(&watcher);
}
