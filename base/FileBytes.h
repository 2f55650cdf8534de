// Reading a file into memory in one go: into a string, or into a TFileBytes that maps a large file
// from the page cache (guarded against the file being shortened under the mapping).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/BigArray.h"
#include "base/Progress.h"

// The whole file in `content`: one open, its size from fstat, and read() into a buffer of that size
// until it is full (a file that is not a regular one, such as a pipe, is read to its end in blocks).
// Returns an empty string, or the reason of the failure ("No such file or directory"); `content`
// is empty after a failure.
[[nodiscard]] std::string ReadFileBytes(const std::string& path, std::string& content);

// ReadFileBytes for a document the user opens: only a regular file, or a symbolic link to one, is
// read. Anything else is refused before it is opened for reading, with "Is a directory" or "Not a
// regular file (a named pipe)" (a character device, a block device, a socket), so that a FIFO with
// no writer or /dev/zero never holds up the caller. The open does not wait (O_NONBLOCK) and the kind
// is checked once more on the opened descriptor, so a file replaced by a FIFO in between is refused too.
// With `progress`, the file is read in blocks, Done() counting the bytes read, and a cancelled progress
// stops the read with ECancelled (the file closed, `content` empty).
[[nodiscard]] std::string ReadRegularFileBytes(const std::string& path, std::string& content,
                                               TProgress* progress = nullptr);

// A file's bytes. A large regular file is mapped from the page cache, read-only: no copy of the text
// and no fresh memory to fault in and clear for it (the pages come in as the reader reaches them). Should
// another program shorten the file while it is mapped, the bytes past its new end read as zeros
// instead of stopping the program with SIGBUS, and Intact() turns false: the bytes are then not the
// file's. A file that cannot be mapped goes into a mapping of memory of its own; a small one goes to
// the heap, whose memory is reused from file to file.
class TFileBytes {
public:
    // Files from this size on are mapped (or read into a mapping of their own).
    static constexpr size_t MappedFromSize = size_t(4) << 20;

    TFileBytes() = default;
    ~TFileBytes() { Clear(); }
    TFileBytes(const TFileBytes&) = delete;
    TFileBytes& operator=(const TFileBytes&) = delete;

    [[nodiscard]] std::string_view View() const
    {
        if (FFile)
            return {FFile, FFileSize};
        return FMapped ? std::string_view(FLarge.Data(), FLarge.Size()) : std::string_view(FSmall);
    }
    [[nodiscard]] size_t Size() const { return View().size(); }
    // False once the mapped file was found shortened under its mapping (see above).
    [[nodiscard]] bool Intact() const;
    void Clear();
    // The bytes as a string, which this then no longer holds (moved from the heap, copied from a mapping).
    [[nodiscard]] std::string TakeString()
    {
        std::string text = FMapped || FFile ? std::string(View()) : std::move(FSmall);
        Clear();
        return text;
    }

private:
    friend std::string ReadFileBytes(const std::string& path, TFileBytes& content);
    friend std::string ReadRegularFileBytes(const std::string& path, TFileBytes& content, TProgress* progress);
    friend std::string ReadOpenFileBytes(int fd, TFileBytes& content);
    // Reads the open file `fd` (closed after) in: a mapping of the file from MappedFromSize bytes on,
    // else the heap.
    std::string ReadOpen(int fd, TProgress* progress);
    // Maps the regular file `fd` of `size` bytes; false when it cannot be mapped and guarded.
    bool MapFile(int fd, size_t size);
    TBigArray<char> FLarge;
    std::string FSmall;
    bool FMapped = false;
    char* FFile = nullptr;  // the file's own mapping
    size_t FFileSize = 0;
    int FGuard = -1;        // the mapping's place among the guarded ones
};

// ReadFileBytes into a TFileBytes.
[[nodiscard]] std::string ReadFileBytes(const std::string& path, TFileBytes& content);
// ReadFileBytes of a file already open (whose kind the caller may have looked at through `fd`): the
// bytes from where `fd` stands to its end. Closes `fd`, also after a failure.
[[nodiscard]] std::string ReadOpenFileBytes(int fd, TFileBytes& content);
// ReadRegularFileBytes into a TFileBytes: the same refusals, progress and cancel.
[[nodiscard]] std::string ReadRegularFileBytes(const std::string& path, TFileBytes& content,
                                               TProgress* progress = nullptr);
