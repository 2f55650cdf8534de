// A damaged configuration file at start: kept beside the file before anything replaces it, logged
// and told once when the main window is up, and what could still be read is used and saved.
#include "ShellTestSupport.h"

#include <QScreen>

class TestConfigDamage : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> FDir;
    std::string FConfig;

private slots:
    void init()
    {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
        FConfig = FDir->filePath("treebrace.cfg").toStdString();
        AppSettings = TAppSettings(FConfig);
    }

    void damagedFileIsKeptToldOnceAndRewritten()
    {
        // A trailing comma, a comment and a window taller than any screen: before, every setting
        // was reset without a word and the defaults replaced the file at exit.
        const QByteArray damaged = "{\"frmMain\": {\"x\": 30, \"y\": 40, \"width\": 560, \"height\": 2147483647},\n"
                                   " // edited by hand\n"
                                   " \"tree\": {\"editDelay\": 700,},\n"
                                   " \"general\": {\"loadLastFilesOnStart\": true}\n";
        WriteTextFile(*FDir, "treebrace.cfg", damaged);
        AppSettings.ReadSettings(CurrentScreenInfo());
        QCOMPARE(ReadBytes(FConfig + ".damaged"), damaged);  // kept before anything is written

        const std::string reason = "Invalid character at line 2, pos 1: '/'";
        const std::string message =
            "The configuration file could not be read: " + reason + "\r\nIt was kept as " + FConfig + ".damaged.";
        const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
        {
            TFakeUi ui;
            TFakeDialogs dialogs;
            TLogCapture log;
            TfrmMain window(ui, dialogs, {});
            QVERIFY(ui.Asked.empty());  // nothing before the window is up
            QVERIFY(WaitForStartup(window));
            QCOMPARE(int(ui.Asked.size()), 1);
            QCOMPARE(ui.Asked[0].Caption, std::string("Treebrace"));
            QCOMPARE(QString::fromStdString(ui.Asked[0].Text), QString::fromStdString(message));
            QCOMPARE(ui.Asked[0].Type, TMsgDlgType::mtWarning);
            QCOMPARE(ui.Asked[0].Buttons, TMsgDlgButtons(mbOK));
            QCOMPARE(log.Count("The configuration file " + FConfig + " could not be read: " + reason +
                               "; it was kept as " + FConfig + ".damaged"),
                     1);
            QCOMPARE(window.pos(), QPoint(30, 40));
            QVERIFY(window.height() <= screenHeight);
            QCOMPARE(AppSettings.Tree.editDelay, 700);

            // A second window of the same run is not told again.
            TFakeUi otherUi;
            TfrmMain other(otherUi, dialogs, {});
            QVERIFY(WaitForStartup(other));
            QVERIFY(otherUi.Asked.empty());
            QVERIFY(other.close());
            QVERIFY(window.close());
            QCOMPARE(int(ui.Asked.size()), 1);
        }

        // The close wrote what was read; the kept copy is untouched, and the next start is quiet.
        QCOMPARE(ReadBytes(FConfig + ".damaged"), damaged);
        AppSettings = TAppSettings(FConfig);
        AppSettings.ReadSettings(CurrentScreenInfo());
        QCOMPARE(AppSettings.Tree.editDelay, 700);
        QVERIFY(AppSettings.FrmMain.height <= screenHeight);
        QVERIFY(!AppSettings.TakeConfigFileDamage().has_value());
        TFakeUi ui;
        TFakeDialogs dialogs;
        TfrmMain window(ui, dialogs, {});
        QVERIFY(WaitForStartup(window));
        QVERIFY(ui.Asked.empty());
    }
};

QTEST_MAIN(TestConfigDamage)
#include "tst_config_damage.moc"
