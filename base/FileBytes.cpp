// Reading a file into memory in one go, and mapping a large one, guarded against SIGBUS.
#include "base/FileBytes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Reads the open file `fd` into `buffer` (std::string or TBigArray<char>) through `grow`, which
// appends `n` bytes of room and returns where they start, and `shrink`, which sets the size.
// With `progress`, a regular file is read in blocks of kProgressBlock bytes, each counted, and the
// read stops early (what was read is then of no use) when the job was cancelled.
constexpr size_t kProgressBlock = size_t(8) << 20;

template <class TGrow, class TShrink>
std::string ReadOpenFile(int fd, TGrow grow, TShrink shrink, TProgress* progress = nullptr)
{
    std::string error;
    try {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            error = std::strerror(errno);
        } else if (S_ISREG(st.st_mode) && st.st_size > 0) {
            const size_t size = size_t(st.st_size);
            char* data = grow(size);
            size_t got = 0;
            if (progress)
                progress->SetTotal(size);
            while (got < size) {
                if (progress && progress->Cancelled())
                    break;
                const size_t want = progress ? std::min(size - got, kProgressBlock) : size - got;
                const ssize_t n = ::read(fd, data + got, want);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    error = std::strerror(errno);
                    break;
                }
                if (n == 0)
                    break;  // the file shrank while it was read: what was there is the content
                got += size_t(n);
                if (progress)
                    progress->SetDone(got);
            }
            shrink(got);
        } else {
            // No size known in advance (a pipe, a terminal, /proc): blocks until the end.
            size_t got = 0;
            for (;;) {
                char* block = grow(size_t(1) << 16);
                const ssize_t n = ::read(fd, block, size_t(1) << 16);
                if (n < 0 && errno == EINTR) {
                    shrink(got);
                    continue;
                }
                if (n < 0) {
                    error = std::strerror(errno);
                    break;
                }
                got += size_t(n);
                shrink(got);
                if (n == 0)
                    break;
            }
        }
    } catch (const std::bad_alloc&) {
        error = "Not enough memory";  // as every other failure of an open for want of memory says it
    }
    ::close(fd);
    return error;
}

// The whole of the open file `fd` (closed by ReadOpenFile) in `content`; nothing is kept after a failure.
std::string ReadOpenFileInto(int fd, std::string& content, TProgress* progress = nullptr)
{
    std::string error = ReadOpenFile(
        fd,
        [&](size_t n) {
            const size_t at = content.size();
            content.resize(at + n);
            return content.data() + at;
        },
        [&](size_t n) { content.resize(n); }, progress);
    if (!error.empty() || (progress && progress->Cancelled()))
        std::string().swap(content);
    if (progress)
        progress->CheckCancelled();
    return error;
}

}  // namespace

std::string ReadFileBytes(const std::string& path, std::string& content)
{
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    return ReadOpenFileInto(fd, content);
}

namespace {

// Why a file of this mode is not read as a document; empty for a regular file.
std::string NotRegularReason(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return std::strerror(EISDIR);
    const char* kind = S_ISFIFO(mode)   ? "a named pipe"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "a special file";
    return std::string("Not a regular file (") + kind + ")";
}

// Opens `path` for reading into `fd` when it is a regular file; otherwise the reason it is not read.
std::string OpenRegularFile(const std::string& path, int& fd)
{
    fd = -1;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (std::string reason = NotRegularReason(st.st_mode); !reason.empty())
        return reason;
    // O_NONBLOCK: should the path have become a FIFO since the stat, the open does not wait for a
    // writer; for a regular file it changes nothing. The descriptor's own kind decides.
    const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0)
        return std::strerror(errno);
    if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        std::string reason = S_ISREG(st.st_mode) ? std::strerror(error) : NotRegularReason(st.st_mode);
        ::close(opened);
        return reason;
    }
    fd = opened;
    return {};
}

}  // namespace

std::string ReadRegularFileBytes(const std::string& path, std::string& content, TProgress* progress)
{
    content.clear();
    int fd = -1;
    if (std::string reason = OpenRegularFile(path, fd); !reason.empty())
        return reason;
    return ReadOpenFileInto(fd, content, progress);
}

std::string ReadRegularFileBytes(const std::string& path, TFileBytes& content, TProgress* progress)
{
    content.Clear();
    int fd = -1;
    if (std::string reason = OpenRegularFile(path, fd); !reason.empty())
        return reason;
    return content.ReadOpen(fd, progress);
}

std::string ReadFileBytes(const std::string& path, TFileBytes& content)
{
    content.Clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    return content.ReadOpen(fd, nullptr);
}

std::string ReadOpenFileBytes(int fd, TFileBytes& content)
{
    content.Clear();
    return content.ReadOpen(fd, nullptr);
}

