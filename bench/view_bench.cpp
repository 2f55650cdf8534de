// The text view and the filter of the document editor at full size, each set against the core work
// it sits on, measured in the same run:
// - opening a one-line (compact) document just under the text view's 10 MiB limit in the real
//   TfrmJsonEditor, with the text view attached and with the tree alone (the core's view notices
//   switched off), until the tree is painted;
// - the first display of the page "Text" for one-line documents of 5 MB and 10 MiB, and for the same
//   10 MiB document in the tab-indented layout, until painted;
// - applying the filter "alpha" and clearing it on the generated 100 MB document (about 5 million
//   nodes): the core filter alone, the same with the tree model observing the store (its display
//   tree rebuilt after each walk), and in the shown editor (model, view layout and paint); the
//   counter rss_growth_MB is the process's resident growth from the first filter-and-clear to the
//   last. The filter figures are the thread's processor time.
// Runs offscreen; the 100 MB input is $TREEBRACE_BENCH_LARGE (bench/run-bench.sh generates it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QApplication>
#include <QTemporaryDir>

#include "base/FileBytes.h"
#include "base/Log.h"
#include "editor/document/HeadlessDocument.h"
#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/tree/TreeFilter.h"
#include "settings/Settings.h"

namespace {

class TSilentUi : public IUserInteraction {
public:
    TModalResult MessageDlg(const std::string&, const std::string& text, TMsgDlgType, TMsgDlgButtons) override
    {
        std::fprintf(stderr, "unexpected message: %s\n", text.c_str());
        return TModalResult::mrOk;
    }
};

void Settle()
{
    QApplication::processEvents();
    QApplication::processEvents();
}

// The processor time of the whole process (every thread), in seconds.
double ProcessSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The processor time of this thread, in seconds: the machine is shared, and wall time would count
// the other processes too.
double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Resident memory of the process in bytes.
double ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * 4096.0;
}

// A compact (one-line) document of records of about `bytes` bytes: numbers, names with non-ASCII
// letters, booleans, nulls and nested arrays, like a minified export.
std::string OneLineDocument(size_t bytes)
{
    std::string text = "[";
    for (int i = 0; text.size() + 200 < bytes; ++i) {
        if (i)
            text += ',';
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"R\xC3\xA9sum\xC3\xA9 " + std::to_string(i * 7919 % 10007) +
                "\",\"ok\":" + (i % 3 ? "true" : "false") + ",\"ratio\":0." + std::to_string(i * 31 % 997) +
                ",\"tags\":[\"alpha\",\"beta\",null],\"parent\":{\"ref\":" + std::to_string(i / 2) + "}}";
    }
    text += "]";
    return text;
}

// The one-line document in the tab-indented layout, as the program writes it.
std::string Indented(const std::string& compact)
{
    THeadlessDocument core;
    if (!core.Doc.SetTreeFromText(compact))
        return {};
    TJsonEditorOptions options;
    options.GenerateFormatted = true;
    core.Doc.SetOptions(options);
    return core.Doc.GetNodeJsonText(core.Doc.Store().RootNode());
}

struct TSample {
    std::string Path;
    size_t Size = 0;
};

// Writes the named sample once into a temporary folder that lives as long as the program.
const TSample& Sample(const std::string& name)
{
    static QTemporaryDir dir;
    static std::map<std::string, TSample> samples;
    auto found = samples.find(name);
    if (found != samples.end())
        return found->second;
    std::string text;
    if (name == "oneline5MB")
        text = OneLineDocument(5000000);
    else if (name == "oneline10MiB")
        text = OneLineDocument(TJsonDocument::MaxTextViewLength);
    else if (name == "indented10MiB")
        text = Indented(OneLineDocument(TJsonDocument::MaxTextViewLength * 6 / 10));
    TSample sample;
    sample.Path = dir.filePath(QString::fromStdString(name + ".json")).toStdString();
    sample.Size = text.size();
    std::ofstream(sample.Path, std::ios::binary) << text;
    return samples.emplace(name, sample).first->second;
}

