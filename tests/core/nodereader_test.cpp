// Reading text straight into nodes gives exactly the nodes and the refusals of the value tree path.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DocumentFakes.h"
#include "TempDir.h"
#include "base/FileBytes.h"
#include "editor/io/NodeTreeReader.h"
#include "json/JsonParser.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every record of the tree in tree order, with the texts generated in both layouts.
struct TStoreImage {
    size_t NodeCount = 0;
    std::vector<std::string> Records;
    std::string Compact;
    std::string Tabbed;
};

// `tabbed`: also the tab-formatted text (whose indentation grows with the square of the depth).
TStoreImage ImageOf(TJsonDocument& doc, bool tabbed)
{
    TStoreImage image;
    const TNodeStore& store = doc.Store();
    image.NodeCount = store.NodeCount();
    for (TNodeId n = store.RootNode(); n != NoNode; n = store.NextInTreeOrder(n)) {
        const TTreeData d = store.Data(n);
        char num[64];
        std::snprintf(num, sizeof num, "%lld %a", static_cast<long long>(d.IntValue), d.FloatValue);
        image.Records.push_back(std::to_string(int(d.Kind)) + "|" + d.Name +
                                "|" + d.StringValue + "|" + num + "|" + std::to_string(d.IsFloat) +
                                std::to_string(d.IsUnsigned) + "|" + std::to_string(store.ChildCount(n)));
    }
    TJsonEditorOptions options;
    options.GenerateFormatted = false;
    doc.SetOptions(options);
    image.Compact = doc.GetNodeJsonText(store.RootNode());
    if (tabbed) {
        options.GenerateFormatted = true;
        doc.SetOptions(options);
        image.Tabbed = doc.GetNodeJsonText(store.RootNode());
    }
    return image;
}

// Both ways of opening `text`: through the value tree, and straight into nodes (the document's own
// SetTreeFromText and AddNodeFromText). The error texts are those of the reader ("" for none).
struct TBothWays {
    std::string ValueError;
    std::string DirectError;
    std::string AddError;
    bool ValueHasTree = false;
    bool DirectHasTree = false;
    TStoreImage Value;
    TStoreImage Direct;
    TStoreImage Added;
};

TBothWays OpenBothWays(const std::string& text, bool tabbed = true)
{
    TBothWays r;
    TDocumentFixture a;
    try {
        std::unique_ptr<TJSONData> value = ParseJsonText(text);
        if (value) {
            a.Doc.AddNodeFromJson(NoNode, "root", *value);
            r.ValueHasTree = true;
        }
    } catch (const std::exception& e) {
        r.ValueError = e.what();
    }
    r.Value = ImageOf(a.Doc, tabbed);

    TDocumentFixture b;
    r.DirectHasTree = b.Doc.SetTreeFromText(text);
    if (!b.Ui.Asked.empty())
        r.DirectError = b.Ui.Asked.front().Text;
    r.Direct = ImageOf(b.Doc, tabbed);

    TDocumentFixture c;
    try {
        c.Doc.AddNodeFromText(NoNode, "root", text);
    } catch (const std::exception& e) {
        r.AddError = e.what();
    }
    r.Added = ImageOf(c.Doc, tabbed);
    EXPECT_EQ(c.Doc.Filter().NodeCount, c.Doc.Store().NodeCount());
    return r;
}

void ExpectSameImage(const TStoreImage& a, const TStoreImage& b)
{
    EXPECT_EQ(a.NodeCount, b.NodeCount);
    EXPECT_EQ(a.Records, b.Records);
    EXPECT_EQ(a.Compact, b.Compact);
    EXPECT_EQ(a.Tabbed, b.Tabbed);
}

