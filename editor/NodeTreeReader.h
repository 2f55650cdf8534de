// Reading JSON text straight into the node store, and reading a file into memory in one go.
//
// ReadJsonIntoStore is a sink of the reader's grammar (ReadJsonValue, json/JsonReader.h) that builds
// the nodes as the values are read, with no value tree in between: the nodes are exactly those that
// ParseJsonText followed by TJsonDocument::AddNodeFromJson would build (the same kinds, numbers as the
// reader classifies them, the same strings), and the refusals are the reader's own, with the same
// messages, line and Pos, a repeated member name included ("Duplicate object member: ...", checked
// when the member's value is read, as the value tree does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/BigArray.h"
#include "editor/NodeStore.h"
#include "editor/Progress.h"
#include "json/JsonReader.h"

// Reads the first value of `text` into `store` as a detached subtree whose top node is named `name`,
// and returns its top node; NoNode when the text holds only whitespace. Raises EScannerError,
// EJSONParser or EJSON; every node built so far is freed (through DeleteNode) before the error leaves.
// With `progress`, its Done() follows the bytes read (from `progressBase` on, in steps of
// kJsonProgressStep), and a cancelled progress stops the read with ECancelled, nothing left behind.
// A large text is scanned on a second thread (ReadJsonValueOnTwoThreads) while the calling thread
// builds the nodes; the nodes, their ids and the errors are the same either way.
[[nodiscard]] TNodeId ReadJsonIntoStore(TNodeStore& store, std::string_view text, std::string_view name,
                                        TProgress* progress = nullptr, uint64_t progressBase = 0);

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

// A file's bytes. A large file gets a memory mapping of its own with huge pages, faulted in with one
// call ahead of the read instead of one fault per 4 KB page (most of the time of reading a large
// file into fresh memory on a virtual machine); a small one goes to the heap, whose memory is
// reused from file to file.
class TFileBytes {
public:
    // Files from this size on are read into a mapping of their own.
    static constexpr size_t MappedFromSize = size_t(4) << 20;

    [[nodiscard]] std::string_view View() const
    {
        return FMapped ? std::string_view(FLarge.Data(), FLarge.Size()) : std::string_view(FSmall);
    }
    [[nodiscard]] size_t Size() const { return View().size(); }
    void Clear()
    {
        FLarge.Clear();
        std::string().swap(FSmall);
        FMapped = false;
    }
    // The bytes as a string, which this then no longer holds (moved from the heap, copied from a mapping).
    [[nodiscard]] std::string TakeString()
    {
        std::string text = FMapped ? std::string(View()) : std::move(FSmall);
        Clear();
        return text;
    }

private:
    friend std::string ReadFileBytes(const std::string& path, TFileBytes& content);
    friend std::string ReadRegularFileBytes(const std::string& path, TFileBytes& content, TProgress* progress);
    // Reads the open file `fd` (closed after) in: a mapping from MappedFromSize bytes on, else the heap.
    std::string ReadOpen(int fd, TProgress* progress);
    TBigArray<char> FLarge;
    std::string FSmall;
    bool FMapped = false;
};

// ReadFileBytes into a TFileBytes.
[[nodiscard]] std::string ReadFileBytes(const std::string& path, TFileBytes& content);
// ReadRegularFileBytes into a TFileBytes: the same refusals, progress and cancel.
[[nodiscard]] std::string ReadRegularFileBytes(const std::string& path, TFileBytes& content,
                                               TProgress* progress = nullptr);
