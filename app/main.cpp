// Program entry: settings first, then the windows, the event loop, and the settings written last.
#include <QApplication>
#include <QIcon>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/FileNames.h"
#include "app/Main.h"
#include "app/QtUserInteraction.h"
#include "app/SingleInstance.h"
#include "auxwindows/FormAbout.h"
#include "auxwindows/FormLog.h"
#include "auxwindows/vinfo.h"
#include "qt/QtText.h"
#include "settings/Settings.h"
#include "settings/qt/FormSettings.h"

int main(int argc, char* argv[])
{
    // The single-window socket lives in a folder only this user can enter. Without $XDG_RUNTIME_DIR (a
    // session started without a login manager, su, ssh) that is /tmp/treebrace-runtime-<uid>, and it
    // becomes the runtime folder Qt is told of before it starts, so Qt does not warn and pick its own.
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> socketFolder = PrivateRuntimeFolder(runtimeDir);
    if (socketFolder && !(runtimeDir && *runtimeDir))
        setenv("XDG_RUNTIME_DIR", socketFolder->c_str(), 1);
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

    // No window exists yet: a damaged file is kept aside now and told once the main window shows.
    AppSettings.ReadSettings(CurrentScreenInfo());

    // File names are made absolute against this start's working folder: the running window that may
    // take them has a folder of its own, and a name kept in the recent list must hold from anywhere.
    std::vector<std::string> commandLine;
    bool newWindow = false;
    // QApplication has taken its own options (-platform, -style, ...) out of argv.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--new-window")
            newWindow = true;
        else
            commandLine.push_back(AbsoluteFileName(argv[i]));
    }

    // One window for many files: a Treebrace already running for this user on this display takes the
    // files as tabs and this start ends. --new-window starts a window of its own that does not listen;
    // the first one keeps listening. Without a private folder for the socket nothing is handed over
    // and nobody listens: another user could have put a listener where the socket would be.
    std::unique_ptr<TSingleInstanceServer> server;
    if (!newWindow && !socketFolder)
        std::fprintf(stderr,
                     "Treebrace: no folder for this user alone to hold the single-window socket "
                     "($XDG_RUNTIME_DIR, /tmp/treebrace-runtime-%u); this window stands alone.\n",
                     unsigned(getuid()));
    if (!newWindow && socketFolder) {
        const QString serverName = SingleInstanceServerName(*socketFolder);
        if (SendToRunningInstance(serverName, commandLine))
            return 0;
        server = std::make_unique<TSingleInstanceServer>();
        if (!server->Listen(serverName))
            server.reset();  // a race with another start, or no socket: this window stands alone
    }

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
        if (server)
            QObject::connect(server.get(), &TSingleInstanceServer::FilesReceived, &frmMain,
                             [&frmMain](const std::vector<std::string>& files) { frmMain.OpenHandedOverFiles(files); });
        exitCode = QApplication::exec();
        // Windows that free themselves when closed (node statistics) go with the program.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->testAttribute(Qt::WA_DeleteOnClose))
                window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    server.reset();  // later starts open their own window from here on

    // The main window's close has written the file already and told the user of a failure; this
    // write keeps what changed since (the program ended without that close) and is the last word.
    std::string error;
    if (!AppSettings.WriteSettings(error)) {
        std::fprintf(stderr, "Treebrace: the settings could not be saved: %s\n", error.c_str());
        return exitCode == 0 ? 1 : exitCode;
    }
    return exitCode;
}
