// The treebrace-json tool: layouts, standard input, exit codes and where messages go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TreebraceVersion.h"

namespace fs = std::filesystem;

namespace {

const std::string kNoValue = "no JSON value (the text is empty or only whitespace)\n";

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

    // Runs the tool with `args` (already quoted for the shell), feeding `input` on standard input;
    // `launcher` goes in front of the tool's name.
    TToolRun Run(const std::string& args, const std::string& input = "", const std::string& launcher = "")
    {
        const fs::path in = WriteInput("stdin.bin", input);
        const fs::path out = FDir / "stdout.bin";
        const fs::path err = FDir / "stderr.bin";
        const std::string cmd = launcher + "'" + TREEBRACE_JSON_TOOL + "' " + args + " <'" + in.string() +
                                "' >'" + out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(cmd.c_str());
        return TToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
    }

    // `text` with every "{dir}" replaced by the test's folder.
    std::string InDir(std::string text) const
    {
        for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
            text.replace(at, 5, FDir.string());
        return text;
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
        {"", "", 3, "", kNoValue},
        {"--layout=compact", " \n\t ", 3, "", kNoValue},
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

// --check, --indent, several files and --output; "{dir}" stands for the folder of the input files.
TEST_F(JsonToolTest, ScriptingOptions)
{
    WriteInput("good.json", "{\"a\":[1]}");
    WriteInput("bad.json", "[1,,2]");
    WriteInput("empty.json", " \n");
    WriteInput("lines.json", "{\"a\":1}\n{\"a\":2}\n");
    const std::string badMessage = "Error at line 1, Pos 4: Unexpected token (,) encountered.\n";
    const std::string usageHint = "\nTry 'treebrace-json --help'.\n";
    struct TCase {
        std::string Args;
        std::string Input;
        int ExitCode;
        std::string Out;
        std::string Err;
    };
    const TCase cases[] = {
        // --check: the exit code and the reader's message, nothing on standard output.
        {"--check {dir}/good.json", "", 0, "", ""},
        {"--check", "[1,,2]", 1, "", badMessage},
        {"--check", "{\"a\":1,\"a\":2}", 1, "", "Duplicate object member: \"a\"\n"},
        {"--check -", "\t", 3, "", kNoValue},
        // More than whitespace after the first value fails the check (formatting still reads the value).
        {"--check {dir}/lines.json", "", 1, "", "The file has more text after the first JSON value\n"},
        {"--check {dir}/good.json {dir}/lines.json", "", 1, "",
         "{dir}/lines.json: The file has more text after the first JSON value\n"},
        {"--check", "[1] \n\t\r\n", 0, "", ""},
        {"--layout=compact {dir}/lines.json", "", 0, "{\"a\":1}", ""},
        // One file that holds no value says so as it does among several.
        {"--check {dir}/empty.json", "", 3, "", kNoValue},
        {"--layout=spaced {dir}/empty.json", "", 3, "", kNoValue},
        // Several files: every one is read, each error line names its file, the worst outcome decides.
        {"--check {dir}/good.json {dir}/bad.json {dir}/empty.json", "", 1, "",
         "{dir}/bad.json: " + badMessage +
             "{dir}/empty.json: no JSON value (the text is empty or only whitespace)\n"},
        {"--check {dir}/empty.json {dir}/good.json", "", 3, "",
         "{dir}/empty.json: no JSON value (the text is empty or only whitespace)\n"},
        {"--check {dir}/missing.json {dir}/bad.json", "", 2, "",
         "treebrace-json: cannot read '{dir}/missing.json': No such file or directory\n{dir}/bad.json: " +
             badMessage},
        {"--layout=compact {dir}/good.json - {dir}/bad.json", "['b']", 1, "{\"a\":[1]}\n[\"b\"]\n",
         "{dir}/bad.json: " + badMessage},
        {"--stats {dir}/good.json {dir}/good.json", "", 0,
         "File: {dir}/good.json\n", ""},
        // --indent: the spaced layout's width, chosen by the option alone.
        {"--indent=4", "{\"a\":[1]}", 0, "{\n    \"a\" : [\n        1\n    ]\n}", ""},
        {"--layout=spaced --indent 1", "[[]]", 0, "[\n [\n ]\n]", ""},
        {"--indent=0", "{\"a\":1}", 0, "{\n\"a\" : 1\n}", ""},
        // Usage errors: nothing written, exit code 2.
        {"--indent=17", "[]", 2, "",
         "treebrace-json: invalid indent '17': use a number of spaces from 0 to 16" + usageHint},
        {"--indent=-1", "[]", 2, "",
         "treebrace-json: invalid indent '-1': use a number of spaces from 0 to 16" + usageHint},
        {"--layout=compact --indent=2", "[]", 2, "",
         "treebrace-json: option --indent applies only to the spaced layout" + usageHint},
        {"--check --paths=dot", "[]", 2, "",
         "treebrace-json: option --check cannot be combined with --stats or --paths" + usageHint},
        {"--check --output={dir}/out.json", "[]", 2, "",
         "treebrace-json: option --check writes nothing, so it cannot be combined with --output" + usageHint},
        {"--output={dir}/out.json {dir}/good.json {dir}/good.json", "", 2, "",
         "treebrace-json: option --output takes one FILE only" + usageHint},
        {"--output", "[]", 2, "", "treebrace-json: option --output needs a value: the file to write" + usageHint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("args: " + c.Args + " input: " + c.Input);
        const TToolRun r = Run(InDir(c.Args), c.Input);
        EXPECT_EQ(r.ExitCode, c.ExitCode);
        if (c.Args.starts_with("--stats")) {
            // Each report starts with its file and ends with an empty line.
            EXPECT_EQ(r.Out.rfind(InDir(c.Out), 0), 0u) << r.Out;
            EXPECT_NE(r.Out.find("\n\n" + InDir(c.Out)), std::string::npos) << r.Out;
            EXPECT_TRUE(r.Out.ends_with("\n\n")) << r.Out;
        } else {
            EXPECT_EQ(r.Out, InDir(c.Out));
        }
        EXPECT_EQ(r.Err, InDir(c.Err));
    }
    EXPECT_FALSE(fs::exists(FDir / "out.json"));
}

// --output replaces the file whole, may name the file that is read, and leaves it as it was when the
// input is not JSON or the file cannot be written.
TEST_F(JsonToolTest, OutputFileIsReplacedWhole)
{
    const fs::path doc = WriteInput("doc.json", "{ 'a' : [ 1 ] }");
    TToolRun r = Run("--layout=compact --output='" + doc.string() + "' '" + doc.string() + "'");
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(ReadFile(doc), "{\"a\":[1]}");

    r = Run("--paths=dot --output '" + doc.string() + "'", "[true]");
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(ReadFile(doc), "$\tArray\t\n$[0]\tBool\ttrue\n");

    r = Run("--output='" + doc.string() + "'", "[1,,2]");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(ReadFile(doc), "$\tArray\t\n$[0]\tBool\ttrue\n");

    const fs::path missingDir = FDir / "no-such-dir" / "out.json";
    r = Run("--output='" + missingDir.string() + "'", "[]");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Err, "treebrace-json: Unable to write file \"" + missingDir.string() +
                         "\": No such file or directory\n");
    // No temporary file is left next to the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(FDir), fs::directory_iterator()), 4);

    // A symbolic link that leads back to itself is refused as the editor's save refuses it, and
    // stays a link.
    fs::create_symlink("loop.json", FDir / "loop.json");
    const fs::path loop = FDir / "loop.json";
    r = Run("--output='" + loop.string() + "'", "[]");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Err, "treebrace-json: Unable to write file \"" + loop.string() + "\": Too many levels of symbolic links\n");
    EXPECT_TRUE(fs::is_symlink(loop));
}

// A named pipe (a shell's <(...)) is read once, through one open: the tool used to open the path to
// look at its kind and close it again, which let a writer waiting at the pipe write into that first
// open, lost at its close, while the real open then waited for a writer that never came. Writers
// that are waiting before the tool starts and writers that come a little later both give their text.
TEST_F(JsonToolTest, ReadsANamedPipeWhoseWriterWaitsOrComesLate)
{
    const fs::path fifo = FDir / "pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            // Only calls that are safe after a fork in a process with threads.
            if (round % 2)
                ::usleep(useconds_t(round * 500));
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            const char text[] = "[1]";
            const bool wrote = fd >= 0 && ::write(fd, text, 3) == 3;
            ::_exit(wrote ? 0 : 1);
        }
        // The bound only keeps a lost text from hanging the test: the tool answers at once.
        const TToolRun r = Run("--layout=compact '" + fifo.string() + "'", "", "timeout 60 ");
        // A writer still waiting for a reader (the tool failed early) is let go.
        const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        int status = 0;
        ::waitpid(writer, &status, 0);
        if (release >= 0)
            ::close(release);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        ASSERT_EQ(r.Out, "[1]");
    }
}

