// The schema check of one document: which schema applies to it, the compiled schema, the errors of
// the last validation and the errors of each node, for the marks in the tree, the list of errors and
// the moves to the next and previous error. Qt-free; the editor holds one per document.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "editor/schema/SchemaValidator.h"

// The schema file a document names itself: its root's "$schema" member when that is a relative path
// or a file: URI of a file that exists (relative to the document's folder). Anything else (the
// drafts' meta-schema URIs, http:) names no local file.
[[nodiscard]] std::optional<std::string> SchemaFileNamedByDocument(const TNodeStore& store, TNodeId root,
                                                                   const std::string& documentPath);

// The schema file of the first pattern that the document's file name matches ("*.package.json";
// shell wildcards, matched against the name without its folder, or the whole path when the pattern
// holds a '/'); a relative schema path is taken relative to `baseFolder`.
[[nodiscard]] std::optional<std::string> SchemaFileForName(
    const std::vector<std::pair<std::string, std::string>>& patterns, const std::string& documentPath,
    const std::string& baseFolder);

class TSchemaCheck {
public:
    // Compiles the schema file; on failure the check keeps no schema and `error` says why.
    [[nodiscard]] bool SetSchemaFile(const std::string& path, const TSchemaOptions& options, std::string& error);
    void ClearSchema();
    [[nodiscard]] bool HasSchema() const { return FSchema != nullptr; }
    [[nodiscard]] const std::string& SchemaPath() const { return FSchemaPath; }
    // The compiled schema, shared with a worker that validates while the check waits.
    [[nodiscard]] std::shared_ptr<const TJsonSchema> Schema() const { return FSchema; }

    // Validates the value at `root` of `store` now.
    void Validate(const TNodeStore& store, TNodeId root, TProgress* progress = nullptr);
    // Takes over the result of a validation that ran elsewhere (a worker).
    void Adopt(TSchemaResult result);
    // The errors no longer name the document's nodes (the tree changed): nothing is marked until the
    // next validation.
    void Forget();

    [[nodiscard]] bool Validated() const { return FValidated; }
    [[nodiscard]] const TSchemaResult& Result() const { return FResult; }
    [[nodiscard]] bool HasErrorAt(TNodeId node) const { return FByNode.contains(node); }
    // Every message of the node's errors, one per line ("" when it has none).
    [[nodiscard]] std::string MessagesAt(TNodeId node) const;
    // The nearest node after (or before) `from` in tree order that has an error, going round the end;
    // NoNode when there is none. `from` may be NoNode (start at the top, or at the bottom backwards).
    [[nodiscard]] TNodeId NextErrorNode(const TNodeStore& store, TNodeId from, bool forward) const;
    // "Valid", "1 error", "3 errors"; "" before any validation; "Schema error" when the schema failed.
    [[nodiscard]] std::string StatusText() const;

private:
    std::shared_ptr<const TJsonSchema> FSchema;
    std::string FSchemaPath;
    TSchemaResult FResult;
    bool FValidated = false;
    std::unordered_map<TNodeId, std::vector<size_t>> FByNode;  // node -> its errors in FResult.Errors
};
