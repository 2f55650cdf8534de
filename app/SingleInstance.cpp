// The single-window socket: its folder, the hand-over message, the sending and the listening side.
#include "app/SingleInstance.h"

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "base/Log.h"

namespace {
// The answer to a message, one byte sent when the files have been handed to the window.
constexpr char AcknowledgeByte = '\x06';
constexpr uint32_t NullLength = 0xFFFFFFFF;
// Qt reads no more than this ahead of the reader for one peer.
constexpr qint64 ReadChunkBytes = 64 * 1024;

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

bool IsPrivateFolder(const std::string& path, bool followLink)
{
    struct stat info {};
    const int result = followLink ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
    return result == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 0777) == 0700;
}

void AppendNumber(std::string& message, uint32_t number)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        message += char((number >> shift) & 0xFF);
}

// One message: the count, then each name.
std::string EncodeMessage(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last)
{
    std::string message;
    AppendNumber(message, uint32_t(last - first));
    for (auto it = first; it != last; ++it) {
        AppendNumber(message, uint32_t(it->size()));
        message += *it;
    }
    return message;
}

bool SendMessage(const QString& serverName, const std::string& message, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(message.data(), qint64(message.size()));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMs))
            return false;
    if (!socket.waitForReadyRead(timeoutMs))
        return false;
    char answer = 0;
    return socket.getChar(&answer) && answer == AcknowledgeByte;
}
} // namespace

std::optional<std::string> PrivateRuntimeFolder(const char* runtimeDir, const std::string& tempRoot)
{
    // The folder the session gives is the user's choice: a link to it is followed.
    if (runtimeDir && *runtimeDir && IsPrivateFolder(runtimeDir, true))
        return std::string(runtimeDir);
    // In a folder everybody may write to, another user may have made this name first (a folder open to
    // all, or a link into a folder of theirs): it is used only when it is this user's own and closed.
    const std::string folder = tempRoot + "/treebrace-runtime-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) == 0)
        chmod(folder.c_str(), 0700);  // a umask that takes the owner's bits (0277) would leave less
    if (IsPrivateFolder(folder, false))
        return folder;
    return std::nullopt;
}

QString SingleInstanceServerName(const std::string& folder)
{
    const QString name = QStringLiteral("treebrace-%1-%2").arg(uint(getuid())).arg(DisplayPart());
    return QDir(QString::fromLocal8Bit(folder.data(), qsizetype(folder.size()))).filePath(name);
}

std::optional<std::vector<std::string>> HandOverMessages(const std::vector<std::string>& files)
{
    std::vector<std::string> messages;
    auto first = files.begin();
    size_t size = 4;  // the count
    for (auto it = files.begin(); it != files.end(); ++it) {
        const size_t nameSize = 4 + it->size();
        if (4 + nameSize > MaxHandOverMessageBytes)
            return std::nullopt;
        if (size + nameSize > MaxHandOverMessageBytes) {
            messages.push_back(EncodeMessage(first, it));
            first = it;
            size = 4;
        }
        size += nameSize;
    }
    messages.push_back(EncodeMessage(first, files.end()));
    return messages;
}

THandOverReader::TState THandOverReader::Feed(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size() && FState == TState::Reading) {
        if (FInName) {
            const size_t take = std::min<size_t>(FNameBytesLeft, bytes.size() - i);
            FName.append(bytes.data() + i, take);
            i += take;
            FExamined += take;
            FNameBytesLeft -= uint32_t(take);
            if (FNameBytesLeft == 0)
                NameRead();
            continue;
        }
        FNumber = (FNumber << 8) | uint8_t(bytes[i]);
        ++i;
        ++FExamined;
        if (++FNumberBytes == 4) {
            const uint32_t number = FNumber;
            FNumber = 0;
            FNumberBytes = 0;
            NumberRead(number);
        }
    }
    return FState;
}

void THandOverReader::NumberRead(uint32_t number)
{
    if (!FCountRead) {
        FCountRead = true;
        FNamesLeft = number;
        // Every name takes at least its length.
        if (uint64_t(number) * 4 > MaxHandOverMessageBytes - FExamined)
            FState = TState::Refused;
        else if (number == 0)
            FState = TState::Complete;
        return;
    }
    const uint32_t length = number == NullLength ? 0 : number;
    // This name and the lengths of those after it must fit.
    if (uint64_t(length) + uint64_t(FNamesLeft - 1) * 4 > MaxHandOverMessageBytes - FExamined) {
        FState = TState::Refused;
        return;
    }
    FName.clear();
    FNameBytesLeft = length;
    FInName = true;
    if (length == 0)
        NameRead();
}

void THandOverReader::NameRead()
{
    FInName = false;
    FFiles.push_back(std::move(FName));
    FName.clear();
    if (--FNamesLeft == 0)
        FState = TState::Complete;
}

bool SendToRunningInstance(const QString& serverName, const std::vector<std::string>& files, int timeoutMs)
{
    const std::optional<std::vector<std::string>> messages = HandOverMessages(files);
    if (!messages)
        return false;
    for (const std::string& message : *messages)
        if (!SendMessage(serverName, message, timeoutMs))
            return false;
    return true;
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
        // Qt holds no more of a peer's bytes than one chunk: the reader takes them as they come.
        socket->setReadBufferSize(ReadChunkBytes);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto reader = std::make_shared<THandOverReader>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader]() {
            char chunk[ReadChunkBytes];
            qint64 got = 0;
            while (reader->State() == THandOverReader::TState::Reading && (got = socket->read(chunk, sizeof chunk)) > 0)
                reader->Feed(std::string_view(chunk, size_t(got)));
            switch (reader->State()) {
            case THandOverReader::TState::Reading:
                return;
            case THandOverReader::TState::Refused:
                DebugLn("A start handed over more than " + std::to_string(MaxHandOverMessageBytes) +
                        " bytes of file names and was cut off; nothing of it is opened");
                socket->abort();
                return;
            case THandOverReader::TState::Complete:
                break;
            }
            if (socket->property("answered").toBool()) {
                socket->readAll();  // nothing follows a message
                return;
            }
            socket->setProperty("answered", true);
            // Answered first: the other start may end while the files open here.
            socket->putChar(AcknowledgeByte);
            socket->flush();
            socket->disconnectFromServer();
            emit FilesReceived(reader->TakeFiles());
        });
    }
}
