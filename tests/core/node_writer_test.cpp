// The JSON text written straight from the node store: byte for byte the value-tree writers' text of
// GetNodeJsonData in every layout, the refusals, the sinks, and saving a file streamed, cancelled or failing.
#include "base/FileBytes.h"
#include "base/FileReplace.h"
#include "editor/document/HeadlessDocument.h"
#include "editor/io/NodeJsonWriter.h"
#include "json/FpjsonUtils.h"
#include "json/JsonData.h"
#include "json/JsonParser.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Holds one document and produces its text in two ways: straight from the node store, and through
// the value tree that GetNodeJsonData builds. The value tree serves as the reference, so most
// tests need no expected text of their own.
class NodeWriterTest : public ::testing::Test {
protected:
    // The registration is made through a free function and outlives the fixture object, so
    // TearDown resets it to keep the float class from reaching other tests.
    void SetUp() override { RegisterValueClass(TJsonValueSlot::Float, TJSONFloatNumberCustom::Class); }
    void TearDown() override { ResetValueClasses(); }

    THeadlessDocument Headless;
    // A reference into Headless, which therefore has to be declared before it.
    TJsonDocument& Doc = Headless.Doc;
    TNodeStore& Store() { return Doc.Store(); }

    // Empties the store first, so that the new text becomes the root of a fresh document. A failed
    // assertion here returns from Load alone; the calling test carries on.
    void Load(std::string_view text)
    {
        Store().Clear();
        ASSERT_NE(Doc.AddNodeFromText(NoNode, "root", text), NoNode);
    }
    // The value-tree way: GetNodeJsonData written by the value-tree writers.
    std::string ValueTreeText(TNodeId node, bool formatted)
    {
        const std::unique_ptr<TJSONData> value = Doc.GetNodeJsonData(node);
        std::string out;
        // A node without a JSON value gives an empty text here, and the store writer is expected
        // to give the same.
        if (!value)
            return out;
        if (formatted) {
            std::string indent;
            WriteTabbedJson(*value, out, indent);
        } else {
            WriteCompactJson(*value, out);
        }
        return out;
    }
    // The space-indented layout of `node`, from the store and by the value tree.
    std::string NodeSpacedText(TNodeId node, size_t width)
    {
        std::string text;
        TStringJsonSink sink(text);
        WriteNodeJsonLayout(Store(), node, TJsonLayout::Spaced, {0, width}, sink, TMemberNames::Check);
        return text;
    }
    std::string ValueTreeSpacedText(TNodeId node, size_t width)
    {
        const std::unique_ptr<TJSONData> value = Doc.GetNodeJsonData(node);
        return value ? FormatSpacedJson(*value, int(width)) : std::string();
    }
    // Every layout of `node` and of each of its children, from the store and by the value tree.
    void ExpectSameTexts(TNodeId node, const std::string& what)
    {
        // The direct children are written as starting points too, which shows that a text begun at
        // an inner node is laid out like a document of its own and does not depend on where the
        // node sits.
        std::vector<TNodeId> nodes{node};
        for (TNodeId child : Store().Children(node))
            nodes.push_back(child);
        for (TNodeId n : nodes) {
            // An assertion ends the comparison at the first difference, and its message names the
            // node and the layout, which is enough to repeat the case.
            for (bool formatted : {false, true})
                ASSERT_EQ(NodeJsonText(Store(), n, formatted), ValueTreeText(n, formatted))
                    << what << ", node " << n << (formatted ? ", tab-indented" : ", compact");
            for (size_t width : {0, 3})
                ASSERT_EQ(NodeSpacedText(n, width), ValueTreeSpacedText(n, width))
                    << what << ", node " << n << ", spaced " << width;
        }
    }
};

