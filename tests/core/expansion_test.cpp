// Tree expansion: by levels, within a budget of visible nodes, all and none, and on load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocumentFakes.h"
#include "editor/tree/NodePaths.h"
#include "editor/tree/TreeExpansion.h"
#include "json/JsonParser.h"

namespace {

// An object of `count` members m0, m1, ..., each holding `inner`.
std::string ObjectOf(int count, const std::string& inner)
{
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += (i ? ", \"m" : "\"m") + std::to_string(i) + "\": " + inner;
    return text + "}";
}

// Loads `text` with every node collapsed, whatever the document does on load.
void LoadCollapsed(TDocumentFixture& f, const std::string& text)
{
    f.Load(text);
    CollapseAll(f.Doc.Store(), NoNode);
}

const char* const LevelsDocument = R"({"a": {"b": {"c": {"d": 1}}}, "e": [[1], 2], "f": 3})";

}  // namespace

TEST(TreeExpansion, ExpandWithinBudgetTable)
{
    struct TCase {
        const char* Name;
        std::string Document;
        int32_t MaxLevels;
        int32_t MaxNodes;
        TPaths Expanded;
    };
    const std::string sixty = "[" + ObjectOf(3, "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18]") + "]";
    const TCase cases[] = {
        // 1 + 25 > 20: not even the start node opens.
        {"25 members, budget 20", ObjectOf(25, "1"), 100, 20, {}},
        // 1 + 10 = 11 fits; 11 + 30 = 41 does not, so the members stay collapsed.
        {"10 objects of 3, budget 20", ObjectOf(10, R"({"x": 1, "y": 2, "z": 3})"), 100, 20, {"$"}},
        // A subtree of 60 nodes opens completely under a budget of 100.
        {"60 nodes, budget 100", sixty, 100, 100, {"$", "$[0]", "$[0].m0", "$[0].m1", "$[0].m2"}},
        // Equality with the budget opens the level.
        {"19 members, budget 20", ObjectOf(19, "[1]"), 100, 20, {"$"}},
        {"19 members, budget 19", ObjectOf(19, "[1]"), 100, 19, {}},
        {"one level only", LevelsDocument, 1, 1000, {"$"}},
        {"two levels", LevelsDocument, 2, 1000, {"$", "$.a", "$.e"}},
        {"no levels", LevelsDocument, 0, 1000, {}},
        {"all levels", LevelsDocument, 100, 1000, {"$", "$.a", "$.a.b", "$.a.b.c", "$.e", "$.e[0]"}},
        // 1 + 3 + 3 = 7 fits the budget, the next level (1 + 3 + 3 + 2 = 9) does not.
        {"budget stops mid-depth", LevelsDocument, 100, 8, {"$", "$.a", "$.e"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDocumentFixture f;
        LoadCollapsed(f, c.Document);
        ExpandWithinBudget(f.Doc.Store(), f.Doc.Store().RootNode(), c.MaxLevels, c.MaxNodes);
        EXPECT_EQ(ExpandedPaths(f.Doc.Store()), c.Expanded);
    }
}

// Nodes already visible deeper down are neither counted nor collapsed.
TEST(TreeExpansion, BudgetLeavesEarlierExpansionAlone)
{
    TDocumentFixture f;
    LoadCollapsed(f, ObjectOf(25, "[1, 2]"));
    TNodeStore& store = f.Doc.Store();
    store.SetExpanded(f.At({3}), true);
    ExpandWithinBudget(store, f.At({3}), 100, 3);
    ExpandWithinBudget(store, store.RootNode(), 100, 20);
    EXPECT_EQ(ExpandedPaths(store), (TPaths{"$.m3"}));
}

// On load the invisible root takes one level and one unit of the budget.
TEST(TreeExpansion, AutoExpandTreeOnLoad)
{
    struct TCase {
        int32_t Levels;
        int32_t Nodes;
        TPaths Expanded;
    };
    const TCase cases[] = {
        {1, 100, {}},
        {2, 100, {"$"}},
        {3, 100, {"$", "$.a", "$.e"}},
        {10, 100, {"$", "$.a", "$.a.b", "$.a.b.c", "$.e", "$.e[0]"}},
        {10, 1, {}},
        {10, 2, {}},       // the root node's 3 members do not fit
        {10, 5, {"$"}},    // 1 + 1 + 3
        {10, 8, {"$", "$.a", "$.e"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Levels << " levels, " << c.Nodes << " nodes");
        TDocumentFixture f;
        TJsonEditorOptions options = f.Doc.Options();
        options.AutoExpandLevelsCount = c.Levels;
        options.AutoExpandNodesCount = c.Nodes;
        f.Doc.SetOptions(options);
        f.Load(LevelsDocument);
        EXPECT_EQ(ExpandedPaths(f.Doc.Store()), c.Expanded);
        EXPECT_FALSE(f.Doc.Modified());
    }
}

TEST(TreeExpansion, ExpandLevels)
{
    struct TCase {
        std::vector<uint32_t> Start;
        int32_t Levels;
        TPaths Expanded;
    };
    const TCase cases[] = {
        {{}, 0, {}},
        {{}, -3, {}},
        {{}, 1, {"$"}},
        {{}, 2, {"$", "$.a", "$.e"}},
        {{}, 3, {"$", "$.a", "$.a.b", "$.e", "$.e[0]"}},
        {{0}, 2, {"$.a", "$.a.b"}},
        {{2}, 5, {}},  // a leaf has nothing to show
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Levels << " levels");
        TDocumentFixture f;
        LoadCollapsed(f, LevelsDocument);
        TNodeId start = f.Doc.Store().RootNode();
        for (uint32_t row : c.Start)
            start = f.Doc.Store().ChildAt(start, row);
        ExpandLevels(f.Doc.Store(), start, c.Levels);
        EXPECT_EQ(ExpandedPaths(f.Doc.Store()), c.Expanded);
    }
    // Nodes expanded below the reached depth stay expanded.
    TDocumentFixture f;
    LoadCollapsed(f, LevelsDocument);
    f.Doc.Store().SetExpanded(f.At({0, 0, 0}), true);
    ExpandLevels(f.Doc.Store(), f.Doc.Store().RootNode(), 1);
    EXPECT_EQ(ExpandedPaths(f.Doc.Store()), (TPaths{"$", "$.a.b.c"}));
}

// "All" and "Collapse all" act on the node's subtree, the node included, or on the whole tree.
TEST(TreeExpansion, ExpandAllAndCollapseAll)
{
    TDocumentFixture f;
    LoadCollapsed(f, LevelsDocument);
    TNodeStore& store = f.Doc.Store();
    ExpandAll(store, f.At({0}));
    EXPECT_EQ(ExpandedPaths(store), (TPaths{"$.a", "$.a.b", "$.a.b.c"}));
    ExpandAll(store, NoNode);
    EXPECT_EQ(ExpandedPaths(store), (TPaths{"$", "$.a", "$.a.b", "$.a.b.c", "$.e", "$.e[0]"}));
    CollapseAll(store, f.At({0, 0}));
    EXPECT_EQ(ExpandedPaths(store), (TPaths{"$", "$.a", "$.e", "$.e[0]"}));
    CollapseAll(store, NoNode);
    EXPECT_EQ(ExpandedPaths(store), TPaths{});
    EXPECT_FALSE(store.Updating());
}

// The deepest document the reader accepts expands and collapses without recursion.
TEST(TreeExpansion, DeepestDocument)
{
    TDocumentFixture f;
    LoadCollapsed(f, std::string(kJsonMaxDepth, '[') + "1" + std::string(kJsonMaxDepth, ']'));
    TNodeStore& store = f.Doc.Store();
    const auto expandedCount = [&] {
        size_t count = 0;
        for (TNodeId n = store.RootNode(); n != NoNode; n = store.NextInTreeOrder(n))
            count += store.Expanded(n) ? 1 : 0;
        return count;
    };
    ExpandLevels(store, store.RootNode(), int32_t(kJsonMaxDepth) + 5);
    EXPECT_EQ(expandedCount(), kJsonMaxDepth);
    CollapseAll(store, NoNode);
    EXPECT_EQ(expandedCount(), 0u);
    ExpandWithinBudget(store, TNodeStore::Root(), int32_t(kJsonMaxDepth) + 5, int32_t(kJsonMaxDepth) + 5);
    EXPECT_EQ(expandedCount(), kJsonMaxDepth);
    CollapseAll(store, NoNode);
    ExpandAll(store, NoNode);
    EXPECT_EQ(expandedCount(), kJsonMaxDepth);
}
