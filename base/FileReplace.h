// Writing a whole file so that a failure never leaves a half-written one: documents and the
// configuration file are saved through it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "base/TextSink.h"

// What tells one state of a file's bytes from another: a write changes its size or its times, a
// replacement (a save by rename) its inode, and the change time cannot be set back by anyone.
struct TFileStamp {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    int64_t ModifiedSeconds = 0;
    int64_t ModifiedNanoseconds = 0;
    int64_t ChangedSeconds = 0;
    int64_t ChangedNanoseconds = 0;
    bool operator==(const TFileStamp&) const = default;
};

// The stamp of the regular file at `path` (symbolic links followed); nothing for anything else.
[[nodiscard]] std::optional<TFileStamp> FileStampOf(const std::string& path);

struct TFileReplaceOptions {
    // Creates a missing parent directory (the configuration file's own folder); a document's folder
    // must exist.
    bool CreateParentDirectory = false;
    // The write(2) used for the bytes; tests put in one that fails as a full disk does.
    ssize_t (*Write)(int fd, const void* data, size_t size) = nullptr;
    // After a successful write: the stamp of the new file, when it was found in place after the
    // rename (nothing when another program replaced or changed it at once).
    std::optional<TFileStamp>* Written = nullptr;
};

// Writes `bytes` to `path`: to a fresh temporary file next to the target, flushed to disk (fsync),
// then renamed over the target, so the old file stays whole until the new one is complete. The
// temporary file is created readable by its owner alone and gets the old file's permissions (and its
// owner where allowed; a new file those of any file created now) only once every byte is in it, so
// no other user can open it while it is written. A symbolic link stays a link and the file it points
// to is replaced; a link that leads nowhere in the end (a loop) is refused, as are a read-only file
// and an existing target that is not a regular file (a directory, a FIFO, a device). Temporary files
// left by earlier saves of the same file that were killed part-way are removed first
// (RemoveStaleTempFiles). On failure answers false with the reason in `error`:
// "Unable to write file "<path>": " followed by the system's words ("No space left on device").
[[nodiscard]] bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error,
                                      const TFileReplaceOptions& options = {});

// The same for a text produced piece by piece: `produce` writes the text into the sink it is given,
// which goes straight to the temporary file, so the text is never held whole. When `produce` raises
// an exception (ECancelled, a JSON error, no memory), the temporary file is removed, the target is
// left as it was and the exception passes to the caller. A failure of the file itself answers false
// with the reason in `error`, as above.
[[nodiscard]] bool WriteFileReplacing(const std::string& path, const std::function<void(IJsonTextSink&)>& produce,
                                      std::string& error, const TFileReplaceOptions& options = {});

// Creates `path` as a new file (never through an existing name or a link), readable by this user
// alone, holding `bytes`, flushed to disk. Answers 0, or the system's error number with the reason in
// `error` ("Unable to write file ..."); a partly written file is removed.
[[nodiscard]] int WriteNewFile(const std::string& path, std::string_view bytes, std::string& error);

// The temporary files of WriteFileReplacing are named ".<name>.<8 hex digits>.tmp" after the file
// they replace. True when `entry` is exactly such a name for the file named `fileName`.
[[nodiscard]] bool IsTempFileNameOf(std::string_view entry, std::string_view fileName);

// A temporary file older than this is the leftover of a save that never finished.
constexpr int64_t StaleTempFileSeconds = 60;

// Removes the temporary files that saves of `path` killed part-way (kill -9, a power cut) left next
// to the file it names (a symbolic link followed): only regular files of this user whose name is
// exactly one of WriteFileReplacing's for that file, last written StaleTempFileSeconds or more ago,
// and not locked by a save that still runs. Never a file of another name, a newer one, a directory or
// a symbolic link. Quiet: what cannot be looked at or removed stays. Answers how many were removed.
size_t RemoveStaleTempFiles(const std::string& path);

// Writes the bytes of the file at `path` into `sink` when it is the file `stamp` describes, and stays
// so to the end of the copy; `copied`, when given, is told the bytes copied so far (and may raise, to
// stop the copy). False when the file is not that one, changed while it was read or could not be read:
// part of it may have gone into the sink then. What the sink raises passes to the caller.
[[nodiscard]] bool CopyStampedFile(const std::string& path, const TFileStamp& stamp, IJsonTextSink& sink,
                                   const std::function<void(uint64_t copied)>& copied = {});
