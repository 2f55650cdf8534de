// Node paths in the four notations: segments, verbatim names, pointer escapes, nested arrays, the
// walk that builds every path of a subtree, and finding the node a typed path names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DocumentFakes.h"
#include "editor/tree/NodePaths.h"
#include "json/JsonParser.h"

namespace {

const char* const PathDocument =
    R"({"a": [{"b": 1}], "m": [0, [5, 6]], "": null, "x.y z'\"[]": true, "o": {"p": {"q": []}}, "t~/s": 1})";

struct TPathCase {
    std::vector<uint32_t> Rows;  // child rows from the root node
    const char* Dot;
    const char* Bracket;
    const char* JsonCpp;
    const char* Pointer;
};

const TPathCase PathCases[] = {
    {{}, "$", "$", "root", ""},
    {{0}, "$.a", "$['a']", "root[\"a\"]", "/a"},
    {{0, 0, 0}, "$.a[0].b", "$['a'][0]['b']", "root[\"a\"][0][\"b\"]", "/a/0/b"},
    {{1, 1, 0}, "$.m[1][0]", "$['m'][1][0]", "root[\"m\"][1][0]", "/m/1/0"},
    {{1, 1, 1}, "$.m[1][1]", "$['m'][1][1]", "root[\"m\"][1][1]", "/m/1/1"},
    // An empty name gives an empty segment; nothing in a name is quoted or escaped, except that a
    // pointer writes "~" as "~0" and "/" as "~1".
    {{2}, "$.", "$['']", "root[\"\"]", "/"},
    {{3}, "$.x.y z'\"[]", "$['x.y z'\"[]']", "root[\"x.y z'\"[]\"]", "/x.y z'\"[]"},
    {{4, 0, 0}, "$.o.p.q", "$['o']['p']['q']", "root[\"o\"][\"p\"][\"q\"]", "/o/p/q"},
    {{5}, "$.t~/s", "$['t~/s']", "root[\"t~/s\"]", "/t~0~1s"},
};

}  // namespace

