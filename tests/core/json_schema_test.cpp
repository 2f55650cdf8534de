// The validator's own cases beside the official suite: exact numbers, the texts and locations of
// errors, the draft a schema is read by, references to files, and hostile schemas and documents.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "editor/io/NodeTreeReader.h"
#include "editor/schema/SchemaCheck.h"
#include "editor/schema/SchemaRegex.h"
#include "editor/schema/SchemaValidator.h"
#include "editor/schema/SchemaValues.h"
#include "settings/Settings.h"

namespace {

// Node ids are looked up in the store they came from, so a document has to stay alive as long as
// ids taken from it are in use.
struct TDocument {
    TNodeStore Store;
    TNodeId Top = NoNode;
    explicit TDocument(std::string_view text) { Top = ReadJsonIntoStore(Store, text, "root"); }
};

// A failed compile is recorded with the schema text and the error, but the test goes on and a null
// pointer comes back. Callers therefore assert the result before they dereference it.
std::unique_ptr<TJsonSchema> CompileOk(std::string_view text, const TSchemaOptions& options = {})
{
    std::string error;
    // Names under .invalid are reserved and do not resolve, so this address serves as an identity
    // for the schema text and not as a place to fetch it from.
    auto schema = TJsonSchema::CompileText(text, "https://treebrace.invalid/s.json", options, error);
    EXPECT_TRUE(schema) << text << ": " << error;
    return schema;
}

// The counterpart of CompileOk: it expects a null schema and hands back the error text, in which
// callers search for a fragment. A changed wording elsewhere in the message does not break them.
std::string CompileError(std::string_view text, const TSchemaOptions& options = {})
{
    std::string error;
    auto schema = TJsonSchema::CompileText(text, "https://treebrace.invalid/s.json", options, error);
    EXPECT_FALSE(schema) << text;
    return error;
}

// The parsed document is gone when this returns. The texts and flags of the result can still be
// read, but the nodes named by its errors must not be looked up; a test that needs them keeps its
// own TDocument.
TSchemaResult Check(const TJsonSchema& schema, std::string_view document)
{
    TDocument doc(document);
    return schema.Validate(doc.Store, doc.Top);
}

TEST(JsonSchema, NumbersCompareExactly)
{
    struct TCase {
        const char* Schema;
        const char* Document;
        bool Valid;
    };
    // Several rows fail if numbers pass through double. 18446744073709551614 and
    // 18446744073709551615 both round to 2^64, so the smaller would no longer be below the
    // exclusive maximum and the two would count as duplicates. Dividing 0.3 by 0.1 gives slightly
    // less than 3, and 1e300 by 1e-300 overflows to infinity. The rows for 3 and 2 need every
    // digit: 18446744073709551615 is 3 times 6148914691236517205, and odd.
    const TCase cases[] = {
        {R"({"const": 1})", "1.0", true},
        {R"({"enum": [2, {"x": [1.0]}]})", R"({"x": [1]})", true},
        {R"({"type": "integer"})", "1.0", true},
        {R"({"type": "integer"})", "1e52", true},
        {R"({"type": "integer"})", "1.5", false},
        {R"({"maximum": 18446744073709551615})", "18446744073709551615", true},
        {R"({"exclusiveMaximum": 18446744073709551615})", "18446744073709551615", false},
        {R"({"exclusiveMaximum": 18446744073709551615})", "18446744073709551614", true},
        {R"({"minimum": 9223372036854775808})", "9223372036854775807", false},
        {R"({"minimum": -9223372036854775808})", "-9223372036854775808", true},
        // 18446744073709551615 is above every double below 2^64, 1.8446744073709552e19 is 2^64 itself.
        {R"({"maximum": 18446744073709551615})", "1.8446744073709552e19", false},
        {R"({"multipleOf": 0.01})", "19.99", true},
        {R"({"multipleOf": 0.01})", "19.995", false},
        {R"({"multipleOf": 0.1})", "0.3", true},
        {R"({"multipleOf": 3})", "18446744073709551615", true},
        {R"({"multipleOf": 2})", "18446744073709551615", false},
        {R"({"multipleOf": 1e-300})", "1e300", true},
        {R"({"uniqueItems": true})", "[1, 1.0]", false},
        {R"({"uniqueItems": true})", R"([{"a": 1, "b": 2}, {"b": 2, "a": 1.0}])", false},
        {R"({"uniqueItems": true})", R"([18446744073709551615, 18446744073709551614])", true},
    };
    // The assertion ends the test at a schema that does not compile, since there is nothing to
    // check with. A wrong verdict is just recorded, and the remaining rows still run.
    for (const TCase& c : cases) {
        const auto schema = CompileOk(c.Schema);
        ASSERT_TRUE(schema);
        EXPECT_EQ(Check(*schema, c.Document).Valid, c.Valid) << c.Schema << " on " << c.Document;
    }
}

TEST(JsonSchema, ErrorsSayWhatWhereAndWhichKeyword)
{
    const auto schema = CompileOk(R"({
        "$defs": {"name": {"type": "string", "minLength": 2}},
        "type": "object",
        "required": ["id", "name"],
        "properties": {
            "id": {"type": "integer"},
            "tags": {"items": {"$ref": "#/$defs/name"}, "uniqueItems": true},
            "a/b": {"enum": ["x", "y"]}
        },
        "additionalProperties": false
    })");
    ASSERT_TRUE(schema);
    // One document breaks seven rules, which shows that validation goes on after an error. The tag
    // 5 is reported for its type alone, because minLength does not apply to a number.
    TDocument doc(R"({"id": "12", "tags": ["ok", 5, "x", "ok"], "a/b": "z", "extra": null})");
    const TSchemaResult result = schema->Validate(doc.Store, doc.Top);
    EXPECT_FALSE(result.Valid);
    struct TExpected {
        const char* Instance;
        const char* Keyword;
        const char* Message;
    };
    // The order is part of the expectation: the missing member first, then the members as the
    // document has them, with the array's own error before those of its items. Keyword locations
    // follow the path taken, through $ref and not by way of $defs, and a slash inside a member
    // name is written ~1, as JSON Pointer requires.
    const TExpected expected[] = {
        {"", "/required", "Missing required member \"name\""},
        {"/id", "/properties/id/type", "Expected an integer, found the string \"12\""},
        {"/tags", "/properties/tags/uniqueItems", "Items 0 and 3 are equal"},
        {"/tags/1", "/properties/tags/items/$ref/type", "Expected a string, found the number 5"},
        {"/tags/2", "/properties/tags/items/$ref/minLength", "The string is shorter than 2 characters"},
        {"/a~1b", "/properties/a~1b/enum", "The value \"z\" is not one of the allowed values (\"x\", \"y\")"},
        {"/extra", "/additionalProperties", "Member \"extra\" is not allowed"},
    };
    // The loop below indexes the errors by the expected rows, so a different count has to end the
    // test here.
    ASSERT_EQ(result.Errors.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(result.Errors[i].InstanceLocation, expected[i].Instance) << i;
        EXPECT_EQ(result.Errors[i].KeywordLocation, expected[i].Keyword) << i;
        EXPECT_EQ(result.Errors[i].Message, expected[i].Message) << i;
    }
    // The error's node is the value's own node.
    const TNodeId id = doc.Store.ChildAt(doc.Top, 0);
    EXPECT_EQ(result.Errors[1].Node, id);
    // A missing member has no node of its own, so its error points at the object that lacks it.
    EXPECT_EQ(result.Errors[0].Node, doc.Top);
}

