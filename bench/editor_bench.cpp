// The document editor widget at full size: opening the 100 MB generated document in the real
// TfrmJsonEditor (read, parse, nodes, auto-expand, tree shown, placeholder text view) against
// RapidJSON's DOM parse of the same bytes, and scrolling a fully expanded tree of a million nodes.
// Runs offscreen; the input is $TREEBRACE_BENCH_LARGE (bench/run-bench.sh generates it).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <QApplication>
#include <QScrollBar>

#include <rapidjson/document.h>

#include "base/Log.h"
#include "editor/document/UserInteraction.h"
#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/tree/TreeExpansion.h"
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

std::string LargePath()
{
    const char* path = std::getenv("TREEBRACE_BENCH_LARGE");
    return path ? path : "";
}

const std::string& LargeBytes()
{
    static const std::string bytes = [] {
        std::ifstream in(LargePath(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }();
    return bytes;
}

// Shows every pending paint and layout of the widgets.
void Settle()
{
    QApplication::processEvents();
    QApplication::processEvents();
}

void BM_RapidJsonDomParse100MB(benchmark::State& state)
{
    const std::string& bytes = LargeBytes();
    if (bytes.empty()) {
        state.SkipWithError("TREEBRACE_BENCH_LARGE is not set or unreadable");
        return;
    }
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(document.HasParseError());
        state.PauseTiming();
        {
            rapidjson::Document().Swap(document);  // the free is not part of the parse
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_RapidJsonDomParse100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// For comparison: the same work on the document core alone (no widgets, no view, no model).
class TNoDialogs : public IJsonEditorDialogs, public IClipboard {
public:
    std::optional<int32_t> ChangeParentDialog() override { return std::nullopt; }
    std::optional<int32_t> CloneCountDialog() override { return std::nullopt; }
    std::string GetText() override { return {}; }
    void SetText(const std::string&) override {}
};

void BM_DocumentCoreOpen100MB(benchmark::State& state)
{
    if (LargeBytes().empty()) {
        state.SkipWithError("TREEBRACE_BENCH_LARGE is not set or unreadable");
        return;
    }
    TSilentUi ui;
    TNoDialogs dialogs;
    for (auto _ : state) {
        state.PauseTiming();
        auto document = std::make_unique<TJsonDocument>(ui, dialogs, dialogs);
        state.ResumeTiming();

        std::string content;
        {
            std::ifstream in(LargePath(), std::ios::binary);
            content.resize(LargeBytes().size());
            in.read(content.data(), std::streamsize(content.size()));
        }
        document->SetJsonText(content);

        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DocumentCoreOpen100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_EditorOpen100MB(benchmark::State& state)
{
    const std::string path = LargePath();
    if (LargeBytes().empty()) {
        state.SkipWithError("TREEBRACE_BENCH_LARGE is not set or unreadable");
        return;
    }
    TSilentUi ui;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<TfrmJsonEditor>(ui);
        editor->resize(1000, 700);
        editor->show();
        Settle();
        state.ResumeTiming();

        if (!editor->LoadFile(path))
            state.SkipWithError("LoadFile failed");
        Settle();  // the tree is laid out and painted

        state.PauseTiming();
        if (!editor->TextTooLarge())
            state.SkipWithError("the text view should hold the placeholder");
        editor.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LargeBytes().size()));
}
BENCHMARK(BM_EditorOpen100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A document of 1,000,000 nodes: 199,999 objects of 4 members and the root array.
std::string MillionNodeText()
{
    std::string text = "[";
    for (int i = 0; i < 199999; ++i) {
        if (i)
            text += ',';
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
                "\",\"ok\":true,\"v\":1.5}";
    }
    text += "]";
    return text;
}

void BM_ExpandAll1M(benchmark::State& state)
{
    TSilentUi ui;
    TfrmJsonEditor editor(ui);
    editor.resize(1000, 700);
    editor.show();
    editor.SetJsonText(MillionNodeText());
    Settle();
    TNodeStore& store = editor.Document().Store();
    for (auto _ : state) {
        state.PauseTiming();
        CollapseAll(store, NoNode);
        editor.tree->scrollToTop();
        Settle();
        state.ResumeTiming();

        ExpandAll(store, NoNode);  // the view follows the store's flags
        Settle();
    }
}
BENCHMARK(BM_ExpandAll1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Sort members by name on an object of 1,000,000 members in reverse order, shown expanded: one
// reorder of the children and one layout change of the view, no row-by-row moves.
void BM_SortMillionMembers(benchmark::State& state)
{
    std::string text = "{";
    for (int i = 999999; i >= 0; --i) {
        if (i != 999999)
            text += ',';
        text += "\"k" + std::to_string(1000000 + i) + "\":" + std::to_string(i);
    }
    text += "}";
    TSilentUi ui;
    TfrmJsonEditor editor(ui);
    editor.resize(1000, 700);
    editor.show();
    editor.SetJsonText(text);
    TNodeStore& store = editor.Document().Store();
    store.SetExpanded(store.RootNode(), true);
    editor.tree->setCurrentIndex(editor.tree->model()->index(0, 0));
    Settle();
    bool descending = false;
    for (auto _ : state) {
        store.SetSelected(store.RootNode());
        editor.Document().SortMembers(descending, false);
        descending = !descending;
        Settle();
    }
}
BENCHMARK(BM_SortMillionMembers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_ScrollToEndExpanded1M(benchmark::State& state)
{
    TSilentUi ui;
    TfrmJsonEditor editor(ui);
    editor.resize(1000, 700);
    editor.show();
    editor.SetJsonText(MillionNodeText());
    ExpandAll(editor.Document().Store(), NoNode);
    Settle();
    for (auto _ : state) {
        state.PauseTiming();
        editor.tree->scrollToTop();
        Settle();
        state.ResumeTiming();

        editor.tree->scrollToBottom();
        Settle();  // the last rows are painted
    }
    QScrollBar* bar = editor.tree->verticalScrollBar();
    if (bar->value() != bar->maximum())
        state.SkipWithError("the view did not reach the end");
    state.counters["rows"] = double(bar->maximum() + 1);
}
BENCHMARK(BM_ScrollToEndExpanded1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// One string value of 9 MiB (the document just under the text view's limit): opening it until the
// tree is painted, a page switch to the tree again, and the first display of the page "Text", where
// QScintilla lays out the one long line.
std::string HugeStringText()
{
    return "{\"a\": \"" + std::string(9u << 20, 'y') + "\", \"b\": 2}";
}

void BM_HugeStringOpenAndPaint(benchmark::State& state)
{
    TSilentUi ui;
    const std::string text = HugeStringText();
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<TfrmJsonEditor>(ui);
        editor->resize(1000, 700);
        editor->show();
        Settle();
        state.ResumeTiming();
        editor->SetJsonText(text);
        Settle();
        editor->pageControl->setCurrentWidget(editor->tsText);
        editor->pageControl->setCurrentWidget(editor->tsTree);
        Settle();
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HugeStringOpenAndPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_HugeStringFirstTextPage(benchmark::State& state)
{
    TSilentUi ui;
    const std::string text = HugeStringText();
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<TfrmJsonEditor>(ui);
        editor->resize(1000, 700);
        editor->show();
        editor->SetJsonText(text);
        Settle();
        state.ResumeTiming();
        editor->pageControl->setCurrentWidget(editor->tsText);
        Settle();
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HugeStringFirstTextPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// "Expand > All" on the deepest document the reader takes: the view opens its first 1000 levels.
void BM_ExpandAllDeepest(benchmark::State& state)
{
    TSilentUi ui;
    TfrmJsonEditor editor(ui);
    editor.resize(1000, 700);
    editor.show();
    editor.SetJsonText(std::string(100000, '[') + std::string(100000, ']'));
    Settle();
    TNodeStore& store = editor.Document().Store();
    for (auto _ : state) {
        state.PauseTiming();
        CollapseAll(store, NoNode);
        Settle();
        state.ResumeTiming();
        ExpandAll(store, NoNode);
        Settle();
    }
}
BENCHMARK(BM_ExpandAllDeepest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    SetLogReceiver([](std::string_view) {});  // progress lines are not part of the measurement
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
