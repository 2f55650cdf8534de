// Program entry: settings first, then the windows, the event loop, and the settings written last.
#include <QApplication>
#include <QIcon>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Main.h"
#include "app/QtUserInteraction.h"
#include "auxwindows/FormAbout.h"
#include "auxwindows/FormLog.h"
#include "auxwindows/vinfo.h"
#include "qt/QtText.h"
#include "settings/Settings.h"
#include "settings/qt/FormSettings.h"

int main(int argc, char* argv[])
{
    // AppSettings already holds the defaults and the configuration file's path. Qt 6 scales every
    // window with the screen's pixel density by itself.
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(treebrace);
    QApplication::setApplicationName("Treebrace");
    TVersionInfo version;
    version.Load();
    QApplication::setApplicationVersion(ToQString(VersionText(version.FixedInfo())));
    QGuiApplication::setDesktopFileName("treebrace");
    QApplication::setWindowIcon(QIcon(":/icons/treebrace.png"));

    // A write beyond the file size limit (ulimit -f) fails with EFBIG and is reported like a full
    // disk, instead of the signal ending the program with the user's edits.
    std::signal(SIGXFSZ, SIG_IGN);

    // No window exists yet: nothing in the file can be reported, a bad file leaves the defaults.
    AppSettings.ReadSettings(CurrentScreenInfo());

    std::vector<std::string> commandLine;
    // QApplication has taken its own options (-platform, -style, ...) out of argv.
    for (int i = 1; i < argc; ++i)
        commandLine.emplace_back(argv[i]);

    int exitCode = 0;
    {
        TQtUserInteraction ui;
        TQtFileDialogs dialogs;
        TfrmMain frmMain(ui, dialogs, std::move(commandLine));
        TfrmAbout frmAbout(&frmMain);
        TfrmLog frmLog;
        TfrmSettings frmSettings(&frmMain);
        frmMain.SetSecondaryWindows({&frmAbout, &frmLog, &frmSettings});
        ui.SetParent(&frmMain);
        dialogs.SetParent(&frmMain);
        frmMain.show();
        exitCode = QApplication::exec();
        // Windows that free themselves when closed (node statistics) go with the program.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->testAttribute(Qt::WA_DeleteOnClose))
                window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The main window's close has written the file already and told the user of a failure; this
    // write keeps what changed since (the program ended without that close) and is the last word.
    std::string error;
    if (!AppSettings.WriteSettings(error)) {
        std::fprintf(stderr, "Treebrace: the settings could not be saved: %s\n", error.c_str());
        return exitCode == 0 ? 1 : exitCode;
    }
    return exitCode;
}
