// JSON Schema validation over the node store: drafts 2020-12, 2019-09 and 7.
//
// A TJsonSchema is compiled once from a schema document (a subtree of a TNodeStore, read with the
// program's reader, so that a schema's literals hold numbers exactly as a document's nodes do and
// `const` / `enum` compare store nodes with store nodes) and then validates any number of documents,
// from any thread (Validate is const). Compiling follows every reference the schema can reach:
// within the schema, to the meta-schemas the program carries (MetaSchemas.h), to other schema files
// by relative path, and to files named in the options' map; a reference nothing provides is an error
// of the schema that names it. Nothing is fetched from the network.
//
// Validation walks the document on an explicit stack of evaluation frames (heap-held coroutine
// frames driven by one loop), never on the call stack, so any depth of document is safe; a chain of
// subschemas that never moves into the document (a `$ref` cycle) is an error of the schema, found
// when compiling where it is unconditional and else when it is met.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Progress.h"
#include "editor/store/NodeStore.h"

enum class TSchemaDraft : uint8_t { Draft7, Draft2019_09, Draft2020_12 };

// "2020-12", "2019-09", "7" (also "draft7", "draft-07"); false for anything else.
[[nodiscard]] bool ParseSchemaDraft(std::string_view text, TSchemaDraft& draft);

struct TSchemaOptions {
    // The draft of a schema without `$schema`.
    TSchemaDraft DefaultDraft = TSchemaDraft::Draft2020_12;
    // Check the formats (date-time, email, ...) instead of treating `format` as an annotation.
    bool AssertFormats = false;
    // URI -> local file. A URI ending in '/' maps every URI under it to the same path under the
    // file (a folder): "http://localhost:1234/" -> "/path/remotes/".
    std::vector<std::pair<std::string, std::string>> UriMap;
    // Kept errors; the rest are counted only (TSchemaResult::MoreErrors).
    size_t MaxErrors = 100000;
};

// One failed assertion.
struct TSchemaError {
    std::string InstanceLocation;  // JSON Pointer of the value in the document ("" for its root)
    std::string KeywordLocation;   // JSON Pointer of the keyword along the way the schema was evaluated
    TNodeId Node = NoNode;         // the value's node
    std::string Message;
};

struct TSchemaResult {
    bool Valid = true;
    // The schema failed at validation time (a reference cycle that consumes no input); SchemaError says why.
    bool SchemaFailed = false;
    std::string SchemaError;
    std::vector<TSchemaError> Errors;
    size_t MoreErrors = 0;  // errors found beyond TSchemaOptions::MaxErrors
};

class TSchemaCompiler;
struct TSchemaProgram;

class TJsonSchema {
public:
    ~TJsonSchema();
    TJsonSchema(const TJsonSchema&) = delete;
    TJsonSchema& operator=(const TJsonSchema&) = delete;

    // Compiles the schema at `node` of `store` (which must outlive the schema), whose URI is `uri`
    // (the base of its relative references; "file:///abs/path.json" for a file). Returns null and
    // the reason in `error` when it cannot be compiled.
    [[nodiscard]] static std::unique_ptr<TJsonSchema> Compile(const TNodeStore& store, TNodeId node, std::string uri,
                                                              const TSchemaOptions& options, std::string& error);
    // Reads the schema file at `path` (the program's reader) and compiles it.
    [[nodiscard]] static std::unique_ptr<TJsonSchema> CompileFile(const std::string& path,
                                                                  const TSchemaOptions& options, std::string& error);
    // Reads JSON text and compiles it with `uri` as its URI.
    [[nodiscard]] static std::unique_ptr<TJsonSchema> CompileText(std::string_view text, std::string uri,
                                                                  const TSchemaOptions& options, std::string& error);

    // Validates the value at `node` of `store`. With `progress`, counts the values visited (Done)
    // and stops with ECancelled when it is cancelled.
    [[nodiscard]] TSchemaResult Validate(const TNodeStore& store, TNodeId node, TProgress* progress = nullptr) const;

    [[nodiscard]] TSchemaDraft Draft() const;

private:
    TJsonSchema();
    std::unique_ptr<TSchemaProgram> FProgram;
    friend class TSchemaCompiler;
};

// "file:///abs/path" for a file name (made absolute against the current folder).
[[nodiscard]] std::string FileUriOf(const std::string& path);
