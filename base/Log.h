// The program's debug-line facility: one line at a time, to an installed receiver or to standard error;
// and the log window's line rules (time stamp, capped list of lines), kept here so they need no display.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

// Receives every logged line. Installed by the log window when the main window is first shown.
using TLogReceiver = std::function<void(std::string_view line)>;

// Logs one line: to the receiver when one is installed, else to standard error.
void DebugLn(std::string_view line);

// Installs `receiver` (an empty function restores standard error) and returns the previous one.
TLogReceiver SetLogReceiver(TLogReceiver receiver);

// The log's time stamp "hh:nn:ss.zzz": two-digit hours, minutes and seconds, three-digit milliseconds,
// always with ':' and '.', whatever the user's locale.
[[nodiscard]] std::string LogTimeStamp(int hours, int minutes, int seconds, int milliseconds);
// LogTimeStamp of the current local time.
[[nodiscard]] std::string LogTimeStampNow();
// A collected log line: the time stamp, one blank, the text unchanged.
[[nodiscard]] std::string LogLine(std::string_view timeStamp, std::string_view text);

// The lines the log window keeps: at most Capacity, the oldest dropped first. Appending costs the same
// whatever the count, so a burst of lines is cheap and the memory stays bounded.
class TLogLines {
public:
    static constexpr size_t DefaultCapacity = 5000;

    explicit TLogLines(size_t capacity = DefaultCapacity) : FCapacity(capacity) {}

    void Append(std::string line);
    void Clear();
    [[nodiscard]] size_t Count() const { return FLines.size(); }
    [[nodiscard]] size_t Capacity() const { return FCapacity; }
    [[nodiscard]] const std::string& operator[](size_t index) const { return FLines[index]; }
    // Lines appended since the last TakeNew (at most Count()): what a view still has to show.
    [[nodiscard]] size_t NewCount() const { return FNew; }
    // The lines from `first` to the end, joined by line feeds (no line feed after the last).
    [[nodiscard]] std::string Joined(size_t first = 0) const;
    // Marks every line as shown; answers how many were new.
    size_t TakeNew();

private:
    size_t FCapacity;
    std::deque<std::string> FLines;
    size_t FNew = 0;
};
