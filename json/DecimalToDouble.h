// DecimalToDouble: the double nearest to a decimal significand times a power of ten, without text.
#pragma once

#include <cstdint>

// Sets `out` to the double nearest to (negative ? -1 : 1) * mantissa * 10^exponent10, ties to even
// (the value std::from_chars gives for the same number written out), and returns true; or returns
// false, leaving `out` alone, when it cannot decide cheaply, so the caller converts the literal text
// itself. `mantissa` must hold every significant digit exactly.
// - A mantissa of 0 gives +0.0 or -0.0, whatever the exponent.
// - A value that rounds to zero gives +0.0 or -0.0 and true; subnormal results are exact.
// - A value that rounds to infinity (beyond the largest double) returns false: the caller decides
//   how to report it.
// - Any exponent10 is accepted: beyond the range of doubles the value is zero or too large.
// False otherwise only when the value lies so close to halfway between two doubles that the
// truncated power of five cannot tell the side (for random inputs about one in 2^73; none of the
// float literals of canada.json and none in several million random 17-digit decimals).
[[nodiscard]] bool DecimalToDouble(uint64_t mantissa, int64_t exponent10, bool negative, double& out) noexcept;
