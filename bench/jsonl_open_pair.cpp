// Opening JSON Lines against the same records as one JSON array, and against RapidJSON parsing each
// line, in turn in one process (the order turns from round to round). Benchmark use only.
//
//   jsonl-open-pair prepare LARGE.json LINES.jsonl ARRAY.json
//     takes the "records" array of a document made by gen_large.py and writes its elements once as
//     lines (compact, "\n" after each) and once as one compact array: the same records both ways.
//   jsonl-open-pair run LINES.jsonl ARRAY.json [ROUNDS]
//     opens both as the program's core does (TJsonDocument::ReadDocumentFile: the file's bytes, the
//     text into a store of its own, a second thread when a core is free), and parses the lines with
//     RapidJSON (each line's Document::Parse with full-precision numbers into one kept array of
//     values); prints each round, the medians of wall and processor time, and the ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <time.h>

#include <rapidjson/document.h>

#include "base/FileBytes.h"
#include "base/FileReplace.h"
#include "base/Log.h"
#include "editor/document/JsonDocument.h"
#include "editor/io/NodeJsonWriter.h"
#include "editor/io/NodeTreeReader.h"

namespace {

using TClock = std::chrono::steady_clock;

double ProcessorTime()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct TTimes {
    double Wall = 0;
    double Cpu = 0;
};

template <class F>
TTimes Time(F&& work)
{
    const auto wall = TClock::now();
    const double cpu = ProcessorTime();
    work();
    return {std::chrono::duration<double>(TClock::now() - wall).count(), ProcessorTime() - cpu};
}

int Prepare(const char* large, const char* linesPath, const char* arrayPath)
{
    std::string text;
    if (std::string error = ReadFileBytes(large, text); !error.empty()) {
        std::fprintf(stderr, "cannot read %s: %s\n", large, error.c_str());
        return 2;
    }
    TNodeStore store;
    const TNodeId root = ReadJsonIntoStore(store, text, "root");
    text = std::string();
    TNodeId records = NoNode;
    for (TNodeId child : store.Children(root))
        if (store.Name(child) == "records")
            records = child;
    if (records == NoNode) {
        std::fprintf(stderr, "%s has no \"records\" member\n", large);
        return 2;
    }
    std::string error;
    const bool lines = WriteFileReplacing(
        linesPath,
        [&](IJsonTextSink& sink) {
            for (TNodeId record : store.Children(records)) {
                WriteNodeJson(store, record, false, sink);
                sink.Write("\n");
            }
        },
        error);
    if (!lines || !WriteNodeJsonFile(arrayPath, store, records, false, nullptr, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    return 0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int Run(const char* linesPath, const char* arrayPath, int rounds)
{
    std::vector<double> arrayWall, arrayCpu, linesWall, linesCpu, rapidWall, rapidCpu;
    const auto openArray = [&] {
        const TTimes t = Time([&] {
            TLoadedDocument loaded = TJsonDocument::ReadDocumentFile(arrayPath, nullptr, TDocumentKind::Json);
            if (!loaded.Store)
                std::fprintf(stderr, "array not read: %s\n", loaded.ParseError.c_str());
        });
        arrayWall.push_back(t.Wall);
        arrayCpu.push_back(t.Cpu);
    };
    const auto openLines = [&] {
        size_t errors = 0;
        const TTimes t = Time([&] {
            TLoadedDocument loaded = TJsonDocument::ReadDocumentFile(linesPath, nullptr, TDocumentKind::JsonLines);
            errors = loaded.LineErrorCount;
        });
        if (errors)
            std::fprintf(stderr, "%zu lines not read\n", errors);
        linesWall.push_back(t.Wall);
        linesCpu.push_back(t.Cpu);
    };
    const auto parseLines = [&] {
        const TTimes t = Time([&] {
            std::string text;
            (void)ReadFileBytes(linesPath, text);
            rapidjson::Document all;
            all.SetArray();
            size_t start = 0;
            while (start < text.size()) {
                const size_t end = std::min(text.find('\n', start), text.size());
                rapidjson::Document line(&all.GetAllocator());
                line.Parse<rapidjson::kParseFullPrecisionFlag>(text.data() + start, end - start);
                if (line.HasParseError()) {
                    std::fprintf(stderr, "RapidJSON refused a line\n");
                    break;
                }
                all.PushBack(static_cast<rapidjson::Value&>(line), all.GetAllocator());
                start = end + 1;
            }
        });
        rapidWall.push_back(t.Wall);
        rapidCpu.push_back(t.Cpu);
    };
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            openArray();
            openLines();
            parseLines();
        } else {
            parseLines();
            openLines();
            openArray();
        }
        std::printf("round %d: array %.2f s, lines %.2f s, RapidJSON lines %.2f s (wall)\n", round + 1,
                    arrayWall.back(), linesWall.back(), rapidWall.back());
        std::fflush(stdout);
    }
    std::printf("median wall: array %.2f s, lines %.2f s, RapidJSON lines %.2f s\n", Median(arrayWall),
                Median(linesWall), Median(rapidWall));
    std::printf("median cpu:  array %.2f s, lines %.2f s, RapidJSON lines %.2f s\n", Median(arrayCpu),
                Median(linesCpu), Median(rapidCpu));
    std::printf("lines / array: wall %.2f, cpu %.2f; lines / RapidJSON: wall %.2f, cpu %.2f\n",
                Median(linesWall) / Median(arrayWall), Median(linesCpu) / Median(arrayCpu),
                Median(linesWall) / Median(rapidWall), Median(linesCpu) / Median(rapidCpu));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    SetLogReceiver([](std::string_view) {});
    if (argc == 5 && std::strcmp(argv[1], "prepare") == 0)
        return Prepare(argv[2], argv[3], argv[4]);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "run") == 0)
        return Run(argv[2], argv[3], argc == 5 ? std::max(1, std::atoi(argv[4])) : 3);
    std::fprintf(stderr, "usage: jsonl-open-pair prepare LARGE.json LINES.jsonl ARRAY.json\n"
                         "       jsonl-open-pair run LINES.jsonl ARRAY.json [ROUNDS]\n");
    return 2;
}
