// treebrace-json --diff and --patch: outputs and exit codes.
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

// Runs the command-line tool as a child process in a scratch directory and checks what a caller
// sees: exit code, standard output and standard error. The fixture writes two input documents
// before each test and removes the directory afterwards. Each run goes through the shell, which
// sends both streams to files there that are then read back. Later runs in a test can use files
// that earlier steps left behind, so the order of steps matters.
struct TRun {
    int ExitCode;
    std::string Out;
    std::string Err;
};

std::string ReadAll(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class JsonDiffToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's files.
        FDir = fs::temp_directory_path() / ("treebrace-json-diff-" + std::to_string(getpid()));
        fs::create_directories(FDir);
        Write("a.json", R"({"name":"x","list":[1,2,3,4],"gone":true})");
        Write("b.json", R"({"name":"y","list":[4,1,2,3],"new":null})");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(FDir, ec);
    }
    void Write(const std::string& name, const std::string& text)
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the tool starts.
        std::ofstream(FDir / name, std::ios::binary) << text;
    }
    TRun Run(const std::string& args)
    {
        const std::string cmd = "cd '" + FDir.string() + "' && '" + TREEBRACE_JSON_TOOL + "' " + args +
                                " </dev/null >out.txt 2>err.txt";
        const int status = std::system(cmd.c_str());
        // The status from system() is encoded and must be unpacked; -1 stands for a run that did
        // not exit normally, such as one ended by a signal.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(FDir / "out.txt"), ReadAll(FDir / "err.txt")};
    }
    fs::path FDir;
};

TEST_F(JsonDiffToolTest, DiffExitCodesAndPatches)
{
    TRun run = Run("--diff a.json b.json");
    EXPECT_EQ(run.ExitCode, 1);
    // Taking the 4 from index 3 leaves [1,2,3], and inserting it at 0 gives [4,1,2,3], so one move
    // covers the whole list.
    EXPECT_EQ(run.Out,
              R"([{"op":"replace","path":"/name","value":"y"},{"op":"move","from":"/list/3","path":"/list/0"},)"
              R"({"op":"remove","path":"/gone"},{"op":"add","path":"/new","value":null}])"
              "\n");
    run = Run("--diff a.json a.json");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "[]\n");
    run = Run("--diff --merge-patch a.json b.json");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, R"({"gone":null,"name":"y","list":[4,1,2,3],"new":null})" "\n");
    // In a merge patch null means removal, so "new":null cannot be carried over; the patch is
    // still printed, with a message.
    EXPECT_NE(run.Err.find("cannot express the value at '/new'"), std::string::npos) << run.Err;
    Write("c.json", R"({"list":[1,2,3,4],"name":"x","gone":true})");
    Write("d.json", R"({"name":"x","list":[1,2,3,4.0],"gone":true})");
    EXPECT_EQ(Run("--diff a.json c.json").ExitCode, 0);
    EXPECT_EQ(Run("--diff a.json d.json").ExitCode, 0);
    run = Run("--diff --member-order a.json c.json");
    EXPECT_EQ(run.ExitCode, 1);
    // Each move onto its own path puts the member last: name,list,gone becomes name,gone,list,
    // then gone,list,name, then list,name,gone.
    EXPECT_EQ(run.Out, R"([{"op":"move","from":"/list","path":"/list"},{"op":"move","from":"/name","path":"/name"},)"
                       R"({"op":"move","from":"/gone","path":"/gone"}])" "\n");
    run = Run("--diff --exact-number-text a.json d.json");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, R"([{"op":"replace","path":"/list/3","value":4.0}])" "\n");
    EXPECT_EQ(Run("--member-order a.json").ExitCode, 2);
    EXPECT_EQ(Run("--diff a.json missing.json").ExitCode, 2);
    Write("broken.json", "{\"a\":");
    EXPECT_EQ(Run("--diff a.json broken.json").ExitCode, 2);
    EXPECT_EQ(Run("--diff a.json").ExitCode, 2);
    EXPECT_EQ(Run("--merge-patch a.json").ExitCode, 2);
}

TEST_F(JsonDiffToolTest, PatchWritesTheResultOrNothing)
{
    ASSERT_EQ(Run("--diff --output=p.json a.json b.json").ExitCode, 1);
    TRun run = Run("--patch=p.json --layout=compact a.json");
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, R"({"name":"y","list":[4,1,2,3],"new":null})");
    // An object is taken as a merge patch, an array as a list of operations.
    Write("m.json", R"({"name":"z","gone":null})");
    run = Run("--patch=m.json --indent=1 a.json");
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "{\n \"name\" : \"z\",\n \"list\" : [\n  1,\n  2,\n  3,\n  4\n ]\n}");
    // The first operation would succeed, so the untouched keep.json shows that no partial result
    // is written.
    Write("bad.json", R"([{"op":"remove","path":"/gone"},{"op":"test","path":"/name","value":"q"}])");
    Write("keep.json", "unchanged");
    run = Run("--patch=bad.json --output=keep.json a.json");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "treebrace-json: bad.json: Operation 2 (test) failed: /name is \"x\", not \"q\"\n");
    EXPECT_EQ(ReadAll(FDir / "keep.json"), "unchanged");
    EXPECT_EQ(Run("--patch=missing.json a.json").ExitCode, 2);
}

}  // namespace
