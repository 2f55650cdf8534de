// One window for many files: a second start's message opens its files as tabs of the first window,
// and a socket left behind by a crashed instance does not keep the next start from listening.
#include "ShellTestSupport.h"

#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTabWidget>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "app/FileNames.h"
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
    std::unique_ptr<TMainWindowFixture> F;

private slots:
    void init()
    {
        F = std::make_unique<TMainWindowFixture>();
    }
    void cleanup() { F.reset(); }

    void serverNameIsPerUserInTheFolder()
    {
        const QString name = SingleInstanceServerName("/run/user/7");
        QVERIFY(name.startsWith("/run/user/7/treebrace-"));
        QVERIFY(name.contains(QString("-%1-").arg(uint(getuid()))));
    }

    // The socket's folder must be this user's alone; anything another user could have made or can enter
    // is refused, and then there is no folder (the start neither hands over nor listens).
    void runtimeFolderMustBePrivate()
    {
        const std::string root = F->Dir.path().toStdString();
        const std::string own = root + "/treebrace-runtime-" + std::to_string(getuid());
        const std::string elsewhere = root + "/elsewhere";
        QCOMPARE(mkdir(elsewhere.c_str(), 0700), 0);

        // A missing folder is made, mode 0700 whatever the umask.
        const mode_t oldMask = umask(0277);
        QCOMPARE(PrivateRuntimeFolder(nullptr, root), std::optional<std::string>(own));
        umask(oldMask);
        struct stat info {};
        QCOMPARE(lstat(own.c_str(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        QCOMPARE(PrivateRuntimeFolder("", root), std::optional<std::string>(own)); // it is used again
        // $XDG_RUNTIME_DIR when it is private (a link to it is the session's choice), the folder in the
        // temporary root when it is not.
        QCOMPARE(PrivateRuntimeFolder(elsewhere.c_str(), root), std::optional<std::string>(elsewhere));
        QCOMPARE(chmod(elsewhere.c_str(), 0755), 0);
        QCOMPARE(PrivateRuntimeFolder(elsewhere.c_str(), root), std::optional<std::string>(own));
        QCOMPARE(chmod(elsewhere.c_str(), 0700), 0);
        QCOMPARE(rmdir(own.c_str()), 0);

        // What somebody else may have planted under the name: refused and left as it is.
        const struct {
            const char* what;
            std::function<int()> plant;
            mode_t mode; // 0: not a folder
        } planted[] = {
            { "open to all", [&] { return mkdir(own.c_str(), 0700) | chmod(own.c_str(), 0777); }, 0777 },
            { "readable by others", [&] { return mkdir(own.c_str(), 0755) | chmod(own.c_str(), 0755); }, 0755 },
            { "a link to a private folder", [&] { return symlink(elsewhere.c_str(), own.c_str()); }, 0 },
            { "a file", [&] { return close(open(own.c_str(), O_CREAT | O_WRONLY, 0700)); }, 0 },
        };
        for (const auto& plant : planted) {
            QVERIFY2(plant.plant() == 0, plant.what);
            QVERIFY2(!PrivateRuntimeFolder(nullptr, root), plant.what);
            QCOMPARE(lstat(own.c_str(), &info), 0);
            if (plant.mode)
                QCOMPARE(info.st_mode & 0777, plant.mode);
            QVERIFY(S_ISDIR(info.st_mode) ? rmdir(own.c_str()) == 0 : unlink(own.c_str()) == 0);
        }
        QVERIFY(!PrivateRuntimeFolder(nullptr, root + "/missing")); // no folder can be made at all
    }

    // A folder of the right name and mode that another user owns (they made it and closed it to
    // everybody but themselves) is not this user's.
    void runtimeFolderOfAnotherOwnerIsRefused()
    {
        if (geteuid() != 0)
            QSKIP("giving a folder to another owner needs root");
        const std::string root = F->Dir.path().toStdString();
        const std::string own = root + "/treebrace-runtime-" + std::to_string(getuid());
        QCOMPARE(mkdir(own.c_str(), 0700), 0);
        // Any other user id will do: ownership is a number, no account is needed for it.
        const uid_t other = getuid() == 65534 ? 65533 : 65534;
        QCOMPARE(chown(own.c_str(), other, getgid()), 0);
        QVERIFY(!PrivateRuntimeFolder(nullptr, root));
        QVERIFY(!PrivateRuntimeFolder(own.c_str(), root + "/missing")); // also as $XDG_RUNTIME_DIR
        QCOMPARE(rmdir(own.c_str()), 0);
    }

    // Names are made absolute against the working folder and normalised by their letters, byte for byte;
    // symbolic links are not resolved, and a working folder reached through one keeps its name ($PWD).
    void relativeNamesBecomeAbsolute()
    {
        QCOMPARE(AbsoluteFileName(""), std::string());
        QCOMPARE(AbsoluteFileName("/a/b.json"), std::string("/a/b.json"));
        QCOMPARE(AbsoluteFileName("//a/./c/../b.json"), std::string("/a/b.json"));
        QCOMPARE(AbsoluteFileName("/../a.json"), std::string("/a.json"));

        const std::string real = F->Dir.path().toStdString() + "/real";
        const std::string link = F->Dir.path().toStdString() + "/link";
        QCOMPARE(mkdir(real.c_str(), 0700), 0);
        QCOMPARE(symlink(real.c_str(), link.c_str()), 0);
        const QString before = QDir::currentPath();
        const QByteArray oldPwd = qgetenv("PWD");
        QVERIFY(QDir::setCurrent(QString::fromStdString(link)));
        qputenv("PWD", QByteArray::fromStdString(link));
        const std::string viaLink = AbsoluteFileName("x\xff.json");
        const std::string dotted = AbsoluteFileName("./sub/../y.json");
        qputenv("PWD", "/somewhere/else"); // not the working folder: the physical path
        const std::string physical = AbsoluteFileName("x.json");
        QVERIFY(QDir::setCurrent(before));
        qputenv("PWD", oldPwd);
        QCOMPARE(viaLink, link + "/x\xff.json");
        QCOMPARE(dotted, link + "/y.json");
        QCOMPARE(physical, real + "/x.json");
    }

    // Two files (one with a name that is not UTF-8) reach the running window as tabs; a name already
    // open activates its tab; no files only brings the window forward.
    void secondStartOpensTabsInTheFirst()
    {
        const std::string plain = F->Write("a.json", "{\"a\": 1}");
        const std::string odd = F->Dir.path().toStdString() + "/odd\xff.json";
        {
            FILE* f = std::fopen(odd.c_str(), "wb");
            QVERIFY(f);
            std::fputs("[1, 2]", f);
            std::fclose(f);
        }
        TfrmMain& window = F->Make();
        window.show();
        QVERIFY(WaitForStartup(window));
        QCOMPARE(Tabs(window)->count(), 1); // the untitled document

        const QString name = F->Dir.filePath("sock");
        TSingleInstanceServer server;
        QVERIFY(server.Listen(name));
        QObject::connect(&server, &TSingleInstanceServer::FilesReceived, &window,
            [&window](const std::vector<std::string>& files) { window.OpenHandedOverFiles(files); });

        QVERIFY(SendWhileServing(name, { plain, odd }));
        QTRY_COMPARE(Tabs(window)->count(), 3);
        QCOMPARE(EditorOfTab(window, 1)->GetFileName(), plain);
        QCOMPARE(EditorOfTab(window, 2)->GetFileName(), odd);
        QCOMPARE(Tabs(window)->currentIndex(), 2);

        QVERIFY(SendWhileServing(name, { plain }));
        QTRY_COMPARE(Tabs(window)->currentIndex(), 1);
        QCOMPARE(Tabs(window)->count(), 3);

        window.showMinimized();
        QVERIFY(SendWhileServing(name, {}));
        QTRY_VERIFY(!(window.windowState() & Qt::WindowMinimized));
        QCOMPARE(Tabs(window)->count(), 3);
        QVERIFY(F->Ui.Asked.empty());

        // A second server on the same name finds the first one answering and does not take over.
        TSingleInstanceServer second;
        QVERIFY(!second.Listen(name));
        QVERIFY(window.close());
        std::remove(odd.c_str()); // QTemporaryDir cannot name it
    }

    // A peer that sends more than a message may hold is cut off without an answer, and nothing of it
    // is opened; the next start is served as before.
    void oversizedMessageIsDropped()
    {
        const QString name = F->Dir.filePath("sock");
        TSingleInstanceServer server;
        QVERIFY(server.Listen(name));
        std::vector<std::vector<std::string>> received;
        QObject::connect(&server, &TSingleInstanceServer::FilesReceived,
            [&received](const std::vector<std::string>& files) { received.push_back(files); });

        // One name of 1.5 MiB, written as a start writes its message.
        std::future<bool> cutOff = std::async(std::launch::async, [&name]() {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (!socket.waitForConnected(5000))
                return false;
            QByteArray message;
            {
                QDataStream out(&message, QIODevice::WriteOnly);
                out << quint32(1) << QByteArray(3 << 19, 'a');
            }
            socket.write(message);
            while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) { }
            const bool answered = socket.waitForReadyRead(5000) && socket.bytesAvailable() > 0;
            return !answered && socket.state() != QLocalSocket::ConnectedState;
        });
        while (cutOff.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QVERIFY(cutOff.get());
        QVERIFY(received.empty());

        QVERIFY(SendWhileServing(name, { "/a.json" }));
        QCOMPARE(received, (std::vector<std::vector<std::string>> { { "/a.json" } }));
    }

    // However the bytes are cut, each is looked at once; what the sender splits to fit the cap arrives
    // whole and in order; a message is refused as soon as its counts show that it would not fit.
    void messagesAreReadOnceAndCapped()
    {
        std::vector<std::string> files;
        for (int i = 0; i < 2000; ++i)
            files.push_back("/folder/" + std::string(400, 'x') + std::to_string(i) + "\xff.json");
        std::optional<std::vector<std::string>> messages = HandOverMessages(files);
        QVERIFY(messages && messages->size() == 1);
        THandOverReader reader;
        const std::string& message = messages->front();
        for (size_t i = 0; i + 1 < message.size(); ++i)
            QVERIFY(reader.Feed(std::string_view(message).substr(i, 1)) == THandOverReader::TState::Reading);
        QVERIFY(reader.Feed(message.substr(message.size() - 1) + "tail")
            == THandOverReader::TState::Complete);
        QCOMPARE(reader.BytesExamined(), message.size());
        QCOMPARE(reader.TakeFiles(), files);

        // Over three messages through the socket, each within the cap.
        std::vector<std::string> many;
        for (int i = 0; i < 6000; ++i)
            many.push_back("/folder/" + std::string(400, 'y') + std::to_string(i));
        messages = HandOverMessages(many);
        QVERIFY(messages && messages->size() == 3);
        for (const std::string& each : *messages)
            QVERIFY(each.size() <= MaxHandOverMessageBytes);
        const QString name = F->Dir.filePath("sock");
        TSingleInstanceServer server;
        QVERIFY(server.Listen(name));
        std::vector<std::string> received;
        QObject::connect(&server, &TSingleInstanceServer::FilesReceived,
            [&received](const std::vector<std::string>& got) { received.insert(received.end(), got.begin(), got.end()); });
        QVERIFY(SendWhileServing(name, many));
        QCOMPARE(received, many);

        // The largest name that fits fills a message exactly; one byte more cannot be handed over.
        const std::string largest(MaxHandOverMessageBytes - 8, 'z');
        messages = HandOverMessages({ largest });
        QVERIFY(messages && messages->size() == 1 && messages->front().size() == MaxHandOverMessageBytes);
        THandOverReader full;
        QVERIFY(full.Feed(messages->front()) == THandOverReader::TState::Complete);
        QVERIFY(!HandOverMessages({ largest + "z" }));

        // Refused from the counts alone; no files at all and a null name are messages too.
        const struct {
            std::string bytes;
            THandOverReader::TState state;
            size_t examined;
            std::vector<std::string> files;
        } cases[] = {
            { std::string("\x7f\xff\xff\xff", 4), THandOverReader::TState::Refused, 4, {} },
            { std::string("\0\0\0\1\0\x0f\xff\xf9", 8) + "abc", THandOverReader::TState::Refused, 8, {} },
            { std::string("\0\0\0\3\0\x08\0\0", 8) + std::string(size_t(1) << 19, 'a')
                    + std::string("\0\x08\0\0", 4),
                THandOverReader::TState::Refused, (size_t(1) << 19) + 12, {} },
            { std::string("\0\0\0\0", 4), THandOverReader::TState::Complete, 4, {} },
            { std::string("\0\0\0\2\xff\xff\xff\xff\0\0\0\1x", 13), THandOverReader::TState::Complete, 13,
                { "", "x" } },
        };
        for (const auto& c : cases) {
            THandOverReader one;
            QVERIFY(one.Feed(c.bytes) == c.state);
            QCOMPARE(one.BytesExamined(), c.examined);
            if (c.state == THandOverReader::TState::Complete)
                QCOMPARE(one.TakeFiles(), c.files);
        }
    }

    // A socket file nobody listens on (the instance crashed) is removed and listened on again; with
    // no server at all the message is refused, so the start opens its own window.
    void staleSocketIsCleanedUp()
    {
        const QString name = F->Dir.filePath("stale");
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
