// The structural comparison, its JSON Patch and Merge Patch, and applying patches: the JSON Patch
// conformance suite, a table of alignment cases, merge-patch limits, and round trips over random
// document pairs and the corpora.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "editor/compare/JsonCompare.h"
#include "editor/compare/JsonPatch.h"
#include "editor/document/DocumentComparison.h"
#include "editor/document/HeadlessDocument.h"
#include "editor/io/NodeJsonWriter.h"
#include "editor/io/NodeTreeReader.h"

namespace {

// Reads the text into a store of its own and hangs the result under TNodeStore::Root(), so that
// RootNode() leads to it. ReadJsonIntoStore hands back a node that still has to be inserted. Text
// the reader refuses comes out as an exception; RunConformanceFile relies on that.
std::unique_ptr<TNodeStore> Read(std::string_view text)
{
    auto store = std::make_unique<TNodeStore>();
    const TNodeId top = ReadJsonIntoStore(*store, text, "root", nullptr, 0, TReaderThreads::One);
    store->InsertNode(TNodeStore::Root(), 0, top);
    return store;
}

// Writes the tree from its root node as one string. Comparing two of these strings is stricter
// than SubtreesEqual with default options: member order and the written form of numbers count too.
std::string Text(const TNodeStore& store) { return NodeJsonText(store, store.RootNode(), false); }

// The bytes are taken as they are, without newline translation. A file that cannot be opened gives
// an empty string, not an error, so the callers assert that the text is not empty before they use
// it.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Walks the children in order and returns the first with that name. The callers use the result as
// a condition, so NoNode has to count as false there: a missing "disabled" or "error" member
// simply takes the other branch.
TNodeId Member(const TNodeStore& store, TNodeId object, std::string_view name)
{
    for (TNodeId child : store.Children(object))
        if (store.Name(child) == name)
            return child;
    return NoNode;
}

// Diff A against B, apply the patch to A: B again, exactly (member order and number forms included
// with the options that count them).
void ExpectRoundTrip(const TNodeStore& a, const TNodeStore& b, const TCompareOptions& options, const char* what)
{
    const TComparison comparison = CompareSubtrees(a, a.RootNode(), b, b.RootNode(), options);
    // The patch text is written with the help of b, which supplies the nodes that added and
    // replaced values come from, so b must still be unchanged at this point.
    const std::string patch = JsonPatchText(comparison, b);
    // The patch goes to a fresh copy read from the text of a. The caller's store stays as it was,
    // and one pair can be sent through here several times with different options.
    auto patched = Read(Text(a));
    std::string error;
    ASSERT_TRUE(ApplyPatchText(*patched, patch, TPatchFormat::JsonPatch, error)) << what << ": " << error << "\n" << patch;
    // Equal text can be asked for only when both options are on. With member order ignored,
    // {"a":1,"b":2} against {"b":2,"a":1} gives an empty patch, and the patched text keeps the
    // order of a. In that case the two trees are compared under the same options that made the
    // patch.
    if (options.MemberOrder && options.ExactNumberText)
        EXPECT_EQ(Text(*patched), Text(b)) << what << "\n" << patch;
    else
        EXPECT_TRUE(SubtreesEqual(*patched, patched->RootNode(), b, b.RootNode(), options)) << what << "\n" << patch;
    EXPECT_EQ(comparison.Equal(), comparison.Patch.empty()) << what;
}

// --- Conformance -------------------------------------------------------------------------------------

// The texts of the elements of a JSON array text, split at its top-level commas.
std::vector<std::string> ArrayElementTexts(const std::string& text)
{
    // Follows the nesting depth and cuts only at depth 1, without parsing values. For
    // [{"a":[1,2]},3] the comma between 1 and 2 is met at depth 3 and passed over, the next one at
    // depth 1 ends {"a":[1,2]}, and the closing bracket brings the depth to 0 and adds 3. The
    // input has to be well-formed in its brackets and quotes.
    std::vector<std::string> elements;
    int depth = 0;
    bool inString = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped whatever it is, so an escaped quote does
            // not end the string. Otherwise brackets and commas inside the rest of the string
            // would be counted as structure.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth == 1)
                start = i + 1;
        } else if (c == ']' || c == '}') {
            if (--depth == 0)
                elements.push_back(text.substr(start, i - start));
        } else if (c == ',' && depth == 1) {
            elements.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return elements;
}

// Runs each case of one suite file: reads it, applies its "patch" to its "doc", and checks either
// the failure or the expected document. A file that yields hardly any cases fails too, so a wrong
// path or a broken split cannot pass unnoticed.
void RunConformanceFile(const std::string& name)
{
    const std::string text = FileText(std::string(TREEBRACE_CONFORMANCE) + "/json-patch/" + name);
    ASSERT_FALSE(text.empty()) << name;
    size_t run = 0;
    size_t row = 0;
    // Each case is read on its own: the cases the suite marks disabled hold a patch with a repeated
    // member name, which the reader refuses; they are skipped, as the suite intends.
    for (const std::string& caseText : ArrayElementTexts(text)) {
        ++row;
        std::unique_ptr<TNodeStore> suite;
        try {
            suite = Read(caseText);
        } catch (const std::exception& e) {
            // The case could not be read, so there is no tree to ask for a "disabled" member; the
            // raw text is searched instead. A case that is refused without that word in it is a
            // test failure.
            EXPECT_NE(caseText.find("\"disabled\""), std::string::npos) << name << " case " << row << ": " << e.what();
            continue;
        }
        const TNodeId test = suite->RootNode();
        const TNodeId comment = Member(*suite, test, "comment");
        const std::string label = name + " case " + std::to_string(row) +
                                  (comment ? " (" + std::string(suite->StringValue(comment)) + ")" : "");
        if (Member(*suite, test, "disabled"))
            continue;
        // The document is written out and read again into its own store, because the patch changes
        // it in place while the suite's tree is still needed for "patch" and "expected".
        auto doc = Read(NodeJsonText(*suite, Member(*suite, test, "doc"), false));
        const std::string before = Text(*doc);
        const std::string patch = NodeJsonText(*suite, Member(*suite, test, "patch"), false);
        std::string error;
        const bool ok = ApplyPatchText(*doc, patch, TPatchFormat::JsonPatch, error);
        ++run;
        // The text of the "error" member is not compared, since the suite's wording is its own.
        // What counts is that the patch is refused, that the document reads exactly as before, and
        // that the message names an operation.
        if (Member(*suite, test, "error")) {
            EXPECT_FALSE(ok) << label;
            EXPECT_EQ(Text(*doc), before) << label << ": a failing patch changes nothing";
            EXPECT_TRUE(error.starts_with("Operation ")) << label << ": " << error;
            continue;
        }
        ASSERT_TRUE(ok) << label << ": " << error;
        // A case may have neither "error" nor "expected"; then it is enough that the patch
        // applies.
        if (const TNodeId expected = Member(*suite, test, "expected"))
            EXPECT_TRUE(SubtreesEqual(*doc, doc->RootNode(), *suite, expected))
                << label << ": " << Text(*doc) << " instead of " << NodeJsonText(*suite, expected, false);
    }
    EXPECT_GT(run, 10u) << name;
}

TEST(JsonPatchConformance, TestsFile) { RunConformanceFile("tests.json"); }
TEST(JsonPatchConformance, SpecTestsFile) { RunConformanceFile("spec_tests.json"); }

// --- Alignment and patches -----------------------------------------------------------------------------

TEST(JsonCompare, AlignmentCases)
{
    // Patch is compared as text, so the order of the operations and the spelling of each path are
    // part of the expectation. Options is filled in the order member order, exact number text:
    // {true, false} counts the order and still takes 1.0 for 1.
    struct TCase {
        const char* What;
        const char* A;
        const char* B;
        const char* Patch;
        TCompareOptions Options;
    };
    // Each path refers to the document as the earlier operations left it. In "insert and delete",
    // adding 0 gives [0,1,2,3,4,5,6], removing /2 takes out the 2, removing /4 then takes out the
    // 5, and 7 goes to /5. A move of a member onto its own path puts it last: in "member order
    // counted", moving /c and then /b turns a, b, c into a, c, b.
    const TCase cases[] = {
        {"insertion in the middle", "[1,2,3,4,5]", "[1,2,9,3,4,5]", R"([{"op":"add","path":"/2","value":9}])", {}},
        {"deletion in the middle", "[1,2,3,4,5]", "[1,2,4,5]", R"([{"op":"remove","path":"/2"}])", {}},
        {"change in the middle", "[1,2,3,4,5]", "[1,2,7,4,5]", R"([{"op":"replace","path":"/2","value":7}])", {}},
        {"move back", "[1,2,3,4,5]", "[1,4,2,3,5]", R"([{"op":"move","from":"/3","path":"/1"}])", {}},
        {"move forward", R"(["x",1,2,3])", R"([1,2,3,"x"])", R"([{"op":"move","from":"/0","path":"/3"}])", {}},
        {"moved object", R"([{"a":1},2,3,4])", R"([2,3,{"a":1},4])", R"([{"op":"move","from":"/0","path":"/2"}])", {}},
        {"insert and delete", "[1,2,3,4,5,6]", "[0,1,3,4,6,7]",
         R"([{"op":"add","path":"/0","value":0},{"op":"remove","path":"/2"},{"op":"remove","path":"/4"},{"op":"add","path":"/5","value":7}])",
         {}},
        {"renamed member", R"({"a":1,"b":{"x":[2]}})", R"({"a":1,"c":{"x":[2]}})",
         R"([{"op":"move","from":"/b","path":"/c"}])", {}},
        {"renamed and changed member", R"({"a":1,"b":2})", R"({"a":1,"c":3})",
         R"([{"op":"remove","path":"/b"},{"op":"add","path":"/c","value":3}])", {}},
        {"renamed members in order", R"({"a":1,"b":2,"c":3})", R"({"z":3,"a":1,"y":2})",
         R"([{"op":"move","from":"/b","path":"/y"},{"op":"move","from":"/c","path":"/z"},{"op":"move","from":"/z","path":"/z"},)"
         R"({"op":"move","from":"/a","path":"/a"},{"op":"move","from":"/y","path":"/y"}])",
         {true, false}},
        {"type change", R"({"a":1})", R"({"a":"1"})", R"([{"op":"replace","path":"/a","value":"1"}])", {}},
        {"object to array", R"({"a":{"x":1}})", R"({"a":[1]})", R"([{"op":"replace","path":"/a","value":[1]}])", {}},
        {"nested change", R"({"a":{"b":[1,{"c":true},3]}})", R"({"a":{"b":[1,{"c":false},3]}})",
         R"([{"op":"replace","path":"/a/b/1/c","value":false}])", {}},
        {"pointer escapes", R"({"a/b":1,"m~n":2})", R"({"a/b":2,"m~n":3})",
         R"([{"op":"replace","path":"/a~1b","value":2},{"op":"replace","path":"/m~0n","value":3}])", {}},
        {"member order ignored", R"({"a":1,"b":2})", R"({"b":2,"a":1})", "[]", {}},
        {"member order counted", R"({"a":1,"b":2,"c":3})", R"({"a":1,"c":3,"b":2})",
         R"([{"op":"move","from":"/c","path":"/c"},{"op":"move","from":"/b","path":"/b"}])", {true, false}},
        {"1.0 equals 1", R"({"x":1.0,"y":[2e0]})", R"({"x":1,"y":[2]})", "[]", {}},
        {"exact number text", R"({"x":1.0})", R"({"x":1})", R"([{"op":"replace","path":"/x","value":1}])", {false, true}},
        {"big integers", "[18446744073709551615]", "[18446744073709551614]",
         R"([{"op":"replace","path":"/0","value":18446744073709551614}])", {}},
        {"root scalar", "1", "2", R"([{"op":"replace","path":"","value":2}])", {}},
        {"equal", R"({"a":[1,{"b":null}]})", R"({"a":[1,{"b":null}]})", "[]", {}},
        {"empty containers", R"([{},[],{"e":{}}])", R"([[],{},{"e":{}},{}])",
         R"([{"op":"move","from":"/0","path":"/1"},{"op":"add","path":"/3","value":{}}])", {}},
    };
    for (const TCase& c : cases) {
        auto a = Read(c.A);
        auto b = Read(c.B);
        const TComparison comparison = CompareSubtrees(*a, a->RootNode(), *b, b->RootNode(), c.Options);
        EXPECT_EQ(JsonPatchText(comparison, *b), c.Patch) << c.What;
        TCompareOptions exact{true, true};
        // A case made with default options also goes round with them; the round trip below, with
        // order and number text counted, is made for every case. Both are possible because the
        // helper leaves a and b alone.
        if (!c.Options.MemberOrder && !c.Options.ExactNumberText)
            ExpectRoundTrip(*a, *b, {}, c.What);
        ExpectRoundTrip(*a, *b, exact, c.What);
    }
}

// Four edits, one of each kind, are told in the order gone, list, v, new. A is a node of the first
// store and B one of the second, so each must be looked up in its own store: the moved 4 is found
// by value through A and at row 0 through B.
TEST(JsonCompare, DifferencesNameTheirNodes)
{
    auto a = Read(R"({"keep":1,"gone":2,"list":[1,2,3,4],"v":"x"})");
    auto b = Read(R"({"keep":1,"list":[4,1,2,3],"v":"y","new":true})");
    const TComparison comparison = CompareSubtrees(*a, a->RootNode(), *b, b->RootNode());
    std::vector<TDifferenceKind> kinds;
    for (const TDifference& d : comparison.Differences)
        kinds.push_back(d.Kind);
    EXPECT_EQ(kinds, (std::vector<TDifferenceKind>{TDifferenceKind::Removed, TDifferenceKind::Moved,
                                                   TDifferenceKind::Changed, TDifferenceKind::Added}));
    EXPECT_EQ(a->Name(comparison.Differences[0].A), "gone");
    EXPECT_EQ(a->IntValue(comparison.Differences[1].A), 4);
    EXPECT_EQ(b->RowOf(comparison.Differences[1].B), 0u);
    EXPECT_EQ(b->Name(comparison.Differences[3].B), "new");
}

TEST(JsonCompare, LongArrayPastTheBoundStaysCorrect)
{
    // More edits than the alignment searches for: aligned by position in the middle, still exact.
    std::string a = "[";
    std::string b = "[";
    // Every third number is replaced by one found nowhere in the other array, 0 by 100000 and 3 by
    // 100003, which makes 1667 changed elements out of 5000, spread over the whole length.
    for (int i = 0; i < 5000; ++i) {
        a += (i ? "," : "") + std::to_string(i);
        b += (i ? "," : "") + std::to_string(i % 3 == 0 ? i + 100000 : i);
    }
    auto sa = Read(a + "]");
    auto sb = Read(b + "]");
    const TComparison comparison = CompareSubtrees(*sa, sa->RootNode(), *sb, sb->RootNode());
    EXPECT_EQ(comparison.ArraysAlignedByPosition, 1u);
    ExpectRoundTrip(*sa, *sb, {true, true}, "long array");
}

// --- Merge patches -------------------------------------------------------------------------------------

TEST(JsonCompare, MergePatchAndItsLimits)
{
    // Limits lists the paths where B holds a null, which a merge patch reads as "remove this
    // member": {"a":null} applied to {"a":1} leaves {}, not a null. WholeArrays lists arrays that
    // are sent complete because a merge patch cannot address elements, so [1,2,3] to [1,3,3]
    // repeats all three. An array that is the root itself is not listed.
    struct TCase {
        const char* A;
        const char* B;
        const char* Patch;
        std::vector<std::string> Limits;
        std::vector<std::string> WholeArrays;
    };
    const TCase cases[] = {
        {R"({"a":1,"b":2,"o":{"x":1,"y":2}})", R"({"a":1,"c":3,"o":{"x":1,"y":3}})", R"({"b":null,"c":3,"o":{"y":3}})", {}, {}},
        {R"({"a":[1,2,3]})", R"({"a":[1,3,3]})", R"({"a":[1,3,3]})", {}, {"/a"}},
        {R"({"a":1})", R"({"a":null})", R"({"a":null})", {"/a"}, {}},
        {R"({})", R"({"o":{"x":null,"y":1}})", R"({"o":{"x":null,"y":1}})", {"/o/x"}, {}},
        {R"({"a":1})", R"({"a":1})", "{}", {}, {}},
        {"[1]", "[2]", "[2]", {}, {}},
        {"[1]", R"({"k":null})", R"({"k":null})", {"/k"}, {}},
    };
    for (const TCase& c : cases) {
        auto a = Read(c.A);
        auto b = Read(c.B);
        const TMergePatch patch = MergePatchOf(*a, a->RootNode(), *b, b->RootNode());
        EXPECT_EQ(patch.Text, c.Patch) << c.A << " -> " << c.B;
        EXPECT_EQ(patch.Limits, c.Limits) << c.A << " -> " << c.B;
        EXPECT_EQ(patch.WholeArrays, c.WholeArrays) << c.A << " -> " << c.B;
        // What the patch can say, it says exactly.
        std::string error;
        // This changes a in place, so it has to come after the patch was computed from it.
        // Applying must succeed even when the patch has limits; equality with b is asked for only
        // when it is complete.
        ASSERT_TRUE(ApplyPatchText(*a, patch.Text, TPatchFormat::MergePatch, error)) << error;
        if (patch.Complete())
            EXPECT_TRUE(SubtreesEqual(*a, a->RootNode(), *b, b->RootNode())) << c.A << " -> " << c.B << ": " << Text(*a);
    }
}

// --- Applying ------------------------------------------------------------------------------------------

TEST(JsonPatchApply, FailureNamesTheOperationAndChangesNothing)
{
    auto doc = Read(R"({"a":{"b":2},"list":[1,2]})");
    const std::string before = Text(*doc);
    std::string error;
    // The first two operations are valid and would change the document; the third fails. The
    // message counts operations from 1, and the text afterwards must show neither the added "c"
    // nor the shortened list.
    EXPECT_FALSE(ApplyPatchText(*doc,
                                R"([{"op":"add","path":"/c","value":1},{"op":"remove","path":"/list/0"},
                                    {"op":"test","path":"/a/b","value":3}])",
                                TPatchFormat::JsonPatch, error));
    EXPECT_EQ(error, "Operation 3 (test) failed: /a/b is 2, not 3");
    EXPECT_EQ(Text(*doc), before);
    // The message names /x, the first part of the path that is missing, not the full path /x/y.
    EXPECT_FALSE(ApplyPatchText(*doc, R"([{"op":"remove","path":"/x/y"}])", TPatchFormat::JsonPatch, error));
    EXPECT_EQ(error, "Operation 1 (remove) failed: /x does not exist");
    // A patch that is an object where a list of operations is needed, and one that is cut off, are
    // both refused by return value; no exception reaches the caller.
    EXPECT_FALSE(ApplyPatchText(*doc, R"({"op":"remove"})", TPatchFormat::JsonPatch, error));
    EXPECT_FALSE(ApplyPatchText(*doc, "[1,", TPatchFormat::JsonPatch, error));
    EXPECT_TRUE(error.starts_with("The patch is not valid JSON")) << error;
    EXPECT_EQ(Text(*doc), before);
}

