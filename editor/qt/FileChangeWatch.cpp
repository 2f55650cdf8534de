// Watches an open document's file: QFileSystemWatcher notices checked against the recorded identity.
#include "editor/qt/FileChangeWatch.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

// Any failure of stat gives nothing, not only a missing file. For a symbolic link stat describes
// the target, so a change of the target counts.
std::optional<TFileIdentity> FileIdentityOf(const std::string& path)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    TFileIdentity identity;
    identity.Device = info.st_dev;
    identity.Inode = info.st_ino;
    identity.Size = info.st_size;
    identity.ModifiedSeconds = info.st_mtim.tv_sec;
    identity.ModifiedNanoseconds = info.st_mtim.tv_nsec;
    return identity;
}

TFileChangeWatch::TFileChangeWatch(QObject* parent) : QObject(parent)
{
    connect(&FWatcher, &QFileSystemWatcher::fileChanged, this, &TFileChangeWatch::Check);
    connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, &TFileChangeWatch::Check);
}

void TFileChangeWatch::Watch(const std::string& path)
{
    // The emptiness tests keep removePaths from being called with an empty list, about which Qt
    // prints a warning.
    if (!FWatcher.files().isEmpty())
        FWatcher.removePaths(FWatcher.files());
    if (!FWatcher.directories().isEmpty())
        FWatcher.removePaths(FWatcher.directories());
    FPath = path;
    FReference = FileIdentityOf(path);
    FLastTold.reset();
    FToldOnce = false;
    AddPaths();
}

void TFileChangeWatch::AddPaths()
{
    if (FPath.empty())
        return;
    const QString file = QFile::decodeName(QByteArray::fromStdString(FPath));
    const QString folder = QFileInfo(file).absolutePath();
    // Runs on every Check, so paths already watched are skipped. The folder stays watched while
    // the file is missing, which is how its return is noticed.
    if (!FWatcher.directories().contains(folder))
        FWatcher.addPath(folder);
    // A file replaced by rename is a new file: its watch is gone and is set again.
    if (FileIdentityOf(FPath) && !FWatcher.files().contains(file))
        FWatcher.addPath(file);
}

void TFileChangeWatch::AcceptCurrentState()
{
    FReference = FileIdentityOf(FPath);
    FLastTold.reset();
    FToldOnce = false;
    AddPaths();
}

void TFileChangeWatch::EndOwnWrite(bool written)
{
    // Brackets may overlap: with two open, the first end leaves 1 and returns, and the second
    // acts. After a failed write Check runs, since notices were ignored meanwhile.
    if (FOwnWrites > 0)
        --FOwnWrites;
    if (FOwnWrites > 0)
        return;
    if (written)
        AcceptCurrentState();
    else
        Check();
}

void TFileChangeWatch::Check()
{
    if (FPath.empty() || FOwnWrites > 0)
        return;
    AddPaths();
    const std::optional<TFileIdentity> now = FileIdentityOf(FPath);
    if (now == FReference)
        return;
    // FToldOnce is needed because an empty FLastTold is ambiguous: nothing told yet, or a deletion
    // told.
    if (FToldOnce && now == FLastTold)
        return;  // the same state, told already
    FToldOnce = true;
    FLastTold = now;
    emit FileChangedOnDisk(now ? TChange::Changed : TChange::Deleted);
}
