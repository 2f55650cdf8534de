// The query bar: the count as the user types, the first result selected, F3 / Shift+F3 through the
// results, "Show only results" (the filter's marks and count), "Copy results", the history, and a
// query on the worker that the user cancels.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "ShellTestSupport.h"
#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/qt/QueryBar.h"
#include "editor/tree/NodePaths.h"
#include "settings/Settings.h"

namespace {

std::string CurrentPath(TfrmJsonEditor& editor)
{
    return GetNodePath(editor.Document().Store(), editor.tree->CurrentNode(), TJsonPathFormat::jpfNormalized);
}

std::atomic<bool> Hold{false};

}  // namespace

class TestQuery : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TTestFolder> F;

private slots:
    void init()
    {
        F = std::make_unique<TTestFolder>();
        AppSettings.Tree.autoExpandLevelsCount = 1;
        AppSettings.Json.generateFormatted = false;
    }
    void cleanup()
    {
        Hold = false;
        TDocumentJobs::InlineQueryNodes = 200000;
        TDocumentJobs::BeforeJobForTests = nullptr;
        F.reset();
    }

    void CountStepShowOnlyAndCopy()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(900, 600);
        editor.show();
        editor.SetJsonText(R"({"a": [{"id": 1}, {"id": 2}], "b": {"id": 3}, "c": "x", "d": {"e": 1}})");
        editor.actQueryExecute();
        QVERIFY(editor.QueryBarShown());
        TQueryBar& bar = *editor.pnlQuery;
        // A query that is not well-formed says where.
        bar.cbQuery->setEditText("$[");
        QTRY_COMPARE(bar.lblQueryCount->text(), QString("Expected a selector at position 3"));
        QVERIFY(!bar.btnCopyResults->isEnabled());
        // Typing pauses: the query runs, the count shows, the first result is selected.
        bar.cbQuery->setEditText("$..id");
        QTRY_COMPARE(bar.lblQueryCount->text(), QString("3 results"));
        QCOMPARE(CurrentPath(editor), std::string("$['a'][0]['id']"));
        // F3 and Shift+F3 go round the results.
        editor.actFindNextExecute();
        QCOMPARE(CurrentPath(editor), std::string("$['a'][1]['id']"));
        editor.actFindNextExecute();
        QCOMPARE(CurrentPath(editor), std::string("$['b']['id']"));
        QCOMPARE(bar.lblQueryCount->text(), QString("Result 3 of 3 results"));
        editor.actFindNextExecute();
        QCOMPARE(CurrentPath(editor), std::string("$['a'][0]['id']"));
        editor.actFindPreviousExecute();
        QCOMPARE(CurrentPath(editor), std::string("$['b']['id']"));
        // Show only results: "c", "d" and "e" are hidden; the filter's count says so.
        QTest::mouseClick(bar.btnShowOnlyResults, Qt::LeftButton);
        QCOMPARE(editor.Document().Filter().HiddenCount, 3);
        QTRY_COMPARE(editor.lblNodesCount->text(), QString("Nodes: 8 of 11"));
        const TNodeStore& store = editor.Document().Store();
        QVERIFY(store.Hidden(store.ChildAt(store.RootNode(), 2)));
        QVERIFY(!store.Hidden(store.ChildAt(store.RootNode(), 1)));
        // Copy results: one JSON array in the configured layout.
        QTest::mouseClick(bar.btnCopyResults, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), QString("[1,2,3]"));
        QCOMPARE(AppSettings.Json.queryHistory.front(), std::string("$..id"));
        // Enter keeps the query in the history, newest first, once.
        bar.cbQuery->setEditText("$.c");
        QTest::keyClick(bar.cbQuery->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(bar.lblQueryCount->text(), QString("1 result"));
        QCOMPARE(AppSettings.Json.queryHistory, (std::vector<std::string>{"$.c", "$..id"}));
        QCOMPARE(bar.cbQuery->count(), 2);
        // The find bar takes the query bar's place, and F3 is the find bar's again.
        editor.actFindExecute();
        QVERIFY(!editor.QueryBarShown());
    }

    // A large document is queried on the worker: progress, Cancel, and then a query that ends.
    void WorkerCancel()
    {
        TDocumentJobs::InlineQueryNodes = 0;
        TDocumentJobs::BeforeJobForTests = [](TProgress& progress) {
            while (Hold && !progress.Cancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(900, 600);
        editor.show();
        editor.SetJsonText(R"({"a": [1, 2, 3]})");
        editor.actQueryExecute();
        TQueryBar& bar = *editor.pnlQuery;
        Hold = true;
        bar.cbQuery->setEditText("$.a[?@ > 1]");
        QTRY_VERIFY(editor.Busy() && editor.JobKind() == TJobKind::Query);
        QTRY_VERIFY(editor.pnlProgress->isVisible());
        QVERIFY(bar.cbQuery->isEnabled());  // only the tree is locked
        QTest::mouseClick(editor.btnCancelJob, Qt::LeftButton);
        QVERIFY(WaitForJob(&editor));
        QTRY_COMPARE(bar.lblQueryCount->text(), QString("Query cancelled"));
        QVERIFY(editor.QueryResults().empty());
        QVERIFY(editor.tree->isEnabled());
        Hold = false;
        editor.RunQuery();
        QVERIFY(WaitForJob(&editor));
        QTRY_COMPARE(bar.lblQueryCount->text(), QString("2 results"));
        QCOMPARE(CurrentPath(editor), std::string("$['a'][1]"));
    }
    // Above the query's threshold "Show only results" works out its marks on the worker, as a filter
    // job: its progress, Cancel (the tree as it was), then the marks set and counted.
    void ShowOnlyResultsOnWorker()
    {
        TDocumentJobs::InlineQueryNodes = 0;
        TDocumentJobs::BeforeJobForTests = [](TProgress& progress) {
            while (Hold && !progress.Cancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(900, 600);
        editor.show();
        editor.SetJsonText(R"({"a": [{"id": 1}, {"id": 2}], "b": {"id": 3}, "c": "x", "d": {"e": 1}})");
        editor.actQueryExecute();
        TQueryBar& bar = *editor.pnlQuery;
        bar.cbQuery->setEditText("$..id");
        QTRY_COMPARE(bar.lblQueryCount->text(), QString("3 results"));
        QVERIFY(WaitForJob(&editor));
        const TNodeStore& store = editor.Document().Store();
        Hold = true;
        QTest::mouseClick(bar.btnShowOnlyResults, Qt::LeftButton);
        QVERIFY(editor.Busy() && editor.JobKind() == TJobKind::Filter);
        QVERIFY(editor.Document().Jobs().ShowingOnlyResults());
        QVERIFY(!editor.tree->isEnabled());
        QTRY_VERIFY(editor.pnlProgress->isVisible());
        QVERIFY(editor.lblProgress->text().startsWith("Showing only results"));
        QTest::mouseClick(editor.btnCancelJob, Qt::LeftButton);
        QVERIFY(WaitForJob(&editor));
        QCOMPARE(editor.Document().Filter().HiddenCount, 0);
        QVERIFY(!store.Hidden(store.ChildAt(store.RootNode(), 2)));
        QTRY_COMPARE(editor.lblNodesCount->text(), QString("Nodes: 11"));
        QVERIFY(editor.tree->isEnabled());
        QCOMPARE(editor.QueryResults().size(), size_t(3));
        Hold = false;
        QTest::mouseClick(bar.btnShowOnlyResults, Qt::LeftButton);
        QVERIFY(WaitForJob(&editor));
        QCOMPARE(editor.Document().Filter().HiddenCount, 3);
        QVERIFY(store.Hidden(store.ChildAt(store.RootNode(), 2)));
        QVERIFY(!store.Hidden(store.ChildAt(store.RootNode(), 1)));
        QTRY_COMPARE(editor.lblNodesCount->text(), QString("Nodes: 8 of 11"));
        QVERIFY(editor.tree->isEnabled());
    }
    // The results name nodes: an edit drops them. A small document is queried again and the
    // selection stays where the user was; a large one asks for Enter.
    void EditDropsResults()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(900, 600);
        editor.show();
        editor.SetJsonText(R"({"a": [{"id": 1}, {"id": 2}], "b": {"id": 3}})");
        editor.actQueryExecute();
        TQueryBar& bar = *editor.pnlQuery;
        bar.cbQuery->setEditText("$..[?@.id > 1]");
        QTRY_COMPARE(bar.lblQueryCount->text(), QString("2 results"));
        QCOMPARE(CurrentPath(editor), std::string("$['b']"));
        TJsonDocument& doc = editor.Document();
        const TNodeStore& store = doc.Store();
        const TNodeId a1 = store.ChildAt(store.ChildAt(store.RootNode(), 0), 1);
        editor.miDeleteNode->trigger();
        QVERIFY(editor.QueryResults().empty());
        QTRY_COMPARE(bar.lblQueryCount->text(), QString("1 result"));
        QCOMPARE(editor.QueryResults(), std::vector<TNodeId>{a1});
        const std::string selected = CurrentPath(editor);
        doc.treeNewText(store.ChildAt(a1, 0), 2, "0");
        QTRY_COMPARE(bar.lblQueryCount->text(), QString("No results"));
        QCOMPARE(CurrentPath(editor), selected);
        // Above the worker's threshold the query is not run again by itself.
        TDocumentJobs::InlineQueryNodes = 0;
        bar.cbQuery->setEditText("$.a");
        QTRY_COMPARE(bar.lblQueryCount->text(), QString("1 result"));
        QVERIFY(WaitForJob(&editor));
        doc.treeNewText(store.ChildAt(a1, 0), 2, "5");
        QVERIFY(editor.QueryResults().empty());
        QCOMPARE(bar.lblQueryCount->text(), QString("The document changed: press Enter to run the query again"));
    }
};

QTEST_MAIN(TestQuery)
#include "tst_query.moc"
