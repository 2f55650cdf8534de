// DecimalToDouble against std::from_chars on the same number written out: hard cases, every power
// of ten of the table, and random decimals and printed doubles.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "json/DecimalToDouble.h"

namespace {

struct TDecimal {
    uint64_t Mantissa = 0;
    int64_t Exponent10 = 0;
    bool Negative = false;
};

// Splits a JSON number literal as the reader does: every significant digit into the mantissa, the
// rest into the power of ten. False when the digits do not fit in 64 bits.
bool SplitLiteral(std::string_view s, TDecimal& d)
{
    d = {};
    size_t i = 0;
    if (i < s.size() && s[i] == '-') {
        d.Negative = true;
        ++i;
    }
    bool point = false;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        if (s[i] == '.') {
            point = true;
            continue;
        }
        const uint64_t digit = uint64_t(s[i] - '0');
        if (d.Mantissa > (UINT64_MAX - digit) / 10)
            return false;
        d.Mantissa = d.Mantissa * 10 + digit;
        if (point)
            --d.Exponent10;
    }
    if (i < s.size()) {
        int64_t e = 0;
        std::from_chars(s.data() + i + 1 + (s[i + 1] == '+'), s.data() + s.size(), e);
        d.Exponent10 += e;
    }
    return true;
}

enum class TOutcome { Value, Zero, Overflow };

// What std::from_chars makes of the literal: its value, an underflow to zero or an overflow.
TOutcome Reference(std::string_view s, double& value)
{
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    EXPECT_TRUE(r.ptr == s.data() + s.size()) << s;
    if (r.ec == std::errc())
        return TOutcome::Value;
    EXPECT_EQ(r.ec, std::errc::result_out_of_range) << s;
    // Out of range: too small when the first significant digit lies after the decimal point.
    TDecimal d;
    EXPECT_TRUE(SplitLiteral(s, d)) << s;
    int digits = 0;
    for (uint64_t m = d.Mantissa; m != 0; m /= 10)
        ++digits;
    value = d.Negative ? -0.0 : 0.0;
    return digits - 1 + d.Exponent10 < 0 ? TOutcome::Zero : TOutcome::Overflow;
}

struct TCheck {
    bool Converted = false;  // DecimalToDouble returned true
    bool Agrees = false;     // ... and agrees with from_chars; or returned false on an overflow
};

TCheck Check(std::string_view literal)
{
    TDecimal d;
    EXPECT_TRUE(SplitLiteral(literal, d)) << literal;
    double expected = 0;
    const TOutcome outcome = Reference(literal, expected);
    double got = 12345.0;
    TCheck c;
    c.Converted = DecimalToDouble(d.Mantissa, d.Exponent10, d.Negative, got);
    if (c.Converted)
        c.Agrees = outcome != TOutcome::Overflow && std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(expected);
    else
        c.Agrees = outcome == TOutcome::Overflow || got == 12345.0;  // `out` stays untouched
    EXPECT_TRUE(c.Agrees) << literal << ": got " << (c.Converted ? std::to_string(got) : "false");
    return c;
}

}  // namespace

// The values where a conversion that is almost right goes wrong: ties between two doubles (to even),
// values a hair beside a tie, the edges of the subnormal and normal ranges, overflow, 19 and 20 digit
// mantissas, zeros with absurd exponents. Each must convert without falling back.
TEST(DecimalToDouble, HardCasesMatchFromChars)
{
    const char* cases[] = {
        "0.1", "0.2", "0.3", "1e23", "8.41e21", "5e-324", "1e22", "1e-22", "123456789012345678e-10",
        // ties at 2^53 and just beside them
        "9007199254740992", "9007199254740993", "9007199254740994", "9007199254740995", "9007199254740997",
        "9007199254740993001e-3", "9007199254740992999e-3", "90071992547409930e-1", "18014398509481986",
        "18014398509481990", "18014398509481985", "36028797018963971", "72057594037927933e0",
        "72057594037927944", "9223372036854775807", "9223372036854775808", "9223372036854776832",
        "9223372036854776833", "18446744073709551615", "18446744073709549568", "18446744073709549569",
        // the subnormal range and its edges
        "2.2250738585072011e-308", "2.2250738585072012e-308", "2.2250738585072014e-308",
        "2.2250738585072009e-308", "4.9406564584124654e-324", "4.9e-324", "2.4703282292062327e-324",
        "2.4703282292062328e-324", "7.4109846876186982e-324", "7.4109846876186981e-324", "1e-323",
        "2.225073858507201136057409796709131975934819546351645648e-308", "1e-400", "1e-342", "1e-343",
        "9999999999999999999e-343", "1234567890123456789e-330",
        // the top of the range and overflow
        "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "1e308", "1e309",
        "1e400", "9999999999999999999e289", "17976931348623157e292", "8.98846567431158e307",
        // 19 and 20 digit mantissas
        "1234567890123456789", "9999999999999999999", "12345678901234567890", "1.234567890123456789e-100",
        "9.999999999999999999e200", "4.503599627370496e15", "4503599627370495.5", "4503599627370496.5",
        "4503599627370497.5", "2251799813685248.25", "2251799813685248.75", "1125899906842624.125",
        // canada.json style coordinates, and signs
        "-65.613616999999977", "43.49192700000003", "-0.0", "-0", "0e400", "0e-400", "-0e999999",
        "0.000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
        "-2.4703282292062328e-324", "-1.7976931348623157e308", "-1e400", "-1e-400", "-9007199254740993",
        "-123.456e-78", "3.14159265358979323e0", "2.718281828459045235e0",
    };
    for (const char* literal : cases) {
        SCOPED_TRACE(literal);
        TDecimal d;
        if (!SplitLiteral(literal, d))
            continue;  // more than 20 digits: the caller converts those itself
        const TCheck c = Check(literal);
        double unused;
        if (Reference(literal, unused) != TOutcome::Overflow) {
            EXPECT_TRUE(c.Converted);
        }
    }
}

