// Find in the tree on the generated 100 MB document loaded into the editor core: every match of a
// rare and of a common word (as the counting worker walks), with the options of the find bar and
// with regular expressions; the next match found from the root node when the only one lies at the
// end (the longest walk the window's thread makes for F3); the counting worker's wall time; and
// placing a match among all of them ("3 of 118,093"). Each figure is set against one plain walk over
// the same store, measured right before it in the same run: the counter x_walk is the ratio. Times
// are the thread's processor time, as in tree_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/FileBytes.h"
#include "editor/document/HeadlessDocument.h"
#include "editor/document/JsonDocument.h"
#include "editor/tree/TreeFind.h"

namespace {

double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct TCore : THeadlessDocument {
    TCore() : THeadlessDocument(true) {}
};

std::unique_ptr<TCore>& Core()
{
    static std::unique_ptr<TCore> core;
    return core;
}

bool LoadDocument()
{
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
    Core() = std::make_unique<TCore>();
    if (!Core()->Doc.SetTreeFromText(text))
        return false;
    std::fprintf(stderr, "find_bench: %s, %zu bytes, %zu nodes\n", path.c_str(), text.size(),
                 Core()->Doc.Store().NodeCount());
    return true;
}

TNodeStore& Store()
{
    return Core()->Doc.Store();
}

size_t PlainWalk(const TNodeStore& store)
{
    size_t sum = 0;
    for (TNodeId n = store.RootNode(); n != NoNode; n = store.NextInTreeOrder(n))
        sum += size_t(store.Kind(n));
    return sum;
}

double WalkSeconds()
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double t0 = ThreadSeconds();
        benchmark::DoNotOptimize(PlainWalk(Store()));
        best = std::min(best, ThreadSeconds() - t0);
    }
    return best;
}

template <typename TTimed>
void Measure(benchmark::State& state, TTimed timed)
{
    const double walk = WalkSeconds();
    double total = 0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        timed();
        const double s = ThreadSeconds() - t0;
        state.SetIterationTime(s);
        total += s;
    }
    state.counters["x_walk"] = total / double(state.iterations()) / walk;
    state.counters["walk_ms"] = walk * 1000.0;
}

TFindOptions Search(const char* text, bool caseSensitive = false, bool wholeText = false, bool regex = false,
                    TFindScope scope = TFindScope::fsNamesAndValues)
{
    TFindOptions options;
    options.Text = text;
    options.CaseSensitive = caseSensitive;
    options.WholeText = wholeText;
    options.RegularExpression = regex;
    options.Scope = scope;
    return options;
}

void BM_PlainWalk(benchmark::State& state)
{
    Measure(state, [] { benchmark::DoNotOptimize(PlainWalk(Store())); });
}

// Every match, as the counting worker finds them.
void BM_FindAll(benchmark::State& state, TFindOptions options)
{
    const TFindMatcher matcher(options);
    size_t hits = 0;
    Measure(state, [&] { hits = FindAllMatches(Store(), matcher).size(); });
    state.counters["hits"] = double(hits);
}

// F3 from the root node when the one match is the document's last member: the whole tree walked.
void BM_FindNextAcrossTheDocument(benchmark::State& state)
{
    const TFindMatcher matcher(Search("padding", true, true, false, TFindScope::fsNamesOnly));
    Measure(state, [&] { benchmark::DoNotOptimize(FindNextMatch(Store(), matcher, Store().RootNode(), true)); });
}

// The counting worker from Start to Finished, wall time (the window's thread only starts it).
void BM_CounterWallTime(benchmark::State& state, TFindOptions options)
{
    auto matcher = std::make_shared<const TFindMatcher>(options);
    TFindHitCounter counter(Store());
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        counter.Start(matcher);
        counter.Wait();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["hits"] = double(counter.Hits().size());
}

// Where the last of the common word's matches stands among them: a binary search in tree order.
void BM_HitOrdinal(benchmark::State& state)
{
    const TFindMatcher matcher(Search("schema"));
    const std::vector<TNodeId> hits = FindAllMatches(Store(), matcher);
    Measure(state, [&] { benchmark::DoNotOptimize(HitOrdinal(Store(), hits, hits.back())); });
    state.counters["hits"] = double(hits.size());
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!LoadDocument())
        return 1;
    const auto reg = [](const char* name, auto fn) {
        benchmark::RegisterBenchmark(name, fn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    };
    reg("PlainWalk", BM_PlainWalk);
    reg("FindAll/rare user964519", [](benchmark::State& s) { BM_FindAll(s, Search("user964519")); });
    reg("FindAll/rare user964519 case sensitive", [](benchmark::State& s) { BM_FindAll(s, Search("user964519", true)); });
    reg("FindAll/common schema", [](benchmark::State& s) { BM_FindAll(s, Search("schema")); });
    reg("FindAll/common schema case sensitive", [](benchmark::State& s) { BM_FindAll(s, Search("schema", true)); });
    reg("FindAll/common schema whole text", [](benchmark::State& s) { BM_FindAll(s, Search("schema", false, true)); });
    reg("FindAll/common schema names only", [](benchmark::State& s) {
        BM_FindAll(s, Search("schema", false, false, false, TFindScope::fsNamesOnly));
    });
    reg("FindAll/regex rare user96451[0-9]", [](benchmark::State& s) {
        BM_FindAll(s, Search("user96451[0-9]", false, false, true));
    });
    reg("FindAll/regex common sch.ma", [](benchmark::State& s) { BM_FindAll(s, Search("sch.ma", false, false, true)); });
    reg("FindNext/across the document", BM_FindNextAcrossTheDocument);
    reg("HitOrdinal/last of schema", BM_HitOrdinal);
    reg("Counter/wall time, common schema", [](benchmark::State& s) { BM_CounterWallTime(s, Search("schema")); });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
