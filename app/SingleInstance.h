// One window for many files: the first Treebrace of a user on a display listens on a local socket; a later
// start with file names hands them over and ends, and the running window opens them as tabs.
#pragma once

#include <string>
#include <vector>

#include <QObject>
#include <QString>

class QLocalServer;

// The socket for this user and display: "treebrace-<uid>-<display>" in the user's runtime folder
// ($XDG_RUNTIME_DIR, readable by the user alone), so that another user cannot reach it.
[[nodiscard]] QString SingleInstanceServerName();

// `path` made absolute against the current working directory, as bytes (a name that is not UTF-8 stays as it
// is); an absolute or empty path is answered unchanged.
[[nodiscard]] std::string AbsoluteFileName(const std::string& path);

// Hands `files` (absolute) to the instance listening on `serverName` and waits until it has taken them. False
// when nobody listens there or the instance does not answer within `timeoutMs`; the caller then starts its
// own window. Needs no event loop (blocking socket calls).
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
