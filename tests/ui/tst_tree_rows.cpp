// The tree view and its model over the visible rows: the rows follow expanding and collapsing
// (splices), the store's insertions, removals and moves, and the filter; the view's expanders and
// Right / Left keys expand and collapse.
#include <map>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QPainter>
#include <QSignalSpy>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "editor/document/HeadlessDocument.h"
#include "editor/qt/JsonTreeDelegate.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/store/VisibleRows.h"
#include "editor/tree/TreeExpansion.h"
#include "editor/tree/TreeFilter.h"
#include "qt/QtText.h"

namespace {

const char* const Document = R"({"a": {"x": 1, "y": [1, 2]}, "b": [true, null], "c": "s"})";

// The node at a dot path from the root node ("" is the root node itself).
TNodeId Node(const TNodeStore& store, std::initializer_list<uint32_t> rows)
{
    TNodeId node = store.RootNode();
    for (uint32_t row : rows)
        node = store.ChildAt(node, row);
    return node;
}

// The model's rows are exactly the list built afresh from the store.
void VerifySameAsRebuild(const TJsonTreeModel& model)
{
    TVisibleRows fresh;
    fresh.Build(model.Store());
    QCOMPARE(size_t(model.rowCount()), fresh.Size());
    for (size_t r = 0; r < fresh.Size(); ++r) {
        const QModelIndex index = model.index(int(r), 0);
        QCOMPARE(model.NodeOf(index), fresh.NodeAt(r));
        QCOMPARE(index.data(TJsonTreeModel::DepthRole).toInt(), int(fresh.DepthAt(r)));
    }
}

// The first and last pixel rows of `rect` in `image` that hold ink (dark pixels on the light base),
// or (-1, -1).
std::pair<int, int> InkRows(const QImage& image, const QRect& rect)
{
    int first = -1;
    int last = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 160) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

void SetFilter(TJsonDocument& doc, const char* text)
{
    TFilterControls controls;
    controls.Text = text;
    ReadFilterControls(controls, doc.Filter());
    doc.ApplyFilterNow();
}

}  // namespace

class TestTreeRows : public QObject {
    Q_OBJECT
private slots:
    void expandersAndKeysSpliceRows();
    void rowsFollowStoreChanges();
    void filterShowsOnlyUnhiddenRows();
    void keysOpenCloseAndJump();
    void resetKeepsTheCurrentNodeAndDropsTheEditor();
    void dropPlacesBetweenRows_data();
    void dropPlacesBetweenRows();
    void rowsHoldAccentedCapitalsWhole();
    void fitColumnTakesIndentationOfDeepRows();
};

void TestTreeRows::expandersAndKeysSpliceRows()
{
    THeadlessDocument core;
    QVERIFY(core.Doc.SetTreeFromText(Document));
    TNodeStore& store = core.Doc.Store();
    CollapseAll(store, NoNode);
    TJsonTreeModel model(store, core.Doc);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    TJsonTreeView view;
    view.SetJsonModel(&model);
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 2).data(TJsonTreeModel::ExpandableRole).toBool(), true);

    // A click on the root node's expander brings its three children, one level deeper.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    const QModelIndex top = model.index(0, 0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      view.ExpanderRect(top).center());
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted[0][1].toInt(), 1);
    QCOMPARE(inserted[0][2].toInt(), 3);
    QVERIFY(store.Expanded(store.RootNode()));
    VerifySameAsRebuild(model);

    // Right on "a" expands it (its child "y" keeps its own collapsed state); Left collapses it;
    // Left on a collapsed child goes to its parent's row. A click beside the expander only selects.
    const TNodeId a = Node(store, {0});
    view.setCurrentIndex(model.IndexOf(a));
    QTest::keyClick(&view, Qt::Key_Right);
    QCOMPARE(model.rowCount(), 6);
    VerifySameAsRebuild(model);
    view.setCurrentIndex(model.IndexOf(Node(store, {0, 1})));
    QTest::keyClick(&view, Qt::Key_Left);
    QCOMPARE(model.NodeOf(view.currentIndex()), a);
    QTest::keyClick(&view, Qt::Key_Left);
    QVERIFY(!store.Expanded(a));
    QCOMPARE(model.rowCount(), 4);
    const QModelIndex bRow = model.IndexOf(Node(store, {1}));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(bRow.siblingAtColumn(2)).center());
    QVERIFY(!store.Expanded(Node(store, {1})));
    QCOMPARE(view.currentIndex().row(), bRow.row());
    VerifySameAsRebuild(model);
    QVERIFY(!view.grab().isNull());  // the delegate paints the indentation and the expanders
}