TEST(JsonPatchApply, DocumentStepUndoesInOne)
{
    THeadlessDocument headless;
    TJsonDocument& doc = headless.Doc;
    ASSERT_NE(doc.AddNodeFromText(NoNode, "root", R"({"a":1,"b":[1,2,3]})"), NoNode);
    // Starts from an empty history and a saved state, so that CanUndo() and Modified() below speak
    // for the patch alone.
    doc.ClearHistory();
    doc.MarkSaved();
    const std::string before = Text(doc.Store());
    std::string error;
    EXPECT_FALSE(doc.ApplyPatch(R"([{"op":"remove","path":"/a"},{"op":"test","path":"/b/0","value":5}])",
                                TPatchFormat::JsonPatch, error));
    EXPECT_EQ(error, "Operation 2 (test) failed: /b/0 is 1, not 5");
    EXPECT_EQ(Text(doc.Store()), before);
    EXPECT_FALSE(doc.CanUndo());
    EXPECT_FALSE(doc.Modified());
    // The "-" at the end of a path stands for the place after the last element: taking 1 out
    // leaves [2,3], and appending it gives [2,3,1]. Both operations form one undo step, so a
    // single Undo() restores the text and leaves nothing more to undo.
    ASSERT_TRUE(doc.ApplyPatch(R"([{"op":"remove","path":"/a"},{"op":"move","from":"/b/0","path":"/b/-"}])",
                               TPatchFormat::JsonPatch, error))
        << error;
    EXPECT_EQ(Text(doc.Store()), R"({"b":[2,3,1]})");
    EXPECT_EQ(doc.UndoCaption(), "Undo Apply patch");
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(Text(doc.Store()), before);
    EXPECT_FALSE(doc.CanUndo());
    ASSERT_TRUE(doc.ApplyPatch(R"({"a":null,"c":{"d":1}})", TPatchFormat::MergePatch, error)) << error;
    EXPECT_EQ(Text(doc.Store()), R"({"b":[1,2,3],"c":{"d":1}})");
}

