// The tree algorithms on the generated 100 MB document loaded into the editor core: applying a text
// filter and clearing it, expanding and collapsing everything, counting the node statistics, and
// building every node's path. Each figure is compared with one plain walk over the same store
// (every node in tree order, reading its kind), measured right before it in the same run: the
// counter x_walk is the benchmark's time divided by the walk's. Targets: filter and clear each
// within 10 walks. Times are the thread's processor time (the machine is shared: wall time would
// count the other processes too), reported as the manual time of each iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/FileBytes.h"
#include "base/Log.h"
#include "editor/document/HeadlessDocument.h"
#include "editor/document/JsonDocument.h"
#include "editor/tree/NodePaths.h"
#include "editor/tree/NodeStatistics.h"
#include "editor/tree/TreeExpansion.h"
#include "editor/tree/TreeFilter.h"

namespace {

// The processor time of this thread, in seconds.
double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One editor core as the program has it, minus the widgets; refusals go to standard error.
struct TCore : THeadlessDocument {
    TCore() : THeadlessDocument(true) {}
};

std::unique_ptr<TCore>& Core()
{
    static std::unique_ptr<TCore> core;
    return core;
}

// The whole file in one read, as the editor does; empty when it cannot be read.
std::string ReadWhole(const std::string& path)
{
    std::string text;
    return ReadFileBytes(path, text).empty() ? text : std::string();
}

// The 100 MB document when run-bench.sh names it, else the largest corpus of the bench data.
bool LoadDocument()
{
    std::string path;
    if (const char* large = std::getenv("TREEBRACE_BENCH_LARGE"))
        path = large;
    else {
        const char* env = std::getenv("TREEBRACE_BENCH_DATA");
        path = std::string(env ? env : TREEBRACE_BENCH_DATA) + "/citm_catalog.json";
    }
    const std::string text = ReadWhole(path);
    if (text.empty()) {
        std::fprintf(stderr, "missing %s\n", path.c_str());
        return false;
    }
    Core() = std::make_unique<TCore>();
    if (!Core()->Doc.SetTreeFromText(text))
        return false;
    std::fprintf(stderr, "tree_bench: %s, %zu bytes, %zu nodes\n", path.c_str(), text.size(),
                 Core()->Doc.Store().NodeCount());
    return true;
}

TNodeStore& Store()
{
    return Core()->Doc.Store();
}

// One plain walk over the store: every node in tree order, its kind read.
size_t PlainWalk(const TNodeStore& store)
{
    size_t sum = 0;
    const TNodeId root = TNodeStore::Root();
    for (TNodeId n = store.NextInTreeOrder(root, root); n != NoNode; n = store.NextInTreeOrder(n, root))
        sum += size_t(store.Kind(n));
    return sum;
}

// The best of three plain walks, in seconds.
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

// Times `timed` per iteration (manual time), with `untimed` run before it, and reports x_walk.
template <typename TUntimed, typename TTimed>
void Measure(benchmark::State& state, TUntimed untimed, TTimed timed)
{
    const double walk = WalkSeconds();
    double total = 0;
    for (auto _ : state) {
        untimed();
        const double t0 = ThreadSeconds();
        timed();
        const double s = ThreadSeconds() - t0;
        state.SetIterationTime(s);
        total += s;
    }
    state.counters["x_walk"] = total / double(state.iterations()) / walk;
    state.counters["walk_ms"] = walk * 1000.0;
    state.counters["nodes"] = double(Store().NodeCount());
}

TFilterControls TextFilter(const char* text)
{
    TFilterControls controls;
    controls.Text = text;
    return controls;
}

void ClearTheFilter()
{
    TFilterControls cleared;
    ReadFilterControls(cleared, Core()->Doc.Filter());
    ApplyFilter(Store(), Core()->Doc.Filter());
}

void BM_PlainWalk(benchmark::State& state)
{
    Measure(state, [] {}, [] { benchmark::DoNotOptimize(PlainWalk(Store())); });
}

// Applying a filter (expands every node, tests and marks each), starting from no filter.
void BM_ApplyFilter(benchmark::State& state, TFilterControls controls)
{
    Measure(state, [] { ClearTheFilter(); },
            [&] {
                ReadFilterControls(controls, Core()->Doc.Filter());
                ApplyFilter(Store(), Core()->Doc.Filter());
            });
    state.counters["hidden"] = double(Core()->Doc.Filter().HiddenCount);
    ClearTheFilter();
}

// Clearing a filter that hides most nodes.
void BM_ClearFilter(benchmark::State& state)
{
    Measure(state,
            [] {
                ReadFilterControls(TextFilter("alpha"), Core()->Doc.Filter());
                ApplyFilter(Store(), Core()->Doc.Filter());
            },
            [] { ClearTheFilter(); });
}

void BM_ExpandAll(benchmark::State& state)
{
    Measure(state, [] { CollapseAll(Store(), NoNode); }, [] { ExpandAll(Store(), NoNode); });
}

void BM_CollapseAll(benchmark::State& state)
{
    Measure(state, [] { ExpandAll(Store(), NoNode); }, [] { CollapseAll(Store(), NoNode); });
}

void BM_AutoExpandTree(benchmark::State& state)
{
    Measure(state, [] { CollapseAll(Store(), NoNode); }, [] { AutoExpandTree(Store(), 10, 100); });
}

void BM_NodeStatistics(benchmark::State& state)
{
    Measure(state, [] {},
            [] {
                TNodeStatistics s;
                CountNodeStatistics(Store(), Store().RootNode(), s);
                benchmark::DoNotOptimize(s.TotalNodes());
            });
}

// GetNodePath for every node on its own, as the first column asks under a filter.
void BM_EveryNodePath(benchmark::State& state, TJsonPathFormat format)
{
    Measure(state, [] {},
            [&] {
                size_t bytes = 0;
                const TNodeId root = TNodeStore::Root();
                for (TNodeId n = Store().NextInTreeOrder(root, root); n != NoNode; n = Store().NextInTreeOrder(n, root))
                    bytes += GetNodePath(Store(), n, format).size();
                benchmark::DoNotOptimize(bytes);
            });
}

// Every path in one walk, each built from its parent's (treebrace-json --paths).
void BM_EveryNodePathWalk(benchmark::State& state, TJsonPathFormat format)
{
    Measure(state, [] {},
            [&] {
                size_t bytes = 0;
                ForEachNodePath(Store(), Store().RootNode(), format,
                                [&](TNodeId, std::string_view path) { bytes += path.size(); });
                benchmark::DoNotOptimize(bytes);
            });
}

void Register()
{
    // A fixed number of iterations: the untimed preparation of an iteration may cost far more than
    // the timed part (collapsing everything before the automatic expansion of a few levels).
    const auto reg = [](const std::string& name, auto fn, auto... args) {
        benchmark::RegisterBenchmark(name.c_str(), fn, args...)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    };
    reg("PlainWalk", BM_PlainWalk);
    reg("ApplyFilter/text_alpha", BM_ApplyFilter, TextFilter("alpha"));
    TFilterControls caseSensitive = TextFilter("alpha");
    caseSensitive.CaseSensitive = true;
    reg("ApplyFilter/text_alpha_case_sensitive", BM_ApplyFilter, caseSensitive);
    reg("ApplyFilter/text_non_ascii", BM_ApplyFilter, TextFilter("stra\xc3\x9f" "e"));
    TFilterControls whole = TextFilter("alpha");
    whole.WholeText = true;
    reg("ApplyFilter/text_alpha_whole", BM_ApplyFilter, whole);
    reg("ApplyFilter/number_48", BM_ApplyFilter, TextFilter("48"));
    TFilterControls kinds;
    kinds.Null = false;
    reg("ApplyFilter/no_text_null_unchecked", BM_ApplyFilter, kinds);
    reg("ClearFilter", BM_ClearFilter);
    reg("ExpandAll", BM_ExpandAll);
    reg("CollapseAll", BM_CollapseAll);
    reg("AutoExpandTree", BM_AutoExpandTree);
    reg("NodeStatistics", BM_NodeStatistics);
    reg("EveryNodePath/dot", BM_EveryNodePath, TJsonPathFormat::jpfDot);
    reg("EveryNodePath/jsoncpp", BM_EveryNodePath, TJsonPathFormat::jpfJsonCpp);
    reg("EveryNodePathWalk/dot", BM_EveryNodePathWalk, TJsonPathFormat::jpfDot);
}

}  // namespace

int main(int argc, char** argv)
{
    SetLogReceiver([](std::string_view) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!LoadDocument())
        return 1;
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Core().reset();
    return 0;
}