TEST(NodePaths, FourNotations)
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
        EXPECT_EQ(GetNodePath(store, node, TJsonPathFormat::jpfPointer), c.Pointer);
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
    for (TJsonPathFormat format : {TJsonPathFormat::jpfDot, TJsonPathFormat::jpfBracket, TJsonPathFormat::jpfJsonCpp,
                                   TJsonPathFormat::jpfPointer}) {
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

// Every path the program writes leads back to a node with that path: to the node itself in a JSON
// Pointer, and, where verbatim names make a path ambiguous ($.x.y names both x's member y and the
// member "x.y"), to one of the nodes it names. A reading that leads nowhere is given up for another.
TEST(NodePaths, WrittenPathsLeadBack)
{
    TDocumentFixture f;
    f.Load(std::string(PathDocument).substr(0, std::string(PathDocument).size() - 1) +
           R"(, "x": {"y": {"z": 1}}, "x.y": {" z'\"[]": 2}})");
    const TNodeStore& store = f.Doc.Store();
    for (TJsonPathFormat format : {TJsonPathFormat::jpfDot, TJsonPathFormat::jpfBracket, TJsonPathFormat::jpfJsonCpp,
                                   TJsonPathFormat::jpfPointer}) {
        for (TNodeId n = store.RootNode(); n != NoNode; n = store.NextInTreeOrder(n)) {
            const std::string path = GetNodePath(store, n, format);
            SCOPED_TRACE(path);
            const TPathLookup lookup = ResolveNodePath(store, path);
            EXPECT_EQ(lookup.Error, "");
            EXPECT_EQ(GetNodePath(store, lookup.Node, format), path);
            if (format == TJsonPathFormat::jpfPointer)
                EXPECT_EQ(lookup.Node, n);
        }
    }
    // "x.y" is tried first (the longer name) and has no member z: the path goes on through x.
    const TPathLookup z = ResolveNodePath(store, "$.x.y.z");
    ASSERT_NE(z.Node, NoNode);
    EXPECT_EQ(store.Kind(z.Node), jkNumber);
    EXPECT_EQ(store.IntValue(z.Node), 1);
}

// Typed paths: mixed segments, escapes, blanks around, and the failing segment named.
TEST(NodePaths, ResolveTypedPaths)
{
    TDocumentFixture f;
    f.Load(R"({"a": [{"b": 1}], "it's": {"q\"uote": true}, "e": [], "s": "text"})");
    const TNodeStore& store = f.Doc.Store();
    struct TCase {
        const char* Path;
        std::vector<uint32_t> Rows;  // the node's rows from the root node, when found
        const char* Error;           // else the message
        size_t Offset;
        size_t Length;
    };
    const TCase cases[] = {
        {"$.a[0]['b']", {0, 0, 0}, "", 0, 0},
        {"root.a[0][\"b\"]", {0, 0, 0}, "", 0, 0},
        {"$['it's'][\"q\"uote\"]", {1, 0}, "", 0, 0},
        {"$['it\\'s']", {1}, "", 0, 0},
        {"root[\"it's\"][\"q\\\"uote\"]", {1, 0}, "", 0, 0},
        {"/it's/q\"uote", {1, 0}, "", 0, 0},
        {"", {}, "", 0, 0},
        {"root", {}, "", 0, 0},
        {"  /a/0/b\r\n", {0, 0, 0}, "", 0, 0},
        {"$.zz", {}, "Segment \".zz\": $ has no member \"zz\"", 1, 3},
        {"$.a[1]", {}, "Segment \"[1]\": $.a has 1 element (index 0)", 3, 3},
        {"$.e[0]", {}, "Segment \"[0]\": $.e has no elements", 3, 3},
        {"$.a.b", {}, "Segment \".b\": $.a is an array, not an object", 3, 2},
        {"$.a[0][0]", {}, "Segment \"[0]\": $.a[0] is an object, not an array", 6, 3},
        {"$.a[x]", {}, "Segment \"[x]\": not an index in brackets ([0]) or a name in quotes (['name'], [\"name\"])", 3, 3},
        {"$['a", {}, "Segment \"['a\": the name is not closed by ']", 1, 3},
        {"$a", {}, "Segment \"a\": a segment starts with \".\" or \"[\"", 1, 1},
        {"/a/01", {}, "Segment \"/01\": /a is an array: an element is named by its index (0, 1, ...)", 2, 3},
        {"/a/-", {}, "Segment \"/-\": \"-\" names the place after the last element of /a, not an element", 2, 2},
        {"/s/x", {}, "Segment \"/x\": /s is a string: it has no members or elements", 2, 2},
        {"/x~2", {}, "Segment \"/x~2\": \"~\" must be followed by 0 or 1 (\"~0\" is \"~\", \"~1\" is \"/\")", 0, 4},
        {"/nope", {}, "Segment \"/nope\": the root node has no member \"nope\"", 0, 5},
        {"a.b", {}, "A path starts with \"$\" (JSONPath), \"root\" (JsonCpp) or \"/\" (JSON Pointer)", 0, 3},
        // Blanks are taken off only when the path as typed leads nowhere; the offset counts them.
        {" $.zz", {}, "Segment \".zz\": $ has no member \"zz\"", 2, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        const TPathLookup lookup = ResolveNodePath(store, c.Path);
        EXPECT_EQ(lookup.Error, c.Error);
        if (*c.Error == 0) {
            TNodeId expected = store.RootNode();
            for (uint32_t row : c.Rows)
                expected = store.ChildAt(expected, row);
            EXPECT_EQ(lookup.Node, expected);
        } else {
            EXPECT_EQ(lookup.Node, NoNode);
            EXPECT_EQ(lookup.ErrorOffset, c.Offset);
            EXPECT_EQ(lookup.ErrorLength, c.Length);
        }
    }
}
