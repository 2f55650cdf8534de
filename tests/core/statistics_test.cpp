// Node statistics: the counts, the nesting level and the exact report text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocumentFakes.h"
#include "editor/tree/NodeStatistics.h"
#include "json/JsonParser.h"

namespace {

struct TCounts {
    int64_t Total, Object, Array, String, Float, Int, Bool, Null, Named, NamesLength, StringsLength, MaxLevel;
    bool operator==(const TCounts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TCounts& c)
{
    return out << "{" << c.Total << " " << c.Object << " " << c.Array << " " << c.String << " " << c.Float << " "
               << c.Int << " " << c.Bool << " " << c.Null << " " << c.Named << " " << c.NamesLength << " "
               << c.StringsLength << " " << c.MaxLevel << "}";
}

TCounts CountsOf(const TNodeStatistics& s)
{
    return {s.TotalNodes(), s.ObjectCount, s.ArrayCount, s.StringCount, s.FloatCount, s.IntCount,
            s.BoolCount, s.NullCount, s.NamedCount, s.NamesLength, s.StringValuesLength, s.MaxLevel};
}

}  // namespace

TEST(NodeStatistics, CountsTable)
{
    struct TCase {
        const char* Document;
        std::vector<uint32_t> Start;  // child rows from the root node
        TCounts Expected;
    };
    const TCase cases[] = {
        // total, object, array, string, float, int, bool, null, named, names length, strings length, level
        {R"({"ab": "xyz", "c": [1, 2.5, true, null]})", {}, {7, 1, 1, 1, 1, 1, 1, 1, 2, 3, 3, 2}},
        {R"({"ab": "xyz", "c": [1, 2.5, true, null]})", {1}, {5, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 1}},
        // A scalar start node: its own name does not count, nesting level 0.
        {R"({"ab": "xyz"})", {0}, {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3, 0}},
        {"[]", {}, {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"{}", {}, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        // Array elements add no keys; lengths are UTF-8 bytes.
        {"[\"\xc3\xa9\", \"\", [[]]]", {}, {5, 0, 3, 2, 0, 0, 0, 0, 0, 0, 2, 3}},
        {"{\"\xc3\xa9t\xc3\xa9\": {\"\": {}}}", {}, {3, 3, 0, 0, 0, 0, 0, 0, 2, 5, 0, 3}},
        // The level follows the way down, not the number of containers seen.
        {R"([[[1]], [2], {"k": [[[]]]}])", {}, {10, 1, 7, 0, 0, 2, 0, 0, 1, 1, 0, 5}},
        {"-0", {}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"1e400x", {}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Document);
        TDocumentFixture f;
        f.Load(c.Document);
        if (c.Expected == TCounts{}) {  // refused text: no tree, nothing counted
            TNodeStatistics s;
            CountNodeStatistics(f.Doc.Store(), f.Doc.Store().RootNode(), s);
            EXPECT_EQ(CountsOf(s), TCounts{});
            continue;
        }
        TNodeId node = f.Doc.Store().RootNode();
        for (uint32_t row : c.Start)
            node = f.Doc.Store().ChildAt(node, row);
        TNodeStatistics s;
        CountNodeStatistics(f.Doc.Store(), node, s);
        EXPECT_EQ(CountsOf(s), c.Expected);
        EXPECT_EQ(s.Level, 0);
    }
}

// Collapsed and hidden nodes count; an unknown node does not, and nothing below it is visited,
// but its name still counts as a key of its object.
TEST(NodeStatistics, HiddenCollapsedAndUnknownNodes)
{
    TDocumentFixture f;
    f.Load(R"({"a": [1, 2], "bb": {"c": "x"}})");
    TNodeStore& store = f.Doc.Store();
    store.SetHidden(f.At({0, 1}), true);
    store.SetExpanded(f.At({0}), false);
    store.SetKind(f.At({1}), jkUnknown);
    TNodeStatistics s;
    CountNodeStatistics(store, store.RootNode(), s);
    EXPECT_EQ(CountsOf(s), (TCounts{4, 1, 1, 0, 0, 2, 0, 0, 2, 3, 0, 2}));
}

TEST(NodeStatistics, ReportText)
{
    TDocumentFixture f;
    f.Load(R"({"ab": "xyz", "c": [1, 2.5, true, null]})");
    TNodeStatistics s;
    CountNodeStatistics(f.Doc.Store(), f.Doc.Store().RootNode(), s);
    EXPECT_EQ(NodeStatisticsText("/tmp/a b.json", "$", s),
              "File: /tmp/a b.json\n"
              "Node: $\n"
              "\n"
              "total nodes:              7\n"
              "object nodes:             1\n"
              "array nodes:              1\n"
              "string nodes:             1\n"
              "float nodes:              1\n"
              "int nodes:                1\n"
              "bool nodes:               1\n"
              "null nodes:               1\n"
              "\n"
              "named nodes (keys):       2\n"
              "total names length:       3\n"
              "string vals total length: 3\n"
              "\n"
              "maximum nesting level:    2");
}

// The deepest document the reader accepts is counted without recursion.
TEST(NodeStatistics, DeepestDocument)
{
    TDocumentFixture f;
    std::string text;
    for (size_t i = 0; i < kJsonMaxDepth / 2; ++i)
        text += "{\"k\":[";
    for (size_t i = 0; i < kJsonMaxDepth / 2; ++i)
        text += "]}";
    f.Load(text);
    TNodeStatistics s;
    CountNodeStatistics(f.Doc.Store(), f.Doc.Store().RootNode(), s);
    EXPECT_EQ(s.TotalNodes(), int64_t(kJsonMaxDepth));
    EXPECT_EQ(s.MaxLevel, int64_t(kJsonMaxDepth));
    EXPECT_EQ(s.NamedCount, int64_t(kJsonMaxDepth / 2));
}
