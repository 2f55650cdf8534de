// The debug-line facility routes lines to the installed receiver.
#include "editor/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Log, ReceiverGetsEveryLineAndCanBeRemoved)
{
    std::vector<std::string> lines;
    TLogReceiver previous = SetLogReceiver([&](std::string_view line) { lines.emplace_back(line); });
    DebugLn("Application started");
    DebugLn("second");
    SetLogReceiver(std::move(previous));
    DebugLn("to stderr");
    EXPECT_EQ(lines, (std::vector<std::string>{"Application started", "second"}));
}
