// Comparing two large documents against opening one of them, in turn in one process. Benchmark use
// only.
//
// Set-up: FILE is read and a copy of its text with CHANGES scattered edits is written next to OUTDIR
// (each edit turns one digit into another, at evenly spaced places, so the copy stays valid JSON and
// each edit changes one value). Both are then opened as the program opens them (TJsonDocument::LoadFile).
// Each round times:
//   open: TJsonDocument::LoadFile of FILE (read, text straight into nodes)
//   compare: what the comparison tab computes for the two open documents (TDocumentComparison::Start,
//     at once: the subtree hashes of both sides, the comparison and the rows side by side)
// and prints the medians, the ratio compare / open (the target: at most 2), the number of patch
// operations against the edits made, the comparison's memory per node of both documents, and the
// longest wait of the window's thread for a comparison on the worker to stop (a cancel or an edit).
//
// Usage: compare-pair FILE [ROUNDS] [CHANGES] [OUTDIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

#include "base/FileBytes.h"
#include "base/FileReplace.h"
#include "base/Log.h"
#include "bench/ChangedCopy.h"
#include "editor/document/DocumentComparison.h"
#include "editor/document/HeadlessDocument.h"
#include "json/JsonData.h"

namespace {

using TClock = std::chrono::steady_clock;

double Since(TClock::time_point from) { return std::chrono::duration<double>(TClock::now() - from).count(); }

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "Usage: compare-pair FILE [ROUNDS] [CHANGES] [OUTDIR]\n");
        return 2;
    }
    const std::string file = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const size_t changes = argc > 3 ? size_t(std::max(1, std::atoi(argv[3]))) : 100;
    const std::string outDir = argc > 4 ? argv[4] : "/tmp";
    RegisterValueClass(TJsonValueSlot::Float, TJSONFloatNumberCustom::Class);
    SetLogReceiver([](std::string_view) {});

    std::string text;
    if (std::string error = ReadFileBytes(file, text); !error.empty()) {
        std::fprintf(stderr, "cannot read %s: %s\n", file.c_str(), error.c_str());
        return 2;
    }
    const size_t made = ChangeDigits(text, changes);
    const std::string changedFile = outDir + "/compare-pair-changed.json";
    if (std::string error; !WriteFileReplacing(changedFile, text, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    text = std::string();
    malloc_trim(0);

    THeadlessDocument left;
    THeadlessDocument right;
    if (!left.Doc.LoadFile(file) || !right.Doc.LoadFile(changedFile)) {
        std::fprintf(stderr, "cannot open the documents\n");
        return 2;
    }
    const size_t nodes = left.Doc.Store().NodeCount() + right.Doc.Store().NodeCount();
    std::vector<double> opens;
    std::vector<double> compares;
    size_t ops = 0;
    size_t differences = 0;
    size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        double open = 0;
        double compare = 0;
        // Which side goes first alternates from round to round.
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (round % 2 == 0)) {
                THeadlessDocument opened;
                const auto start = TClock::now();
                if (!opened.Doc.LoadFile(file))
                    return 2;
                open = Since(start);
            } else {
                TDocumentComparison comparison(left.Doc, right.Doc);
                const auto start = TClock::now();
                comparison.Start(true);
                compare = Since(start);
                ops = comparison.Comparison().Patch.size();
                differences = comparison.DifferenceCount();
                // The hashes of both sides, the differences, the patch operations and the rows.
                bytes = 2 * sizeof(uint64_t) * std::max(left.Doc.Store().IdBound(), right.Doc.Store().IdBound()) +
                        comparison.Comparison().Differences.capacity() * sizeof(TDifference) +
                        comparison.Comparison().Patch.capacity() * sizeof(TPatchOp) +
                        comparison.Rows().capacity() * sizeof(TCompareRow);
            }
            malloc_trim(0);
        }
        opens.push_back(open);
        compares.push_back(compare);
        std::printf("round %d: open %.3f s, compare %.3f s, ratio %.2f\n", round + 1, open, compare, compare / open);
    }
    // The window's side of a comparison on the worker: how long a cancel (or an edit, which stops the
    // worker the same way) waits for the worker to stop, at several moments of its run.
    double longestStop = 0;
    for (int delayMs : {50, 150, 300, 450, 600}) {
        TDocumentComparison comparison(left.Doc, right.Doc);
        comparison.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const auto start = TClock::now();
        comparison.Cancel();
        longestStop = std::max(longestStop, Since(start));
    }
    std::printf("longest wait for the worker to stop: %.1f ms\n", longestStop * 1000);
    std::printf("median: open %.3f s, compare %.3f s, ratio compare/open %.2f\n", Median(opens), Median(compares),
                Median(compares) / Median(opens));
    std::printf("edits made %zu, differences %zu, patch operations %zu\n", made, differences, ops);
    std::printf("nodes (both documents) %zu, comparison memory %zu bytes = %.2f bytes per node\n", nodes, bytes,
                double(bytes) / double(nodes));
    return 0;
}
