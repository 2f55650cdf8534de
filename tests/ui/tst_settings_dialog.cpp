// The settings dialog through Configuration > Settings: what a showing loads, what OK stores, that every
// open editor takes the new settings at once and the configuration file is written; Cancel and the title
// bar's close store nothing.
#include "ShellTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include <functional>

#include "editor/qt/JsonTreeView.h"
#include "settings/qt/FormSettings.h"

namespace {

// Runs Configuration > Settings; `answer` works on the shown dialog and closes it.
void RunSettings(TfrmMain& window, TfrmSettings& dialog, const std::function<void()>& answer)
{
    bool answered = false;
    QTimer::singleShot(0, &dialog, [&] {
        QVERIFY(QTest::qWaitFor([&] { return dialog.isVisible(); }, 5000));
        answer();
        answered = true;
    });
    window.miSettings->trigger();
    QVERIFY(answered);
    QVERIFY(!dialog.isVisible());
}

TAppSettings ReadBack(const QString& path)
{
    TAppSettings settings(path.toStdString());
    settings.ReadSettings(CurrentScreenInfo());
    return settings;
}

}  // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TMainWindowFixture> F;
    QString FConfig;

private slots:
    void init()
    {
        F = std::make_unique<TMainWindowFixture>();
        FConfig = F->ConfigFile();
    }
    void cleanup() { F.reset(); }

    // The dialog as built: caption, fixed client size, the page list and its pages, the lists' items.
    void layout()
    {
        TfrmSettings dialog;
        QCOMPARE(dialog.windowTitle(), QString("Settings"));
        QCOMPARE(dialog.size(), QSize(740, 384));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QCOMPARE(dialog.tree->width(), 136);
        QCOMPARE(dialog.pnlBottom->height(), 40);
        QCOMPARE(dialog.tree->topLevelItemCount(), 3);
        QStringList captions;
        for (int i = 0; i < 3; ++i)
            captions << dialog.tree->topLevelItem(i)->text(0);
        QCOMPARE(captions, (QStringList{"General", "JSON", "Tree"}));
        QCOMPARE(dialog.pages->currentWidget(), dialog.tsGeneral);
        dialog.tree->setCurrentItem(dialog.tree->topLevelItem(2));
        QCOMPARE(dialog.pages->currentWidget(), dialog.tsTree);
        QCOMPARE(dialog.cbJsonPathFormat->count(), JsonPathFormatItemCount);
        QCOMPARE(dialog.cbTreeMultilineStringEnterHandling->count(), MultilineStringEnterHandlingItemCount);
        QCOMPARE(dialog.cbTreeCtrlVAction->count(), CtrlVActionItemCount);
        QCOMPARE(dialog.cbTreeAutoExpandLevelsCount->count(), AutoExpandLevelsItemCount);
        QCOMPARE(dialog.cbTreeAutoExpandLevelsCount->itemText(5), QString("up to 6 levels"));
        QCOMPARE(dialog.cbTreeAutoExpandNodesCount->itemText(10), QString("5000"));
        QVERIFY(!dialog.cbJsonPathFormat->isEditable());
        QVERIFY(dialog.cbTreeAutoExpandNodesCount->isEditable());
        // The auto-expand line reads as one sentence around its two lists.
        QCOMPARE(dialog.lblAutoTreeExpand->text() + " " + dialog.cbTreeAutoExpandLevelsCount->itemText(1) + " " +
                     dialog.lblAutoTreeExpandUpTo->text() + " " + dialog.cbTreeAutoExpandNodesCount->itemText(0) +
                     " " + dialog.lblAutoTreeExpandNodes->text(),
                 QString("Automatically expand on load up to 2 levels , up to 10 nodes total shown"));
    }

    // OK: the settings take the controls' values, every open editor applies them at once (edit delay,
    // value column, Ctrl+V), and the configuration file holds them. The page last chosen stays chosen.
    // Cancel then reopen: the controls show what is stored, not the abandoned changes.
    void okAppliesToEveryEditorAndWritesTheFile()
    {
        TfrmMain& window = F->Make();
        TfrmSettings dialog(&window);
        window.SetSecondaryWindows({nullptr, nullptr, &dialog});
        QVERIFY(WaitForStartup(window));
        NewDocument(window);
        NewDocument(window);
        QCOMPARE(Tabs(window)->count(), 3);
        QVERIFY(!QFile::exists(FConfig));

        RunSettings(window, dialog, [&] {
            QCOMPARE(dialog.edTreeEditDelay->text(), QString("400"));
            QCOMPARE(dialog.cbTreeAutoExpandLevelsCount->currentText(), QString("up to 10 levels"));
            QCOMPARE(dialog.cbTreeAutoExpandNodesCount->currentText(), QString("100"));
            QCOMPARE(dialog.cbTreeCtrlVAction->currentIndex(), 0);
            QVERIFY(dialog.chbTreeAutosizeValueColumn->isChecked());
            dialog.tree->setCurrentItem(dialog.tree->topLevelItem(2));
            dialog.edTreeEditDelay->setText("1500");
            dialog.chbTreeAutosizeValueColumn->setChecked(false);
            dialog.cbTreeCtrlVAction->setCurrentIndex(1);
            dialog.cbTreeAutoExpandLevelsCount->setCurrentIndex(5);
            dialog.cbJsonPathFormat->setCurrentIndex(2);
            dialog.chbGeneralLoadLastFilesOnStartup->setChecked(true);
            QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
        });
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        for (int i = 0; i < Tabs(window)->count(); ++i) {
            TfrmJsonEditor* editor = EditorOfTab(window, i);
            QCOMPARE(editor->tree->EditDelay(), 1500);
            QCOMPARE(editor->tree->header()->sectionResizeMode(2), QHeaderView::Interactive);
            QCOMPARE(editor->miPasteAsSibling->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_V));
            QVERIFY(editor->miPasteAsChild->shortcut().isEmpty());
        }
        QVERIFY(QFile::exists(FConfig));
        const TAppSettings stored = ReadBack(FConfig);
        QCOMPARE(stored.Tree.editDelay, 1500);
        QCOMPARE(stored.Tree.autosizeValueColumn, false);
        QCOMPARE(stored.Tree.ctrlVAction, TCtrlVAction::cvaPasteAsSibling);
        QCOMPARE(stored.Tree.autoExpandLevelsCount, 6);
        QCOMPARE(stored.Json.jsonPathFormat, TJsonPathFormat::jpfJsonCpp);
        QCOMPARE(stored.General.loadLastFilesOnStart, true);
        QCOMPARE(QString::fromStdString(stored.ToText()), QString::fromStdString(AppSettings.ToText()));

        const QByteArray fileBefore = ReadBytes(FConfig.toStdString());
        const std::string settingsBefore = AppSettings.ToText();
        RunSettings(window, dialog, [&] {
            QCOMPARE(dialog.pages->currentWidget(), dialog.tsTree);
            dialog.edTreeEditDelay->setText("999");
            dialog.cbTreeAutoExpandLevelsCount->setCurrentIndex(0);
            dialog.chbTreeAutosizeValueColumn->setChecked(true);
            QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
        });
        QCOMPARE(AppSettings.ToText(), settingsBefore);
        QCOMPARE(ReadBytes(FConfig.toStdString()), fileBefore);
        QCOMPARE(EditorOfTab(window, 0)->tree->EditDelay(), 1500);

        // The title bar's close button stores nothing either.
        RunSettings(window, dialog, [&] {
            QCOMPARE(dialog.edTreeEditDelay->text(), QString("1500"));
            QCOMPARE(dialog.cbTreeAutoExpandLevelsCount->currentText(), QString("up to 6 levels"));
            QVERIFY(!dialog.chbTreeAutosizeValueColumn->isChecked());
            dialog.edTreeEditDelay->setText("60");
            dialog.close();
        });
        QCOMPARE(AppSettings.ToText(), settingsBefore);

        // The next run reads "up to 6 levels" back into a fresh dialog.
        AppSettings = ReadBack(FConfig);
        TfrmSettings nextRun;
        nextRun.show();
        QCOMPARE(nextRun.cbTreeAutoExpandLevelsCount->currentText(), QString("up to 6 levels"));
        nextRun.reject();
    }

    // Numbers typed into the fields: out of range or not whole numbers leave the setting silently; the
    // nodes field takes any whole number. The next showing shows what is stored.
    void typedNumbers_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shownAfter");
        QTest::newRow("edit delay 30") << "edTreeEditDelay" << "30" << "400";
        QTest::newRow("edit delay 2000") << "edTreeEditDelay" << "2000" << "2000";
        QTest::newRow("name width abc") << "edTreeDefaultNameColumnWidth" << "abc" << "200";
        QTest::newRow("type width 2001") << "edTreeDefaultTypeColumnWidth" << "2001" << "70";
        QTest::newRow("type width 10") << "edTreeDefaultTypeColumnWidth" << "10" << "10";
        QTest::newRow("0 nodes") << "cbTreeAutoExpandNodesCount" << "0" << "0";
        QTest::newRow("nodes 12x") << "cbTreeAutoExpandNodesCount" << "12x" << "100";
    }
    void typedNumbers()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, shownAfter);
        TfrmSettings dialog;
        const auto fieldText = [&] {
            if (auto* edit = dialog.findChild<QLineEdit*>(field))
                return edit->text();
            return dialog.findChild<QComboBox*>(field)->currentText();
        };
        dialog.show();
        if (auto* edit = dialog.findChild<QLineEdit*>(field)) {
            edit->clear();
            QTest::keyClicks(edit, typed);
        } else {
            auto* combo = dialog.findChild<QComboBox*>(field);
            combo->lineEdit()->clear();
            QTest::keyClicks(combo->lineEdit(), typed);
        }
        QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        dialog.show();
        QCOMPARE(fieldText(), shownAfter);
        dialog.reject();
        if (field == "cbTreeAutoExpandNodesCount")
            QCOMPARE(AppSettings.Tree.autoExpandNodesCount, shownAfter.toInt());
    }

    // A configuration file that cannot be written: the settings stay in force, the user is told.
    void unwritableConfigurationFile()
    {
        AppSettings = TAppSettings(F->Dir.filePath("missing/dir/\x01/treebrace.cfg").toStdString());
        QFile blocker(F->Dir.filePath("missing"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));  // a file where the directory should be
        blocker.close();
        TfrmMain& window = F->Make();
        TfrmSettings dialog(&window);
        window.SetSecondaryWindows({nullptr, nullptr, &dialog});
        QVERIFY(WaitForStartup(window));
        RunSettings(window, dialog, [&] {
            dialog.edTreeEditDelay->setText("700");
            QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
        });
        QCOMPARE(AppSettings.Tree.editDelay, 700);
        QCOMPARE(EditorOfTab(window, 0)->tree->EditDelay(), 700);
        QCOMPARE(int(F->Ui.Asked.size()), 1);
        std::string reason;  // the settings' own words for the failure
        QVERIFY(!AppSettings.WriteSettings(reason));
        QVERIFY(F->Ui.Asked[0].Text.starts_with("Failed to save settings. \n"));
        QCOMPARE(F->Ui.Asked[0].Text, "Failed to save settings. \n" + reason);
        QCOMPARE(F->Ui.Asked[0].Type, TMsgDlgType::mtError);
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "tst_settings_dialog.moc"
