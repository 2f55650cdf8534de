// Whole-file writes through a temporary file that replaces the target when it is complete.
#include "base/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string WriteError(const std::string& path, const std::string& reason)
{
    return "Unable to write file \"" + path + "\": " + reason;
}

// The file a write must replace: a symbolic link is followed, so the link itself stays a link. False
// (errno ELOOP) when the links lead on and on (a loop): renaming over the last link would replace it.
bool WriteTarget(const std::string& fileName, std::filesystem::path& target)
{
    std::filesystem::path path(fileName);
    std::error_code ec;
    for (int depth = 0; std::filesystem::is_symlink(path, ec); ++depth) {
        if (depth == 40) {
            errno = ELOOP;
            return false;
        }
        std::filesystem::path link = std::filesystem::read_symlink(path, ec);
        if (ec)
            break;
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    target = path;
    return true;
}

std::filesystem::path DirectoryOf(const std::filesystem::path& target)
{
    std::filesystem::path dir = target.parent_path();
    return dir.empty() ? std::filesystem::path(".") : dir;
}

TFileStamp StampOf(const struct stat& st)
{
    TFileStamp stamp;
    stamp.Device = st.st_dev;
    stamp.Inode = st.st_ino;
    stamp.Size = st.st_size;
    stamp.ModifiedSeconds = st.st_mtim.tv_sec;
    stamp.ModifiedNanoseconds = st.st_mtim.tv_nsec;
    stamp.ChangedSeconds = st.st_ctim.tv_sec;
    stamp.ChangedNanoseconds = st.st_ctim.tv_nsec;
    return stamp;
}

// The permissions a file created now gets: 0666 less the process's umask. The umask is read from
// /proc, since umask(2) can only read it by changing it for every thread a moment; where it cannot be
// read, the file stays readable by its owner alone.
mode_t NewFileMode()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) != 0)
            continue;
        const unsigned long mask = std::strtoul(line.c_str() + 6, nullptr, 8);
        return mode_t(0666 & ~mask);
    }
    return 0600;
}

// Writes every byte; false with errno set on failure. A write that stops short without an error
// (a file size limit reached exactly) is retried, and the retry gives the error.
bool WriteAll(int fd, std::string_view text, ssize_t (*write)(int, const void*, size_t))
{
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        text.remove_prefix(size_t(n));
    }
    return true;
}

// A write to the temporary file failed, with this errno.
struct TWriteFailed {
    int Errno;
};

// Sends the produced text to the temporary file as it comes.
class TFileSink final : public IJsonTextSink {
public:
    TFileSink(int fd, ssize_t (*write)(int, const void*, size_t)) : FFd(fd), FWrite(write) {}
    void Write(std::string_view bytes) override
    {
        if (!WriteAll(FFd, bytes, FWrite))
            throw TWriteFailed{errno};
    }

private:
    int FFd;
    ssize_t (*FWrite)(int, const void*, size_t);
};

// A file descriptor closed with its owner.
class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    [[nodiscard]] int Get() const { return FFd; }

private:
    int FFd;
};

}  // namespace

int WriteNewFile(const std::string& path, std::string_view bytes, std::string& error)
{
    error.clear();
    const TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    int failure = 0;
    if (fd.Get() < 0) {
        failure = errno;
    } else {
        if (!WriteAll(fd.Get(), bytes, ::write) || ::fsync(fd.Get()) != 0)
            failure = errno;
        if (failure != 0)
            ::unlink(path.c_str());
    }
    if (failure != 0)
        error = WriteError(path, std::strerror(failure));
    return failure;
}

std::optional<TFileStamp> FileStampOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return StampOf(st);
}

bool IsTempFileNameOf(std::string_view entry, std::string_view fileName)
{
    // "." + fileName + "." + 8 lowercase hex digits + ".tmp", as WriteFileReplacing makes them.
    constexpr std::string_view Suffix = ".tmp";
    if (fileName.empty() || entry.size() != 1 + fileName.size() + 1 + 8 + Suffix.size())
        return false;
    if (entry[0] != '.' || entry.substr(1, fileName.size()) != fileName || entry[1 + fileName.size()] != '.')
        return false;
    for (char c : entry.substr(2 + fileName.size(), 8))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return entry.substr(entry.size() - Suffix.size()) == Suffix;
}

