// The official JSON-Schema-Test-Suite, unchanged: every required test of drafts 2020-12, 2019-09 and
// 7, plus the optional bignum tests and the optional format tests with formats asserted. Remote
// references go to the suite's remotes/ folder through the schema map (http://localhost:1234/).
// Cases the validator does not pass are listed below with the reason; a listed case that passes
// fails the test, so the list stays true.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/FileBytes.h"
#include "editor/io/NodeTreeReader.h"
#include "editor/schema/SchemaValidator.h"

namespace {

const std::string kSuite = std::string(TREEBRACE_CONFORMANCE_DIR) + "/json-schema";

struct TSuiteFile {
    std::string Dir;        // "draft2020-12"
    std::string Relative;   // "ref.json", "optional/bignum.json", "optional/format/email.json"
    TSchemaDraft Draft;
    bool AssertFormats;
};

std::vector<TSuiteFile> SuiteFiles()
{
    std::vector<TSuiteFile> files;
    const std::pair<const char*, TSchemaDraft> drafts[] = {{"draft2020-12", TSchemaDraft::Draft2020_12},
                                                            {"draft2019-09", TSchemaDraft::Draft2019_09},
                                                            {"draft7", TSchemaDraft::Draft7}};
    namespace fs = std::filesystem;
    for (const auto& [dir, draft] : drafts) {
        const fs::path base = fs::path(kSuite) / "tests" / dir;
        std::error_code ec;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(base, ec))
            if (entry.path().extension() == ".json")
                names.push_back(entry.path().filename().string());
        names.push_back("optional/bignum.json");
        for (const auto& entry : fs::directory_iterator(base / "optional" / "format", ec))
            if (entry.path().extension() == ".json")
                names.push_back("optional/format/" + entry.path().filename().string());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            files.push_back({dir, name, draft, name.starts_with("optional/format/")});
    }
    return files;
}

// "dir/file|group|test" -> why the validator does not pass it.
const std::map<std::string, std::string>& KnownFailures()
{
    static const std::map<std::string, std::string> failures = {
    };
    return failures;
}

class JsonSchemaSuite : public ::testing::TestWithParam<TSuiteFile> {};

TEST_P(JsonSchemaSuite, File)
{
    const TSuiteFile& file = GetParam();
    const std::string path = kSuite + "/tests/" + file.Dir + "/" + file.Relative;
    std::string text;
    ASSERT_EQ(ReadFileBytes(path, text), "") << path;
    TNodeStore store;
    const TNodeId top = ReadJsonIntoStore(store, text, "suite");
    ASSERT_EQ(store.Kind(top), jkArray);

    TSchemaOptions options;
    options.DefaultDraft = file.Draft;
    options.AssertFormats = file.AssertFormats;
    options.UriMap.emplace_back("http://localhost:1234/", kSuite + "/remotes/");

    auto member = [&](TNodeId object, std::string_view name) {
        for (const TNodeId child : store.Children(object))
            if (store.Name(child) == name)
                return child;
        return NoNode;
    };
    int passed = 0, listed = 0;
    std::set<std::string> seen;
    for (const TNodeId group : store.Children(top)) {
        const std::string groupName(store.StringValue(member(group, "description")));
        std::string error;
        const auto schema = TJsonSchema::Compile(store, member(group, "schema"),
                                                 "https://treebrace.invalid/schema.json", options, error);
        for (const TNodeId test : store.Children(member(group, "tests"))) {
            const std::string testName(store.StringValue(member(test, "description")));
            const std::string key = file.Dir + "/" + file.Relative + "|" + groupName + "|" + testName;
            const bool expected = store.IntValue(member(test, "valid")) != 0;
            bool ok;
            std::string detail;
            if (!schema) {
                ok = false;
                detail = "schema not compiled: " + error;
            } else {
                const TSchemaResult result = schema->Validate(store, member(test, "data"));
                ok = result.Valid == expected && !result.SchemaFailed;
                if (result.SchemaFailed)
                    detail = "schema failed: " + result.SchemaError;
                else if (!result.Errors.empty())
                    detail = result.Errors[0].InstanceLocation + ": " + result.Errors[0].Message + " (" +
                             result.Errors[0].KeywordLocation + ")";
            }
            const auto known = KnownFailures().find(key);
            if (known != KnownFailures().end()) {
                ++listed;
                seen.insert(key);
                EXPECT_FALSE(ok) << "listed as failing but passes: " << key;
                continue;
            }
            if (ok)
                ++passed;
            EXPECT_TRUE(ok) << key << " expected " << (expected ? "valid" : "invalid") << "; " << detail;
        }
    }
    RecordProperty("passed", passed);
    RecordProperty("listed", listed);
}

std::string FileTestName(const ::testing::TestParamInfo<TSuiteFile>& info)
{
    std::string name = info.param.Dir + "_" + info.param.Relative;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Official, JsonSchemaSuite, ::testing::ValuesIn(SuiteFiles()), FileTestName);

}  // namespace