TEST_F(JsonToolTest, HelpDescribesTheTool)
{
    const TToolRun r = Run("--help");
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out.rfind("Usage: treebrace-json [--layout=tabbed|compact|spaced] [--indent=N] [--output=OUT] [FILE|-]...", 0), 0u);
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

// JSON Lines: the kind from the name or --jsonl, every line checked (FILE:LINE: message), lines
// copied or reformatted, and the conversions both ways.
TEST_F(JsonToolTest, JsonLines)
{
    WriteInput("log.jsonl", "{\"a\": 1}\r\n[2, 3]\n\n");
    WriteInput("bad.ndjson", "1\n{oops\n3 4\n5");
    WriteInput("array.json", "[{\"a\": 1}, [2, 3], \"x\"]");
    struct TCase {
        std::string Args;
        std::string Input;
        int ExitCode;
        std::string Out;
        std::string Err;
    };
    const TCase cases[] = {
        {"--check {dir}/log.jsonl", "", 0, "", ""},
        {"--check {dir}/bad.ndjson", "", 1, "",
         "{dir}/bad.ndjson:2: Error at line 2, Pos 0: Expected colon (:), got token \"EOF\".\n"
         "{dir}/bad.ndjson:3: Error at line 3, Pos 2: Text after the line's value\n"},
        {"--jsonl --check", "1\n\n2\n", 1, "", "-:2: Error at line 2: Empty line\n"},
        // As lines: copied as they are, or compact; a refused line is copied and told.
        {"{dir}/log.jsonl", "", 0, "{\"a\": 1}\r\n[2, 3]\n\n", ""},
        {"--layout=compact {dir}/log.jsonl", "", 0, "{\"a\":1}\r\n[2,3]\n\n", ""},
        {"--layout=compact {dir}/bad.ndjson", "", 1, "1\n{oops\n3 4\n5",
         "{dir}/bad.ndjson:2: Error at line 2, Pos 0: Expected colon (:), got token \"EOF\".\n"
         "{dir}/bad.ndjson:3: Error at line 3, Pos 2: Text after the line's value\n"},
        // Both ways, and back again.
        {"--to=json --layout=compact {dir}/log.jsonl", "", 0, "[{\"a\":1},[2,3]]", ""},
        {"--to=json --layout=compact", "1\n2", 0, "[1,2]", ""},
        {"--to=jsonl {dir}/array.json", "", 0, "{\"a\":1}\n[2,3]\n\"x\"\n", ""},
        {"--to=jsonl", "{\"b\": 1}", 0, "{\"b\":1}\n", ""},
        {"--to=json {dir}/bad.ndjson", "", 1, "",
         "{dir}/bad.ndjson:2: Error at line 2, Pos 0: Expected colon (:), got token \"EOF\".\n"
         "{dir}/bad.ndjson:3: Error at line 3, Pos 2: Text after the line's value\n"},
        {"--to=yaml", "[]", 2, "",
         "treebrace-json: unknown kind 'yaml' for --to: use json or jsonl\nTry 'treebrace-json --help'.\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args);
        const TToolRun run = Run(InDir(c.Args), c.Input);
        EXPECT_EQ(run.ExitCode, c.ExitCode);
        EXPECT_EQ(run.Out, InDir(c.Out));
        EXPECT_EQ(run.Err, InDir(c.Err));
    }
    // Round trip: lines to an array and back give the lines in the compact layout.
    const TToolRun array = Run("--to=json", "{\"a\" : [1, 2]}\n\"s\"\n");
    ASSERT_EQ(array.ExitCode, 0);
    const TToolRun lines = Run("--to=jsonl", array.Out);
    EXPECT_EQ(lines.Out, "{\"a\":[1,2]}\n\"s\"\n");
}