size_t RemoveStaleTempFiles(const std::string& path)
{
    std::filesystem::path target;
    if (!WriteTarget(path, target) || target.filename().empty())
        return 0;
    const std::string fileName = target.filename().string();
    const TFd dirFd(::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.Get() < 0)
        return 0;
    // The listing reads its own descriptor: closedir closes it.
    const int listFd = ::fcntl(dirFd.Get(), F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        return 0;
    DIR* list = ::fdopendir(listFd);
    if (!list) {
        ::close(listFd);
        return 0;
    }
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(list))
        if (IsTempFileNameOf(entry->d_name, fileName))
            candidates.emplace_back(entry->d_name);
    ::closedir(list);

    const time_t now = ::time(nullptr);
    size_t removed = 0;
    for (const std::string& name : candidates) {
        struct stat st {};
        if (::fstatat(dirFd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || now - st.st_mtim.tv_sec < StaleTempFileSeconds)
            continue;
        // A save that still runs holds a lock on its temporary file (one stopped for a minute, say).
        const TFd file(::openat(dirFd.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        if (file.Get() < 0 || ::fstat(file.Get(), &opened) != 0 || opened.st_ino != st.st_ino ||
            opened.st_dev != st.st_dev)
            continue;
        if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            continue;
        // Still the file looked at (not one put in its place meanwhile).
        struct stat current {};
        if (::fstatat(dirFd.Get(), name.c_str(), &current, AT_SYMLINK_NOFOLLOW) != 0 || current.st_ino != st.st_ino ||
            current.st_dev != st.st_dev)
            continue;
        if (::unlinkat(dirFd.Get(), name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

bool CopyStampedFile(const std::string& path, const TFileStamp& stamp, IJsonTextSink& sink,
                     const std::function<void(uint64_t)>& copied)
{
    const TFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || StampOf(st) != stamp)
        return false;
    constexpr size_t BlockSize = size_t(1) << 20;
    std::string block(BlockSize, '\0');
    uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd.Get(), block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        total += uint64_t(n);
        if (total > uint64_t(stamp.Size))
            return false;
        sink.Write(std::string_view(block.data(), size_t(n)));
        if (copied)
            copied(total);
    }
    return total == uint64_t(stamp.Size) && ::fstat(fd.Get(), &st) == 0 && StampOf(st) == stamp;
}

bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error,
                        const TFileReplaceOptions& options)
{
    return WriteFileReplacing(path, [bytes](IJsonTextSink& sink) { sink.Write(bytes); }, error, options);
}

bool WriteFileReplacing(const std::string& path, const std::function<void(IJsonTextSink&)>& produce,
                        std::string& error, const TFileReplaceOptions& options)
{
    error.clear();
    if (options.Written)
        options.Written->reset();
    std::filesystem::path target;
    if (!WriteTarget(path, target)) {
        error = WriteError(path, std::strerror(errno));
        return false;
    }
    const std::filesystem::path dir = DirectoryOf(target);
    if (options.CreateParentDirectory) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
    }

    struct stat old {};
    const bool hadFile = ::stat(target.c_str(), &old) == 0;
    if (!hadFile && errno != ENOENT) {
        // A link loop further up the path, a folder that cannot be searched: nothing to replace safely.
        error = WriteError(path, std::strerror(errno));
        return false;
    }
    if (hadFile && !S_ISREG(old.st_mode)) {
        // Renaming over a directory or a device would replace it by a plain file.
        error = WriteError(path, S_ISDIR(old.st_mode) ? std::strerror(EISDIR) : "Not a regular file");
        return false;
    }
    // A file the user made read-only stays untouched, as it would with an in-place write.
    if (hadFile && ::access(target.c_str(), W_OK) != 0) {
        error = WriteError(path, std::strerror(errno));
        return false;
    }

    // Leftovers of saves that were killed go first: they may be what filled the disk.
    RemoveStaleTempFiles(target.string());

    std::random_device seed;
    std::mt19937 generator(seed());
    const std::string prefix = "." + target.filename().string();
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", unsigned(generator()));
        temp = (dir / (prefix + suffix)).string();
        // Readable by this user alone until every byte is in it (the permissions come at the end).
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = WriteError(path, std::strerror(errno));
        return false;
    }
    // Tells RemoveStaleTempFiles that this save still runs, however long it takes; a file system
    // without locks just goes without.
    (void)::flock(fd, LOCK_EX | LOCK_NB);

    int failure = 0;
    try {
        TFileSink sink(fd, options.Write ? options.Write : ::write);
        produce(sink);
    } catch (const TWriteFailed& e) {
        failure = e.Errno;
    } catch (...) {
        // The producer gave up (cancelled, or its text could not be made): no trace of the attempt.
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (failure == 0) {
        // The old file's permissions and, where allowed, its owner (the owner first: a change of
        // owner clears the set-user-ID bit).
        if (hadFile) {
            (void)::fchown(fd, old.st_uid, old.st_gid);
            (void)::fchmod(fd, old.st_mode & 07777);
        } else {
            (void)::fchmod(fd, NewFileMode());
        }
    }
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    struct stat written {};
    const bool haveWritten = failure == 0 && ::fstat(fd, &written) == 0;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temp.c_str());
        error = WriteError(path, std::strerror(failure));
        return false;
    }

    // Make the rename itself durable.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    if (options.Written && haveWritten) {
        // The rename changed the change time: the file is looked at again under its name, and taken
        // only when it is still the file written (same inode, size and modification time).
        struct stat now {};
        if (::stat(target.c_str(), &now) == 0 && now.st_dev == written.st_dev && now.st_ino == written.st_ino &&
            now.st_size == written.st_size && now.st_mtim.tv_sec == written.st_mtim.tv_sec &&
            now.st_mtim.tv_nsec == written.st_mtim.tv_nsec)
            *options.Written = StampOf(now);
    }
    return true;
}