// Records every piece the writer hands over.
class TRecordingSink : public IJsonTextSink {
public:
    // Counts calls as well as bytes. A count of 0 proves that a refusal came before any output,
    // and a count above a few proves that a large text was not handed over as one block.
    void Write(std::string_view bytes) override
    {
        Text.append(bytes);
        ++Pieces;
    }
    std::string Text;
    int Pieces = 0;
};

std::string ReadWholeFile(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as they are on disk, with no translation of line ends.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A random document: every kind, strings with escapes, control bytes and UTF-8, integers up to the
// 64-bit extremes (unsigned ones included), floats of every magnitude, empty and nested containers.
class TRandomDocument {
public:
    // The seed is the sole source of variety, so with the same standard library a seed named in a
    // failure message rebuilds the same document.
    explicit TRandomDocument(uint32_t seed) : FRandom(seed) {}

    std::string Make()
    {
        std::string out;
        Value(out, 0);
        return out;
    }

private:
    std::mt19937 FRandom;
    // Runs on through the whole document and is not restarted for each object, so no two members
    // anywhere share a number.
    int FMembers = 0;

    // The distribution includes both ends, hence n - 1. The argument must be at least 1, since 0
    // would wrap round to the largest 32-bit value.
    uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(FRandom); }

    std::string Text()
    {
        // Characters of several bytes are whole pieces, so joining pieces at random cannot cut one
        // in half and the text stays valid UTF-8.
        static const char* const kPieces[] = {"a", "name", "\"", "\\", "/", "\n", "\t", "\r", "\b", "\f",
                                              "\x01", "\x1f", "\x7f", "\xc3\xa9", "\xe2\x82\xac",
                                              "\xf0\x9f\x8c\xb2", " ", "0123456789abcdef", "x"};
        std::string text;
        // One text in four may have up to 39 pieces, the others up to 5. The empty text is
        // possible in both cases.
        const uint32_t length = Below(4) == 0 ? Below(40) : Below(6);
        for (uint32_t i = 0; i < length; ++i)
            text += kPieces[Below(std::size(kPieces))];
        return text;
    }
    static void Quoted(std::string& out, std::string_view text)
    {
        out += '"';
        out += EscapeJsonString(text);
        out += '"';
    }
    void Number(std::string& out)
    {
        switch (Below(6)) {
        case 0:
            // A draw covers 0 to 4294967295; taking away 2^31 shifts that to -2147483648 to
            // 2147483647. The 64-bit casts keep the subtraction from wrapping.
            out += std::to_string(int64_t(FRandom()) - int64_t(1u << 31));
            break;
        case 1: {
            // The ends of the signed range, the unsigned maximum, the first value past the signed
            // maximum, and zero with and without a sign.
            static const char* const kEdges[] = {"9223372036854775807", "-9223372036854775808",
                                                 "18446744073709551615", "9223372036854775808", "0", "-0"};
            out += kEdges[Below(std::size(kEdges))];
            break;
        }
        case 2:
            // Two 32-bit draws make one unsigned 64-bit value, so about half of the results lie
            // above the signed maximum.
            out += std::to_string(uint64_t(FRandom()) << 32 | FRandom());
            break;
        // Takes the picks 3, 4 and 5, so half of all numbers are doubles.
        default: {
            // A double of any magnitude, written so that it reads back exactly.
            const double mantissa = std::uniform_real_distribution<double>(-10, 10)(FRandom);
            // Scales by a power of two from 2^-200 to 2^199, so both tiny and huge values turn up.
            const double value = std::ldexp(mantissa, int(Below(400)) - 200);
            char buf[64];
            // Without a precision, to_chars writes the shortest digits that read back as the same
            // double. It adds no terminating zero, so the end has to be taken from r.ptr.
            const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
            out.append(buf, r.ptr);
            break;
        }
        }
    }
    void Value(std::string& out, int depth)
    {
        // The containers are picks 6 to 8. Below depth 6 they are no longer drawn, so a value at
        // depth 7 is a scalar and the recursion ends.
        const uint32_t pick = Below(depth > 6 ? 6 : 9);
        switch (pick) {
        case 0:
            out += "null";
            return;
        case 1:
            out += Below(2) ? "true" : "false";
            return;
        case 2:
        case 3:
            Quoted(out, Text());
            return;
        case 4:
        case 5:
            Number(out);
            return;
        case 6:
        case 7: {
            out += '[';
            const uint32_t count = Below(5);
            for (uint32_t i = 0; i < count; ++i) {
                if (i)
                    out += ',';
                Value(out, depth + 1);
            }
            out += ']';
            return;
        }
        default: {
            out += '{';
            const uint32_t count = Below(5);
            for (uint32_t i = 0; i < count; ++i) {
                if (i)
                    out += ',';
                // The number after the # keeps names apart even when Text() returns the same or an
                // empty string. A repeated name would make the writers refuse the document instead
                // of writing it.
                Quoted(out, Text() + "#" + std::to_string(FMembers++));  // unique names
                out += ':';
                Value(out, depth + 1);
            }
            out += '}';
            return;
        }
        }
    }
};

