// The program's debug-line facility and the log window's line rules.
#include "base/Log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

namespace {
// Carries debug lines from DebugLn to a replaceable receiver or to standard error, and supplies
// the time stamps and the capped line list that a log view builds on. DebugLn and SetLogReceiver
// share the one receiver held here. TLogLines is separate state: nothing here feeds it, so a
// receiver has to append to it.
TLogReceiver& Receiver()
{
    // Built on first use, so a line logged during another unit's static initialisation still finds
    // it constructed.
    static TLogReceiver receiver;
    return receiver;
}

// Appends `value` with exactly `digits` decimal digits (leading zeros).
void AppendDigits(std::string& out, int value, int digits)
{
    char buffer[8];
    // Filled from the last digit back: 7 in three digits gives "007". Higher digits would be lost
    // and a negative value would give non-digits, hence the clamping in LogTimeStamp.
    for (int i = digits - 1; i >= 0; --i) {
        buffer[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(buffer, size_t(digits));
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

std::string LogTimeStamp(int hours, int minutes, int seconds, int milliseconds)
{
    std::string stamp;
    stamp.reserve(12);
    AppendDigits(stamp, std::clamp(hours, 0, 99), 2);
    stamp += ':';
    AppendDigits(stamp, std::clamp(minutes, 0, 99), 2);
    stamp += ':';
    AppendDigits(stamp, std::clamp(seconds, 0, 99), 2);
    stamp += '.';
    AppendDigits(stamp, std::clamp(milliseconds, 0, 999), 3);
    return stamp;
}

std::string LogTimeStampNow()
{
    using namespace std::chrono;
    // One clock reading serves both parts; two could straddle a second and pair the wrong
    // milliseconds with it.
    const system_clock::time_point now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    return LogTimeStamp(local.tm_hour, local.tm_min, local.tm_sec, int(milliseconds));
}

std::string LogLine(std::string_view timeStamp, std::string_view text)
{
    std::string line;
    line.reserve(timeStamp.size() + 1 + text.size());
    line += timeStamp;
    line += ' ';
    line += text;
    return line;
}

void TLogLines::Append(std::string line)
{
    // Without this, a zero capacity would reach pop_front on an empty deque.
    if (FCapacity == 0)
        return;
    if (FLines.size() == FCapacity)
        FLines.pop_front();
    FLines.push_back(std::move(line));
    // Unshown lines that were dropped stop counting: five appends at capacity 3 leave FNew at 3.
    FNew = std::min(FNew + 1, FLines.size());
}

void TLogLines::Clear()
{
    FLines.clear();
    FNew = 0;
}

std::string TLogLines::Joined(size_t first) const
{
    std::string text;
    // Sized first so the text is allocated once; a `first` past the end gives an empty string.
    size_t size = 0;
    for (size_t i = first; i < FLines.size(); ++i)
        size += FLines[i].size() + 1;
    text.reserve(size);
    for (size_t i = first; i < FLines.size(); ++i) {
        if (i != first)
            text += '\n';
        text += FLines[i];
    }
    return text;
}

size_t TLogLines::TakeNew()
{
    return std::exchange(FNew, 0);
}
