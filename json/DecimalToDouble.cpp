// DecimalToDouble: a decimal significand times a power of ten rounded to a double through one or two
// 64x64-bit products with a truncated 128-bit power of five (the method of Eisel and Lemire).
//
// With the mantissa shifted left until its top bit is set (w = mantissa << lz) and the table entry
// T for q = exponent10 (5^q = (T + d) * 2^s, 0 <= d < 1, see tools/gen_pow5_table.py), the value is
//     mantissa * 10^q = P * 2^(s + q - lz),   P = w * (T + d),   2^190 <= P < 2^192.
// The 192-bit integer w * T is a lower bound of P, and P - w * T = w * d < 2^64: the error lives in
// the lowest of its three 64-bit words. The double needs the top 53 bits of P (fewer for a
// subnormal), the bit after them and whether anything below that bit is set. Those are read from the
// top word of w * T unless a carry from the words below could still change them.
#include "json/DecimalToDouble.h"

#include <bit>
#include <iterator>

namespace {

struct TPow5 {
    uint64_t Hi;
    uint64_t Lo;
};

constexpr int kPow5MinExp = -342;
constexpr int kPow5MaxExp = 308;

constexpr TPow5 kPow5[] = {
#include "json/Pow5Table.inc"
};
static_assert(std::size(kPow5) == kPow5MaxExp - kPow5MinExp + 1);

struct TU128 {
    uint64_t Hi;
    uint64_t Lo;
};

inline TU128 Mul64(uint64_t a, uint64_t b)
{
#ifdef __SIZEOF_INT128__
    __extension__ typedef unsigned __int128 TUInt128;
    const TUInt128 p = TUInt128(a) * b;
    return {uint64_t(p >> 64), uint64_t(p)};
#else
    const uint64_t aL = uint32_t(a), aH = a >> 32, bL = uint32_t(b), bH = b >> 32;
    const uint64_t ll = aL * bL, lh = aL * bH, hl = aH * bL, hh = aH * bH;
    const uint64_t mid = (ll >> 32) + uint32_t(lh) + uint32_t(hl);
    return {hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | uint32_t(ll)};
#endif
}

// floor(q * log2(10)) for kPow5MinExp <= q <= kPow5MaxExp (checked by the table generator).
constexpr int FloorLog2Pow10(int q) { return (q * 217706) >> 16; }

// 5^0 .. 5^27, the powers of five below 2^64.
constexpr uint64_t kPowersOf5[] = {
    1ull, 5ull, 25ull, 125ull, 625ull, 3125ull, 15625ull, 78125ull, 390625ull, 1953125ull, 9765625ull,
    48828125ull, 244140625ull, 1220703125ull, 6103515625ull, 30517578125ull, 152587890625ull,
    762939453125ull, 3814697265625ull, 19073486328125ull, 95367431640625ull, 476837158203125ull,
    2384185791015625ull, 11920928955078125ull, 59604644775390625ull, 298023223876953125ull,
    1490116119384765625ull, 7450580596923828125ull};

// A value too close to a tie for the truncated power of five may be a tie: mantissa * 10^q with
// -27 <= q < 0 is a binary fraction exactly when 5^-q divides the mantissa, and then it is
// (mantissa / 5^-q) * 2^q: the integer rounds to a double correctly and the power of two, at least
// 2^-27, scales it exactly. Returns false for the other values.
bool ExactBinaryFraction(uint64_t mantissa, int q, double& out)
{
    if (q < -27 || q >= 0 || mantissa % kPowersOf5[-q] != 0)
        return false;
    out = double(mantissa / kPowersOf5[-q]) * std::bit_cast<double>(uint64_t(1023 + q) << 52);
    return true;
}

// Every case, the rare ones included: carries that may reach the deciding bits, ties, subnormals,
// overflow. 1 <= mantissa, kPow5MinExp <= q <= kPow5MaxExp.
[[gnu::noinline, gnu::cold]] bool RoundGeneral(uint64_t mantissa, int q, bool negative, double& out)
{
    const uint64_t sign = negative ? uint64_t(1) << 63 : 0;
    const int lz = std::countl_zero(mantissa);
    const uint64_t w = mantissa << lz;
    const TPow5& t = kPow5[q - kPow5MinExp];
    const bool exactPower = q >= 0 && q <= 55;  // T is 5^q itself, d = 0

    // hi:mid:lo is w * T, or while `full` is false only w * T.Hi * 2^64 (then P is below it by less
    // than 2^128: at most one carry into hi).
    const TU128 z = Mul64(w, t.Hi);
    uint64_t hi = z.Hi, mid = z.Lo, lo = 0;
    bool full = t.Lo == 0;
    auto complete = [&] {
        const TU128 s = Mul64(w, t.Lo);
        lo = s.Lo;
        mid += s.Hi;
        hi += mid < s.Hi;
        full = true;
    };

    for (;;) {
        const int top = int(hi >> 63);  // P has 192 bits (1) or 191 bits (0)
        const bool exact = full && exactPower;
        // Below the 53 kept bits and the rounding bit of a normal double, hi has 9 or 10 more bits.
        // While they are not all ones, no carry from below can reach the bits that decide.
        const uint64_t fineMask = (uint64_t(1) << (9 + top)) - 1;
        if (!exact && (hi & fineMask) == fineMask) {
            if (!full) {
                complete();
                continue;
            }
            if (mid == ~uint64_t(0)) {
                // w * T might still carry into hi: too close to call, unless it is an exact tie
                if (!ExactBinaryFraction(mantissa, q, out))
                    return false;
                if (negative)
                    out = -out;
                return true;
            }
        }

        const int biased = 1023 + 63 + top + FloorLog2Pow10(q) - lz;  // exponent of P's top bit, biased
        if (biased >= 2047)
            return false;  // at least 2^1024
        const int kept = biased >= 1 ? 53 : 52 + biased;  // subnormals keep fewer bits
        if (kept < 0) {
            out = std::bit_cast<double>(sign);  // below 2^-1075: rounds to zero
            return true;
        }
        const int roundPos = 62 + top - kept;  // the rounding bit's position in hi, 9 .. 63
        const uint64_t below = hi & ((uint64_t(1) << roundPos) - 1);
        const bool roundBit = (hi >> roundPos) & 1;
        bool sticky;  // whether P has a set bit below the rounding bit
        if (below != 0 || mid != 0 || lo != 0) {
            sticky = true;
        } else if (!full) {
            if (roundBit) {
                complete();  // a tie unless the lower words of the product say otherwise
                continue;
            }
            sticky = false;  // rounds down either way
        } else {
            sticky = !exactPower;  // P is above w * T exactly when T is truncated
        }

        uint64_t m = kept > 0 ? hi >> (roundPos + 1) : 0;
        if (roundBit && (sticky || (m & 1)))
            ++m;
        uint64_t bits;
        if (biased >= 1) {
            int e = biased;
            if (m == uint64_t(1) << 53) {
                m >>= 1;
                ++e;
                if (e >= 2047)
                    return false;  // rounds up to infinity
            }
            bits = uint64_t(e) << 52 | (m & ((uint64_t(1) << 52) - 1));
        } else {
            bits = m;  // a subnormal; m = 2^52 is the smallest normal, with the same bits
        }
        out = std::bit_cast<double>(bits | sign);
        return true;
    }
}

}  // namespace

