// Reading JSON text straight into the node store.
#include "editor/io/NodeTreeReader.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <span>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "editor/io/NodeTreeSink.h"
#include "json/JsonTwoThreadReader.h"

using namespace NodeTreeSink;

TNodeId ReadJsonIntoStore(TNodeStore& store, std::string_view text, std::string_view name, TProgress* progress,
                          uint64_t progressBase, TReaderThreads threads, const TTwoThreadReadOptions* batches,
                          size_t* valueEnd)
{
    // Owns the nodes while the read runs: if the scan throws, its destructor deletes the pending
    // ones and the top.
    TNodeTreeReader reader(store, name, progress, progressBase);
    // The size is tested first, so a text under 1 MiB never costs a load query.
    const bool two = threads == TReaderThreads::Auto ? text.size() >= kTwoThreadsFromSize && CoreToSpare()
                                                     : threads == TReaderThreads::Two;
    const size_t end = two ? ReadJsonValueOnTwoThreads(text, reader, batches ? *batches : TTwoThreadReadOptions())
                           : ReadJsonValue(text, reader);
    // Reached only when the read succeeded; after an exception the caller's variable keeps its old
    // value.
    if (valueEnd)
        *valueEnd = end;
    // Taking the top clears it in the reader, whose destructor would otherwise delete the returned
    // node.
    return reader.TakeTop();
}
