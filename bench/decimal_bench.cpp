// Decimal to double conversion of every float literal of canada.json, as the reader's scanner splits
// them (significant digits and power of ten): DecimalToDouble (from_chars on the literal when it
// falls back), std::from_chars on the literal text alone, and the reader's previous chain (an exact
// double product, an x87 long double product, from_chars). The figure to read is time_per_number.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileBytes.h"
#include "json/DecimalToDouble.h"
#include "json/JsonParser.h"

namespace {

struct TNumber {
    TJSONNumberInfo Info;
    size_t Offset;  // of the literal in TNumbers::Text
    size_t Length;
};

struct TNumbers {
    std::string Text;  // every literal, one after the other
    std::vector<TNumber> Items;

    [[nodiscard]] std::string_view Literal(const TNumber& n) const { return {Text.data() + n.Offset, n.Length}; }
};

TNumbers& Canada()
{
    static TNumbers numbers;
    return numbers;
}

// The float literals of canada.json (the integers never reach a float conversion).
bool LoadCanada()
{
    const char* env = std::getenv("TREEBRACE_BENCH_DATA");
    const std::string path = std::string(env ? env : TREEBRACE_BENCH_DATA) + "/canada.json";
    std::string text;
    if (!ReadFileBytes(path, text).empty()) {
        std::fprintf(stderr, "missing %s: skipped\n", path.c_str());
        return false;
    }
    TNumbers& numbers = Canada();
    TJSONScanner scanner(text);
    for (TJSONToken t = scanner.FetchToken(); t != TJSONToken::EOF_; t = scanner.FetchToken()) {
        if (t != TJSONToken::Number || scanner.NumberInfo().Integer)
            continue;
        const std::string_view literal = scanner.CurTokenString();
        numbers.Items.push_back({scanner.NumberInfo(), numbers.Text.size(), literal.size()});
        numbers.Text.append(literal);
    }
    return true;
}

double FromChars(std::string_view literal)
{
    double d = 0;
    std::from_chars(literal.data(), literal.data() + literal.size(), d);
    return d;
}

// The reader's chain before DecimalToDouble, copied here as the baseline.
constexpr double kExactPowersOf10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool ExtendedProduct(const TJSONNumberInfo& n, double& out)
{
#if defined(__x86_64__) && defined(__LDBL_MANT_DIG__) && __LDBL_MANT_DIG__ == 64
    static constexpr long double kPowers[] = {
        1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
        1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
    long double v = static_cast<long double>(n.Mantissa);
    v = n.Exponent10 >= 0 ? v * kPowers[n.Exponent10] : v / kPowers[-n.Exponent10];
    uint64_t significand;
    std::memcpy(&significand, &v, sizeof significand);
    if ((significand & 0x7FF) == 0x400)
        return false;
    out = double(n.Negative ? -v : v);
    return true;
#else
    (void)n;
    (void)out;
    return false;
#endif
}

double LongDoubleChain(const TJSONNumberInfo& n, std::string_view literal)
{
    double d;
    if (!n.Overflow && n.Mantissa <= (uint64_t(1) << 53) && n.Exponent10 >= -22 && n.Exponent10 <= 22) {
        d = double(n.Mantissa);
        d = n.Exponent10 >= 0 ? d * kExactPowersOf10[n.Exponent10] : d / kExactPowersOf10[-n.Exponent10];
        return n.Negative ? -d : d;
    }
    if (!n.Overflow && n.Mantissa == 0)
        return n.Negative ? -0.0 : 0.0;
    if (!n.Overflow && n.Exponent10 >= -27 && n.Exponent10 <= 27 && ExtendedProduct(n, d))
        return d;
    return FromChars(literal);
}

void SetCounters(benchmark::State& state, size_t count)
{
    state.counters["numbers"] = double(count);
    // Seconds per number, shown with its SI prefix ("4.9ns").
    state.counters["time_per_number"] = benchmark::Counter(double(count),
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}

// Converts every number of canada.json with `convert` (a TNumber to a double) in each iteration.
template <class TConvert>
void ConvertAll(benchmark::State& state, TConvert convert)
{
    const TNumbers& numbers = Canada();
    std::vector<double> out(numbers.Items.size());
    for (auto _ : state) {
        double* o = out.data();
        for (const TNumber& n : numbers.Items)
            *o++ = convert(numbers, n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state, numbers.Items.size());
}

void BM_DecimalToDouble(benchmark::State& state)
{
    size_t fallbacks = 0;
    ConvertAll(state, [&fallbacks](const TNumbers& numbers, const TNumber& n) {
        double d;
        if (n.Info.Overflow || !DecimalToDouble(n.Info.Mantissa, n.Info.Exponent10, n.Info.Negative, d)) {
            ++fallbacks;
            return FromChars(numbers.Literal(n));
        }
        return d;
    });
    // Per pass over the numbers, as before: the fallbacks of one iteration.
    state.counters["fallbacks"] = state.iterations() ? double(fallbacks) / double(state.iterations()) : 0.0;
}

void BM_FromChars(benchmark::State& state)
{
    ConvertAll(state, [](const TNumbers& numbers, const TNumber& n) { return FromChars(numbers.Literal(n)); });
}

void BM_LongDoubleChain(benchmark::State& state)
{
    ConvertAll(state, [](const TNumbers& numbers, const TNumber& n) { return LongDoubleChain(n.Info, numbers.Literal(n)); });
}

// Not timed: the three conversions must agree on every number, or the figures compare nothing.
bool ConversionsAgree()
{
    const TNumbers& numbers = Canada();
    for (const TNumber& n : numbers.Items) {
        const double ref = FromChars(numbers.Literal(n));
        double d = ref;
        if (!n.Info.Overflow && !DecimalToDouble(n.Info.Mantissa, n.Info.Exponent10, n.Info.Negative, d))
            d = ref;
        if (d != ref || LongDoubleChain(n.Info, numbers.Literal(n)) != ref) {
            std::fprintf(stderr, "conversions disagree on %.*s\n", int(n.Length), numbers.Literal(n).data());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (LoadCanada()) {
        if (!ConversionsAgree())
            return 1;
        benchmark::RegisterBenchmark("Decimal_DecimalToDouble/canada", BM_DecimalToDouble)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Decimal_FromChars/canada", BM_FromChars)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Decimal_LongDoubleChain/canada", BM_LongDoubleChain)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
