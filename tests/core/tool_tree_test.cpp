// treebrace-json's tree outputs: --stats and --paths, and documents that go through the node store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Drives the built tool through the shell and checks its statistics, path listings, compact output
// and exit statuses. Run stores the given input in a file, redirects all three standard streams to
// files in a scratch folder and returns what the tool left there. Most tests feed one shared
// document through standard input; the statistics test also passes it as a file, to compare how
// the report names its source. Unlike a test that changes the working directory, paths here are
// absolute.
struct TTreeToolRun {
    int ExitCode;
    std::string Out;
    std::string Err;
};

class TreeToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FDir = fs::temp_directory_path() / ("treebrace-tree-tool-" + std::to_string(getpid()));
        fs::create_directories(FDir);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(FDir, ec);
    }
    fs::path Write(const std::string& name, const std::string& bytes)
    {
        const fs::path p = FDir / name;
        // Binary mode keeps the bytes exact, and the temporary stream closes here, before the path
        // is handed to the tool.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string Read(const fs::path& p)
    {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Runs the tool with `args` (quoted for the shell) and `input` on standard input.
    TTreeToolRun Run(const std::string& args, const std::string& input = "")
    {
        // Written on every call, even when empty: the tool then meets end of file at once instead
        // of waiting for a terminal, and never sees the input of an earlier run.
        const fs::path in = Write("stdin.json", input);
        const fs::path out = FDir / "out.txt";
        const fs::path err = FDir / "err.txt";
        // The shell splits this line, so args must carry its own quotes around file names; the
        // paths added here are quoted already.
        const std::string cmd = std::string("'") + TREEBRACE_JSON_TOOL + "' " + args + " <'" + in.string() +
                                "' >'" + out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(out), Read(err)};
    }

    fs::path FDir;
};

// The doubled backslashes leave JSON escapes in the text, so one name and one string value hold
// line breaks only after parsing. The big integer fits only an unsigned 64-bit type.
const char* const ToolDocument =
    "{\"ab\": \"xyz\", \"c\": [1, 2.5, true, null], \"line\\nbreak\": \"two\\r\\nlines\", "
    "\"big\": 18446744073709551615, \"o\": {}}";

}  // namespace

TEST_F(TreeToolTest, StatsNameTheFileAsGiven)
{
    const fs::path file = Write("doc.json", ToolDocument);
    // Lengths count decoded text: the names give 2 + 1 + 10 + 3 + 1 = 17, with the line break as
    // one byte, and the strings give 3 + 10 = 13. The root is level 1, its array and the empty
    // object level 2.
    const std::string expectedCounts =
        "Node: $\n"
        "\n"
        "total nodes:              10\n"
        "object nodes:             2\n"
        "array nodes:              1\n"
        "string nodes:             2\n"
        "float nodes:              1\n"
        "int nodes:                2\n"
        "bool nodes:               1\n"
        "null nodes:               1\n"
        "\n"
        "named nodes (keys):       5\n"
        "total names length:       17\n"
        "string vals total length: 13\n"
        "\n"
        "maximum nesting level:    2\n";
    const TTreeToolRun named = Run("--stats '" + file.string() + "'");
    EXPECT_EQ(named.ExitCode, 0);
    EXPECT_EQ(named.Out, "File: " + file.string() + "\n" + expectedCounts);
    EXPECT_EQ(named.Err, "");
    // Without a file argument the report names standard input as "-"; the rest must be identical.
    const TTreeToolRun piped = Run("--stats", ToolDocument);
    EXPECT_EQ(piped.Out, "File: -\n" + expectedCounts);
}

