// Opening, reloading, saving and filtering off the window's thread: the progress bar and Cancel in the tab, the
// tab locked while the other tabs and the menus work, and closes that wait for a save.
//
// Every job here goes to the worker (the limits for doing small ones at once are set to nothing), and
// a hook holds the worker at its start until the test releases it or the job is cancelled: a slow
// reader or writer without a slow disk.
#include "ShellTestSupport.h"
#include "TreeRows.h"

#include <QDir>
#include <QLineEdit>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QThread>

#include <atomic>
#include <cmath>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"

class TestDocumentJobs : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TFakeUi> FUi;
    std::unique_ptr<TFakeDialogs> FDialogs;
    std::unique_ptr<TfrmMain> FWindow;
    // The worker waits at its start while this is set (and its job not cancelled).
    inline static std::atomic<bool> Hold{false};
    inline static std::atomic<int> Held{0};

    std::string Path(const QString& name) const { return FDir->filePath(name).toStdString(); }
    TfrmJsonEditor* EditorOfFile(const std::string& path) const
    {
        for (int i = 0; i < FWindow->pcDocuments->count(); ++i)
            if (TfrmJsonEditor* editor = FWindow->EditorOfTab(i); editor && editor->GetFileName() == path)
                return editor;
        return nullptr;
    }
    // Opens `path` with the worker let through, and waits until it is open.
    TfrmJsonEditor* OpenNow(const std::string& path)
    {
        Hold = false;
        FWindow->OpenFile(path);
        TfrmJsonEditor* editor = EditorOfFile(path);
        if (!editor || !QTest::qWaitFor([&] { return !editor->Busy(); }, 5000))
            return nullptr;
        return editor;
    }
    static std::string TreeText(TfrmJsonEditor* editor)
    {
        const TJsonDocument& doc = editor->Document();
        return NodeJsonText(doc.Store(), doc.Store().RootNode(), false);
    }
    // (node, depth) for every row.
    static std::vector<std::pair<TNodeId, uint32_t>> RowsOf(const TVisibleRows& rows)
    {
        std::vector<std::pair<TNodeId, uint32_t>> out;
        for (size_t r = 0; r < rows.Size(); ++r)
            out.emplace_back(rows.NodeAt(r), rows.DepthAt(r));
        return out;
    }
    static void HoldTheWorker(TProgress& progress)
    {
        ++Held;
        while (Hold && !progress.Cancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The tab as a user finds it while a job runs: progress shown, its pages locked.
    static bool LockedWithProgress(TfrmJsonEditor* editor)
    {
        return editor->Busy() && editor->pnlProgress->isVisible() && !editor->pageControl->isEnabled();
    }

private slots:
    void initTestCase()
    {
        TDocumentJobs::InlineLoadBytes = 0;
        TDocumentJobs::InlineSaveNodes = 0;
        TDocumentJobs::InlineFilterNodes = 0;
        TDocumentJobs::BeforeJobForTests = HoldTheWorker;
    }

    void init()
    {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
        AppSettings = TAppSettings(FDir->filePath("treebrace.cfg").toStdString());
        AppSettings.Json.generateFormatted = false;
        FUi = std::make_unique<TFakeUi>();
        FDialogs = std::make_unique<TFakeDialogs>();
        FWindow = std::make_unique<TfrmMain>(*FUi, *FDialogs, std::vector<std::string>{});
        QVERIFY(WaitForStartup(*FWindow));
        Held = 0;
    }

    void cleanup()
    {
        Hold = false;
        TDocumentJobs::BeforeJobForTests = HoldTheWorker;
        FWindow.reset();
        FDialogs.reset();
        FUi.reset();
    }

    // An open shows its progress in its own tab; meanwhile the other tab can be edited and the menus
    // work. Cancel leaves no tab and nothing in the recent files; an open let through fills the tab.
    void openWithProgressAndCancel()
    {
        const std::string path = WriteTextFile(*FDir, "a.json", "{\"a\": [1, 2, 3]}");
        TfrmJsonEditor* other = FWindow->ActiveEditor();
        QVERIFY(other);
        Hold = true;
        FWindow->OpenFile(path);
        TfrmJsonEditor* editor = EditorOfFile(path);
        QVERIFY(editor);
        QCOMPARE(FWindow->ActiveEditor(), editor);
        QVERIFY(LockedWithProgress(editor));
        QTRY_COMPARE(Held.load(), 1);
        // Opening the same file again finds the tab that is loading it.
        FWindow->OpenFile(path);
        QCOMPARE(FWindow->pcDocuments->count(), 2);

        // The other tab and the window's commands answer.
        FWindow->pcDocuments->setCurrentWidget(other);
        QVERIFY(other->pageControl->isEnabled());
        TypeIntoDocument(other);
        QVERIFY(other->GetModified());
        FWindow->actFileNew->trigger();
        QCOMPARE(FWindow->pcDocuments->count(), 3);
        // Commands aimed at the loading tab leave it alone.
        FWindow->pcDocuments->setCurrentWidget(editor);
        FWindow->actFileSave->trigger();
        FWindow->actFileReload->trigger();
        QVERIFY(FDialogs->SaveAsked.empty());
        QVERIFY(editor->Busy());

        QTest::mouseClick(editor->btnCancelJob, Qt::LeftButton);
        QTRY_VERIFY(!EditorOfFile(path));
        QCOMPARE(FWindow->pcDocuments->count(), 2);
        QVERIFY(AppSettings.Mru.Files().empty());
        QVERIFY(FUi->Asked.empty());

        editor = OpenNow(path);
        QVERIFY(editor);
        QVERIFY(!editor->pnlProgress->isVisible());
        QVERIFY(editor->pageControl->isEnabled());
        QCOMPARE(TreeText(editor), std::string("{\"a\":[1,2,3]}"));
        QCOMPARE(editor->GetJsonText(), std::string("{\"a\": [1, 2, 3]}"));  // the file's text, for the page Text
        QVERIFY(!editor->GetModified());
        QCOMPARE(FWindow->windowTitle(), QString::fromStdString(DocumentTitle(path, false)));
        QCOMPARE(AppSettings.Mru.Files().front(), path);
    }

    // A file that cannot be read in the background is told as before, and its tab goes.
    void openFailureInTheBackground()
    {
        const std::string path = WriteTextFile(*FDir, "dir.json", "{}");
        QVERIFY(QFile::remove(QString::fromStdString(path)));
        QVERIFY(QDir().mkdir(QString::fromStdString(path)));  // a directory is refused by the read
        const int tabs = FWindow->pcDocuments->count();
        FWindow->OpenFile(path);
        QTRY_COMPARE(FWindow->pcDocuments->count(), tabs);
        QCOMPARE(FUi->Asked.size(), size_t(1));
        QCOMPARE(FUi->Asked[0].Caption, std::string("Cannot read file"));
    }

    // A cancelled reload keeps the document as it was, edits and modified mark included; one let
    // through shows the file's new content.
    void reloadCancelKeepsTheOldContent()
    {
        const std::string path = WriteTextFile(*FDir, "r.json", "[1]");
        TfrmJsonEditor* editor = OpenNow(path);
        QVERIFY(editor);
        editor->Document().treeNewText(editor->Document().Store().ChildAt(editor->Document().Store().RootNode(), 0),
                                       2, "5");
        QVERIFY(editor->GetModified());
        WriteTextFile(*FDir, "r.json", "[2, 3]");

        Hold = true;
        FWindow->actFileReloadExecute();
        QVERIFY(LockedWithProgress(editor));
        editor->CancelJob();
        QTRY_VERIFY(!editor->Busy());
        QCOMPARE(TreeText(editor), std::string("[5]"));
        QVERIFY(editor->GetModified());
        QVERIFY(editor->pageControl->isEnabled());

        Hold = false;
        FWindow->actFileReloadExecute();
        QTRY_VERIFY(!editor->Busy());
        QCOMPARE(TreeText(editor), std::string("[2,3]"));
        QVERIFY(!editor->GetModified());
    }

    // A cancelled save leaves the old bytes and the modified mark; one let through writes the file.
    void saveCancelLeavesTheOldFile()
    {
        const std::string path = WriteTextFile(*FDir, "s.json", "[1, 2]");
        TfrmJsonEditor* editor = OpenNow(path);
        QVERIFY(editor);
        TJsonDocument& doc = editor->Document();
        doc.treeNewText(doc.Store().ChildAt(doc.Store().RootNode(), 1), 2, "7");

        Hold = true;
        FWindow->actFileSave->trigger();
        QVERIFY(LockedWithProgress(editor));
        QCOMPARE(editor->JobKind(), TfrmJsonEditor::TJobKind::Save);
        QVERIFY(editor->lblProgress->text().startsWith("Saving"));
        editor->btnCancelJob->click();
        QTRY_VERIFY(!editor->Busy());
        QCOMPARE(ReadBytes(path), QByteArray("[1, 2]"));
        QVERIFY(editor->GetModified());
        QCOMPARE(QDir(FDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"s.json"});  // no temporary
        QVERIFY(FUi->Asked.empty());

        Hold = false;
        FWindow->actFileSave->trigger();
        QTRY_VERIFY(!editor->Busy());
        QCOMPARE(ReadBytes(path), QByteArray("[1,7]"));
        QVERIFY(!editor->GetModified());
        QCOMPARE(FWindow->pcDocuments->tabText(FWindow->TabOfEditor(editor)), QString("s.json"));
    }

    // Closing a tab, or the window, while its document is being saved waits for the save and then
    // closes; nothing is asked, since the document is saved by then.
    void closesWaitForTheSave()
    {
        const std::string a = WriteTextFile(*FDir, "a.json", "[1]");
        const std::string b = WriteTextFile(*FDir, "b.json", "[2]");
        TfrmJsonEditor* editorA = OpenNow(a);
        TfrmJsonEditor* editorB = OpenNow(b);
        QVERIFY(editorA && editorB);
        for (TfrmJsonEditor* editor : {editorA, editorB}) {
            TJsonDocument& doc = editor->Document();
            doc.treeNewText(doc.Store().ChildAt(doc.Store().RootNode(), 0), 2, "9");
        }

        Hold = true;
        FWindow->pcDocuments->setCurrentWidget(editorA);
        FWindow->actFileSave->trigger();
        QVERIFY(editorA->Busy());
        FWindow->pcDocumentsCloseTabClicked(FWindow->TabOfEditor(editorA));
        QVERIFY(EditorOfFile(a));
        Hold = false;
        QTRY_VERIFY(!EditorOfFile(a));
        QCOMPARE(ReadBytes(a), QByteArray("[9]"));

        // The window: the close is held while b is saved, and goes on by itself afterwards. A is
        // gone; the untitled document of the start is unmodified, so nothing is asked.
        Hold = true;
        FWindow->pcDocuments->setCurrentWidget(editorB);
        FWindow->actFileSave->trigger();
        QVERIFY(editorB->Busy());
        QVERIFY(!FWindow->close());
        QVERIFY(FWindow->isVisible());
        Hold = false;
        QTRY_VERIFY(!FWindow->isVisible());
        QCOMPARE(ReadBytes(b), QByteArray("[9]"));
        QVERIFY(FUi->Asked.empty());
    }

    // "Save file?" answered Yes while the window closes: the save runs in the background and the
    // window closes only once the file is written.
    void closeQuestionSavesBeforeTheWindowGoes()
    {
        const std::string a = WriteTextFile(*FDir, "q.json", "[1]");
        TfrmJsonEditor* editor = OpenNow(a);
        QVERIFY(editor);
        TJsonDocument& doc = editor->Document();
        doc.treeNewText(doc.Store().ChildAt(doc.Store().RootNode(), 0), 2, "4");
        FUi->Answers = {TModalResult::mrYes};
        FDialogs->SaveAnswers = {a};
        Hold = true;
        QVERIFY(!FWindow->close());
        QVERIFY(editor->Busy());
        QVERIFY(FWindow->isVisible());
        Hold = false;
        QTRY_VERIFY(!FWindow->isVisible());
        QCOMPARE(ReadBytes(a), QByteArray("[4]"));
        QCOMPARE(FUi->Asked.size(), size_t(1));
    }

    // While a filter's marks are set over several turns of the event loop the tree stays locked; the
    // model ends with the rows a build from the store gives, whether a change of the store set the
    // rest at once or the parts ran out. (The rules of the parts: tests/core/document_jobs_test.cpp.)
    void filterMarksSetInParts()
    {
        const size_t perTurn = TDocumentJobs::FilterMarksPerTurn;
        TDocumentJobs::FilterMarksPerTurn = 1;
        const std::string path =
            WriteTextFile(*FDir, "p.json", R"({"alpha": 1, "b": {"alpha2": true, "c": [null, "x"]}, "d": [1, 2]})");
        TfrmJsonEditor* editor = OpenNow(path);
        QVERIFY(editor);
        TNodeStore& store = editor->Document().Store();
        auto* model = qobject_cast<TJsonTreeModel*>(editor->tree->model());
        QVERIFY(model);
        const auto hiddenCount = [&] {
            size_t count = 0;
            for (TNodeId n = store.NextInTreeOrder(TNodeStore::Root()); n != NoNode; n = store.NextInTreeOrder(n))
                count += store.Hidden(n) ? 1 : 0;
            return count;
        };
        const auto builtRows = [&] {
            TVisibleRows rows;
            rows.Build(store);
            return RowsOf(rows);
        };
        // One turn of the event loop at a time, until `done`.
        const auto turnUntil = [](const std::function<bool()>& done) {
            for (int i = 0; i < 5000 && !done(); ++i) {
                QCoreApplication::processEvents();
                QThread::msleep(1);
            }
            return done();
        };
        // Half set, then a change of the store: the rest goes in first.
        editor->edFilter->setText("alpha");
        editor->tmrUpdateFilterTimer();
        QVERIFY(turnUntil([&] { return hiddenCount() > 0; }));
        QVERIFY(editor->Busy());
        QVERIFY(hiddenCount() < 8);
        QVERIFY(!editor->tree->isEnabled());
        const TNodeId d = store.ChildAt(store.RootNode(), 2);
        store.SetIntValue(store.ChildAt(d, 0), 7);
        QCOMPARE(hiddenCount(), size_t(8));
        QTRY_VERIFY(!editor->Busy());
        QVERIFY(editor->tree->isEnabled());
        QCOMPARE(RowsOf(model->Rows()), builtRows());
        QCOMPARE(model->rowCount(), 2);
        QTRY_COMPARE(editor->lblNodesCount->text(), QString("Nodes: 2 of 10"));

        // Left to finish by itself: the same as setting the marks at once.
        editor->ClearFilter();
        QVERIFY(turnUntil([&] { return hiddenCount() < 8; }));
        QVERIFY(!editor->tree->isEnabled());
        QTRY_VERIFY(!editor->Busy());
        QVERIFY(editor->tree->isEnabled());
        QCOMPARE(hiddenCount(), size_t(0));
        QCOMPARE(RowsOf(model->Rows()), builtRows());
        QCOMPARE(model->rowCount(), 10);
        TDocumentJobs::FilterMarksPerTurn = perTurn;
    }

    // The filter's walk runs on the worker with the tree locked, the filter box usable and the store
    // untouched; its marks are set when it ends. Typing on restarts it; Cancel, a clear, a change of
    // the store or closing the tab drops it and leaves the tree as it was. Clearing goes the same way.
    // The rows, counters and expansion are those of filtering at once, and filtering again keeps the
    // model's display tree at its size.
    void filterThroughTheWorker()
    {
        const std::string path =
            WriteTextFile(*FDir, "f.json", R"({"alpha": 1, "b": {"alpha2": true, "c": [null, "x"]}, "d": [1, 2]})");
        TfrmJsonEditor* editor = OpenNow(path);
        QVERIFY(editor);
        TNodeStore& store = editor->Document().Store();
        const auto hiddenNodes = [&] {
            std::vector<std::string> names;
            for (TNodeId n = store.NextInTreeOrder(TNodeStore::Root()); n != NoNode; n = store.NextInTreeOrder(n))
                if (store.Hidden(n))
                    names.emplace_back(store.Name(n));
            return names;
        };
        QTRY_COMPARE(editor->lblNodesCount->text(), QString("Nodes: 10"));
        auto* model = qobject_cast<TJsonTreeModel*>(editor->tree->model());
        QVERIFY(model);
        // The rows the model took over from the job are those a build from the store gives.
        const auto builtRows = [&] {
            TVisibleRows rows;
            rows.Build(store);
            return RowsOf(rows);
        };
        const int textPage = editor->pageControl->indexOf(editor->tsText);

        // Held: the tree locked, the filter box not; the panel only once the job lasts. Typing on
        // starts the job again; then it is cancelled by the button, a clear, or a change of the store.
        for (int way = 0; way < 3; ++way) {
            Hold = true;
            Held = 0;
            editor->edFilter->setText("alpha");
            editor->tmrUpdateFilterTimer();
            QCOMPARE(editor->JobKind(), TfrmJsonEditor::TJobKind::Filter);
            QVERIFY(!editor->tree->isEnabled());
            QVERIFY(!editor->pageControl->isTabEnabled(textPage));
            QVERIFY(editor->edFilter->isEnabled() && editor->edFilter->isVisibleTo(editor));
            QVERIFY(!editor->pnlProgress->isVisible());
            QTRY_VERIFY(editor->pnlProgress->isVisible());
            editor->tmrUpdateNodeCountTimer();
            QCOMPARE(editor->lblNodesCount->text(), QString(FilteringCaption));
            QTRY_COMPARE(Held.load(), 1);
            editor->edFilter->setText("alpha2");
            editor->tmrUpdateFilterTimer();
            QTRY_COMPARE(Held.load(), 2);
            QCOMPARE(editor->JobKind(), TfrmJsonEditor::TJobKind::Filter);
            if (way == 0)
                QTest::mouseClick(editor->btnCancelJob, Qt::LeftButton);
            else if (way == 1)
                editor->ClearFilter();
            else
                store.SetExpanded(store.RootNode(), !store.Expanded(store.RootNode()));  // the gate stops the worker first
            QTRY_VERIFY(!editor->Busy());
            QVERIFY(editor->tree->isEnabled() && editor->pageControl->isTabEnabled(textPage));
            QVERIFY(!editor->pnlProgress->isVisible());
            QVERIFY(hiddenNodes().empty());
            QCOMPARE(editor->Document().Filter().HiddenCount, 0);
            QCOMPARE(editor->lblNodesCount->text(), QString("Nodes: 10"));
            // The count's timer follows the marks, not the filter box the job never applied.
            editor->tmrUpdateNodeCountTimer();
            QCOMPARE(editor->lblNodesCount->text(), QString("Nodes: 10"));
        }

        size_t capacity = 0;
        for (int round = 0; round < 2; ++round) {
            Hold = false;
            editor->edFilter->setText("alpha");
            editor->tmrUpdateFilterTimer();
            QTRY_VERIFY(!editor->Busy());
            QCOMPARE(hiddenNodes().size(), size_t(8));
            QCOMPARE(editor->Document().Filter().HiddenCount, 8);
            QTRY_COMPARE(editor->lblNodesCount->text(), QString("Nodes: 2 of 10"));
            // The root and b are hidden: the two matches stand at the top.
            QCOMPARE(model->rowCount(), 2);
            QCOMPARE(store.Name(TJsonTreeModel::NodeOf(model->index(0, 0))), std::string_view("alpha"));
            QCOMPARE(store.Name(TJsonTreeModel::NodeOf(model->index(1, 0))), std::string_view("alpha2"));
            QCOMPARE(RowsOf(model->Rows()), builtRows());
            if (round == 0)
                capacity = model->DisplayTreeCapacity();
            else
                QCOMPARE(model->DisplayTreeCapacity(), capacity);
            if (round == 0) {
                // The same filter again sets nothing and causes no reset: the rows its worker built
                // are not kept for a later one, which builds from the store (b collapsed: alpha2 goes).
                editor->tmrUpdateFilterTimer();
                QCOMPARE(editor->JobKind(), TfrmJsonEditor::TJobKind::Filter);
                QTRY_VERIFY(!editor->Busy());
                const TNodeId b = store.ParentOf(TJsonTreeModel::NodeOf(model->index(1, 0)));
                store.SetExpanded(b, false);
                QCOMPARE(model->rowCount(), 1);
                store.SetExpanded(b, true);
                QCOMPARE(model->rowCount(), 2);
            }

            // Clearing goes through the worker too; every container stays expanded. "Clear filters and
            // go to node" selects its node once the marks are gone.
            const TNodeId alpha2 = TJsonTreeModel::NodeOf(model->index(1, 0));
            if (round == 0) {
                editor->ClearFilter();
            } else {
                editor->tree->setCurrentIndex(model->index(1, 0));
                editor->miClearFiltersGoToNodeClick();
            }
            QCOMPARE(editor->JobKind(), TfrmJsonEditor::TJobKind::Filter);
            QTRY_VERIFY(!editor->Busy());
            if (round == 1) {
                QCOMPARE(store.Selected(), alpha2);
                QCOMPARE(TJsonTreeModel::NodeOf(editor->tree->currentIndex()), alpha2);
                QCOMPARE(TreeParent(model, editor->tree->currentIndex()), model->IndexOf(store.ParentOf(alpha2)));
            }
            QVERIFY(hiddenNodes().empty());
            QCOMPARE(TreeChildCount(model, {}), 1);
            QCOMPARE(model->rowCount(), 10);  // every container expanded: every node has a row
            QCOMPARE(RowsOf(model->Rows()), builtRows());
            QTRY_COMPARE(editor->lblNodesCount->text(), QString("Nodes: 10"));
            for (TNodeId n = store.NextInTreeOrder(TNodeStore::Root()); n != NoNode; n = store.NextInTreeOrder(n))
                if (store.ChildCount(n) > 0)
                    QVERIFY(editor->tree->isExpanded(model->IndexOf(n)));
        }

        // Closing the tab while the filter job runs stops it and closes the tab.
        Hold = true;
        editor->edFilter->setText("alpha");
        editor->tmrUpdateFilterTimer();
        QVERIFY(editor->Busy());
        QPointer<TfrmJsonEditor> closing = editor;
        FWindow->pcDocumentsCloseTabClicked(FWindow->TabOfEditor(editor));
        QTRY_VERIFY(!closing);
        Hold = false;
    }

    // Closing the window while a file opens cancels the open and closes at once.
    void closeDuringALoadCancelsIt()
    {
        const std::string path = WriteTextFile(*FDir, "l.json", "[1]");
        Hold = true;
        FWindow->OpenFile(path);
        QVERIFY(EditorOfFile(path));
        QVERIFY(FWindow->close());
        QVERIFY(!EditorOfFile(path));
        QVERIFY(AppSettings.General.lastOpenFiles.empty());
    }

    // The bar and the text beside it tell the same while a file is read and parsed: the share the
    // bar shows is the one the text's numbers give, to the text's precision.
    void progressBarAndTextAgree_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("done");  // of twice the size: reading first, then parsing
        QTest::addColumn<QString>("step");
        constexpr qint64 MB = 1 << 20;
        QTest::newRow("reading") << 57 * MB << 20 * MB << "Reading";
        QTest::newRow("parsing") << 57 * MB + MB / 2 << 57 * MB + MB / 2 + 25 * MB + MB / 2 << "Parsing";
        QTest::newRow("parsing a small file") << 3 * MB + MB / 3 << 3 * MB + MB / 3 + MB + MB / 5 << "Parsing";
    }

    void progressBarAndTextAgree()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, done);
        QFETCH(QString, step);
        TDocumentJobs::BeforeJobForTests = [size, done](TProgress& progress) {
            progress.SetTotal(uint64_t(2 * size));
            progress.SetDone(uint64_t(done));
            HoldTheWorker(progress);
        };
        const std::string path = WriteTextFile(*FDir, "a.json", "[1]");
        Hold = true;
        FWindow->OpenFile(path);
        TfrmJsonEditor* editor = EditorOfFile(path);
        QVERIFY(editor);
        // Shown within a tick of the panel's timer once the worker holds.
        const QRegularExpression figures(R"(^(\w+): (\d+(\.\d)?) of (\d+(\.\d)?) MB$)");
        QRegularExpressionMatch numbers;
        QTRY_VERIFY((numbers = figures.match(editor->lblProgress->text())).hasMatch() &&
                    numbers.captured(4).toDouble() > 0);
        const QString text = editor->lblProgress->text();
        QCOMPARE(numbers.captured(1), step);
        const double shown = numbers.captured(2).toDouble();
        const double of = numbers.captured(4).toDouble();
        const double unit = numbers.captured(5).isEmpty() ? 1.0 : 0.1;
        const double bar = double(editor->pbProgress->value() - editor->pbProgress->minimum()) /
                           (editor->pbProgress->maximum() - editor->pbProgress->minimum());
        QVERIFY2(std::abs(bar - shown / of) <= unit / of,
                 qPrintable(QString("%1 beside a bar at %2%").arg(text).arg(bar * 100)));
        editor->CancelJob();
        QTRY_VERIFY(!EditorOfFile(path));
    }
};

QTEST_MAIN(TestDocumentJobs)
#include "tst_document_jobs.moc"
