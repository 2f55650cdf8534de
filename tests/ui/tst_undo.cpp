// Undo and redo in the window: the Edit menu names the step and follows the history, the shortcuts
// work in the tree and fall through from a text view with nothing of its own to undo, the modified
// mark follows the saved point, and undo works across a switch between the pages.
#include "ShellTestSupport.h"

#include <QMenu>
#include <QTabWidget>

#include "TreeRows.h"
#include "editor/qt/JsonTreeView.h"

class TestUndo : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TMainWindowFixture> F;

    // Makes the node reached by `rows` from the root node the tree's current and selected row.
    static void SelectRow(TfrmJsonEditor* editor, std::initializer_list<int> rows)
    {
        QAbstractItemModel* model = editor->tree->model();
        QModelIndex index = model->index(0, 0);
        for (int row : rows)
            index = TreeChild(model, index, row);
        editor->tree->setCurrentIndex(index);
    }
    static QString CurrentName(TfrmJsonEditor* editor)
    {
        return editor->tree->currentIndex().siblingAtColumn(0).data().toString().trimmed();
    }
    QString Caption() const { return F->Tabs()->tabText(F->Tabs()->currentIndex()); }
    void ActivateWindow()
    {
        QApplication::setActiveWindow(&F->Window());
        QVERIFY(QTest::qWaitForWindowActive(&F->Window()));
    }