// Opening a sample until the tree is painted; with arg 0 the core's view notices are switched off
// (the tree alone), with arg 1 the editor runs as the program has it.
void BM_Open10MiBOneLine(benchmark::State& state)
{
    const TSample& sample = Sample("oneline10MiB");
    const bool withTextView = state.range(0) != 0;
    TSilentUi ui;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<TfrmJsonEditor>(ui);
        editor->resize(1000, 700);
        editor->show();
        Settle();
        if (!withTextView)
            editor->Document().SetView(nullptr);
        state.ResumeTiming();
        if (!editor->LoadFile(sample.Path))
            state.SkipWithError("LoadFile failed");
        Settle();
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(sample.Size);
    state.SetLabel(withTextView ? "with text view" : "tree alone");
}
BENCHMARK(BM_Open10MiBOneLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The first display of the page "Text" after opening, until painted.
void TextPageFirstShow(benchmark::State& state, const char* name)
{
    const TSample& sample = Sample(name);
    TSilentUi ui;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<TfrmJsonEditor>(ui);
        editor->resize(1000, 700);
        editor->show();
        if (!editor->LoadFile(sample.Path))
            state.SkipWithError("LoadFile failed");
        Settle();
        state.ResumeTiming();
        editor->pageControl->setCurrentWidget(editor->tsText);
        Settle();
        state.PauseTiming();
        state.SetLabel(editor->TextViewWrapped() ? "shown wrapped" : "shown as it is");
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(sample.Size);
}
void BM_TextPageOneLine5MB(benchmark::State& state)
{
    TextPageFirstShow(state, "oneline5MB");
}
void BM_TextPageOneLine10MiB(benchmark::State& state)
{
    TextPageFirstShow(state, "oneline10MiB");
}
void BM_TextPageIndented10MiB(benchmark::State& state)
{
    TextPageFirstShow(state, "indented10MiB");
}
BENCHMARK(BM_TextPageOneLine5MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TextPageOneLine10MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TextPageIndented10MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// --- Filter and clear on the 100 MB document ---------------------------------------------------------

std::string LargeText()
{
    const char* path = std::getenv("TREEBRACE_BENCH_LARGE");
    std::string text;
    if (path && ReadFileBytes(path, text).empty())
        return text;
    return {};
}

// The 100 MB document in a headless core, loaded once for the core and model variants.
THeadlessDocument* LargeCore()
{
    static std::unique_ptr<THeadlessDocument> core = [] {
        auto c = std::make_unique<THeadlessDocument>(true);
        const std::string text = LargeText();
        if (text.empty() || !c->Doc.SetTreeFromText(text))
            c.reset();
        return c;
    }();
    return core.get();
}

void FilterAndClear(TJsonDocument& doc, const std::function<void()>& apply)
{
    TFilterControls controls;
    controls.Text = "alpha";
    ReadFilterControls(controls, doc.Filter());
    apply();
    ReadFilterControls(TFilterControls{}, doc.Filter());
    apply();
}

// arg 0: the core filter alone; arg 1: with the tree model observing the store.
void BM_FilterAndClear100MB(benchmark::State& state)
{
    THeadlessDocument* core = LargeCore();
    if (!core) {
        state.SkipWithError("TREEBRACE_BENCH_LARGE is not set or unreadable");
        return;
    }
    std::unique_ptr<TJsonTreeModel> model;
    if (state.range(0) == 1)
        model = std::make_unique<TJsonTreeModel>(core->Doc.Store(), core->Doc);
    TJsonDocument& doc = core->Doc;
    const auto apply = [&] { doc.ApplyFilterNow(); };
    FilterAndClear(doc, apply);  // the first run sizes what is kept
    const double rss = ResidentBytes();
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        FilterAndClear(doc, apply);
        state.SetIterationTime(ThreadSeconds() - t0);
    }
    state.counters["rss_growth_MB"] = (ResidentBytes() - rss) / 1e6;
    if (model)
        state.counters["display_tree_MB"] = double(model->DisplayTreeCapacity()) / 1e6;
    state.counters["nodes"] = double(doc.Store().NodeCount());
    state.SetLabel(model ? "core + tree model" : "core filter");
}
BENCHMARK(BM_FilterAndClear100MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Filter and clear as a large document does them in the editor: the walk worked out apart (on the
// worker there; here on this thread, timed alone) and the changes set on the window's thread, with
// the tree model observing in arg 1. The benchmark's time is the window's part (setting the marks and
// the model's answer to the one notice); `walk_ms` is the worker's; `core_ms` the core filter and clear
// in one walk each, timed in the same iteration, and `x_core` (walk + window) over it.
void BM_FilterAndClearApart100MB(benchmark::State& state)
{
    THeadlessDocument* core = LargeCore();
    if (!core) {
        state.SkipWithError("TREEBRACE_BENCH_LARGE is not set or unreadable");
        return;
    }
    TJsonDocument& doc = core->Doc;
    std::unique_ptr<TJsonTreeModel> model;
    if (state.range(0) == 1)
        model = std::make_unique<TJsonTreeModel>(doc.Store(), doc);
    TFilterMarks marks;
    double walk = 0;
    double window = 0;
    double windowClear = 0;
    const auto apart = [&] {
        const double t0 = ThreadSeconds();
        ComputeFilterMarks(doc.Store(), doc.Filter(), marks, nullptr);
        const double t1 = ThreadSeconds();
        ApplyFilterMarks(doc.Store(), doc.Filter(), marks);
        const double t2 = ThreadSeconds();
        walk += t1 - t0;
        (doc.Filter().Active ? window : windowClear) += t2 - t1;
    };
    FilterAndClear(doc, apart);  // the first run sizes what is kept
    const double rss = ResidentBytes();
    double coreTime = 0;
    walk = window = windowClear = 0;
    for (auto _ : state) {
        const double before = window + windowClear;
        FilterAndClear(doc, apart);
        state.SetIterationTime(window + windowClear - before);
        if (!model) {
            const double t0 = ThreadSeconds();
            FilterAndClear(doc, [&] { doc.ApplyFilterNow(); });
            coreTime += ThreadSeconds() - t0;
        }
    }
    const double n = double(state.iterations());
    state.counters["rss_growth_MB"] = (ResidentBytes() - rss) / 1e6;
    state.counters["walk_ms"] = walk / n * 1e3;
    state.counters["window_filter_ms"] = window / n * 1e3;
    state.counters["window_clear_ms"] = windowClear / n * 1e3;
    if (!model) {
        state.counters["core_ms"] = coreTime / n * 1e3;
        state.counters["x_core"] = (walk + window + windowClear) / coreTime;
    }
    state.SetLabel(model ? "worked out apart, tree model" : "worked out apart, store");
}
BENCHMARK(BM_FilterAndClearApart100MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The same in the shown editor: the filter timer's work, then the view's layout and paint.
void BM_FilterAndClearEditor100MB(benchmark::State& state)
{
    const char* path = std::getenv("TREEBRACE_BENCH_LARGE");
    if (!path) {
        state.SkipWithError("TREEBRACE_BENCH_LARGE is not set");
        return;
    }
    TSilentUi ui;
    TfrmJsonEditor editor(ui);
    editor.resize(1000, 700);
    editor.show();
    if (!editor.LoadFile(path)) {
        state.SkipWithError("LoadFile failed");
        return;
    }
    Settle();
    const auto apply = [&] {
        editor.tmrUpdateFilterTimer();
        while (editor.Busy())  // the filter's test runs on the worker; its marks are set at the end
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        Settle();
    };
    FilterAndClear(editor.Document(), apply);
    const double rss = ResidentBytes();
    for (auto _ : state) {
        // The process's time: the worker's test of the nodes counts as much as the window's work.
        const double t0 = ProcessSeconds();
        FilterAndClear(editor.Document(), apply);
        state.SetIterationTime(ProcessSeconds() - t0);
    }
    state.counters["rss_growth_MB"] = (ResidentBytes() - rss) / 1e6;
    state.counters["nodes"] = double(editor.Document().Store().NodeCount());
}
BENCHMARK(BM_FilterAndClearEditor100MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    SetLogReceiver([](std::string_view) {});
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