// --- Properties ----------------------------------------------------------------------------------------

class TRandomJson {
public:
    // A fixed seed makes a failing round come back on the next run with the same standard library.
    // Documents and edits draw from the same generator, so an added or removed draw changes
    // everything after it.
    explicit TRandomJson(uint32_t seed) : FRandom(seed) {}
    std::string Value(int depth)
    {
        // At depth 0 the pick stops at 5, which leaves the scalars and ends the recursion.
        // Value(4) therefore nests at most four containers.
        const int pick = Int(0, depth <= 0 ? 5 : 8);
        switch (pick) {
        case 0: return "null";
        case 1: return Int(0, 1) ? "true" : "false";
        case 2: return std::to_string(Int(-3, 9));
        // 2.0 can meet the integer 2 from the case above: equal by value but different as text, so
        // the two settings of ExactNumberText give different results.
        case 3: return Int(0, 1) ? "1.5" : "2.0";
        case 4:
        case 5: return "\"" + std::string(1, char('a' + Int(0, 4))) + "\"";
        case 6:
        case 7: {
            std::string text = "[";
            const int n = Int(0, 6);
            for (int i = 0; i < n; ++i)
                text += (i ? "," : "") + Value(depth - 1);
            return text + "]";
        }
        default: {
            std::string text = "{";
            const int n = Int(0, 5);
            for (int i = 0; i < n; ++i)
                text += (i ? ",\"" : "\"") + std::string(1, char('k' + i * 2 + Int(0, 1))) + "\":" + Value(depth - 1);
            return text + "}";
        }
        }
    }
    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(FRandom); }

    // Random edits of a store: values changed, nodes removed, copied, moved among their siblings.
    void Edit(TNodeStore& store, int edits)
    {
        for (int e = 0; e < edits; ++e) {
            // The list is built anew for each edit, because the edit before may have deleted or
            // added nodes. The root is never deleted, so there is at least one node to pick from.
            std::vector<TNodeId> nodes;
            for (TNodeId n = store.RootNode(); n != NoNode; n = store.NextInTreeOrder(n))
                nodes.push_back(n);
            const TNodeId node = nodes[size_t(Int(0, int(nodes.size()) - 1))];
            const TNodeId parent = store.ParentOf(node);
            const bool inArray = store.Kind(parent) == jkArray;
            switch (Int(0, 3)) {
            case 0:
                // Other kinds are left as they are, so an edit may do nothing and the number of
                // edits is an upper bound. The kind is set first, so that the new text goes to a
                // string node.
                if (store.Kind(node) == jkString || store.Kind(node) == jkNumber) {
                    store.SetKind(node, jkString);
                    store.SetStringValue(node, "edit" + std::to_string(e));
                }
                break;
            case 1:
                if (node != store.RootNode())
                    store.DeleteNode(node);
                break;
            case 2:
                // The row may equal the child count, which appends. The copy equals its source, so
                // the comparison has to deal with repeated elements.
                if (inArray)
                    store.InsertNode(parent, uint32_t(Int(0, int(store.ChildCount(parent)))),
                                     CopySubtree(store, node, store, ""));
                break;
            default:
                if (inArray)
                    store.MoveNode(node, parent, uint32_t(Int(0, int(store.ChildCount(parent)))));
                break;
            }
        }
    }

