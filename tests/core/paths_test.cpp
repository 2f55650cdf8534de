// Node paths in the three notations: segments, verbatim names, nested arrays, and the walk that
// builds every path of a subtree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DocumentFakes.h"
#include "editor/NodePaths.h"
#include "json/JsonParser.h"

namespace {

const char* const PathDocument =
    R"({"a": [{"b": 1}], "m": [0, [5, 6]], "": null, "x.y z'\"[]": true, "o": {"p": {"q": []}}})";

struct TPathCase {
    std::vector<uint32_t> Rows;  // child rows from the root node
    const char* Dot;
    const char* Bracket;
    const char* JsonCpp;
};

const TPathCase PathCases[] = {
    {{}, "$", "$", "root"},
    {{0}, "$.a", "$['a']", "root[\"a\"]"},
    {{0, 0, 0}, "$.a[0].b", "$['a'][0]['b']", "root[\"a\"][0][\"b\"]"},
    {{1, 1, 0}, "$.m[1][0]", "$['m'][1][0]", "root[\"m\"][1][0]"},
    {{1, 1, 1}, "$.m[1][1]", "$['m'][1][1]", "root[\"m\"][1][1]"},
    // An empty name gives an empty segment; nothing in a name is quoted or escaped.
    {{2}, "$.", "$['']", "root[\"\"]"},
    {{3}, "$.x.y z'\"[]", "$['x.y z'\"[]']", "root[\"x.y z'\"[]\"]"},
    {{4, 0, 0}, "$.o.p.q", "$['o']['p']['q']", "root[\"o\"][\"p\"][\"q\"]"},
};

}  // namespace

TEST(NodePaths, ThreeNotations)
{
    TDocumentFixture f;
    f.Load(PathDocument);
    const TNodeStore& store = f.Doc.Store();
    for (const TPathCase& c : PathCases) {
        SCOPED_TRACE(c.Dot);
        const TNodeId node = NodeAt(f.Doc, c.Rows);
        ASSERT_NE(node, NoNode);
        EXPECT_EQ(GetNodePath(store, node, TJsonPathFormat::jpfDot), c.Dot);
        EXPECT_EQ(GetNodePath(store, node, TJsonPathFormat::jpfBracket), c.Bracket);
        EXPECT_EQ(GetNodePath(store, node, TJsonPathFormat::jpfJsonCpp), c.JsonCpp);
    }
}

// The root node's name never shows, whatever it is, and an unknown format reads as dot notation.
TEST(NodePaths, RootNameUnusedAndUnknownFormatIsDot)
{
    TDocumentFixture f;
    f.Load(R"({"k": [1]})");
    TNodeStore& store = f.Doc.Store();
    store.SetName(store.RootNode(), "renamed");
    const TNodeId element = f.At({0, 0});
    EXPECT_EQ(GetNodePath(store, element, TJsonPathFormat(0)), "$.k[0]");
    EXPECT_EQ(GetNodePath(store, element, TJsonPathFormat(7)), "$.k[0]");
    EXPECT_EQ(GetNodePath(store, element, TJsonPathFormat(-1)), "$.k[0]");
    EXPECT_EQ(GetNodePath(store, NoNode, TJsonPathFormat::jpfDot), "");
    EXPECT_EQ(GetNodePath(store, TNodeStore::Root(), TJsonPathFormat::jpfDot), "");
}

// Indexes follow the element's current position: a deletion before it renumbers the path.
TEST(NodePaths, IndexFollowsPositionAndIgnoresFilterAndExpansion)
{
    TDocumentFixture f;
    f.Load("[10, 20, 30]");
    TNodeStore& store = f.Doc.Store();
    const TNodeId last = f.At({2});
    store.SetHidden(last, true);
    store.SetExpanded(store.RootNode(), false);
    EXPECT_EQ(GetNodePath(store, last, TJsonPathFormat::jpfDot), "$[2]");
    store.DeleteNode(f.At({0}));
    EXPECT_EQ(GetNodePath(store, last, TJsonPathFormat::jpfBracket), "$[1]");
}

// The walk gives every node of the subtree, in tree order, with the same text as GetNodePath.
TEST(NodePaths, WalkMatchesSinglePaths)
{
    TDocumentFixture f;
    f.Load(PathDocument);
    const TNodeStore& store = f.Doc.Store();
    for (TJsonPathFormat format :
         {TJsonPathFormat::jpfDot, TJsonPathFormat::jpfBracket, TJsonPathFormat::jpfJsonCpp}) {
        SCOPED_TRACE(int32_t(format));
        std::vector<TNodeId> visited;
        ForEachNodePath(store, store.RootNode(), format, [&](TNodeId node, std::string_view path) {
            visited.push_back(node);
            EXPECT_EQ(path, GetNodePath(store, node, format));
        });
        std::vector<TNodeId> expected;
        for (TNodeId n = store.RootNode(); n != NoNode; n = store.NextInTreeOrder(n))
            expected.push_back(n);
        EXPECT_EQ(visited, expected);
    }
    // A subtree walk starts from the subtree's own full path.
    std::vector<std::string> paths;
    ForEachNodePath(store, f.At({1}), TJsonPathFormat::jpfDot,
                    [&](TNodeId, std::string_view path) { paths.emplace_back(path); });
    EXPECT_EQ(paths, (std::vector<std::string>{"$.m", "$.m[0]", "$.m[1]", "$.m[1][0]", "$.m[1][1]"}));
}

// The deepest document the reader accepts: neither the path nor the walk recurses.
TEST(NodePaths, DeepestDocument)
{
    TDocumentFixture f;
    const size_t depth = kJsonMaxDepth;
    f.Load(std::string(depth, '[') + std::string(depth, ']'));
    const TNodeStore& store = f.Doc.Store();
    TNodeId deepest = store.RootNode();
    while (store.ChildCount(deepest) > 0)
        deepest = store.ChildAt(deepest, 0);
    std::string expected = "$";
    for (size_t i = 1; i < depth; ++i)
        expected += "[0]";
    EXPECT_EQ(GetNodePath(store, deepest, TJsonPathFormat::jpfDot), expected);
    size_t count = 0;
    size_t longest = 0;
    ForEachNodePath(store, store.RootNode(), TJsonPathFormat::jpfDot, [&](TNodeId, std::string_view path) {
        ++count;
        longest = std::max(longest, path.size());
    });
    EXPECT_EQ(count, depth);
    EXPECT_EQ(longest, expected.size());
}