// The benchmark corpora (canada, citm_catalog, twitter) beside the repository, or where
// TREEBRACE_BENCH_DATA says; absent on a bare clone.
std::filesystem::path CorpusDirectory()
{
    // The variable wins without a look at the disk; the caller checks that the directory exists.
    if (const char* dir = std::getenv("TREEBRACE_BENCH_DATA"))
        return dir;
    const std::filesystem::path source = std::filesystem::path(TREEBRACE_TEST_DATA) / "../..";
    for (const char* candidate : {"../shared/bench-data", "../../shared/bench-data"})
        if (std::filesystem::is_directory(source / candidate))
            return source / candidate;
    // An empty path means that no corpus was found. The caller then goes on with the seeds alone.
    return {};
}

}  // namespace

TEST_F(NodeWriterTest, SameTextsAsTheValueTreeOnTheCorpora)
{
    std::vector<std::filesystem::path> files;
    const std::filesystem::path corpus = CorpusDirectory();
    if (!corpus.empty() && std::filesystem::is_directory(corpus))
        for (const auto& entry : std::filesystem::directory_iterator(corpus))
            if (entry.path().extension() == ".json")
                files.push_back(entry.path());
    // These seeds are required, unlike the corpora: directory_iterator throws if their folder does
    // not exist.
    const std::filesystem::path seeds = std::filesystem::path(TREEBRACE_TEST_DATA) / "../fuzz/corpus/json_roundtrip";
    for (const auto& entry : std::filesystem::directory_iterator(seeds))
        files.push_back(entry.path());
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        std::string text;
        // ReadFileBytes returns the error message, so an empty string means success.
        ASSERT_EQ(ReadFileBytes(file.string(), text), "") << file;
        Store().Clear();
        TNodeId root = NoNode;
        try {
            root = Doc.AddNodeFromText(NoNode, "root", text);
        } catch (const std::exception&) {
            continue;  // seeds that the reader refuses
        }
        if (root != NoNode)
            ExpectSameTexts(root, file.filename().string());
    }
}

TEST_F(NodeWriterTest, SameTextsAsTheValueTreeOnRandomDocuments)
{
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        TRandomDocument random(seed);
        const std::string text = random.Make();
        Load(text);
        ExpectSameTexts(Store().RootNode(), "seed " + std::to_string(seed));
        // The text reads back into the same document.
        for (bool formatted : {false, true}) {
            // The written text is loaded into a second, separate document and written again in the
            // same layout. Equal texts show that nothing was lost or changed on the way.
            const std::string written = NodeJsonText(Store(), Store().RootNode(), formatted);
            THeadlessDocument again;
            ASSERT_NE(again.Doc.AddNodeFromText(NoNode, "root", written), NoNode) << written;
            EXPECT_EQ(NodeJsonText(again.Doc.Store(), again.Doc.Store().RootNode(), formatted), written)
                << "seed " << seed;
        }
    }
}

