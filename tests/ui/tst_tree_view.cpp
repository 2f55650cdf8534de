// The tree view's own geometry, over a model of plain numbered rows: rows placed by their number
// (hundreds of millions of rows, more pixels than an int holds), only the rows in sight asked for
// when painting, keys moving by rows and pages, and the column header kept above the cells.
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include "editor/qt/JsonTreeView.h"

namespace {

// Rows that hold nothing; remembers which rows were asked for their text.
class TNumberedRows : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : FRows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        FAskedFirst = std::min(FAskedFirst, index.row());
        FAskedLast = std::max(FAskedLast, index.row());
        return QString::number(index.row());
    }
    void Reset(int rows)
    {
        beginResetModel();
        FRows = rows;
        endResetModel();
    }
    void ForgetAsked() const
    {
        FAskedFirst = std::numeric_limits<int>::max();
        FAskedLast = -1;
    }
    mutable int FAskedFirst = std::numeric_limits<int>::max();
    mutable int FAskedLast = -1;

private:
    int FRows = 0;
};

}  // namespace

class TestTreeView : public QObject {
    Q_OBJECT
private slots:
    void rowsPlacedByNumberPastPixelRange();
    void keysMoveByRowsAndPages();
    void headerStaysAboveItsColumns();
};

void TestTreeView::rowsPlacedByNumberPastPixelRange()
{
    // 300 million rows are taller than INT_MAX pixels at any usual row height.
    TNumberedRows model;
    TJsonTreeView view;
    view.setModel(&model);
    view.resize(500, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int rows = 300'000'000;
    model.Reset(rows);
    const int page = view.viewport()->height() / view.rowHeight();
    QVERIFY(qint64(rows) * view.rowHeight() > std::numeric_limits<int>::max());
    QCOMPARE(view.verticalScrollBar()->maximum(), rows - page);

    // Each place in the middle and at the end: the row is where it is drawn and found again there.
    for (const int row : {rows / 2, rows - 1}) {
        const QModelIndex index = model.index(row, 1);
        view.scrollTo(index, QAbstractItemView::PositionAtCenter);
        const QRect rect = view.visualRect(index);
        QVERIFY2(view.viewport()->rect().contains(rect), qPrintable(QString::number(row)));
        QCOMPARE(view.indexAt(rect.center()), index);
        model.ForgetAsked();
        view.viewport()->repaint();
        // Painting asks for the rows in sight only.
        QVERIFY(model.FAskedFirst >= view.verticalScrollBar()->value());
        QVERIFY(model.FAskedLast <= view.verticalScrollBar()->value() + page + 1);
        QVERIFY(model.FAskedLast >= row);
    }
    QCOMPARE(view.rowAt(view.visualRect(model.index(rows - 1, 0)).bottom() + 1), -1);  // below the last row

    // A change told for every row repaints the rows in sight, without a pass over all of them.
    QCoreApplication::processEvents();
    model.ForgetAsked();
    emit model.dataChanged(model.index(0, 0), model.index(rows - 1, 2));
    QCoreApplication::processEvents();
    QVERIFY(model.FAskedLast >= rows - 1);
    QVERIFY(model.FAskedFirst >= view.verticalScrollBar()->value());

    // A reset to a few rows brings the range and the top row back.
    model.Reset(5);
    QCOMPARE(view.verticalScrollBar()->maximum(), 0);
    QCOMPARE(view.visualRect(model.index(0, 0)).top(), 0);
    QCOMPARE(view.indexAt(QPoint(5, view.rowHeight() * 5 + 1)), QModelIndex());
}

void TestTreeView::keysMoveByRowsAndPages()
{
    TNumberedRows model;
    TJsonTreeView view;
    view.setModel(&model);
    view.resize(500, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    model.Reset(1000);
    const int page = view.viewport()->height() / view.rowHeight();
    view.setFocus();
    view.setCurrentIndex(model.index(0, 1));
    auto inSight = [&view](const QModelIndex& index) { return view.viewport()->rect().contains(view.visualRect(index)); };
    struct TStep {
        Qt::Key Key;
        int Row;
        int Column;
    };
    const TStep steps[] = {
        {Qt::Key_Up, 0, 1},          {Qt::Key_Down, 1, 1},          {Qt::Key_PageDown, 1 + page, 1},
        {Qt::Key_PageDown, 1 + 2 * page, 1}, {Qt::Key_PageUp, 1 + page, 1}, {Qt::Key_End, 999, 1},
        {Qt::Key_Down, 999, 1},      {Qt::Key_PageDown, 999, 1},    {Qt::Key_Home, 0, 1},
        {Qt::Key_PageUp, 0, 1},      {Qt::Key_Right, 0, 2},         {Qt::Key_Right, 0, 2},
        {Qt::Key_Left, 0, 1},
    };
    for (const TStep& step : steps) {
        QTest::keyClick(&view, step.Key);
        const QString what = QTest::toString(step.Key);
        QVERIFY2(view.currentIndex() == model.index(step.Row, step.Column), qPrintable(what));
        QVERIFY2(inSight(view.currentIndex()), qPrintable(what));
        // The whole row is the selection.
        QVERIFY2(view.selectionModel()->isRowSelected(step.Row), qPrintable(what));
    }
}

void TestTreeView::headerStaysAboveItsColumns()
{
    TNumberedRows model;
    TJsonTreeView view;
    view.setModel(&model);
    view.resize(500, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    model.Reset(50);
    QHeaderView* header = view.header();
    QCOMPARE(header->count(), 3);
    QVERIFY(header->isVisible());
    // The header fills the top margin, as wide as the viewport, and ends where the rows begin.
    QCOMPARE(header->geometry().bottom() + 1, view.viewport()->geometry().top());
    QCOMPARE(header->width(), view.viewport()->width());

    header->resizeSection(0, 600);
    header->resizeSection(1, 70);
    header->resizeSection(2, 300);
    QScrollBar* bar = view.horizontalScrollBar();
    QCOMPARE(bar->maximum(), 970 - view.viewport()->width());
    for (const int offset : {0, 250, bar->maximum()}) {
        bar->setValue(offset);
        QCOMPARE(header->offset(), offset);
        for (int column = 0; column < 3; ++column) {
            const QRect cell = view.visualRect(model.index(3, column));
            QCOMPARE(cell.left(), header->sectionViewportPosition(column));
            QCOMPARE(cell.width(), header->sectionSize(column));
            if (view.viewport()->rect().contains(cell.center()))
                QCOMPARE(view.indexAt(cell.center()), model.index(3, column));
        }
    }
    // The bar is as long as the view is wide, and from the left end its right arrow moves the
    // columns left.
    QCOMPARE(bar->pageStep(), view.viewport()->width());
    bar->setValue(0);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QVERIFY(bar->value() > 0);
    QCOMPARE(header->offset(), bar->value());
    QCOMPARE(view.visualRect(model.index(3, 0)).left(), -bar->value());
    // Scrolling to a cell out of sight brings its start into sight.
    view.scrollTo(model.index(3, 0));
    QCOMPARE(view.visualRect(model.index(3, 0)).left(), 0);
    view.scrollTo(model.index(3, 1));
    QVERIFY(view.viewport()->rect().contains(view.visualRect(model.index(3, 1))));
}

QTEST_MAIN(TestTreeView)
#include "tst_tree_view.moc"
