// How long the window stops answering: an event-loop latency probe (a 1 ms timer that records the
// longest gap between two of its ticks) around each operation a user does on a large document:
// opening, saving after an edit, filtering, clearing the filter, switching to the page "Text" and
// back, painting the tree scrolled to its end, and a query with "Show only results" and "Copy results". The filter and its clearing are also run in the
// document core alone (BM_CoreFilterAndClear), the measure the editor's are set against. The editor is shown offscreen, as in the program.
// Each operation runs once per iteration; `max_gap_ms` is the longest time the event loop did not
// turn (the target is at most 100 ms), the benchmark's own time the whole operation.
//
// Input: $TREEBRACE_BENCH_LARGE (bench/run-bench.sh generates the 100 MB document); a 1 GB one is
// run by hand the same way (docs/PERFORMANCE.md).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>

#include "base/FileBytes.h"
#include "base/Log.h"
#include "editor/document/HeadlessDocument.h"
#include "editor/document/UserInteraction.h"
#include "editor/query/JsonPath.h"
#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/tree/TreeFilter.h"

namespace {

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

// The longest gap between two turns of the event loop while it runs.
class TLatencyProbe {
public:
    TLatencyProbe()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(1);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const qint64 now = FClock.nsecsElapsed();
            FMaxGap = std::max(FMaxGap, now - FLast);
            FLast = now;
            ++FTicks;
        });
        FClock.start();
        FLast = FClock.nsecsElapsed();
        FTimer.start();
    }
    [[nodiscard]] double MaxGapMs() const { return double(FMaxGap) / 1e6; }
    [[nodiscard]] uint64_t Ticks() const { return FTicks; }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FMaxGap = 0;
    uint64_t FTicks = 0;
};

