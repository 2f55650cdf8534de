// The editor's find bar (in the tree: next, previous, wrap-around, the count, hidden and collapsed
// matches; in the text: find, replace and replace all as one undo step) and the go-to-path bar.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <Qsci/qsciscintilla.h>

#include "ShellTestSupport.h"
#include "editor/qt/FindBar.h"
#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/tree/NodePaths.h"
#include "editor/tree/TreeFind.h"
#include "settings/Settings.h"

namespace {

// The dot path of the tree's current node.
std::string CurrentPath(TfrmJsonEditor& editor)
{
    return GetNodePath(editor.Document().Store(), editor.tree->CurrentNode(), TJsonPathFormat::jpfDot);
}

std::string ViewText(const TfrmJsonEditor& editor)
{
    return editor.synEdit->text().toStdString();
}

// Every ancestor of the current node is expanded, and its row is the view's row of that node (the
// view's rows are the shown nodes, so a row at all means the node shows).
bool CurrentRowShown(TfrmJsonEditor& editor)
{
    const QModelIndex current = editor.tree->currentIndex();
    if (!current.isValid())
        return false;
    const TNodeStore& store = editor.Document().Store();
    const TNodeId node = editor.tree->CurrentNode();
    for (TNodeId p = store.ParentOf(node); p != NoNode && p != TNodeStore::Root(); p = store.ParentOf(p))
        if (!store.Expanded(p))
            return false;
    return editor.tree->JsonModel()->IndexOf(node).row() == current.row();
}

}  // namespace

class TestFind : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TTestFolder> F;