std::string Nested(size_t depth, const char* open, const char* close, const char* inner = "")
{
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

std::string BenchDataDir()
{
    if (const char* env = std::getenv("TREEBRACE_BENCH_DATA"))
        return env;
    // The shared data folder stands beside the working tree.
    return std::string(TREEBRACE_TEST_DATA) + "/../../../shared/bench-data";
}

// `text` read into a store on one thread and on two: the same error, or the same records under the
// same ids.
void ExpectSameReadOnOneAndTwoThreads(std::string_view text)
{
    TNodeStore stores[2];
    std::string errors[2];
    const TReaderThreads ways[2] = {TReaderThreads::One, TReaderThreads::Two};
    for (int i = 0; i < 2; ++i) {
        try {
            (void)ReadJsonIntoStore(stores[i], text, "root", nullptr, 0, ways[i]);
        } catch (const std::exception& e) {
            errors[i] = e.what();
        }
    }
    EXPECT_EQ(errors[1], errors[0]);
    const TNodeStore& a = stores[0];
    const TNodeStore& b = stores[1];
    ASSERT_EQ(b.NodeCount(), a.NodeCount());
    ASSERT_EQ(b.IdBound(), a.IdBound());
    size_t differing = 0;
    for (TNodeId n = 2; n < a.IdBound(); ++n) {
        if (a.IsValid(n) != b.IsValid(n)) {
            ++differing;
            continue;
        }
        if (!a.IsValid(n))
            continue;
        const TTreeData x = a.Data(n);
        const TTreeData y = b.Data(n);
        differing += x.Kind != y.Kind || x.Name != y.Name || x.StringValue != y.StringValue ||
                     x.IntValue != y.IntValue || std::memcmp(&x.FloatValue, &y.FloatValue, sizeof(double)) != 0 ||
                     x.IsFloat != y.IsFloat || x.IsUnsigned != y.IsUnsigned || a.ParentOf(n) != b.ParentOf(n) ||
                     a.RowOf(n) != b.RowOf(n) || a.ChildCount(n) != b.ChildCount(n);
    }
    EXPECT_EQ(differing, 0u);
}

}  // namespace

TEST(NodeReader, SameNodesAsTheValueTreeForTrickyTexts)
{
    const std::vector<std::string> texts = {
        // Every boundary of the number classes.
        "[2147483647, 2147483648, -2147483648, -2147483649, 9223372036854775807, 9223372036854775808,"
        " -9223372036854775808, -9223372036854775809, 18446744073709551615, 18446744073709551616]",
        "[0, -0, -0.0, 0.0, .5, -.5, 007, 1E2, 1e-400, 123456789012345678901234567890, 0.1, 1e22, 1e23,"
        " 2.2250738585072014e-308, 4.9e-324, 1.7976931348623157e308, 12345678901234567890.5, 1.5e-7]",
        "{\"a\": 1e-400, \"b\": 5e-324, \"c\": 0.30000000000000004, \"d\": 1e+20}",
        // Strings: escapes, surrogates (paired, lone, reversed), quotes of both kinds, raw controls.
        R"(["\"\\\/\b\f\n\r\t", "\u0041\u00e9\u20AC\uD83D\uDE00", "\uD800", "\uDC00x", "\uD800\u0041", 'single "q"',)"
        "\"raw\ttab\", \"\", \"abcd\", \"abcde\"]",
        // Names: bare words, empty, short and long, repeated across objects, the same in nested objects.
        "{a: 1, \"\": 2, \"abcd\": {\"abcd\": 3}, \"x\": [{\"n\": 1}, {\"n\": 2}], "
        "\"a-very-long-member-name-that-is-longer-than-sixty-four-bytes-to-skip-interning\": true}",
        // Keywords in any case, nulls, empty containers, nothing after the value is examined.
        "[TRUE, False, NULL, null, {}, [], [[]], [{}]]",
        "{\"a\": 1} trailing garbage ]]]",
        "[1, 2] [3]",
        "  \"just a string\"  ",
        "42",
        "-1.5",
        "true",
        "null",
        // A large object (names checked through a set), with nested containers.
        [] {
            std::string t = "{";
            for (int i = 0; i < 300; ++i)
                t += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\": [" + std::to_string(i) + ", {}]";
            return t + "}";
        }(),
        // Nesting at the limit.
        Nested(kJsonMaxDepth, "[", "]"),
        Nested(kJsonMaxDepth, "{\"a\":", "}", "null"),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 120));
        const TBothWays r = OpenBothWays(text, text.size() < 100000);
        EXPECT_EQ(r.ValueError, "");
        EXPECT_EQ(r.AddError, "");
        EXPECT_TRUE(r.ValueHasTree);
        EXPECT_TRUE(r.DirectHasTree);
        ExpectSameImage(r.Value, r.Direct);
        ExpectSameImage(r.Value, r.Added);
    }
}