// What editing leaves that no text gives: unknown kinds, kinds outside the enumeration (skipped with
// their subtree), a scalar still holding children, flipped float flags, values left in other fields.
TEST_F(NodeWriterTest, SameTextsForNodesOnlyEditingMakes)
{
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        TRandomDocument random(seed);
        Load(random.Make());
        // The edits draw from a generator of their own, so they do not depend on how many numbers
        // the document used up, and a seed still repeats both.
        std::mt19937 pick(seed);
        std::vector<TNodeId> nodes;
        // The ids are collected before the first edit, so that changed kinds cannot disturb the
        // walk through the tree.
        for (TNodeId n = Store().RootNode(); n != NoNode; n = Store().NextInTreeOrder(n))
            nodes.push_back(n);
        for (TNodeId n : nodes) {
            // Five of the twelve results edit the node; the other seven leave it alone, so edited
            // and ordinary nodes stand side by side in one document.
            switch (pick() % 12) {
            case 0:
                Store().SetKind(n, jkUnknown);
                break;
            case 1:
                // A node of this kind is skipped with its whole subtree, so at the root it would
                // leave nothing of the document to compare.
                if (n != Store().RootNode())
                    Store().SetKind(n, TJsonKind(9));
                break;
            case 2:
                Store().SetKind(n, jkBoolean);  // a container keeps its children, unwritten
                break;
            case 3:
                // Applies to nodes of any kind, not just to numbers, so the flag also ends up
                // where the writer should take no notice of it.
                Store().SetIsFloat(n, !Store().IsFloat(n));
                break;
            case 4:
                Store().SetKind(n, jkNumber);
                break;
            default:
                break;
            }
        }
        ExpectSameTexts(Store().RootNode(), "seed " + std::to_string(seed));
    }
}

TEST_F(NodeWriterTest, RepeatedNamesAreRefusedWithTheFirstOneNamed)
{
    struct TRename {
        // The way down from the root, one child index for each level: {2, 1} is the second child
        // of the third child.
        std::vector<uint32_t> Rows;
        const char* Name;
    };
    struct TCase {
        const char* Text;
        std::vector<TRename> Renames;
        const char* Expected;  // the name in the message; empty: no refusal
    };
    // Where a case holds two repetitions, the expected name shows the order of checking. In the
    // second case q becomes p and y becomes x; the inner x is reported, because the children of
    // the first member are reached before the outer q.
    const TCase cases[] = {
        {R"({"a":1,"b":2})", {{{1}, "a"}}, "a"},
        // The children of an earlier member are met before a later member of the outer object.
        {R"({"p":{"x":1,"y":2},"q":3})", {{{1}, "p"}, {{0, 1}, "x"}}, "x"},
        {R"({"a":1,"b":{"x":1,"y":2},"c":3})", {{{2}, "a"}, {{1, 1}, "x"}}, "x"},
        // ... and an earlier repetition of the outer object before a later member's children.
        {R"({"a":1,"b":2,"c":{"x":1,"y":2}})", {{{1}, "a"}, {{2, 1}, "x"}}, "a"},
        // Names under an array do not count.
        {R"([{"a":1},{"b":1}])", {{{1, 0}, "a"}}, ""},
        {R"({"k":[1,2,3]})", {{{0, 0}, "z"}, {{0, 1}, "z"}}, ""},
        // A wide object (checked through a table of names).
        {R"({"a":0,"b":1,"c":2,"d":3,"e":4,"f":5,"g":6,"h":7,"i":8,"j":9,"k":10,"l":{"m":1,"n":2}})",
         {{{11, 1}, "m"}, {{10}, "b"}}, "b"},
        {R"({"a":0,"b":1,"c":2,"d":3,"e":4,"f":5,"g":6,"h":7,"i":8,"j":9,"k":10,"l":11})", {}, ""},
    };
    for (const TCase& c : cases) {
        Load(c.Text);
        for (const TRename& rename : c.Renames) {
            TNodeId n = Store().RootNode();
            for (uint32_t row : rename.Rows)
                n = Store().ChildAt(n, row);
            Store().SetName(n, rename.Name);
        }
        // "(none)" stands for no exception, so a refusal and a success can be compared as plain
        // strings.
        std::string expected = "(none)";
        try {
            (void)Doc.GetNodeJsonData(Store().RootNode());
        } catch (const EJSON& e) {
            expected = e.what();
        }
        // The value tree's result is first held against the fixed message and then used as the
        // expectation for both layouts of the store writer. A failure here therefore points to the
        // value tree or the case, not to the store writer.
        EXPECT_EQ(expected, *c.Expected ? "Duplicate object member: \"" + std::string(c.Expected) + "\"" : "(none)")
            << c.Text;
        for (bool formatted : {false, true}) {
            std::string got = "(none)";
            try {
                (void)NodeJsonText(Store(), Store().RootNode(), formatted);
            } catch (const EJSON& e) {
                got = e.what();
            }
            EXPECT_EQ(got, expected) << c.Text;
        }
    }
    // A child of a kind that is not written does not count either.
    Load(R"({"a":1,"b":2})");
    Store().SetName(Store().ChildAt(Store().RootNode(), 1), "a");
    // The two members now share the name "a", but the second has a kind that is not written. The
    // text therefore holds one "a" and there is nothing to refuse.
    Store().SetKind(Store().ChildAt(Store().RootNode(), 1), TJsonKind(7));
    EXPECT_EQ(NodeJsonText(Store(), Store().RootNode(), false), R"({"a":1})");
}