bool DecimalToDouble(uint64_t mantissa, int64_t exponent10, bool negative, double& out) noexcept
{
    const uint64_t sign = negative ? uint64_t(1) << 63 : 0;
    if (mantissa == 0 || exponent10 < kPow5MinExp) {
        out = std::bit_cast<double>(sign);
        return true;
    }
    if (exponent10 > kPow5MaxExp)
        return false;

    // The common case without branches on the data: a normal double read from the top word of
    // w * T.Hi, with neither a carry from below nor a possible tie in the way. (An exact path for
    // small mantissas and powers, one double multiplication or division, was slower on every mix
    // of numbers measured: the division and its unpredictable branch cost more than the product.)
    const int q = int(exponent10);
    const int lz = std::countl_zero(mantissa);
    const TU128 z = Mul64(mantissa << lz, kPow5[q - kPow5MinExp].Hi);
    const int top = int(z.Hi >> 63);
    const int roundPos = 9 + top;  // below the 53 kept bits
    const uint64_t belowMask = (uint64_t(1) << roundPos) - 1;
    const uint64_t below = z.Hi & belowMask;
    const uint64_t roundBit = (z.Hi >> roundPos) & 1;
    const int biased = 1023 + 63 + top + FloorLog2Pow10(q) - lz;
    if (below == belowMask || (roundBit != 0 && below == 0 && z.Lo == 0) || biased < 1 || biased > 2046)
        [[unlikely]] return RoundGeneral(mantissa, q, negative, out);
    // The kept bits carry the implicit leading one into the exponent field, and rounding up past
    // 2^53 carries on into it as it should.
    const uint64_t bits = (uint64_t(biased - 1) << 52) + (z.Hi >> (roundPos + 1)) + roundBit;
    if (bits >= uint64_t(0x7FF) << 52)
        return false;  // rounds up to infinity
    out = std::bit_cast<double>(bits | sign);
    return true;
}
