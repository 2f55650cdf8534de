// The undo history on the generated 100 MB document loaded into the editor core: what 100 value
// edits add to memory, and the time of deleting a subtree of 1,000,000 nodes with its step kept and
// of undoing that deletion, each against the same deletion freeing the nodes (no history), measured
// in the same run: the counter x_free is the benchmark's time divided by the freeing deletion's.
// Targets: 100 edits under 1 MB; x_free at most 2 for the kept deletion and for its undo. Times are
// the thread's processor time (the machine is shared), reported as the manual time of each iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/FileBytes.h"
#include "base/Log.h"
#include "editor/document/HeadlessDocument.h"
#include "editor/document/JsonDocument.h"

namespace {

double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::unique_ptr<THeadlessDocument>& Core()
{
    static std::unique_ptr<THeadlessDocument> core;
    return core;
}

TJsonDocument& Doc()
{
    return Core()->Doc;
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
    std::string text;
    if (!ReadFileBytes(path, text).empty() || text.empty()) {
        std::fprintf(stderr, "missing %s\n", path.c_str());
        return false;
    }
    Core() = std::make_unique<THeadlessDocument>(true);
    if (!Doc().SetTreeFromText(text))
        return false;
    std::fprintf(stderr, "history_bench: %s, %zu bytes, %zu nodes\n", path.c_str(), text.size(),
                 Doc().Store().NodeCount());
    return true;
}

// An array of 100,000 records of 9 members: with the array itself, 1,000,001 nodes.
const std::string& MillionNodesText()
{
    static const std::string text = [] {
        std::string t = "[";
        for (int i = 0; i < 100000; ++i) {
            if (i)
                t += ',';
            t += R"({"id":)" + std::to_string(i) + R"(,"name":"record number )" + std::to_string(i) +
                 R"(","tags":["alpha","beta"],"score":)" + std::to_string(i % 997) +
                 R"(.25,"ok":true,"none":null,"note":"a note long enough to live in the arena"})";
        }
        return t + "]";
    }();
    return text;
}

// Adds the 1,000,001-node subtree as the root node's last child, outside any step (which drops
// the history and what it kept), and selects it.
TNodeId AddBigSubtree()
{
    TNodeStore& store = Doc().Store();
    TNodeId node = NoNode;
    {
        TUpdateBracket bracket(store);
        node = Doc().AddNodeFromText(store.RootNode(), "big", MillionNodesText());
    }
    store.SetSelected(node);
    store.SetFocused(node);
    return node;
}

// Times `timed` per iteration with `untimed` before it; returns the mean seconds.
template <typename TUntimed, typename TTimed>
double Measure(benchmark::State& state, TUntimed untimed, TTimed timed)
{
    double total = 0;
    for (auto _ : state) {
        untimed();
        const double t0 = ThreadSeconds();
        timed();
        const double s = ThreadSeconds() - t0;
        state.SetIterationTime(s);
        total += s;
    }
    return total / double(state.iterations());
}

double& FreeSeconds()
{
    static double seconds = 0;
    return seconds;
}

// The deletion as it is without a history: the nodes are freed.
void BM_DeleteSubtreeFreed(benchmark::State& state)
{
    FreeSeconds() = Measure(state, [] { AddBigSubtree(); }, [] {
        TUpdateBracket bracket(Doc().Store());
        Doc().Store().DeleteNode(Doc().Store().Selected());
    });
    state.counters["nodes_deleted"] = 1000001;
}

// The command "Delete node": one step, the nodes detached and kept.
void BM_DeleteSubtreeKept(benchmark::State& state)
{
    const double s = Measure(state, [] { AddBigSubtree(); }, [] { Doc().DeleteSelectedNode(); });
    state.counters["x_free"] = FreeSeconds() > 0 ? s / FreeSeconds() : 0;
    state.counters["history_MB"] = double(Doc().History().MemoryUsage()) / 1e6;
}

// Undoing that deletion: the same nodes attached again.
void BM_UndoDeleteSubtree(benchmark::State& state)
{
    const double s = Measure(state, [] {
        AddBigSubtree();
        Doc().DeleteSelectedNode();
    }, [] { (void)Doc().Undo(); });
    state.counters["x_free"] = FreeSeconds() > 0 ? s / FreeSeconds() : 0;
}

// 100 in-place value edits of strings and numbers spread over the document, each one step.
void BM_HundredValueEdits(benchmark::State& state)
{
    TNodeStore& store = Doc().Store();
    std::vector<TNodeId> targets;
    for (TNodeId n = store.NextInTreeOrder(TNodeStore::Root()); n != NoNode; n = store.NextInTreeOrder(n)) {
        const TJsonKind kind = store.Kind(n);
        if (kind == jkString || kind == jkNumber)
            targets.push_back(n);
    }
    const size_t stride = std::max<size_t>(1, targets.size() / 100);
    size_t historyBytes = 0;
    size_t storeGrowth = 0;
    int round = 0;  // each iteration types other values, so every edit changes its node
    Measure(state, [&] {
        Doc().ClearHistory();
        ++round;
    }, [&] {
        const size_t historyBefore = Doc().History().MemoryUsage();
        const size_t storeBefore = store.MemoryUsage();
        for (size_t i = 0; i < 100; ++i) {
            const TNodeId node = targets[(i * stride) % targets.size()];
            const std::string text = std::to_string(round * 1000 + int(i));
            Doc().treeNewText(node, 2, store.Kind(node) == jkString ? "edited value " + text : text);
        }
        historyBytes = Doc().History().MemoryUsage() - historyBefore;
        storeGrowth = store.MemoryUsage() - storeBefore;
    });
    state.counters["history_bytes"] = double(historyBytes);
    state.counters["store_growth_bytes"] = double(storeGrowth);
    state.counters["steps"] = double(Doc().History().StepCount());
}

void Register()
{
    // Few iterations: each prepares a subtree of a million nodes first, untimed.
    const auto reg = [](const char* name, auto fn) {
        benchmark::RegisterBenchmark(name, fn)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    };
    reg("DeleteSubtree1M/freed", BM_DeleteSubtreeFreed);
    reg("DeleteSubtree1M/kept_for_undo", BM_DeleteSubtreeKept);
    reg("DeleteSubtree1M/undo", BM_UndoDeleteSubtree);
    reg("HundredValueEdits", BM_HundredValueEdits);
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
