// The document editor widget: loading files, the two views kept in step through page changes,
// the too-large placeholder, the marks, and tree commands reached through the popup menu.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <Qsci/qsciscintilla.h>

#include "ShellTestSupport.h"
#include "TreeRows.h"
#include "editor/document/TextViewLines.h"
#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/FormJsonEditorChangeParentDialog.h"
#include "editor/qt/FormJsonEditorCloneCount.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"
#include "settings/Settings.h"

namespace {

// The bytes the text view holds (QScintilla's, or the text waiting for the page "Text" to be shown).
std::string ViewText(TfrmJsonEditor& editor)
{
    return editor.TextViewContent();
}

// The bytes QScintilla itself holds.
std::string WidgetText(const TfrmJsonEditor& editor)
{
    const long length = editor.synEdit->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const auto* bytes =
        reinterpret_cast<const char*>(editor.synEdit->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    return length > 0 ? std::string(bytes, size_t(length)) : std::string();
}

QModelIndex IndexOfPath(TfrmJsonEditor& editor, std::initializer_list<int> rows)
{
    QAbstractItemModel* model = editor.tree->model();
    QModelIndex index;
    for (int row : rows)
        index = TreeChild(model, index, row);
    return index;
}

QString CellText(TfrmJsonEditor& editor, std::initializer_list<int> rows, int column)
{
    return IndexOfPath(editor, rows).siblingAtColumn(column).data().toString().trimmed();
}

void SelectRow(TfrmJsonEditor& editor, std::initializer_list<int> rows)
{
    editor.tree->setCurrentIndex(IndexOfPath(editor, rows));
}

// The node count label's text as the core words it (NodeCountText): `total` nodes, of which `shown`
// pass the filter when one is set.
QString NodeCountLabel(int32_t total, std::optional<int32_t> shown = std::nullopt)
{
    TJsonEditorFilter counted;
    counted.NodeCount = total;
    counted.Active = shown.has_value();
    counted.HiddenCount = shown ? total - *shown : 0;
    return QString::fromStdString(NodeCountText(counted));
}

// A user's edit of the text view: keystrokes at the end of the text.
void TypeAtEnd(TfrmJsonEditor& editor, const QString& keys)
{
    editor.synEdit->setFocus();
    editor.synEdit->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClicks(editor.synEdit->viewport(), keys);
}

// A Scintilla style's colour (0xBBGGRR) as a QColor.
QColor StyleColour(QsciScintilla* view, unsigned int message, int style)
{
    const long bgr = view->SendScintilla(message, (unsigned long)style);
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

QPalette DarkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    dark.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::Text, QColor(0xE8, 0xE8, 0xE8));
    dark.setColor(QPalette::Highlight, QColor(0x3D, 0x6E, 0xA8));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xE0, 0xE0, 0xE0));
    return dark;
}
}  // namespace

class TestJsonEditor : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TTestFolder> F;

