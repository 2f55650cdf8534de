// JSON Lines in the window: the kind from the file's name or the open dialog's filter, shown in the
// status bar; an edit of one line saved; File > Open as... reading the file again as another kind.
#include "ShellTestSupport.h"

#include <QLabel>
#include <QMenu>

namespace {

QString KindShown(TfrmMain& window)
{
    auto* label = window.findChild<QLabel*>("lblDocumentKind");
    return label ? label->text() : QString("(no label)");
}

QAction* OpenAsItem(TfrmMain& window, const QString& text)
{
    auto* menu = window.findChild<QMenu*>("miOpenAs");
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

}  // namespace

class TestJsonLines : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TMainWindowFixture> F;

private slots:
    void init()
    {
        F = std::make_unique<TMainWindowFixture>();
        QVERIFY(F->Start());
    }

    void cleanup() { F.reset(); }

    // A .jsonl file opens as lines; an edit of one line changes that line of the file only.
    void openEditSave()
    {
        const std::string path = F->Write("log.jsonl", "{\"a\": 1}\r\n{\"a\": 2}\r\n{\"a\": 3}\r\n");
        TfrmJsonEditor* editor = F->Open(path);
        QVERIFY(editor);
        QCOMPARE(KindShown(F->Window()), QString("JSON Lines"));
        TJsonDocument& doc = editor->Document();
        const TNodeStore& store = doc.Store();
        QCOMPARE(store.ChildCount(store.RootNode()), 3u);
        const TNodeId second = store.ChildAt(store.RootNode(), 1);
        QCOMPARE(doc.CellDisplayText(second, 0), std::string("line 2"));
        editor->treeCellEdited(store.ChildAt(second, 0), 2, "20");
        QVERIFY(editor->GetModified());
        F->Window().actFileSave->trigger();
        QVERIFY(!editor->GetModified());
        QCOMPARE(ReadBytes(path), QByteArray("{\"a\": 1}\r\n{\"a\":20}\r\n{\"a\": 3}\r\n"));
        QVERIFY(F->Ui.Asked.empty());
    }

    // The open dialog's JSON Lines filter reads any file as lines; the other filters go by the name.
    void openDialogFilter()
    {
        const std::string path = F->Write("export.txt", "1\n2\n");
        F->Dialogs.OpenAnswers = {path};
        F->Dialogs.FilterAnswers = {"JSON Lines (*.jsonl *.ndjson *.jsonlines)"};
        F->Window().actFileOpen->trigger();
        QVERIFY(F->Editor());
        QCOMPARE(F->Editor()->Document().Kind(), TDocumentKind::JsonLines);
        QCOMPARE(KindShown(F->Window()), QString("JSON Lines"));
        QCOMPARE(TfrmMain::KindOfOpenFilter("JSON files (*.json)"), std::optional<TDocumentKind>());
    }

    // File > Open as... reads the file again as the kind chosen; a modified document asks first, and
    // No keeps it as it is. JSON with comments is not offered.
    void openAs()
    {
        const std::string path = F->Write("two.json", "{\"a\":1}\n{\"a\":2}\n");
        TfrmJsonEditor* editor = F->Open(path);
        QVERIFY(editor);
        QCOMPARE(KindShown(F->Window()), QString("JSON"));
        QVERIFY(OpenAsItem(F->Window(), "JSON with comments") == nullptr);
        QAction* asLines = OpenAsItem(F->Window(), "JSON Lines");
        QVERIFY(asLines);
        TJsonDocument& doc = editor->Document();
        editor->treeCellEdited(doc.Store().ChildAt(doc.Store().RootNode(), 0), 2, "5");
        F->Ui.Answers = {TModalResult::mrNo};
        asLines->trigger();
        QCOMPARE(int(F->Ui.Asked.size()), 1);
        QCOMPARE(F->Ui.Asked[0].Caption, std::string("Open as"));
        QCOMPARE(doc.Kind(), TDocumentKind::Json);
        QVERIFY(editor->GetModified());
        F->Ui.Answers = {TModalResult::mrYes};
        asLines->trigger();
        QCOMPARE(doc.Kind(), TDocumentKind::JsonLines);
        QCOMPARE(doc.Store().ChildCount(doc.Store().RootNode()), 2u);
        QVERIFY(!editor->GetModified());
        QCOMPARE(KindShown(F->Window()), QString("JSON Lines"));
        // And back: read as JSON, the first value only.
        OpenAsItem(F->Window(), "JSON")->trigger();
        QCOMPARE(doc.Kind(), TDocumentKind::Json);
        QCOMPARE(KindShown(F->Window()), QString("JSON"));
    }
};

QTEST_MAIN(TestJsonLines)
#include "tst_json_lines.moc"
