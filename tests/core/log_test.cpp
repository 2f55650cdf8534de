// The debug-line facility routes lines to the installed receiver.
#include "base/Log.h"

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

// The time stamp never takes the user's locale: ':' and '.', fixed widths, also at the ends of the ranges.
TEST(Log, TimeStampFormat)
{
    struct TCase {
        int H, M, S, Ms;
        const char* Expected;
    };
    const TCase cases[] = {
        {14, 3, 7, 45, "14:03:07.045"},
        {0, 0, 0, 0, "00:00:00.000"},
        {23, 59, 59, 999, "23:59:59.999"},
        {9, 5, 60, 5, "09:05:60.005"},  // a leap second passes through
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(LogTimeStamp(c.H, c.M, c.S, c.Ms), c.Expected);
    }
    const std::string now = LogTimeStampNow();
    ASSERT_EQ(now.size(), 12u);
    EXPECT_EQ(now[2], ':');
    EXPECT_EQ(now[5], ':');
    EXPECT_EQ(now[8], '.');
    EXPECT_EQ(LogLine("14:03:07.045", "Application started"), "14:03:07.045 Application started");
    EXPECT_EQ(LogLine("14:03:07.045", ""), "14:03:07.045 ");
}

// The window keeps the last 5000 lines: after 5003 the first three are gone; Clear empties the list and
// collection goes on; what a view still has to show is counted up to the cap.
TEST(Log, LinesKeepTheLast5000)
{
    TLogLines lines;
    EXPECT_EQ(lines.Capacity(), 5000u);
    for (int i = 1; i <= 5003; ++i)
        lines.Append("line " + std::to_string(i));
    ASSERT_EQ(lines.Count(), 5000u);
    EXPECT_EQ(lines[0], "line 4");
    EXPECT_EQ(lines[4999], "line 5003");
    EXPECT_EQ(lines.NewCount(), 5000u);
    EXPECT_EQ(lines.TakeNew(), 5000u);
    lines.Append("line 5004");
    EXPECT_EQ(lines.NewCount(), 1u);
    EXPECT_EQ(lines.Joined(lines.Count() - 1), "line 5004");

    lines.Clear();
    EXPECT_EQ(lines.Count(), 0u);
    EXPECT_EQ(lines.Joined(), "");
    lines.Append("after clear");
    EXPECT_EQ(lines.Joined(), "after clear");

    TLogLines small(3);
    for (const char* text : {"a", "b", "c", "d"})
        small.Append(text);
    EXPECT_EQ(small.Joined(), "b\nc\nd");
    EXPECT_EQ(small.Joined(1), "c\nd");
}
