// JSON reader and writers against RapidJSON (DOM, default flags; Writer and PrettyWriter with a TAB
// indent) and nlohmann::json, on canada, citm_catalog, twitter and the generated 100 MB document;
// and the memory of our value tree for the 100 MB document.
//
// Throughput (bytes_per_second) is always counted on the size of the input document, so for the
// writers too the ratio of two figures is the ratio of their times. Times are processor times of the
// process (user and system, page faults included): the machines these run on are shared, and wall
// times there vary with the other load.
//
// Every iteration on the 100 MB document starts from the same memory state: the heap's free memory is
// given back to the system first (outside the timing). Without that, a result depends on which
// benchmark ran before it: memory a peer frees stays with the heap, and the next peer that takes it
// skips the first touches of fresh pages (RapidJSON's Writer took 191 ms after the readers had run and
// 441 ms when run alone). Opening or saving a large document in the editor meets fresh pages.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "editor/NodeTreeReader.h"
#include "json/FpjsonUtils.h"
#include "json/JsonData.h"
#include "json/JsonParser.h"

namespace {

struct TCorpus {
    std::string Name;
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
        std::string text = ReadWhole(dir + "/" + name + ".json");
        if (text.empty())
            std::fprintf(stderr, "missing %s/%s.json: skipped\n", dir.c_str(), name);
        else
            Corpora().push_back({name, std::move(text)});
    }
    if (const char* large = std::getenv("TREEBRACE_BENCH_LARGE")) {
        std::string text = ReadWhole(large);
        if (text.empty())
            std::fprintf(stderr, "missing %s: skipped\n", large);
        else
            Corpora().push_back({"large100", std::move(text)});
    }
}

// Documents from this size up are read and written from a trimmed heap in every iteration.
constexpr size_t kColdStartBytes = size_t(64) << 20;

// Gives the heap's free memory back to the system before a timed iteration on a large document.
void StartCold(benchmark::State& state, const TCorpus* c)
{
    if (c->Text.size() < kColdStartBytes)
        return;
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
}

// --- Readers ---------------------------------------------------------------------------------------

void BM_Read_Treebrace(benchmark::State& state, const TCorpus* c)
{
    for (auto _ : state) {
        StartCold(state, c);
        std::unique_ptr<TJSONData> root = ParseJsonText(c->Text);
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->Text.size()));
}

void BM_Read_RapidJSON(benchmark::State& state, const TCorpus* c)
{
    for (auto _ : state) {
        StartCold(state, c);
        rapidjson::Document d;
        d.Parse(c->Text.data(), c->Text.size());
        if (d.HasParseError())
            state.SkipWithError("RapidJSON parse error");
        benchmark::DoNotOptimize(&d);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->Text.size()));
}

void BM_Read_nlohmann(benchmark::State& state, const TCorpus* c)
{
    for (auto _ : state) {
        StartCold(state, c);
        nlohmann::json j = nlohmann::json::parse(c->Text);
        benchmark::DoNotOptimize(&j);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->Text.size()));
}

// --- Writers ---------------------------------------------------------------------------------------

void BM_WriteCompact_Treebrace(benchmark::State& state, const TCorpus* c)
{
    std::unique_ptr<TJSONData> root = ParseJsonText(c->Text);
    size_t written = 0;
    for (auto _ : state) {
        StartCold(state, c);
        std::string out;
        WriteCompactJson(*root, out);
        written = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["out_bytes"] = double(written);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->Text.size()));
}

void BM_WriteCompact_RapidJSON(benchmark::State& state, const TCorpus* c)
{
    rapidjson::Document d;
    d.Parse(c->Text.data(), c->Text.size());
    size_t written = 0;
    for (auto _ : state) {
        StartCold(state, c);
        rapidjson::StringBuffer sb;
        rapidjson::Writer<rapidjson::StringBuffer> w(sb);
        d.Accept(w);
        written = sb.GetSize();
        benchmark::DoNotOptimize(sb.GetString());
    }
    state.counters["out_bytes"] = double(written);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->Text.size()));
}

void BM_WriteTabbed_Treebrace(benchmark::State& state, const TCorpus* c)
{
    std::unique_ptr<TJSONData> root = ParseJsonText(c->Text);
    size_t written = 0;
    for (auto _ : state) {
        StartCold(state, c);
        std::string out, indent;
        WriteTabbedJson(*root, out, indent);
        written = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["out_bytes"] = double(written);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->Text.size()));
}

void BM_WriteTabbed_RapidJSON(benchmark::State& state, const TCorpus* c)
{
    rapidjson::Document d;
    d.Parse(c->Text.data(), c->Text.size());
    size_t written = 0;
    for (auto _ : state) {
        StartCold(state, c);
        rapidjson::StringBuffer sb;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> w(sb);
        w.SetIndent('\t', 1);
        d.Accept(w);
        written = sb.GetSize();
        benchmark::DoNotOptimize(sb.GetString());
    }
    state.counters["out_bytes"] = double(written);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->Text.size()));
}

// --- Memory of the value tree ----------------------------------------------------------------------

size_t HeapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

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

// The memory of the tree while it is alive: the value pool's chunks (mapped by the pool itself) plus
// the growth of the heap in use (glibc mallinfo2: allocated and mmapped blocks, allocator overhead
// included: string bytes and large item lists); and, as a check, the growth of the resident set.
void BM_ValueTreeMemory_Treebrace(benchmark::State& state, const TCorpus* c)
{
    double heap = 0, pool = 0, rss = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t heapBefore = HeapInUse();
        const size_t poolBefore = JsonPoolChunkBytes();
        const size_t rssBefore = ResidentBytes();
        std::unique_ptr<TJSONData> root = ParseJsonText(c->Text);
        heap = double(HeapInUse()) - double(heapBefore);
        pool = double(JsonPoolChunkBytes()) - double(poolBefore);
        rss = double(ResidentBytes()) - double(rssBefore);
        benchmark::DoNotOptimize(root.get());
    }
    const double file = double(c->Text.size());
    state.counters["file_bytes"] = file;
    state.counters["pool_bytes"] = pool;
    state.counters["heap_bytes"] = heap;
    state.counters["tree_x_file"] = (pool + heap) / file;
    state.counters["rss_growth_x_file"] = rss / file;
}

}  // namespace

int main(int argc, char** argv)
{
    // As in the program: floats are read as the program's float class.
    RegisterValueClass(TJsonValueSlot::Float, TJSONFloatNumberCustom::Class);
    LoadCorpora();
    for (const TCorpus& c : Corpora()) {
        if (c.Name == "large100")
            benchmark::RegisterBenchmark(("ValueTreeMemory_Treebrace/" + c.Name).c_str(),
                                         BM_ValueTreeMemory_Treebrace, &c)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    }
    for (const TCorpus& c : Corpora()) {
        const TCorpus* p = &c;
        auto reg = [&](const char* what, void (*fn)(benchmark::State&, const TCorpus*)) {
            benchmark::RegisterBenchmark((std::string(what) + "/" + c.Name).c_str(), fn, p)
                ->Unit(benchmark::kMillisecond);
        };
        reg("Read_Treebrace", BM_Read_Treebrace);
        reg("Read_RapidJSON", BM_Read_RapidJSON);
        reg("Read_nlohmann", BM_Read_nlohmann);
        reg("WriteCompact_Treebrace", BM_WriteCompact_Treebrace);
        reg("WriteCompact_RapidJSON", BM_WriteCompact_RapidJSON);
        reg("WriteTabbed_Treebrace", BM_WriteTabbed_Treebrace);
        reg("WriteTabbed_RapidJSON", BM_WriteTabbed_RapidJSON);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
