// Writing a whole file so that a failure never leaves a half-written one: documents and the
// configuration file are saved through it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "editor/TextSink.h"

struct TFileReplaceOptions {
    // Creates a missing parent directory (the configuration file's own folder); a document's folder
    // must exist.
    bool CreateParentDirectory = false;
    // The write(2) used for the bytes; tests put in one that fails as a full disk does.
    ssize_t (*Write)(int fd, const void* data, size_t size) = nullptr;
};

// Writes `bytes` to `path`: to a fresh temporary file next to the target, flushed to disk (fsync),
// then renamed over the target, so the old file stays whole until the new one is complete. An
// existing file keeps its permissions (and its owner where allowed); a symbolic link stays a link and
// the file it points to is replaced. A read-only file, and an existing target that is not a regular
// file (a directory, a FIFO, a device), are refused. On failure answers false with the reason in
// `error`: "Unable to write file "<path>": " followed by the system's words ("No space left on device").
[[nodiscard]] bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error,
                                      const TFileReplaceOptions& options = {});

// The same for a text produced piece by piece: `produce` writes the text into the sink it is given,
// which goes straight to the temporary file, so the text is never held whole. When `produce` raises
// an exception (ECancelled, a JSON error, no memory), the temporary file is removed, the target is
// left as it was and the exception passes to the caller. A failure of the file itself answers false
// with the reason in `error`, as above.
[[nodiscard]] bool WriteFileReplacing(const std::string& path, const std::function<void(IJsonTextSink&)>& produce,
                                      std::string& error, const TFileReplaceOptions& options = {});
