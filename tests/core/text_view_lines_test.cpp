// Which texts the text view shows wrapped, and how.
#include <gtest/gtest.h>

#include <string>

#include "editor/document/TextViewLines.h"

namespace {

std::string Lines(int count, size_t length)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::string(length, 'x') + "\n";
    return text;
}

// A line over the limit, or a screenful of lines that together pass a screen's limit, is long.
TEST(TextViewLinesTest, LongLines)
{
    const size_t limit = MaxEditableLineBytes;
    const struct {
        std::string Text;
        bool Long;
    } cases[] = {
        {"", false},
        {std::string(limit, 'x'), false},
        {std::string(limit + 1, 'x'), true},
        {"[\n" + std::string(limit + 1, 'x') + "\n]", true},
        {Lines(52, 20000), false},  // 1,040,000 bytes in 52 lines: a screen can take it
        {Lines(53, 20000), true},   // 1,060,000 bytes
        {Lines(200, 10000), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasLongLines(c.Text), c.Long) << c.Text.size();
}

// Display lines of at most LongLineDisplayBytes bytes, cut only between characters, the text's own
// line breaks kept.
TEST(TextViewLinesTest, WrappedForDisplay)
{
    const size_t width = LongLineDisplayBytes;
    const std::string ascii(2 * width + 88, 'a');
    EXPECT_EQ(WrappedForDisplay(ascii),
              std::string(width, 'a') + "\n" + std::string(width, 'a') + "\n" + std::string(88, 'a'));
    // A two-byte character across the width moves whole to the next display line.
    const std::string accented = std::string(width - 1, 'a') + "\xC3\xA9" + "b\nshort\n";
    EXPECT_EQ(WrappedForDisplay(accented), std::string(width - 1, 'a') + "\n\xC3\xA9" "b\nshort\n");
    EXPECT_EQ(WrappedForDisplay("{\n\t\"a\": 1\n}"), std::string("{\n\t\"a\": 1\n}"));
    EXPECT_EQ(WrappedForDisplay("[\"abcdefgh\"]\n", 4), std::string("[\"ab\ncdef\ngh\"]\n"));
    EXPECT_EQ(LongestLineBytes("ab\nabcd\n\nabc"), 4u);
    EXPECT_EQ(LongestLineBytes(""), 0u);
}

}  // namespace
