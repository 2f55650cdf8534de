// The node store on the generated 100 MB document (and the smaller corpora): opening a text into the
// editor core (read the file, read the text straight into nodes; and the former way through a value
// tree) against RapidJSON's DOM parse of the same bytes in the same run; the resident memory of the node store after the load;
// and generating the text back from the nodes, compact and tab-formatted.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "base/FileBytes.h"
#include "base/Log.h"
#include "editor/document/HeadlessDocument.h"
#include "editor/document/JsonDocument.h"
#include "editor/io/NodeTreeReader.h"
#include "json/JsonData.h"
#include "json/JsonParser.h"

namespace {

struct TCorpus {
    std::string Name;
    std::string Path;
    std::string Text;
};

// The whole file in one read, as the editor does; empty when it cannot be read.
std::string ReadWhole(const std::string& path)
{
    std::string text;
    return ReadFileBytes(path, text).empty() ? text : std::string();
}

std::vector<TCorpus>& Corpora()
{
    static std::vector<TCorpus> corpora;
    return corpora;
}

void LoadCorpora()
{
    const char* env = std::getenv("TREEBRACE_BENCH_DATA");
    const std::string dir = env ? env : TREEBRACE_BENCH_DATA;
    for (const char* name : {"canada", "citm_catalog", "twitter"}) {
        const std::string path = dir + "/" + name + ".json";
        std::string text = ReadWhole(path);
        if (text.empty())
            std::fprintf(stderr, "missing %s: skipped\n", path.c_str());
        else
            Corpora().push_back({name, path, std::move(text)});
    }
    if (const char* large = std::getenv("TREEBRACE_BENCH_LARGE")) {
        std::string text = ReadWhole(large);
        if (text.empty())
            std::fprintf(stderr, "missing %s: skipped\n", large);
        else
            Corpora().push_back({"large100", large, std::move(text)});
    }
}

// One editor core as the program has it, minus the widgets; refusals go to standard error.
struct TCore : THeadlessDocument {
    TCore() : THeadlessDocument(true) {}
};

size_t ResidentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

// Processor time (user and system) and minor page faults of this process so far.
struct TUsage {
    double CpuMs = 0;
    double Faults = 0;
    static TUsage Now()
    {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        return {ms(u.ru_utime) + ms(u.ru_stime), double(u.ru_minflt)};
    }
};

// Read the file and open it into the editor core as the program does: the text straight into
// nodes (SetTreeFromText).
void BM_OpenIntoStore(benchmark::State& state, const TCorpus* c)
{
    double cpu = 0;
    for (auto _ : state) {
        auto core = std::make_unique<TCore>();
        const TUsage before = TUsage::Now();
        TFileBytes text;
        if (!ReadFileBytes(c->Path, text).empty() || !core->Doc.SetTreeFromText(text.View()))
            state.SkipWithError("the text did not load");
        benchmark::DoNotOptimize(core->Doc.Store().RootNode());
        cpu += TUsage::Now().CpuMs - before.CpuMs;
        state.PauseTiming();
        state.counters["nodes"] = double(core->Doc.Store().NodeCount());
        text.Clear();
        core.reset();
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = cpu / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->Text.size()));
}

// The former way, for comparison: read the file, parse it into a value tree, build the nodes from
// the values, free the value tree.
void BM_OpenIntoStoreValueTree(benchmark::State& state, const TCorpus* c)
{
    double cpu = 0;
    for (auto _ : state) {
        auto core = std::make_unique<TCore>();
        const TUsage before = TUsage::Now();
        std::string text;
        if (!ReadFileBytes(c->Path, text).empty())
            state.SkipWithError("the file was not read");
        std::unique_ptr<TJSONData> value = ParseJsonText(text);
        core->Doc.AddNodeFromJson(NoNode, "root", *value);
        value.reset();
        benchmark::DoNotOptimize(core->Doc.Store().RootNode());
        cpu += TUsage::Now().CpuMs - before.CpuMs;
        state.PauseTiming();
        text = std::string();
        core.reset();
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = cpu / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->Text.size()));
}

