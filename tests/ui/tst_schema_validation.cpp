// Schema validation in the editor: the marks in the tree, the error panel and its clicks, F8 and
// Shift+F8, validation again after a change, a schema that cannot be compiled, and the document's
// own "$schema" naming a local file.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include "ShellTestSupport.h"
#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/qt/SchemaPanel.h"
#include "editor/tree/NodePaths.h"
#include "settings/Settings.h"

namespace {

// Gives the selected node as a dotted path from the root, such as "$[3]" for the fourth item of a
// root array, so the tests can compare selections as text instead of node ids.
std::string CurrentPath(TfrmJsonEditor& editor)
{
    return GetNodePath(editor.Document().Store(), editor.tree->CurrentNode(), TJsonPathFormat::jpfDot);
}

// QVERIFY returns only from this helper: when the open fails, the failure is recorded but the
// calling test runs on without the file. The QFile destructor flushes and closes, so the bytes are
// on disk once the call returns.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

// Qt Test runs each private slot as a test of its own, with init() before it and cleanup() after
// it. The folder is the fixture the tests share, while each editor is a local of its test and so
// is gone before cleanup() removes the folder.
class TestSchemaValidation : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TTestFolder> F;

private slots:
    void init()
    {
        F = std::make_unique<TTestFolder>();
        AppSettings.Tree.autoExpandLevelsCount = 1;
    }
    void cleanup() { F.reset(); }

