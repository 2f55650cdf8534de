// JSONPath queries: the compliance test suite, run unchanged, then the program's own cases (exact
// numbers, normalized paths, error messages and positions, hostile queries).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "editor/io/NodeJsonWriter.h"
#include "editor/io/NodeTreeReader.h"
#include "editor/query/IRegexp.h"
#include "editor/query/JsonPath.h"
#include "editor/tree/NodePaths.h"
#include "json/FpjsonUtils.h"
#include "json/JsonData.h"
#include "json/JsonParser.h"

namespace {

// A store holding the document `text` under its root.
struct TQueryStore {
    // The text is first read into a subtree that hangs nowhere, then inserted as child 0 of the
    // store's fixed Root(). The queries start from RootNode(), the top of the document itself, so
    // the name "root" given here never shows in a path.
    explicit TQueryStore(std::string_view text)
    {
        const TNodeId top = ReadJsonIntoStore(Store, text, "root");
        Store.InsertNode(TNodeStore::Root(), 0, top);
    }
    // Keeps the order and any repeats of the node list, so comparing the result with an expected
    // list also checks the order in which a query yields its nodes.
    std::vector<std::string> Texts(const std::vector<TNodeId>& nodes) const
    {
        std::vector<std::string> out;
        for (const TNodeId node : nodes)
            out.push_back(NodeJsonText(Store, node, false));
        return out;
    }
    std::vector<std::string> Paths(const std::vector<TNodeId>& nodes) const
    {
        std::vector<std::string> out;
        for (const TNodeId node : nodes)
            out.push_back(NormalizedPath(Store, node));
        return out;
    }
    TNodeStore Store;
};

std::string Compact(const TJSONData& value)
{
    std::string out;
    WriteCompactJson(value, out);
    return out;
}

// Strings come out as their bare text, without quotes or escapes, because a list of expected paths
// is an array of strings to be compared with NormalizedPath. Anything else comes out as compact
// JSON.
std::vector<std::string> Items(const TJSONData& array)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < array.Count(); ++i)
        out.push_back(array.ItemAt(i)->ValueKind() == jkString ? std::string(array.ItemAt(i)->ToText())
                                                                : Compact(*array.ItemAt(i)));
    return out;
}

// The expected values as the store writes them (the same number texts as the results).
std::vector<std::string> CompactItems(const TJSONData& array)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < array.Count(); ++i) {
        // Each expected value gets a store of its own and is written by the same NodeJsonText call
        // as the results. Both sides then spell a number alike, and a difference in text means a
        // difference in value.
        const TQueryStore value(Compact(*array.ItemAt(i)));
        out.push_back(NodeJsonText(value.Store, value.Store.RootNode(), false));
    }
    return out;
}

}  // namespace