TEST(NodeReader, SameRefusalsAsTheValueTree)
{
    std::vector<std::string> texts = {
        "{\"a\": 1, \"a\": 2}",
        "{\"a\": 1, \"b\": {\"a\": 1, \"a\": [1]}}",
        "{\"a\": 1, \"a\": {}}",
        "{\"a\": 1, \"a\": x}",          // the value's own error comes first
        "{\"a\": 1, \"a\": 1e400}",      // so does the number's
        "{\"a\": 1, \"a\"}",
        "[1e400]",
        "[-1e400]",
        "{\"a\": [1, 2,, 3]}",
        "[1, 2",
        "{\"a\" 1}",
        "{\"a\": 1,}",
        "[1 2]",
        "{1: 2}",
        "\"unterminated",
        "\"bad \\x escape\"",
        "\"bad \\u12G4\"",
        "[-]",
        "[1.]",
        "[1e]",
        "[01x]",
        "@",
        "[tru]",
        "{\n  \"a\": [\n    1,\n    2 3\n  ]\n}",
        Nested(kJsonMaxDepth + 1, "[", "]"),
        Nested(kJsonMaxDepth + 1, "{\"a\":", "}", "null"),
    };
    // A large object with a repeated name far from the first one.
    std::string large = "{";
    for (int i = 0; i < 200; ++i)
        large += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
    texts.push_back(large + "\"k7\": 0}");
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 120));
        const TBothWays r = OpenBothWays(text, false);
        ASSERT_NE(r.ValueError, "");
        EXPECT_EQ(r.AddError, r.ValueError);
        EXPECT_EQ(r.DirectError, "Could not parse text as JSON.\n" + r.ValueError);
        EXPECT_FALSE(r.DirectHasTree);
        // Nothing is left behind: no node in either store.
        EXPECT_EQ(r.Direct.NodeCount, 0u);
        EXPECT_EQ(r.Added.NodeCount, 0u);
    }
}

// Texts of a MB and more are scanned on a second thread: the same nodes, and the same refusals
// (a repeated name, a bad number, a broken text) found far into the text, with nothing left behind.
TEST(NodeReader, LargeTextsGiveTheSameNodesAndRefusals)
{
    const std::string longEscaped = "\"" + std::string(70000, 'x') + "\\n\\u00e9" + std::string(10, 'y') + "\"";
    std::string text = "[";
    for (int i = 0; i < 12000; ++i) {
        const std::string n = std::to_string(i);
        text += "{\"id\": " + n + ", \"name\": \"item\\t" + n + "\", \"f\": " + n + ".25e-3, \"big\": 1844674407370955" +
                n + ", 'ok': TRUE, bare: null, \"tags\": [\"a\", \"\\\"q\\\"\", {}], \"nested\": {\"id\": -" + n +
                ", \"n\": [[], [" + n + "]]}},";
        if (i % 4000 == 1)
            text += longEscaped + ",";
    }
    ASSERT_GT(text.size(), size_t(1) << 20);
    {
        const TBothWays r = OpenBothWays(text + "\"end\"]", false);
        EXPECT_EQ(r.ValueError, "");
        EXPECT_EQ(r.AddError, "");
        EXPECT_TRUE(r.DirectHasTree);
        EXPECT_GT(r.Direct.NodeCount, 200000u);
        ExpectSameImage(r.Value, r.Direct);
        ExpectSameImage(r.Value, r.Added);
        ExpectSameReadOnOneAndTwoThreads(text + "\"end\"]");
    }
    for (const std::string& tail :
         {std::string("{\"a\": 1, \"b\": [2], \"a\": 3}]"), std::string("[1, 2, 1e400]]"), std::string("{\"a\": [1,, 2]}]"),
          std::string("\"unterminated")}) {
        SCOPED_TRACE(tail);
        const TBothWays r = OpenBothWays(text + tail, false);
        ASSERT_NE(r.ValueError, "");
        EXPECT_EQ(r.AddError, r.ValueError);
        EXPECT_EQ(r.DirectError, "Could not parse text as JSON.\n" + r.ValueError);
        EXPECT_EQ(r.Direct.NodeCount, 0u);
        EXPECT_EQ(r.Added.NodeCount, 0u);
        ExpectSameReadOnOneAndTwoThreads(text + tail);
    }
}