TEST(JsonSchema, SchemaKeywordChoosesTheDraft)
{
    // items as an array and additionalItems are draft 7 and 2019-09; 2020-12 has prefixItems.
    const char* tuple = R"("items": [{"type": "string"}], "additionalItems": false)";
    const auto d7 = CompileOk(std::string(R"({"$schema": "http://json-schema.org/draft-07/schema#", )") + tuple + "}");
    // Neither $schema nor an option is given here, so this schema shows the default draft.
    const auto d2020 = CompileOk(std::string("{") + tuple + "}");
    TSchemaOptions seven;
    ASSERT_TRUE(ParseSchemaDraft("7", seven.DefaultDraft));
    const auto byOption = CompileOk(std::string("{") + tuple + "}", seven);
    ASSERT_TRUE(d7 && d2020 && byOption);
    EXPECT_EQ(d7->Draft(), TSchemaDraft::Draft7);
    EXPECT_EQ(d2020->Draft(), TSchemaDraft::Draft2020_12);
    EXPECT_EQ(byOption->Draft(), TSchemaDraft::Draft7);
    // The tuple describes one item. The 1 in second place falls to additionalItems, whose false
    // refuses it in draft 7, whether the draft was set by the schema or by the option.
    EXPECT_FALSE(Check(*d7, R"(["a", 1])").Valid);
    EXPECT_FALSE(Check(*byOption, R"(["a", 1])").Valid);
    // Under 2020-12 the same text still compiles, but places no limit on the second item.
    EXPECT_TRUE(Check(*d2020, R"(["a", 1])").Valid);
    // The meta-schemas come from the program itself.
    const auto meta = CompileOk(R"({"$ref": "https://json-schema.org/draft/2020-12/schema"})");
    ASSERT_TRUE(meta);
    EXPECT_TRUE(Check(*meta, R"({"type": "object", "minimum": 1})").Valid);
    EXPECT_FALSE(Check(*meta, R"({"type": "objekt"})").Valid);
    EXPECT_FALSE(Check(*meta, R"({"minimum": "1"})").Valid);
}

TEST(JsonSchema, FormatsAreAnnotationsUnlessAsserted)
{
    const char* text = R"({"format": "date"})";
    TSchemaOptions assert;
    assert.AssertFormats = true;
    const auto annotation = CompileOk(text);
    const auto asserted = CompileOk(text, assert);
    ASSERT_TRUE(annotation && asserted);
    // The text has the shape of a date but February has no day 30, so the asserted format must
    // check the calendar and not just the digits. 2024 is a leap year, which makes the 29th valid
    // below.
    EXPECT_TRUE(Check(*annotation, R"("2023-02-30")").Valid);
    const TSchemaResult result = Check(*asserted, R"("2023-02-30")");
    ASSERT_EQ(result.Errors.size(), 1u);
    EXPECT_EQ(result.Errors[0].Message, "The string is not a valid date");
    EXPECT_TRUE(Check(*asserted, R"("2024-02-29")").Valid);
}

TEST(JsonSchema, ReferencesReachFilesByRelativePathAndByTheMap)
{
    // The process id keeps test processes that run at the same time out of each other's folders.
    const auto dir = std::filesystem::temp_directory_path() / ("treebrace-schema-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "sub");
    // Each temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before the compiler reads it.
    std::ofstream(dir / "main.json") << R"({"properties": {"a": {"$ref": "sub/part.json#/$defs/short"},
                                          "b": {"$ref": "https://schemas.example/remote.json"}}})";
    std::ofstream(dir / "sub" / "part.json") << R"({"$defs": {"short": {"type": "string", "maxLength": 3}}})";
    std::ofstream(dir / "remote.json") << R"({"type": "boolean"})";
    TSchemaOptions options;
    std::string error;
    // Without a map entry the remote reference fails at compile time, before any document is seen,
    // and the message names the address. The local reference to sub/part.json needs no entry.
    EXPECT_FALSE(TJsonSchema::CompileFile((dir / "main.json").string(), options, error));
    EXPECT_NE(error.find("\"https://schemas.example/remote.json\" is not available"), std::string::npos) << error;
    options.UriMap.emplace_back("https://schemas.example/remote.json", (dir / "remote.json").string());
    const auto schema = TJsonSchema::CompileFile((dir / "main.json").string(), options, error);
    ASSERT_TRUE(schema) << error;
    // The limit of 3 in part.json is inclusive: "abc" just fits, and "abcd" below is one character
    // too long.
    EXPECT_TRUE(Check(*schema, R"({"a": "abc", "b": true})").Valid);
    EXPECT_FALSE(Check(*schema, R"({"a": "abcd"})").Valid);
    EXPECT_FALSE(Check(*schema, R"({"b": 1})").Valid);
    std::filesystem::remove_all(dir);
}

TEST(JsonSchema, HostileSchemasGiveClearErrors)
{
    // The reference leads back to itself without moving to another value, so following it would
    // not end.
    EXPECT_NE(CompileError(R"({"$ref": "#"})").find("reference cycle"), std::string::npos);
    // The same through two definitions: a leads to b, b through allOf back to a, still on the same
    // value. A schema that refers to itself under items is accepted, as the test of deep documents
    // shows, because each round goes one level down in the document.
    EXPECT_NE(CompileError(R"({"$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"allOf": [{"$ref": "#/$defs/a"}]}},
                              "$ref": "#/$defs/a"})")
                  .find("reference cycle"),
              std::string::npos);
    // RE2 has no lookahead, and no backreferences as in the next case. Such patterns are refused
    // when the schema is compiled, not when a string is matched.
    EXPECT_NE(CompileError(R"({"pattern": "(?=a)b"})").find("The pattern \"(?=a)b\""), std::string::npos);
    EXPECT_NE(CompileError(R"({"patternProperties": {"(a)\\1": true}})").find("The pattern"), std::string::npos);
    EXPECT_NE(CompileError(R"({"type": "objekt"})").find("\"type\" names no type"), std::string::npos);
    EXPECT_NE(CompileError(R"({"properties": {"a": 5}})").find("Expected a schema"), std::string::npos);
    EXPECT_NE(CompileError(R"({"$ref": "#/nowhere"})").find("points to nothing"), std::string::npos);
    // Text that breaks off and text that is empty give different messages.
    EXPECT_NE(CompileError(R"({"type": )").find("The schema is not JSON"), std::string::npos);
    EXPECT_NE(CompileError("").find("holds no JSON value"), std::string::npos);

    // Catastrophic backtracking elsewhere is linear in RE2.
    const auto backtracking = CompileOk(R"({"pattern": "^(a+)+$"})");
    ASSERT_TRUE(backtracking);
    // The final b makes the match fail, which is what drives a backtracking engine through the
    // many ways to divide the a's between the two plus signs.
    EXPECT_FALSE(Check(*backtracking, "\"" + std::string(100000, 'a') + "b\"").Valid);

    // 10,000 levels of schema, on the same value: a bounded run that ends in an error of the schema.
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += R"({"allOf": [)";
    // The innermost schema accepts every value, so no rule is broken and the nesting alone can
    // make the check fail.
    deep += "true";
    for (int i = 0; i < 10000; ++i)
        deep += "]}";
    const auto nested = CompileOk(deep);
    ASSERT_TRUE(nested);
    const TSchemaResult result = Check(*nested, "1");
    // SchemaFailed tells a run that was given up because of the schema from a document that breaks
    // a rule. Valid is false as well, so a caller that looks at Valid alone does not take the
    // document for a good one.
    EXPECT_TRUE(result.SchemaFailed);
    EXPECT_FALSE(result.Valid);

    // An enum of a million items is compiled once and looked up by hash.
    std::string big = R"({"enum": [)";
    for (int i = 0; i < 1000000; ++i)
        big += std::to_string(i) + ",";
    // The loop leaves a comma after 999999, and this item completes the list.
    big += R"("last"]})";
    // The time covers compiling and the three lookups, not the building of the text.
    const auto start = std::chrono::steady_clock::now();
    const auto enumSchema = CompileOk(big);
    ASSERT_TRUE(enumSchema);
    EXPECT_TRUE(Check(*enumSchema, R"("last")").Valid);
    // The number 1 is in the list but an array holding it is not, and 1000000 is one past the last
    // number.
    EXPECT_FALSE(Check(*enumSchema, "[1]").Valid);
    EXPECT_FALSE(Check(*enumSchema, "1000000").Valid);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(JsonSchema, DeepDocumentsAreWalkedWithoutTheCallStack)
{
    // The schema applies itself to each item, so the depth of the run comes from the document and
    // not from the schema.
    const auto schema = CompileOk(R"({"type": "array", "items": {"$ref": "#"}})");
    ASSERT_TRUE(schema);
    constexpr int kDepth = 100000;
    std::string doc(kDepth, '[');
    doc += std::string(kDepth, ']');
    // The innermost array is empty, so there is no item left that could fail.
    EXPECT_TRUE(Check(*schema, doc).Valid);
    std::string bad(kDepth, '[');
    bad += "1";
    bad += std::string(kDepth, ']');
    const TSchemaResult result = Check(*schema, bad);
    // The number in the innermost array is the one error; the arrays around it add none of their
    // own.
    ASSERT_EQ(result.Errors.size(), 1u);
    // Each level adds "/0" to the location, two characters, so 100000 levels give 200000.
    EXPECT_EQ(result.Errors[0].InstanceLocation.size(), size_t(kDepth) * 2);
}

TEST(JsonSchema, CancelStopsTheRun)
{
    const auto schema = CompileOk(R"({"items": {"type": "integer"}})");
    ASSERT_TRUE(schema);
    std::string doc = "[";
    for (int i = 0; i < 100000; ++i)
        doc += "1,";
    doc += "1]";
    TDocument d(doc);
    TProgress progress;
    // Cancelling before the run starts keeps the test independent of timing. The document is
    // valid, so the exception can come from nothing but the cancel.
    progress.Cancel();
    EXPECT_THROW((void)schema->Validate(d.Store, d.Top, &progress), ECancelled);
    TProgress counted;
    EXPECT_TRUE(schema->Validate(d.Store, d.Top, &counted).Valid);
    EXPECT_GT(counted.Done(), 0u);
}

TEST(JsonSchema, EcmaPatternsTranslateForRe2)
{
    EXPECT_EQ(TranslateEcmaPattern(R"(\u00e9)"), R"(\x{00e9})");
    EXPECT_EQ(TranslateEcmaPattern(R"(\p{Letter}+)"), R"(\p{L}+)");
    EXPECT_EQ(TranslateEcmaPattern(R"((?<year>\d{4}))"), R"((?P<year>\d{4}))");
    const auto schema = CompileOk(R"({"pattern": "^\\s$"})");
    ASSERT_TRUE(schema);
    // The \s of RE2 knows ASCII white space alone, so this and the next check pass only if the
    // translation widens it. The document holds a JSON escape, which the reader turns into the
    // character before the match.
    EXPECT_TRUE(Check(*schema, "\"\\u00a0\"").Valid);   // NO-BREAK SPACE is ECMA-262 white space
    EXPECT_TRUE(Check(*schema, "\"\\ufeff\"").Valid);
    EXPECT_FALSE(Check(*schema, "\"x\"").Valid);
}

TEST(JsonSchema, DecimalMultiples)
{
    // The arguments are decimal texts, so no digit is lost on the way in: 19.99 is exactly 1999
    // times 0.01.
    EXPECT_TRUE(DecimalIsMultipleOf("19.99", "0.01"));
    EXPECT_TRUE(DecimalIsMultipleOf("-4.5", "1.5"));
    EXPECT_FALSE(DecimalIsMultipleOf("4.5", "2"));
    EXPECT_TRUE(DecimalIsMultipleOf("0", "7"));
    EXPECT_TRUE(DecimalIsMultipleOf("1e+20", "1e-05"));
    // A power of ten has no prime factors but 2 and 5, so 7 does not divide it, while 7e+30 below
    // is a multiple by its leading digit.
    EXPECT_FALSE(DecimalIsMultipleOf("1e+30", "7"));
    EXPECT_TRUE(DecimalIsMultipleOf("7e+30", "7"));
}

}  // namespace

TEST(SchemaCheck, MarksNodesMovesBetweenErrorsAndCounts)
{
    const auto dir = std::filesystem::temp_directory_path() / ("treebrace-schema-check-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "schemas");
    std::ofstream(dir / "schemas" / "s.json") << R"({"items": {"type": "integer"}})";
    TSchemaCheck check;
    std::string error;
    // A file that cannot be read gives false and leaves the check without a schema.
    EXPECT_FALSE(check.SetSchemaFile((dir / "missing.json").string(), {}, error));
    EXPECT_FALSE(check.HasSchema());
    ASSERT_TRUE(check.SetSchemaFile((dir / "schemas" / "s.json").string(), {}, error)) << error;
    // A schema alone gives no status; there is a text once a document has been validated.
    EXPECT_EQ(check.StatusText(), "");

    TDocument doc(R"([1, "a", 2, [3], "b"])");
    check.Validate(doc.Store, doc.Top);
    EXPECT_EQ(check.StatusText(), "3 errors");
    const auto item = [&](uint32_t row) { return doc.Store.ChildAt(doc.Top, row); };
    EXPECT_TRUE(check.HasErrorAt(item(1)));
    EXPECT_FALSE(check.HasErrorAt(item(0)));
    EXPECT_EQ(check.MessagesAt(item(1)), "Expected an integer, found the string \"a\"");
    // Forward and back in tree order, round the ends.
    EXPECT_EQ(check.NextErrorNode(doc.Store, NoNode, true), item(1));
    EXPECT_EQ(check.NextErrorNode(doc.Store, item(1), true), item(3));
    // The starting node need not have an error itself: item 2 is valid, and the search goes on
    // from its place to item 3.
    EXPECT_EQ(check.NextErrorNode(doc.Store, item(2), true), item(3));
    EXPECT_EQ(check.NextErrorNode(doc.Store, item(4), true), item(1));
    EXPECT_EQ(check.NextErrorNode(doc.Store, item(1), false), item(4));
    EXPECT_EQ(check.NextErrorNode(doc.Store, item(3), false), item(1));
    // In tree order a parent comes before its children, so going back from the 3 inside item 3
    // reaches the array itself.
    EXPECT_EQ(check.NextErrorNode(doc.Store, doc.Store.ChildAt(item(3), 0), false), item(3));

    TDocument good("[1, 2]");
    // A new run replaces the earlier errors, even though this document lives in another store.
    check.Validate(good.Store, good.Top);
    EXPECT_EQ(check.StatusText(), "Valid");
    EXPECT_EQ(check.NextErrorNode(good.Store, NoNode, true), NoNode);
    check.Forget();
    EXPECT_EQ(check.StatusText(), "");

    // The schema a document names, relative to its folder or as a file: URI; the patterns of the settings.
    TDocument named(R"({"$schema": "schemas/s.json", "a": 1})");
    const std::string docPath = (dir / "doc.json").string();
    // No doc.json is written in this test: its path just supplies the folder from which the
    // schema's relative path is resolved.
    EXPECT_EQ(SchemaFileNamedByDocument(named.Store, named.Top, docPath), (dir / "schemas" / "s.json").string());
    TDocument uri(R"({"$schema": ")" + FileUriOf((dir / "schemas" / "s.json").string()) + R"("})");
    EXPECT_EQ(SchemaFileNamedByDocument(uri.Store, uri.Top, docPath), (dir / "schemas" / "s.json").string());
    TDocument remote(R"({"$schema": "https://json-schema.org/draft/2020-12/schema"})");
    EXPECT_EQ(SchemaFileNamedByDocument(remote.Store, remote.Top, docPath), std::nullopt);
    TDocument missing(R"({"$schema": "nowhere.json"})");
    // A name that leads to no existing file gives no result, not a path that would fail later.
    EXPECT_EQ(SchemaFileNamedByDocument(missing.Store, missing.Top, docPath), std::nullopt);
    const std::vector<std::pair<std::string, std::string>> patterns = {
        {"*.package.json", "schemas/package.schema.json"}, {"/etc/*.json", "/abs/etc.schema.json"}};
    // A relative schema path is resolved against the folder passed last, an absolute one is kept.
    // The pattern with /etc in it does not reach the x.json in /home/u.
    EXPECT_EQ(SchemaFileForName(patterns, "/home/u/app.package.json", "/cfg"), "/cfg/schemas/package.schema.json");
    EXPECT_EQ(SchemaFileForName(patterns, "/etc/x.json", "/cfg"), "/abs/etc.schema.json");
    EXPECT_EQ(SchemaFileForName(patterns, "/home/u/x.json", "/cfg"), std::nullopt);
    std::filesystem::remove_all(dir);
}

TEST(SchemaSettings, TheConfigurationFileKeepsSchemasPerFileAndPatterns)
{
    TAppSettings empty("/nonexistent/treebrace.cfg");
    EXPECT_EQ(empty.ToText().find("schemas"), std::string::npos);  // nothing written while nothing is set

    TAppSettings settings("/nonexistent/treebrace.cfg");
    settings.Schemas.Remember("/docs/a.json", "/schemas/a.schema.json");
    settings.Schemas.Remember("/docs/b.json", "/schemas/b.schema.json");
    // Remembering a file again replaces its schema, as the lookup below shows.
    settings.Schemas.Remember("/docs/a.json", "/schemas/a2.schema.json");
    settings.Schemas.byPattern = {{"*.package.json", "schemas/package.schema.json"}, {"*.json", "any.json"}};
    EXPECT_EQ(settings.Schemas.ForFile("/docs/a.json"), "/schemas/a2.schema.json");
    // The name fits the pattern *.json, yet nothing is found: ForFile looks at remembered files
    // and leaves the patterns aside.
    EXPECT_EQ(settings.Schemas.ForFile("/docs/c.json"), std::nullopt);

    TAppSettings read("/nonexistent/treebrace.cfg");
    // An empty text means that reading succeeded. The round trip goes through strings, so the path
    // of the settings file need not exist.
    EXPECT_EQ(read.ReadFromText(settings.ToText(), TScreenInfo{}), "");
    EXPECT_EQ(read.Schemas, settings.Schemas);
    // A section of the wrong kinds leaves the settings as they are; entries without a text are skipped.
    TAppSettings odd("/nonexistent/treebrace.cfg");
    EXPECT_EQ(odd.ReadFromText(R"({"schemas": {"byFile": {"/x.json": null, "/w.json": [], "/y.json": "/y.schema.json"},
                                               "byPattern": []}})",
                               TScreenInfo{}),
              "");
    EXPECT_EQ(odd.Schemas.byFile, (std::vector<std::pair<std::string, std::string>>{{"/y.json", "/y.schema.json"}}));
    EXPECT_TRUE(odd.Schemas.byPattern.empty());
}