// The open in its phases, each measured on its own in processor time (milliseconds) and page
// faults, which a loaded machine does not distort as it does wall time: reading the file, reading
// the text into the nodes of a store of its own, the document taking those nodes over.
void BM_OpenPhases(benchmark::State& state, const TCorpus* c)
{
    const char* names[] = {"read", "read_into_nodes", "adopt"};
    double cpu[3] = {}, faults[3] = {};
    for (auto _ : state) {
        auto core = std::make_unique<TCore>();
        TUsage u[4];
        u[0] = TUsage::Now();
        TFileBytes text;
        (void)ReadFileBytes(c->Path, text);
        u[1] = TUsage::Now();
        TNodeStore loaded;
        const TNodeId top = ReadJsonIntoStore(loaded, text.View(), "root");
        u[2] = TUsage::Now();
        {
            TUpdateBracket bracket(core->Doc.Store());
            core->Doc.Store().AdoptTree(loaded, top);
        }
        u[3] = TUsage::Now();
        for (int i = 0; i < 3; ++i) {
            cpu[i] += u[i + 1].CpuMs - u[i].CpuMs;
            faults[i] += u[i + 1].Faults - u[i].Faults;
        }
        state.PauseTiming();
        text.Clear();
        core.reset();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    for (int i = 0; i < 3; ++i) {
        state.counters[std::string(names[i]) + "_cpu_ms"] = cpu[i] / n;
        state.counters[std::string(names[i]) + "_faults"] = faults[i] / n;
    }
}

// The former way in its phases: reading the file, parsing it into a value tree, building the nodes,
// freeing the value tree.
void BM_OpenPhasesValueTree(benchmark::State& state, const TCorpus* c)
{
    const char* names[] = {"read", "parse", "build_nodes", "free_values"};
    double cpu[4] = {}, faults[4] = {};
    for (auto _ : state) {
        auto core = std::make_unique<TCore>();
        TUsage u[5];
        u[0] = TUsage::Now();
        std::string text;
        (void)ReadFileBytes(c->Path, text);
        u[1] = TUsage::Now();
        std::unique_ptr<TJSONData> value = ParseJsonText(text);
        u[2] = TUsage::Now();
        core->Doc.AddNodeFromJson(NoNode, "root", *value);
        u[3] = TUsage::Now();
        value.reset();
        u[4] = TUsage::Now();
        for (int i = 0; i < 4; ++i) {
            cpu[i] += u[i + 1].CpuMs - u[i].CpuMs;
            faults[i] += u[i + 1].Faults - u[i].Faults;
        }
        state.PauseTiming();
        text = std::string();
        core.reset();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    for (int i = 0; i < 4; ++i) {
        state.counters[std::string(names[i]) + "_cpu_ms"] = cpu[i] / n;
        state.counters[std::string(names[i]) + "_faults"] = faults[i] / n;
    }
}

// The peer: RapidJSON's DOM parse of the same bytes (already in memory), default flags.
void BM_ParseDom_RapidJSON(benchmark::State& state, const TCorpus* c)
{
    double cpu = 0;
    for (auto _ : state) {
        const TUsage before = TUsage::Now();
        auto doc = std::make_unique<rapidjson::Document>();
        doc->Parse(c->Text.data(), c->Text.size());
        if (doc->HasParseError())
            state.SkipWithError("RapidJSON parse error");
        benchmark::DoNotOptimize(doc.get());
        cpu += TUsage::Now().CpuMs - before.CpuMs;
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = cpu / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->Text.size()));
}

// Resident memory the loaded document adds, measured after the value tree has been freed and the
// allocator trimmed, as a multiple of the file size; and the store's own count of its bytes.
void BM_StoreMemory(benchmark::State& state, const TCorpus* c)
{
    double rss = 0, store = 0, nodes = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = ResidentBytes();
        auto core = std::make_unique<TCore>();
        core->Doc.SetTreeFromText(c->Text);
        malloc_trim(0);
        rss = double(ResidentBytes()) - double(before);
        store = double(core->Doc.Store().MemoryUsage());
        nodes = double(core->Doc.Store().NodeCount());
        benchmark::DoNotOptimize(core.get());
    }
    state.counters["file_bytes"] = double(c->Text.size());
    state.counters["nodes"] = nodes;
    state.counters["store_bytes"] = store;
    state.counters["rss_growth_x_file"] = rss / double(c->Text.size());
    state.counters["store_x_file"] = store / double(c->Text.size());
}

// The text back from the nodes: through a fresh value tree and the writer, as saving does.
void BM_GenerateText(benchmark::State& state, const TCorpus* c, bool formatted)
{
    TCore core;
    TJsonEditorOptions options;
    options.GenerateFormatted = formatted;
    core.Doc.SetOptions(options);
    core.Doc.SetTreeFromText(c->Text);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = core.Doc.GetNodeJsonText(core.Doc.Store().RootNode());
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["text_bytes"] = double(bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->Text.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    // As in the program: floats are read as the program's float class; the log stays quiet.
    RegisterValueClass(TJsonValueSlot::Float, TJSONFloatNumberCustom::Class);
    SetLogReceiver([](std::string_view) {});
    LoadCorpora();
    for (const TCorpus& c : Corpora()) {
        if (c.Name == "large100")
            benchmark::RegisterBenchmark(("StoreMemory/" + c.Name).c_str(), BM_StoreMemory, &c)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    }
    for (const TCorpus& c : Corpora()) {
        const TCorpus* p = &c;
        benchmark::RegisterBenchmark(("OpenIntoStore/" + c.Name).c_str(), BM_OpenIntoStore, p)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("OpenIntoStoreValueTree/" + c.Name).c_str(), BM_OpenIntoStoreValueTree, p)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("OpenPhases/" + c.Name).c_str(), BM_OpenPhases, p)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("OpenPhasesValueTree/" + c.Name).c_str(), BM_OpenPhasesValueTree, p)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("ParseDom_RapidJSON/" + c.Name).c_str(), BM_ParseDom_RapidJSON, p)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("GenerateCompact/" + c.Name).c_str(), BM_GenerateText, p, false)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("GenerateTabbed/" + c.Name).c_str(), BM_GenerateText, p, true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
