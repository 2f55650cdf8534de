// Opening and saving a large document against RapidJSON, in turn in one process (which side goes
// first alternates from round to round). Benchmark use only.
//
// Ours, as the program's core does it:
//   read into a store: ReadFileBytes and ReadJsonIntoStore (the reading alone, as a worker does it);
//     once as the program decides (a second thread only when a core is spare), once on two threads
//     whatever the load
//   open: TJsonDocument::LoadFile (read the file, text straight into nodes, the bytes freed)
//   save: TJsonDocument::SaveFile from the tree (streamed into a temporary file, fsync, rename)
// RapidJSON:
//   parse: read the file into a string, Document::Parse with full-precision numbers
//   write: Writer through a 1 MiB FileWriteStream into a file, then fsync (as durable as ours)
// Prints each round and the medians, with the ratios open / parse and save / (parse + write): at most
// 1 means we are at least as fast. Opening reads a large text with the scanner on a second thread
// (RapidJSON's parse uses one), so the processor time of both sides (every thread of the process,
// user and system) is printed beside the wall time, with its own ratio.
//
// Usage: open-save-pair FILE [ROUNDS] [OUTDIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <rapidjson/document.h>
#include <rapidjson/filewritestream.h>
#include <rapidjson/writer.h>

#include "base/FileBytes.h"
#include "base/Log.h"
#include "editor/document/HeadlessDocument.h"
#include "editor/io/NodeTreeReader.h"
#include "json/JsonData.h"

namespace {

using TClock = std::chrono::steady_clock;

double Since(TClock::time_point from)
{
    return std::chrono::duration<double>(TClock::now() - from).count();
}

// Processor time of the whole process (all its threads), in seconds.
double ProcessorTime()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Wall and processor time since it was made.
struct TStopwatch {
    TClock::time_point Wall = TClock::now();
    double Cpu = ProcessorTime();
    [[nodiscard]] double WallSeconds() const { return Since(Wall); }
    [[nodiscard]] double CpuSeconds() const { return ProcessorTime() - Cpu; }
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct TOurs {
    double Store = 0;
    double StoreTwo = 0;     // read into a store with the scanner on a second thread, whatever the load
    double StoreTwoCpu = 0;
    double Open = 0;
    double OpenCpu = 0;
    double Save = 0;
};

// The reading alone, as a worker would do it: the file into memory, the text into a store of its own.
// Returns the wall and processor seconds.
std::pair<double, double> RunOursStore(const std::string& file, TReaderThreads threads)
{
    const TStopwatch watch;
    auto store = std::make_unique<TNodeStore>();
    {
        TFileBytes bytes;
        if (!ReadFileBytes(file, bytes).empty())
            std::exit(1);
        if (ReadJsonIntoStore(*store, bytes.View(), "root", nullptr, 0, threads) == NoNode)
            std::exit(1);
    }
    const std::pair<double, double> seconds{watch.WallSeconds(), watch.CpuSeconds()};
    store.reset();
    return seconds;
}

TOurs RunOurs(const std::string& file, const std::string& out)
{
    TOurs t;
    THeadlessDocument headless(true);
    TJsonDocument& doc = headless.Doc;
    const TStopwatch opening;
    if (!doc.LoadFile(file))
        std::exit(1);
    t.Open = opening.WallSeconds();
    t.OpenCpu = opening.CpuSeconds();
    doc.SetTreeChanged(true);  // as after an edit: the text comes from the nodes
    const auto start = TClock::now();
    if (!doc.SaveFile(out, "pair"))
        std::exit(1);
    t.Save = Since(start);
    return t;
}

struct TTheirs {
    double Parse = 0;
    double ParseCpu = 0;
    double Write = 0;
};

TTheirs RunRapidJson(const std::string& file, const std::string& out)
{
    TTheirs t;
    const TStopwatch parsing;
    std::string text;
    if (!ReadFileBytes(file, text).empty())
        std::exit(1);
    auto document = std::make_unique<rapidjson::Document>();
    document->Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    if (document->HasParseError())
        std::exit(1);
    std::string().swap(text);
    t.Parse = parsing.WallSeconds();
    t.ParseCpu = parsing.CpuSeconds();
    const auto start = TClock::now();
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f)
        std::exit(1);
    {
        std::vector<char> buffer(size_t(1) << 20);
        rapidjson::FileWriteStream stream(f, buffer.data(), buffer.size());
        rapidjson::Writer<rapidjson::FileWriteStream> writer(stream);
        document->Accept(writer);
        stream.Flush();
    }
    std::fflush(f);
    ::fsync(::fileno(f));
    std::fclose(f);
    t.Write = Since(start);
    document.reset();
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: open-save-pair FILE [ROUNDS] [OUTDIR]\n");
        return 2;
    }
    const std::string file = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string outDir = argc > 3 ? argv[3] : "/tmp";
    const std::string ourOut = outDir + "/open-save-pair-ours.json";
    const std::string theirOut = outDir + "/open-save-pair-rapidjson.json";
    RegisterValueClass(TJsonValueSlot::Float, TJSONFloatNumberCustom::Class);
    SetLogReceiver([](std::string_view) {});