private slots:
    void init() { F = std::make_unique<TTestFolder>(); }
    void cleanup() { F.reset(); }

    // The editor starts on the page "Tree" with an empty tree, no marks, and the form's layout.
    void StartsEmptyOnTreePage()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        QCOMPARE(editor.windowTitle(), QString("JSON editor"));
        QCOMPARE(editor.pageControl->currentWidget(), editor.tsTree);
        QCOMPARE(editor.pageControl->tabPosition(), QTabWidget::West);
        QCOMPARE(editor.pageControl->tabText(0), QString("Tree"));
        QCOMPARE(editor.pageControl->tabText(1), QString("Text"));
        QCOMPARE(editor.tree->model()->rowCount(), 0);
        QVERIFY(!editor.GetModified());
        QVERIFY(!editor.TreeChanged() && !editor.TextChanged() && !editor.TextTooLarge());
        QCOMPARE(editor.pnlBottom->maximumHeight(), 30);
        QCOMPARE(editor.tree->header()->sectionSize(0), 200);
        QCOMPARE(editor.tree->header()->sectionSize(1), 70);
        QCOMPARE(editor.tree->model()->headerData(0, Qt::Horizontal).toString(), QString("Node path"));
        QVERIFY(f.Ui.Asked.empty());
    }

    // A dark desktop palette: both views show light text on a dark ground, and every JSON part of the
    // text view stands out from its ground; a theme switched while the editor is open applies at once.
    void FollowsADarkPalette()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.SetJsonText("{\"a\": [10, \"text\", true, null]}");
        editor.pageControl->setCurrentWidget(editor.tsText);  // the text goes into the view with its colours
        const QColor lightGround = StyleColour(editor.synEdit, QsciScintillaBase::SCI_STYLEGETBACK, 0);
        QVERIFY(lightGround.lightnessF() > 0.5);

        editor.setPalette(DarkPalette());
        QVERIFY(editor.tree->palette().color(QPalette::Base).lightnessF() < 0.5);
        QVERIFY(editor.tree->palette().color(QPalette::Text).lightnessF() > 0.5);
        const int styles[] = {QsciScintillaBase::STYLE_DEFAULT, 0, 1, 2, 4, 5, 8, 11};
        for (const int style : styles) {
            const QColor fore = StyleColour(editor.synEdit, QsciScintillaBase::SCI_STYLEGETFORE, style);
            const QColor back = StyleColour(editor.synEdit, QsciScintillaBase::SCI_STYLEGETBACK, style);
            QVERIFY2(back.lightnessF() < 0.5, qPrintable(QString("style %1").arg(style)));
            QVERIFY2(fore.lightnessF() - back.lightnessF() > 0.4, qPrintable(QString("style %1").arg(style)));
        }

        QVERIFY(StyleColour(editor.synEdit, QsciScintillaBase::SCI_STYLEGETBACK, QsciScintillaBase::STYLE_LINENUMBER)
                    .lightnessF()
                < 0.5);
        // Back to a light palette: dark text on a light ground again.
        editor.setPalette(QPalette(QColor(0xEF, 0xEF, 0xEF), QColor(0xFF, 0xFF, 0xFF)));
        QVERIFY(StyleColour(editor.synEdit, QsciScintillaBase::SCI_STYLEGETBACK, 0).lightnessF() > 0.5);
        QVERIFY(StyleColour(editor.synEdit, QsciScintillaBase::SCI_STYLEGETFORE, 0).lightnessF() < 0.5);
    }

    // Loading a file fills both views and leaves the document unmodified, although clearing the old
    // tree marked it.
    void LoadFileFillsBothViews()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.SetJsonText("[1]");
        editor.SetJsonText("[2]");
        QVERIFY(editor.GetModified());
        const QByteArray text = "{\"a\": [10, \"a\", null], \"b\": 2.50}";
        const std::string path = F->Write("good.json", text);
        QVERIFY(editor.LoadFile(path));
        QVERIFY(f.Ui.Asked.empty());
        QCOMPARE(editor.GetFileName(), path);
        QVERIFY(editor.HasFile());
        QVERIFY(!editor.GetModified());
        QVERIFY(!editor.TreeChanged() && !editor.TextChanged() && !editor.TextTooLarge());
        QCOMPARE(ViewText(editor), text.toStdString());
        QCOMPARE(editor.GetJsonText(), text.toStdString());
        QCOMPARE(CellText(editor, {0}, 0), QString("root"));
        QCOMPARE(CellText(editor, {0}, 1), KindText(jkObject));
        QCOMPARE(CellText(editor, {0, 0, 0}, 0), QString("[0]"));
        QCOMPARE(CellText(editor, {0, 0, 0}, 2), QString("10"));
        QCOMPARE(CellText(editor, {0, 1}, 2), QString("2.5"));
        // Auto-expansion with the default budget opened the small document.
        QVERIFY(editor.tree->isExpanded(IndexOfPath(editor, {0})));
        QVERIFY(editor.tree->isExpanded(IndexOfPath(editor, {0, 0})));
        QCOMPARE(editor.tree->currentIndex(), IndexOfPath(editor, {0}));
    }

    void LoadFileFailures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // empty: the name is not created as a file
        QTest::addColumn<bool>("makeDir");
        QTest::newRow("missing") << "missing.json" << QByteArray() << false;
        QTest::newRow("empty file") << "empty.json" << QByteArray("") << false;
        QTest::newRow("directory") << "adir" << QByteArray() << true;
    }

    // A file that cannot be read is refused with "Cannot read file" and the reason; the name stays set.
    void LoadFileFailures()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, makeDir);
        std::string path = F->Dir.filePath(name).toStdString();
        if (makeDir)
            QDir(F->Dir.path()).mkdir(name);
        else if (name == "empty.json")
            path = F->Write(name, content);
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.SetJsonText("{\"kept\": 1}");
        QVERIFY(!editor.LoadFile(path));
        QCOMPARE(f.Ui.Asked.size(), size_t(1));
        QCOMPARE(f.Ui.Asked[0].Caption, std::string("Cannot read file"));
        QCOMPARE(f.Ui.Asked[0].Text, "Failed to read " + path + "\n" + DocumentReadFailure(path));
        QVERIFY(f.Ui.Asked[0].Type == TMsgDlgType::mtWarning);
        QCOMPARE(editor.GetFileName(), path);
        QVERIFY(editor.HasFile());
        QCOMPARE(CellText(editor, {0, 0}, 0), QString("kept"));
    }

    void InvalidJsonShownAsText_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("syntax error") << QByteArray("{\"a\": [1, 2}");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"a\": 1}");
        QTest::newRow("repeated member") << QByteArray("{\"a\": 1, \"a\": 2}");
        QTest::newRow("whitespace only") << QByteArray(" \n\t ");
    }

    // A file that does not parse loads as text only: the page "Text" shows it with the message, the
    // old tree stays, and LoadFile still succeeds without marking the document.
    void InvalidJsonShownAsText()
    {
        QFETCH(QByteArray, content);
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.SetJsonText("{\"old\": true}");
        const std::string path = F->Write("bad.json", content);
        QVERIFY(editor.LoadFile(path));
        QCOMPARE(f.Ui.Asked.size(), size_t(1));
        QCOMPARE(f.Ui.Asked[0].Caption, std::string("Text parsing failed"));
        QVERIFY(f.Ui.Asked[0].Text.rfind("Could not parse text as JSON.\n", 0) == 0);
        QCOMPARE(f.Ui.Asked[0].Text, "Could not parse text as JSON.\n" + DocumentParseFailure(path));
        QCOMPARE(editor.pageControl->currentWidget(), editor.tsText);
        QCOMPARE(ViewText(editor), content.toStdString());
        QCOMPARE(CellText(editor, {0, 0}, 0), QString("old"));
        QVERIFY(!editor.GetModified());
        // Saving now writes exactly the bytes shown.
        QCOMPARE(editor.GetJsonText(), content.toStdString());
        // The old tree is not the document: going to the tree parses the text again and stays on
        // the text with the message, rather than showing the old tree as the file's content.
        QVERIFY(editor.TextChanged());
        editor.pageControl->setCurrentWidget(editor.tsTree);
        QCOMPARE(f.Ui.Asked.size(), size_t(2));
        QCOMPARE(f.Ui.Asked[1].Caption, std::string("Text parsing failed"));
        QCOMPARE(editor.pageControl->currentWidget(), editor.tsText);
        QVERIFY(!editor.GetModified());
    }

    // Edits in the text view are the user's: they mark the document and the tree out of date; a page
    // change re-parses them, and the next visit of "Text" shows text generated from the tree.
    void TextRoundTripThroughPageChanges()
    {
        AppSettings.Json.generateFormatted = false;
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.SetJsonText("[1, 2]");
        editor.ClearModified();
        QVERIFY(!editor.TextChanged());

        editor.pageControl->setCurrentWidget(editor.tsText);
        QCOMPARE(ViewText(editor), std::string("[1, 2]"));  // nothing pending: the text stays as typed
        editor.synEdit->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        editor.synEdit->SendScintilla(QsciScintillaBase::SCI_CHARLEFT);
        TypeAtEnd(editor, "");
        editor.synEdit->setCursorPosition(0, 5);
        QTest::keyClicks(editor.synEdit->viewport(), ", 3");
        QCOMPARE(ViewText(editor), std::string("[1, 2, 3]"));
        QVERIFY(editor.TextChanged());
        QVERIFY(editor.GetModified());
        // Saving before the page change writes the text as typed.
        QCOMPARE(editor.GetJsonText(), std::string("[1, 2, 3]"));

        editor.pageControl->setCurrentWidget(editor.tsTree);
        QVERIFY(f.Ui.Asked.empty());
        QVERIFY(!editor.TextChanged());
        QCOMPARE(TreeChildCount(editor.tree->model(), IndexOfPath(editor, {0})), 3);
        QCOMPARE(CellText(editor, {0, 2}, 2), QString("3"));

        editor.pageControl->setCurrentWidget(editor.tsText);
        QCOMPARE(ViewText(editor), std::string("[1,2,3]"));  // regenerated, compact
        QVERIFY(!editor.TreeChanged());
    }

    // An edit that breaks the JSON keeps the user on the page "Text" with the edit intact; the next
    // page change after a fix rebuilds the tree.
    void InvalidTextEditStaysOnTextPage()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.SetJsonText("{\"a\": 1}");
        editor.pageControl->setCurrentWidget(editor.tsText);
        editor.synEdit->setFocus();
        editor.synEdit->setCursorPosition(0, 7);
        QTest::keyClicks(editor.synEdit->viewport(), ",");
        const std::string broken = ViewText(editor);
        QCOMPARE(broken, std::string("{\"a\": 1,}"));

        editor.pageControl->setCurrentWidget(editor.tsTree);
        QCOMPARE(f.Ui.Asked.size(), size_t(1));
        QCOMPARE(f.Ui.Asked[0].Caption, std::string("Text parsing failed"));
        QCOMPARE(editor.pageControl->currentWidget(), editor.tsText);
        QCOMPARE(ViewText(editor), broken);
        QVERIFY(editor.TextChanged());
        QCOMPARE(CellText(editor, {0, 0}, 0), QString("a"));

        editor.synEdit->setCursorPosition(0, 8);
        QTest::keyClicks(editor.synEdit->viewport(), "\"b\":2");
        editor.pageControl->setCurrentWidget(editor.tsTree);
        QCOMPARE(f.Ui.Asked.size(), size_t(1));
        QCOMPARE(editor.pageControl->currentWidget(), editor.tsTree);
        QCOMPARE(CellText(editor, {0, 1}, 0), QString("b"));
    }

    // The text view takes texts up to 10485760 bytes; a longer one gives the read-only placeholder,
    // and the document text is then generated from the tree.
    void TooLargeTextGivesPlaceholder()
    {
        AppSettings.Json.generateFormatted = false;
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        const size_t limit = 10485760;
        const std::string fits = "[\"" + std::string(limit - 4, 'x') + "\"]";
        QCOMPARE(fits.size(), limit);
        editor.SetJsonText(fits);
        QVERIFY(!editor.TextTooLarge());
        QVERIFY(ViewText(editor) == fits);
        editor.pageControl->setCurrentWidget(editor.tsText);
        QVERIFY(ViewText(editor) == fits);  // one long line: shown wrapped, but the text is the view's

        const std::string tooLong = "[ \"" + std::string(limit - 4, 'x') + "\"]";
        QCOMPARE(tooLong.size(), limit + 1);
        editor.SetJsonText(tooLong);
        QVERIFY(editor.TextTooLarge());
        QVERIFY(editor.synEdit->isReadOnly());
        QVERIFY(!editor.TextViewWrapped());
        QCOMPARE(WidgetText(editor), std::string("[FILE TOO LARGE USE TEXT VIEW, SWITCH TO THE TREE VIEW]"));
        QVERIFY(!editor.TextChanged());
        QCOMPARE(editor.GetJsonText(), fits);  // generated compactly from the tree
        QVERIFY(f.Ui.Asked.empty());
    }

    // The text view is filled when the page "Text" is shown, not when a document is opened or its
    // tree edited on the page "Tree": QScintilla stays empty meanwhile and what is saved is the same.
    // An edit on the page "Text" is saved exactly as typed.
    void TextViewFilledOnlyWhenShown()
    {
        AppSettings.Json.generateFormatted = false;
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.show();
        const QByteArray text = "{\"a\": [1, 2]}";
        QVERIFY(editor.LoadFile(F->Write("lazy.json", text)));
        QVERIFY(editor.TextViewPending());
        QCOMPARE(editor.synEdit->length(), 0);
        QCOMPARE(editor.GetJsonText(), text.toStdString());

        SelectRow(editor, {0, 0, 1});
        editor.miDeleteNode->trigger();
        QVERIFY(editor.TreeChanged());
        editor.pageControl->setCurrentWidget(editor.tsText);
        QVERIFY(!editor.TextViewPending());
        QCOMPARE(WidgetText(editor), std::string("{\"a\":[1]}"));

        editor.synEdit->setFocus();
        editor.synEdit->setCursorPosition(0, 7);
        QTest::keyClicks(editor.synEdit->viewport(), ", 5");
        QVERIFY(editor.TextChanged());
        const std::string saved = F->Dir.filePath("lazy-saved.json").toStdString();
        QVERIFY(editor.SaveFile(saved, "Save"));
        QFile file(QString::fromStdString(saved));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{\"a\":[1, 5]}"));

        editor.pageControl->setCurrentWidget(editor.tsTree);
        QCOMPARE(TreeChildCount(editor.tree->model(), IndexOfPath(editor, {0, 0})), 2);
        // A new text while the tree is shown empties QScintilla and waits again.
        editor.SetJsonText("[true]");
        QVERIFY(editor.TextViewPending());
        QCOMPARE(editor.synEdit->length(), 0);
        QCOMPARE(editor.GetJsonText(), std::string("[true]"));
        QVERIFY(f.Ui.Asked.empty());
    }

    // A text with a line too long for QScintilla to lay out quickly (a compact file) is shown
    // wrapped and read-only under a note; the view's text, and so what is saved, is the text itself.
    // "Edit as indented text" replaces it by the tab-indented text (the document then counts as
    // modified); "Edit as it is" puts the one line into QScintilla unchanged.
    void OneLineTextShownWrapped()
    {
        AppSettings.Json.generateFormatted = false;
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        std::string text = "[";
        for (int i = 0; i < 6000; ++i)
            text += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + ",\"name\":\"n\xC3\xA9" + std::to_string(i) + "\"}";
        text += "]";
        QVERIFY(text.size() > MaxEditableLineBytes);
        QVERIFY(editor.LoadFile(F->Write("oneline.json", QByteArray::fromStdString(text))));
        editor.pageControl->setCurrentWidget(editor.tsText);
        QVERIFY(editor.TextViewWrapped());
        QVERIFY(editor.synEdit->isReadOnly());
        QVERIFY(editor.pnlLongLines->isVisibleTo(&editor));
        QVERIFY(editor.btnEditIndented->isEnabled());
        QVERIFY(editor.synEdit->lines() > int(text.size() / LongLineDisplayBytes));
        QVERIFY(ViewText(editor) == text);
        QVERIFY(editor.GetJsonText() == text);
        editor.pageControl->setCurrentWidget(editor.tsTree);
        editor.pageControl->setCurrentWidget(editor.tsText);
        QVERIFY(editor.TextViewWrapped());
        QVERIFY(!editor.GetModified());
        QVERIFY(f.Ui.Asked.empty());

        editor.btnEditIndented->click();
        QVERIFY(f.Ui.Asked.empty());
        QVERIFY(!editor.TextViewWrapped());
        QVERIFY(!editor.pnlLongLines->isVisibleTo(&editor));
        QVERIFY(!editor.synEdit->isReadOnly());
        const std::string indented = WidgetText(editor);
        QVERIFY(indented.starts_with("[\n\t{\n\t\t\"id\": 0,\n\t\t\"name\": \"n\xC3\xA9" "0\"\n\t},"));
        QVERIFY(editor.GetJsonText() == indented);
        QVERIFY(editor.GetModified());
        QVERIFY(!editor.TextChanged() && !editor.TreeChanged());
        editor.pageControl->setCurrentWidget(editor.tsTree);
        QVERIFY(f.Ui.Asked.empty());

        // As it is: the one line in QScintilla, editable.
        QVERIFY(editor.LoadFile(F->Write("oneline.json", QByteArray::fromStdString(text))));
        editor.pageControl->setCurrentWidget(editor.tsText);
        QVERIFY(editor.TextViewWrapped());
        editor.btnEditAsIs->click();
        QVERIFY(!editor.TextViewWrapped());
        QVERIFY(!editor.synEdit->isReadOnly());
        QVERIFY(WidgetText(editor) == text);
        QVERIFY(!editor.GetModified());

        // A long line that is not JSON: shown wrapped with the message; it cannot be indented.
        f.Ui.Asked.clear();
        editor.pageControl->setCurrentWidget(editor.tsTree);
        const std::string unclosed = text.substr(0, text.size() - 1);
        editor.SetJsonText(unclosed);
        QCOMPARE(f.Ui.Asked.size(), size_t(1));
        QCOMPARE(editor.pageControl->currentWidget(), editor.tsText);
        QVERIFY(editor.TextViewWrapped());
        QTRY_VERIFY(!editor.btnEditIndented->isEnabled());
        QVERIFY(editor.GetJsonText() == unclosed);
    }

    // Replacing the text by the program is no user edit; the marks follow the table of the editor.
    void ProgrammaticTextIsNoEdit()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.SetJsonText("{\"x\": \"y\"}");
        QVERIFY(!editor.TextChanged());
        editor.ClearModified();
        editor.pageControl->setCurrentWidget(editor.tsText);
        editor.pageControl->setCurrentWidget(editor.tsTree);
        QVERIFY(!editor.GetModified());
        QVERIFY(!editor.TextChanged() && !editor.TreeChanged());
    }

    // A tree that cannot be written (two members of one object with the same name) keeps the user on
    // the page "Tree" with the message of the form.
    void GenerateFailureKeepsTreePage()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.SetJsonText("{}");
        editor.show();
        SelectRow(editor, {0});
        editor.micAddChild->trigger();
        SelectRow(editor, {0});  // Add child selects the new child
        editor.micAddChild->trigger();
        QCOMPARE(TreeChildCount(editor.tree->model(), IndexOfPath(editor, {0})), 2);
        QVERIFY(editor.TreeChanged());
        editor.pageControl->setCurrentWidget(editor.tsText);
        QCOMPARE(f.Ui.Asked.size(), size_t(1));
        QCOMPARE(f.Ui.Asked[0].Caption, std::string("JSON editor"));
        QCOMPARE(f.Ui.Asked[0].Text, "Failed to generate JSON. \nDuplicate object member: \"" + std::string(TJsonDocument::NewNodeName) + "\"");
        QCOMPARE(editor.pageControl->currentWidget(), editor.tsTree);
        QCOMPARE(ViewText(editor), std::string("{}"));
    }

    // Tree commands from the popup menu change the document and refuse the root where they must.
    void MenuCommands()
    {
        AppSettings.Json.generateFormatted = false;
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.SetJsonText("[1, 2, 3, 4, 5]");
        editor.show();

        SelectRow(editor, {0});
        editor.miDeleteNode->trigger();
        QCOMPARE(f.Ui.Asked.size(), size_t(1));
        QCOMPARE(f.Ui.Asked[0].Caption, std::string("Root node cannot be deleted"));
        editor.miAddNodeSibling->trigger();
        QCOMPARE(f.Ui.Asked.back().Caption, std::string("Cannot add sibling to root node"));
        QVERIFY(f.Ui.Asked.back().Type == TMsgDlgType::mtError);

        SelectRow(editor, {0, 2});
        editor.miDeleteAllSiblingsBeforeNode->trigger();
        QCOMPARE(editor.GetJsonText(), std::string("[3,4,5]"));
        QCOMPARE(CellText(editor, {0, 0}, 0), QString("[0]"));

        SelectRow(editor, {0, 1});
        editor.miDuplicateNode->trigger();
        QCOMPARE(editor.GetJsonText(), std::string("[3,4,4,5]"));
        editor.miDeleteNode->trigger();
        QCOMPARE(editor.GetJsonText(), std::string("[3,4,5]"));

        SelectRow(editor, {0, 0});
        editor.miAddNodeSibling->trigger();
        QCOMPARE(editor.GetJsonText(), std::string("[3,\"\",4,5]"));
        QVERIFY(editor.GetModified());

        // Cut and paste through the system clipboard.
        SelectRow(editor, {0, 3});
        editor.miCutNode->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QString("5"));
        SelectRow(editor, {0, 0});
        editor.miPasteAsSibling->trigger();
        QCOMPARE(editor.GetJsonText(), std::string("[3,5,\"\",4]"));
        QApplication::clipboard()->setText("{\"k\": null}");
        editor.miPasteAsRoot->trigger();
        QCOMPARE(editor.GetJsonText(), std::string("{\"k\": null}"));
        QCOMPARE(CellText(editor, {0, 0}, 0), QString("k"));
        QApplication::clipboard()->setText("not json");
        editor.miPasteAsRoot->trigger();
        QCOMPARE(f.Ui.Asked.back().Caption, std::string("Text parsing failed"));
        QCOMPARE(ViewText(editor), std::string("not json"));
        QCOMPARE(CellText(editor, {0, 0}, 0), QString("k"));
        QVERIFY(editor.TextChanged());
    }

    // Ctrl+V belongs to "Paste as child" or, with ctrlVAction 1, to "Paste as sibling", and moves
    // back when the setting does.
    void CtrlVFollowsSetting()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        const QKeySequence ctrlV(Qt::CTRL | Qt::Key_V);
        QCOMPARE(editor.miPasteAsChild->shortcut(), ctrlV);
        QVERIFY(editor.miPasteAsSibling->shortcut().isEmpty());
        AppSettings.Tree.ctrlVAction = TCtrlVAction::cvaPasteAsSibling;
        editor.ApplySettings();
        QCOMPARE(editor.miPasteAsSibling->shortcut(), ctrlV);
        QVERIFY(editor.miPasteAsChild->shortcut().isEmpty());
        AppSettings.Tree.ctrlVAction = TCtrlVAction::cvaPasteAsChild;
        editor.ApplySettings();
        QCOMPARE(editor.miPasteAsChild->shortcut(), ctrlV);
        QCOMPARE(editor.miCutNode->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_X));
        QCOMPARE(editor.miCopyNode->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
        QCOMPARE(editor.miDeleteNode->shortcut(), QKeySequence(Qt::Key_Delete));
    }

    // An in-place edit of the type column that makes a container scalar drops its children 10 ms later,
    // never inside the commit itself.
    void TypeChangeDeletesChildrenLater()
    {
        AppSettings.Json.generateFormatted = false;
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.SetJsonText("{\"o\": {\"a\": 1, \"b\": 2}}");
        QAbstractItemModel* model = editor.tree->model();
        const QModelIndex type = IndexOfPath(editor, {0, 0}).siblingAtColumn(1);
        QVERIFY(model->setData(type, "String"));
        QCOMPARE(CellText(editor, {0, 0}, 1), KindText(jkString));
        QCOMPARE(TreeChildCount(model, IndexOfPath(editor, {0, 0})), 2);
        QTRY_COMPARE(TreeChildCount(model, IndexOfPath(editor, {0, 0})), 0);
        QCOMPARE(editor.GetJsonText(), std::string("{\"o\":\"\"}"));

        const QModelIndex name = IndexOfPath(editor, {0, 0});
        QVERIFY(model->flags(name) & Qt::ItemIsEditable);
        QVERIFY(!(model->flags(IndexOfPath(editor, {0})) & Qt::ItemIsEditable));  // the root's name
        QVERIFY(model->setData(name, "renamed"));
        QVERIFY(model->setData(name.siblingAtColumn(2), "text"));
        QCOMPARE(editor.GetJsonText(), std::string("{\"renamed\":\"text\"}"));
    }

    // The filter panel: typing applies the filter once after the pause, hidden nodes leave their
    // matching children in place, the first column shows paths, and the label counts what is shown.
    void FilterPanel()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.SetJsonText("{\"list\": [{\"name\": \"apple\"}, {\"name\": \"pear\"}], \"n\": 1}");
        editor.show();
        QTRY_COMPARE(editor.lblNodesCount->text(), NodeCountLabel(7));
        QVERIFY(!editor.chbFilterNull->isVisible());
        editor.btnFilterMore->click();
        QCOMPARE(editor.btnFilterMore->text(), QString("Less"));
        QCOMPARE(editor.pnlBottom->maximumHeight(), 115);
        QVERIFY(editor.chbFilterNull->isVisible());

        QTest::keyClicks(editor.edFilter, "app");
        QVERIFY(editor.Document().Filter().Active);
        QVERIFY(editor.tmrUpdateFilter.isActive());
        QTRY_COMPARE(editor.lblNodesCount->text(), NodeCountLabel(7, 1));
        QAbstractItemModel* model = editor.tree->model();
        QCOMPARE(model->rowCount(), 1);  // the root and its containers are hidden
        const QModelIndex match = model->index(0, 0);
        QCOMPARE(match.data().toString().trimmed(),
                 QString::fromStdString(GetNodePath(editor.Document().Store(), TJsonTreeModel::NodeOf(match),
                                                    AppSettings.Json.jsonPathFormat)));
        QCOMPARE(match.siblingAtColumn(2).data().toString().trimmed(), QString("apple"));

        // A node added under the filter that it does not pass is hidden at once.
        editor.tree->setCurrentIndex(match);
        editor.miAddNodeSibling->trigger();
        QCOMPARE(model->rowCount(), 1);
        QTRY_COMPARE(editor.lblNodesCount->text(), NodeCountLabel(8, 1));

        // "Clear filters and go to node" keeps the node selected and in view.
        editor.tree->setCurrentIndex(match);
        editor.miClearFiltersGoToNode->trigger();
        QVERIFY(!editor.Document().Filter().Active);
        QCOMPARE(editor.edFilter->text(), QString());
        const QModelIndex again = editor.tree->currentIndex();
        QCOMPARE(again, IndexOfPath(editor, {0, 0, 0, 0}));
        QVERIFY(editor.tree->isExpanded(IndexOfPath(editor, {0, 0, 1})));  // fully expanded by the filter
        QTRY_COMPARE(editor.lblNodesCount->text(), NodeCountLabel(8));
        QCOMPARE(CellText(editor, {0, 0, 0, 0}, 0), QString("name"));
        QCOMPARE(CellText(editor, {0, 0, 0, 1}, 0), QString(TJsonDocument::NewNodeName));
    }

    // Expansion commands act on the store and the view follows; "Copy node path" needs a node.
    void ExpandCollapseAndPaths()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        AppSettings.Tree.autoExpandLevelsCount = 1;
        editor.SetJsonText("{\"a\": {\"b\": {\"c\": [1]}}}");
        editor.show();
        const QModelIndex root = IndexOfPath(editor, {0});
        QVERIFY(!editor.tree->isExpanded(root));

        editor.tree->setCurrentIndex(root);
        editor.miExpandLevels[1]->trigger();  // "2 levels"
        QVERIFY(editor.tree->isExpanded(root));
        QVERIFY(editor.tree->isExpanded(IndexOfPath(editor, {0, 0})));
        QVERIFY(!editor.tree->isExpanded(IndexOfPath(editor, {0, 0, 0})));
        editor.miExpandAll->trigger();
        QVERIFY(editor.tree->isExpanded(IndexOfPath(editor, {0, 0, 0, 0})));
        editor.miCollapseAll->trigger();
        QVERIFY(!editor.tree->isExpanded(root));
        QVERIFY(!editor.Document().Store().Expanded(editor.Document().Store().RootNode()));
        editor.miNodeExpandCustomUpTo[0]->trigger();  // up to 20 nodes visible: the whole small tree
        QVERIFY(editor.tree->isExpanded(IndexOfPath(editor, {0, 0, 0, 0})));

        editor.tree->setCurrentIndex(IndexOfPath(editor, {0, 0, 0, 0, 0}));
        editor.miCopyNodePath->trigger();
        QCOMPARE(QApplication::clipboard()->text(), CurrentNodePath(editor));
        AppSettings.Json.jsonPathFormat = TJsonPathFormat::jpfJsonCpp;
        editor.miCopyNodePath->trigger();
        QCOMPARE(QApplication::clipboard()->text(), CurrentNodePath(editor));

        editor.tree->setCurrentIndex(QModelIndex());
        editor.miCopyNodePath->trigger();
        QCOMPARE(f.Ui.Asked.size(), size_t(1));
        QCOMPARE(f.Ui.Asked[0].Caption, std::string("JSON editor"));
        QCOMPARE(f.Ui.Asked[0].Text, std::string("Select tree node first"));
    }

    // In-place editing: a click on a cell of the current row opens its editor after the edit delay,
    // Enter commits through the document; the type column offers the type names; a double click on a
    // cell of a node with children that cannot be edited toggles the node.
    void InPlaceEditing()
    {
        AppSettings.Json.generateFormatted = false;
        AppSettings.Tree.editDelay = 50;
        AppSettings.Tree.multilineStringValueEditor = false;
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(800, 500);
        editor.SetJsonText("{\"s\": \"old\", \"o\": {\"x\": 1}}");
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QCOMPARE(editor.tree->EditDelay(), 50);

        const QModelIndex value = IndexOfPath(editor, {0, 0}).siblingAtColumn(2);
        editor.tree->setCurrentIndex(value);
        const QPoint cell = editor.tree->visualRect(value).center();
        QTest::mouseClick(editor.tree->viewport(), Qt::LeftButton, {}, cell);
        QTRY_VERIFY(editor.tree->IsEditing());
        auto* line = editor.tree->viewport()->findChild<QLineEdit*>();
        QVERIFY(line);
        QCOMPARE(line->text(), QString("old"));
        line->selectAll();
        QTest::keyClicks(line, "new");
        QTest::keyClick(line, Qt::Key_Return);
        QTRY_VERIFY(!editor.tree->IsEditing());
        QCOMPARE(editor.GetJsonText(), std::string("{\"s\":\"new\",\"o\":{\"x\":1}}"));

        const QModelIndex type = IndexOfPath(editor, {0, 0}).siblingAtColumn(1);
        editor.tree->setCurrentIndex(type);
        QTest::mouseClick(editor.tree->viewport(), Qt::LeftButton, {}, editor.tree->visualRect(type).center());
        QTRY_VERIFY(editor.tree->IsEditing());
        auto* combo = editor.tree->viewport()->findChild<QComboBox*>();
        QVERIFY(combo);
        QCOMPARE(combo->count(), 7);
        QCOMPARE(combo->itemText(3), QString("Integer"));
        QCOMPARE(combo->currentText(), QString("String"));
        combo->hidePopup();
        QTest::keyClick(combo, Qt::Key_Escape);
        QTRY_VERIFY(!editor.tree->IsEditing());

        // On a node with children a double click toggles it where no cell can be edited (an object's
        // value cell); the name cell is edited (see DoubleClickOnContainerRows).
        const QModelIndex object = IndexOfPath(editor, {0, 1});
        const bool wasExpanded = editor.tree->isExpanded(object);
        QTest::mouseDClick(editor.tree->viewport(), Qt::LeftButton, {},
                           editor.tree->visualRect(object.siblingAtColumn(2)).center());
        QCOMPARE(editor.tree->isExpanded(object), !wasExpanded);
        QVERIFY(!editor.tree->IsEditing());
        QCOMPARE(editor.Document().Store().Expanded(TJsonTreeModel::NodeOf(object)), !wasExpanded);
    }

    // The value cell of a float shows 15 significant digits; opening its editor and pressing Return
    // (or saving while it is open) must not round the stored number.
    void UnchangedFloatEditKeepsTheNumber()
    {
        AppSettings.Json.generateFormatted = false;
        AppSettings.Tree.editDelay = 50;
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(800, 500);
        editor.SetJsonText("[0.05056142157453647]");
        editor.ClearModified();
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));

        const QModelIndex value = IndexOfPath(editor, {0, 0}).siblingAtColumn(2);
        editor.tree->setCurrentIndex(value);
        QTest::mouseClick(editor.tree->viewport(), Qt::LeftButton, {}, editor.tree->visualRect(value).center());
        QTRY_VERIFY(editor.tree->IsEditing());
        auto* line = editor.tree->viewport()->findChild<QLineEdit*>();
        QVERIFY(line);
        QCOMPARE(line->text(), QString("0.0505614215745365"));
        QTest::keyClick(line, Qt::Key_Return);
        QTRY_VERIFY(!editor.tree->IsEditing());
        QCOMPARE(editor.GetJsonText(), std::string("[0.05056142157453647]"));
        QVERIFY(!editor.GetModified());
    }

    // An in-place edit runs as a tree command, like the menu's: a command chosen while an editor is
    // open commits the edit first, once, as a step of its own before the command's step, and the Edit
    // menu is told of each.
    void InPlaceEditIsATreeCommand()
    {
        AppSettings.Json.generateFormatted = false;
        AppSettings.Tree.multilineStringValueEditor = false;
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(800, 500);
        editor.SetJsonText(R"({"s": "old", "t": 1})");
        editor.ClearModified();
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QSignalSpy history(&editor, &TfrmJsonEditor::HistoryChanged);

        const QModelIndex value = IndexOfPath(editor, {0, 0}).siblingAtColumn(2);
        editor.tree->setCurrentIndex(value);
        editor.tree->edit(value);
        QVERIFY(editor.tree->IsEditing());
        auto* line = editor.tree->viewport()->findChild<QLineEdit*>();
        QVERIFY(line);
        line->setText("new");
        editor.miMoveNodeDown->trigger();
        QVERIFY(!editor.tree->IsEditing());
        QCOMPARE(editor.GetJsonText(), std::string(R"({"t":1,"s":"new"})"));
        QCOMPARE(history.count(), 2);
        QVERIFY(f.Ui.Asked.empty());

        editor.Undo();
        QCOMPARE(editor.GetJsonText(), std::string(R"({"s":"new","t":1})"));
        editor.Undo();
        QCOMPARE(editor.GetJsonText(), std::string(R"({"s":"old","t":1})"));
        QVERIFY(!editor.CanUndo());
    }


    // parent type (OK disabled until a choice), "Clone node N times" for the number of copies.
    void DialogsAndShortcuts()
    {
        AppSettings.Json.generateFormatted = false;
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.SetJsonText("[\"s\", 1]");
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));

        bool okWasDisabled = false;
        QTimer::singleShot(0, this, [&okWasDisabled] {
            auto* dialog = qobject_cast<TfrmJsonEditorChangeParentDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QString("Changing parent node type required"));
            okWasDisabled = !dialog->btnOk->isEnabled();
            dialog->rbArray->click();
            QVERIFY(dialog->btnOk->isEnabled());
            dialog->btnOk->click();
        });
        SelectRow(editor, {0, 0});
        editor.micAddChild->trigger();
        QVERIFY(okWasDisabled);
        QCOMPARE(editor.GetJsonText(), std::string("[[\"\"],1]"));

        QTimer::singleShot(0, this, [] {
            auto* dialog = qobject_cast<TfrmJsonEditorCloneCount*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QString("Clone node"));
            dialog->cbNumber->setCurrentText("3");
            dialog->btnOk->click();
        });
        SelectRow(editor, {0, 1});
        editor.miCloneNodeNTimes->trigger();
        QCOMPARE(editor.GetJsonText(), std::string("[[\"\"],1,1,1,1]"));

        // Delete works as a shortcut while the tree has the focus.
        // (The offscreen platform leaves the closed dialog active: make the editor active again.)
        QApplication::setActiveWindow(&editor);
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        editor.tree->setFocus();
        SelectRow(editor, {0, 0});
        QTest::keyClick(editor.tree, Qt::Key_Delete);
        QCOMPARE(editor.GetJsonText(), std::string("[1,1,1,1]"));
    }

    // The multi-line value editor follows multilineStringEnterHandling: with 0, Ctrl+Enter breaks
    // the line and Enter ends the edit; with 1 the other way round.
    void MultiLineValueEditor()
    {
        AppSettings.Json.generateFormatted = false;
        AppSettings.Tree.multilineStringValueEditor = true;
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.resize(800, 500);
        editor.SetJsonText("[\"x\"]");
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        for (int handling : {0, 1}) {
            AppSettings.Tree.multilineStringEnterHandling = handling;
            const QModelIndex value = IndexOfPath(editor, {0, 0}).siblingAtColumn(2);
            editor.tree->setCurrentIndex(value);
            editor.tree->edit(value);
            QTRY_VERIFY(editor.tree->IsEditing());
            QPlainTextEdit* memo = nullptr;  // the open one: a closed editor is released later
            for (auto* candidate : editor.tree->viewport()->findChildren<QPlainTextEdit*>())
                if (candidate->isVisible())
                    memo = candidate;
            QVERIFY(memo);
            memo->selectAll();
            QTest::keyClicks(memo, "a");
            const Qt::KeyboardModifiers lineBreak = handling == 0 ? Qt::ControlModifier : Qt::NoModifier;
            const Qt::KeyboardModifiers accept = handling == 0 ? Qt::NoModifier : Qt::ControlModifier;
            QTest::keyClick(memo, Qt::Key_Return, lineBreak);
            QTest::keyClicks(memo, "b");
            QVERIFY(editor.tree->IsEditing());
            QTest::keyClick(memo, Qt::Key_Return, accept);
            QTRY_VERIFY(!editor.tree->IsEditing());
            QCOMPARE(editor.GetJsonText(), std::string("[\"a\\nb\"]"));
            editor.SetJsonText("[\"x\"]");
        }
    }
};

QTEST_MAIN(TestJsonEditor)
#include "tst_json_editor.moc"