TEST_F(NodeWriterTest, TooDeepTabbedLayoutIsRefusedBeforeAnyByte)
{
    // 12,000 arrays around one number make the 12,001 levels in the message. Each array indents
    // its two brackets by its own depth, which adds up to 12000 * 11999 TABs, and the number adds
    // 12,000 more: 144,000,000 bytes.
    const size_t depth = 12000;
    Load(std::string(depth, '[') + "1" + std::string(depth, ']'));
    TRecordingSink sink;
    try {
        WriteNodeJson(Store(), Store().RootNode(), true, sink);
        FAIL() << "the tab-indented text must be refused";
    } catch (const ETabbedLayoutTooLarge& e) {
        // rfind with position 0 matches at the start alone, so this compares the beginning of the
        // message and leaves the rest of it open.
        EXPECT_EQ(std::string(e.what()).rfind("The document is nested too deeply for the tab-indented layout: nested "
                                              "12001 levels deep, its text would hold 144000000 bytes of indentation.",
                                              0),
                  0u)
            << e.what();
    }
    EXPECT_EQ(sink.Pieces, 0);
    // The compact text of the same document has no indentation and is written: 12,000 brackets on
    // either side and one digit make 24,001 bytes.
    EXPECT_EQ(NodeJsonText(Store(), Store().RootNode(), false).size(), 2 * depth + 1);

    // A repeated name is reported first, as the value-tree way meets it before the layout.
    Load(std::string(depth, '[') + R"({"a":1,"b":2})" + std::string(depth, ']'));
    TNodeId object = Store().RootNode();
    // Each array has a single child, so following the first child leads straight down to the
    // object.
    while (Store().Kind(object) != jkObject)
        object = Store().FirstChild(object);
    Store().SetName(Store().ChildAt(object, 1), "a");
    try {
        WriteNodeJson(Store(), Store().RootNode(), true, sink);
        // This handler gives the wrong refusal a message of its own, so a change in the order of
        // the two checks is easy to recognise.
        FAIL() << "the repeated name must be refused";
    } catch (const ETabbedLayoutTooLarge&) {
        FAIL() << "the repeated name comes first";
    } catch (const EJSON& e) {
        EXPECT_STREQ(e.what(), "Duplicate object member: \"a\"");
    }
    // The same sink served both attempts, so the count covers the two refusals together.
    EXPECT_EQ(sink.Pieces, 0);
}

