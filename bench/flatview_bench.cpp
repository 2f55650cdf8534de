// The editor's tree (TJsonTreeModel + TJsonTreeView: the visible rows as a flat table) on the
// generated 100 MB document (about 5 million nodes), shown offscreen at 1000 x 700: the wall time of
// each operation until the view has laid out and painted (events processed), set against the same
// store work with no view. Variants: the store alone (the core), the model alone, and the whole
// editor (TfrmJsonEditor holding the document, the filter applied and cleared through its own
// commands). Operations: expand all and collapse all from the top; the filter "alpha" and clearing
// it; expanding and collapsing the one node whose subtree is largest (a splice of about 5 million
// rows, outside an update bracket). The counter rows is the view's row count after the operation.
// Input: $TREEBRACE_BENCH_LARGE.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include <QApplication>
#include <QLineEdit>

#include "base/FileBytes.h"
#include "base/Log.h"
#include "editor/document/HeadlessDocument.h"
#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/store/VisibleRows.h"
#include "editor/tree/TreeExpansion.h"
#include "editor/tree/TreeFilter.h"

namespace {

double WallSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

class TSilentUi : public IUserInteraction {
public:
    TModalResult MessageDlg(const std::string&, const std::string& text, TMsgDlgType, TMsgDlgButtons) override
    {
        std::fprintf(stderr, "unexpected message: %s\n", text.c_str());
        return TModalResult::mrOk;
    }
};
TSilentUi GUi;

// The editor holding the large document, shown; freed by main while the application still exists.
std::unique_ptr<TfrmJsonEditor> GEditor;

TfrmJsonEditor* LargeEditor()
{
    static bool tried = false;
    if (!tried) {
        tried = true;
        const char* path = std::getenv("TREEBRACE_BENCH_LARGE");
        std::string text;
        if (path && ReadFileBytes(path, text).empty()) {
            GEditor = std::make_unique<TfrmJsonEditor>(GUi);
            GEditor->resize(1000, 700);
            GEditor->show();
            GEditor->SetJsonText(text);
            QApplication::processEvents();
        }
    }
    return GEditor.get();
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

TfrmJsonEditor* GFilterEditor = nullptr;  // filters through this editor's commands when set

// The filter through the editor's commands (its timer, Clear filters) when it runs the document.
void ApplyFilter(TJsonDocument& doc, const char* text)
{
    if (!GFilterEditor) {
        SetFilter(doc, text);
    } else if (*text) {
        GFilterEditor->edFilter->setText(text);
        GFilterEditor->tmrUpdateFilterTimer();
    } else {
        GFilterEditor->ClearFilter();
    }
}

// Brings the document to the state the operation starts from.
void Prepare(TJsonDocument& doc, TOperation op)
{
    TNodeStore& store = doc.Store();
    switch (op) {
    case opExpandAll:
        ApplyFilter(doc, "");
        CollapseAll(store, NoNode);
        break;
    case opCollapseAll:
    case opCollapseTop:
        ApplyFilter(doc, "");
        ExpandAll(store, NoNode);
        break;
    case opFilter:
        ApplyFilter(doc, "");
        break;
    case opClear:
        ApplyFilter(doc, "alpha");
        break;
    case opExpandTop:
        ApplyFilter(doc, "");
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
        ApplyFilter(doc, "alpha");
        break;
    case opClear:
        ApplyFilter(doc, "");
        break;
    case opExpandTop:
        store.SetExpanded(store.RootNode(), true);
        break;
    case opCollapseTop:
        store.SetExpanded(store.RootNode(), false);
        break;
    }
}

// arg 0: the operation; arg 1: 0 the store alone, 1 the whole editor, 2 the tree model alone (what
// the view and the editor add is 1 minus 2).
void BM_FlatView100MB(benchmark::State& state)
{
    const bool inEditor = state.range(1) == 1;
    TfrmJsonEditor* editor = inEditor ? LargeEditor() : nullptr;
    THeadlessDocument* core = inEditor ? nullptr : LargeCore();
    if (!editor && !core) {
        state.SkipWithError("TREEBRACE_BENCH_LARGE is not set or unreadable");
        return;
    }
    TJsonDocument& doc = editor ? editor->Document() : core->Doc;
    const auto op = TOperation(state.range(0));
    GFilterEditor = editor;
    std::unique_ptr<TJsonTreeModel> model;
    if (state.range(1) == 2)
        model = std::make_unique<TJsonTreeModel>(doc.Store(), doc);
    for (auto _ : state) {
        Prepare(doc, op);
        Settle();
        const double t0 = WallSeconds();
        Run(doc, op);
        Settle();
        state.SetIterationTime(WallSeconds() - t0);
    }
    if (editor)
        state.counters["rows"] = double(editor->tree->model()->rowCount());
    else if (model)
        state.counters["rows"] = double(model->rowCount());
    state.counters["nodes"] = double(doc.Store().NodeCount());
    state.SetLabel(std::string(OperationNames[op]) + (editor ? ", editor" : model ? ", tree model" : ", store alone"));
    model.reset();
    ApplyFilter(doc, "");
    GFilterEditor = nullptr;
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

// The rows of filter "alpha" (every node expanded, most hidden): arg 0 built with the filter's flag
// changes laid over the store before they are set (as the filter job's worker builds them), arg 1
// built from the store once they are set. The same rows; the overlay's cost is the difference.
void BM_VisibleRowsBuildFiltered100MB(benchmark::State& state)
{
    THeadlessDocument* core = LargeCore();
    if (!core) {
        state.SkipWithError("TREEBRACE_BENCH_LARGE is not set or unreadable");
        return;
    }
    TJsonDocument& doc = core->Doc;
    TFilterControls controls;
    controls.Text = "alpha";
    ReadFilterControls(controls, doc.Filter());
    TFilterMarks marks;
    ComputeFilterMarks(doc.Store(), doc.Filter(), marks, nullptr);
    TVisibleRows rows;
    if (state.range(0) == 1)
        ApplyFilterMarks(doc.Store(), doc.Filter(), marks);
    for (auto _ : state) {
        if (state.range(0) == 0)
            rows.BuildWithChanges(doc.Store(), marks.Changes);
        else
            rows.Build(doc.Store());
        benchmark::DoNotOptimize(rows.Size());
    }
    if (state.range(0) == 1) {
        ReadFilterControls(TFilterControls{}, doc.Filter());
        doc.ApplyFilterNow();
    }
    state.counters["rows"] = double(rows.Size());
    state.SetLabel(state.range(0) == 0 ? "changes laid over the store" : "from the store after setting them");
}
BENCHMARK(BM_VisibleRowsBuildFiltered100MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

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
    GEditor.reset();
    return 0;
}
