// A damaged configuration file at start: kept beside the file before anything replaces it, logged
// and told once when the main window is up, and what could still be read is used and saved.
#include "ShellTestSupport.h"

#include <QScreen>

class TestConfigDamage : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TMainWindowFixture> F;
    std::string FConfig;

private slots:
    void init()
    {
        F = std::make_unique<TMainWindowFixture>();
        FConfig = F->ConfigFile().toStdString();
    }
    void cleanup() { F.reset(); }

    void damagedFileIsKeptToldOnceAndRewritten()
    {
        // A trailing comma, a comment and a window taller than any screen: before, every setting
        // was reset without a word and the defaults replaced the file at exit.
        const QByteArray damaged = "{\"frmMain\": {\"x\": 30, \"y\": 40, \"width\": 560, \"height\": 2147483647},\n"
                                   " // edited by hand\n"
                                   " \"tree\": {\"editDelay\": 700,},\n"
                                   " \"general\": {\"loadLastFilesOnStart\": true}\n";
        QFile config(F->ConfigFile());
        QVERIFY(config.open(QIODevice::WriteOnly) && config.write(damaged) == damaged.size());
        config.close();
        AppSettings.ReadSettings(CurrentScreenInfo());
        QCOMPARE(ReadBytes(FConfig + ".damaged"), damaged);  // kept before anything is written

        const TConfigFileDamage damage{ReaderMessage(damaged.toStdString()), FConfig + ".damaged", ""};
        const std::string message = ConfigFileDamageMessage(damage);
        const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
        {
            TLogCapture log;
            TfrmMain& window = F->Make();
            QVERIFY(F->Ui.Asked.empty());  // nothing before the window is up
            QVERIFY(WaitForStartup(window));
            QCOMPARE(int(F->Ui.Asked.size()), 1);
            QCOMPARE(F->Ui.Asked[0].Caption, std::string("Treebrace"));
            QCOMPARE(QString::fromStdString(F->Ui.Asked[0].Text), QString::fromStdString(message));
            QCOMPARE(F->Ui.Asked[0].Type, TMsgDlgType::mtWarning);
            QCOMPARE(F->Ui.Asked[0].Buttons, TMsgDlgButtons(mbOK));
            QCOMPARE(log.Count(ConfigFileDamageLogLine(damage, FConfig)), 1);
            QCOMPARE(window.pos(), QPoint(30, 40));
            QVERIFY(window.height() <= screenHeight);
            QCOMPARE(AppSettings.Tree.editDelay, 700);

            // A second window of the same run is not told again.
            TFakeUi otherUi;
            TfrmMain other(otherUi, F->Dialogs, {});
            QVERIFY(WaitForStartup(other));
            QVERIFY(otherUi.Asked.empty());
            QVERIFY(other.close());
            QVERIFY(window.close());
            QCOMPARE(int(F->Ui.Asked.size()), 1);
            F->CloseWindow();
        }

        // The close wrote what was read; the kept copy is untouched, and the next start is quiet.
        QCOMPARE(ReadBytes(FConfig + ".damaged"), damaged);
        AppSettings = TAppSettings(FConfig);
        AppSettings.ReadSettings(CurrentScreenInfo());
        QCOMPARE(AppSettings.Tree.editDelay, 700);
        QVERIFY(AppSettings.FrmMain.height <= screenHeight);
        QVERIFY(!AppSettings.TakeConfigFileDamage().has_value());
        F->Ui.Asked.clear();
        QVERIFY(F->Start());
        QVERIFY(F->Ui.Asked.empty());
    }
};

QTEST_MAIN(TestConfigDamage)
#include "tst_config_damage.moc"
