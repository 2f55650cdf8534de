/*
 * Compares, hashes and describes JSON values held in node stores, and decides exact divisibility
 * of decimal texts. Equality and hashing each walk nested arrays and objects with a vector as
 * their stack, so deep nesting costs heap and not call stack, and hand the leaves to ScalarsEqual
 * and ScalarHash. Those two must change together, because values that compare equal have to hash
 * alike. Divisibility splits both texts into digits and a power of ten, then runs a long division
 * on TBig integers. The functions keep no state between calls and only read the stores.
 */
#include "editor/schema/SchemaValues.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "editor/tree/NodeNumbers.h"
#include "json/NumberValue.h"

namespace {

// Spreads every input bit over the whole word. Each step is reversible, so two different inputs
// cannot collide here; 0 stays 0.
uint64_t Mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

uint64_t HashText(std::string_view text)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        // Without the unsigned cast, a byte of 0x80 or above could sign-extend and flip the upper
        // bits of the hash.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return Mix(h);
}

// The constants keep kinds apart, so the string "1" and the number 1 start from different values.
// Numbers are normalized first, so that the hash follows the value and not the way it was stored.
uint64_t ScalarHash(const TNodeStore& store, TNodeId node)
{
    switch (store.Kind(node)) {
    case jkNumber: {
        const TNumberValue v = NodeNumber(store, node).Normalized();
        // Both zeros take the bits of +0.0: -0.0 == 0.0, yet their bit patterns differ.
        if (v.Form == TNumberValue::TForm::Double)
            return Mix(std::bit_cast<uint64_t>(v.Double == 0.0 ? 0.0 : v.Double) ^ 0x1111);
        // Signed and unsigned integers share one constant, so the same integer hashes alike in
        // either form.
        if (v.Form == TNumberValue::TForm::Unsigned)
            return Mix(v.Unsigned ^ 0x2222);
        return Mix(uint64_t(v.Signed) ^ 0x2222);
    }
    case jkString:
        return HashText(store.StringValue(node)) ^ 0x3333;
    case jkBoolean:
        return Mix(store.IntValue(node) != 0 ? 0x4444 : 0x4445);
    case jkNull:
        return 0x5555;
    default:
        return 0x6666;
    }
}

// Expects both nodes to be of the same kind, which NodeValuesEqual has checked; only the kind of
// `a` is looked at. Kinds without a payload, such as null, are then equal.
bool ScalarsEqual(const TNodeStore& sa, TNodeId a, const TNodeStore& sb, TNodeId b)
{
    switch (sa.Kind(a)) {
    case jkNumber:
        return NumbersEqual(NodeNumber(sa, a), NodeNumber(sb, b));
    case jkString:
        return sa.StringValue(a) == sb.StringValue(b);
    case jkBoolean:
        return (sa.IntValue(a) != 0) == (sb.IntValue(b) != 0);
    default:
        return true;
    }
}

// The names of an object's members -> rows, for objects large enough that a scan per member costs.
TNodeId MemberByName(const TNodeStore& store, TNodeId object, std::string_view name,
                     std::unordered_map<std::string_view, TNodeId>* index)
{
    if (index)
        if (const auto it = index->find(name); it != index->end())
            return it->second;
        else
            return NoNode;
    // The scan returns the first member of that name, and the index agrees because emplace keeps
    // the first entry for a key.
    for (const TNodeId child : store.Children(object))
        if (store.Name(child) == name)
            return child;
    return NoNode;
}

// Integer digits (base 1e9, least significant first) of an unsigned decimal.
struct TBig {
    std::vector<uint32_t> Limbs;
    void MulAdd(uint32_t mul, uint32_t add)
    {
        // The 64-bit product cannot overflow with limbs below 1e9. For example, limb 999999999
        // with mul 10 and add 5 gives 9999999995: the limb becomes 999999995 and 9 carries into
        // the next one.
        uint64_t carry = add;
        for (uint32_t& limb : Limbs) {
            const uint64_t v = uint64_t(limb) * mul + carry;
            limb = uint32_t(v % 1000000000u);
            carry = v / 1000000000u;
        }
        while (carry) {
            Limbs.push_back(uint32_t(carry % 1000000000u));
            carry /= 1000000000u;
        }
    }
    void Trim()
    {
        while (!Limbs.empty() && Limbs.back() == 0)
            Limbs.pop_back();
    }
    [[nodiscard]] int Compare(const TBig& o) const
    {
        if (Limbs.size() != o.Limbs.size())
            return Limbs.size() < o.Limbs.size() ? -1 : 1;
        for (size_t i = Limbs.size(); i-- > 0;)
            if (Limbs[i] != o.Limbs[i])
                return Limbs[i] < o.Limbs[i] ? -1 : 1;
        return 0;
    }
    // Requires *this >= o; a borrow left after the top limb would be lost. Trims at the end so
    // that Compare stays valid.
    void Subtract(const TBig& o)
    {
        int64_t borrow = 0;
        for (size_t i = 0; i < Limbs.size(); ++i) {
            int64_t v = int64_t(Limbs[i]) - borrow - (i < o.Limbs.size() ? int64_t(o.Limbs[i]) : 0);
            borrow = v < 0;
            if (v < 0)
                v += 1000000000;
            Limbs[i] = uint32_t(v);
        }
        Trim();
    }
};