// Every case of the suite. None is left out: the documents are plain JSON the reader takes as they
// are (no member name repeats in them), and every result compares as compact text, numbers included.
TEST(JsonPathCompliance, EveryCasePasses)
{
    // Binary mode hands the bytes to the parser unchanged on every platform, without line-end
    // translation. The directory comes from a macro set by the build.
    std::ifstream file(std::string(TREEBRACE_CONFORMANCE) + "/jsonpath/cts.json", std::ios::binary);
    ASSERT_TRUE(file) << "the compliance suite is missing";
    std::stringstream text;
    text << file.rdbuf();
    const std::unique_ptr<TJSONData> suite = ParseJsonText(text.str());
    // The casts here and in the loop are unchecked: they rely on the suite being an object whose
    // "tests" member is an array of objects.
    const auto* tests = static_cast<const TJSONObject*>(suite.get())->FindMember("tests");
    ASSERT_NE(tests, nullptr);
    size_t ran = 0;
    for (size_t i = 0; i < tests->Count(); ++i) {
        const auto* test = static_cast<const TJSONObject*>(tests->ItemAt(i));
        const std::string name = test->FindMember("name")->ToText();
        const std::string selector = test->FindMember("selector")->ToText();
        SCOPED_TRACE(name + ": " + selector);
        TJsonPath query;
        TJsonPathError error;
        const bool compiled = query.Compile(selector, error);
        // A missing "invalid_selector" member means the selector is valid. An invalid case ends
        // here, since there is nothing to evaluate, and must count itself before the continue or
        // the total at the end would fall short.
        if (const auto* invalid = test->FindMember("invalid_selector"); invalid && invalid->ToBool()) {
            EXPECT_FALSE(compiled);
            ++ran;
            continue;
        }
        // An ASSERT leaves the whole test, so the first valid selector that does not compile ends
        // the run. The EXPECTs below only record a failure and let the next case go on.
        ASSERT_TRUE(compiled) << error.Message;
        TQueryStore doc(Compact(*test->FindMember("document")));
        std::vector<TNodeId> nodes;
        query.Evaluate(doc.Store, doc.Store.RootNode(), nodes);
        const std::vector<std::string> values = doc.Texts(nodes);
        const std::vector<std::string> paths = doc.Paths(nodes);
        // "result" means a single permitted outcome. Cases where member order leaves several open
        // carry "results" and "results_paths" instead, read in the other branch.
        if (const auto* result = test->FindMember("result")) {
            EXPECT_EQ(values, CompactItems(*result));
            EXPECT_EQ(paths, Items(*test->FindMember("result_paths")));
        } else {
            const auto* results = test->FindMember("results");
            const auto* resultPaths = test->FindMember("results_paths");
            // The lists run in parallel: values and paths must both match at the same index r.
            // Values from one alternative with paths from another do not pass, and the search
            // stops at the first full match.
            bool any = false;
            for (size_t r = 0; r < results->Count() && !any; ++r)
                any = values == CompactItems(*results->ItemAt(r)) && paths == Items(*resultPaths->ItemAt(r));
            EXPECT_TRUE(any) << "no allowed order matches";
        }
        ++ran;
    }
    // Holds only if every turn of the loop reached one of the two increments, so a case skipped by
    // a later edit shows up here.
    EXPECT_EQ(ran, tests->Count());
}

namespace {

// Paths lists the expected normalized paths in the order the query must yield them; an empty list
// means that the query compiles but selects nothing.
struct TQueryCase {
    const char* Query;
    std::vector<std::string> Paths;
};

// One store serves all the cases, as queries only read it. A failed ASSERT returns from this
// helper alone: the remaining cases of the call are skipped, but the calling test continues.
void ExpectPaths(std::string_view document, const std::vector<TQueryCase>& cases)
{
    TQueryStore doc(document);
    for (const TQueryCase& c : cases) {
        SCOPED_TRACE(c.Query);
        std::vector<TNodeId> nodes;
        TJsonPathError error;
        ASSERT_TRUE(RunJsonPath(doc.Store, c.Query, nodes, error)) << error.Message;
        EXPECT_EQ(doc.Paths(nodes), c.Paths);
    }
}

}  // namespace

TEST(JsonPath, NumbersCompareExactly)
{
    // The ids sit where doubles run out of precision: 18446744073709551615 and
    // 18446744073709551614 would both round to 18446744073709551616. That is also why the literal
    // 18446744073709551615.0 selects nothing: as a double it is 18446744073709551616, above every
    // id here. Elements 4 and 5, written 1.0 and 1, must be equal to each other and to 1e0.
    ExpectPaths(R"({"a":[{"id":18446744073709551615},{"id":18446744073709551614},{"id":9223372036854775807},)"
                R"({"id":-9223372036854775808},{"id":1.0},{"id":1},{"id":9007199254740993},{"id":0.1}]})",
                {
                    {"$.a[?@.id > 18446744073709551614]", {"$['a'][0]"}},
                    {"$.a[?@.id == 18446744073709551614]", {"$['a'][1]"}},
                    {"$.a[?@.id >= 9223372036854775807]", {"$['a'][0]", "$['a'][1]", "$['a'][2]"}},
                    {"$.a[?@.id < -9223372036854775807]", {"$['a'][3]"}},
                    {"$.a[?@.id == 1]", {"$['a'][4]", "$['a'][5]"}},
                    {"$.a[?@.id == 1.0]", {"$['a'][4]", "$['a'][5]"}},
                    {"$.a[?@.id == 1e0]", {"$['a'][4]", "$['a'][5]"}},
                    // 9007199254740993 is no double: a comparison through double would take 9007199254740992.
                    {"$.a[?@.id == 9007199254740992]", {}},
                    {"$.a[?@.id > 9007199254740992 && @.id < 9007199254740994]", {"$['a'][6]"}},
                    {"$.a[?@.id == 0.1]", {"$['a'][7]"}},
                    {"$.a[?@.id == 18446744073709551615.0]", {}},
                    {"$.a[?count(@.*) == 1 && length(@) == 1]",
                     {"$['a'][0]", "$['a'][1]", "$['a'][2]", "$['a'][3]", "$['a'][4]", "$['a'][5]", "$['a'][6]", "$['a'][7]"}},
                });
}

