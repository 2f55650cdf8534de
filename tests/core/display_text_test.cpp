// The texts the tree shows for long values: a bounded start cut at a character boundary, so that a
// string of megabytes is never handed to the view whole (the view lays out what it gets).
#include <gtest/gtest.h>

#include <string>

#include "DocumentFakes.h"

namespace {
const std::string kEllipsis = "\xE2\x80\xA6";
}

TEST(DisplayText, Utf8PrefixCutsAtCharacterBoundaries)
{
    struct TCase {
        std::string Text;
        size_t Max;
        std::string Expected;
    };
    const TCase cases[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "abc" + kEllipsis},
        {"a\xC3\xA9", 2, "a" + kEllipsis},                    // inside é (2 bytes)
        {"a\xE2\x82\xAC", 3, "a" + kEllipsis},                // inside € (3 bytes)
        {"a\xF0\x9F\x98\x80z", 4, "a" + kEllipsis},           // inside 😀 (4 bytes)
        {"a\xF0\x9F\x98\x80z", 5, "a\xF0\x9F\x98\x80" + kEllipsis},
        {"\x80\x80\x80\x80\x80", 4, "\x80" + kEllipsis},      // not UTF-8: cut after three steps back
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(Utf8Prefix(c.Text, c.Max), c.Expected);
    }
}

TEST(DisplayText, LongNamesAndValuesAreShownByTheirStart)
{
    TDocumentFixture f;
    const std::string longText(3 * TJsonDocument::MaxCellDisplayBytes, 'x');
    f.Load("{\"" + longText + "\": \"" + longText + "\", \"s\": [\"" + longText + "\"], \"n\": 1}");
    const std::string shown = std::string(TJsonDocument::MaxCellDisplayBytes, 'x') + kEllipsis;
    EXPECT_EQ(f.Doc.CellDisplayText(f.At({0}), 0), shown);
    EXPECT_EQ(f.Doc.CellDisplayText(f.At({0}), 2), shown);
    EXPECT_EQ(f.Doc.CellDisplayText(f.At({1, 0}), 0), "[0]");
    EXPECT_EQ(f.Doc.CellDisplayText(f.At({1, 0}), 2), shown);
    // Short texts are exactly the cell texts.
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(f.Doc.CellDisplayText(f.At({2}), column), f.Doc.treeGetText(f.At({2}), column));
    // The document keeps the whole value.
    EXPECT_EQ(f.Doc.Store().StringValue(f.At({0})), longText);
}