    std::vector<double> store, storeTwo, storeTwoCpu, open, openCpu, save, parse, parseCpu, write;
    for (int round = 0; round < rounds; ++round) {
        TOurs ours;
        TTheirs theirs;
        // Each side starts from the same memory state: the other's freed memory is given back first.
        const auto runOurs = [&] {
            malloc_trim(0);
            const double store = RunOursStore(file, TReaderThreads::Auto).first;
            malloc_trim(0);
            const auto storeTwo = RunOursStore(file, TReaderThreads::Two);
            malloc_trim(0);
            ours = RunOurs(file, ourOut);
            ours.Store = store;
            ours.StoreTwo = storeTwo.first;
            ours.StoreTwoCpu = storeTwo.second;
        };
        const auto runTheirs = [&] {
            malloc_trim(0);
            theirs = RunRapidJson(file, theirOut);
        };
        if (round % 2 == 0) {
            runOurs();
            runTheirs();
        } else {
            runTheirs();
            runOurs();
        }
        ::unlink(ourOut.c_str());
        ::unlink(theirOut.c_str());
        std::printf("round %d: read into a store %.3f s (on two threads %.3f s, processor %.3f s), open %.3f s "
                    "(processor %.3f s), save %.3f s | RapidJSON parse %.3f s (processor %.3f s), write %.3f s\n",
                    round + 1, ours.Store, ours.StoreTwo, ours.StoreTwoCpu, ours.Open, ours.OpenCpu, ours.Save,
                    theirs.Parse, theirs.ParseCpu, theirs.Write);
        std::fflush(stdout);
        store.push_back(ours.Store);
        storeTwo.push_back(ours.StoreTwo);
        storeTwoCpu.push_back(ours.StoreTwoCpu);
        open.push_back(ours.Open);
        openCpu.push_back(ours.OpenCpu);
        save.push_back(ours.Save);
        parse.push_back(theirs.Parse);
        parseCpu.push_back(theirs.ParseCpu);
        write.push_back(theirs.Write);
    }
    std::vector<double> parseWrite;
    for (size_t i = 0; i < parse.size(); ++i)
        parseWrite.push_back(parse[i] + write[i]);
    std::printf("medians of %d rounds: read into a store %.3f s (on two threads %.3f s, processor %.3f s), open "
                "%.3f s (processor %.3f s), save %.3f s | RapidJSON parse %.3f s (processor %.3f s), write %.3f s, "
                "parse + write %.3f s\n",
                rounds, Median(store), Median(storeTwo), Median(storeTwoCpu), Median(open), Median(openCpu),
                Median(save), Median(parse), Median(parseCpu), Median(write), Median(parseWrite));
    std::printf("ratios (at most 1 is the target): read into a store / parse %.2f (on two threads %.2f, processor "
                "time %.2f), open / parse %.2f (processor time %.2f), save / (parse + write) %.2f\n",
                Median(store) / Median(parse), Median(storeTwo) / Median(parse),
                Median(storeTwoCpu) / Median(parseCpu), Median(open) / Median(parse),
                Median(openCpu) / Median(parseCpu), Median(save) / Median(parseWrite));
    return 0;
}
