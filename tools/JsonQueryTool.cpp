/*
 * Compiles a JSONPath query, evaluates it over a store and streams the selected nodes as text.
 * CheckToolQuery should come first, because WriteToolQueryResults drops a compile error and goes
 * on with no results. Output passes through a block sink, which turns a false from the caller's
 * callback into an exception that is caught again before returning.
 */
#include "tools/JsonQueryTool.h"

#include <vector>

#include "editor/query/QueryResults.h"
#include "editor/tree/NodePaths.h"
#include "editor/tree/NodeTexts.h"

namespace {

void AppendOneLine(std::string_view text, std::string& out)
{
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
}

// Gathers the writer's pieces and hands them on in blocks of about 1 MiB.
class TBlockSink final : public IJsonTextSink {
public:
    // Write returns nothing, so throwing this is how a refused block ends the writer's work
    // midway.
    struct TStopped {};
    explicit TBlockSink(const std::function<bool(std::string_view)>& write) : FWrite(write) {}
    void Write(std::string_view bytes) override
    {
        FBlock.append(bytes);
        // Tested after appending, so a block can exceed 1 MiB: a single 3 MiB piece goes out
        // whole.
        if (FBlock.size() >= (1u << 20))
            Flush();
    }
    void Flush()
    {
        if (!FWrite(FBlock))
            throw TStopped();
        FBlock.clear();
    }

private:
    // Held by reference: the callback has to outlive the sink.
    const std::function<bool(std::string_view)>& FWrite;
    std::string FBlock;
};

}  // namespace

std::string CheckToolQuery(std::string_view text)
{
    TJsonPath query;
    TJsonPathError error;
    return query.Compile(text, error) ? std::string() : error.Message;
}

bool WriteToolQueryResults(const TNodeStore& store, std::string_view text, TJsonLayout layout, size_t width,
                           std::optional<TJsonPathFormat> pathFormat,
                           const std::function<bool(std::string_view)>& write, bool& written)
{
    TJsonPath query;
    TJsonPathError error;
    std::vector<TNodeId> results;
    if (query.Compile(text, error))
        query.Evaluate(store, store.RootNode(), results);
    TBlockSink sink(write);
    written = true;
    try {
        if (pathFormat) {
            std::string line;
            for (const TNodeId node : results) {
                line.clear();
                AppendOneLine(GetNodePath(store, node, *pathFormat), line);
                line += '\t';
                line += NodeTypeText(store, node);
                line += '\t';
                AppendOneLine(NodeValueText(store, node), line);
                line += '\n';
                sink.Write(line);
            }
        } else {
            WriteQueryResultsJson(store, results, layout, width, sink, TMemberNames::CheckedByReader);
        }
        // Hands on the last partial block. It stays inside the try because it can throw TStopped
        // too; with no path lines it calls `write` once with an empty piece.
        sink.Flush();
    } catch (const TBlockSink::TStopped&) {
        written = false;
    }
    return !results.empty();
}
