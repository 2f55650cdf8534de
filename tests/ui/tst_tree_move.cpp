// Moving nodes in the tree (drops through the model's drop API and real mouse drags, Alt+Up/Down),
// sorting members from the popup menu, and the tree's keyboard paths: cells stepped with
// Left/Right/Tab and edited with F2, double clicks on object rows, Escape in a drop-down editor, the
// focus after a message box, a shortcut during the click-to-edit delay, and Add child under a
// collapsed node.
#include <algorithm>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include "app/QtUserInteraction.h"
#include "ShellTestSupport.h"
#include "TreeRows.h"
#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"
#include "settings/Settings.h"

namespace {

// The open in-place line editor (a closed one may linger until its deferred deletion).
QLineEdit* OpenLineEditor(TJsonTreeView* tree)
{
    for (auto* line : tree->viewport()->findChildren<QLineEdit*>())
        if (line->isVisible())
            return line;
    return nullptr;
}

QModelIndex IndexOfPath(TfrmJsonEditor& editor, std::initializer_list<int> rows, int column = 0)
{
    QAbstractItemModel* model = editor.tree->model();
    QModelIndex index;
    for (int row : rows)
        index = TreeChild(model, index, row);
    return index.siblingAtColumn(column);
}

// An editor showing `text`, compact output, expanded wholly.
struct TEditor : TEditorFixture {
    explicit TEditor(const char* text)
    {
        AppSettings.Json.generateFormatted = false;
        AppSettings.Tree.editDelay = 50;
        AppSettings.Tree.multilineStringValueEditor = false;
        AppSettings.Tree.multilineStringNameEditor = false;
        Editor.resize(900, 600);
        Editor.SetJsonText(text);
        Editor.show();
        Editor.tree->expandAll();
        QApplication::setActiveWindow(&Editor);
        Editor.tree->setFocus();
    }
    std::string Text() { return Editor.GetJsonText(); }
};

}  // namespace

