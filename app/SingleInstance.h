// One window for many files: the first Treebrace of a user on a display listens on a local socket; a later
// start with file names hands them over and ends, and the running window opens them as tabs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QString>

class QLocalServer;

// The folder for this user's socket, one that no other user can enter: `runtimeDir` ($XDG_RUNTIME_DIR)
// when it is set and private, else `<tempRoot>/treebrace-runtime-<uid>`, made private when it does not
// exist. Private: a folder (a symbolic link is not followed there), owned by this user, mode 0700. A
// folder of that name that is somebody else's or open to others is neither used nor changed; then there
// is none, and the program neither hands over nor listens. Needs no Qt (runs before the application).
[[nodiscard]] std::optional<std::string> PrivateRuntimeFolder(const char* runtimeDir,
                                                              const std::string& tempRoot = "/tmp");

// The socket for this user and display in `folder`: "<folder>/treebrace-<uid>-<display>".
[[nodiscard]] QString SingleInstanceServerName(const std::string& folder);

// The hand-over message: a 32-bit big-endian count of file names, then each name as its 32-bit
// big-endian byte length and its bytes (the layout QDataStream gives a quint32 and QByteArrays; a length
// of 0xFFFFFFFF, a null QByteArray, is an empty name). One message holds at most MaxMessageBytes: file
// names are short, and the window never holds more than that for a peer.
constexpr size_t MaxHandOverMessageBytes = size_t(1) << 20;

// `files` as messages of at most MaxHandOverMessageBytes each, in order (one message for no files);
// nothing when a single name does not fit into one.
[[nodiscard]] std::optional<std::vector<std::string>> HandOverMessages(const std::vector<std::string>& files);

// Reads one message as its bytes arrive, each byte looked at once however the stream is cut. A message
// that would be larger than MaxHandOverMessageBytes is refused as soon as its counts show it.
class THandOverReader {
public:
    enum class TState { Reading, Complete, Refused };
    // Takes the next bytes; those after the end of a complete or refused message are not looked at.
    TState Feed(std::string_view bytes);
    [[nodiscard]] TState State() const { return FState; }
    // The bytes taken into the message so far.
    [[nodiscard]] size_t BytesExamined() const { return FExamined; }
    // The names of a complete message.
    [[nodiscard]] std::vector<std::string> TakeFiles() { return std::move(FFiles); }

private:
    void NumberRead(uint32_t number);
    void NameRead();

    TState FState = TState::Reading;
    size_t FExamined = 0;
    uint32_t FNumber = 0;  // the count or length being read, and how many of its bytes are in
    int FNumberBytes = 0;
    bool FCountRead = false;
    uint32_t FNamesLeft = 0;
    uint32_t FNameBytesLeft = 0;  // of the name being read (its length read)
    bool FInName = false;
    std::string FName;
    std::vector<std::string> FFiles;
};

// Hands `files` (absolute) to the instance listening on `serverName` and waits until it has taken them
// (several messages, one after another, when they do not fit into one). False when nobody listens there
// or the instance does not answer within `timeoutMs`; the caller then starts its own window. Needs no
// event loop (blocking socket calls).
[[nodiscard]] bool SendToRunningInstance(
    const QString& serverName, const std::vector<std::string>& files, int timeoutMs = 5000);

// The listening side, owned by the first instance.
class TSingleInstanceServer : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstanceServer(QObject* parent = nullptr);
    ~TSingleInstanceServer() override;

    // Starts listening on `serverName`. A socket file left by an instance that crashed (a connect to it
    // fails) is removed first. False when another instance answers there or listening fails.
    [[nodiscard]] bool Listen(const QString& serverName);

signals:
    // Another start asked for these files (possibly none: it only asks to be shown).
    void FilesReceived(const std::vector<std::string>& files);

private:
    void NewConnection();
    QLocalServer* FServer = nullptr;
};
