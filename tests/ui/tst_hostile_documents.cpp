// Documents an attacker would open: nesting as deep as the reader allows, strings of many megabytes.
// The editor must keep working on them: no crash in the tree view, no text generation that eats all
// memory, no paint that lays out megabytes, and no edit that builds what cannot be read back.
#include "ShellTestSupport.h"

#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabWidget>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/store/NodeStore.h"
#include "editor/tree/NodePaths.h"
#include "json/JsonParser.h"
#include "TreeRows.h"

namespace {

std::string DeepArrays(size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// How many levels of the chain of first children the view shows expanded.
int ExpandedChainLength(TJsonTreeView& tree)
{
    int levels = 0;
    for (QModelIndex index = tree.model()->index(0, 0); index.isValid() && tree.isExpanded(index);
         index = TreeChild(tree.model(), index, 0))
        ++levels;
    return levels;
}

// Memory-limited tests run again in a child process of their own (a fresh start of this program for
// one test function), so that the address-space limit, and a regression that eats gigabytes, never
// touch the test's own process.
bool InChildProcess()
{
    return qEnvironmentVariableIsSet("TREEBRACE_TEST_CHILD");
}

// Runs the current test function (and data row) in a child process; its failures become ours.
void RunCurrentTestInChildProcess()
{
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        function += ':' + QString::fromLatin1(QTest::currentDataTag());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TREEBRACE_TEST_CHILD", "1");
    env.insert("QTEST_DISABLE_CORE_DUMP", "1");
    env.insert("QTEST_DISABLE_STACK_DUMP", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"-platform", "offscreen", function});
    const bool finished = child.waitForFinished(240000);
    const QByteArray output = child.readAll();
    const bool passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!passed)
        qWarning("child process:\n%s", output.constData());
    QVERIFY2(passed, "the test failed or crashed in its child process");
}

// Lets this process's address space grow by at most `headroom` bytes from now on.
void LimitMemoryGrowth(size_t headroom)
{
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    QVERIFY(pages > 0);
    const rlim_t size = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit limit{size, size};
    QCOMPARE(setrlimit(RLIMIT_AS, &limit), 0);
}

// Makes the view lay out every row from the top, as a resize or a reset does.
void LayOutAgain(TJsonTreeView& tree)
{
    tree.doItemsLayout();
    QApplication::processEvents();
}

// The deepest row of a chain `levels` deep stands at the last level and keeps its text where the
// capped indentation puts it: inside the first column, readable.
void VerifyDeepestRow(TJsonTreeView& tree, int levels)
{
    const QAbstractItemModel* model = tree.model();
    QCOMPARE(model->rowCount(), levels);
    tree.header()->resizeSection(0, (TJsonTreeView::MaxIndentLevel() + 1) * tree.indentation() + 200);
    const QModelIndex deepest = model->index(levels - 1, 0);
    QCOMPARE(deepest.data(TJsonTreeModel::DepthRole).toInt(), levels - 1);
    tree.scrollTo(deepest);
    QApplication::processEvents();
    const QRect cell = tree.visualRect(deepest);
    QVERIFY(cell.isValid());
    const QRect text = TJsonTreeView::TextRect(cell, levels - 1, tree.indentation());
    QCOMPARE(text.left(), cell.left() + (TJsonTreeView::MaxIndentLevel() + 1) * tree.indentation());
    QVERIFY(text.width() > 0);
    QVERIFY(!deepest.data().toString().isEmpty());
}

}  // namespace

class TstHostileDocuments : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainWindowFixture> F;

    // Opens `original` from a file in `window` and adds a child to the root, so that saving must
    // generate the text from the tree. Null when the document did not open.
    TfrmJsonEditor* OpenAndEditInTree(TfrmMain& window, const QString& name, const QByteArray& original,
                                      std::string& path)
    {
        path = F->Write(name, original);
        OpenFile(window, path);
        TfrmJsonEditor* editor = ActiveEditor(window);
        if (!editor)
            return nullptr;
        editor->tree->setCurrentIndex(editor->tree->model()->index(0, 0));
        editor->micAddChild->trigger();  // [[...], ""]: the text is generated from the tree
        return editor;
    }

