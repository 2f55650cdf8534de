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
//
// The Pair_ benchmarks run our code and RapidJSON in turn, one run of each per iteration, and time each
// run on its own: both meet the machine in the same milliseconds, so their ratio holds still while the
// speed of a shared machine swings. Their counters are the medians of each side and ratio = RapidJSON's
// time / ours; their time column is that of a whole pair.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "base/FileBytes.h"
#include "json/FpjsonUtils.h"
#include "json/JsonData.h"
#include "json/JsonParser.h"
#include "json/JsonPool.h"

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

bool StartsCold(const TCorpus* c) { return c->Text.size() >= kColdStartBytes; }

// Gives the heap's free memory back to the system before a timed iteration on a large document.
void StartCold(benchmark::State& state, const TCorpus* c)
{
    if (!StartsCold(c))
        return;
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
}

// --- One run of each side -------------------------------------------------------------------------

void ReadOurs(const TCorpus* c)
{
    std::unique_ptr<TJSONData> root = ParseJsonText(c->Text);
    benchmark::DoNotOptimize(root.get());
}

// False on a parse error.
bool ReadRapidJSON(const TCorpus* c)
{
    rapidjson::Document d;
    d.Parse(c->Text.data(), c->Text.size());
    benchmark::DoNotOptimize(&d);
    return !d.HasParseError();
}

void ReadNlohmann(const TCorpus* c)
{
    nlohmann::json j = nlohmann::json::parse(c->Text);
    benchmark::DoNotOptimize(&j);
}

// The writers return the length of the text they wrote.
size_t WriteCompactOurs(const TJSONData& root)
{
    std::string out;
    WriteCompactJson(root, out);
    benchmark::DoNotOptimize(out.data());
    return out.size();
}

size_t WriteTabbedOurs(const TJSONData& root)
{
    std::string out, indent;
    WriteTabbedJson(root, out, indent);
    benchmark::DoNotOptimize(out.data());
    return out.size();
}

using TCompactWriter = rapidjson::Writer<rapidjson::StringBuffer>;
using TTabbedWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

template <class TWriter>
size_t WriteRapidJSON(const rapidjson::Document& d)
{
    rapidjson::StringBuffer sb;
    TWriter w(sb);
    if constexpr (std::is_same_v<TWriter, TTabbedWriter>)
        w.SetIndent('\t', 1);
    d.Accept(w);
    benchmark::DoNotOptimize(sb.GetString());
    return sb.GetSize();
}

std::unique_ptr<rapidjson::Document> RapidJSONTree(const TCorpus* c)
{
    auto d = std::make_unique<rapidjson::Document>();
    d->Parse(c->Text.data(), c->Text.size());
    return d;
}

// --- Readers ---------------------------------------------------------------------------------------

void BM_Read_Treebrace(benchmark::State& state, const TCorpus* c)
{
    for (auto _ : state) {
        StartCold(state, c);
        ReadOurs(c);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->Text.size()));
}

void BM_Read_RapidJSON(benchmark::State& state, const TCorpus* c)
{
    for (auto _ : state) {
        StartCold(state, c);
        if (!ReadRapidJSON(c))
            state.SkipWithError("RapidJSON parse error");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->Text.size()));
}

void BM_Read_nlohmann(benchmark::State& state, const TCorpus* c)
{
    for (auto _ : state) {
        StartCold(state, c);
        ReadNlohmann(c);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->Text.size()));
}

// --- Writers ---------------------------------------------------------------------------------------

template <size_t (*Write)(const TJSONData&)>
void BM_Write_Treebrace(benchmark::State& state, const TCorpus* c)
{
    std::unique_ptr<TJSONData> root = ParseJsonText(c->Text);
    size_t written = 0;
    for (auto _ : state) {
        StartCold(state, c);
        written = Write(*root);
    }
    state.counters["out_bytes"] = double(written);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->Text.size()));
}

template <class TWriter>
void BM_Write_RapidJSON(benchmark::State& state, const TCorpus* c)
{
    std::unique_ptr<rapidjson::Document> d = RapidJSONTree(c);
    size_t written = 0;
    for (auto _ : state) {
        StartCold(state, c);
        written = WriteRapidJSON<TWriter>(*d);
    }
    state.counters["out_bytes"] = double(written);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->Text.size()));
}

// --- Our code and RapidJSON in turn ----------------------------------------------------------------

double ProcessSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One run of `ours` and one of `peer` per iteration, which of them goes first alternating; each run
// timed on its own (processor time, from the same memory state as above).
template <class TOurs, class TPeer>
void RunPaired(benchmark::State& state, const TCorpus* c, TOurs ours, TPeer peer)
{
    std::vector<double> oursTimes, peerTimes;
    auto timed = [c](auto& run, std::vector<double>& times) {
        if (StartsCold(c))
            malloc_trim(0);
        const double start = ProcessSeconds();
        run();
        times.push_back(ProcessSeconds() - start);
    };
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            timed(ours, oursTimes);
            timed(peer, peerTimes);
        } else {
            timed(peer, peerTimes);
            timed(ours, oursTimes);
        }
        oursFirst = !oursFirst;
    }
    const double o = Median(oursTimes), p = Median(peerTimes);
    state.counters["ours_ms"] = o * 1e3;
    state.counters["rapidjson_ms"] = p * 1e3;
    state.counters["ratio"] = o > 0 ? p / o : 0;
}

void BM_Pair_Read(benchmark::State& state, const TCorpus* c)
{
    RunPaired(state, c, [c] { ReadOurs(c); }, [c] { (void)ReadRapidJSON(c); });
}

template <size_t (*Write)(const TJSONData&), class TWriter>
void BM_Pair_Write(benchmark::State& state, const TCorpus* c)
{
    std::unique_ptr<TJSONData> root = ParseJsonText(c->Text);
    std::unique_ptr<rapidjson::Document> d = RapidJSONTree(c);
    RunPaired(state, c, [&] { (void)Write(*root); }, [&] { (void)WriteRapidJSON<TWriter>(*d); });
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
        reg("WriteCompact_Treebrace", BM_Write_Treebrace<WriteCompactOurs>);
        reg("WriteCompact_RapidJSON", BM_Write_RapidJSON<TCompactWriter>);
        reg("WriteTabbed_Treebrace", BM_Write_Treebrace<WriteTabbedOurs>);
        reg("WriteTabbed_RapidJSON", BM_Write_RapidJSON<TTabbedWriter>);
        reg("Pair_Read", BM_Pair_Read);
        reg("Pair_WriteCompact", BM_Pair_Write<WriteCompactOurs, TCompactWriter>);
        reg("Pair_WriteTabbed", BM_Pair_Write<WriteTabbedOurs, TTabbedWriter>);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
