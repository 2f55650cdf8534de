// The program's debug-line facility: one line at a time, to an installed receiver or to standard error.
#pragma once

#include <functional>
#include <string_view>

// Receives every logged line. Installed by the log window when the main window is first shown.
using TLogReceiver = std::function<void(std::string_view line)>;

// Logs one line: to the receiver when one is installed, else to standard error.
void DebugLn(std::string_view line);

// Installs `receiver` (an empty function restores standard error) and returns the previous one.
TLogReceiver SetLogReceiver(TLogReceiver receiver);
