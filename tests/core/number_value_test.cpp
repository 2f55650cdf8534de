/*
 * Checks that numbers held as signed, unsigned or double compare exactly, and how they normalize
 * and print. Each table row goes through CompareNumbers in both argument orders, with Sign folding
 * the ordering into an int the table can state. The second test takes single values through
 * Normalized, IsWhole and ShortestDecimalText.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/NumberValue.h"

namespace {

using N = TNumberValue;

struct TOrderCase {
    N A;
    N B;
    int Expected;  // -1 less, 0 equal, 1 greater
};

// Unordered falls through to 0 just like equal, so a NaN row expecting 0 would pass; NaN is
// therefore compared with the ordering itself after the loop.
int Sign(std::partial_ordering order)
{
    if (order == std::partial_ordering::less)
        return -1;
    if (order == std::partial_ordering::greater)
        return 1;
    return 0;
}

TEST(NumberValue, ComparesExactlyAcrossForms)
{
    const uint64_t maxU = std::numeric_limits<uint64_t>::max();
    // This is -2^63, a power of two and so an exact double, which lets a row demand equality
    // between the two forms.
    const int64_t minS = std::numeric_limits<int64_t>::min();
    const TOrderCase cases[] = {
        {N::FromDouble(1.0), N::FromSigned(1), 0},
        {N::FromUnsigned(maxU), N::FromUnsigned(maxU - 1), 1},
        // 2^64 as a double is above every unsigned 64-bit integer
        {N::FromUnsigned(maxU), N::FromDouble(18446744073709551616.0), -1},
        // 2^53 + 1 is not a double: a double round trip would call these equal
        {N::FromSigned(9007199254740993), N::FromDouble(9007199254740992.0), 1},
        {N::FromSigned(-9007199254740993), N::FromDouble(-9007199254740992.0), -1},
        {N::FromSigned(minS), N::FromDouble(-9223372036854775808.0), 0},
        {N::FromSigned(minS), N::FromUnsigned(0), -1},
        {N::FromSigned(-1), N::FromUnsigned(maxU), -1},
        {N::FromSigned(2), N::FromDouble(2.5), -1},
        {N::FromSigned(-2), N::FromDouble(-2.5), 1},
        {N::FromSigned(0), N::FromDouble(-0.0), 0},
        {N::FromSigned(0), N::FromDouble(1e-300), -1},
        {N::FromSigned(0), N::FromDouble(-1e-300), 1},
        {N::FromSigned(5), N::FromDouble(std::numeric_limits<double>::infinity()), -1},
        {N::FromDouble(0.1), N::FromDouble(0.2), -1},
    };
    for (const TOrderCase& c : cases) {
        EXPECT_EQ(Sign(CompareNumbers(c.A, c.B)), c.Expected)
            << ShortestDecimalText(c.A) << " vs " << ShortestDecimalText(c.B);
        EXPECT_EQ(Sign(CompareNumbers(c.B, c.A)), -c.Expected)
            << ShortestDecimalText(c.B) << " vs " << ShortestDecimalText(c.A);
    }
    EXPECT_EQ(CompareNumbers(N::FromDouble(std::nan("")), N::FromSigned(1)), std::partial_ordering::unordered);
}

TEST(NumberValue, NormalizesWholeDoublesAndWritesShortestText)
{
    EXPECT_EQ(N::FromDouble(3.0).Normalized().Form, N::TForm::Signed);
    // Above 2^63 - 1 but below 2^64, so of the two integer forms only the unsigned one can hold
    // it.
    EXPECT_EQ(N::FromDouble(1.8446744073709550e19).Normalized().Form, N::TForm::Unsigned);
    // Past both 64-bit ranges, so it stays a double although it is whole, as IsWhole confirms
    // below.
    EXPECT_EQ(N::FromDouble(1e30).Normalized().Form, N::TForm::Double);
    EXPECT_EQ(N::FromDouble(2.5).Normalized().Form, N::TForm::Double);
    EXPECT_TRUE(N::FromDouble(1e30).IsWhole());
    EXPECT_FALSE(N::FromDouble(0.5).IsWhole());
    EXPECT_EQ(ShortestDecimalText(N::FromDouble(19.99)), "19.99");
    EXPECT_EQ(ShortestDecimalText(N::FromUnsigned(18446744073709551615u)), "18446744073709551615");
    EXPECT_EQ(ShortestDecimalText(N::FromSigned(-5)), "-5");
}

}  // namespace
