// How long the window stops answering while the comparison tab compares two large documents: an
// event-loop latency probe (a 1 ms timer recording the longest gap between two of its ticks) around
// each step a user takes in the tab. Benchmark use only.
//
// Set-up: FILE is read and a copy of its text with CHANGES scattered edits is written to OUTDIR (as
// compare-pair makes it: one digit turned into another at evenly spaced places); both are opened as
// the program opens them (TJsonDocument::LoadFile, outside the measures). Then, each with the probe:
//   open the tab: the comparison tab made and shown (its worker starts comparing);
//   until the result: from then until the result has arrived, the tab's rows are reset and the first
//     difference is the current row (Settled), the worker's whole run, its end taken by the window;
//   rows reset: the window's part of the result's arrival alone: the rows' model reset, the first
//     difference made current and scrolled to, the rows painted;
//   compare again: an option changed (the old result let go, a new worker), until settled;
//   step: F7 through every difference and Shift+F7 back;
//   expand: the unchanged container with the most items expanded and collapsed again;
//   close the tab: the comparison and its result let go of.
// Each line prints the longest gap (the target: at most 100 ms) and the step's wall time.
//
// Usage: compare-latency FILE [CHANGES] [OUTDIR]
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <malloc.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>

#include "base/FileBytes.h"
#include "base/FileReplace.h"
#include "base/Log.h"
#include "bench/ChangedCopy.h"
#include "editor/document/HeadlessDocument.h"
#include "editor/qt/CompareView.h"
#include "json/JsonData.h"

namespace {

// The longest gap between two turns of the event loop while it runs.
class TLatencyProbe {
public:
    TLatencyProbe()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(1);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const qint64 now = FClock.nsecsElapsed();
            if (now - FLast > FMaxGap) {
                FMaxGap = now - FLast;
                FMaxAt = now;
                FMaxWhere = Where ? Where() : -1;
            }
            FLast = now;
            ++FTicks;
        });
        FClock.start();
        FLast = FClock.nsecsElapsed();
        FTimer.start();
    }
    [[nodiscard]] double MaxGapMs() const { return double(FMaxGap) / 1e6; }
    // When the longest gap ended (ms from the start) and what `Where` told then.
    [[nodiscard]] double MaxAtMs() const { return double(FMaxAt) / 1e6; }
    [[nodiscard]] double MaxWhere() const { return FMaxWhere; }
    std::function<double()> Where;
    [[nodiscard]] uint64_t Ticks() const { return FTicks; }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FMaxGap = 0;
    qint64 FMaxAt = 0;
    double FMaxWhere = -1;
    uint64_t FTicks = 0;
};

// What the probe notes with the longest gap: the share of the comparison's work done.
std::function<double()> GWhere;

// Runs `start` from the event loop and turns the loop until `finished` and one more tick of the probe;
// prints the longest gap and the wall time under `name`.
template <class TStart, class TFinished>
void Measure(const char* name, TStart&& start, TFinished&& finished)
{
    QElapsedTimer wall;
    TLatencyProbe probe;
    probe.Where = GWhere;
    bool started = false;
    QTimer::singleShot(2, [&] {
        wall.start();
        start();
        started = true;
    });
    while (!(started && finished()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double ms = double(wall.nsecsElapsed()) / 1e6;
    const uint64_t ticks = probe.Ticks();
    while (probe.Ticks() <= ticks)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("%-16s longest stop %8.1f ms   wall %9.1f ms   (ended at %.0f ms, worker at %.3f)\n", name,
                probe.MaxGapMs(), ms, probe.MaxAtMs(), probe.MaxWhere());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "Usage: compare-latency FILE [CHANGES] [OUTDIR]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string file = argv[1];
    const size_t changes = argc > 2 ? size_t(std::max(1, std::atoi(argv[2]))) : 100;
    const std::string outDir = argc > 3 ? argv[3] : "/tmp";
    RegisterValueClass(TJsonValueSlot::Float, TJSONFloatNumberCustom::Class);
    SetLogReceiver([](std::string_view) {});
    QApplication app(argc, argv);

    std::string text;
    if (std::string error = ReadFileBytes(file, text); !error.empty()) {
        std::fprintf(stderr, "cannot read %s: %s\n", file.c_str(), error.c_str());
        return 2;
    }
    const size_t made = ChangeDigits(text, changes);
    const std::string changedFile = outDir + "/compare-latency-changed.json";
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
    std::printf("nodes (both documents) %zu, edits made %zu\n",
                left.Doc.Store().NodeCount() + right.Doc.Store().NodeCount(), made);

    std::unique_ptr<TfrmCompare> tab;
    GWhere = [&]() -> double {
        if (!tab)
            return -1;
        const TProgress& progress = tab->Comparison().Progress();
        return progress.Total() ? double(progress.Done()) / double(progress.Total()) : -1;
    };
    bool shown = false;
    QElapsedTimer whole;
    Measure(
        "open the tab",
        [&] {
            whole.start();
            tab = std::make_unique<TfrmCompare>(nullptr, nullptr,
                                                std::make_unique<TDocumentComparison>(left.Doc, right.Doc), "A", "B");
            tab->resize(1000, 700);
            tab->show();
            shown = true;
        },
        [&] { return shown; });
    Measure(
        "until the result", [] {}, [&] { return tab->Settled(); });
    std::printf("%-16s %43.1f ms\n", "open to result", double(whole.nsecsElapsed()) / 1e6);
    std::printf("rows %zu, differences %zu\n", tab->Comparison().Rows().size(), tab->Comparison().DifferenceCount());
    bool reset = false;
    Measure(
        "rows reset",
        [&] {
            tab->view->setCurrentIndex({});
            tab->model->Reset();
            tab->NextDifference();
            tab->view->viewport()->repaint();
            reset = true;
        },
        [&] { return reset; });
    Measure(
        "compare again", [&] { tab->chkExactNumbers->setChecked(true); }, [&] { return tab->Settled(); });
    bool stepped = false;
    Measure(
        "step (F7/S+F7)",
        [&] {
            for (size_t i = 0; i < tab->Comparison().DifferenceCount(); ++i)
                tab->NextDifference();
            for (size_t i = 0; i < tab->Comparison().DifferenceCount(); ++i)
                tab->PreviousDifference();
            stepped = true;
        },
        [&] { return stepped; });
    // The unchanged container with the most items.
    const TDocumentComparison& comparison = tab->Comparison();
    size_t widest = SIZE_MAX;
    size_t items = 0;
    for (size_t row = 0; row < comparison.Rows().size(); ++row)
        if (comparison.RowExpandable(row)) {
            const size_t count = left.Doc.Store().ChildCount(comparison.Rows()[row].A);
            if (widest == SIZE_MAX || count > items) {
                widest = row;
                items = count;
            }
        }
    if (widest != SIZE_MAX) {
        std::printf("widest unchanged container: row %zu, %zu items\n", widest, items);
        bool expanded = false;
        Measure(
            "expand",
            [&] {
                tab->SetRowExpanded(int(widest), true);
                tab->view->scrollTo(tab->model->index(int(widest + items), 0));
                tab->view->viewport()->repaint();
                expanded = true;
            },
            [&] { return expanded; });
        bool collapsed = false;
        Measure(
            "collapse",
            [&] {
                tab->SetRowExpanded(int(widest), false);
                tab->view->viewport()->repaint();
                collapsed = true;
            },
            [&] { return collapsed; });
    }
    bool closed = false;
    Measure(
        "close the tab",
        [&] {
            tab.reset();
            closed = true;
        },
        [&] { return closed; });
    return 0;
}