TEST_F(TreeToolTest, PathsInFourNotations)
{
    struct TCase {
        const char* Args;
        std::string Out;
    };
    // A row is path, type and value separated by tabs, with an empty value for containers. Line
    // breaks in names and values are printed as escapes, so a node stays on one row. The notation
    // may follow an equals sign or come as the next argument.
    const TCase cases[] = {
        {"--paths=dot",
         "$\tObject\t\n$.ab\tString\txyz\n$.c\tArray\t\n$.c[0]\tInteger\t1\n$.c[1]\tFloat\t2.5\n"
         "$.c[2]\tBool\ttrue\n$.c[3]\tNull\tnull\n$.line\\nbreak\tString\ttwo\\r\\nlines\n"
         "$.big\tInteger\t18446744073709551615\n$.o\tObject\t\n"},
        {"--paths bracket",
         "$\tObject\t\n$['ab']\tString\txyz\n$['c']\tArray\t\n$['c'][0]\tInteger\t1\n$['c'][1]\tFloat\t2.5\n"
         "$['c'][2]\tBool\ttrue\n$['c'][3]\tNull\tnull\n$['line\\nbreak']\tString\ttwo\\r\\nlines\n"
         "$['big']\tInteger\t18446744073709551615\n$['o']\tObject\t\n"},
        {"--paths=jsoncpp",
         "root\tObject\t\nroot[\"ab\"]\tString\txyz\nroot[\"c\"]\tArray\t\nroot[\"c\"][0]\tInteger\t1\n"
         "root[\"c\"][1]\tFloat\t2.5\nroot[\"c\"][2]\tBool\ttrue\nroot[\"c\"][3]\tNull\tnull\n"
         "root[\"line\\nbreak\"]\tString\ttwo\\r\\nlines\nroot[\"big\"]\tInteger\t18446744073709551615\n"
         "root[\"o\"]\tObject\t\n"},
        // The root node's pointer is the empty text.
        {"--paths=pointer",
         "\tObject\t\n/ab\tString\txyz\n/c\tArray\t\n/c/0\tInteger\t1\n/c/1\tFloat\t2.5\n"
         "/c/2\tBool\ttrue\n/c/3\tNull\tnull\n/line\\nbreak\tString\ttwo\\r\\nlines\n"
         "/big\tInteger\t18446744073709551615\n/o\tObject\t\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args);
        const TTreeToolRun r = Run(c.Args, ToolDocument);
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_EQ(r.Out, c.Out);
        EXPECT_EQ(r.Err, "");
    }
}

// The document goes through the tree nodes: numbers at the 64-bit edges and floats come back as
// they went in.
TEST_F(TreeToolTest, DocumentSurvivesTheNodeStore)
{
    const std::string text =
        "[18446744073709551615,9223372036854775807,-9223372036854775808,0,-0,1.5E-7,1E300,"
        "\"\\u00e9\\n\",{\"\":null,\"k\":[[],{}]},false]";
    const TTreeToolRun r = Run("--layout=compact", text);
    EXPECT_EQ(r.ExitCode, 0);
    // Floats may be spelled differently from the input, so the first output is fed back in: a
    // second pass must change nothing.
    const TTreeToolRun again = Run("--layout=compact", r.Out);
    EXPECT_EQ(again.Out, r.Out);
    // Searching backwards from position 0 can match only at the start. These integers must keep
    // their exact digits.
    EXPECT_EQ(r.Out.rfind("[18446744073709551615,9223372036854775807,-9223372036854775808,0,", 0), 0u);
}

TEST_F(TreeToolTest, ErrorsAndHelp)
{
    struct TCase {
        const char* Args;
        std::string Input;
        int ExitCode;
    };
    // Status 2 marks wrong arguments: an unknown or absent notation, or both outputs asked for, in
    // either order. Status 1 marks text that is refused, a repeated member name included, and 3
    // marks input that is empty or only whitespace.
    const TCase cases[] = {
        {"--paths=xml", "[]", 2},
        {"--paths", "[]", 2},
        {"--stats --paths=dot", "[]", 2},
        {"--paths=dot --stats", "[]", 2},
        {"--stats", "[1,", 1},
        {"--paths=dot", "{\"a\":1,\"a\":2}", 1},
        {"--stats", " ", 3},
        {"--paths=dot", "", 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args);
        const TTreeToolRun r = Run(c.Args, c.Input);
        EXPECT_EQ(r.ExitCode, c.ExitCode);
        // A refused run prints nothing to standard output, so a pipe never receives half a
        // listing.
        EXPECT_EQ(r.Out, "");
    }
    const TTreeToolRun help = Run("--help");
    // Only these fragments are looked for, so the rest of the help text can change freely.
    EXPECT_NE(help.Out.find("--stats"), std::string::npos);
    EXPECT_NE(help.Out.find("--paths=dot|bracket|jsoncpp"), std::string::npos);
}
