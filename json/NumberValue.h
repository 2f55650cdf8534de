// A JSON number as the program holds it (a signed or unsigned 64-bit integer, or a double), and the
// exact comparison of two of them: 1.0 equals 1, 18446744073709551615 is above 18446744073709551614
// and above 1.8446744073709552E19's neighbours below it, with no rounding through double anywhere.
// Queries, validation and comparison of documents all compare numbers through these functions.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

struct TNumberValue {
    enum class TForm : uint8_t { Signed, Unsigned, Double };
    TForm Form = TForm::Signed;
    int64_t Signed = 0;
    uint64_t Unsigned = 0;
    double Double = 0.0;

    static TNumberValue FromSigned(int64_t value);
    static TNumberValue FromUnsigned(uint64_t value);
    static TNumberValue FromDouble(double value);
    // A double with no fractional part that fits a 64-bit integer becomes that integer; anything
    // else stays a double. Integers stay as they are.
    [[nodiscard]] TNumberValue Normalized() const;

    // Whether the value is a whole number (an integer, or a double with no fractional part).
    [[nodiscard]] bool IsWhole() const;
    [[nodiscard]] bool IsNaN() const { return Form == TForm::Double && Double != Double; }
};

// Exact order of two numbers; unordered only when one is NaN (the reader never makes one).
[[nodiscard]] std::partial_ordering CompareNumbers(const TNumberValue& a, const TNumberValue& b);
[[nodiscard]] inline bool NumbersEqual(const TNumberValue& a, const TNumberValue& b)
{
    return CompareNumbers(a, b) == std::partial_ordering::equivalent;
}

// The shortest decimal text that reads back as the same value ("19.99", "1e+300", "-5"): the
// digits a person wrote, for decimal arithmetic such as "is a multiple of 0.01".
[[nodiscard]] std::string ShortestDecimalText(const TNumberValue& value);
