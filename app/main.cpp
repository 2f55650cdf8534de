// Program entry: settings first, then the windows, the event loop, and the settings written last.
#include <QApplication>
#include <QIcon>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Main.h"
#include "app/QtUserInteraction.h"
#include "app/SingleInstance.h"
#include "auxwindows/FormAbout.h"
#include "auxwindows/FormLog.h"
#include "auxwindows/vinfo.h"
#include "qt/QtText.h"
#include "settings/Settings.h"
#include "settings/qt/FormSettings.h"

namespace {
// Without $XDG_RUNTIME_DIR (a session started without a login manager, su, ssh) Qt would warn at
// start and pick a folder of its own. The program then uses /tmp/treebrace-runtime-<uid>, created
// for the user alone; a folder of that name that is not the user's own, or is open to others, is
// not used (Qt's own choice stays).
void ProvideRuntimeDir()
{
    const char* current = std::getenv("XDG_RUNTIME_DIR");
    if (current && *current)
        return;
    const std::string dir = "/tmp/treebrace-runtime-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    struct stat info {};
    if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 0777) != 0700)
        return;
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}
}  // namespace

int main(int argc, char* argv[])
{
    ProvideRuntimeDir();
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

    std::vector<std::string> commandLine;
    bool newWindow = false;
    // QApplication has taken its own options (-platform, -style, ...) out of argv.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--new-window")
            newWindow = true;
        else
            commandLine.emplace_back(argv[i]);
    }

    // One window for many files: a Treebrace already running for this user on this display takes the
    // files as tabs (names relative to this start's folder made absolute first) and this start ends.
    // --new-window starts a window of its own that does not listen; the first one keeps listening.
    std::unique_ptr<TSingleInstanceServer> server;
    if (!newWindow) {
        const QString serverName = SingleInstanceServerName();
        std::vector<std::string> files;
        for (const std::string& file : commandLine)
            files.push_back(AbsoluteFileName(file));
        if (SendToRunningInstance(serverName, files))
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