TEST(NodeReader, WhitespaceOnlyTextGivesNoValue)
{
    for (const std::string& text : std::vector<std::string>{"", " \n\t\r ", std::string("\0[1]", 4)}) {
        TDocumentFixture f;
        EXPECT_EQ(f.Doc.AddNodeFromText(NoNode, "root", text), NoNode);
        EXPECT_EQ(f.Doc.Store().NodeCount(), 0u);
        EXPECT_FALSE(f.Doc.SetTreeFromText(text));
        ASSERT_EQ(f.Ui.Asked.size(), 1u);
        EXPECT_EQ(f.Ui.Asked[0].Text, "Could not parse text as JSON.\nThe text holds no JSON value");
    }
}

TEST(NodeReader, RefusedTextKeepsTheDocument)
{
    TDocumentFixture f;
    f.Load("{\"keep\": [1, 2, {\"x\": \"y\"}]}");
    const std::string before = f.Doc.GetNodeJsonText(f.Doc.Store().RootNode());
    const size_t count = f.Doc.Store().NodeCount();
    f.Log.Lines.clear();
    EXPECT_FALSE(f.Doc.SetTreeFromText("{\"a\": [1, 2, {\"b\": 3, \"b\": 4}]}"));
    EXPECT_EQ(f.Doc.GetNodeJsonText(f.Doc.Store().RootNode()), before);
    EXPECT_EQ(f.Doc.Store().NodeCount(), count);
    EXPECT_EQ(f.Doc.Filter().NodeCount, count);
    EXPECT_FALSE(f.Doc.Modified());
    EXPECT_FALSE(f.Doc.TreeChanged());
    EXPECT_EQ(f.View.TextPageShown, 1);
    // A partly read document given into the document's own store is freed there again.
    EXPECT_THROW(f.Doc.AddNodeFromText(NoNode, "extra", "[1, [2, {\"c\": 3}], 4e999]"), EJSONParser);
    EXPECT_EQ(f.Doc.Store().NodeCount(), count);
    EXPECT_EQ(f.Doc.Filter().NodeCount, count);
    EXPECT_FALSE(f.Doc.Modified());

    // A good text then replaces the tree completely, with the usual log lines.
    f.Log.Lines.clear();
    EXPECT_TRUE(f.Doc.SetTreeFromText("[true]"));
    EXPECT_EQ(f.Log.Lines, (std::vector<std::string>{"SetTreeFromText start, length = 6",
                                                     "SetTreeFromText: JSON parsed", "SetTreeFromText end"}));
    EXPECT_EQ(f.Doc.Store().NodeCount(), 2u);
    EXPECT_EQ(f.Doc.Filter().NodeCount, 2u);
    EXPECT_EQ(f.Doc.Store().Focused(), f.Doc.Store().RootNode());
    EXPECT_EQ(f.Doc.Store().Name(f.Doc.Store().RootNode()), "root");
}

TEST(NodeReader, SameNodesAsTheValueTreeForTheCorpora)
{
    const std::string dir = BenchDataDir();
    int read = 0;
    for (const char* name : {"canada", "citm_catalog", "twitter"}) {
        std::string text;
        if (!ReadFileBytes(dir + "/" + name + ".json", text).empty())
            continue;
        SCOPED_TRACE(name);
        ++read;
        const TBothWays r = OpenBothWays(text);
        EXPECT_EQ(r.ValueError, "");
        EXPECT_TRUE(r.DirectHasTree);
        EXPECT_GT(r.Value.NodeCount, 1000u);
        ExpectSameImage(r.Value, r.Direct);
        ExpectSameImage(r.Value, r.Added);
    }
    if (read == 0)
        GTEST_SKIP() << "no corpus in " << dir;
}

