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

// TREEBRACE_CONFORMANCE_DIR has to be a string supplied by the build. The path carries no trailing
// slash, so every use below adds its own "/tests/" or "/remotes/".
const std::string kSuite = std::string(TREEBRACE_CONFORMANCE_DIR) + "/json-schema";

// One parameter, and so one gtest case, per suite file. Dir and Relative together give both the
// path to read and the name of the test; Relative alone also starts the keys of KnownFailures, so
// its spelling, with forward slashes, has to match the entries there.
struct TSuiteFile {
    std::string Dir;        // "draft2020-12"
    std::string Relative;   // "ref.json", "optional/bignum.json", "optional/format/email.json"
    TSchemaDraft Draft;
    // Set for the files under optional/format/ and no others; the test passes it on to the
    // validator's options.
    bool AssertFormats;
};

// Builds the parameter list from the folders on disk, so a .json file added to a draft's folder or
// to its optional/format folder becomes a test without a change here. Other optional files are not
// picked up: they need a line of their own, as bignum has.
std::vector<TSuiteFile> SuiteFiles()
{
    std::vector<TSuiteFile> files;
    const std::pair<const char*, TSchemaDraft> drafts[] = {{"draft2020-12", TSchemaDraft::Draft2020_12},
                                                            {"draft2019-09", TSchemaDraft::Draft2019_09},
                                                            {"draft7", TSchemaDraft::Draft7}};
    namespace fs = std::filesystem;
    for (const auto& [dir, draft] : drafts) {
        const fs::path base = fs::path(kSuite) / "tests" / dir;
        // With an error code, opening a folder that is not there gives an empty range instead of
        // an exception. The bignum name is added regardless, so a draft whose folder is missing
        // still yields one test that tries to read its file, rather than silently yielding none.
        std::error_code ec;
        std::vector<std::string> names;
        // The iterator does not descend into subfolders, so this takes just the files directly in
        // the draft's folder. That is why the optional ones are added separately, with their
        // folder in front of the name.
        for (const auto& entry : fs::directory_iterator(base, ec))
            if (entry.path().extension() == ".json")
                names.push_back(entry.path().filename().string());
        names.push_back("optional/bignum.json");
        for (const auto& entry : fs::directory_iterator(base / "optional" / "format", ec))
            if (entry.path().extension() == ".json")
                names.push_back("optional/format/" + entry.path().filename().string());
        // The order in which a directory is listed is unspecified; sorting keeps the order of the
        // tests the same on every machine.
        std::sort(names.begin(), names.end());
        // The prefix decides about formats: "optional/format/email.json" gives true,
        // "optional/bignum.json" gives false.
        for (const std::string& name : names)
            files.push_back({dir, name, draft, name.starts_with("optional/format/")});
    }
    return files;
}