private:
    std::mt19937 FRandom;
};

TEST(JsonCompareProperty, RandomPairsRoundTrip)
{
    TRandomJson random(20261218);
    for (int round = 0; round < 400; ++round) {
        auto a = Read(random.Value(4));
        // Odd rounds compare two unrelated documents; even rounds compare a document with a copy
        // that gets one to five edits, where a good alignment matters more.
        auto b = round % 2 ? Read(random.Value(4)) : Read(Text(*a));
        if (round % 2 == 0)
            random.Edit(*b, 1 + round % 5);
        // Taken before the merge patch below changes a; for the same reason that patch is the last
        // thing done with a in a round.
        const std::string what = Text(*a) + " -> " + Text(*b);
        ExpectRoundTrip(*a, *b, {}, what.c_str());
        ExpectRoundTrip(*a, *b, {true, true}, what.c_str());
        EXPECT_TRUE(CompareSubtrees(*a, a->RootNode(), *a, a->RootNode()).Equal());
        const TMergePatch merge = MergePatchOf(*a, a->RootNode(), *b, b->RootNode());
        std::string error;
        ASSERT_TRUE(ApplyPatchText(*a, merge.Text, TPatchFormat::MergePatch, error)) << error;
        if (merge.Complete())
            EXPECT_TRUE(SubtreesEqual(*a, a->RootNode(), *b, b->RootNode())) << what << " by " << merge.Text;
    }
}

