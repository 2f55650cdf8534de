// Files the system hands over that are not plain: names that are not UTF-8, special files (a FIFO,
// /dev/zero) on every road into the program, and writes that fail for lack of room, with the
// system's reason in the message.
#include "ShellTestSupport.h"

#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/FileNames.h"

namespace {

// The names in `dir` as the system gives them (bytes), sorted.
std::vector<std::string> DirectoryEntries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        qFatal("cannot write %s", path.c_str());
    ::close(fd);
}

QByteArray FileBytes(const std::string& path)
{
    std::string content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "(missing)";
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, size_t(n));
    ::close(fd);
    return QByteArray(content.data(), qsizetype(content.size()));
}

// Unblocks a reader that waits in open() or read() on a FIFO: after a few seconds a writer comes and
// goes, so a program that blocks finishes the test (with `Fired` set) instead of hanging it.
class TFifoWatchdog {
public:
    explicit TFifoWatchdog(std::string fifo) : FFifo(std::move(fifo))
    {
        FThread = std::thread([this] {
            for (int i = 0; i < 100 && !FStop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            while (!FStop) {
                const int fd = ::open(FFifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    Fired = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~TFifoWatchdog()
    {
        FStop = true;
        FThread.join();
    }
    TFifoWatchdog(const TFifoWatchdog&) = delete;
    TFifoWatchdog& operator=(const TFifoWatchdog&) = delete;

    std::atomic<bool> Fired = false;

private:
    std::string FFifo;
    std::atomic<bool> FStop = false;
    std::thread FThread;
};

// The file size limit of this process lowered for a while (a write beyond it fails with EFBIG, "File
// too large", as a full disk fails with ENOSPC); the old limit comes back at the end of the scope.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
        rlimit lowered = FOld;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

}  // namespace

class TestOddFiles : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TMainWindowFixture> F;
    std::string FBase;

    std::string Path(const std::string& name) const { return FBase + "/" + name; }

    // A drag that enters the window and drops there.
    static void DropOnto(TfrmMain& window, QMimeData& data)
    {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
    }

    static QAction* RecentAction(TfrmMain& window, const std::string& path)
    {
        emit window.miFile->aboutToShow();
        for (QAction* action : window.miOpenRecent->actions())
            if (action->text() == DisplayFileName(path))
                return action;
        return nullptr;
    }

private slots:
    void init()
    {
        F = std::make_unique<TMainWindowFixture>();
        FBase = F->Dir.path().toStdString();
    }

    // QTemporaryDir removes by names in QString, which cannot name a file whose name is not UTF-8: the
    // folder goes by its bytes, and nothing of it may stay in the temporary folder.
    void cleanup()
    {
        std::error_code ec;
        std::filesystem::remove_all(FBase, ec);
        F.reset();
        QVERIFY2(!std::filesystem::exists(FBase), FBase.c_str());
    }

    // A file name that is not UTF-8 is the system's bytes on every road: the command line opens it,
    // Save writes that very file (no second file with replacement characters appears), the
    // configuration file keeps it for the next start, and the recent list and a drop open it again.
    void nonUtf8FileName()
    {
        const std::string name = "bad\xff.json";
        const std::string path = Path(name);
        WriteBytes(path, "{\"v\": 1}");
        AppSettings.General.loadLastFilesOnStart = true;
        {
            TfrmMain& window = F->Make({path});
            QVERIFY(WaitForStartup(window));
            TfrmJsonEditor* editor = ActiveEditor(window);
            QCOMPARE(editor->GetFileName(), path);
            QCOMPARE(window.windowTitle(),
                     QString::fromUtf8("[bad\xEF\xBF\xBD.json] - [") + F->Dir.path() + "] - Treebrace");
            QCOMPARE(Tabs(window)->tabText(Tabs(window)->currentIndex()),
                     QString::fromUtf8("bad\xEF\xBF\xBD.json"));

            TypeIntoDocument(editor, "[\"edited\"]");
            QTRY_VERIFY(editor->GetModified());
            window.actFileSave->trigger();
            QVERIFY(F->Ui.Asked.empty());
            QVERIFY(!editor->GetModified());
            QCOMPARE(FileBytes(path), QByteArray::fromStdString(editor->GetJsonText()));
            QVERIFY(FileBytes(path).contains("edited"));
            QCOMPARE(DirectoryEntries(FBase), std::vector<std::string>{name});

            // Save As onto it again: the existing file is recognised and the question asked.
            F->Dialogs.SaveAnswers = {path};
            F->Ui.Answers = {TModalResult::mrYes};
            window.actFileSaveAs->trigger();
            QCOMPARE(int(F->Ui.Asked.size()), 1);
            QVERIFY(F->Ui.Asked[0].Text.find("already exists") != std::string::npos);
            QCOMPARE(DirectoryEntries(FBase), std::vector<std::string>{name});
            QVERIFY(window.close());
            F->CloseWindow();
        }
        QCOMPARE(AppSettings.General.lastOpenFiles, std::vector<std::string>{path});
        {
            std::string error;
            QVERIFY2(AppSettings.WriteSettings(error), error.c_str());
        }

        // The next start: the configuration file gives the same bytes back, and the document reopens.
        AppSettings = TAppSettings(AppSettings.ConfigFileName);
        AppSettings.ReadSettings(CurrentScreenInfo());
        QCOMPARE(AppSettings.General.lastOpenFiles, std::vector<std::string>{path});
        QCOMPARE(AppSettings.Mru.Files(), std::vector<std::string>{path});
        F->Ui.Asked.clear();
        TfrmMain& window = F->Make();
        QVERIFY(WaitForStartup(window));
        QCOMPARE(ActiveEditor(window)->GetFileName(), path);

        // From the recent list, and dropped onto the window, after its tab was closed.
        CloseTab(window, Tabs(window)->currentIndex());
        QCOMPARE(Tabs(window)->count(), 0);
        QAction* recent = RecentAction(window, path);
        QVERIFY(recent);
        recent->trigger();
        QCOMPARE(Tabs(window)->count(), 1);
        QCOMPARE(ActiveEditor(window)->GetFileName(), path);
        QVERIFY(ActiveEditor(window)->GetJsonText().find("edited") != std::string::npos);

        CloseTab(window, 0);
        QMimeData data;
        data.setData("text/uri-list", QByteArray("file://") + QUrl::toPercentEncoding(F->Dir.path(), "/") +
                                          "/bad%FF.json\r\n");
        DropOnto(window, data);
        QCOMPARE(Tabs(window)->count(), 1);
        QCOMPARE(ActiveEditor(window)->GetFileName(), path);
        QVERIFY(F->Ui.Asked.empty());
    }

    // What the file dialog answers is a text: a name whose bytes are not UTF-8 comes back with
    // replacement characters, and is mapped back to the one file in the folder that shows so.
    void dialogNamesMapBackToBytes()
    {
        WriteBytes(Path("bad\xff.json"), "[]");
        QVERIFY(::mkdir(Path("dir\xfe").c_str(), 0755) == 0);
        WriteBytes(Path("dir\xfe/in\xfd.json"), "[]");
        const QString shown = DisplayFileName(Path("bad\xff.json"));
        QCOMPARE(FileNameFromDialog(shown), Path("bad\xff.json"));
        QCOMPARE(FileNameFromDialog(DisplayFileName(Path("dir\xfe/in\xfd.json"))), Path("dir\xfe/in\xfd.json"));
        // A new name, and a UTF-8 name, are taken as typed.
        QCOMPARE(FileNameFromDialog(DisplayFileName(Path("dir\xfe/new.json"))), Path("dir\xfe/new.json"));
        QCOMPARE(FileNameFromDialog(QString::fromUtf8("/tmp/\xC3\xA9t\xC3\xA9.json")),
                 std::string("/tmp/\xC3\xA9t\xC3\xA9.json"));
        // Two files that show alike: which one was meant cannot be told.
        WriteBytes(Path("bad\xfc.json"), "[]");
        QCOMPARE(FileNameFromDialog(shown), std::nullopt);
        // Unless the dialog was opened with one of them and the user took that.
        QCOMPARE(FileNameFromDialog(shown, Path("bad\xfc.json")), Path("bad\xfc.json"));
    }

    // A FIFO (or /dev/zero, or a directory) is refused with a clear message before it is opened for
    // reading, on every road into the program; the window never waits for a writer.
    void specialFilesAreRefused_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("file");  // "fifo": a FIFO in the test's folder
        for (const char* road : {"command line", "open dialog", "drop", "recent list", "last open files", "reload"})
            QTest::newRow(road) << road << "fifo";
        QTest::newRow("/dev/zero") << "open dialog" << "/dev/zero";
        QTest::newRow("link to a FIFO") << "open dialog" << "link";
        QTest::newRow("directory") << "open dialog" << "dir";
    }

    void specialFilesAreRefused()
    {
        QFETCH(QString, road);
        QFETCH(QString, file);
        const std::string fifo = Path("pipe.json");
        QVERIFY(::mkfifo(fifo.c_str(), 0600) == 0);
        std::string path = file == "fifo" ? fifo : file.toStdString();
        if (file == "link") {
            path = Path("link.json");
            QVERIFY(::symlink(fifo.c_str(), path.c_str()) == 0);
        } else if (file == "dir") {
            path = FBase;
        }
        TFifoWatchdog watchdog(fifo);

        std::vector<std::string> commandLine;
        if (road == "command line")
            commandLine.push_back(path);
        if (road == "last open files") {
            AppSettings.General.loadLastFilesOnStart = true;
            AppSettings.General.lastOpenFiles = {path};
        }
        const std::string regular = Path("regular.json");
        WriteBytes(regular, "{\"kept\": true}");
        TfrmMain& window = F->Make(commandLine);
        QVERIFY(WaitForStartup(window));
        int tabs = Tabs(window)->count();
        if (road == "open dialog") {
            F->Dialogs.OpenAnswers = {path};
            window.actFileOpen->trigger();
        } else if (road == "drop") {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
            DropOnto(window, data);
        } else if (road == "recent list") {
            AppSettings.Mru.AddFile(path);
            QAction* recent = RecentAction(window, path);
            QVERIFY(recent);
            recent->trigger();
        } else if (road == "reload") {
            // The document's file was replaced by a FIFO since it was opened.
            OpenFile(window, regular);
            tabs = Tabs(window)->count();
            QVERIFY(::unlink(regular.c_str()) == 0);
            QVERIFY(::symlink(fifo.c_str(), regular.c_str()) == 0);
            path = regular;
            window.actFileReload->trigger();
            QVERIFY(ActiveEditor(window)->GetJsonText().find("kept") != std::string::npos);
        }

        QVERIFY2(!watchdog.Fired, "the window waited for a writer of the FIFO");
        QCOMPARE(int(F->Ui.Asked.size()), 1);
        QCOMPARE(F->Ui.Asked[0].Caption, std::string("Cannot read file"));
        QCOMPARE(F->Ui.Asked[0].Text, "Failed to read " + path + "\n" + DocumentReadFailure(path));
        QCOMPARE(Tabs(window)->count(), std::max(tabs, 1));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // Saving onto a file system without room keeps the old bytes and the modified mark, and the
    // message gives the system's reason. A lowered file size limit fails the write as a full disk
    // would (EFBIG instead of ENOSPC), for any user.
    void saveWithoutRoomTellsWhy()
    {
        const std::string path = Path("doc.json");
        WriteBytes(path, "{\"old\": 1}");
        TfrmMain& window = F->Make({path});
        QVERIFY(WaitForStartup(window));
        TfrmJsonEditor* editor = ActiveEditor(window);
        editor->SetJsonText("[\"" + std::string(100000, 'x') + "\"]");
        QVERIFY(editor->GetModified());
        std::string reason;  // the writer's own words for the same failure
        {
            TFileSizeLimit limit(4096);
            window.actFileSave->trigger();
            QVERIFY(!WriteFileReplacing(path, std::string(100000, 'x'), reason));
        }
        QCOMPARE(int(F->Ui.Asked.size()), 1);
        QCOMPARE(F->Ui.Asked[0].Text, "Failed to save file. \n" + reason);
        QVERIFY(F->Ui.Asked[0].Type == TMsgDlgType::mtError);
        QCOMPARE(FileBytes(path), QByteArray("{\"old\": 1}"));
        QVERIFY(editor->GetModified());
        QCOMPARE(DirectoryEntries(FBase), std::vector<std::string>{"doc.json"});
    }

    // The configuration file written as the window closes: when it cannot be written, the user is
    // told with the system's reason and a log line, and may keep the program running.
    void settingsThatCannotBeWrittenAreReported()
    {
        AppSettings = TAppSettings("/dev/null/treebrace.cfg");  // not a directory, for any user
        TfrmMain& window = F->Make();
        QVERIFY(WaitForStartup(window));
        TLogCapture log;
        std::string reason;  // the settings' own words for the failure
        QVERIFY(!AppSettings.WriteSettings(reason));

        F->Ui.Answers = {TModalResult::mrNo};
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QCOMPARE(int(F->Ui.Asked.size()), 1);
        QCOMPARE(F->Ui.Asked[0].Text, "Failed to save the settings. \n" + reason + "\r\nClose anyway?");
        QVERIFY(F->Ui.Asked[0].Type == TMsgDlgType::mtError);
        QCOMPARE(F->Ui.Asked[0].Buttons, TMsgDlgButtons(mbYes | mbNo));
        QCOMPARE(log.Count("Failed to save the settings: " + reason), 1);

        F->Ui.Answers = {TModalResult::mrYes};
        QVERIFY(window.close());
        QCOMPARE(int(F->Ui.Asked.size()), 2);
    }
};

QTEST_MAIN(TestOddFiles)
#include "tst_odd_files.moc"
