#include "app/SingleInstance.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <optional>

namespace {
// The message: a QDataStream of a quint32 count and that many QByteArray file names; the answer one byte,
// sent when the files have been handed to the window.
constexpr char AcknowledgeByte = '\x06';
constexpr quint32 MaxFiles = 100000;

QString DisplayPart()
{
    QByteArray display = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qgetenv("DISPLAY");
    if (display.isEmpty())
        display = QGuiApplication::platformName().toUtf8();
    QString part;
    for (const char c : display) {
        const bool plain
            = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        part += plain ? QChar(c) : QChar('_');
    }
    return part;
}

// Reads one whole message from `socket` once it has arrived; nothing while it is incomplete.
std::optional<std::vector<std::string>> TryReadMessage(QLocalSocket& socket)
{
    QDataStream in(&socket);
    in.startTransaction();
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count > MaxFiles) {
        in.rollbackTransaction();
        return std::nullopt;
    }
    std::vector<std::string> files;
    for (quint32 i = 0; i < count; ++i) {
        QByteArray name;
        in >> name;
        files.emplace_back(name.constData(), size_t(name.size()));
    }
    if (!in.commitTransaction())
        return std::nullopt;
    return files;
}
} // namespace

QString SingleInstanceServerName()
{
    // Qt answers a private folder of its own when $XDG_RUNTIME_DIR is unset (the program entry provides one
    // before Qt starts).
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString name = QStringLiteral("treebrace-%1-%2").arg(uint(getuid())).arg(DisplayPart());
    return runtime.isEmpty() ? name : QDir(runtime).filePath(name);
}

std::string AbsoluteFileName(const std::string& path)
{
    if (path.empty() || path.front() == '/')
        return path;
    std::string cwd(PATH_MAX, '\0');
    while (!getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE)
            return path;
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    if (cwd.empty() || cwd.back() != '/')
        cwd += '/';
    return cwd + path;
}

bool SendToRunningInstance(const QString& serverName, const std::vector<std::string>& files, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out << quint32(files.size());
        for (const std::string& file : files)
            out << QByteArray(file.data(), qsizetype(file.size()));
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMs))
            return false;
    if (!socket.waitForReadyRead(timeoutMs))
        return false;
    char answer = 0;
    return socket.getChar(&answer) && answer == AcknowledgeByte;
}

TSingleInstanceServer::TSingleInstanceServer(QObject* parent)
    : QObject(parent), FServer(new QLocalServer(this))
{
    // No socket options: with them Qt binds elsewhere and renames over the name, which would replace a
    // running instance's socket instead of failing. The runtime folder is the user's alone (0700), and the
    // socket file is not writable by others under the usual umask, so no other user connects.
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstanceServer::NewConnection);
}

TSingleInstanceServer::~TSingleInstanceServer() = default;

bool TSingleInstanceServer::Listen(const QString& serverName)
{
    if (FServer->listen(serverName))
        return true;
    if (FServer->serverError() != QAbstractSocket::AddressInUseError)
        return false;
    // Somebody answering there is a running instance; a socket file nobody answers on is left from a crash
    // and goes.
    QLocalSocket probe;
    probe.connectToServer(serverName);
    if (probe.waitForConnected(1000))
        return false;
    QLocalServer::removeServer(serverName);
    return FServer->listen(serverName);
}

void TSingleInstanceServer::NewConnection()
{
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
            std::optional<std::vector<std::string>> files = TryReadMessage(*socket);
            if (!files)
                return;
            // Answered first: the other start may end while the files open here.
            socket->putChar(AcknowledgeByte);
            socket->flush();
            socket->disconnectFromServer();
            emit FilesReceived(*files);
        });
    }
}