    void MarksPanelAndMovesBetweenErrors()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(800, 600);
        editor.show();
        // Items 1, 3 and 4 are not integers, which makes three errors. The 3 inside the nested
        // array adds none, because "items" looks only at the direct elements: the array itself is
        // what fails.
        editor.SetJsonText(R"([1, "a", 2, [3], "b"])");
        const QString schema = F->Dir.filePath("items.schema.json");
        WriteFile(schema, R"({"items": {"type": "integer"}})");
        std::string error;
        QVERIFY(editor.ValidateAgainstSchemaFile(schema.toStdString(), error));
        TSchemaPanel* panel = editor.SchemaPanel();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->lblStatus->text(), QString("3 errors"));
        QCOMPARE(panel->lstErrors->topLevelItemCount(), 3);
        // The columns are the place in the document, the message, and the place in the schema of
        // the keyword that failed.
        QCOMPARE(panel->lstErrors->topLevelItem(0)->text(0), QString("/1"));
        QCOMPARE(panel->lstErrors->topLevelItem(0)->text(1), QString("Expected an integer, found the string \"a\""));
        QCOMPARE(panel->lstErrors->topLevelItem(0)->text(2), QString("/items/type"));

        // The invalid node's name cell has the mark and the message as its tooltip; a valid one neither.
        const TNodeStore& store = editor.Document().Store();
        const TNodeId root = store.RootNode();
        // Makes sure the root's children can have rows in the model before their indexes are asked
        // for.
        editor.Document().SetNodeExpanded(root, true);
        const QModelIndex bad = editor.tree->JsonModel()->IndexOf(store.ChildAt(root, 1));
        const QModelIndex good = editor.tree->JsonModel()->IndexOf(store.ChildAt(root, 0));
        QVERIFY(bad.isValid());
        QCOMPARE(bad.data(Qt::ToolTipRole).toString(), QString("Expected an integer, found the string \"a\""));
        QVERIFY(!bad.data(Qt::DecorationRole).isNull());
        QVERIFY(good.data(Qt::ToolTipRole).isNull());
        QVERIFY(good.data(Qt::DecorationRole).isNull());
        // The mark belongs to the name column alone; column 1 of the same invalid row must stay
        // without one.
        QVERIFY(editor.tree->JsonModel()->index(bad.row(), 1).data(Qt::DecorationRole).isNull());

        // F8 and Shift+F8 go round the errors in tree order.
        QApplication::setActiveWindow(&editor);
        // Qt gives a widget keyboard focus only in the active window, so activation has to be
        // waited for before setFocus().
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        editor.tree->setFocus();
        QTest::keyClick(editor.tree, Qt::Key_F8);
        QCOMPARE(CurrentPath(editor), std::string("$[1]"));
        QTest::keyClick(editor.tree, Qt::Key_F8);
        QCOMPARE(CurrentPath(editor), std::string("$[3]"));
        QTest::keyClick(editor.tree, Qt::Key_F8);
        QCOMPARE(CurrentPath(editor), std::string("$[4]"));
        // The fourth press wraps from the last error to the first, and Shift+F8 then wraps back
        // from the first to the last.
        QTest::keyClick(editor.tree, Qt::Key_F8);
        QCOMPARE(CurrentPath(editor), std::string("$[1]"));
        QTest::keyClick(editor.tree, Qt::Key_F8, Qt::ShiftModifier);
        QCOMPARE(CurrentPath(editor), std::string("$[4]"));

        // A click on a row of the panel goes to its node.
        QTreeWidget* list = panel->lstErrors;
        const QRect rect = list->visualItemRect(list->topLevelItem(1));
        // visualItemRect() is in viewport coordinates, so the click goes to the viewport and not
        // to the list. The selection stood on $[4], so arriving at $[3] proves that the click
        // moved it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(CurrentPath(editor), std::string("$[3]"));
    }

    void ValidatesAgainAfterAChange()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.show();
        editor.SetJsonText(R"({"id": "12"})");
        const QString schema = F->Dir.filePath("id.schema.json");
        // Each text breaks at most one rule: "12" is present but not an integer, 12 satisfies
        // both, and {} fails only "required", since "properties" ignores absent members.
        WriteFile(schema, R"({"required": ["id"], "properties": {"id": {"type": "integer"}}})");
        std::string error;
        QVERIFY(editor.ValidateAgainstSchemaFile(schema.toStdString(), error));
        TSchemaPanel* panel = editor.SchemaPanel();
        QCOMPARE(panel->lblStatus->text(), QString("1 error"));
        editor.SetJsonText(R"({"id": 12})");
        // Nothing here asks for validation again, so the status is polled while the event loop
        // runs. Passing through "Valid" also ensures that the later "1 error" is a new result and
        // not the first one left standing.
        QTRY_COMPARE(panel->lblStatus->text(), QString("Valid"));
        QCOMPARE(panel->lstErrors->topLevelItemCount(), 0);
        editor.SetJsonText(R"({})");
        QTRY_COMPARE(panel->lblStatus->text(), QString("1 error"));
        QCOMPARE(panel->lstErrors->topLevelItem(0)->text(1), QString("Missing required member \"id\""));
    }

    void AnUnusableSchemaIsRefusedWithTheReason()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.show();
        editor.SetJsonText("[1]");
        const QString schema = F->Dir.filePath("bad.schema.json");
        // The raw string needs the delimiter x because the pattern itself contains )" and would
        // end a plain one early.
        WriteFile(schema, R"x({"pattern": "(?=x)"})x");
        std::string error;
        QVERIFY(!editor.ValidateAgainstSchemaFile(schema.toStdString(), error));
        QVERIFY2(error.find("The pattern \"(?=x)\"") != std::string::npos, error.c_str());
        QVERIFY(!editor.SchemaPanel()->isVisible());
    }

    void TheDocumentsOwnSchemaIsUsedOnOpening()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.show();
        // Both numbers round to the same double, 2^64, so the error appears only if the value and
        // the maximum are compared exactly.
        WriteFile(F->Dir.filePath("local.schema.json"), R"({"properties": {"n": {"maximum": 18446744073709551614}}})");
        const QString document = F->Dir.filePath("doc.json");
        WriteFile(document, R"({"$schema": "local.schema.json", "n": 18446744073709551615})");
        // The schema is named relative to the document and lies beside it. Both files must exist
        // before the load starts, and the panel is polled separately after the job has ended.
        editor.StartLoad(document.toStdString(), TJobKind::Open, nullptr);
        QTRY_VERIFY(!editor.Busy());
        TSchemaPanel* panel = editor.SchemaPanel();
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(panel->lblStatus->text(), QString("1 error"));
        QCOMPARE(panel->lstErrors->topLevelItem(0)->text(1),
                 QString("The number 18446744073709551615 is above the maximum 18446744073709551614"));
    }

    // The schema chosen for a file before, and a file-name pattern of the settings (relative to the
    // configuration file's folder), are used when the file is opened.
    void TheSchemaRememberedForTheFileOrItsPatternIsUsed()
    {
        QDir(QFileInfo(F->ConfigFile()).absolutePath()).mkpath("schemas");
        const QString patternSchema = QFileInfo(F->ConfigFile()).absolutePath() + "/schemas/strings.json";
        WriteFile(patternSchema, R"({"items": {"type": "string"}})");
        const QString chosen = F->Dir.filePath("numbers.schema.json");
        WriteFile(chosen, R"({"items": {"type": "number"}})");
        const QString remembered = F->Dir.filePath("remembered.json");
        const QString matched = F->Dir.filePath("list.strings.json");
        WriteFile(remembered, R"([1, "x"])");
        WriteFile(matched, R"([1, "x", 2])");
        AppSettings.Schemas.Remember(remembered.toStdString(), chosen.toStdString());
        // "list.strings.json" matches this pattern and "remembered.json" does not, so each file
        // gets its schema by a different way.
        AppSettings.Schemas.byPattern = {{"*.strings.json", "schemas/strings.json"}};
        // Under the number schema only "x" fails in [1, "x"]; under the string schema 1 and 2 fail
        // in [1, "x", 2]. The number schema would give the second file one error, so its count
        // shows which schema was used.
        for (const auto& [file, status] : {std::pair{remembered, "1 error"}, std::pair{matched, "2 errors"}}) {
            TEditorFixture f;
            f.Editor.show();
            f.Editor.StartLoad(file.toStdString(), TJobKind::Open, nullptr);
            QTRY_VERIFY(!f.Editor.Busy());
            QTRY_VERIFY(f.Editor.SchemaPanel()->isVisible());
            QCOMPARE(f.Editor.SchemaPanel()->lblStatus->text(), QString(status));
        }
    }
};

QTEST_MAIN(TestSchemaValidation)
#include "tst_schema_validation.moc"
