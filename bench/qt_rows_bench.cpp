// What Qt's item views cost per row by themselves, without any document: a model of N rows and three
// columns that holds nothing, reset to N rows in a shown view, then painted. QTableView keeps one
// entry per row in its vertical header (hidden or not) and QListView one layout position per row,
// so both grow with the number of rows whatever the model keeps: the floor under the tree's reset
// after a filter, a clear or an expand-all. The document tree's own view (TJsonTreeView) computes
// its rows from their numbers and is measured the same way.
#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QListView>
#include <QTableView>

#include <fstream>
#include <type_traits>

#include "editor/qt/JsonTreeView.h"

namespace {

double ResidentMB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * 4096.0 / 1e6;
}

class TEmptyRows : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : FRows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
    }
    void Reset(int rows)
    {
        beginResetModel();
        FRows = rows;
        endResetModel();
    }

private:
    int FRows = 0;
};

template <typename TView>
void ResetAndPaint(benchmark::State& state)
{
    const int rows = int(state.range(0));
    TEmptyRows model;
    TView view;
    if constexpr (std::is_same_v<TView, QTableView>) {
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.verticalHeader()->hide();
    } else if constexpr (std::is_same_v<TView, QListView>) {
        view.setUniformItemSizes(true);
    }
    view.setModel(&model);
    view.resize(1000, 700);
    view.show();
    QApplication::processEvents();
    const double before = ResidentMB();
    for (auto _ : state) {
        model.Reset(0);
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        model.Reset(rows);
        view.scrollToBottom();
        QApplication::processEvents();
        view.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    const double grown = ResidentMB() - before;  // what the view keeps for the rows
    state.counters["rss_growth_MB"] = grown;
    state.counters["bytes_per_row"] = grown * 1e6 / rows;
}

void BM_TableViewReset(benchmark::State& state) { ResetAndPaint<QTableView>(state); }
void BM_ListViewReset(benchmark::State& state) { ResetAndPaint<QListView>(state); }
void BM_JsonTreeViewReset(benchmark::State& state) { ResetAndPaint<TJsonTreeView>(state); }

BENCHMARK(BM_TableViewReset)->Arg(5'000'000)->Arg(50'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListViewReset)->Arg(5'000'000)->Arg(50'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JsonTreeViewReset)->Arg(5'000'000)->Arg(50'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
