/*
 * Validates documents against one JSON Schema from the command line. WantsSchemaValidation lets
 * the caller choose this mode; RunSchemaValidation then parses the arguments again in full,
 * compiles the schema once and reads each file into a store of its own. Findings about documents
 * go to standard output, while usage, schema and file access errors go to standard error. A bad
 * document does not end the run; the exit status keeps the worst outcome.
 */
#include "tools/SchemaTool.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileBytes.h"
#include "editor/io/NodeTreeReader.h"
#include "editor/schema/SchemaValidator.h"

namespace {

struct TSchemaToolOptions {
    std::string Schema;
    std::vector<std::string> Files;
    TSchemaOptions Validation;
};

// Answers an empty string on success, else the message for the user. A repeated --schema or
// --draft replaces the earlier one, while files and --schema-map entries add up.
std::string ParseSchemaArguments(int argc, char** argv, TSchemaToolOptions& options)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" is a file (standard input) although it starts with a dash, and after "--"
        // even "--draft=7" is a file name.
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
            options.Files.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg.starts_with("--schema=")) {
            options.Schema = arg.substr(9);
        } else if (arg.starts_with("--draft=")) {
            if (!ParseSchemaDraft(arg.substr(8), options.Validation.DefaultDraft))
                return "unknown draft '" + std::string(arg.substr(8)) + "' (2020-12, 2019-09 or 7)";
        } else if (arg == "--assert-formats") {
            options.Validation.AssertFormats = true;
        } else if (arg.starts_with("--schema-map=")) {
            const std::string_view map = arg.substr(13);
            // URI=FILE: the URI's own '=' (in a query) is rare; the last '=' separates the file.
            const size_t eq = map.rfind('=');
            // Both sides have to be non-empty: "=f" has eq 0, and "u=" has eq + 1 equal to the
            // size. "urn:a?v=1=b.json" splits into "urn:a?v=1" and "b.json".
            if (eq == std::string_view::npos || eq == 0 || eq + 1 == map.size())
                return "--schema-map takes URI=FILE";
            options.Validation.UriMap.emplace_back(std::string(map.substr(0, eq)), std::string(map.substr(eq + 1)));
        } else {
            return "option '" + std::string(arg) + "' cannot be used with --schema";
        }
    }
    if (options.Schema.empty())
        return "--schema needs a schema file";
    if (options.Files.empty())
        options.Files.emplace_back("-");
    return {};
}

}  // namespace

// Stops at "--" just as the parser does, so a file named "--schema=x" after it does not switch the
// mode. An empty "--schema=" still answers true, and the parser then reports the missing file.
bool WantsSchemaValidation(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            return false;
        if (arg.starts_with("--schema="))
            return true;
    }
    return false;
}

int RunSchemaValidation(int argc, char** argv)
{
    TSchemaToolOptions options;
    if (const std::string error = ParseSchemaArguments(argc, argv, options); !error.empty()) {
        std::fprintf(stderr, "treebrace-json: %s\nTry 'treebrace-json --help'.\n", error.c_str());
        return 2;
    }
    std::string error;
    // Compiled before any document is read, so a broken schema answers 2 without a line about the
    // documents.
    const auto schema = TJsonSchema::CompileFile(options.Schema, options.Validation, error);
    if (!schema) {
        std::fprintf(stderr, "treebrace-json: %s\n", error.c_str());
        return 2;
    }
    int status = 0;
    for (const std::string& file : options.Files) {
        TFileBytes bytes;
        std::string readError;
        if (file == "-") {
            readError = ReadFileBytes("/dev/stdin", bytes);
        } else {
            readError = ReadFileBytes(file, bytes);
        }
        if (!readError.empty()) {
            std::fprintf(stderr, "treebrace-json: cannot read '%s': %s\n", file.c_str(), readError.c_str());
            // 2 is the highest status and the other outcomes go through std::max, so a later
            // invalid document cannot lower it to 1.
            status = 2;
            continue;
        }
        TNodeStore store;
        TNodeId top = NoNode;
        try {
            top = ReadJsonIntoStore(store, bytes.View(), "root");
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            std::printf("%s: not readable JSON: %s\n", file.c_str(), e.what());
            status = std::max(status, 1);
            continue;
        }
        if (top == NoNode) {
            std::printf("%s: the file holds no JSON value\n", file.c_str());
            status = std::max(status, 1);
            continue;
        }
        const TSchemaResult result = schema->Validate(store, top);
        // The fault lies in the schema rather than in this document, so the remaining files are
        // not tried; findings already printed stay.
        if (result.SchemaFailed) {
            std::fprintf(stderr, "treebrace-json: %s: %s\n", options.Schema.c_str(), result.SchemaError.c_str());
            return 2;
        }
        // An empty keyword location is printed as "/" so that the parentheses are not left empty.
        for (const TSchemaError& e : result.Errors)
            std::printf("%s: %s: %s (%s)\n", file.c_str(), e.InstanceLocation.c_str(), e.Message.c_str(),
                        e.KeywordLocation.empty() ? "/" : e.KeywordLocation.c_str());
        if (result.MoreErrors)
            std::printf("%s: %zu more errors\n", file.c_str(), result.MoreErrors);
        if (!result.Valid)
            status = std::max(status, 1);
    }
    return status;
}