void TestTreeRows::rowsFollowStoreChanges()
{
    THeadlessDocument core;
    QVERIFY(core.Doc.SetTreeFromText(Document));
    TNodeStore& store = core.Doc.Store();
    ExpandAll(store, NoNode);
    TJsonTreeModel model(store, core.Doc);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 10);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // A node added to the expanded "y" splices one row after y's last child; a node added under a
    // collapsed one splices nothing.
    const TNodeId y = Node(store, {0, 1});
    store.AddChild(y, jkNull);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted[0][1].toInt(), 6);
    VerifySameAsRebuild(model);
    store.SetExpanded(Node(store, {1}), false);
    store.AddChild(Node(store, {1}), jkNull);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(removed.count(), 1);  // the collapse took b's two rows
    VerifySameAsRebuild(model);
    removed.clear();

    // Deleting "a" removes its row and its visible subtree in one splice.
    store.DeleteNode(Node(store, {0}));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed[0][1].toInt(), 1);
    QCOMPARE(removed[0][2].toInt(), 6);
    VerifySameAsRebuild(model);
    QCOMPARE(reset.count(), 0);

    // A move and work inside an update bracket end in one reset with the rows built again.
    store.MoveNode(Node(store, {1}), store.RootNode(), 0);  // c before b
    QCOMPARE(reset.count(), 1);
    VerifySameAsRebuild(model);
    ExpandAll(store, NoNode);
    QCOMPARE(reset.count(), 2);
    VerifySameAsRebuild(model);

    // A new document replaces every row.
    QVERIFY(core.Doc.SetTreeFromText("[1, [2, 3]]"));
    VerifySameAsRebuild(model);
}

void TestTreeRows::filterShowsOnlyUnhiddenRows()
{
    THeadlessDocument core;
    QVERIFY(core.Doc.SetTreeFromText(R"({"a": {"x": "s1", "y": ["s2", 2]}, "b": "t", "s3": 5})"));
    TNodeStore& store = core.Doc.Store();
    CollapseAll(store, NoNode);
    TJsonTreeModel model(store, core.Doc);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    // The filter expands everything and hides what does not match; the shown rows are the three
    // strings with an s and the member named s3, all top-level rows (every ancestor is hidden).
    SetFilter(core.Doc, "s");
    QCOMPARE(model.rowCount(), 3);
    for (int r = 0; r < model.rowCount(); ++r) {
        QVERIFY(!store.Hidden(model.NodeOf(model.index(r, 0))));
        QCOMPARE(model.index(r, 0).data(TJsonTreeModel::DepthRole).toInt(), 0);
    }
    VerifySameAsRebuild(model);

    // While filtered, a collapse and a deletion rebuild the rows (no splice across hidden nodes).
    store.SetExpanded(Node(store, {0, 1}), false);
    VerifySameAsRebuild(model);
    QCOMPARE(model.rowCount(), 2);
    store.DeleteNode(Node(store, {0, 0}));
    VerifySameAsRebuild(model);

    // Clearing shows every node again, the expansion as the filter left it.
    SetFilter(core.Doc, "");
    VerifySameAsRebuild(model);
    QCOMPARE(model.rowCount(), 5);  // root, a, y (collapsed), b, s3
}

// +, - and * open, close and open all below the current row through the store; Home and End go to
// the first and last row (not along the row, as in a table).
void TestTreeRows::keysOpenCloseAndJump()
{
    THeadlessDocument core;
    QVERIFY(core.Doc.SetTreeFromText(Document));
    TNodeStore& store = core.Doc.Store();
    CollapseAll(store, NoNode);
    TJsonTreeModel model(store, core.Doc);
    TJsonTreeView view;
    view.SetJsonModel(&model);
    view.show();
    view.setCurrentIndex(model.index(0, 1));
    QTest::keyClick(&view, Qt::Key_Plus);
    QCOMPARE(model.rowCount(), 4);
    QTest::keyClick(&view, Qt::Key_Minus);
    QCOMPARE(model.rowCount(), 1);
    QTest::keyClick(&view, Qt::Key_Asterisk);
    QCOMPARE(model.rowCount(), 10);
    QVERIFY(store.Expanded(Node(store, {0, 1})));
    QCOMPARE(view.currentIndex(), model.index(0, 1));  // the reset kept the current cell
    QTest::keyClick(&view, Qt::Key_End);
    QCOMPARE(view.currentIndex(), model.index(9, 1));
    QTest::keyClick(&view, Qt::Key_Home);
    QCOMPARE(view.currentIndex(), model.index(0, 1));
    VerifySameAsRebuild(model);
}