// A document is read only from a regular file (or a link to one): a FIFO without a writer, /dev/zero
// or a directory is refused at once with the reason, never waited on or read without end.
TEST(NodeReader, ReadRegularFileBytesRefusesSpecialFiles)
{
    const TTempDir temp("nodereader-special");
    const std::string dir = temp.Path.string();
    const std::string fifo = dir + "/pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string regular = dir + "/doc.json";
    std::ofstream(regular, std::ios::binary) << "[1]";
    std::filesystem::create_symlink(regular, dir + "/link.json");
    std::filesystem::create_symlink(fifo, dir + "/fifo-link.json");

    const struct {
        std::string Path;
        std::string Error;
        std::string Content;
    } cases[] = {
        {regular, "", "[1]"},
        {dir + "/link.json", "", "[1]"},
        {fifo, "Not a regular file (a named pipe)", ""},
        {dir + "/fifo-link.json", "Not a regular file (a named pipe)", ""},
        {"/dev/zero", "Not a regular file (a character device)", ""},
        {"/dev/null", "Not a regular file (a character device)", ""},
        {dir, "Is a directory", ""},
        {dir + "/missing.json", "No such file or directory", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        std::string content = "old";
        EXPECT_EQ(ReadRegularFileBytes(c.Path, content), c.Error);
        EXPECT_EQ(content, c.Content);
    }
}

TEST(NodeReader, ReadFileBytesReadsWholeFilesAndTellsWhy)
{
    const TTempDir dir("nodereader-bytes");
    const std::string path = (dir.Path / "bytes.json").string();
    std::string expected(300000, 'x');
    for (size_t i = 0; i < expected.size(); i += 97)
        expected[i] = char(i % 251);
    {
        std::ofstream out(path, std::ios::binary);
        out << expected;
    }
    std::string content = "old";
    EXPECT_EQ(ReadFileBytes(path, content), "");
    EXPECT_TRUE(content == expected);
    TFileBytes mapped;
    EXPECT_EQ(ReadFileBytes(path, mapped), "");
    EXPECT_TRUE(mapped.View() == expected);
    // A file large enough for a mapping of its own.
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (size_t written = 0; written < TFileBytes::MappedFromSize + 1; written += expected.size())
            out << expected;
    }
    EXPECT_EQ(ReadFileBytes(path, mapped), "");
    ASSERT_GT(mapped.Size(), TFileBytes::MappedFromSize);
    EXPECT_TRUE(mapped.View().substr(0, expected.size()) == expected);
    EXPECT_TRUE(mapped.View().substr(mapped.Size() - expected.size()) == expected);
    // A file of no known size is read to its end.
    EXPECT_EQ(ReadFileBytes("/proc/self/status", content), "");
    EXPECT_NE(content.find("Name:"), std::string::npos);
    EXPECT_EQ(ReadFileBytes("/proc/self/status", mapped), "");
    EXPECT_NE(mapped.View().find("Name:"), std::string::npos);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
    }
    EXPECT_EQ(ReadFileBytes(path, content), "");
    EXPECT_EQ(content, "");
    std::remove(path.c_str());
    content = "old";
    EXPECT_EQ(ReadFileBytes(path, content), "No such file or directory");
    EXPECT_EQ(content, "");
    EXPECT_EQ(ReadFileBytes(path, mapped), "No such file or directory");
    EXPECT_EQ(mapped.Size(), 0u);
    EXPECT_EQ(ReadFileBytes(::testing::TempDir(), content), "Is a directory");
}

