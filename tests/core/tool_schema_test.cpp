// treebrace-json --schema: the lines per error, the exit status, the draft, formats and the map.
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

// Runs the built command-line tool on small schemas and documents and compares exit status,
// standard output and standard error with fixed expectations. A test first writes its files into a
// scratch folder, then calls Run, which starts the tool through the shell and reads back the two
// captured streams. The folder is also the process's working directory, so schemas and documents
// can be given by bare name, and messages repeat those names exactly.
struct TRun {
    int ExitCode;
    std::string Out;
    std::string Err;
};

class SchemaToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's folder.
        FDir = fs::temp_directory_path() / ("treebrace-schema-tool-" + std::to_string(getpid()));
        fs::create_directories(FDir);
        fs::current_path(FDir);
    }
    void TearDown() override
    {
        std::error_code ec;
        // Leaves the folder before deleting it; the error-code overloads keep a failed cleanup
        // from throwing.
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(FDir, ec);
    }
    // The temporary stream closes at the end of the statement, so the bytes are on disk before Run
    // starts the tool. A subfolder in the name must already exist.
    void Write(const std::string& name, const std::string& bytes) { std::ofstream(FDir / name) << bytes; }
    static std::string Read(const fs::path& p)
    {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    TRun Run(const std::string& args)
    {
        const std::string cmd = std::string("'") + TREEBRACE_JSON_TOOL + "' " + args + " >out.txt 2>err.txt";
        const int status = std::system(cmd.c_str());
        // A tool ended by a signal has no exit status and gives -1, which no test expects.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(FDir / "out.txt"), Read(FDir / "err.txt")};
    }
    fs::path FDir;
};

}  // namespace

TEST_F(SchemaToolTest, OneLinePerErrorAndTheExitStatus)
{
    Write("s.json", R"({"type": "object", "required": ["id"],
                        "properties": {"id": {"type": "integer"}, "price": {"multipleOf": 0.01}}})");
    // The id is above the signed 64-bit range yet an integer, and 19.99 is a multiple of 0.01 only
    // in decimal: a remainder taken on doubles would not be zero.
    Write("good.json", R"({"id": 18446744073709551615, "price": 19.99})");
    Write("bad.json", R"({"id": "12", "price": 19.999})");
    Write("empty.json", "{}");
    const TRun good = Run("--schema=s.json good.json");
    EXPECT_EQ(good.ExitCode, 0);
    EXPECT_EQ(good.Out, "");
    const TRun bad = Run("--schema=s.json good.json bad.json empty.json");
    EXPECT_EQ(bad.ExitCode, 1);
    // Errors follow the order of the arguments, and good.json adds no line. The missing member
    // belongs to the root, whose pointer is empty, hence the bare colon after empty.json.
    EXPECT_EQ(bad.Out, "bad.json: /id: Expected an integer, found the string \"12\" (/properties/id/type)\n"
                       "bad.json: /price: The number 19.999 is not a multiple of 0.01 (/properties/price/multipleOf)\n"
                       "empty.json: : Missing required member \"id\" (/required)\n");
}

TEST_F(SchemaToolTest, AnUnusableSchemaExitsWithTwoAndTheReason)
{
    Write("doc.json", "{}");
    Write("broken.json", R"({"type": )");
    // The raw string needs the delimiter x because the pattern itself contains a parenthesis
    // followed by a quote.
    Write("lookahead.json", R"x({"pattern": "a(?=b)"})x");
    Write("remote.json", R"({"$ref": "https://schemas.example/x.json"})");
    const struct {
        const char* Schema;
        const char* Reason;
    } cases[] = {
        {"broken.json", "The schema broken.json is not JSON"},
        {"lookahead.json", "The pattern \"a(?=b)\""},
        {"remote.json", "\"https://schemas.example/x.json\" is not available"},
        {"missing.json", "Cannot read the schema missing.json"},
    };
    for (const auto& c : cases) {
        const TRun run = Run(std::string("--schema=") + c.Schema + " doc.json");
        EXPECT_EQ(run.ExitCode, 2) << c.Schema;
        EXPECT_NE(run.Err.find(c.Reason), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out, "");
    }
}

TEST_F(SchemaToolTest, DraftFormatsAndMap)
{
    Write("tuple.json", R"({"items": [{"type": "string"}], "additionalItems": false})");
    Write("pair.json", R"(["a", 1])");
    EXPECT_EQ(Run("--schema=tuple.json pair.json").ExitCode, 0);
    // Draft 7 matches "a" with the one listed item schema, and additionalItems then refuses the 1.
    // The default draft accepts the same pair.
    EXPECT_EQ(Run("--schema=tuple.json --draft=7 pair.json").ExitCode, 1);
    EXPECT_EQ(Run("--schema=tuple.json --draft=6 pair.json").ExitCode, 2);

    Write("date.json", R"({"format": "date"})");
    Write("day.json", R"("2023-02-30")");
    // February has no day 30, but format fails a document only when --assert-formats is given.
    EXPECT_EQ(Run("--schema=date.json day.json").ExitCode, 0);
    EXPECT_EQ(Run("--schema=date.json --assert-formats day.json").ExitCode, 1);

    Write("main.json", R"({"$ref": "https://schemas.example/types/number.json"})");
    fs::create_directories(FDir / "types");
    Write("types/number.json", R"({"type": "number"})");
    Write("one.json", "1");
    EXPECT_EQ(Run("--schema=main.json --schema-map=https://schemas.example/=" + FDir.string() + "/ one.json").ExitCode,
              0);
    // An array is no number, so status 1 shows that the mapped schema was really applied.
    EXPECT_EQ(Run("--schema=main.json --schema-map=https://schemas.example/=" + FDir.string() + "/ pair.json").ExitCode,
              1);
}
