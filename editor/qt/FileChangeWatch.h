// Watches an open document's file for changes made by other programs.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include <QFileSystemWatcher>
#include <QObject>

// What identifies one state of a file on disk: a write changes its size or modification time, a
// replacement (an editor's save by rename) its inode.
struct TFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    long long ModifiedSeconds = 0;
    long ModifiedNanoseconds = 0;
    bool operator==(const TFileIdentity&) const = default;
};

// The identity of the file at `path` now; nothing when there is no such file.
[[nodiscard]] std::optional<TFileIdentity> FileIdentityOf(const std::string& path);

// Watches one file and the folder it is in (a file replaced by rename or deleted is seen only
// there). The file's identity as the program last read or wrote it is the reference: a change
// notice that leaves the identity as recorded is the program's own doing and says nothing.
//
// The program's own writes: Watch(path) after a successful load or save records the identity. A
// save that runs while the event loop turns (off the window's thread) brackets its write with
// BeginOwnWrite / EndOwnWrite(written), so that the notices of its write are not taken for another
// program's change.
class TFileChangeWatch : public QObject {
    Q_OBJECT
public:
    enum class TChange { Changed, Deleted };

    explicit TFileChangeWatch(QObject* parent = nullptr);
    // Starts watching `path` (bytes, as the document names it) with its present identity as the
    // reference; an empty path stops the watch.
    void Watch(const std::string& path);
    void Stop() { Watch({}); }
    [[nodiscard]] const std::string& Path() const { return FPath; }
    // The file's present state becomes the reference (the user chose to keep the document as it is).
    void AcceptCurrentState();
    void BeginOwnWrite() { ++FOwnWrites; }
    void EndOwnWrite(bool written);
    // Compares the file with the reference now (the watcher's notices call it too).
    void Check();

signals:
    // Another program changed, replaced or deleted the file; told once per difference from the
    // reference (a second notice of the same state says nothing).
    void FileChangedOnDisk(TFileChangeWatch::TChange change);

private:
    void AddPaths();

    QFileSystemWatcher FWatcher;
    std::string FPath;
    std::optional<TFileIdentity> FReference;  // nothing: the file did not exist
    std::optional<TFileIdentity> FLastTold;
    bool FToldOnce = false;
    int FOwnWrites = 0;
};
