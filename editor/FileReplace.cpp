// Whole-file writes through a temporary file that replaces the target when it is complete.
#include "editor/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string WriteError(const std::string& path, const std::string& reason)
{
    return "Unable to write file \"" + path + "\": " + reason;
}

// The file a write must replace: a symbolic link is followed, so the link itself stays a link.
std::filesystem::path WriteTarget(const std::string& fileName)
{
    std::filesystem::path path(fileName);
    std::error_code ec;
    for (int depth = 0; depth < 40 && std::filesystem::is_symlink(path, ec); ++depth) {
        std::filesystem::path link = std::filesystem::read_symlink(path, ec);
        if (ec)
            break;
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return path;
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

}  // namespace

bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error,
                        const TFileReplaceOptions& options)
{
    return WriteFileReplacing(path, [bytes](IJsonTextSink& sink) { sink.Write(bytes); }, error, options);
}

bool WriteFileReplacing(const std::string& path, const std::function<void(IJsonTextSink&)>& produce,
                        std::string& error, const TFileReplaceOptions& options)
{
    error.clear();
    const std::filesystem::path target = WriteTarget(path);
    std::filesystem::path dir = target.parent_path();
    if (dir.empty())
        dir = ".";
    if (options.CreateParentDirectory) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
    }

    struct stat old {};
    const bool hadFile = ::stat(target.c_str(), &old) == 0;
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

    std::random_device seed;
    std::mt19937 generator(seed());
    const std::string prefix = "." + target.filename().string();
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", unsigned(generator()));
        temp = (dir / (prefix + suffix)).string();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = WriteError(path, std::strerror(errno));
        return false;
    }

    if (hadFile) {
        // Keep the old file's permissions and, where allowed, its owner.
        (void)::fchown(fd, old.st_uid, old.st_gid);
        (void)::fchmod(fd, old.st_mode & 07777);
    }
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
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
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
    return true;
}