// Exponents far outside the table: zero for tiny values, a refusal for huge ones, never a read past
// the table (the sanitizers would tell).
TEST(DecimalToDouble, ExponentsFarOutOfRange)
{
    const struct {
        int64_t Tiny, Huge;
    } exponents[] = {{-400, 400}, {-100000000, 100000000}, {int64_t(INT32_MIN) - 5, int64_t(INT32_MAX) + 5},
                     {INT64_MIN, INT64_MAX}};
    for (const auto& e : exponents) {
        SCOPED_TRACE(e.Huge);
        double d = 1;
        EXPECT_TRUE(DecimalToDouble(UINT64_MAX, e.Tiny, true, d));
        EXPECT_EQ(std::bit_cast<uint64_t>(d), std::bit_cast<uint64_t>(-0.0));
        EXPECT_TRUE(DecimalToDouble(0, e.Huge, false, d));
        EXPECT_EQ(std::bit_cast<uint64_t>(d), 0u);
        EXPECT_FALSE(DecimalToDouble(1, e.Huge, false, d));
    }
}

// Every entry of the power-of-five table and its neighbours outside it, with the mantissas that
// stress the product most (1, the largest ones, ties at 2^53).
TEST(DecimalToDouble, EveryPowerOfTenMatchesFromChars)
{
    const uint64_t mantissas[] = {1,
                                  5,
                                  9,
                                  (uint64_t(1) << 53) - 1,
                                  (uint64_t(1) << 53) + 1,
                                  (uint64_t(1) << 54) + 2,
                                  1234567890123456789u,
                                  9999999999999999999u,
                                  UINT64_MAX,
                                  4503599627370497u,
                                  17976931348623157u,
                                  24703282292062327u,
                                  24703282292062328u};
    for (int64_t e = -370; e <= 330; ++e)
        for (uint64_t m : mantissas) {
            const std::string literal = std::to_string(m) + "e" + std::to_string(e);
            SCOPED_TRACE(literal);
            Check(literal);
        }
}

// Random mantissas with random exponents, random doubles printed shortest (scientific, so at most 17 digits) and with 17 digits: each
// conversion DecimalToDouble makes agrees with from_chars bit for bit. The share of fallbacks on
// 17-digit input is printed (it is expected to be about zero).
TEST(DecimalToDouble, RandomDecimalsMatchFromChars)
{
    std::mt19937_64 rng(20261215);
    long fallbacks = 0;
    auto check = [](const std::string& literal) { return Check(literal); };
    // Mantissas of 1 to 20 digits, exponents across the whole range and a little beyond.
    for (int i = 0; i < 200000; ++i) {
        const int digits = int(rng() % 20) + 1;
        uint64_t m = rng();
        if (digits < 20) {
            uint64_t limit = 1;
            for (int k = 0; k < digits; ++k)
                limit *= 10;
            m %= limit;
        }
        const int64_t e = int64_t(rng() % 700) - 360;
        std::string literal = rng() & 1 ? "-" : "";
        literal += std::to_string(m);
        literal += 'e';
        literal += std::to_string(e);
        check(literal);
    }
    // Random doubles (random bit patterns, so every exponent and the subnormals come up), printed.
    long printed17 = 0;
    char buf[64];
    for (int i = 0; i < 150000; ++i) {
        double v = std::bit_cast<double>(rng());
        if (!(v == v) || v - v != 0)
            continue;  // NaN or infinity
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        check(std::string(buf, r.ptr));
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 16);
        ++printed17;
        if (!check(std::string(buf, r.ptr)).Converted)
            ++fallbacks;
    }
    // Doubles of everyday size printed with 17 digits, as canada.json holds them.
    for (int i = 0; i < 150000; ++i) {
        const double v = std::ldexp(double(rng() >> 11), -53) * 360.0 - 180.0;
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
        ++printed17;
        if (!check(std::string(buf, r.ptr)).Converted)
            ++fallbacks;
    }
    std::printf("DecimalToDouble fell back on %ld of %ld 17-digit inputs\n", fallbacks, printed17);
}