private slots:
    void init()
    {
        F = std::make_unique<TMainWindowFixture>();
        AppSettings.Json.generateFormatted = false;
        QVERIFY(F->Start());
    }

    void cleanup()
    {
        F.reset();
    }

    // The menu names the step, is disabled with nothing to do, and the " *" mark follows the history:
    // undoing back to the loaded or saved state clears it, redoing past it sets it again.
    void menuAndModifiedMark()
    {
        TfrmJsonEditor* editor = F->OpenOnly("a.json", R"({"a": [1, 2], "b": 3})");
        TfrmMain& window = F->Window();
        window.miEdit->aboutToShow();
        QCOMPARE(window.actEditUndo->text(), QString("Undo"));
        QVERIFY(!window.actEditUndo->isEnabled());
        QVERIFY(!window.actEditRedo->isEnabled());

        SelectRow(editor, {1});
        editor->miDeleteNode->trigger();
        QCOMPARE(window.actEditUndo->text(), QString("Undo Delete node"));
        QVERIFY(window.actEditUndo->isEnabled());
        QCOMPARE(window.actEditRedo->text(), QString("Redo"));
        QVERIFY(!window.actEditRedo->isEnabled());
        QCOMPARE(Caption(), QString("a.json *"));
        QVERIFY(window.windowTitle().contains("a.json *"));

        window.actEditUndo->trigger();
        // Back at the loaded state the document's text is the file's own again, as Save writes it.
        QCOMPARE(editor->GetJsonText(), std::string(R"({"a": [1, 2], "b": 3})"));
        QCOMPARE(Caption(), QString("a.json"));
        QVERIFY(!window.windowTitle().contains("*"));
        QCOMPARE(CurrentName(editor), QString("b"));  // the node the step concerned, selected again
        QCOMPARE(window.actEditRedo->text(), QString("Redo Delete node"));
        QVERIFY(!window.actEditUndo->isEnabled());

        window.actEditRedo->trigger();
        QCOMPARE(editor->GetJsonText(), std::string(R"({"a":[1,2]})"));
        QCOMPARE(Caption(), QString("a.json *"));

        // Save keeps the history and moves the saved point.
        window.actFileSave->trigger();
        QCOMPARE(Caption(), QString("a.json"));
        QVERIFY(window.actEditUndo->isEnabled());
        window.actEditUndo->trigger();
        QCOMPARE(Caption(), QString("a.json *"));
        window.actEditRedo->trigger();
        QCOMPARE(Caption(), QString("a.json"));

        // Reload drops it.
        window.actFileReload->trigger();
        QVERIFY(!window.actEditUndo->isEnabled());
        QVERIFY(!window.actEditRedo->isEnabled());

        // Each tab has its own history; the menu follows the active one.
        window.NewDocument();
        QVERIFY(!window.actEditUndo->isEnabled());
        SelectRow(ActiveEditor(window), {});
        ActiveEditor(window)->micAddChild->trigger();
        QCOMPARE(window.actEditUndo->text(), QString("Undo Add child"));
        Tabs(window)->setCurrentIndex(0);
        QVERIFY(!window.actEditUndo->isEnabled());
    }

    // In the tree Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo; an in-place edit is one step.
    void shortcutsInTheTree()
    {
        TfrmJsonEditor* editor = F->OpenOnly("b.json", "[10, 20, 30]");
        ActivateWindow();
        editor->tree->setFocus();
        SelectRow(editor, {1});
        QTest::keyClick(editor->tree, Qt::Key_Delete);
        QCOMPARE(editor->GetJsonText(), std::string("[10,30]"));
        QTest::keyClick(editor->tree, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->GetJsonText(), std::string("[10, 20, 30]"));  // the file's own text
        QTest::keyClick(editor->tree, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(editor->GetJsonText(), std::string("[10,30]"));
        QTest::keyClick(editor->tree, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(editor->tree, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(editor->GetJsonText(), std::string("[10,30]"));

        editor->tree->model()->setData(TreeChild(editor->tree->model(), editor->tree->model()->index(0, 0), 0, 2), "11");
        QCOMPARE(F->Window().actEditUndo->text(), QString("Undo Edit value"));
        QTest::keyClick(editor->tree, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->GetJsonText(), std::string("[10,30]"));
        QCOMPARE(Caption(), QString("b.json *"));  // the deletion is still there
    }

    // Text typed on the page "Text" is the text view's own undo there; once the tree has taken it
    // over it is the step "Edit text", which undone gives back the earlier tree and its text.
    void undoAcrossAPageSwitch()
    {
        TfrmJsonEditor* editor = F->OpenOnly("c.json", "[1, 2]");
        TfrmMain& window = F->Window();
        ActivateWindow();
        editor->pageControl->setCurrentWidget(editor->tsText);
        editor->synEdit->setFocus();
        editor->synEdit->selectAll();
        editor->synEdit->replaceSelectedText("[7]");
        window.miEdit->aboutToShow();
        QCOMPARE(window.actEditUndo->text(), QString("Undo typing"));
        QCOMPARE(Caption(), QString("c.json *"));
        // Typing undone back to the loaded text: not modified any more.
        window.actEditUndo->trigger();
        QCOMPARE(editor->synEdit->text(), QString("[1, 2]"));
        QCOMPARE(Caption(), QString("c.json"));
        QCOMPARE(window.actEditRedo->text(), QString("Redo typing"));
        window.actEditRedo->trigger();
        QCOMPARE(editor->synEdit->text(), QString("[7]"));

        editor->pageControl->setCurrentWidget(editor->tsTree);
        QCOMPARE(window.actEditUndo->text(), QString("Undo Edit text"));
        QCOMPARE(TreeChildCount(editor->tree->model(), editor->tree->model()->index(0, 0)), 1);
        window.actEditUndo->trigger();
        QCOMPARE(TreeChildCount(editor->tree->model(), editor->tree->model()->index(0, 0)), 2);
        QCOMPARE(Caption(), QString("c.json"));
        editor->pageControl->setCurrentWidget(editor->tsText);
        QCOMPARE(editor->synEdit->text(), QString("[1, 2]"));  // the file's own text again

        // On the page "Text" with no typing of its own, the keys reach the history; the text view
        // shows the result at once.
        editor->synEdit->setFocus();
        QTest::keyClick(editor->synEdit, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(editor->synEdit->text(), QString("[7]"));
        QCOMPARE(Caption(), QString("c.json *"));
        QTest::keyClick(editor->synEdit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->synEdit->text(), QString("[1, 2]"));
        QCOMPARE(Caption(), QString("c.json"));
        // Typing again is the text view's: Ctrl+Z undoes the typing, not a step.
        QTest::keyClicks(editor->synEdit->viewport(), " ");
        QTest::keyClick(editor->synEdit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->synEdit->text(), QString("[1, 2]"));
        QVERIFY(window.actEditRedo->isEnabled());
        QCOMPARE(window.actEditRedo->text(), QString("Redo typing"));
    }
};

QTEST_MAIN(TestUndo)
#include "tst_undo.moc"