// A reset (a filter) keeps the current node current, or its nearest shown ancestor when it is
// hidden; an in-place editor open across the reset closes without committing.
void TestTreeRows::resetKeepsTheCurrentNodeAndDropsTheEditor()
{
    THeadlessDocument core;
    QVERIFY(core.Doc.SetTreeFromText(R"({"a": {"x": "s1", "keep": 2}, "b": "t"})"));
    TNodeStore& store = core.Doc.Store();
    ExpandAll(store, NoNode);
    TJsonTreeModel model(store, core.Doc);
    // Edits reach the document as the editor runs them, so a commit by the reset would show.
    QObject::connect(&model, &TJsonTreeModel::CellEdited, [&core](quint32 n, int column, const QString& text) {
        core.Doc.treeNewText(n, column, ToStdString(text));
    });
    TJsonTreeView view;
    view.SetJsonModel(&model);
    view.setItemDelegate(new TJsonTreeDelegate(core.Doc, &view));
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const TNodeId x = Node(store, {0, 0});
    view.setCurrentIndex(model.IndexOf(x, 2));
    QVERIFY(view.selectionModel()->isRowSelected(view.currentIndex().row(), {}));
    view.edit(view.currentIndex());
    QVERIFY(view.IsEditing());
    if (auto* line = view.viewport()->findChild<QLineEdit*>())
        line->setText("changed");
    else if (auto* memo = view.viewport()->findChild<QPlainTextEdit*>())
        memo->setPlainText("changed");
    else
        QFAIL("no editor");

    SetFilter(core.Doc, "s1");  // shows x only (its ancestors are hidden)
    QVERIFY(!view.IsEditing());
    QCOMPARE(model.NodeOf(view.currentIndex()), x);
    QCOMPARE(view.currentIndex().column(), 2);
    QVERIFY(view.selectionModel()->isRowSelected(view.currentIndex().row(), {}));
    QCOMPARE(std::string(store.StringValue(x)), std::string("s1"));

    SetFilter(core.Doc, "");
    QCOMPARE(model.NodeOf(view.currentIndex()), x);
    // Collapsing x's parent inside a bracket: the parent becomes current.
    {
        TUpdateBracket bracket(store);
        store.SetExpanded(Node(store, {0}), false);
    }
    QCOMPARE(model.NodeOf(view.currentIndex()), Node(store, {0}));
}

void TestTreeRows::dropPlacesBetweenRows_data()
{
    // Rows of the expanded document: 0 root, 1 a, 2 x, 3 y, 4 y[0], 5 y[1], 6 b, 7 b[0], 8 b[1], 9 c.
    // `row` is the row below the drop line; the place is a store parent (path) and a child row.
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("parent");  // empty: refused
    QTest::addColumn<int>("childRow");
    QTest::newRow("before the root node") << "" << 0 << "" << 0;
    QTest::newRow("first child") << "" << 1 << "root" << 0;
    QTest::newRow("between siblings") << "" << 8 << "b" << 1;
    QTest::newRow("first child deeper") << "" << 4 << "y" << 0;
    QTest::newRow("after the last of a deeper level") << "" << 6 << "y" << 2;
    QTest::newRow("after the last row") << "" << 10 << "root" << 3;
    QTest::newRow("past the end") << "" << 11 << "" << 0;
    // "a" hidden: x and y stand one level up, under the root node's row, in a's place.
    QTest::newRow("before a row standing in for a hidden parent's child") << "a" << 1 << "" << 0;
    QTest::newRow("after the last row of a shown child of the hidden node") << "a" << 5 << "y" << 2;
}

