// One window for many files: a second start's message opens its files as tabs of the first window,
// and a socket left behind by a crashed instance does not keep the next start from listening.
#include "ShellTestSupport.h"

#include <QLocalServer>
#include <QTabWidget>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

#include "app/SingleInstance.h"

namespace {
// Sends from another thread as a second process would: the blocking calls there, this thread's event
// loop serving the window and its server.
bool SendWhileServing(const QString& serverName, const std::vector<std::string>& files)
{
    std::future<bool> sent
        = std::async(std::launch::async, [&]() { return SendToRunningInstance(serverName, files, 5000); });
    while (sent.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return sent.get();
}
} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> FDir;

private slots:
    void init()
    {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
        AppSettings = TAppSettings(FDir->filePath("treebrace.cfg").toStdString());
    }

    void serverNameIsPerUserInTheRuntimeFolder()
    {
        const QString name = SingleInstanceServerName();
        QVERIFY(name.startsWith(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + "/treebrace-"));
        QVERIFY(name.contains(QString("-%1-").arg(uint(getuid()))));
    }

    // Relative names are made absolute against the working folder, byte for byte.
    void relativeNamesBecomeAbsolute()
    {
        QCOMPARE(AbsoluteFileName("/a/b.json"), std::string("/a/b.json"));
        QCOMPARE(AbsoluteFileName(""), std::string());
        const std::string cwd = QDir::currentPath().toStdString();
        QCOMPARE(AbsoluteFileName("x\xff.json"), cwd + "/x\xff.json");
    }

    // Two files (one with a name that is not UTF-8) reach the running window as tabs; a name already
    // open activates its tab; no files only brings the window forward.
    void secondStartOpensTabsInTheFirst()
    {
        const std::string plain = WriteTextFile(*FDir, "a.json", "{\"a\": 1}");
        const std::string odd = FDir->path().toStdString() + "/odd\xff.json";
        {
            FILE* f = std::fopen(odd.c_str(), "wb");
            QVERIFY(f);
            std::fputs("[1, 2]", f);
            std::fclose(f);
        }
        TFakeUi ui;
        TFakeDialogs dialogs;
        TfrmMain window(ui, dialogs, {});
        window.show();
        QVERIFY(WaitForStartup(window));
        QCOMPARE(window.pcDocuments->count(), 1); // the untitled document

        const QString name = FDir->filePath("sock");
        TSingleInstanceServer server;
        QVERIFY(server.Listen(name));
        QObject::connect(&server, &TSingleInstanceServer::FilesReceived, &window,
            [&window](const std::vector<std::string>& files) { window.OpenHandedOverFiles(files); });

        QVERIFY(SendWhileServing(name, { plain, odd }));
        QTRY_COMPARE(window.pcDocuments->count(), 3);
        QCOMPARE(window.EditorOfTab(1)->GetFileName(), plain);
        QCOMPARE(window.EditorOfTab(2)->GetFileName(), odd);
        QCOMPARE(window.pcDocuments->currentIndex(), 2);

        QVERIFY(SendWhileServing(name, { plain }));
        QTRY_COMPARE(window.pcDocuments->currentIndex(), 1);
        QCOMPARE(window.pcDocuments->count(), 3);

        window.showMinimized();
        QVERIFY(SendWhileServing(name, {}));
        QTRY_VERIFY(!(window.windowState() & Qt::WindowMinimized));
        QCOMPARE(window.pcDocuments->count(), 3);
        QVERIFY(ui.Asked.empty());

        // A second server on the same name finds the first one answering and does not take over.
        TSingleInstanceServer second;
        QVERIFY(!second.Listen(name));
        QVERIFY(window.close());
        std::remove(odd.c_str()); // QTemporaryDir cannot name it
    }

    // A socket file nobody listens on (the instance crashed) is removed and listened on again; with
    // no server at all the message is refused, so the start opens its own window.
    void staleSocketIsCleanedUp()
    {
        const QString name = FDir->filePath("stale");
        QVERIFY(!SendToRunningInstance(name, { "/x.json" }, 500));
        {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            QVERIFY(fd >= 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const QByteArray path = name.toLocal8Bit();
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            QCOMPARE(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            close(fd); // the socket file stays behind, as after a crash
        }
        QVERIFY(QFileInfo::exists(name));
        QVERIFY(!SendToRunningInstance(name, { "/x.json" }, 500));

        TSingleInstanceServer server;
        QVERIFY(server.Listen(name));
        std::vector<std::string> received;
        QObject::connect(&server, &TSingleInstanceServer::FilesReceived,
            [&received](const std::vector<std::string>& files) { received = files; });
        QVERIFY(SendWhileServing(name, { "/x.json" }));
        QCOMPARE(received, std::vector<std::string> { "/x.json" });
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
