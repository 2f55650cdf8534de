// What assistive technologies see of the document tree: a Tree of cells with the column captions
// first, cells made on demand and forgotten when the rows change, their texts and states, and the
// events for the current cell, the selection and the rows.
#include <QAccessible>
#include <QTest>

#include "editor/document/HeadlessDocument.h"
#include "editor/qt/JsonTreeAccessible.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/tree/TreeExpansion.h"

namespace {

const char* const Document = R"({"a": {"x": 1}, "b": [true, null], "c": "s"})";

struct TToldEvent {
    QAccessible::Event Type;
    int Child = -1;
    QAccessibleTableModelChangeEvent::ModelChangeType Change = QAccessibleTableModelChangeEvent::ModelReset;
    int FirstRow = -1;
    int LastRow = -1;
};

QList<TToldEvent> Told;

void RecordEvent(QAccessibleEvent* event)
{
    TToldEvent told{event->type(), event->child()};
    if (event->type() == QAccessible::TableModelChanged) {
        const auto* change = static_cast<QAccessibleTableModelChangeEvent*>(event);
        told.Change = change->modelChangeType();
        told.FirstRow = change->firstRow();
        told.LastRow = change->lastRow();
    }
    Told.append(told);
}

QList<TToldEvent> ToldOf(QAccessible::Event type)
{
    QList<TToldEvent> events;
    for (const TToldEvent& event : Told) {
        if (event.Type == type)
            events.append(event);
    }
    return events;
}

// A document with the root node and its three children shown, in a focused view.
struct TTreeFixture {
    THeadlessDocument Core;
    std::unique_ptr<TJsonTreeModel> Model;
    TJsonTreeView View;

    bool Open()
    {
        if (!Core.Doc.SetTreeFromText(Document))
            return false;
        TNodeStore& store = Core.Doc.Store();
        CollapseAll(store, NoNode);
        Model = std::make_unique<TJsonTreeModel>(store, Core.Doc);
        View.SetJsonModel(Model.get());
        View.setExpanded(Model->index(0, 0), true);
        View.resize(600, 300);
        View.show();
        View.activateWindow();
        View.setFocus();
        return QTest::qWaitForWindowExposed(&View) && Model->rowCount() == 4;
    }
    TJsonTreeAccessible* Tree()
    {
        return dynamic_cast<TJsonTreeAccessible*>(QAccessible::queryAccessibleInterface(&View));
    }
};

}  // namespace

class TestTreeAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { Told.clear(); }
    void treeOfCaptionsAndCells();
    void cellTextStateAndActions();
    void currentCellTellsFocusAndSelection();
    void rowChangesForgetCells();
    void silentWithoutAssistiveTechnology();
};

void TestTreeAccessibility::initTestCase()
{
    // The offscreen platform has no assistive technology to turn on: the events are caught here.
    TJsonTreeAccessible::SetEventSink(&RecordEvent);
}

void TestTreeAccessibility::treeOfCaptionsAndCells()
{
    TTreeFixture fixture;
    QVERIFY(fixture.Open());
    TJsonTreeAccessible* tree = fixture.Tree();
    QVERIFY(tree);
    QCOMPARE(tree->role(), QAccessible::Tree);
    QAccessibleTableInterface* table = tree->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 4);
    QCOMPARE(table->columnCount(), 3);
    // Nothing is made for the rows until asked for (the focused current cell was told when shown).
    QVERIFY(tree->CachedCellCount() <= 1);
    QCOMPARE(tree->childCount(), (4 + 1) * 3);

    // The captions come first.
    for (int column = 0; column < 3; ++column) {
        QAccessibleInterface* caption = tree->child(column);
        QVERIFY(caption);
        QCOMPARE(caption->role(), QAccessible::ColumnHeader);
        const QString text = fixture.Model->headerData(column, Qt::Horizontal).toString();
        QVERIFY(!text.isEmpty());
        QCOMPARE(caption->text(QAccessible::Name), text);
        QCOMPARE(table->columnDescription(column), text);
    }
    // Then the cells row by row: the same interface however it is reached, found again by its place.
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            QAccessibleInterface* cell = table->cellAt(row, column);
            QVERIFY(cell && cell->isValid());
            QCOMPARE(cell->role(), QAccessible::TreeItem);
            QCOMPARE(cell->parent(), tree);
            const int child = (row + 1) * 3 + column;
            QCOMPARE(tree->child(child), cell);
            QCOMPARE(tree->indexOfChild(cell), child);
            QCOMPARE(cell->tableCellInterface()->rowIndex(), row);
            QCOMPARE(cell->tableCellInterface()->columnIndex(), column);
            QCOMPARE(cell->tableCellInterface()->columnHeaderCells(), QList{tree->child(column)});
            QCOMPARE(tree->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);
        }
    }
    QCOMPARE(tree->CachedCellCount(), 3 + 4 * 3);
    QCOMPARE(table->cellAt(4, 0), nullptr);
    QCOMPARE(tree->child(tree->childCount()), nullptr);
}