// Starts `start` from the running event loop and turns the loop until `finished` says so and the
// probe has ticked once more (so a step that blocked the loop to the end is counted); answers the
// longest gap in ms.
template <class TStart, class TFinished>
double RunWithProbe(TStart&& start, TFinished&& finished)
{
    TLatencyProbe probe;
    bool started = false;
    QTimer::singleShot(2, [&] {
        start();
        started = true;
    });
    while (!(started && finished()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const uint64_t ticks = probe.Ticks();
    while (probe.Ticks() <= ticks)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return probe.MaxGapMs();
}

const char* LargePath()
{
    return std::getenv("TREEBRACE_BENCH_LARGE");
}

TSilentUi GUi;

std::unique_ptr<TfrmJsonEditor> NewShownEditor()
{
    auto editor = std::make_unique<TfrmJsonEditor>(GUi);
    editor->resize(1000, 700);
    editor->show();
    QApplication::processEvents();
    return editor;
}

// Opens `path` in `editor` off the window's thread; the longest gap meanwhile.
double OpenWithProbe(TfrmJsonEditor& editor, const char* path, bool& ok)
{
    bool done = false;
    ok = false;
    const double gap = RunWithProbe(
        [&] {
            editor.StartLoad(path, TfrmJsonEditor::TJobKind::Open,
                             [&](TfrmJsonEditor::TJobEnd end, const std::string&) {
                                 ok = end == TfrmJsonEditor::TJobEnd::Done;
                                 done = true;
                             });
        },
        [&] { return done; });
    return gap;
}

// One editor holding the large document for the operations after opening; freed by main while the
// application object still exists.
std::unique_ptr<TfrmJsonEditor> GLarge;
bool GLargeTried = false;

TfrmJsonEditor* LargeEditor()
{
    if (!GLargeTried) {
        GLargeTried = true;
        if (const char* path = LargePath()) {
            auto editor = NewShownEditor();
            bool ok = false;
            (void)OpenWithProbe(*editor, path, ok);
            if (ok)
                GLarge = std::move(editor);
        }
    }
    return GLarge.get();
}

#define REQUIRE_LARGE(editor)                                                                  \
    TfrmJsonEditor* editor = LargeEditor();                                                    \
    if (!editor) {                                                                             \
        state.SkipWithError("set TREEBRACE_BENCH_LARGE to the 100 MB generated document");   \
        return;                                                                                \
    }

void BM_OpenLatency(benchmark::State& state)
{
    const char* path = LargePath();
    if (!path) {
        state.SkipWithError("set TREEBRACE_BENCH_LARGE to the 100 MB generated document");
        return;
    }
    double gap = 0;
    double rss = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = NewShownEditor();
        state.ResumeTiming();
        bool ok = false;
        gap = OpenWithProbe(*editor, path, ok);
        if (!ok)
            state.SkipWithError("the document did not open");
        state.PauseTiming();
        rss = ResidentMB();
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["max_gap_ms"] = gap;
    state.counters["rss_MB"] = rss;
}
BENCHMARK(BM_OpenLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The part of opening that runs on the window's thread, alone: the document takes over the tree
// read (already read here, outside the measure), expands it, and the view shows it.
void BM_TakeoverLatency(benchmark::State& state)
{
    const char* path = LargePath();
    if (!path) {
        state.SkipWithError("set TREEBRACE_BENCH_LARGE to the 100 MB generated document");
        return;
    }
    double takeover = 0;
    double gap = 0;
    double nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = NewShownEditor();
        TLoadedDocument loaded = TJsonDocument::ReadDocumentFile(path, nullptr);
        state.ResumeTiming();
        bool done = false;
        gap = RunWithProbe(
            [&] {
                QElapsedTimer clock;
                clock.start();
                if (!editor->Document().AdoptLoadedDocument(loaded))
                    state.SkipWithError("the document did not open");
                takeover = double(clock.nsecsElapsed()) / 1e6;
                done = true;
            },
            [&] { return done; });
        nodes = double(editor->Document().Store().NodeCount());
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["adopt_ms"] = takeover;
    state.counters["max_gap_ms"] = gap;
    state.counters["nodes"] = nodes;
}
BENCHMARK(BM_TakeoverLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Save after one edit: the text generated from the tree and written, off the window's thread.
void BM_SaveLatency(benchmark::State& state)
{
    REQUIRE_LARGE(editor);
    const std::string out = std::string(LargePath()) + ".latency-save.json";
    TJsonDocument& doc = editor->Document();
    double gap = 0;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const TNodeId first = doc.Store().ChildAt(doc.Store().RootNode(), 0);
        doc.treeNewText(first, 2, "edited");
        state.ResumeTiming();
        bool done = false;
        bool ok = false;
        gap = RunWithProbe(
            [&] {
                editor->StartSave(out, "latency_bench", [&](TfrmJsonEditor::TJobEnd end, const std::string&) {
                    ok = end == TfrmJsonEditor::TJobEnd::Done;
                    done = true;
                });
            },
            [&] {
                peak = std::max(peak, ResidentMB());
                return done;
            });
        if (!ok)
            state.SkipWithError("the save failed");
    }
    std::remove(out.c_str());
    state.counters["max_gap_ms"] = gap;
    state.counters["rss_MB"] = peak;
}
BENCHMARK(BM_SaveLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Waits, turning the event loop, until the editor's job (a filter on the worker) has ended.
void WaitForJob(TfrmJsonEditor& editor)
{
    while (editor.Busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The filter "alpha" as its timer applies it, until it is shown; arg 0: tested on the window's
// thread (as small documents are), arg 1: tested on the worker, the marks set afterwards.
void BM_FilterLatency(benchmark::State& state)
{
    REQUIRE_LARGE(editor);
    const uint64_t inlineNodes = TDocumentJobs::InlineFilterNodes;
    TDocumentJobs::InlineFilterNodes = state.range(0) == 0 ? UINT64_MAX : inlineNodes;
    double gap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        editor->edFilter->setText("alpha");
        state.ResumeTiming();
        bool done = false;
        gap = RunWithProbe(
            [&] {
                editor->tmrUpdateFilterTimer();
                done = true;
            },
            [&] { return done && !editor->Busy(); });
        state.PauseTiming();
        editor->ClearFilter();
        WaitForJob(*editor);
        state.ResumeTiming();
    }
    TDocumentJobs::InlineFilterNodes = inlineNodes;
    state.counters["max_gap_ms"] = gap;
    state.SetLabel(state.range(0) == 0 ? "on the window's thread" : "worker");
}
BENCHMARK(BM_FilterLatency)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ClearFilterLatency(benchmark::State& state)
{
    REQUIRE_LARGE(editor);
    double gap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        editor->edFilter->setText("alpha");
        editor->tmrUpdateFilterTimer();
        WaitForJob(*editor);
        state.ResumeTiming();
        bool done = false;
        gap = RunWithProbe(
            [&] {
                editor->ClearFilter();
                done = true;
            },
            [&] { return done && !editor->Busy(); });
    }
    state.counters["max_gap_ms"] = gap;
}
BENCHMARK(BM_ClearFilterLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same filter and its clearing in the document core alone (no window, no view), on its own copy
// of the document: the measure the editor's filter and clear are set against (at most 1.5x).
void BM_CoreFilterAndClear(benchmark::State& state)
{
    const char* path = LargePath();
    std::string text;
    if (!path || !ReadFileBytes(path, text).empty()) {
        state.SkipWithError("set TREEBRACE_BENCH_LARGE to the 100 MB generated document");
        return;
    }
    THeadlessDocument core(true);
    if (!core.Doc.SetTreeFromText(text)) {
        state.SkipWithError("the document does not read");
        return;
    }
    text = std::string();
    auto apply = [&](const char* filter) {
        TFilterControls controls;
        controls.Text = filter;
        ReadFilterControls(controls, core.Doc.Filter());
        QElapsedTimer clock;
        clock.start();
        core.Doc.ApplyFilterNow();
        return double(clock.nsecsElapsed()) / 1e6;
    };
    double filterMs = 0;
    double clearMs = 0;
    for (auto _ : state) {
        filterMs = apply("alpha");
        clearMs = apply("");
    }
    state.counters["filter_ms"] = filterMs;
    state.counters["clear_ms"] = clearMs;
}
BENCHMARK(BM_CoreFilterAndClear)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The queries the latency cases run: a descendant name, a filter, and every node.
const char* const LatencyQueries[] = {"$..id", "$.records[?@.age > 40].name", "$..*"};

// Runs `text` on `editor`'s document as the query bar does (on the worker for a large document);
// the results, and the longest gap meanwhile in `gap` when asked.
std::vector<TNodeId> RunQueryJob(TfrmJsonEditor& editor, const char* text, double* gap = nullptr)
{
    auto query = std::make_shared<TJsonPath>();
    TJsonPathError error;
    if (!query->Compile(text, error))
        return {};
    std::vector<TNodeId> results;
    bool done = false;
    const double measured = RunWithProbe(
        [&] {
            (void)editor.Document().Jobs().StartQuery(query, [&](TfrmJsonEditor::TJobEnd, std::vector<TNodeId>&& nodes) {
                results = std::move(nodes);
                done = true;
            });
        },
        [&] { return done && !editor.Busy(); });
    if (gap)
        *gap = measured;
    return results;
}

// A query on the worker, until its results are taken over; arg: LatencyQueries' index.
void BM_QueryLatency(benchmark::State& state)
{
    REQUIRE_LARGE(editor);
    const char* text = LatencyQueries[state.range(0)];
    double gap = 0;
    double count = 0;
    for (auto _ : state)
        count = double(RunQueryJob(*editor, text, &gap).size());
    state.counters["max_gap_ms"] = gap;
    state.counters["results"] = count;
    state.SetLabel(text);
}
BENCHMARK(BM_QueryLatency)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// "Show only results" for a query's results (its marks worked out on the worker), then the filter
// cleared outside the measure; arg: LatencyQueries' index.
void BM_ShowOnlyResultsLatency(benchmark::State& state)
{
    REQUIRE_LARGE(editor);
    const char* text = LatencyQueries[state.range(0)];
    double gap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<TNodeId> results = RunQueryJob(*editor, text);
        state.ResumeTiming();
        bool done = false;
        gap = RunWithProbe(
            [&] {
                (void)editor->Document().Jobs().StartShowOnlyResults(results);
                done = true;
            },
            [&] { return done && !editor->Busy(); });
        state.PauseTiming();
        editor->ClearFilter();
        WaitForJob(*editor);
        state.ResumeTiming();
    }
    state.counters["max_gap_ms"] = gap;
    state.SetLabel(text);
}
BENCHMARK(BM_ShowOnlyResultsLatency)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// "Copy results": the results written as one JSON array and put on the clipboard, on the window's
// thread; arg: LatencyQueries' index.
void BM_CopyResultsLatency(benchmark::State& state)
{
    REQUIRE_LARGE(editor);
    const char* text = LatencyQueries[state.range(0)];
    double gap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<TNodeId> results = RunQueryJob(*editor, text);
        state.ResumeTiming();
        bool done = false;
        gap = RunWithProbe(
            [&] {
                editor->Document().CopyQueryResults(results);
                done = true;
            },
            [&] { return done; });
    }
    state.counters["max_gap_ms"] = gap;
    state.SetLabel(text);
}
BENCHMARK(BM_CopyResultsLatency)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The page "Text" after an edit in the tree, and back to the tree.
void BM_SwitchPagesLatency(benchmark::State& state)
{
    REQUIRE_LARGE(editor);
    TJsonDocument& doc = editor->Document();
    double gap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const TNodeId first = doc.Store().ChildAt(doc.Store().RootNode(), 0);
        doc.treeNewText(first, 2, "switched");
        state.ResumeTiming();
        bool done = false;
        gap = RunWithProbe(
            [&] {
                editor->pageControl->setCurrentWidget(editor->tsText);
                QApplication::processEvents();
                editor->pageControl->setCurrentWidget(editor->tsTree);
                done = true;
            },
            [&] { return done; });
    }
    state.counters["max_gap_ms"] = gap;
}
BENCHMARK(BM_SwitchPagesLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Painting the tree: expanded to its end and scrolled there, then repainted whole.
void BM_PaintLatency(benchmark::State& state)
{
    REQUIRE_LARGE(editor);
    double gap = 0;
    for (auto _ : state) {
        bool done = false;
        gap = RunWithProbe(
            [&] {
                editor->tree->scrollToBottom();
                editor->tree->viewport()->repaint();
                editor->tree->scrollToTop();
                editor->tree->viewport()->repaint();
                done = true;
            },
            [&] { return done; });
    }
    state.counters["max_gap_ms"] = gap;
}
BENCHMARK(BM_PaintLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
    GLarge.reset();
    return 0;
}
