// The file-changed bar: another program's write, replacement by rename and deletion of an open
// document's file show it; Reload reads the file again, Keep mine keeps the document (modified);
// the program's own saves never show it.
#include "ShellTestSupport.h"

#include <cstdio>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

class TestFileChange : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TMainWindowFixture> F;

    // Another program writes the file in place.
    static void WriteInPlace(const std::string& path, const QByteArray& bytes)
    {
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    // Another program saves the way many editors do: a new file renamed over the old one.
    void ReplaceByRename(const std::string& path, const QByteArray& bytes)
    {
        const std::string temporary = F->Write("other-editor.tmp", bytes);
        QCOMPARE(std::rename(temporary.c_str(), path.c_str()), 0);
    }
    TfrmJsonEditor* OpenSample(std::string& path)
    {
        path = F->Write("doc.json", "{\"v\": 1}");
        OpenFile(F->Window(), path);
        return F->Editor();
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

    // A write in place shows the bar; Keep mine hides it and marks the document modified; the next
    // change shows it again, and Reload reads the file's new text.
    void ChangeInPlaceThenKeepMineThenReload()
    {
        std::string path;
        TfrmJsonEditor* editor = OpenSample(path);
        QVERIFY(editor);
        QVERIFY(!editor->pnlFileChanged->isVisible());
        WriteInPlace(path, "{\"v\": 2}");
        QTRY_VERIFY(editor->pnlFileChanged->isVisible());
        QCOMPARE(editor->lblFileChanged->text(), QString("The file was changed on disk by another program."));
        QVERIFY(editor->btnFileReload->isVisible());
        editor->btnFileKeepMine->click();
        QVERIFY(!editor->pnlFileChanged->isVisible());
        QVERIFY(editor->GetModified());
        QCOMPARE(editor->GetJsonText(), std::string("{\"v\": 1}"));
        QTest::qWait(200);
        QVERIFY(!editor->pnlFileChanged->isVisible());  // the same change is not told twice

        WriteInPlace(path, "{\"v\": 333}");
        QTRY_VERIFY(editor->pnlFileChanged->isVisible());
        QVERIFY(editor->lblFileChanged->text().contains("not saved"));
        editor->btnFileReload->click();
        QCOMPARE(editor->GetJsonText(), std::string("{\"v\": 333}"));
        QVERIFY(!editor->GetModified());
        QVERIFY(!editor->pnlFileChanged->isVisible());
        QCOMPARE(F->Editor(), editor);  // reloaded in its own tab
        QVERIFY(F->Ui.Asked.empty());
    }

    // Replacement by rename (the file's watch is lost with the old file) and deletion are both seen.
    void ReplaceAndDelete()
    {
        std::string path;
        TfrmJsonEditor* editor = OpenSample(path);
        ReplaceByRename(path, "{\"v\": 2}");
        QTRY_VERIFY(editor->pnlFileChanged->isVisible());
        editor->btnFileKeepMine->click();
        // A second replacement: the watch follows the new file.
        ReplaceByRename(path, "{\"v\": 33}");
        QTRY_VERIFY(editor->pnlFileChanged->isVisible());
        editor->btnFileKeepMine->click();
        QVERIFY(QFile::remove(QString::fromStdString(path)));
        QTRY_VERIFY(editor->pnlFileChanged->isVisible());
        QCOMPARE(editor->lblFileChanged->text().left(48), QString("The file was deleted from disk by another progra"));
        QVERIFY(!editor->btnFileReload->isVisible());
        // Saving writes the file anew: the bar goes and the own write says nothing.
        F->Window().SaveDocument(editor);  // a small document is written at once
        QVERIFY(!editor->GetModified());
        QVERIFY(!editor->pnlFileChanged->isVisible());
        QTest::qWait(300);
        QVERIFY(!editor->pnlFileChanged->isVisible());
        QCOMPARE(ReadBytes(path), QByteArray("{\"v\": 1}"));
    }

    // The program's own saves, several in a row, never show the bar; a change after them does.
    void OwnSavesAreNotChanges()
    {
        std::string path;
        TfrmJsonEditor* editor = OpenSample(path);
        for (int i = 0; i < 3; ++i) {
            TypeIntoDocument(editor);
            F->Window().SaveDocument(editor);  // a small document is written at once
            QVERIFY(!editor->GetModified());
        }
        QTest::qWait(400);
        QVERIFY(!editor->pnlFileChanged->isVisible());
        WriteInPlace(path, "[]");
        QTRY_VERIFY(editor->pnlFileChanged->isVisible());
    }
};

QTEST_MAIN(TestFileChange)
#include "tst_file_change.moc"
