/*
 * Finds the schema file for a document, from its own "$schema" member or from file name patterns,
 * and keeps the outcome of validating against a compiled schema. A result, computed by Validate or
 * handed to Adopt, is indexed by node, and the messages of a node and the stepping between error
 * nodes read that index. The index holds positions in the error list, so the two are replaced
 * together, and dropped together when the schema changes.
 */
#include "editor/schema/SchemaCheck.h"

#include <algorithm>
#include <filesystem>

#include <fnmatch.h>

#include "editor/schema/SchemaUri.h"

namespace {

// The rows from the top down to `node`: its place in tree order, compared lexicographically.
std::vector<uint32_t> TreePlace(const TNodeStore& store, TNodeId node)
{
    std::vector<uint32_t> rows;
    for (TNodeId n = node; n != NoNode && n != TNodeStore::Root(); n = store.ParentOf(n))
        rows.push_back(store.RowOf(n));
    // The climb meets the deepest row first. Once reversed, a parent's place is a prefix of its
    // children's and sorts before them: {2} < {2, 0} < {3}.
    std::reverse(rows.begin(), rows.end());
    return rows;
}

}  // namespace

std::optional<std::string> SchemaFileNamedByDocument(const TNodeStore& store, TNodeId root,
                                                     const std::string& documentPath)
{
    if (root == NoNode || store.Kind(root) != jkObject)
        return std::nullopt;
    for (const TNodeId child : store.Children(root)) {
        // A "$schema" that is not a string is passed over; the first that is one decides, as every
        // path below returns.
        if (store.Name(child) != "$schema" || store.Kind(child) != jkString)
            continue;
        const std::string_view value = store.StringValue(child);
        std::filesystem::path path;
        if (value.starts_with("file://")) {
            path = PercentDecode(value.substr(7));
        } else if (value.empty() || UriHasScheme(value)) {
            return std::nullopt;
        } else {
            path = std::filesystem::path(std::string(value));
            if (path.is_relative())
                path = std::filesystem::path(documentPath).parent_path() / path;
        }
        std::error_code ec;
        // With an error code the test does not throw on a file system error; such a path counts as
        // no file.
        if (!std::filesystem::is_regular_file(path, ec))
            return std::nullopt;
        return path.lexically_normal().string();
    }
    return std::nullopt;
}

std::optional<std::string> SchemaFileForName(const std::vector<std::pair<std::string, std::string>>& patterns,
                                             const std::string& documentPath, const std::string& baseFolder)
{
    const std::string name = std::filesystem::path(documentPath).filename().string();
    for (const auto& [pattern, schema] : patterns) {
        const bool wholePath = pattern.find('/') != std::string::npos;
        if (fnmatch(pattern.c_str(), wholePath ? documentPath.c_str() : name.c_str(), 0) != 0)
            continue;
        std::filesystem::path path(schema);
        if (path.is_relative() && !baseFolder.empty())
            path = std::filesystem::path(baseFolder) / path;
        return path.lexically_normal().string();
    }
    return std::nullopt;
}

bool TSchemaCheck::SetSchemaFile(const std::string& path, const TSchemaOptions& options, std::string& error)
{
    // Cleared before compiling, so a failure leaves neither the former schema nor its results.
    ClearSchema();
    std::unique_ptr<TJsonSchema> schema = TJsonSchema::CompileFile(path, options, error);
    if (!schema)
        return false;
    FSchema = std::move(schema);
    FSchemaPath = path;
    return true;
}

void TSchemaCheck::ClearSchema()
{
    FSchema.reset();
    FSchemaPath.clear();
    Forget();
}

void TSchemaCheck::Validate(const TNodeStore& store, TNodeId root, TProgress* progress)
{
    if (!FSchema) {
        // Without a schema the status goes back to empty instead of keeping an outdated verdict.
        Forget();
        return;
    }
    Adopt(FSchema->Validate(store, root, progress));
}

void TSchemaCheck::Adopt(TSchemaResult result)
{
    FResult = std::move(result);
    FValidated = true;
    FByNode.clear();
    // Positions are added in ascending order, so MessagesAt joins a node's messages in the order
    // of the error list.
    for (size_t i = 0; i < FResult.Errors.size(); ++i)
        FByNode[FResult.Errors[i].Node].push_back(i);
}

void TSchemaCheck::Forget()
{
    FResult = {};
    FValidated = false;
    FByNode.clear();
}

std::string TSchemaCheck::MessagesAt(TNodeId node) const
{
    const auto it = FByNode.find(node);
    if (it == FByNode.end())
        return {};
    std::string text;
    for (const size_t i : it->second) {
        if (!text.empty())
            text += '\n';
        text += FResult.Errors[i].Message;
    }
    return text;
}

TNodeId TSchemaCheck::NextErrorNode(const TNodeStore& store, TNodeId from, bool forward) const
{
    if (FByNode.empty())
        return NoNode;
    std::vector<std::pair<std::vector<uint32_t>, TNodeId>> places;
    places.reserve(FByNode.size());
    for (const auto& [node, errors] : FByNode)
        if (store.IsValid(node))
            places.emplace_back(TreePlace(store, node), node);
    if (places.empty())
        return NoNode;
    std::sort(places.begin(), places.end());
    if (from == NoNode)
        return forward ? places.front().second : places.back().second;
    const std::vector<uint32_t> here = TreePlace(store, from);
    if (forward) {
        // The first place strictly after `from`, which need not have an error itself. With errors
        // at {0}, {2, 1} and {4}, {2, 1} leads to {4}, and {4} wraps round to {0}.
        const auto it = std::upper_bound(places.begin(), places.end(), here,
                                         [](const std::vector<uint32_t>& p, const auto& e) { return p < e.first; });
        return it == places.end() ? places.front().second : it->second;
    }
    // The first place not before `from`; the one preceding it is the answer, so {2, 1} leads back
    // to {0}, and {0} wraps round to {4}.
    const auto it = std::lower_bound(places.begin(), places.end(), here,
                                     [](const auto& e, const std::vector<uint32_t>& p) { return e.first < p; });
    return it == places.begin() ? places.back().second : std::prev(it)->second;
}

std::string TSchemaCheck::StatusText() const
{
    if (!FValidated)
        return {};
    // Tested before the count, since a failed schema with an empty error list would otherwise read
    // "Valid".
    if (FResult.SchemaFailed)
        return "Schema error";
    const size_t count = FResult.Errors.size() + FResult.MoreErrors;
    if (count == 0)
        return "Valid";
    return std::to_string(count) + (count == 1 ? " error" : " errors");
}