TEST(JsonPath, NormalizedPathsEscape)
{
    ExpectPaths(R"({"it's":1,"back\\slash":2,"ctl\u0001\u001f":3,"lines\b\f\n\r\t":4,"é ü 日本":5,"a\"b":6,"":7})",
                {{"$.*",
                  {R"($['it\'s'])", R"($['back\\slash'])", R"($['ctl\u0001\u001f'])", R"($['lines\b\f\n\r\t'])",
                   "$['é ü 日本']", R"($['a"b'])", "$['']"}},
                 {"$['it\\'s']", {R"($['it\'s'])"}},
                 {"$[\"a\\\"b\"]", {R"($['a"b'])"}},
                 {"$['\\u00e9 \\u00fc \\u65e5\\u672c']", {"$['é ü 日本']"}}});
    // A normalized path leads back to its node (Go to path).
    TQueryStore names(R"({"it's":{"back\\slash":[{"ctl\u0001\n":1,"é":2,"a.b":3}]}})");
    std::vector<TNodeId> all;
    TJsonPathError error;
    ASSERT_TRUE(RunJsonPath(names.Store, "$..*", all, error));
    // Six nodes: the values of "it's" and "back\slash", the object in the array, and its three
    // members. The starting node is not part of its own descendants' children.
    ASSERT_EQ(all.size(), 6u);
    for (const TNodeId node : all) {
        SCOPED_TRACE(NormalizedPath(names.Store, node));
        EXPECT_EQ(NormalizedPath(names.Store, node), GetNodePath(names.Store, node, TJsonPathFormat::jpfNormalized));
        // Resolving must give the same node id, not just an equal value, so every escape written
        // has to be undone exactly.
        EXPECT_EQ(ResolveNodePath(names.Store, NormalizedPath(names.Store, node)).Node, node);
    }
    // Fixes the order of a descendant query: a node's children are all listed before anything
    // below them, then the first child's subtree is finished before the second's. So $[1] comes
    // before $[0][0], and $[0][1][1] before $[1]['x'].
    ExpectPaths(R"([[0,[1,2]],{"x":[3]}])", {{"$..*",
                                             {"$[0]", "$[1]", "$[0][0]", "$[0][1]", "$[0][1][0]", "$[0][1][1]",
                                              "$[1]['x']", "$[1]['x'][0]"}}});
}

// Messages name the 1-based character where the text stops being a query.
TEST(JsonPath, ErrorsNameThePosition)
{
    // Text that ends too early is reported one past its last character: "$.store.book[0" has 14
    // characters, hence 15. Positions count characters, not bytes: in "$.é[?@.x = 1]" the two-byte
    // é counts once, which puts "=" at 10 rather than 11. The integer 9007199254740992 is 2^53,
    // one above the largest allowed.
    const struct {
        const char* Query;
        const char* Message;
    } cases[] = {
        {"", "Expected '$' at position 1"},
        {"$.store.book[0", "Expected ']' at position 15"},
        {"$.store.book[0,", "Expected a selector at position 16"},
        {"$['a'", "Expected ']' at position 6"},
        {"$['a", "Expected ' to close the string at position 5"},
        {"$[01]", "Invalid integer at position 3"},
        {"$[9007199254740992]", "Integer out of range at position 3"},
        {"$.a b", "Unexpected 'b' at position 5"},
        {"$.a ", "Unexpected blank at the end of the query at position 4"},
        {"$.é[?@.x = 1]", "Expected ']' at position 10"},
        {"$[?foo(@)]", "Unknown function 'foo' at position 4"},
        {"$[?length(@)]", "Function 'length' is not a test; compare its result at position 4"},
        {"$[?length(@.*) == 1]", "Function 'length' expects a value at position 11"},
        {"$[?count(1) == 1]", "Function 'count' expects a query at position 10"},
        {"$[?match(@) == 1]", "Function 'match' takes 2 arguments at position 4"},
        {"$[?@.* == 1]", "Expected a value to compare at position 4"},
        {"$[?1]", "Expected a comparison or a test at position 4"},
        {"$[?@.a == 'x\\q']", "Invalid escape at position 13"},
        {"$[?(@.a]", "Expected ')' at position 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Query);
        TJsonPath query;
        TJsonPathError error;
        EXPECT_FALSE(query.Compile(c.Query, error));
        EXPECT_EQ(error.Message, c.Message);
        // A failed Compile must leave the query reporting itself as not compiled.
        EXPECT_FALSE(query.Compiled());
    }
}

// Hostile queries end with a message or a bounded run.
TEST(JsonPath, HostileQueriesAreBounded)
{
    for (const auto& [open, close] : {std::pair{"@[?", "]"}, std::pair{"(", ")"}, std::pair{"!(", ")"},
                                      std::pair{"length(", ")"}}) {
        // Openers and closers balance, so the refusal has to come from the depth and not from an
        // unclosed bracket. Without a limit, 100,000 levels could exhaust the call stack of a
        // recursive parser.
        std::string text = "$[?";
        for (int i = 0; i < 100000; ++i)
            text += open;
        text += "@";
        for (int i = 0; i < 100000; ++i)
            text += close;
        text += "]";
        TJsonPath query;
        TJsonPathError error;
        EXPECT_FALSE(query.Compile(text, error));
        EXPECT_NE(error.Message.find("Query nested too deeply at position"), std::string::npos) << error.Message;
    }
    {
        // A "[" cannot begin a selector, so this may fail at the second bracket already; only the
        // refusal is checked, not its message.
        std::string text = "$";
        for (int i = 0; i < 100000; ++i)
            text += "[";
        TJsonPath query;
        TJsonPathError error;
        EXPECT_FALSE(query.Compile(text, error));
    }
    // The steps and bounds are the largest integers a query may hold, 2^53 - 1. One step from
    // index 0 or from index 3 leaves the array, so a single element remains, and the far bounds
    // are cut to the array's own, giving all four.
    ExpectPaths("[0,1,2,3]", {{"$[0:4:9007199254740991]", {"$[0]"}},
                              {"$[::-9007199254740991]", {"$[3]"}},
                              {"$[-9007199254740991:9007199254740991]", {"$[0]", "$[1]", "$[2]", "$[3]"}}});
    // RE2 refuses a repetition above 1000, and a pattern that is no I-Regexp is false, not an error.
    ExpectPaths(R"(["aaa","(a"])", {{"$[?match(@, 'a{1001}')]", {}},
                                   {"$[?search(@, '(a')]", {}},
                                   {"$[?search(@, '\\\\(a')]", {"$[1]"}},
                                   {"$[?match(@, 'a{3}')]", {"$[0]"}}});
    // The deepest document the reader accepts.
    std::string deep;
    // Opens MaxNesting - 1 arrays, so the number inside them is the last level.
    for (uint32_t i = 0; i + 1 < TNodeStore::MaxNesting; ++i)
        deep += "[";
    deep += "1";
    for (uint32_t i = 0; i + 1 < TNodeStore::MaxNesting; ++i)
        deep += "]";
    TQueryStore doc(deep);
    std::vector<TNodeId> nodes;
    TJsonPathError error;
    ASSERT_TRUE(RunJsonPath(doc.Store, "$..*", nodes, error));
    // The arrays and the number make MaxNesting nodes, and "$..*" leaves out the top one.
    EXPECT_EQ(nodes.size(), TNodeStore::MaxNesting - 1);
    nodes.clear();
    // An array never equals a number, so only the innermost value passes, though the filter is
    // tried at every level.
    ASSERT_TRUE(RunJsonPath(doc.Store, "$..[?@ == 1]", nodes, error));
    EXPECT_EQ(nodes.size(), 1u);
}

TEST(JsonPath, IRegexpTranslation)
{
    // The dot must not match a line feed or a carriage return, so it becomes a negated class. "^"
    // and "$" pass through outside a class but are escaped inside one.
    EXPECT_EQ(IRegexpToRe2("a.b"), std::optional<std::string>("a[^\\n\\r]b"));
    EXPECT_EQ(IRegexpToRe2("[^a-c\\p{Lu}]+"), std::optional<std::string>("[^a-c\\p{Lu}]+"));
    EXPECT_EQ(IRegexpToRe2("^a$"), std::optional<std::string>("^a$"));
    EXPECT_EQ(IRegexpToRe2("[$^]"), std::optional<std::string>("[\\$\\^]"));
    // RE2 itself would take some of these, such as "\d", so the translation has to refuse them on
    // its own.
    for (const char* bad : {"a**", "(a", "a)", "[]", "\\d", "\\p{Xx}", "{1}", "[a-b-c]", "[z-a]"})
        EXPECT_FALSE(IRegexpToRe2(bad)) << bad;
    // The leading characters are looked for before RE2 runs: never a match lost by that.
    const struct {
        const char* Pattern;
        const char* Text;
        // Search is the result of finding the pattern anywhere in the text, Full of matching the
        // text as a whole: "ab+c" is found in "xxabbbcx" but does not cover it.
        bool Search, Full;
    } cases[] = {
        {"ab+c", "xxabbbcx", true, false}, {"ab+c", "abbc", true, true},   {"ab+c", "acb", false, false},
        {"ab?c", "ac", true, true},        {"a*b", "b", true, true},       {"ab{0,2}c", "ac", true, true},
        {"ab{2}c", "abc", false, false},   {"\\.x", "a.x", true, false},  {"é+", "ééé", true, true},
        {"ab|cd", "cd", true, true},       {"^ab", "xab", false, false},   {"a(b)c", "abc", true, true},
    };
    // The patterns limit what may be taken as a required beginning: in "ab?c" the b can be absent,
    // "a*b" needs no a, "ab|cd" has two beginnings, and "^ab" must not match just because "ab"
    // occurs later in "xab".
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Pattern) + " on " + c.Text);
        const auto re = TCompiledIRegexp::Compile(c.Pattern);
        ASSERT_NE(re, nullptr);
        EXPECT_EQ(re->Matches(c.Text, false), c.Search);
        EXPECT_EQ(re->Matches(c.Text, true), c.Full);
    }
}

// A query runs on a worker and stops when the user cancels.
TEST(JsonPath, CancelStopsTheRun)
{
    std::string text = "[";
    for (int i = 0; i < 200000; ++i)
        text += i ? ",{\"id\":1}" : "{\"id\":1}";
    text += "]";
    TQueryStore doc(text);
    TJsonPath query;
    TJsonPathError error;
    ASSERT_TRUE(query.Compile("$..id", error));
    TProgress progress;
    std::vector<TNodeId> nodes;
    query.Evaluate(doc.Store, doc.Store.RootNode(), nodes, &progress);
    EXPECT_EQ(nodes.size(), 200000u);
    // The 200,000 objects and their 200,000 ids are all visited, though only the ids are selected,
    // so progress counts nodes walked rather than hits.
    EXPECT_GE(progress.Done(), 400000u);
    // Cancelling before the second run keeps the test free of timing: the flag is already set when
    // Evaluate starts, and it must throw instead of returning a partial list.
    progress.Cancel();
    nodes.clear();
    EXPECT_THROW(query.Evaluate(doc.Store, doc.Store.RootNode(), nodes, &progress), ECancelled);
}