private slots:
    void cleanup() { F.reset(); }
    void init()
    {
        F = std::make_unique<TTestFolder>();
        // Only the root node expands on load: the matches below lie in collapsed containers.
        AppSettings.Tree.autoExpandLevelsCount = 1;
    }

    // Next and previous go round the document, select the match, expand its parents and show it,
    // also for a match the filter hides; the count says which match of how many.
    void TreeNextPreviousWrapAndCount()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(800, 600);
        editor.show();
        editor.SetJsonText(R"({"a": {"deep": {"needle": 1}}, "b": ["needle x", 2], "c": "NEEDLE"})");
        // A filter that hides $.c (and $.a.deep.needle).
        editor.edFilter->setText("x");
        editor.tmrUpdateFilterTimer();
        TNodeStore& store = editor.Document().Store();
        const TNodeId c = editor.Document().Store().ChildAt(store.RootNode(), 2);
        QVERIFY(store.Hidden(c));

        editor.actFindExecute();
        QVERIFY(!editor.pnlFind->isHidden());
        QVERIFY(editor.pnlFind->cbFindSearchIn->isVisibleTo(editor.pnlFind));
        QVERIFY(editor.pnlFind->pnlReplace->isHidden());
        editor.pnlFind->edFind->setText("needle");
        QTRY_COMPARE(editor.pnlFind->lblFindCount->text(), QString("3 matches"));

        editor.tree->setCurrentIndex(QModelIndex());
        QTest::keyClick(editor.pnlFind->edFind, Qt::Key_Return);
        QCOMPARE(CurrentPath(editor), std::string("$.a.deep.needle"));
        QVERIFY(CurrentRowShown(editor));
        QCOMPARE(editor.pnlFind->lblFindCount->text(), QString("1 of 3"));

        editor.actFindNextExecute();
        QCOMPARE(CurrentPath(editor), std::string("$.b[0]"));
        QTRY_COMPARE(editor.pnlFind->lblFindCount->text(), QString("2 of 3"));

        // The hidden match is shown again, and counted as shown.
        const int32_t hiddenBefore = editor.Document().Filter().HiddenCount;
        editor.actFindNextExecute();
        QCOMPARE(CurrentPath(editor), std::string("$.c"));
        QVERIFY(!store.Hidden(c));
        QVERIFY(CurrentRowShown(editor));
        QCOMPARE(editor.Document().Filter().HiddenCount, hiddenBefore - 1);
        QTRY_COMPARE(editor.pnlFind->lblFindCount->text(), QString("3 of 3"));

        editor.actFindNextExecute();
        QCOMPARE(CurrentPath(editor), std::string("$.a.deep.needle"));
        QTRY_COMPARE(editor.pnlFind->lblFindCount->text(), QString("1 of 3 (continued from the top)"));

        QTest::keyClick(editor.pnlFind->edFind, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(CurrentPath(editor), std::string("$.c"));
        QTRY_COMPARE(editor.pnlFind->lblFindCount->text(), QString("3 of 3 (continued from the bottom)"));

        // A change of the document counts again.
        store.SetStringValue(c, "other");
        QTRY_COMPARE(editor.pnlFind->lblFindCount->text(), QString("2 matches"));

        // Names only, case sensitive: the member "needle" alone.
        editor.pnlFind->cbFindSearchIn->setCurrentIndex(int(TFindScope::fsNamesOnly));
        editor.pnlFind->chbFindCaseSensitive->setChecked(true);
        QTRY_COMPARE(editor.pnlFind->lblFindCount->text(), QString("1 match"));

        editor.pnlFind->chbFindRegularExpression->setChecked(true);
        editor.pnlFind->edFind->setText("(nee");
        QVERIFY(editor.pnlFind->lblFindCount->text().startsWith("Not a regular expression: "));
        QVERIFY(!editor.FindNext(true));

        editor.pnlFind->edFind->setText("^zebra$");
        QTRY_COMPARE(editor.pnlFind->lblFindCount->text(), QString("No matches"));
        QVERIFY(!editor.FindNext(true));

        QTest::keyClick(editor.pnlFind->edFind, Qt::Key_Escape);
        QVERIFY(editor.pnlFind->isHidden());
        QCOMPARE(editor.HitCounter().State(), TFindHitCounter::TState::Idle);
        QVERIFY(f.Ui.Asked.empty());
    }

    // Go to path takes every notation; a path that leads nowhere names the failing segment and
    // selects it in the field. From the page "Text" it goes to the page "Tree".
    void GoToPath()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(800, 600);
        editor.show();
        editor.SetJsonText(R"({"a": {"b~/c": [10, {"d": true}]}})");

        for (const char* path : {"$.a.b~/c[1].d", "$['a']['b~/c'][1]['d']", "root[\"a\"][\"b~/c\"][1][\"d\"]",
                                 "/a/b~0~1c/1/d"}) {
            editor.tree->setCurrentIndex(QModelIndex());
            QVERIFY2(editor.GoToPath(path), path);
            QCOMPARE(CurrentPath(editor), std::string("$.a.b~/c[1].d"));
            QVERIFY(CurrentRowShown(editor));
            QVERIFY(editor.pnlGoToPath->isHidden());
        }

        editor.actGoToPathExecute();
        QVERIFY(!editor.pnlGoToPath->isHidden());
        editor.pnlGoToPath->edPath->setText("$.a.nope.d");
        QTest::keyClick(editor.pnlGoToPath->edPath, Qt::Key_Return);
        QCOMPARE(editor.pnlGoToPath->lblGoToPathStatus->text(), QString("Segment \".nope\": $.a has no member \"nope\""));
        QCOMPARE(editor.pnlGoToPath->edPath->selectedText(), QString(".nope"));
        QCOMPARE(CurrentPath(editor), std::string("$.a.b~/c[1].d"));
        QTest::keyClick(editor.pnlGoToPath->edPath, Qt::Key_Escape);
        QVERIFY(editor.pnlGoToPath->isHidden());

        editor.pageControl->setCurrentWidget(editor.tsText);
        editor.actGoToPathExecute();
        QCOMPARE(editor.pageControl->currentWidget(), editor.tsTree);
        QVERIFY(!editor.pnlGoToPath->isHidden());
        QVERIFY(f.Ui.Asked.empty());
    }

    // On the page "Text" the bar searches the text; Replace replaces the match found and finds the
    // next; Replace all is one step of the text view's undo.
    void TextFindReplaceAndReplaceAll()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(800, 600);
        editor.show();
        editor.SetJsonText("{\"k\": [\"cat\", \"Cat\", \"cat\", \"cat\"]}");
        editor.pageControl->setCurrentWidget(editor.tsText);
        const std::string original = ViewText(editor);

        editor.actReplaceExecute();
        QVERIFY(!editor.pnlFind->pnlReplace->isHidden());
        QVERIFY(!editor.pnlFind->cbFindSearchIn->isVisibleTo(editor.pnlFind));
        QCOMPARE(editor.pnlFind->chbFindWholeText->text(), QString("whole word"));
        editor.pnlFind->edFind->setText("cat");
        editor.pnlFind->edReplace->setText("dog");
        editor.pnlFind->chbFindCaseSensitive->setChecked(true);
        editor.synEdit->setCursorPosition(0, 0);

        // The first press finds, the second replaces that match and finds the next.
        editor.ReplaceCurrent();
        QCOMPARE(editor.synEdit->selectedText(), QString("cat"));
        QCOMPARE(ViewText(editor), original);
        editor.ReplaceCurrent();
        const std::string afterOne = ViewText(editor);
        QVERIFY(afterOne.find("\"dog\"") != std::string::npos);
        QCOMPARE(editor.synEdit->selectedText(), QString("cat"));
        QVERIFY(editor.GetModified());

        QCOMPARE(editor.ReplaceAll(), 2);
        QCOMPARE(editor.pnlFind->lblFindCount->text(), QString("Replaced 2"));
        QCOMPARE(ViewText(editor), std::string("{\"k\": [\"dog\", \"Cat\", \"dog\", \"dog\"]}"));
        editor.synEdit->undo();
        QCOMPARE(ViewText(editor), afterOne);

        // Backwards, wrapping from the start to the last match.
        editor.synEdit->setCursorPosition(0, 0);
        QVERIFY(editor.FindNext(false));
        QCOMPARE(editor.pnlFind->lblFindCount->text(), QString("continued from the bottom"));
        QVERIFY(editor.synEdit->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART) >
                long(afterOne.rfind("cat") - 1));

        editor.pnlFind->edFind->setText("zebra");
        QVERIFY(!editor.FindNext(true));
        QCOMPARE(editor.pnlFind->lblFindCount->text(), QString("No matches"));
        QCOMPARE(editor.ReplaceAll(), 0);

        // Ctrl+L is the window's "Go to path": the text view no longer cuts the line with it.
        const std::string before = ViewText(editor);
        editor.synEdit->setFocus();
        QTest::keyClick(editor.synEdit, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(ViewText(editor), before);
        QVERIFY(f.Ui.Asked.empty());
    }

    // A narrow bar puts its options in a row of their own instead of cutting their captions short
    // and squeezing the field; a wide one keeps them beside the field.
    void NarrowBarKeepsCaptionsWhole()
    {
        TFindBar bar;
        bar.SetTreeMode(true);
        bar.resize(1400, bar.sizeHint().height());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(!bar.OptionsOnOwnRow());

        for (int width : {640, 420}) {
            bar.resize(width, bar.sizeHint().height());
            QApplication::processEvents();
            QVERIFY(bar.OptionsOnOwnRow());
            bar.resize(width, bar.sizeHint().height());
            QApplication::processEvents();
            for (QCheckBox* box : {bar.chbFindCaseSensitive, bar.chbFindWholeText, bar.chbFindRegularExpression})
                QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->text()));
            QVERIFY(bar.edFind->width() >= bar.edFind->minimumWidth());
            QVERIFY(bar.edFind->width() > bar.width() / 3);
        }

        bar.resize(1400, bar.sizeHint().height());
        QApplication::processEvents();
        QVERIFY(!bar.OptionsOnOwnRow());
    }

    // Beside the options the count keeps one width whatever it says, so the options before it stay
    // where they are. The counts fit on one line; a longer message wraps within the width, kept whole.
    void CountTextLeavesOptionsInPlace()
    {
        TFindBar bar;
        bar.SetTreeMode(true);
        bar.resize(1400, bar.sizeHint().height());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(!bar.OptionsOnOwnRow());
        const auto optionsAt = [&] {
            bar.layout()->activate();
            return bar.pnlFindOptions->geometry();
        };
        const QRect options = optionsAt();
        const QString most = GroupedNumber(99'999'999);
        const QStringList counts = {"1 match", "2 of 3", "2 of 3 (continued from the top)",
                                    most + " of " + most + " (continued from the bottom)", "counting... 42%",
                                    "Replaced " + most, "No matches"};
        for (const QString& text : counts) {
            bar.SetStatus(text);
            QCOMPARE(optionsAt(), options);
            QCOMPARE(bar.lblFindCount->text(), text);
            QVERIFY2(bar.lblFindCount->contentsRect().width() >= bar.lblFindCount->fontMetrics().horizontalAdvance(text),
                     qPrintable(text));
        }
        const QString error = "Not a regular expression: " + QString(60, QLatin1Char('x'));
        bar.SetStatus(error, true);
        const QRect besideError = optionsAt();  // the row may grow a line taller
        QCOMPARE(besideError.left(), options.left());
        QCOMPARE(besideError.width(), options.width());
        QCOMPARE(bar.lblFindCount->text(), error);
        bar.SetStatus({});
        QCOMPARE(optionsAt(), options);
    }
};

QTEST_MAIN(TestFind)
#include "tst_find.moc"
