// The treebrace-json tool: layouts, standard input, exit codes and where messages go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "TreebraceVersion.h"

namespace fs = std::filesystem;

namespace {

struct TToolRun {
    int ExitCode;
    std::string Out;
    std::string Err;
};

std::string ReadFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class JsonToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FDir = fs::temp_directory_path() / ("treebrace-json-tool-" + std::to_string(getpid()));
        fs::create_directories(FDir);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(FDir, ec);
    }

    fs::path WriteInput(const std::string& name, const std::string& bytes)
    {
        const fs::path p = FDir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // Runs the tool with `args` (already quoted for the shell), feeding `input` on standard input.
    TToolRun Run(const std::string& args, const std::string& input = "")
    {
        const fs::path in = WriteInput("stdin.bin", input);
        const fs::path out = FDir / "stdout.bin";
        const fs::path err = FDir / "stderr.bin";
        const std::string cmd = std::string("'") + TREEBRACE_JSON_TOOL + "' " + args + " <'" + in.string() +
                                "' >'" + out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(cmd.c_str());
        return TToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
    }

    fs::path FDir;
};

TEST_F(JsonToolTest, ExitCodesAndOutputs)
{
    struct TCase {
        const char* Args;
        std::string Input;
        int ExitCode;
        std::string Out;
        std::string Err;
    };
    const TCase cases[] = {
        {"", "{\"a\":[1, 1.1]}", 0, "{\n\t\"a\": [\n\t\t1,\n\t\t1.1000000000000001\n\t]\n}", ""},
        {"-", "[]", 0, "[\n]", ""},
        {"--layout=compact -", "{ \"a\" : [ 1 , 2.5 ] } trailing", 0, "{\"a\":[1,2.5]}", ""},
        {"--layout compact", "18446744073709551615", 0, "18446744073709551615", ""},
        {"--layout=spaced", "{\"a\":{},\"b\":[]}", 0, "{\n  \"a\" : {},\n  \"b\" : [\n  ]\n}", ""},
        {"--layout=tabbed", "\"x\"", 0, "\"x\"", ""},
        {"", "[1,,2]", 1, "", "Error at line 1, Pos 4: Unexpected token (,) encountered.\n"},
        {"", "{\"a\":1,\"a\":2}", 1, "", "Duplicate object member: \"a\"\n"},
        {"", "\"open", 1, "", "string exceeds end of line 1\n"},
        {"", "", 3, "", ""},
        {"--layout=compact", " \n\t ", 3, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("args: ") + c.Args + " input: " + c.Input);
        const TToolRun r = Run(c.Args, c.Input);
        EXPECT_EQ(r.ExitCode, c.ExitCode);
        EXPECT_EQ(r.Out, c.Out);
        EXPECT_EQ(r.Err, c.Err);
    }
}

TEST_F(JsonToolTest, ReadsTheNamedFile)
{
    const fs::path file = WriteInput("doc.json", "{'x': TRUE}");
    const TToolRun r = Run("--layout=compact '" + file.string() + "'", "[\"not this\"]");
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, "{\"x\":true}");
}

TEST_F(JsonToolTest, UsageAndInputErrors)
{
    const char* cases[] = {
        "--layout=pretty",
        "--layout",
        "--frobnicate",
        "a.json b.json",
        "'/nonexistent/dir/doc.json'",
    };
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        const TToolRun r = Run(args, "[]");
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_EQ(r.Out, "");
        EXPECT_NE(r.Err, "");
    }
    const TToolRun dir = Run("'" + FDir.string() + "'");
    EXPECT_EQ(dir.ExitCode, 2);
    EXPECT_NE(dir.Err, "");
}

TEST_F(JsonToolTest, HelpDescribesTheTool)
{
    const TToolRun r = Run("--help");
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out.rfind("Usage: treebrace-json [--layout=tabbed|compact|spaced] [FILE|-]", 0), 0u);
    EXPECT_NE(r.Out.find("Exit status"), std::string::npos);
}

}  // namespace

// The tool reports the version the build set for the whole program (the editor's about box shows it).
TEST_F(JsonToolTest, VersionIsTheProgramVersion)
{
    const TToolRun run = Run("--version");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "treebrace-json " TREEBRACE_VERSION_TEXT "\n");
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(std::string(TREEBRACE_VERSION_TEXT), std::to_string(TREEBRACE_VERSION_MAJOR) + "." +
                                                       std::to_string(TREEBRACE_VERSION_MINOR) + "." +
                                                       std::to_string(TREEBRACE_VERSION_REVISION));
}