private slots:
    void init()
    {
        F = std::make_unique<TMainWindowFixture>();
    }
    void cleanup() { F.reset(); }

    // "All" on a document nested 100,000 levels deep once ended the program by stack overflow (the
    // view laid out expanded rows recursively). Every level opens now, nothing recursive in the way.
    void expandAllOnDeepDocument()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(800, 600);
        editor.show();
        editor.SetJsonText(DeepArrays(kJsonMaxDepth));
        editor.tree->setCurrentIndex({});
        editor.miExpandAll->trigger();
        LayOutAgain(*editor.tree);
        QCOMPARE(ExpandedChainLength(*editor.tree), int(kJsonMaxDepth) - 1);
        QCOMPARE(editor.Document().Store().NodeCount(), size_t(kJsonMaxDepth));
        VerifyDeepestRow(*editor.tree, int(kJsonMaxDepth));
        QVERIFY(f.Ui.Asked.empty());
    }

    // A deep row's indentation and expander lie past a narrow first column: nothing of them is painted
    // over the next columns.
    void deepRowPaintsInsideItsCell()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(800, 600);
        editor.show();
        editor.SetJsonText(DeepArrays(100));
        editor.miExpandAll->trigger();
        const QModelIndex deep = editor.tree->model()->index(60, 0);
        QVERIFY(deep.data(TJsonTreeModel::DepthRole).toInt() >= TJsonTreeView::MaxIndentLevel());
        QImage image(1200, 40, QImage::Format_ARGB32);
        image.fill(Qt::magenta);
        {
            QPainter painter(&image);
            QStyleOptionViewItem option;
            option.initFrom(editor.tree->viewport());
            option.widget = editor.tree;
            option.rect = QRect(0, 0, 120, 20);
            option.state |= QStyle::State_Selected;
            editor.tree->itemDelegateForIndex(deep)->paint(&painter, option, deep);
        }
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (x >= 120 || y >= 20)
                    QCOMPARE(image.pixelColor(x, y), QColor(Qt::magenta));
    }

    // A filter expands every node by itself; on nested members that all match, that is every level.
    void filterOnDeepDocument()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(800, 600);
        editor.show();
        std::string text;
        for (size_t i = 0; i < kJsonMaxDepth - 1; ++i)
            text += "{\"k\":";
        text += "1" + std::string(kJsonMaxDepth - 1, '}');
        editor.SetJsonText(text);
        editor.edFilter->setText("k");
        editor.tmrUpdateFilterTimer();
        LayOutAgain(*editor.tree);
        QVERIFY(editor.Document().Filter().Active);
        // The root object has no name "k": hidden, its member stands first. The innermost member
        // holds no container: every level between is open.
        QCOMPARE(ExpandedChainLength(*editor.tree), int(kJsonMaxDepth) - 2);
    }

    // Settings asking to open every level on load crashed on opening the file.
    void autoExpandOnLoadOfDeepDocument()
    {
        AppSettings.Tree.autoExpandLevelsCount = 1000000;
        AppSettings.Tree.autoExpandNodesCount = 1000000000;
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(800, 600);
        editor.show();
        editor.SetJsonText(DeepArrays(kJsonMaxDepth));
        LayOutAgain(*editor.tree);
        QCOMPARE(ExpandedChainLength(*editor.tree), int(kJsonMaxDepth) - 1);
        VerifyDeepestRow(*editor.tree, int(kJsonMaxDepth));
    }

    // The user opening one row after the other (the Right key, the '*' key, a jump to a deep node):
    // every level opens, without a refusal, and the rows stay a readable tree.
    void drillingDownRowByRow()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(800, 600);
        editor.show();
        const int levels = 2000;
        editor.SetJsonText(DeepArrays(levels));
        editor.tree->collapseAll();
        editor.tree->setFocus();
        editor.tree->setCurrentIndex(editor.tree->model()->index(0, 0));
        for (int level = 1; level < levels; ++level) {
            QTest::keyClick(editor.tree, Qt::Key_Right);  // opens the node
            QTest::keyClick(editor.tree, Qt::Key_Down);   // its child
        }
        LayOutAgain(*editor.tree);
        QCOMPARE(ExpandedChainLength(*editor.tree), levels - 1);
        QCOMPARE(editor.tree->currentIndex().row(), levels - 1);
        VerifyDeepestRow(*editor.tree, levels);
        QVERIFY(f.Ui.Asked.empty());

        // '*' opens a whole subtree, through the store in one bracket.
        editor.tree->collapseAll();
        editor.tree->setCurrentIndex(editor.tree->model()->index(0, 0));
        QTest::keyClick(editor.tree, Qt::Key_Asterisk);
        LayOutAgain(*editor.tree);
        QCOMPARE(ExpandedChainLength(*editor.tree), levels - 1);
        QCOMPARE(editor.tree->currentIndex().row(), 0);

        // Going to the deepest node opens its ancestors and makes it current.
        editor.tree->collapseAll();
        TNodeStore& store = editor.Document().Store();
        TNodeId deepest = store.RootNode();
        while (store.FirstChild(deepest) != NoNode)
            deepest = store.FirstChild(deepest);
        QVERIFY(editor.GoToPath(GetNodePath(store, deepest, editor.Document().Options().JsonPathFormat)));
        QCOMPARE(editor.tree->CurrentNode(), deepest);
        QVERIFY(f.Ui.Asked.empty());
    }

    // Pasting a 60,000-level array under the deepest node of a 60,000-level document was accepted, and
    // Save then wrote a file the reader refuses. The paste is refused; what Save writes reads back.
    void pasteThatWouldNestTooDeep()
    {
        AppSettings.Json.generateFormatted = false;
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.show();
        editor.SetJsonText(DeepArrays(60000));
        TNodeStore& store = editor.Document().Store();
        TNodeId deepest = store.RootNode();
        while (store.FirstChild(deepest) != NoNode)
            deepest = store.FirstChild(deepest);
        auto* model = static_cast<TJsonTreeModel*>(editor.tree->model());
        editor.tree->expandAll();  // the deepest node gets a row
        editor.tree->setCurrentIndex(model->IndexOf(deepest));
        QVERIFY(editor.tree->currentIndex().isValid());
        QApplication::clipboard()->setText(QString::fromStdString(DeepArrays(60000)));
        editor.miPasteAsChild->trigger();
        QCOMPARE(f.Ui.Asked.size(), size_t(1));
        QCOMPARE(f.Ui.Asked[0].Caption, std::string("JSON editor"));
        QVERIFY(f.Ui.Asked[0].Text.find("Nesting deeper than " + std::to_string(kJsonMaxDepth) + " levels") != std::string::npos);
        QCOMPARE(store.NodeCount(), size_t(60000));
        QCOMPARE(editor.GetJsonText(), DeepArrays(60000));
        QVERIFY(ParseJsonText(editor.GetJsonText()) != nullptr);
    }

    // The page "Text" shows a document's text. Of a document nested 100,000 levels deep the
    // tab-indented layout takes 10 GB: std::bad_alloc escaped the page change and ended the program.
    // Such a text is far over the text view's limit, and the page change now learns that from a
    // bound counted on the nodes: it shows the placeholder without generating anything, here under
    // a memory limit of 24 MB, and the text is generated only when saving (refused or offered in the
    // compact layout there, below).
    void textPageUnderMemoryLimit_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("deepest") << int(kJsonMaxDepth);
        QTest::newRow("64 MB of indentation") << 8000;
    }
    void textPageUnderMemoryLimit()
    {
        QFETCH(int, depth);
        if (!InChildProcess()) {
            RunCurrentTestInChildProcess();
            return;
        }
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.SetJsonText(DeepArrays(size_t(depth)));
        editor.Document().SetTreeChanged(true);  // an edit in the tree: the text is out of date
        LimitMemoryGrowth(24 * 1024 * 1024);
        editor.pageControl->setCurrentWidget(editor.tsText);
        QVERIFY(f.Ui.Asked.empty());
        QCOMPARE(editor.pageControl->currentWidget(), editor.tsText);
        QVERIFY(editor.TextTooLarge());
        QVERIFY(!editor.TreeChanged());
        QVERIFY(editor.synEdit->isReadOnly());
        QCOMPARE(editor.Document().Store().NodeCount(), size_t(depth));
    }

    // Saving generates the text as well. A deep document's tab-indented text is refused; the user is
    // offered its compact text instead, and declining keeps the file and the modified mark.
    void saveOfDeepDocument()
    {
        // With a memory limit, so that a regression cannot take gigabytes.
        if (!InChildProcess()) {
            RunCurrentTestInChildProcess();
            return;
        }
        AppSettings.Json.generateFormatted = true;
        TfrmMain& window = F->Make();
        QVERIFY(WaitForStartup(window));
        const QByteArray original = QByteArray::fromStdString(DeepArrays(kJsonMaxDepth));
        std::string path;
        TfrmJsonEditor* editor = OpenAndEditInTree(window, "deep.json", original, path);
        QVERIFY(editor);
        QVERIFY(editor->GetModified());
        F->Ui.Asked.clear();
        LimitMemoryGrowth(512 * 1024 * 1024);

        F->Ui.Answers = {TModalResult::mrNo};
        window.actFileSaveExecute();
        QCOMPARE(F->Ui.Asked.size(), size_t(2));
        QCOMPARE(F->Ui.Asked[0].Type, TMsgDlgType::mtConfirmation);
        QVERIFY(F->Ui.Asked[0].Text.find("Save the document in the compact layout?") != std::string::npos);
        QVERIFY(F->Ui.Asked[1].Text.rfind("Failed to generate JSON. \nThe document is nested too deeply", 0) == 0);
        QCOMPARE(ReadBytes(path), original);
        QVERIFY(editor->GetModified());

        F->Ui.Asked.clear();
        F->Ui.Answers = {TModalResult::mrYes};
        window.actFileSaveExecute();
        QCOMPARE(F->Ui.Asked.size(), size_t(1));
        QVERIFY(!editor->GetModified());
        const QByteArray saved = ReadBytes(path);
        QCOMPARE(saved, "[" + original.mid(1, original.size() - 2) + ",\"\"]");
        QVERIFY(ParseJsonText(saved.toStdString()) != nullptr);
        QVERIFY(AppSettings.Json.generateFormatted);  // the setting is left as it was
    }

    // Save writes the text from the tree straight into the file, a piece at a time: the tab-indented
    // text of 8000 nested arrays (64 MB) is saved within 24 MB of memory growth, where generating it
    // whole ran out of memory (and was then told as "Not enough memory", with the file kept).
    void saveStreamsWithinLittleMemory()
    {
        if (!InChildProcess()) {
            RunCurrentTestInChildProcess();
            return;
        }
        AppSettings.Json.generateFormatted = true;
        TfrmMain& window = F->Make();
        QVERIFY(WaitForStartup(window));
        const QByteArray original = QByteArray::fromStdString(DeepArrays(8000));
        std::string path;
        TfrmJsonEditor* editor = OpenAndEditInTree(window, "deep8000.json", original, path);
        QVERIFY(editor);
        QVERIFY(editor->GetModified());
        const TJsonDocument& document = editor->Document();
        const std::string expected = document.GetNodeJsonText(document.Store().RootNode());
        QVERIFY(expected.size() > 64u * 1000 * 1000);
        F->Ui.Asked.clear();
        LimitMemoryGrowth(24 * 1024 * 1024);

        window.actFileSaveExecute();
        QCOMPARE(F->Ui.Asked.size(), size_t(0));
        QVERIFY(!editor->GetModified());
        // The file, compared a piece at a time (a whole copy would not fit).
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(size_t(file.size()), expected.size());
        for (size_t at = 0; at < expected.size(); at += 1 << 20) {
            const QByteArray piece = file.read(1 << 20);
            QVERIFY(std::string_view(piece.constData(), size_t(piece.size())) ==
                    std::string_view(expected).substr(at, 1 << 20));
        }
    }

    // Opening a file whose tree does not fit in memory ends in "Not enough memory", and the other
    // tabs stay as they were. Freeing the part of the tree read so far once made a list of all its
    // nodes, which could fail in the reader's destructor and end the program, unsaved edits and all
    // (oom_tests ReadOutOfMemory shows that fault for certain; whether an address-space limit hits it
    // depends on how much room is left at the failure). Here: the whole road of an open.
    void openOutOfMemoryKeepsOtherTabs()
    {
        if (!InChildProcess()) {
            RunCurrentTestInChildProcess();
            return;
        }
        TfrmMain& window = F->Make();
        QVERIFY(WaitForStartup(window));
        std::string editedPath;
        TfrmJsonEditor* edited = OpenAndEditInTree(window, "edited.json", "{\"kept\": [1, 2]}", editedPath);
        QVERIFY(edited);
        QVERIFY(edited->GetModified());
        const TJsonDocument& document = edited->Document();
        const std::string editedText = document.GetNodeJsonText(document.Store().RootNode());
        // Eight million numbers: some 300 MB of nodes, in 16 MB of text.
        QByteArray big;
        big.reserve(16 * 1024 * 1024 + 2);
        big += '[';
        for (int i = 0; i < 8 * 1024 * 1024 - 1; ++i)
            big += "1,";
        big += "1]";
        const std::string bigPath = F->Write("big.json", big);
        big = QByteArray();
        const int tabs = Tabs(window)->count();
        F->Ui.Asked.clear();
        LimitMemoryGrowth(160 * 1024 * 1024);

        OpenFile(window, bigPath);
        QTRY_VERIFY_WITH_TIMEOUT(!F->Ui.Asked.empty(), 120000);
        QCOMPARE(F->Ui.Asked.size(), size_t(1));
        QVERIFY2(F->Ui.Asked[0].Text.find(FailureReason(std::bad_alloc())) != std::string::npos, F->Ui.Asked[0].Text.c_str());
        QTRY_COMPARE(Tabs(window)->count(), tabs);
        QCOMPARE(EditorOfTab(window, Tabs(window)->indexOf(edited)), edited);
        QVERIFY(edited->GetModified());
        QCOMPARE(document.GetNodeJsonText(document.Store().RootNode()), editedText);
    }

    // A value of megabytes: every paint laid the whole string out to elide it (a 50 MiB string never
    // showed). The view gets a bounded start of the value, cut at a character boundary, while
    // copying and the document keep the whole value, and the in-place editor opens read-only with
    // the start of the value and commits nothing, so the value is never cut short.
    void hugeStringIsShownByItsStart()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(800, 600);
        editor.show();
        // Characters of one to four bytes, so that a cut at a fixed byte count falls inside one.
        const std::string unit = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
        std::string value;
        while (value.size() < 16 * 1024 * 1024)
            value += unit;
        editor.SetJsonText("{\"big\": \"" + value + "\", \"" + value + "\": 1}");
        QApplication::processEvents();
        QAbstractItemModel* model = editor.tree->model();
        editor.tree->expand(model->index(0, 0));
        const QModelIndex member = TreeChild(model, model->index(0, 0), 0);

        const auto checkShown = [&](const QModelIndex& index, int role) {
            const QString shown = index.data(role).toString();
            const QByteArray bytes = shown.toUtf8();
            QVERIFY(size_t(bytes.size()) <= TJsonDocument::MaxCellDisplayBytes + 3);
            QVERIFY(!shown.contains(QChar::ReplacementCharacter));
            QVERIFY(shown.endsWith(QChar(0x2026)));
            QVERIFY(value.compare(0, size_t(bytes.size()) - 3, bytes.constData(), size_t(bytes.size()) - 3) == 0);
        };
        checkShown(member.siblingAtColumn(2), Qt::DisplayRole);
        checkShown(member.siblingAtColumn(2), Qt::EditRole);
        checkShown(TreeChild(model, model->index(0, 0), 1), Qt::DisplayRole);  // a name just as long
        QCOMPARE(member.siblingAtColumn(1).data().toString(), KindText(jkString));
        QVERIFY(editor.tree->viewport()->grab().width() > 0);  // paints at once

        // The in-place editor: read-only, bounded, and closing it leaves the value whole.
        editor.tree->setCurrentIndex(member.siblingAtColumn(2));
        editor.tree->edit(member.siblingAtColumn(2));
        auto* memo = editor.tree->findChild<QPlainTextEdit*>();
        QVERIFY(memo);
        QVERIFY(memo->isReadOnly());
        QVERIFY(memo->toPlainText().size() < 8192);
        QVERIFY(memo->toPlainText().contains("too long to edit in the tree"));
        QTest::keyClick(memo, Qt::Key_Return);
        QApplication::processEvents();
        QVERIFY(!editor.tree->IsEditing());
        const TNodeStore& store = editor.Document().Store();
        const TNodeId node = TJsonTreeModel::NodeOf(member);
        QVERIFY(store.StringValue(node) == value);
        QVERIFY(!editor.GetModified());

        // Copying takes the whole value.
        AppSettings.Json.generateFormatted = false;
        editor.miCopyNode->trigger();
        QCOMPARE(QApplication::clipboard()->text().toUtf8().size(), qsizetype(value.size() + 2));
    }
};

QTEST_MAIN(TstHostileDocuments)
#include "tst_hostile_documents.moc"
