// Documents an attacker would open: nesting as deep as the reader allows, strings of many megabytes.
// The editor must keep working on them: no crash in the tree view, no text generation that eats all
// memory, no paint that lays out megabytes, and no edit that builds what cannot be read back.
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTreeView>

#include <string>
#include <vector>

#include "editor/NodeStore.h"
#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"
#include "json/JsonParser.h"
#include "settings/Settings.h"

namespace {

// Records every message box and answers OK.
class TRecordingUi : public IUserInteraction {
public:
    struct TAsked {
        std::string Caption;
        std::string Text;
    };
    std::vector<TAsked> Asked;

    TModalResult MessageDlg(const std::string& caption, const std::string& text, TMsgDlgType,
                            TMsgDlgButtons) override
    {
        Asked.push_back({caption, text});
        return TModalResult::mrOk;
    }
};

std::string DeepArrays(size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// How many levels of the chain of first children the view shows expanded.
int ExpandedChainLength(TJsonTreeView& tree)
{
    int levels = 0;
    for (QModelIndex index = tree.model()->index(0, 0); index.isValid() && tree.isExpanded(index);
         index = tree.model()->index(0, 0, index))
        ++levels;
    return levels;
}

// Makes the view lay out every row from the top, as a resize or a reset does.
void LayOutAgain(TJsonTreeView& tree)
{
    tree.doItemsLayout();
    QApplication::processEvents();
}

}  // namespace

class TstHostileDocuments : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        AppSettings = TAppSettings();
    }

    // QTreeView lays out expanded rows recursively: "All" on a document nested 100,000 levels deep
    // ended the program by stack overflow. The view now opens no more than MaxExpandedLevel() levels.
    void expandAllOnDeepDocument()
    {
        TRecordingUi ui;
        TfrmJsonEditor editor(ui);
        editor.resize(800, 600);
        editor.show();
        editor.SetJsonText(DeepArrays(kJsonMaxDepth));
        editor.tree->setCurrentIndex({});
        editor.miExpandAll->trigger();
        LayOutAgain(*editor.tree);
        QCOMPARE(ExpandedChainLength(*editor.tree), TJsonTreeView::MaxExpandedLevel());
        QCOMPARE(editor.Document().Store().NodeCount(), size_t(kJsonMaxDepth));
        QVERIFY(ui.Asked.empty());  // a command on the whole tree stops quietly at the limit
    }

    // Settings asking to open every level on load crashed on opening the file.
    void autoExpandOnLoadOfDeepDocument()
    {
        AppSettings.Tree.autoExpandLevelsCount = 1000000;
        AppSettings.Tree.autoExpandNodesCount = 1000000000;
        TRecordingUi ui;
        TfrmJsonEditor editor(ui);
        editor.resize(800, 600);
        editor.show();
        editor.SetJsonText(DeepArrays(kJsonMaxDepth));
        LayOutAgain(*editor.tree);
        QCOMPARE(ExpandedChainLength(*editor.tree), TJsonTreeView::MaxExpandedLevel());
    }

    // The user opening one row after the other (arrow clicks, the Right key, the '*' key, a jump to
    // a deep node) must not build the chain that a later layout cannot walk.
    void drillingDownRowByRow()
    {
        TRecordingUi ui;
        TfrmJsonEditor editor(ui);
        editor.resize(800, 600);
        editor.show();
        editor.SetJsonText(DeepArrays(TJsonTreeView::MaxExpandedLevel() + 50));
        const int limit = TJsonTreeView::MaxExpandedLevel();
        QModelIndex index = editor.tree->model()->index(0, 0);
        for (int level = 1; level <= limit + 3; ++level) {
            editor.tree->expand(index);
            QCOMPARE(editor.tree->isExpanded(index), level <= limit);
            index = editor.tree->model()->index(0, 0, index);
        }
        QTRY_COMPARE(ui.Asked.size(), size_t(1));  // one refusal, told once
        QCOMPARE(ui.Asked[0].Caption, std::string("JSON editor"));
        LayOutAgain(*editor.tree);
        QCOMPARE(ExpandedChainLength(*editor.tree), limit);

        // '*' opens a whole subtree through QTreeView::expand, row by row.
        editor.tree->collapseAll();
        editor.tree->setCurrentIndex(editor.tree->model()->index(0, 0));
        QTest::keyClick(editor.tree, Qt::Key_Asterisk);
        LayOutAgain(*editor.tree);
        QCOMPARE(ExpandedChainLength(*editor.tree), limit);

        // scrollTo opens every ancestor of a row.
        editor.tree->collapseAll();
        TNodeStore& store = editor.Document().Store();
        TNodeId deepest = store.RootNode();
        while (store.FirstChild(deepest) != NoNode)
            deepest = store.FirstChild(deepest);
        auto* model = static_cast<TJsonTreeModel*>(editor.tree->model());
        editor.tree->scrollTo(model->IndexOf(deepest));
        LayOutAgain(*editor.tree);
        QVERIFY(ExpandedChainLength(*editor.tree) <= limit);
    }

    // Pasting a 60,000-level array under the deepest node of a 60,000-level document was accepted, and
    // Save then wrote a file the reader refuses. The paste is refused; what Save writes reads back.
    void pasteThatWouldNestTooDeep()
    {
        AppSettings.Json.generateFormatted = false;
        TRecordingUi ui;
        TfrmJsonEditor editor(ui);
        editor.show();
        editor.SetJsonText(DeepArrays(60000));
        TNodeStore& store = editor.Document().Store();
        TNodeId deepest = store.RootNode();
        while (store.FirstChild(deepest) != NoNode)
            deepest = store.FirstChild(deepest);
        auto* model = static_cast<TJsonTreeModel*>(editor.tree->model());
        editor.tree->setCurrentIndex(model->IndexOf(deepest));
        QApplication::clipboard()->setText(QString::fromStdString(DeepArrays(60000)));
        editor.miPasteAsChild->trigger();
        QCOMPARE(ui.Asked.size(), size_t(1));
        QCOMPARE(ui.Asked[0].Caption, std::string("JSON editor"));
        QVERIFY(ui.Asked[0].Text.find("Nesting deeper than 100000 levels") != std::string::npos);
        QCOMPARE(store.NodeCount(), size_t(60000));
        QCOMPARE(editor.GetJsonText(), DeepArrays(60000));
        QVERIFY(ParseJsonText(editor.GetJsonText()) != nullptr);
    }
};

QTEST_MAIN(TstHostileDocuments)
#include "tst_hostile_documents.moc"
