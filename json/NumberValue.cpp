/*
 * Builds numbers tagged as signed, unsigned or double, and orders, normalizes and prints them
 * without losing precision. Form says which one of the three value fields counts, so code here
 * checks it before reading a value. To compare, integers are split into sign and 64-bit magnitude,
 * which puts both integer forms on one scale; a double facing an integer is cut down to its whole
 * part instead of the integer being rounded to a double. Nothing is shared between calls, and no
 * function changes its input.
 */
#include "json/NumberValue.h"

#include <charconv>
#include <cmath>
#include <limits>

// Sets only the field that matches Form; the other two keep their zero defaults and carry no
// meaning.
TNumberValue TNumberValue::FromSigned(int64_t value)
{
    TNumberValue number;
    number.Form = TForm::Signed;
    number.Signed = value;
    return number;
}

TNumberValue TNumberValue::FromUnsigned(uint64_t value)
{
    TNumberValue number;
    number.Form = TForm::Unsigned;
    number.Unsigned = value;
    return number;
}

TNumberValue TNumberValue::FromDouble(double value)
{
    TNumberValue number;
    number.Form = TForm::Double;
    number.Double = value;
    return number;
}

namespace {

constexpr double Two63 = 9223372036854775808.0;  // 2^63, exact as a double
constexpr double Two64 = 18446744073709551616.0; // 2^64

// Compares an integer held as sign + magnitude with a finite or infinite double, exactly.
std::partial_ordering CompareMagnitudeWithDouble(bool negative, uint64_t magnitude, double d)
{
    // NaN must leave first: it fails every range test below and would reach the cast to uint64_t,
    // which is undefined for it.
    if (std::isnan(d))
        return std::partial_ordering::unordered;
    if (std::isinf(d))
        return d > 0 ? std::partial_ordering::less : std::partial_ordering::greater;
    const bool dNegative = d < 0;
    const bool intIsZero = magnitude == 0;
    if (intIsZero && d == 0)
        return std::partial_ordering::equivalent;
    // Zero is kept out of this test because it has no sign of its own here: 0 against -0.5 has to
    // reach the next branch.
    if (negative != dNegative && !(intIsZero || d == 0))
        return negative ? std::partial_ordering::less : std::partial_ordering::greater;
    if (intIsZero)
        return dNegative ? std::partial_ordering::greater : std::partial_ordering::less;
    if (d == 0)
        return negative ? std::partial_ordering::less : std::partial_ordering::greater;
    // Same sign, both nonzero: compare magnitudes.
    const double absD = std::fabs(d);
    std::partial_ordering magnitudeOrder = std::partial_ordering::equivalent;
    // This bound also keeps the cast below in range. 18446744073709551615 against 2^64 ends here
    // as less, though the integer would round to 2^64 as a double.
    if (absD >= Two64) {
        magnitudeOrder = std::partial_ordering::less;
    } else {
        const double whole = std::floor(absD);  // below 2^64, so it converts exactly
        const auto wholeInt = static_cast<uint64_t>(whole);
        // A fraction matters only when the whole parts tie: 2 against 2.5 gives 2 and 2, and the
        // leftover 0.5 makes the integer less.
        if (magnitude < wholeInt)
            magnitudeOrder = std::partial_ordering::less;
        else if (magnitude > wholeInt)
            magnitudeOrder = std::partial_ordering::greater;
        else
            magnitudeOrder = absD > whole ? std::partial_ordering::less : std::partial_ordering::equivalent;
    }
    // For negatives the larger magnitude is the smaller number, so the order flips: -2 against
    // -2.5 is less by magnitude, hence greater.
    if (!negative)
        return magnitudeOrder;
    if (magnitudeOrder == std::partial_ordering::less)
        return std::partial_ordering::greater;
    if (magnitudeOrder == std::partial_ordering::greater)
        return std::partial_ordering::less;
    return magnitudeOrder;
}

// Requires an integer form; a double would be read through the unused Signed field.
void SignAndMagnitude(const TNumberValue& value, bool& negative, uint64_t& magnitude)
{
    if (value.Form == TNumberValue::TForm::Unsigned) {
        negative = false;
        magnitude = value.Unsigned;
    } else {
        negative = value.Signed < 0;
        // Subtracting in unsigned arithmetic wraps, so the lowest int64_t gives 2^63, where
        // negating it as signed would overflow.
        magnitude = negative ? uint64_t(0) - static_cast<uint64_t>(value.Signed) : static_cast<uint64_t>(value.Signed);
    }
}

}  // namespace

TNumberValue TNumberValue::Normalized() const
{
    if (Form != TForm::Double || !std::isfinite(Double) || std::trunc(Double) != Double)
        return *this;
    // The upper bound is exclusive because 2^63 does not fit int64_t, while -2^63 does. Negative
    // zero becomes plain integer 0.
    if (Double >= -Two63 && Double < Two63)
        return FromSigned(static_cast<int64_t>(Double));
    if (Double >= 0 && Double < Two64)
        return FromUnsigned(static_cast<uint64_t>(Double));
    return *this;
}

bool TNumberValue::IsWhole() const
{
    return Form != TForm::Double || (std::isfinite(Double) && std::trunc(Double) == Double);
}

std::partial_ordering CompareNumbers(const TNumberValue& a, const TNumberValue& b)
{
    using F = TNumberValue::TForm;
    if (a.Form == F::Double && b.Form == F::Double)
        return a.Double <=> b.Double;
    if (a.Form != F::Double && b.Form != F::Double) {
        bool aNeg = false, bNeg = false;
        uint64_t aMag = 0, bMag = 0;
        SignAndMagnitude(a, aNeg, aMag);
        SignAndMagnitude(b, bNeg, bMag);
        if (aNeg != bNeg)
            return aNeg ? std::partial_ordering::less : std::partial_ordering::greater;
        if (aMag == bMag)
            return std::partial_ordering::equivalent;
        const bool aSmallerMagnitude = aMag < bMag;
        // -5 against -3: 5 is not the smaller magnitude and a is negative, so the two flags differ
        // and the result is less.
        return (aSmallerMagnitude != aNeg) ? std::partial_ordering::less : std::partial_ordering::greater;
    }
    if (a.Form == F::Double) {
        // Swapping puts the integer first, so the recursion goes one level deep; equivalent and
        // unordered read the same both ways.
        const std::partial_ordering reversed = CompareNumbers(b, a);
        if (reversed == std::partial_ordering::less)
            return std::partial_ordering::greater;
        if (reversed == std::partial_ordering::greater)
            return std::partial_ordering::less;
        return reversed;
    }
    bool negative = false;
    uint64_t magnitude = 0;
    SignAndMagnitude(a, negative, magnitude);
    return CompareMagnitudeWithDouble(negative, magnitude, b.Double);
}

std::string ShortestDecimalText(const TNumberValue& value)
{
    char buffer[64];
    std::to_chars_result result{};
    switch (value.Form) {
    case TNumberValue::TForm::Signed:
        result = std::to_chars(buffer, buffer + sizeof buffer, value.Signed);
        break;
    case TNumberValue::TForm::Unsigned:
        result = std::to_chars(buffer, buffer + sizeof buffer, value.Unsigned);
        break;
    case TNumberValue::TForm::Double:
        result = std::to_chars(buffer, buffer + sizeof buffer, value.Double);
        break;
    }
    // to_chars writes no terminating NUL, so the end pointer sets the length.
    return std::string(buffer, result.ptr);
}