void TestTreeAccessibility::cellTextStateAndActions()
{
    TTreeFixture fixture;
    QVERIFY(fixture.Open());
    QAccessibleTableInterface* table = fixture.Tree()->tableInterface();

    // Each cell's name is its displayed text.
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            QCOMPARE(table->cellAt(row, column)->text(QAccessible::Name),
                     fixture.Model->index(row, column).data().toString());
        }
    }

    // Expandable and expanded for a node with children, in the first column only; the depth is told.
    struct TCase {
        int Row;
        bool Expandable;
        bool Expanded;
        QString Level;
    };
    for (const TCase& c : {TCase{0, true, true, "Level 1"}, TCase{1, true, false, "Level 2"},
                           TCase{3, false, false, "Level 2"}}) {
        QAccessibleInterface* cell = table->cellAt(c.Row, 0);
        QCOMPARE(bool(cell->state().expandable), c.Expandable);
        QCOMPARE(bool(cell->state().expanded), c.Expanded);
        QCOMPARE(bool(cell->state().collapsed), c.Expandable && !c.Expanded);
        QCOMPARE(cell->text(QAccessible::Description), c.Level);
        QVERIFY(!table->cellAt(c.Row, 1)->state().expandable);
    }

    // Selected and focused follow the current row.
    fixture.View.setCurrentIndex(fixture.Model->index(2, 1));
    QTRY_VERIFY(fixture.View.hasFocus());
    QAccessibleInterface* current = table->cellAt(2, 1);
    QVERIFY(current->state().selected);
    QVERIFY(current->state().focused);
    QVERIFY(table->cellAt(2, 0)->state().selected);
    QVERIFY(!table->cellAt(2, 0)->state().focused);
    QVERIFY(!table->cellAt(1, 1)->state().selected);
    QCOMPARE(table->selectedRows(), QList<int>{2});
    QVERIFY(table->isRowSelected(2));
    QCOMPARE(table->selectedCells().size(), 3);
    QVERIFY(table->selectedCells().contains(current));
    QCOMPARE(fixture.Tree()->focusChild(), current);

    // Rows are selected through the table; actions make a cell current and open or close a node.
    QVERIFY(table->selectRow(3));
    QCOMPARE(table->selectedRows(), QList<int>{3});
    QAccessibleInterface* node = table->cellAt(1, 0);
    QVERIFY(node->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    QVERIFY(!table->cellAt(3, 0)->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    node->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(fixture.Model->rowCount(), 5);
    QVERIFY(table->cellAt(1, 0)->state().expanded);
    table->cellAt(4, 2)->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    QCOMPARE(fixture.View.currentIndex(), fixture.Model->index(4, 2));
}

void TestTreeAccessibility::currentCellTellsFocusAndSelection()
{
    TTreeFixture fixture;
    QVERIFY(fixture.Open());
    QTRY_VERIFY(fixture.View.hasFocus());
    fixture.View.setCurrentIndex(fixture.Model->index(1, 1));
    Told.clear();

    fixture.View.setCurrentIndex(fixture.Model->index(3, 2));
    // The focus moves to the cell (child numbers count the caption row), the row is selected and
    // the row before is not.
    const QList<TToldEvent> focus = ToldOf(QAccessible::Focus);
    QCOMPARE(focus.size(), 1);
    QCOMPARE(focus[0].Child, (3 + 1) * 3 + 2);
    QCOMPARE(fixture.Tree()->child(focus[0].Child), fixture.Tree()->tableInterface()->cellAt(3, 2));
    QList<int> added;
    for (const TToldEvent& event : ToldOf(QAccessible::SelectionAdd))
        added.append(event.Child);
    QList<int> removed;
    for (const TToldEvent& event : ToldOf(QAccessible::SelectionRemove))
        removed.append(event.Child);
    std::sort(added.begin(), added.end());
    std::sort(removed.begin(), removed.end());
    QCOMPARE(added, (QList<int>{12, 13, 14}));
    QCOMPARE(removed, (QList<int>{6, 7, 8}));
}

void TestTreeAccessibility::rowChangesForgetCells()
{
    TTreeFixture fixture;
    QVERIFY(fixture.Open());
    TJsonTreeAccessible* tree = fixture.Tree();
    QAccessibleInterface* cell = tree->tableInterface()->cellAt(3, 0);
    const QAccessible::Id id = QAccessible::uniqueId(cell);
    QVERIFY(tree->CachedCellCount() > 0);

    // A splice (one node opened) tells the rows that came and forgets the cells.
    Told.clear();
    fixture.View.setExpanded(fixture.Model->index(1, 0), true);
    QList<TToldEvent> changes = ToldOf(QAccessible::TableModelChanged);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes[0].Change, QAccessibleTableModelChangeEvent::RowsInserted);
    QCOMPARE(changes[0].FirstRow, 2);
    QCOMPARE(changes[0].LastRow, 2);
    QCOMPARE(tree->CachedCellCount(), 0);
    QCOMPARE(QAccessible::accessibleInterface(id), nullptr);

    // A cell asked for again stands for what its place shows now.
    QCOMPARE(tree->tableInterface()->cellAt(3, 0)->text(QAccessible::Name),
             fixture.Model->index(3, 0).data().toString());
    QVERIFY(fixture.Model->index(3, 0).data().toString() != fixture.Model->index(4, 0).data().toString());

    // A reset (everything opened at once) does the same; the cells made again show the new rows.
    QList<QAccessible::Id> before;
    for (int row = 0; row < 4; ++row)
        before.append(QAccessible::uniqueId(tree->tableInterface()->cellAt(row, 1)));
    Told.clear();
    fixture.View.expandAll();
    changes = ToldOf(QAccessible::TableModelChanged);
    QVERIFY(!changes.isEmpty());
    QCOMPARE(changes.last().Change, QAccessibleTableModelChangeEvent::ModelReset);
    for (const QAccessible::Id old : before)
        QCOMPARE(QAccessible::accessibleInterface(old), nullptr);
    // At most the current cell, told again as focused once the rows were back.
    QVERIFY(tree->CachedCellCount() <= 1);
    QCOMPARE(tree->tableInterface()->rowCount(), fixture.Model->rowCount());
    const int last = fixture.Model->rowCount() - 1;
    QCOMPARE(tree->tableInterface()->cellAt(last, 0)->text(QAccessible::Name),
             fixture.Model->index(last, 0).data().toString());

    // Rows that leave are told before they go.
    Told.clear();
    fixture.View.collapse(fixture.Model->index(1, 0));
    changes = ToldOf(QAccessible::TableModelChanged);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes[0].Change, QAccessibleTableModelChangeEvent::RowsRemoved);
    QCOMPARE(changes[0].FirstRow, 2);
}

// With no assistive technology the view tells nothing, so no cell is ever made.
void TestTreeAccessibility::silentWithoutAssistiveTechnology()
{
    TJsonTreeAccessible::SetEventSink(nullptr);
    QVERIFY(!TJsonTreeAccessible::Active());
    TTreeFixture fixture;
    const bool opened = fixture.Open();
    TJsonTreeAccessible* tree = fixture.Tree();
    QTRY_VERIFY(fixture.View.hasFocus());
    fixture.View.setCurrentIndex(fixture.Model->index(2, 0));
    fixture.View.setCurrentIndex(fixture.Model->index(3, 1));
    const int cells = tree ? tree->CachedCellCount() : -1;
    TJsonTreeAccessible::SetEventSink(&RecordEvent);
    QVERIFY(opened);
    QCOMPARE(cells, 0);
}

QTEST_MAIN(TestTreeAccessibility)
#include "tst_tree_accessibility.moc"
