// The log window and the node statistics window under load: a burst of 100,000 log lines (as the
// filter of a large document can log), lines arriving one per event-loop turn once the window is full,
// and the statistics of the root of the 100 MB generated document (about 5 million nodes), counted by
// the core alone and through the editor's command with its window. Runs offscreen; the large input
// is $TREEBRACE_BENCH_LARGE (bench/run-bench.sh generates it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <QApplication>
#include <QPlainTextEdit>

#include "auxwindows/FormLog.h"
#include "base/Log.h"
#include "editor/document/UserInteraction.h"
#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/FormJsonStatistics.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/tree/NodeStatistics.h"

namespace {

constexpr int BurstLines = 100000;

class TSilentUi : public IUserInteraction {
public:
    TModalResult MessageDlg(const std::string&, const std::string& text, TMsgDlgType, TMsgDlgButtons) override
    {
        std::fprintf(stderr, "unexpected message: %s\n", text.c_str());
        return TModalResult::mrOk;
    }
};

// The resident set in MB (/proc/self/statm).
double ResidentMB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * 4096.0 / 1e6;
}

// A line of the length the filter's progress lines have.
std::string FilterLine(int i)
{
    return "Filter: node " + std::to_string(i) + " of 5000000 checked, 12345 shown";
}

// The core's list alone: stamp, line, append with the cap.
void BM_LogLinesBurst100k(benchmark::State& state)
{
    TLogLines lines;
    for (auto _ : state) {
        for (int i = 0; i < BurstLines; ++i)
            lines.Append(LogLine(LogTimeStampNow(), FilterLine(i)));
        benchmark::DoNotOptimize(lines.Count());
    }
    state.counters["lines_kept"] = double(lines.Count());
}
BENCHMARK(BM_LogLinesBurst100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The log window as the program has it (receiver installed): 100,000 lines logged in a row, then the
// window brought up to date once, as the next idle turn of the event loop does. Shown or hidden.
// The resident set growth over all iterations shows that memory stays bounded by the cap.
void BM_LogWindowBurst100k(benchmark::State& state)
{
    const bool shown = state.range(0) != 0;
    TfrmLog log;
    log.InstallReceiver();
    if (shown)
        log.show();
    QApplication::processEvents();
    const double before = ResidentMB();
    for (auto _ : state) {
        for (int i = 0; i < BurstLines; ++i)
            DebugLn(FilterLine(i));
        QApplication::processEvents();
    }
    if (!shown)
        log.show();  // what the user sees when opening the window afterwards
    log.UpdateMemo();
    state.counters["memo_lines"] = double(log.memo->blockCount());
    state.counters["rss_growth_MB"] = ResidentMB() - before;
    SetLogReceiver({});
}
BENCHMARK(BM_LogWindowBurst100k)->Arg(1)->Arg(0)->ArgNames({"shown"})->Unit(benchmark::kMillisecond)->UseRealTime();

// A shown, full window getting one line per event-loop turn: each costs an append and the drop of the
// oldest line.
void BM_LogWindowLinePerTurn(benchmark::State& state)
{
    TfrmLog log;
    log.InstallReceiver();
    log.show();
    for (int i = 0; i < int(TLogLines::DefaultCapacity); ++i)
        DebugLn(FilterLine(i));
    QApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        DebugLn(FilterLine(++i));
        QApplication::processEvents();
    }
    state.counters["memo_lines"] = double(log.memo->blockCount());
    SetLogReceiver({});
}
BENCHMARK(BM_LogWindowLinePerTurn)->Unit(benchmark::kMicrosecond)->UseRealTime();

// For comparison, what the window avoids: every line appended to a shown, capped memo as it comes
// (20,000 lines, a fifth of the burst, as this way is slow).
void BM_MemoAppendEachLine20k(benchmark::State& state)
{
    QPlainTextEdit memo;
    memo.setReadOnly(true);
    memo.setMaximumBlockCount(int(TLogLines::DefaultCapacity));
    memo.show();
    for (auto _ : state) {
        for (int i = 0; i < BurstLines / 5; ++i)
            memo.appendPlainText(QString::fromStdString(LogLine(LogTimeStampNow(), FilterLine(i))));
        QApplication::processEvents();
    }
    state.counters["memo_lines"] = double(memo.blockCount());
}
BENCHMARK(BM_MemoAppendEachLine20k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One editor holding the 100 MB document, opened once for the statistics benchmarks; freed by main
// while the application object still exists.
TSilentUi GUi;
std::unique_ptr<TfrmJsonEditor> GLargeEditor;
bool GLargeTried = false;

TfrmJsonEditor* LargeEditor()
{
    if (!GLargeTried) {
        GLargeTried = true;
        auto editor = std::make_unique<TfrmJsonEditor>(GUi);
        const char* path = std::getenv("TREEBRACE_BENCH_LARGE");
        if (path && editor->LoadFile(path)) {
            editor->tree->setCurrentIndex(editor->tree->model()->index(0, 0));
            GLargeEditor = std::move(editor);
        }
    }
    return GLargeEditor.get();
}

void BM_NodeStatisticsCount5M(benchmark::State& state)
{
    TfrmJsonEditor* editor = LargeEditor();
    if (!editor) {
        state.SkipWithError("set TREEBRACE_BENCH_LARGE to the 100 MB generated document");
        return;
    }
    const TNodeStore& store = editor->Document().Store();
    const TNodeId root = store.ChildAt(TNodeStore::Root(), 0);
    TNodeStatistics statistics;
    for (auto _ : state) {
        statistics = {};
        CountNodeStatistics(store, root, statistics);
        benchmark::DoNotOptimize(statistics.TotalNodes());
    }
    state.counters["nodes"] = double(statistics.TotalNodes());
}
BENCHMARK(BM_NodeStatisticsCount5M)->Unit(benchmark::kMillisecond)->UseRealTime();

// Tools > Tree: node statistics on the root: the count, the report, the window shown.
void BM_ShowNodeStatistics5M(benchmark::State& state)
{
    TfrmJsonEditor* editor = LargeEditor();
    if (!editor) {
        state.SkipWithError("set TREEBRACE_BENCH_LARGE to the 100 MB generated document");
        return;
    }
    for (auto _ : state) {
        editor->ShowNodeStatistics();
        QApplication::processEvents();  // the window painted
        state.PauseTiming();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TfrmJsonStatistics*>(w))
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowNodeStatistics5M)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    SetLogReceiver([](std::string_view) {});  // the editor's progress lines are not measured here
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GLargeEditor.reset();
    return 0;
}