namespace {

// The file mappings being read, guarded against SIGBUS: another program that shortens a mapped file
// makes every read of a page past its new end fail with SIGBUS, which would end the program. The
// handler puts zero pages in place of the pages from the faulting one to the end of the mapping and
// marks the mapping (Hit), so the read goes on over zeros and its owner then refuses the bytes. A
// SIGBUS at any other address goes to whatever handled it before.
struct TGuardSlot {
    std::atomic<bool> Used{false};
    std::atomic<uintptr_t> Begin{0};  // 0: not guarding
    std::atomic<uintptr_t> End{0};
    std::atomic<bool> Hit{false};
};
constexpr size_t kGuardSlots = 32;
TGuardSlot gGuards[kGuardSlots];
uintptr_t gPageSize = 4096;
std::mutex gGuardInstallLock;
struct sigaction gPreviousBusAction {};

void OnBusError(int signal, siginfo_t* info, void* context)
{
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (TGuardSlot& slot : gGuards) {
        const uintptr_t begin = slot.Begin.load(std::memory_order_acquire);
        const uintptr_t end = slot.End.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at >= end)
            continue;
        const uintptr_t page = at & ~(gPageSize - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            slot.Hit.store(true, std::memory_order_release);
            return;  // the access is made again, and reads zeros
        }
    }
    const struct sigaction& previous = gPreviousBusAction;
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
        previous.sa_handler) {
        previous.sa_handler(signal);
        return;
    }
    // The default (or ignored): back in place. A faulting access is made again and ends the program
    // as it would have; a SIGBUS sent by another process is raised again, to be delivered on return.
    ::sigaction(SIGBUS, &previous, nullptr);
    if (info->si_code <= 0)
        ::raise(SIGBUS);
}

// Makes sure OnBusError handles SIGBUS (another part of the program may have put its own handler
// there since), keeping the one it replaces. False when it cannot.
bool InstallBusGuard()
{
    std::lock_guard lock(gGuardInstallLock);
    struct sigaction current {};
    if (::sigaction(SIGBUS, nullptr, &current) != 0)
        return false;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnBusError)
        return true;
    gPageSize = uintptr_t(::sysconf(_SC_PAGESIZE));
    // Kept before the handler is in place: a SIGBUS from elsewhere may come at once.
    gPreviousBusAction = current;
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, nullptr) == 0;
}

// The slot now guarding [data, data + size), or -1 when none is free.
int GuardMapping(const char* data, size_t size)
{
    if (!InstallBusGuard())
        return -1;
    for (size_t i = 0; i < kGuardSlots; ++i) {
        bool used = false;
        if (!gGuards[i].Used.compare_exchange_strong(used, true))
            continue;
        gGuards[i].Hit.store(false);
        gGuards[i].End.store(reinterpret_cast<uintptr_t>(data) + size, std::memory_order_release);
        gGuards[i].Begin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
        return int(i);
    }
    return -1;
}

void ReleaseGuard(int slot)
{
    gGuards[slot].Begin.store(0, std::memory_order_release);
    gGuards[slot].End.store(0, std::memory_order_release);
    gGuards[slot].Used.store(false, std::memory_order_release);
}

}  // namespace

bool TFileBytes::Intact() const
{
    return FGuard < 0 || !gGuards[FGuard].Hit.load(std::memory_order_acquire);
}

void TFileBytes::Clear()
{
    if (FFile) {
        ReleaseGuard(FGuard);
        ::munmap(FFile, FFileSize);
    }
    FFile = nullptr;
    FFileSize = 0;
    FGuard = -1;
    FLarge.Clear();
    std::string().swap(FSmall);
    FMapped = false;
}

bool TFileBytes::MapFile(int fd, size_t size)
{
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED)
        return false;
    const int guard = GuardMapping(static_cast<const char*>(p), size);
    if (guard < 0) {
        ::munmap(p, size);
        return false;
    }
    // Read front to back: the kernel reads ahead of the reader, and a file not in the page cache yet
    // starts coming in at once.
    ::madvise(p, size, MADV_SEQUENTIAL);
    ::madvise(p, size, MADV_WILLNEED);
    FFile = static_cast<char*>(p);
    FFileSize = size;
    FGuard = guard;
    return true;
}

std::string TFileBytes::ReadOpen(int fd, TProgress* progress)
{
    struct stat st {};
    std::string error;
    const bool large = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) >= MappedFromSize;
    if (large && !(progress && progress->Cancelled()) && MapFile(fd, size_t(st.st_size))) {
        ::close(fd);
        if (progress) {
            progress->SetTotal(FFileSize);
            progress->SetDone(FFileSize);
        }
    } else if (large) {
        FMapped = true;
        error = ReadOpenFile(
            fd,
            [&](size_t n) {
                const size_t at = FLarge.Grow(n);  // may move the mapping: Data() only after it
                return FLarge.Data() + at;
            },
            [&](size_t n) { FLarge.Shrink(n); }, progress);
    } else {
        error = ReadOpenFile(
            fd,
            [&](size_t n) {
                const size_t at = FSmall.size();
                FSmall.resize(at + n);
                return FSmall.data() + at;
            },
            [&](size_t n) { FSmall.resize(n); }, progress);
    }
    if (!error.empty() || (progress && progress->Cancelled()))
        Clear();
    if (progress)
        progress->CheckCancelled();
    return error;
}