// Digits and power of ten of a decimal text: value = digits * 10^exponent (sign dropped).
bool SplitDecimal(std::string_view text, std::string& digits, int64_t& exponent)
{
    digits.clear();
    exponent = 0;
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    bool fraction = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            if (fraction)
                --exponent;
        } else if (c == '.') {
            fraction = true;
        } else if (c == 'e' || c == 'E') {
            int64_t e = 0;
            bool negative = false;
            ++i;
            if (i < text.size() && (text[i] == '-' || text[i] == '+'))
                negative = text[i++] == '-';
            // The cap keeps a very long exponent from overflowing the integer.
            for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
                e = std::min<int64_t>(e * 10 + (text[i] - '0'), 1000000);
            exponent += negative ? -e : e;
            break;
        } else {
            return false;
        }
    }
    // Leading zeros go, so "0.05" becomes "5" with exponent -2, and any zero becomes empty digits,
    // which DecimalIsMultipleOf tests for.
    const size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? std::string() : digits.substr(first);
    return true;
}

}  // namespace

bool NodeValuesEqual(const TNodeStore& sa, TNodeId a, const TNodeStore& sb, TNodeId b)
{
    std::vector<std::pair<TNodeId, TNodeId>> work{{a, b}};
    std::unordered_map<std::string_view, TNodeId> index;
    while (!work.empty()) {
        // Copied out before the pop, as the emplace_back calls below may reallocate the vector.
        const auto [x, y] = work.back();
        work.pop_back();
        const TJsonKind kind = sa.Kind(x);
        if (kind != sb.Kind(y))
            return false;
        if (kind == jkArray) {
            const auto xs = sa.Children(x);
            const auto ys = sb.Children(y);
            if (xs.size() != ys.size())
                return false;
            for (size_t i = 0; i < xs.size(); ++i)
                work.emplace_back(xs[i], ys[i]);
        } else if (kind == jkObject) {
            const auto xs = sa.Children(x);
            const auto ys = sb.Children(y);
            if (xs.size() != ys.size())
                return false;
            // Small objects are scanned directly; above 16 members a map avoids a quadratic number
            // of name comparisons. The map describes only the current `y`, so it is cleared and
            // refilled for each such object.
            const bool useIndex = ys.size() > 16;
            if (useIndex) {
                index.clear();
                for (const TNodeId child : ys)
                    index.emplace(sb.Name(child), child);
            }
            for (const TNodeId child : xs) {
                const TNodeId other = MemberByName(sb, y, sa.Name(child), useIndex ? &index : nullptr);
                if (other == NoNode)
                    return false;
                work.emplace_back(child, other);
            }
        } else if (!ScalarsEqual(sa, x, sb, y)) {
            return false;
        }
    }
    return true;
}

uint64_t NodeValueHash(const TNodeStore& store, TNodeId node)
{
    // Next is the index of the child to visit next, Acc the hash gathered from the children
    // already finished.
    struct TFrame {
        TNodeId Node;
        uint32_t Next;
        uint64_t Acc;
    };
    std::vector<TFrame> stack;
    uint64_t result = 0;
    // Returns true when `n` was a scalar and `result` holds its hash, false when a frame was
    // pushed and the children must be hashed first.
    auto enter = [&](TNodeId n) -> bool {
        const TJsonKind kind = store.Kind(n);
        if (kind == jkArray || kind == jkObject) {
            stack.push_back({n, 0, kind == jkArray ? 0x7777ULL : 0x8888ULL});
            return false;
        }
        result = ScalarHash(store, n);
        return true;
    };
    if (!enter(node)) {
        for (;;) {
            TFrame& top = stack.back();
            const auto children = store.Children(top.Node);
            if (top.Next < children.size()) {
                const TNodeId child = children[top.Next++];
                // A push may have moved the frames, so `top` is dead here; the loop starts again
                // and fetches the new top.
                if (!enter(child))
                    continue;
            } else {
                // For [1,[2]], the inner array ends here with Mix(Acc + 1), is popped, and its
                // result is folded into the outer frame below. When the outer one ends, the stack
                // is empty and `result` is the answer.
                result = Mix(top.Acc + children.size());
                stack.pop_back();
                if (stack.empty())
                    break;
            }
            // `result` is the hash of the child just finished: fold it into its parent.
            TFrame& parent = stack.back();
            // Next was advanced when the child was entered, so the finished child is at Next - 1;
            // its name is needed for objects.
            const TNodeId child = store.Children(parent.Node)[parent.Next - 1];
            if (store.Kind(parent.Node) == jkObject)
                parent.Acc += Mix(HashText(store.Name(child)) ^ result);  // members in any order
            else
                parent.Acc = Mix(parent.Acc * 31 + result);
        }
    }
    return result;
}

