// The flat presentation of the tree (TJsonTreeModel + TJsonTreeView, not yet the editor's view) on
// the generated 100 MB document (about 5 million nodes), shown offscreen at 1000 x 700: the
// window's thread processor time of each operation until the view has laid out and painted
// (events processed), set against the same store work with no view. Operations: expand all and
// collapse all from the top; the filter "alpha" and clearing it; expanding and collapsing the one
// node whose subtree is largest (a splice of about 5 million rows, outside an update bracket).
// The counter rows is the view's row count after the operation. Input: $TREEBRACE_BENCH_LARGE.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include <QApplication>

#include "editor/HeadlessDocument.h"
#include "editor/Log.h"
#include "editor/NodeTreeReader.h"
#include "editor/TreeExpansion.h"
#include "editor/TreeFilter.h"
#include "editor/VisibleRows.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"

namespace {

double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void Settle()
{
    QApplication::processEvents();
    QApplication::processEvents();
}

THeadlessDocument* LargeCore()
{
    static std::unique_ptr<THeadlessDocument> core = [] {
        std::unique_ptr<THeadlessDocument> c;
        const char* path = std::getenv("TREEBRACE_BENCH_LARGE");
        std::string text;
        if (!path || !ReadFileBytes(path, text).empty())
            return c;
        c = std::make_unique<THeadlessDocument>(true);
        if (!c->Doc.SetTreeFromText(text))
            c.reset();
        return c;
    }();
    return core.get();
}

void SetFilter(TJsonDocument& doc, const char* text)
{
    TFilterControls controls;
    controls.Text = text;
    ReadFilterControls(controls, doc.Filter());
    doc.ApplyFilterNow();
}

enum TOperation { opExpandAll, opCollapseAll, opFilter, opClear, opExpandTop, opCollapseTop };
const char* const OperationNames[] = {"expand all", "collapse all",       "filter alpha",
                                      "clear filter", "expand top (splice)", "collapse top (splice)"};

// Brings the document to the state the operation starts from.
void Prepare(TJsonDocument& doc, TOperation op)
{
    TNodeStore& store = doc.Store();
    switch (op) {
    case opExpandAll:
        SetFilter(doc, "");
        CollapseAll(store, NoNode);
        break;
    case opCollapseAll:
    case opCollapseTop:
        SetFilter(doc, "");
        ExpandAll(store, NoNode);
        break;
    case opFilter:
        SetFilter(doc, "");
        break;
    case opClear:
        SetFilter(doc, "alpha");
        break;
    case opExpandTop:
        SetFilter(doc, "");
        ExpandAll(store, NoNode);
        store.SetExpanded(store.RootNode(), false);
        break;
    }
}

void Run(TJsonDocument& doc, TOperation op)
{
    TNodeStore& store = doc.Store();
    switch (op) {
    case opExpandAll:
        ExpandAll(store, NoNode);
        break;
    case opCollapseAll:
        CollapseAll(store, NoNode);
        break;
    case opFilter:
        SetFilter(doc, "alpha");
        break;
    case opClear:
        SetFilter(doc, "");
        break;
    case opExpandTop:
        store.SetExpanded(store.RootNode(), true);
        break;
    case opCollapseTop:
        store.SetExpanded(store.RootNode(), false);
        break;
    }
}

// arg 0: the operation; arg 1: 0 the store alone, 1 with the flat model and the shown view, 2 with the
// flat model alone (what the view adds is 1 minus 2).
void BM_FlatView100MB(benchmark::State& state)
{
    THeadlessDocument* core = LargeCore();
    if (!core) {
        state.SkipWithError("TREEBRACE_BENCH_LARGE is not set or unreadable");
        return;
    }
    TJsonDocument& doc = core->Doc;
    const auto op = TOperation(state.range(0));
    std::unique_ptr<TJsonTreeModel> model;
    std::unique_ptr<TJsonTreeView> view;
    if (state.range(1) >= 1)
        model = std::make_unique<TJsonTreeModel>(doc.Store(), doc);
    if (state.range(1) == 1) {
        view = std::make_unique<TJsonTreeView>();
        view->SetJsonModel(model.get());
        view->resize(1000, 700);
        view->show();
        Settle();
    }
    for (auto _ : state) {
        Prepare(doc, op);
        Settle();
        const double t0 = ThreadSeconds();
        Run(doc, op);
        Settle();
        state.SetIterationTime(ThreadSeconds() - t0);
    }
    if (model)
        state.counters["rows"] = double(model->rowCount());
    state.counters["nodes"] = double(doc.Store().NodeCount());
    state.SetLabel(std::string(OperationNames[op]) + (view ? ", flat view" : model ? ", flat model" : ", store alone"));
    view.reset();
    model.reset();
    SetFilter(doc, "");
}
BENCHMARK(BM_FlatView100MB)
    ->ArgsProduct({{opExpandAll, opCollapseAll, opFilter, opClear, opExpandTop, opCollapseTop}, {0, 2, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// Building the visible rows of the fully expanded document in one pass (the core of every reset).
void BM_VisibleRowsBuild100MB(benchmark::State& state)
{
    THeadlessDocument* core = LargeCore();
    if (!core) {
        state.SkipWithError("TREEBRACE_BENCH_LARGE is not set or unreadable");
        return;
    }
    ExpandAll(core->Doc.Store(), NoNode);
    TVisibleRows rows;
    for (auto _ : state) {
        rows.Build(core->Doc.Store());
        benchmark::DoNotOptimize(rows.Size());
    }
    state.counters["rows"] = double(rows.Size());
    state.counters["rows_MB"] = double(rows.Capacity()) / 1e6;
}
BENCHMARK(BM_VisibleRowsBuild100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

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
