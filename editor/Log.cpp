// The program's debug-line facility.
#include "editor/Log.h"

#include <cstdio>
#include <utility>

namespace {
TLogReceiver& Receiver()
{
    // A function-local static is built on first use, so a line logged while other files' statics
    // are still being initialised already finds a constructed receiver.
    static TLogReceiver receiver;
    return receiver;
}
}  // namespace

void DebugLn(std::string_view line)
{
    if (const TLogReceiver& receiver = Receiver()) {
        receiver(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

TLogReceiver SetLogReceiver(TLogReceiver receiver)
{
    return std::exchange(Receiver(), std::move(receiver));
}