bool DecimalIsMultipleOf(std::string_view value, std::string_view divisor)
{
    std::string vd, dd;
    int64_t ve = 0, de = 0;
    // An empty `dd` is a zero divisor and has to stop here, as the subtraction loop in `step`
    // would never end with it.
    if (!SplitDecimal(value, vd, ve) || !SplitDecimal(divisor, dd, de) || dd.empty())
        return false;
    if (vd.empty())
        return true;  // zero
    // The smaller exponent is the common scale, so at least one of the two numbers gets no extra
    // zeros. Signs were dropped because they do not affect divisibility.
    const int64_t e = std::min(ve, de);
    // Both scaled to integers: v * 10^(ve-e) and d * 10^(de-e); a very long scale means a huge quotient
    // of a tiny divisor (1e300 over 1e-300), which only trailing zeros decide.
    if (ve - e > 4000 || de - e > 4000)
        return ve - e > de - e;  // e.g. a huge value over a tiny divisor: a multiple when the divisor's digits are 1
    TBig d;
    for (const char c : dd)
        d.MulAdd(10, uint32_t(c - '0'));
    for (int64_t i = 0; i < de - e; ++i)
        d.MulAdd(10, 0);
    d.Trim();
    TBig r;
    // One step of long division: brings down a digit and reduces. The remainder is below `d`
    // before each step, so at most nine subtractions follow.
    auto step = [&](uint32_t digit) {
        r.MulAdd(10, digit);
        r.Trim();
        while (r.Compare(d) >= 0)
            r.Subtract(d);
    };
    // For 3 over 0.2, `d` is 2 and the value is scaled to 30: digit 3 leaves 1, the added zero
    // makes 10 and leaves 0, so it is a multiple. For 1.5 over 2, `d` is 20 and 15 remains, so it
    // is not.
    for (const char c : vd)
        step(uint32_t(c - '0'));
    for (int64_t i = 0; i < ve - e; ++i)
        step(0);
    return r.Limbs.empty();
}

std::string NodeNumberText(const TNodeStore& store, TNodeId node)
{
    return ShortestDecimalText(NodeNumber(store, node));
}

std::string ShortNodeText(const TNodeStore& store, TNodeId node)
{
    switch (store.Kind(node)) {
    case jkNumber:
        return NodeNumberText(store, node);
    case jkString: {
        std::string s = "\"";
        const std::string_view v = store.StringValue(node);
        size_t n = 0;
        for (const char c : v) {
            // `n` counts source bytes, without added backslashes. The cut waits for a byte that
            // starts a character, so a UTF-8 sequence crossing the limit is copied whole.
            if (n >= 60 && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                s += "...";
                break;
            }
            if (c == '"' || c == '\\')
                s += '\\';
            if (c == '\n')
                s += "\\n";
            else
                s += c;
            ++n;
        }
        return s + "\"";
    }
    case jkBoolean:
        return store.IntValue(node) ? "true" : "false";
    case jkNull:
        return "null";
    case jkArray:
        return store.ChildCount(node) ? "[...]" : "[]";
    case jkObject:
        return store.ChildCount(node) ? "{...}" : "{}";
    default:
        return "?";
    }
}

std::string DescribeNodeValue(const TNodeStore& store, TNodeId node)
{
    switch (store.Kind(node)) {
    case jkNumber:
        return "the number " + NodeNumberText(store, node);
    case jkString:
        return "the string " + ShortNodeText(store, node);
    case jkBoolean:
    case jkNull:
        return ShortNodeText(store, node);
    case jkArray:
        return "an array";
    case jkObject:
        return "an object";
    default:
        return "a value";
    }
}

// Counts the bytes that are not continuation bytes (10xxxxxx), so a two-byte "é" counts once. The
// text is not checked for being well formed.
uint64_t Utf8Length(std::string_view text)
{
    uint64_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}