void TestTreeRows::dropPlacesBetweenRows()
{
    QFETCH(QString, hidden);
    QFETCH(int, row);
    QFETCH(QString, parent);
    QFETCH(int, childRow);
    THeadlessDocument core;
    QVERIFY(core.Doc.SetTreeFromText(Document));
    TNodeStore& store = core.Doc.Store();
    ExpandAll(store, NoNode);
    if (hidden == "a") {
        store.SetHidden(Node(store, {0}), true);
        core.Doc.Filter().HiddenCount = 1;  // as the filter counts its marks
    }
    TJsonTreeModel model(store, core.Doc);
    const std::map<QString, TNodeId> nodes{
        {"root", Node(store, {})}, {"b", Node(store, {1})}, {"y", Node(store, {0, 1})}};
    TNodeId storeParent = NoNode;
    uint32_t storeRow = 0;
    const bool ok = model.DropPlace(row, QModelIndex(), storeParent, storeRow);
    QCOMPARE(ok, !parent.isEmpty());
    if (ok) {
        QCOMPARE(storeParent, nodes.at(parent));
        QCOMPARE(int(storeRow), childRow);
    }
}

// A row holds the whole ink of its text: the dots of an "Ö" stand above the font's ascent in common
// fonts, and a row only as high as the ascent and descent cut them off. The cell's ink must be as
// tall as the same text drawn freely in the same font, whatever font the system has.
void TestTreeRows::rowsHoldAccentedCapitalsWhole()
{
    THeadlessDocument core;
    QVERIFY(core.Doc.SetTreeFromText("{\"k\": \"\xc3\x96\xc3\x96\xc3\x96\"}"));
    TNodeStore& store = core.Doc.Store();
    ExpandAll(store, NoNode);
    TJsonTreeModel model(store, core.Doc);
    TJsonTreeView view;
    view.SetJsonModel(&model);
    view.setItemDelegate(new TJsonTreeDelegate(core.Doc, &view));
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QFontMetrics metrics(view.font());
    QVERIFY(view.rowHeight() >= metrics.height());
    QVERIFY(view.rowHeight() >= metrics.lineSpacing());

    QImage free(200, 100, QImage::Format_ARGB32_Premultiplied);
    free.fill(Qt::white);
    {
        QPainter painter(&free);
        painter.setFont(view.font());
        painter.setPen(Qt::black);
        painter.drawText(QPoint(20, 60), QString::fromUtf8("\xc3\x96\xc3\x96\xc3\x96"));
    }
    const auto [freeTop, freeBottom] = InkRows(free, free.rect());
    QVERIFY(freeTop >= 0);

    view.setCurrentIndex(QModelIndex());
    view.selectionModel()->clearSelection();
    const QImage shot = view.viewport()->grab().toImage();
    const QRect cell = view.visualRect(model.IndexOf(Node(store, {0}), 2));
    QVERIFY(!cell.isEmpty());
    const auto [top, bottom] = InkRows(shot, cell);
    QVERIFY(top >= 0);
    QVERIFY2(top > cell.top(), "the ink touches the row's top edge: the text is cut");
    QCOMPARE(bottom - top, freeBottom - freeTop);
}

// Fitting the first column to its content (a double click on the header's handle) takes in the
// indentation and the expander of the rows in sight: on the deep rows at the bottom of a nested
// document the names stay whole.
void TestTreeRows::fitColumnTakesIndentationOfDeepRows()
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "{\"level\": ";
    text += "\"end\"";
    text += std::string(40, '}');
    THeadlessDocument core;
    QVERIFY(core.Doc.SetTreeFromText(text));
    TNodeStore& store = core.Doc.Store();
    ExpandAll(store, NoNode);
    TJsonTreeModel model(store, core.Doc);
    TJsonTreeView view;
    view.SetJsonModel(&model);
    view.setItemDelegate(new TJsonTreeDelegate(core.Doc, &view));
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.scrollToBottom();
    QVERIFY(view.rowAt(0) > 20);
    emit view.header()->sectionHandleDoubleClicked(0);
    const QFontMetrics metrics(view.font());
    for (int row = view.rowAt(0); row >= 0 && row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        const int depth = index.data(TJsonTreeModel::DepthRole).toInt();
        const QRect textRect = TJsonTreeView::TextRect(view.visualRect(index), depth, view.indentation());
        const int needed = metrics.horizontalAdvance(index.data().toString());
        QVERIFY2(textRect.width() >= needed, qPrintable(QString("row %1 is cut").arg(row)));
    }
    QVERIFY(view.columnWidth(0) >= view.header()->minimumSectionSize());
}

QTEST_MAIN(TestTreeRows)
#include "tst_tree_rows.moc"