class TestTreeMove : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppSettings = TAppSettings(); }

    // Drops through the model's API: onto a container (last child), between rows (before a row),
    // refused into the node's own subtree and beside the root node; the moved node is selected.
    void DropMovesInsideTheTree()
    {
        TEditor e(R"({"a":[1,2],"o":{"x":true},"s":"v"})");
        const std::string newName = TJsonDocument::NewNodeName;  // the name a value gets in an object
        QAbstractItemModelTester tester(e.Editor.tree->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModel* model = e.Editor.tree->model();
        const QModelIndex two = IndexOfPath(e.Editor, {0, 0, 1});
        std::unique_ptr<QMimeData> data(model->mimeData({two}));
        QVERIFY(data);
        // Onto the object: appended, and named as a new member.
        const QModelIndex object = IndexOfPath(e.Editor, {0, 1});
        QVERIFY(model->canDropMimeData(data.get(), Qt::MoveAction, -1, 0, object));
        QVERIFY(!model->canDropMimeData(data.get(), Qt::MoveAction, -1, 0, IndexOfPath(e.Editor, {0, 2})));  // a string
        QVERIFY(!model->canDropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));  // a second root
        QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, -1, 0, object));
        QTRY_COMPARE(e.Text(), R"({"a":[1],"o":{"x":true,")" + newName + R"(":2},"s":"v"})");
        QCOMPARE(e.Editor.tree->currentIndex(), IndexOfPath(e.Editor, {0, 1, 1}));
        // Between rows: before "a".
        data.reset(model->mimeData({IndexOfPath(e.Editor, {0, 2})}));
        QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, 0, 0, IndexOfPath(e.Editor, {0})));
        QTRY_COMPARE(e.Text(), R"({"s":"v","a":[1],"o":{"x":true,")" + newName + R"(":2}})");
        // Never into its own subtree, and the root node is not dragged at all.
        data.reset(model->mimeData({IndexOfPath(e.Editor, {0, 2})}));
        QVERIFY(!model->canDropMimeData(data.get(), Qt::MoveAction, 0, 0, IndexOfPath(e.Editor, {0, 2})));
        QVERIFY(!(model->flags(IndexOfPath(e.Editor, {0})) & Qt::ItemIsDragEnabled));
        QVERIFY(e.Ui.Asked.empty());
        QVERIFY(e.Editor.GetModified());
    }

    // A node dragged to another tab carries its clipboard text and is copied there; the source keeps
    // it. A text that is no JSON is refused with a message.
    void DropFromAnotherTabCopies()
    {
        AppSettings.Tree.namedObjectCopy = false;
        TEditor source(R"({"k":{"deep":[1,2]}})");
        TEditor target(R"([0])");
        std::unique_ptr<QMimeData> data(source.Editor.tree->model()->mimeData({IndexOfPath(source.Editor, {0, 0})}));
        QCOMPARE(data->text(), QString(R"({"deep":[1,2]})"));
        QAbstractItemModel* model = target.Editor.tree->model();
        QVERIFY(model->canDropMimeData(data.get(), Qt::MoveAction, 1, 0, IndexOfPath(target.Editor, {0})));
        QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, 1, 0, IndexOfPath(target.Editor, {0})));
        QTRY_COMPARE(target.Text(), std::string(R"([0,{"deep":[1,2]}])"));
        QCOMPARE(source.Text(), std::string(R"({"k":{"deep":[1,2]}})"));
        QMimeData plain;
        plain.setText("{oops");
        QVERIFY(model->dropMimeData(&plain, Qt::CopyAction, -1, 0, IndexOfPath(target.Editor, {0})));
        QTRY_COMPARE(target.Ui.Asked.size(), size_t(1));
        QCOMPARE(target.Text(), std::string(R"([0,{"deep":[1,2]}])"));
    }

    // Drop events on the view: the centre of a container's row drops onto it (last child), the top
    // edge of a row drops before that row. (The offscreen platform runs no real drag loop; these
    // are the events a drag delivers.)
    void DropEventsOnTheView()
    {
        TEditor e(R"({"a":[1],"b":[2,3]})");
        QVERIFY(QTest::qWaitForWindowExposed(&e.Editor));
        TJsonTreeView* tree = e.Editor.tree;
        QWidget* viewport = tree->viewport();
        auto dropAt = [&](const QModelIndex& dragged, const QPoint& pos) {
            std::unique_ptr<QMimeData> data(tree->model()->mimeData({dragged}));
            QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &enter);
            QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
            const bool accepted = move.isAccepted();
            QDropEvent drop(QPointF(pos), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &drop);
            QCoreApplication::processEvents();  // the queued move command
            return accepted;
        };
        const QModelIndex b = IndexOfPath(e.Editor, {0, 1});
        QVERIFY(dropAt(IndexOfPath(e.Editor, {0, 0, 0}), tree->visualRect(b).center()));
        QCOMPARE(e.Text(), std::string(R"({"a":[],"b":[2,3,1]})"));
        const QModelIndex three = IndexOfPath(e.Editor, {0, 1, 1});
        QVERIFY(dropAt(IndexOfPath(e.Editor, {0, 1, 2}), tree->visualRect(three).topLeft() + QPoint(40, 1)));
        QCOMPARE(e.Text(), std::string(R"({"a":[],"b":[2,1,3]})"));
        // Onto a row of its own subtree: the view refuses the place.
        QVERIFY(!dropAt(b, tree->visualRect(IndexOfPath(e.Editor, {0, 1, 0})).center()));
        QCOMPARE(e.Text(), std::string(R"({"a":[],"b":[2,1,3]})"));
        QVERIFY(e.Ui.Asked.empty());
    }

    // Below a deep last child ("z", the last of "y", itself the last of "a") and above "b", the
    // mouse's x picks the level the dropped node lands at, from z's depth up to b's; the drop line
    // starts at that level's indentation. The move is the document's command with its refusals.
    void DropBelowADeepLastChildAtTheMouseLevel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("expected");  // empty: refused with a message
        const QString doc = R"({"a":{"x":1,"y":{"z":2}},"b":3})";
        QTest::newRow("y's last child") << doc << 3 << R"({"a":{"y":{"z":2,"x":1}},"b":3})";
        QTest::newRow("a's last child") << doc << 2 << R"({"a":{"y":{"z":2},"x":1},"b":3})";
        QTest::newRow("before b") << doc << 1 << R"({"a":{"y":{"z":2}},"x":1,"b":3})";
        QTest::newRow("left of the first column: the shallowest") << doc << -1 << R"({"a":{"y":{"z":2}},"x":1,"b":3})";
        QTest::newRow("far right: the deepest") << doc << 30 << R"({"a":{"y":{"z":2,"x":1}},"b":3})";
        QTest::newRow("the root node has a member x already") << R"({"a":{"x":1,"y":{"z":2}},"x":0})" << 1 << "";
    }
    void DropBelowADeepLastChildAtTheMouseLevel()
    {
        QFETCH(QString, text);
        QFETCH(int, level);
        QFETCH(QString, expected);
        TEditor e(text.toUtf8().constData());
        QVERIFY(QTest::qWaitForWindowExposed(&e.Editor));
        TJsonTreeView* tree = e.Editor.tree;
        QWidget* viewport = tree->viewport();
        const QModelIndex z = IndexOfPath(e.Editor, {0, 0, 1, 0});
        QCOMPARE(z.data().toString().trimmed(), QString("z"));
        const int indent = tree->indentation();
        const int cell = tree->columnViewportPosition(0);
        // The lower half of z's row, over the indentation of `level`.
        const QPoint pos(cell + level * indent + indent / 2, tree->visualRect(z).bottom() - 1);
        const TJsonTreeView::TDropTarget target = tree->DropTargetAt(pos);
        QVERIFY(target.IsValid());
        const int landed = std::clamp(level, 1, 3);
        QCOMPARE(target.Level, landed);
        QCOMPARE(target.Indicator.left(), cell + landed * indent);
        QCOMPARE(target.Indicator.top(), tree->visualRect(z).bottom() + 1);

        std::unique_ptr<QMimeData> data(tree->model()->mimeData({IndexOfPath(e.Editor, {0, 0, 0})}));
        QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QVERIFY(move.isAccepted());
        QDropEvent drop(QPointF(pos), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        if (expected.isEmpty()) {
            QTRY_COMPARE(e.Ui.Asked.size(), size_t(1));
            QCOMPARE(QString::fromStdString(e.Text()), text);
        } else {
            QTRY_COMPARE(QString::fromStdString(e.Text()), expected);
            QVERIFY(e.Ui.Asked.empty());
            QCOMPARE(e.Editor.tree->currentIndex().siblingAtColumn(0).data().toString().trimmed(), QString("x"));
        }
    }

    // Alt+Up / Alt+Down move the current node among its siblings and keep it current.
    void AltUpDownMoveAmongSiblings()
    {
        TEditor e(R"(["a","b","c"])");
        e.Editor.tree->setFocus();
        e.Editor.tree->setCurrentIndex(IndexOfPath(e.Editor, {0, 0}));
        QTest::keyClick(e.Editor.tree, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(e.Text(), std::string(R"(["b","a","c"])"));
        QCOMPARE(e.Editor.tree->currentIndex(), IndexOfPath(e.Editor, {0, 1}));
        QTest::keyClick(e.Editor.tree, Qt::Key_Down, Qt::AltModifier);
        QTest::keyClick(e.Editor.tree, Qt::Key_Down, Qt::AltModifier);  // last already
        QCOMPARE(e.Text(), std::string(R"(["b","c","a"])"));
        QTest::keyClick(e.Editor.tree, Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(e.Text(), std::string(R"(["b","a","c"])"));
        QCOMPARE(IndexOfPath(e.Editor, {0, 1}).data().toString().trimmed(), QString("[1]"));
        QCOMPARE(e.Editor.tree->currentIndex().row(), IndexOfPath(e.Editor, {0, 1}).row());
    }

    // Sorting from the popup menu keeps the current node current at its new row and the expanded
    // rows expanded; the whole subtree sorts nested objects too.
    void SortFromThePopupMenu()
    {
        TEditor e(R"({"b":{"z":1,"y":2},"a":[{"d":1,"c":2}]})");
        QAbstractItemModelTester tester(e.Editor.tree->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QModelIndex b = IndexOfPath(e.Editor, {0, 0});
        e.Editor.tree->setCurrentIndex(IndexOfPath(e.Editor, {0}));
        e.Editor.miSortAscending->trigger();
        QCOMPARE(e.Text(), std::string(R"({"a":[{"d":1,"c":2}],"b":{"z":1,"y":2}})"));
        QCOMPARE(b.row(), 1);  // a plain index is stale; the view's own follow the node
        QCOMPARE(e.Editor.tree->currentIndex(), IndexOfPath(e.Editor, {0}));
        QVERIFY(e.Editor.tree->isExpanded(IndexOfPath(e.Editor, {0, 1})));
        e.Editor.tree->setCurrentIndex(IndexOfPath(e.Editor, {0, 1, 0}));  // "z" of "b"
        e.Editor.tree->setCurrentIndex(IndexOfPath(e.Editor, {0}));
        e.Editor.miSortSubtreeDescending->trigger();
        QCOMPARE(e.Text(), std::string(R"({"b":{"z":1,"y":2},"a":[{"d":1,"c":2}]})"));
        e.Editor.miSortSubtreeAscending->trigger();
        QCOMPARE(e.Text(), std::string(R"({"a":[{"c":2,"d":1}],"b":{"y":2,"z":1}})"));
        QVERIFY(e.Editor.tree->isExpanded(IndexOfPath(e.Editor, {0, 1})));
        QCOMPARE(e.Editor.tree->currentIndex(), IndexOfPath(e.Editor, {0}));
    }

    // Left/Right and Tab step through the current row's cells; F2 edits the current cell.
    void ArrowsAndTabStepThroughCellsAndF2Edits()
    {
        TEditor e(R"({"name":"value","o":{}})");
        QTest::qWaitForWindowExposed(&e.Editor);
        TJsonTreeView* tree = e.Editor.tree;
        tree->setFocus();
        tree->setCurrentIndex(IndexOfPath(e.Editor, {0, 0}));
        QCOMPARE(tree->currentIndex().column(), 0);
        QTest::keyClick(tree, Qt::Key_Right);
        QCOMPARE(tree->currentIndex().column(), 1);
        QTest::keyClick(tree, Qt::Key_Tab);
        QCOMPARE(tree->currentIndex().column(), 2);
        QCOMPARE(tree->currentIndex().row(), IndexOfPath(e.Editor, {0, 0}).row());
        QVERIFY(tree->selectionModel()->isRowSelected(IndexOfPath(e.Editor, {0, 0}).row(), QModelIndex()));
        QTest::keyClick(tree, Qt::Key_F2);
        QTRY_VERIFY(e.Editor.tree->IsEditing());
        auto* line = OpenLineEditor(tree);
        QVERIFY(line);
        QCOMPARE(line->text(), QString("value"));
        QTest::keyClick(line, Qt::Key_Escape);
        QTRY_VERIFY(!e.Editor.tree->IsEditing());
        QTest::keyClick(tree, Qt::Key_Left);
        QTest::keyClick(tree, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(tree->currentIndex().column(), 0);
        QTest::keyClick(tree, Qt::Key_F2);
        QTRY_VERIFY(e.Editor.tree->IsEditing());
        line = OpenLineEditor(tree);
        QVERIFY(line);
        QCOMPARE(line->text(), QString("name"));
        QTest::keyClick(line, Qt::Key_Escape);
        QTRY_VERIFY(!e.Editor.tree->IsEditing());
        // In the first column Right still opens a closed node with children, Left closes it.
        const QModelIndex root = IndexOfPath(e.Editor, {0});
        tree->collapse(root);
        tree->setCurrentIndex(root);
        QTest::keyClick(tree, Qt::Key_Right);
        QVERIFY(tree->isExpanded(root));
        QCOMPARE(tree->currentIndex().column(), 0);
        QTest::keyClick(tree, Qt::Key_Left);
        QVERIFY(!tree->isExpanded(root));
    }

    // A double click on an object row edits the cell clicked where it can be edited, and the
    // expand mark still opens and closes the node.
    void DoubleClickOnContainerRows()
    {
        TEditor e(R"({"o":{"x":1}})");
        QTest::qWaitForWindowExposed(&e.Editor);
        TJsonTreeView* tree = e.Editor.tree;
        const QModelIndex name = IndexOfPath(e.Editor, {0, 0});
        tree->setCurrentIndex(name);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(name).center());
        QTRY_VERIFY(e.Editor.tree->IsEditing());
        auto* line = OpenLineEditor(tree);
        QVERIFY(line);
        QCOMPARE(line->text(), QString("o"));
        QTest::keyClick(line, Qt::Key_Escape);
        QTRY_VERIFY(!e.Editor.tree->IsEditing());
        QVERIFY(tree->isExpanded(name));
        // The type cell: the drop-down list of types.
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(name.siblingAtColumn(1)).center());
        QTRY_VERIFY(e.Editor.tree->IsEditing());
        QVERIFY(tree->viewport()->findChild<QComboBox*>());
        tree->setFocus();  // closes the editor (nothing changed)
        QTRY_VERIFY(!e.Editor.tree->IsEditing());
        // The expand mark, left of the name.
        const QPoint mark = tree->ExpanderRect(name).center();
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, mark);
        QVERIFY(!e.Editor.tree->IsEditing());
        QCOMPARE(e.Text(), std::string(R"({"o":{"x":1}})"));
    }

    // Escape cancels a drop-down editor at the first press, its list open.
    void EscapeClosesAComboEditorAtOnce()
    {
        TEditor e(R"({"b":true})");
        QTest::qWaitForWindowExposed(&e.Editor);
        TJsonTreeView* tree = e.Editor.tree;
        const QModelIndex value = IndexOfPath(e.Editor, {0, 0}, 2);
        tree->setCurrentIndex(value);
        e.Editor.tree->edit(value);
        QTRY_VERIFY(e.Editor.tree->IsEditing());
        auto* combo = tree->viewport()->findChild<QComboBox*>();
        QVERIFY(combo);
        QTRY_VERIFY(combo->view()->isVisible());
        QTest::keyClick(combo->view(), Qt::Key_Down);
        QTest::keyClick(combo->view(), Qt::Key_Escape);
        QTRY_VERIFY(!e.Editor.tree->IsEditing());
        QCOMPARE(e.Text(), std::string(R"({"b":true})"));
        // Return in the list still picks the item.
        e.Editor.tree->edit(value);
        QTRY_VERIFY(e.Editor.tree->IsEditing());
        combo = nullptr;
        for (auto* c : tree->viewport()->findChildren<QComboBox*>())
            if (c->isVisible())
                combo = c;
        QVERIFY(combo);
        QTRY_VERIFY(combo->view()->isVisible());
        QTest::keyClick(combo->view(), Qt::Key_Up);
        QTest::keyClick(combo->view(), Qt::Key_Return);
        QTRY_VERIFY(!e.Editor.tree->IsEditing());
        QCOMPARE(e.Text(), std::string(R"({"b":false})"));
    }

    // A key pressed while a click waits for the edit delay runs its command; no editor opens after.
    void ShortcutDuringTheEditDelayRunsTheCommand()
    {
        AppSettings.Tree.editDelay = 300;
        TEditor e(R"(["a","b"])");
        e.Editor.tree->SetEditDelay(300);
        QTest::qWaitForWindowExposed(&e.Editor);
        TJsonTreeView* tree = e.Editor.tree;
        tree->setFocus();
        const QModelIndex first = IndexOfPath(e.Editor, {0, 0}, 2);
        tree->setCurrentIndex(first);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(first).center());
        QVERIFY(e.Editor.tree->EditPending());
        QTest::keyClick(tree, Qt::Key_Delete);
        QCOMPARE(e.Text(), std::string(R"(["b"])"));
        QTest::qWait(450);
        QVERIFY(!e.Editor.tree->IsEditing());
    }

    // Add child under a collapsed node: the node opens and the new child is current.
    void AddChildShowsAndSelectsTheChild()
    {
        TEditor e(R"({"o":{"x":1}})");
        TJsonTreeView* tree = e.Editor.tree;
        const QModelIndex object = IndexOfPath(e.Editor, {0, 0});
        tree->collapse(object);
        tree->setCurrentIndex(object);
        e.Editor.micAddChild->trigger();
        QVERIFY(tree->isExpanded(object));
        QCOMPARE(tree->currentIndex().siblingAtColumn(0), IndexOfPath(e.Editor, {0, 0, 1}));
        QCOMPARE(tree->currentIndex().data().toString().trimmed(), QString(TJsonDocument::NewNodeName));
    }

    // After a message box the widget that had the focus has it again.
    void FocusReturnsAfterAMessageBox()
    {
        QWidget window;
        auto* tree = new TJsonTreeView(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window) || true);
        tree->setFocus();
        QTRY_VERIFY(tree->hasFocus());
        TQtUserInteraction ui(&window);
        QTimer::singleShot(50, &window, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->accept();
        });
        (void)ui.MessageDlg("Caption", "Text", TMsgDlgType::mtInformation, mbOK);
        QTRY_VERIFY(tree->hasFocus());
    }
};

QTEST_MAIN(TestTreeMove)
#include "tst_tree_move.moc"