// "file|group|test" (in each draft's folder) -> why the validator does not pass it.
const std::map<std::string, std::string>& KnownFailures()
{
    // A-labels ("xn--...") are checked as ASCII labels; their Punycode is not decoded.
    static const std::string kPunycode =
        "the Punycode of A-labels is not decoded, so IDNA2008's rules on the decoded label are not checked";
    // idn-hostname checks the structure of labels, not IDNA2008's tables of code points.
    static const std::string kIdna =
        "IDNA2008's code point tables and contextual rules (RFC 5892, 5893) are not implemented";
    // format "regex" compiles the pattern as the validator does: with RE2.
    static const std::string kRe2Syntax =
        "RE2 runs no back-references or look-behind; such a pattern is refused as the validator refuses it";
    // Keys must equal, byte for byte, what the test joins from Relative and the two descriptions;
    // "\\k" here is one backslash in the decoded text. The draft is not part of the key, so one
    // entry covers the case in all the drafts that contain it. A case that fails in one draft but
    // passes in another therefore cannot be listed: the draft where it passes would report it. The
    // reasons are for the reader and are not printed.
    static const std::map<std::string, std::string> failures = {
        {"optional/format/ecmascript-regex.json|ECMA 262 lookbehind is valid, including variable width|a variable-width lookbehind (ES2018)", kRe2Syntax},
        {"optional/format/ecmascript-regex.json|ECMA 262 named groups and backreferences are valid|an ECMA 262 named backreference \\k<name>", kRe2Syntax},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|Arabic-Indic digits mixed with Extended Arabic-Indic digits", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|Begins with a Nonspacing Mark", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|Begins with a Spacing Combining Mark", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|Begins with an Enclosing Mark", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|Exceptions that are DISALLOWED, left-to-right chars", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|Exceptions that are DISALLOWED, right-to-left chars", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|Greek KERAIA not followed by Greek", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|Greek KERAIA not followed by anything", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|Hebrew GERESH not preceded by Hebrew", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|Hebrew GERESH not preceded by anything", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|Hebrew GERSHAYIM not preceded by Hebrew", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|Hebrew GERSHAYIM not preceded by anything", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|KATAKANA MIDDLE DOT with no Hiragana, Katakana, or Han", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|KATAKANA MIDDLE DOT with no other characters", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|MIDDLE DOT with no following 'l'", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|MIDDLE DOT with no preceding 'l'", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|MIDDLE DOT with nothing following", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|MIDDLE DOT with nothing preceding", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|ZERO WIDTH JOINER not preceded by Virama", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|ZERO WIDTH JOINER not preceded by anything", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|contains \"--\" in the 3rd and 4th position", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|contains illegal char U+302E Hangul single dot tone mark", kPunycode},
        {"optional/format/hostname.json|validation of A-label (punycode) host names|invalid Punycode", kPunycode},
        {"optional/format/idn-hostname.json|validation of internationalized host names|Arabic-Indic digits mixed with Extended Arabic-Indic digits", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|Begins with a Nonspacing Mark", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|Begins with a Spacing Combining Mark", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|Begins with an Enclosing Mark", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|Bidi domain name with a digit-first label is invalid", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|Exceptions that are DISALLOWED, left-to-right chars", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|Exceptions that are DISALLOWED, right-to-left chars", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|Greek KERAIA not followed by Greek", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|Greek KERAIA not followed by anything", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|Hebrew GERESH not preceded by Hebrew", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|Hebrew GERESH not preceded by anything", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|Hebrew GERSHAYIM not preceded by Hebrew", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|Hebrew GERSHAYIM not preceded by anything", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|KATAKANA MIDDLE DOT with no Hiragana, Katakana, or Han", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|KATAKANA MIDDLE DOT with no other characters", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|MIDDLE DOT with no following 'l'", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|MIDDLE DOT with no preceding 'l'", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|MIDDLE DOT with nothing following", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|MIDDLE DOT with nothing preceding", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|ZERO WIDTH JOINER not preceded by Virama", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|ZERO WIDTH JOINER not preceded by anything", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|a U-label whose A-label form is longer than 63 octets is invalid", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|a name longer than 253 characters is invalid", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|a single label of 64 characters is too long", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|contains illegal char U+302E Hangul single dot tone mark", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|illegal first char U+302E Hangul single dot tone mark", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|label starting with a digit before a right-to-left letter is invalid", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|left-to-right label containing a right-to-left letter is invalid", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|right-to-left label mixing both digit types is invalid", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|valid Chinese Punycode", kIdna},
        {"optional/format/idn-hostname.json|validation of internationalized host names|zero width non-joiner must pass at every occurrence", kIdna},
    };
    // The map is a function-local static, built at the first call and shared by later ones, so
    // iterators taken from separate calls may be compared with each other.
    return failures;
}

// Holds no state: each test reads its file into a store of its own, so the files can run alone or
// in any order.
class JsonSchemaSuite : public ::testing::TestWithParam<TSuiteFile> {};

// Runs one suite file, which is an array of groups. Each group has one schema and several tests;
// the schema is compiled once, then each test's data is validated against it and the verdict
// compared with the test's "valid" member. Listed cases are expected to disagree, all others to
// agree.
TEST_P(JsonSchemaSuite, File)
{
    const TSuiteFile& file = GetParam();
    const std::string path = kSuite + "/tests/" + file.Dir + "/" + file.Relative;
    std::string text;
    // An empty result means success, any other text is the error. ASSERT leaves the test here, so
    // nothing below works on text that was not read.
    ASSERT_EQ(ReadFileBytes(path, text), "") << path;
    // Schemas and test data are nodes of this one store. It is declared ahead of the compiled
    // schemas and so outlives them.
    TNodeStore store;
    const TNodeId top = ReadJsonIntoStore(store, text, "suite");
    ASSERT_EQ(store.Kind(top), jkArray);

    TSchemaOptions options;
    options.DefaultDraft = file.Draft;
    options.AssertFormats = file.AssertFormats;
    // Both sides end in a slash, so that swapping one prefix for the other leaves a well-formed
    // path.
    options.UriMap.emplace_back("http://localhost:1234/", kSuite + "/remotes/");

    // Searches the children in order and returns the first with that name, or NoNode if there is
    // none. The callers below use the result without a check, relying on the suite's fixed layout
    // of groups and tests.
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
        // A schema that does not compile does not end the test: the loop below still visits each
        // case of the group, so listed cases are recognised and the others are reported one by one
        // with the compile error.
        const auto schema = TJsonSchema::Compile(store, member(group, "schema"),
                                                 "https://treebrace.invalid/schema.json", options, error);
        for (const TNodeId test : store.Children(member(group, "tests"))) {
            const std::string testName(store.StringValue(member(test, "description")));
            const std::string key = file.Relative + "|" + groupName + "|" + testName;
            const bool expected = store.IntValue(member(test, "valid")) != 0;
            bool ok;
            std::string detail;
            if (!schema) {
                // Failing even where the expected verdict is "invalid": a schema that was never
                // built has rejected nothing.
                ok = false;
                detail = "schema not compiled: " + error;
            } else {
                const TSchemaResult result = schema->Validate(store, member(test, "data"));
                // A matching verdict is not enough. If the test expects invalid and the validator
                // answers Valid = false because the schema itself failed, the two agree by
                // accident; SchemaFailed keeps that from counting as a pass.
                ok = result.Valid == expected && !result.SchemaFailed;
                // Affects the failure message alone. When data is accepted that should be refused
                // there is no error to quote, and detail stays empty.
                if (result.SchemaFailed)
                    detail = "schema failed: " + result.SchemaError;
                else if (!result.Errors.empty())
                    detail = result.Errors[0].InstanceLocation + ": " + result.Errors[0].Message + " (" +
                             result.Errors[0].KeywordLocation + ")";
            }
            // Looked up before the result is judged, because a listed case turns the expectation
            // round.
            const auto known = KnownFailures().find(key);
            if (known != KnownFailures().end()) {
                ++listed;
                seen.insert(key);
                // Once the validator learns to handle a listed case, this fails until the entry is
                // removed from KnownFailures.
                EXPECT_FALSE(ok) << "listed as failing but passes: " << file.Dir << "/" << key;
                continue;
            }
            if (ok)
                ++passed;
            // EXPECT rather than ASSERT, so one run reports every failing case of the file. Dir is
            // printed because the key does not tell the draft.
            EXPECT_TRUE(ok) << file.Dir << "/" << key << " expected " << (expected ? "valid" : "invalid") << "; " << detail;
        }
    }
    // Both counts go into gtest's XML or JSON report. Unlisted cases that fail are in neither.
    RecordProperty("passed", passed);
    RecordProperty("listed", listed);
}

// gtest accepts only letters, digits and underscores in these names and requires them to be
// unique. "draft2020-12" with "optional/format/email.json" becomes
// "draft2020_12_optional_format_email_json"; the folder in front keeps the same file of two drafts
// apart. Two files of one draft that differ only in punctuation would collide.
std::string FileTestName(const ::testing::TestParamInfo<TSuiteFile>& info)
{
    std::string name = info.param.Dir + "_" + info.param.Relative;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// The full name reads like "Official/JsonSchemaSuite.File/draft7_ref_json", which a gtest filter
// can use to select one draft or one file.
INSTANTIATE_TEST_SUITE_P(Official, JsonSchemaSuite, ::testing::ValuesIn(SuiteFiles()), FileTestName);

}  // namespace