TEST_F(NodeWriterTest, LargeTextGoesOutInPiecesAndLongStringsWhole)
{
    // 300,000 elements, a 3 MiB string needing escapes, and a name of 1 MiB.
    std::string text = "{\"list\":[";
    for (int i = 0; i < 300000; ++i)
        text += (i ? ",\"" : "\"") + std::to_string(i) + "\\n\"";
    text += "],\"long\":\"";
    // Each round adds 12 bytes of JSON that stand for 6 characters, two of which have to be
    // escaped again on writing. The 393,216 rounds make about 4.5 MiB of source text in one
    // string.
    for (int i = 0; i < 3 * 1024 * 1024 / 8; ++i)
        text += "abc\\\"\\u0001x";
    text += "\",\"" + std::string(1 << 20, 'n') + "\":null}";
    Load(text);
    for (bool formatted : {false, true}) {
        // A new sink and a new progress object for each layout, since both keep adding up and the
        // second round would otherwise include the first.
        TRecordingSink sink;
        TProgress progress;
        WriteNodeJson(Store(), Store().RootNode(), formatted, sink, &progress);
        EXPECT_GT(sink.Pieces, 3);
        EXPECT_EQ(sink.Text, ValueTreeText(Store().RootNode(), formatted));
        // By the end the progress has counted each node of the store once, so the node count can
        // serve as the total.
        EXPECT_EQ(progress.Done(), Store().NodeCount());
    }
}

TEST_F(NodeWriterTest, LimitedSinkKeepsShortTextsOnly)
{
    Load(R"({"a":[1,2,3],"b":"text"})");
    const std::string whole = NodeJsonText(Store(), Store().RootNode(), false);
    // The limit is inclusive: a text of exactly that many bytes is kept whole, while one byte
    // less, tried below, makes the writer throw.
    for (size_t limit : {whole.size(), whole.size() + 100}) {
        TLimitedJsonSink sink(limit);
        WriteNodeJson(Store(), Store().RootNode(), false, sink);
        EXPECT_EQ(sink.Text(), whole);
    }
    TLimitedJsonSink shortSink(whole.size() - 1);
    EXPECT_THROW(WriteNodeJson(Store(), Store().RootNode(), false, shortSink), ETextTooLong);
    // A large document stops at the first piece past the limit.
    std::string large = "[";
    for (int i = 0; i < 400000; ++i)
        large += i ? ",12345" : "12345";
    Load(large + "]");
    TLimitedJsonSink limited(1000);
    EXPECT_THROW(WriteNodeJson(Store(), Store().RootNode(), true, limited), ETextTooLong);
    // After the exception the sink holds no more than its limit, so the piece that went past it
    // was not stored in full.
    EXPECT_LE(limited.Text().size(), 1000u);
}

// Gives each test a folder holding one file with known bytes, so that a save which fails can be
// checked for both a damaged target and files left behind.
class NodeWriterFileTest : public NodeWriterTest {
protected:
    void SetUp() override
    {
        // This override replaces the base version, so the float registration has to be called for
        // explicitly; TearDown does the same for the reset, in reverse order.
        NodeWriterTest::SetUp();
        // The process id keeps test programs that run at the same time apart. Ids are used again,
        // so a folder left by an earlier run is removed first.
        Dir = std::filesystem::temp_directory_path() / ("treebrace-node-writer-" + std::to_string(::getpid()));
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
        Target = Dir / "doc.json";
        std::ofstream(Target, std::ios::binary) << "old bytes";
    }
    void TearDown() override
    {
        std::filesystem::remove_all(Dir);
        NodeWriterTest::TearDown();
    }
    // The old file whole and nothing else in its folder.
    void ExpectOldFileOnly()
    {
        EXPECT_EQ(ReadWholeFile(Target), "old bytes");
        // Counting the entries catches a temporary file that was not removed, which the look at
        // the target alone would miss.
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(Dir)) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, 1u);
    }
    // Makes about 1.4 MB of compact text. The full-disk test depends on this size, because its
    // failure comes with the second write call and a short text might never get that far.
    void LoadLarge()
    {
        std::string text = "[";
        for (int i = 0; i < 200000; ++i)
            text += i ? ",\"item\"" : "\"item\"";
        Load(text + "]");
    }
    std::filesystem::path Dir;
    std::filesystem::path Target;
};