TEST(JsonCompareProperty, CorporaWithRandomEditsRoundTrip)
{
    TRandomJson random(7);
    for (const char* name : {"twitter.json", "citm_catalog.json", "canada.json"}) {
        const std::string text = FileText(std::string(TREEBRACE_BENCH_DATA) + "/" + name);
        ASSERT_FALSE(text.empty()) << name;
        auto a = Read(text);
        // Before any edit, a real document compared with itself must give no operations. Each
        // round then starts from a newly read copy, so the edits do not pile up.
        EXPECT_TRUE(CompareSubtrees(*a, a->RootNode(), *a, a->RootNode()).Patch.empty()) << name;
        for (int round = 0; round < 3; ++round) {
            auto b = Read(text);
            random.Edit(*b, 20);
            ExpectRoundTrip(*a, *b, {true, true}, name);
        }
    }
}

TEST(JsonCompareProperty, ArrayMoveIsOneOperation)
{
    TRandomJson random(99);
    for (int round = 0; round < 50; ++round) {
        std::string text = "[";
        const int n = random.Int(2, 40);
        // Each element has its own id, so no two are equal and the moved one cannot be mistaken
        // for another.
        for (int i = 0; i < n; ++i)
            text += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + "}";
        auto a = Read(text + "]");
        auto b = Read(text + "]");
        const TNodeId array = b->RootNode();
        const uint32_t from = uint32_t(random.Int(0, n - 1));
        uint32_t to = uint32_t(random.Int(0, n));
        // The target row is counted before the element is taken out, so from and from + 1 both
        // leave it in place. Such a draw is replaced by 2 for the first element and 0 for the
        // others. With two elements, row 2 is the end and still a real move.
        if (to == from || to == from + 1)
            to = from == 0 ? 2 : 0;
        b->MoveNode(b->ChildAt(array, from), array, to);
        const TComparison comparison = CompareSubtrees(*a, a->RootNode(), *b, b->RootNode());
        ASSERT_EQ(comparison.Patch.size(), 1u) << JsonPatchText(comparison, *b);
        EXPECT_EQ(comparison.Patch[0].Op, TPatchOpKind::Move);
        ExpectRoundTrip(*a, *b, {true, true}, "move");
    }
}

}  // namespace

