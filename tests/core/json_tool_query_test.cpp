// treebrace-json --query: the results as one JSON array or one line each, the exit codes, and a query
// that is not well-formed refused before any file is read.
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

// A file that cannot be opened reads as an empty text. Binary mode keeps the bytes as the tool
// wrote them.
std::string ReadBytes(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

TEST(JsonToolQuery, ResultsLayoutsAndExitCodes)
{
    const fs::path dir = fs::temp_directory_path() / ("treebrace-json-query-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "doc.json", std::ios::binary)
        << R"({"store":{"book":[{"price":8,"t":"a"},{"price":12,"t":"b\nc"}],"it's":18446744073709551615}})";
    // Exit code 0 means results, 1 a query without any, 2 a refused command line. The unclosed
    // query has 14 characters and the missing bracket is told at position 15, so positions count
    // from 1. With --paths a line break inside a string is printed as an escape, which keeps each
    // result on one line.
    const struct {
        std::string Args;
        int ExitCode;
        std::string Out;
        std::string Err;
    } cases[] = {
        {"--query='$..book[?@.price < 10]'", 0, "[\n\t{\n\t\t\"price\": 8,\n\t\t\"t\": \"a\"\n\t}\n]", ""},
        {"--query='$..price' --layout=compact", 0, "[8,12]", ""},
        {"--query='$..price' --indent=2", 0, "[\n  8,\n  12\n]", ""},
        {"--query='$..t' --paths=normalized", 0, "$['store']['book'][0]['t']\tString\ta\n$['store']['book'][1]['t']\tString\tb\\nc\n", ""},
        {"--query='$.store[?@ > 18446744073709551614]' --paths=normalized", 0,
         "$['store']['it\\'s']\tInteger\t18446744073709551615\n", ""},
        {"--query='$..t' --paths=dot", 0, "$.store.book[0].t\tString\ta\n$.store.book[1].t\tString\tb\\nc\n", ""},
        {"--query='$..x' --layout=compact", 1, "[]", ""},
        {"--query='$..x' --paths=dot", 1, "", ""},
        {"--query='$.store.book[0'", 2, "", "treebrace-json: Expected ']' at position 15\nTry 'treebrace-json --help'.\n"},
        {"--query='$' --stats", 2, "", "treebrace-json: option --query cannot be combined with --check or --stats\n"
                                       "Try 'treebrace-json --help'.\n"},
        {"--paths=normalized", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args);
        // Paths stand in single quotes for the shell, and each stream goes to its own file so that
        // results and messages can be compared apart.
        const std::string cmd = std::string("'") + TREEBRACE_JSON_TOOL + "' " + c.Args + " '" + (dir / "doc.json").string() +
                                "' >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
        const int status = std::system(cmd.c_str());
        // A tool ended by a signal has no exit code; -1 stands for that and matches no row.
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.ExitCode);
        // Without a query this option lists the whole document, so the row looks for one line of
        // it instead of comparing everything.
        if (c.Args == "--paths=normalized")
            EXPECT_NE(ReadBytes(dir / "out").find("$['store']['it\\'s']\tInteger\t"), std::string::npos);
        else
            EXPECT_EQ(ReadBytes(dir / "out"), c.Out);
        EXPECT_EQ(ReadBytes(dir / "err"), c.Err);
    }
    std::error_code ec;
    // With an error code passed in, a failed removal is ignored and does not throw.
    fs::remove_all(dir, ec);
}