TEST_F(NodeWriterFileTest, StreamedFileHoldsTheText)
{
    LoadLarge();
    std::string error;
    // Null in place of the progress object means that nothing is reported and nothing can cancel
    // the save.
    ASSERT_TRUE(WriteNodeJsonFile(Target.string(), Store(), Store().RootNode(), true, nullptr, error)) << error;
    EXPECT_EQ(ReadWholeFile(Target), ValueTreeText(Store().RootNode(), true));
}

TEST_F(NodeWriterFileTest, CancelledSaveLeavesTheOldFile)
{
    LoadLarge();
    TProgress progress;
    // Cancelled before the save begins, so the writer meets the request on its own. It comes out
    // as an exception, not as a false result with an error text.
    progress.Cancel();
    std::string error;
    EXPECT_THROW((void)WriteNodeJsonFile(Target.string(), Store(), Store().RootNode(), false, &progress, error),
                 ECancelled);
    ExpectOldFileOnly();
    // Cancelled after some bytes reached the temporary file.
    EXPECT_THROW((void)WriteFileReplacing(
                     Target.string(),
                     [](IJsonTextSink& sink) {
                         // 3 MiB in one piece, followed by the exception from inside the callback.
                         // WriteFileReplacing has to remove its temporary file and let the
                         // exception through to the caller.
                         sink.Write(std::string(3 << 20, 'x'));
                         throw ECancelled();
                     },
                     error),
                 ECancelled);
    ExpectOldFileOnly();
}

TEST_F(NodeWriterFileTest, RefusedOrFailingSaveLeavesTheOldFile)
{
    // 12,000 empty nested arrays would need 12000 * 11999 = 143,988,000 bytes of indentation,
    // enough for the tab-indented layout to be refused.
    Load(std::string(12000, '[') + std::string(12000, ']'));
    std::string error;
    // The refusal passes through the file writer as its own exception type and is not turned into
    // a false result.
    EXPECT_THROW((void)WriteNodeJsonFile(Target.string(), Store(), Store().RootNode(), true, nullptr, error),
                 ETabbedLayoutTooLarge);
    ExpectOldFileOnly();

    // A full disk after the first piece.
    LoadLarge();
    TFileReplaceOptions options;
    options.Write = [](int fd, const void* data, size_t size) -> ssize_t {
        // The counter has to outlive a single call, since the first call must succeed and the
        // second must fail. It goes back to 0 on failure, ready for another save on the same
        // thread.
        static thread_local int calls = 0;
        if (++calls > 1) {
            calls = 0;
            // The message expected below ends with the system's text for this code, so errno must
            // be set before returning -1.
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, size);
    };
    // Unlike a refusal or a cancel, a failed write is reported by a false result and an error text
    // that names the target, not the temporary file.
    EXPECT_FALSE(WriteFileReplacing(
        Target.string(),
        [&](IJsonTextSink& sink) { WriteNodeJson(Store(), Store().RootNode(), false, sink); }, error, options));
    EXPECT_EQ(error, "Unable to write file \"" + Target.string() + "\": No space left on device");
    ExpectOldFileOnly();
}