namespace {

// A comparison of two large documents runs on a worker; a change of either store stops it and makes
// the result stale.
TEST(DocumentComparison, LargeDocumentsCompareOnAWorker)
{
    std::string text = "[";
    for (int i = 0; i < 150000; ++i)
        text += (i ? "," : "") + std::to_string(i);
    THeadlessDocument left;
    THeadlessDocument right;
    ASSERT_NE(left.Doc.AddNodeFromText(NoNode, "root", text + "]"), NoNode);
    ASSERT_NE(right.Doc.AddNodeFromText(NoNode, "root", text + ",7]"), NoNode);
    // Declared after both documents, so it is destroyed before them.
    TDocumentComparison comparison(left.Doc, right.Doc);
    int staleCalls = 0;
    comparison.SetStaleHandler([&] { ++staleCalls; });
    // False here means that the result is not there yet, not that something failed: the arrays are
    // large enough for the worker. The result is waited for with Poll().
    ASSERT_FALSE(comparison.Start());
    ASSERT_TRUE(comparison.Running());
    while (!comparison.Poll())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(comparison.HasResult());
    EXPECT_FALSE(comparison.Stale());
    EXPECT_EQ(comparison.DifferenceCount(), 1u);
    EXPECT_EQ(comparison.JsonPatch(), R"([{"op":"add","path":"/150000","value":7}])");
    const std::optional<size_t> row = comparison.NextDifferenceRow(std::nullopt, false);
    ASSERT_TRUE(row);
    EXPECT_EQ(comparison.Rows()[*row].Status, TRowStatus::Added);

    // An edit while the worker runs stops it; the comparison is stale until started again.
    ASSERT_FALSE(comparison.Start());
    // The edit comes straight after Start(), without a Poll() between, so no result of this run
    // has been taken over. The stale handler has been called once in the whole test, for this
    // change.
    std::string error;
    ASSERT_TRUE(right.Doc.ApplyPatch(R"([{"op":"remove","path":"/150000"}])", TPatchFormat::JsonPatch, error)) << error;
    EXPECT_FALSE(comparison.Running());
    EXPECT_TRUE(comparison.Stale());
    EXPECT_EQ(staleCalls, 1);
    // With true, Start() returns with the comparison done, whatever the size, so the count can be
    // read without polling. The removed 7 was the one difference.
    ASSERT_TRUE(comparison.Start(true));
    EXPECT_EQ(comparison.DifferenceCount(), 0u);
    // Once one of its documents is forgotten the comparison cannot be started, and here false does
    // mean that.
    comparison.ForgetDocument(&right.Doc);
    EXPECT_FALSE(comparison.Start());
}

}  // namespace

