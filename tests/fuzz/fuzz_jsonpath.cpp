// A JSONPath query and a document together: the bytes up to the first line feed are the query, the
// rest the document. A query is compiled or refused with a message that names a position inside it;
// a compiled query runs over any document the reader accepts without a crash, and every result is a
// node of the document whose normalized path leads back to it.
#include <string>
#include <vector>

#include "editor/io/NodeTreeReader.h"
#include "editor/query/JsonPath.h"
#include "editor/tree/NodePaths.h"
#include "json/JsonErrors.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietLog();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\n');
    const std::string_view queryText = input.substr(0, split);
    const std::string_view documentText = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    TJsonPath query;
    TJsonPathError error;
    if (!query.Compile(queryText, error)) {
        FUZZ_CHECK(!query.Compiled());
        FUZZ_CHECK(error.Offset <= queryText.size());
        FUZZ_CHECK(error.Position >= 1 && error.Position <= error.Offset + 1);
        FUZZ_CHECK(error.Message.find(" at position " + std::to_string(error.Position)) != std::string::npos);
        return 0;
    }
    TNodeStore store;
    try {
        const TNodeId top = ReadJsonIntoStore(store, documentText, "root");
        if (top == NoNode)
            return 0;
        store.InsertNode(TNodeStore::Root(), 0, top);
    } catch (const EParserError&) {
        return 0;
    } catch (const EJSON&) {
        return 0;
    }
    std::vector<TNodeId> results;
    query.Evaluate(store, store.RootNode(), results);
    for (const TNodeId node : results) {
        FUZZ_CHECK(store.IsValid(node) && store.IsAttached(node));
        const std::string path = NormalizedPath(store, node);
        FUZZ_CHECK(path.starts_with("$"));
        FUZZ_CHECK(ResolveNodePath(store, path).Node == node);
    }
    return 0;
}