// A large file is mapped, not copied. Another program that shortens it while it is read must not
// stop the program (SIGBUS on the pages past the new end): those bytes read as zeros, the bytes are
// marked as not the file's, and opening the file as a document refuses them.
TEST(NodeReader, FileShortenedWhileMappedIsNoCrash)
{
    TTempDir dir("nodereader-shortened");
    std::string text = "[";
    while (text.size() < TFileBytes::MappedFromSize + 100000)
        text += "\"0123456789abcdef\",";
    text += "1]";
    const std::string path = dir.Write("shortened.json", text);
    {
        TFileBytes bytes;
        ASSERT_EQ(ReadFileBytes(path, bytes), "");
        ASSERT_EQ(bytes.Size(), text.size());
        EXPECT_TRUE(bytes.Intact());
        EXPECT_TRUE(bytes.View() == text);
    }
    {
        TFileBytes bytes;
        ASSERT_EQ(ReadFileBytes(path, bytes), "");
        // Shortened at a page's end: the next page is gone, not zero-filled by the kernel.
        const size_t kept = 4 * size_t(::sysconf(_SC_PAGESIZE));
        ASSERT_EQ(::truncate(path.c_str(), off_t(kept)), 0);
        const std::string_view view = bytes.View();
        ASSERT_EQ(view.size(), text.size());  // the mapping keeps its length
        // The reader meets the missing pages first (on its scanning thread): the zeros end the text.
        TNodeStore store;
        EXPECT_ANY_THROW((void)ReadJsonIntoStore(store, view, "root", nullptr, 0, TReaderThreads::Two));
        EXPECT_EQ(store.NodeCount(), 0u);
        EXPECT_FALSE(bytes.Intact());
        EXPECT_EQ(view.substr(0, kept), std::string_view(text).substr(0, kept));
        size_t nonZero = 0;
        for (size_t i = kept; i < view.size(); ++i)
            nonZero += view[i] != 0;
        EXPECT_EQ(nonZero, 0u);
    }
    {
        // The next mapping is guarded afresh.
        dir.Write("shortened.json", text);
        TFileBytes bytes;
        ASSERT_EQ(ReadFileBytes(path, bytes), "");
        EXPECT_TRUE(bytes.Intact());
        EXPECT_TRUE(bytes.View() == text);
    }
}

// The guard takes only the faults of the mappings it reads: a SIGBUS anywhere else (another mapping
// whose file was shortened, or one sent by another process) still ends the program.
// Each death statement runs in a child that runs this test again from its start, in a folder of its
// own, and dies without running destructors: it removes its folder before the fault. The children's
// folders are made in one of this test's (TMPDIR passes to them), which must be left empty.
TEST(NodeReaderDeathTest, OtherBusErrorsStillEndTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TTempDir dir("nodereader-bus");
    const std::string path = dir.Write("guarded.json", std::string(TFileBytes::MappedFromSize + 1, ' '));
    const std::string other = dir.Write("other.bin", std::string(size_t(1) << 20, 'x'));
    const std::filesystem::path children = dir.Path / "children";
    std::filesystem::create_directory(children);
    const TScopedTempDirVariable childrenTemp(children);
    const auto withGuard = [&](auto&& then) {
        TFileBytes bytes;  // a guarded mapping, so that the handler is in place
        const int fd = ::open(other.c_str(), O_RDWR);
        if (fd < 0 || !ReadFileBytes(path, bytes).empty())
            std::_Exit(0);  // no death: the test fails
        // The mapping and the open file outlive their names.
        std::filesystem::remove_all(dir.Path);
        then(fd);
    };
    EXPECT_DEATH(withGuard([](int) { ::raise(SIGBUS); }), "");
    EXPECT_DEATH(withGuard([](int fd) {
                     auto* p = static_cast<volatile char*>(
                         ::mmap(nullptr, size_t(1) << 20, PROT_READ, MAP_SHARED, fd, 0));
                     (void)!::ftruncate(fd, 0);
                     (void)p[size_t(1) << 19];
                     std::_Exit(0);
                 }),
                 "");
    for (const auto& left : std::filesystem::directory_iterator(children))
        ADD_FAILURE() << "left behind by a child: " << left.path();
}