namespace {

// A large file as the right side is read by the worker; a file that is no JSON is told by it.
TEST(DocumentComparison, LargeFileIsReadOnTheWorker)
{
    const std::string dir = ::testing::TempDir();
    std::string text = "[";
    for (int i = 0; i < 300000; ++i)
        text += (i ? "," : "") + std::to_string(i);
    THeadlessDocument left;
    ASSERT_NE(left.Doc.AddNodeFromText(NoNode, "root", text + "]"), NoNode);
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete before the comparison opens it.
    std::ofstream(dir + "/compare-right.json", std::ios::binary) << text << ",1]";
    std::ofstream(dir + "/compare-broken.json", std::ios::binary) << text << ",";
    for (const char* name : {"compare-right.json", "compare-broken.json"}) {
        std::string error;
        std::unique_ptr<TDocumentComparison> comparison = TDocumentComparison::WithFile(left.Doc, dir + "/" + name, error);
        ASSERT_TRUE(comparison) << error;
        // Creating the comparison succeeds for the broken file as well, because its content is not
        // read yet; there is no right store until the worker has made one.
        EXPECT_EQ(comparison->RightStore(), nullptr);
        ASSERT_FALSE(comparison->Start());
        while (!comparison->Poll())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (std::string(name) == "compare-right.json") {
            EXPECT_TRUE(comparison->Failure().empty()) << comparison->Failure();
            ASSERT_NE(comparison->RightStore(), nullptr);
            EXPECT_EQ(comparison->JsonPatch(), R"([{"op":"add","path":"/300000","value":1}])");
            ASSERT_TRUE(comparison->Start(true));
            EXPECT_EQ(comparison->DifferenceCount(), 1u);
        } else {
            // Poll() also ends the wait when reading failed. The reason is then in Failure(), and
            // there is no result to ask for.
            EXPECT_TRUE(comparison->Failure().starts_with("The file")) << comparison->Failure();
            EXPECT_FALSE(comparison->HasResult());
        }
    }
}

}  // namespace
