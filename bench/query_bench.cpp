// JSONPath queries on a large document against one plain walk of the same store in the same run:
// the walk visits every node in tree order and reads its kind, the least any query over the whole
// document does. The document is TREEBRACE_BENCH_LARGE (the generated 100 MB file:
// python3 ../shared/bench-data/gen_large.py 100 /tmp/large100.json), else citm_catalog.json.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/FileBytes.h"
#include "editor/io/NodeTreeReader.h"
#include "editor/query/JsonPath.h"

namespace {

std::unique_ptr<TNodeStore>& Store()
{
    static std::unique_ptr<TNodeStore> store;
    return store;
}

bool Load()
{
    if (Store())
        return true;
    std::string path;
    if (const char* large = std::getenv("TREEBRACE_BENCH_LARGE"))
        path = large;
    else {
        const char* env = std::getenv("TREEBRACE_BENCH_DATA");
        path = std::string(env ? env : TREEBRACE_BENCH_DATA) + "/citm_catalog.json";
    }
    std::string text;
    if (!ReadFileBytes(path, text).empty() || text.empty()) {
        std::fprintf(stderr, "missing %s\n", path.c_str());
        return false;
    }
    auto store = std::make_unique<TNodeStore>();
    const TNodeId top = ReadJsonIntoStore(*store, text, "root");
    store->InsertNode(TNodeStore::Root(), 0, top);
    std::fprintf(stderr, "query_bench: %s, %zu bytes, %zu nodes\n", path.c_str(), text.size(), store->NodeCount());
    Store() = std::move(store);
    return true;
}

void BM_PlainWalk(benchmark::State& state)
{
    if (!Load()) {
        state.SkipWithError("no document");
        return;
    }
    const TNodeStore& store = *Store();
    const TNodeId top = store.RootNode();
    for (auto _ : state) {
        size_t containers = 0;
        for (TNodeId n = top; n != NoNode; n = store.NextInTreeOrder(n, top))
            containers += store.Kind(n) >= jkArray;
        benchmark::DoNotOptimize(containers);
    }
}
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMillisecond);

void BM_Query(benchmark::State& state, const char* text)
{
    if (!Load()) {
        state.SkipWithError("no document");
        return;
    }
    TJsonPath query;
    TJsonPathError error;
    if (!query.Compile(text, error)) {
        state.SkipWithError(error.Message.c_str());
        return;
    }
    const TNodeStore& store = *Store();
    std::vector<TNodeId> results;
    for (auto _ : state) {
        results.clear();
        query.Evaluate(store, store.RootNode(), results);
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["results"] = double(results.size());
}
BENCHMARK_CAPTURE(BM_Query, descendant_id, "$..id")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, filter_age, "$.records[?@.age > 40].name")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, search_regex, "$..[?search(@, 'ab+c')]")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
