/*
 * Compares two JSON trees and turns the outcome into differences with a JSON Patch, rows for a
 * two-sided view, or a merge patch. TSubtreeHashes hashes the nodes under a root, and two subtrees
 * count as equal when hash and kind agree, so both sides must be hashed with the same options
 * first. TComparer and BuildCompareRows share AlignArrayElements and therefore pair array elements
 * alike. Patch paths describe the document as the earlier operations left it, which makes the
 * order of the operations part of the result. The walks keep explicit stacks, so deep nesting
 * costs heap and not call stack.
 */
#include "editor/compare/JsonCompare.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/TextHash.h"
#include "editor/io/NodeJsonWriter.h"
#include "editor/tree/NodeNumbers.h"

namespace {

// The xor-shifts and the multiplications by odd constants can all be undone, so Mix itself never
// brings two different inputs together; that can only happen where values are combined or texts
// are hashed before it.
constexpr uint64_t Mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

// Mixed in so that values with the same payload but another kind stay apart: an empty array and an
// empty object both start from a size of 0 and differ by their tag alone.
enum : uint64_t {
    tagNull = 0x1001,
    tagFalse = 0x1002,
    tagTrue = 0x1003,
    tagString = 0x1004,
    tagNumberPos = 0x1005,
    tagNumberNeg = 0x1006,
    tagNumberDouble = 0x1007,
    tagNumberFloatForm = 0x1008,
    tagArray = 0x1009,
    tagObject = 0x100A,
    tagOther = 0x100B,
};

bool IsContainer(TJsonKind kind) { return kind == jkArray || kind == jkObject; }

// With exactText a float node is hashed by its bit pattern under a tag of its own, which keeps it
// apart from an integer node of the same value. Without it the number is normalised first and
// hashed by the form that comes out.
uint64_t NumberHash(const TNodeStore& store, TNodeId node, bool exactText)
{
    if (exactText && store.IsFloat(node))
        return Mix(tagNumberFloatForm ^ Mix(std::bit_cast<uint64_t>(store.FloatValue(node))));
    const TNumberValue value = exactText ? NodeNumber(store, node) : NodeNumber(store, node).Normalized();
    switch (value.Form) {
    case TNumberValue::TForm::Signed:
        // As 64 bits, -1 and the unsigned 18446744073709551615 are the same, so negative values
        // take a tag of their own. A non-negative Signed value shares its tag with Unsigned, so 5
        // hashes alike in either form.
        return Mix((value.Signed < 0 ? tagNumberNeg : tagNumberPos) ^ Mix(uint64_t(value.Signed)));
    case TNumberValue::TForm::Unsigned:
        return Mix(tagNumberPos ^ Mix(value.Unsigned));
    case TNumberValue::TForm::Double:
        break;
    }
    return Mix(tagNumberDouble ^ Mix(std::bit_cast<uint64_t>(value.Double)));
}

uint64_t ScalarHash(const TNodeStore& store, TNodeId node, bool exactText)
{
    switch (store.Kind(node)) {
    case jkNull: return Mix(tagNull);
    // Any non-zero integer counts as true, here as in ScalarsEqual and CopySubtree; if they
    // disagreed, equal booleans could hash apart.
    case jkBoolean: return Mix(store.IntValue(node) != 0 ? tagTrue : tagFalse);
    case jkString: return Mix(tagString ^ HashText(store.StringValue(node)));
    case jkNumber: return NumberHash(store, node, exactText);
    default: return Mix(tagOther);
    }
}

// Equal scalars, as the hashes take them.
bool ScalarsEqual(const TNodeStore& sa, TNodeId a, const TNodeStore& sb, TNodeId b, bool exactText)
{
    const TJsonKind kind = sa.Kind(a);
    if (kind != sb.Kind(b))
        return false;
    switch (kind) {
    case jkBoolean: return (sa.IntValue(a) != 0) == (sb.IntValue(b) != 0);
    case jkString: return sa.StringValue(a) == sb.StringValue(b);
    case jkNumber:
        if (exactText) {
            if (sa.IsFloat(a) != sb.IsFloat(b))
                return false;
            // Bits are compared, not values, to agree with NumberHash: 0.0 and -0.0 come out
            // different, and a NaN equals one with the same bits.
            if (sa.IsFloat(a))
                return std::bit_cast<uint64_t>(sa.FloatValue(a)) == std::bit_cast<uint64_t>(sb.FloatValue(b));
        }
        return NumbersEqual(NodeNumber(sa, a), NodeNumber(sb, b));
    default: return true;
    }
}

// A scalar gives an empty span, so Compute and CopySubtree can push a scalar root as an ordinary
// frame that finishes at once.
std::span<const TNodeId> Items(const TNodeStore& store, TNodeId node)
{
    return IsContainer(store.Kind(node)) ? store.Children(node) : std::span<const TNodeId>();
}

constexpr uint64_t ProgressStep = 65536;

// Counts steps of a long loop and checks for a cancel every ProgressStep of them.
class TCancelCheck {
public:
    explicit TCancelCheck(TProgress* progress) : FProgress(progress) {}
    void Step()
    {
        if (FProgress && ++FCount % ProgressStep == 0)
            FProgress->CheckCancelled();
    }

private:
    TProgress* FProgress;
    uint64_t FCount = 0;
};

}  // namespace

const char* PatchOpName(TPatchOpKind kind)
{
    switch (kind) {
    case TPatchOpKind::Add: return "add";
    case TPatchOpKind::Remove: return "remove";
    case TPatchOpKind::Replace: return "replace";
    case TPatchOpKind::Move: return "move";
    case TPatchOpKind::Copy: return "copy";
    case TPatchOpKind::Test: return "test";
    }
    return "";
}

// Writes one JSON Pointer token in a single pass, so the '~' of an escape just written is not
// escaped again: the name a/b~c becomes /a~1b~0c. An empty name still adds the '/', which keeps
// that member's path apart from its parent's.
void AppendPointerToken(std::string& pointer, std::string_view token)
{
    pointer += '/';
    for (char c : token) {
        if (c == '~')
            pointer += "~0";
        else if (c == '/')
            pointer += "~1";
        else
            pointer += c;
    }
}

// --- Hashes -----------------------------------------------------------------------------------------

void TSubtreeHashes::Compute(const TNodeStore& store, TNodeId top, const TCompareOptions& options, TProgress* progress)
{
    // The table is faulted in a step at a time: one call faulting in hundreds of MB holds the process's
    // memory map for as long, and the window's thread, mapping memory meanwhile, would wait for it.
    // Comparing again keeps the mapping (zeroed) instead of unmapping it, for the same reason.
    constexpr size_t GrowStep = size_t(1) << 20;
    const size_t bound = store.IdBound();
    FHashes.Shrink(0);
    FHashes.Reserve(bound);
    while (FHashes.Size() < bound)
        FHashes.Grow(std::min(GrowStep, bound - FHashes.Size()));
    // The table has its full size but holds no hashes, so callers must test for NoNode before they
    // look anything up.
    if (top == NoNode)
        return;
    struct TFrame {
        TNodeId Node;
        uint32_t Next;
    };
    std::vector<TFrame> stack;
    stack.push_back({top, 0});
    uint64_t counted = 0;
    // Post-order walk: a container is hashed once Next has passed its last child, when the hashes
    // of its children are already in the table.
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        const std::span<const TNodeId> items = Items(store, frame.Node);
        if (frame.Next < items.size()) {
            // Next is advanced before the push, because push_back may move the frames and leave
            // `frame` dangling; it is not used again in this turn.
            const TNodeId child = items[frame.Next++];
            if (IsContainer(store.Kind(child))) {
                stack.push_back({child, 0});
            } else {
                FHashes[child] = ScalarHash(store, child, options.ExactNumberText);
                ++counted;
            }
            continue;
        }
        const TNodeId node = frame.Node;
        stack.pop_back();
        const TJsonKind kind = store.Kind(node);
        uint64_t h;
        if (kind == jkArray || (kind == jkObject && options.MemberOrder)) {
            // Order counts here: h goes through Mix once per item, so [1,2] and [2,1] end
            // differently. The item count in the start value sets containers of different length
            // apart.
            h = Mix((kind == jkArray ? tagArray : tagObject) ^ items.size());
            for (TNodeId child : items) {
                const uint64_t item =
                    kind == jkArray ? FHashes[child] : FHashes[child] ^ Mix(HashText(store.Name(child)));
                h = Mix(h + item * 0x9E3779B97F4A7C15ull);
            }
        } else if (kind == jkObject) {
            // Member order does not count: the members' hashes are summed.
            uint64_t sum = 0;
            // Name and value go into one Mix before the sum; summed separately, {"a":1,"b":2} and
            // {"a":2,"b":1} would come out equal.
            for (TNodeId child : items)
                sum += Mix(HashText(store.Name(child)) ^ (FHashes[child] * 0x9E3779B97F4A7C15ull));
            h = Mix(tagObject ^ Mix(sum + items.size()));
        } else {
            // Only a scalar `top` gets here; scalar children were hashed in their parent's turn
            // without a frame.
            h = ScalarHash(store, node, options.ExactNumberText);
        }
        FHashes[node] = h;
        if (++counted % ProgressStep == 0 && progress) {
            progress->Advance(ProgressStep);
            progress->CheckCancelled();
        }
    }
    if (progress)
        progress->Advance(counted % ProgressStep);
}

// --- Equality without hashes --------------------------------------------------------------------------

bool SubtreesEqual(const TNodeStore& storeA, TNodeId a, const TNodeStore& storeB, TNodeId b,
                   const TCompareOptions& options)
{
    std::vector<std::pair<TNodeId, TNodeId>> pending{{a, b}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        const TJsonKind kind = storeA.Kind(x);
        if (kind != storeB.Kind(y))
            return false;
        if (!IsContainer(kind)) {
            if (!ScalarsEqual(storeA, x, storeB, y, options.ExactNumberText))
                return false;
            continue;
        }
        const std::span<const TNodeId> xs = storeA.Children(x);
        const std::span<const TNodeId> ys = storeB.Children(y);
        // Objects compared by name depend on this check: the loop below looks up just the members
        // of x, and a further member of y would go unnoticed.
        if (xs.size() != ys.size())
            return false;
        if (kind == jkArray || options.MemberOrder) {
            for (size_t i = 0; i < xs.size(); ++i) {
                if (kind == jkObject && storeA.Name(xs[i]) != storeB.Name(ys[i]))
                    return false;
                pending.emplace_back(xs[i], ys[i]);
            }
            continue;
        }
        std::unordered_map<std::string_view, TNodeId> byName;
        byName.reserve(ys.size());
        for (TNodeId child : ys)
            byName.emplace(storeB.Name(child), child);
        for (TNodeId child : xs) {
            const auto it = byName.find(storeA.Name(child));
            if (it == byName.end())
                return false;
            pending.emplace_back(child, it->second);
        }
    }
    return true;
}

// --- Copying ------------------------------------------------------------------------------------------

TNodeId CopySubtree(const TNodeStore& from, TNodeId node, TNodeStore& to, std::string_view name)
{
    // Texts are copied out first: when `from` is `to`, a new node may move the store's strings.
    const auto makeNode = [&](TNodeId source, std::string_view sourceName) {
        const TJsonKind kind = from.Kind(source);
        const std::string nameCopy(sourceName);
        const TNodeId made = to.CreateLoadedNode(kind, nameCopy);
        switch (kind) {
        case jkString: {
            const std::string value(from.StringValue(source));
            to.SetLoadedString(made, value);
            break;
        }
        case jkNumber:
            if (from.IsFloat(source))
                to.SetLoadedFloat(made, from.FloatValue(source));
            else
                to.SetLoadedInt(made, from.IntValue(source), from.IntIsUnsigned(source));
            break;
        case jkBoolean: to.SetLoadedInt(made, from.IntValue(source) != 0 ? 1 : 0, false); break;
        default: break;
        }
        return made;
    };
    struct TFrame {
        TNodeId Source;
        TNodeId Made;
        uint32_t Next;
        std::vector<TNodeId> Children;
    };
    // The copy belongs to no parent yet; the caller adopts it or uses it as a root.
    const TNodeId top = makeNode(node, name);
    std::vector<TFrame> stack;
    stack.push_back({node, top, 0, {}});
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        // Fetched again on each turn and not used after makeNode, which changes the very store the
        // span points into when `from` is `to`.
        const std::span<const TNodeId> items = Items(from, frame.Source);
        if (frame.Next < items.size()) {
            const TNodeId child = items[frame.Next++];
            const TNodeId made = makeNode(child, from.Kind(frame.Source) == jkObject ? from.Name(child) : "");
            frame.Children.push_back(made);
            if (IsContainer(from.Kind(child)) && from.ChildCount(child) != 0)
                stack.push_back({child, made, 0, {}});
            continue;
        }
        // A child's frame ends before its parent's, so the copy is put together from the bottom
        // up.
        if (!frame.Children.empty())
            to.AdoptChildren(frame.Made, frame.Children);
        stack.pop_back();
    }
    return top;
}

// --- The comparison -----------------------------------------------------------------------------------

namespace {

// Aligns a and b by a longest common subsequence (Myers' greedy search); the matched pairs in
// ascending order. False when the search passed its bound.
bool AlignByLcs(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b,
                std::vector<std::pair<uint32_t, uint32_t>>& matches, TCancelCheck& cancel)
{
    // A point (x, y) means that x elements of a and y of b are used up; it lies on diagonal k = x
    // - y. Round d finds the furthest x on each diagonal reachable with d single deletions or
    // insertions. The first round to reach (n, m) gives the shortest edit and so the longest
    // common subsequence.
    const int64_t n = int64_t(a.size());
    const int64_t m = int64_t(b.size());
    const int64_t maxD = std::min<int64_t>(n + m, MaxAlignmentEdits);
    // Limits the total work, not just the number of edits: a matched element costs 1 and round d
    // costs 2d + 1. Two arrays of 1000 elements get 32 * 2000 + 4194304 = 4258304.
    uint64_t budget = 32 * uint64_t(n + m) + (uint64_t(1) << 22);
    std::vector<int64_t> v(size_t(2 * maxD + 3), 0);
    // Diagonals run from -maxD to maxD and their neighbours are read too, so the indices stay
    // within 0 to 2 * maxD + 2, the extent of v. The zero on diagonal 1 makes round 0 start at x =
    // 0.
    const int64_t offset = maxD + 1;
    std::vector<int64_t> trace;  // for each d, the x reached on diagonals -d, -d+2, ..., d
    std::vector<size_t> start;
    int64_t lastD = -1;
    for (int64_t d = 0; d <= maxD && lastD < 0; ++d) {
        start.push_back(trace.size());
        for (int64_t k = -d; k <= d; k += 2) {
            int64_t x;
            // Either an element of b is inserted (from diagonal k + 1, x unchanged) or one of a is
            // deleted (from k - 1, x one further), whichever gets further. Round d writes only
            // diagonals of its own parity, so both neighbours still hold the values of round d -
            // 1.
            if (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                x = v[size_t(offset + k + 1)];
            else
                x = v[size_t(offset + k - 1)] + 1;
            int64_t y = x - k;
            // Equal elements are followed at no cost in edits. The bounds are needed because x or
            // y may already lie past the end.
            while (x < n && y < m && a[size_t(x)] == b[size_t(y)]) {
                ++x;
                ++y;
                cancel.Step();
                if (--budget == 0)
                    return false;
            }
            v[size_t(offset + k)] = x;
            trace.push_back(x);
            if (x >= n && y >= m) {
                lastD = d;
                break;
            }
        }
        // Tested before the subtraction, as the unsigned budget would wrap around.
        if (budget <= uint64_t(2 * d + 1))
            return false;
        budget -= uint64_t(2 * d + 1);
    }
    if (lastD < 0)
        return false;
    // A completed round d stored d + 1 values, for k = -d, -d + 2 up to d, so diagonal k sits at
    // (k + d) / 2: in round 2 the diagonals -2, 0 and 2 are at 0, 1 and 2.
    const auto reached = [&](int64_t d, int64_t k) { return trace[start[size_t(d)] + size_t((k + d) / 2)]; };
    int64_t x = n;
    int64_t y = m;
    // Walks back from (n, m), repeating each round's forward choice from the stored values. For a
    // = A B C and b = B C D the search ends in round 2. Going back, round 2 inserts D, round 1
    // yields the pairs (2,1) and (1,0) and deletes A; reversed, the result is (1,0), (2,1).
    for (int64_t d = lastD; d > 0; --d) {
        const int64_t k = x - y;
        const bool down = k == -d || (k != d && reached(d - 1, k - 1) < reached(d - 1, k + 1));
        const int64_t prevK = down ? k + 1 : k - 1;
        const int64_t prevX = reached(d - 1, prevK);
        const int64_t prevY = prevX - prevK;
        // Where the run of equal elements after this round's edit began; the steps from x back to
        // it are matched pairs.
        const int64_t snakeX = down ? prevX : prevX + 1;
        while (x > snakeX) {
            --x;
            --y;
            matches.emplace_back(uint32_t(x), uint32_t(y));
        }
        x = prevX;
        y = prevY;
    }
    // What is left is the equal run of round 0 on diagonal 0, where x equals y.
    while (x > 0 && y > 0) {
        --x;
        --y;
        matches.emplace_back(uint32_t(x), uint32_t(y));
    }
    // The pairs were found from the end; AlignArrayElements needs them ascending to cut out the
    // gaps between them.
    std::reverse(matches.begin(), matches.end());
    return true;
}

// Change pairs two elements whose values differ. A move takes two slots, MoveSource where A has
// the element and MoveTarget where B has it. The index of a side that a slot lacks is set to 0 and
// means nothing.
enum class TSlotType : uint8_t { Keep, Change, Delete, Insert, MoveSource, MoveTarget };
struct TSlot {
    TSlotType Type;
    uint32_t I;        // A index (Keep, Change, Delete, MoveSource), from Base on
    uint32_t J;        // B index (Keep, Change, Insert, MoveTarget), from Base on
    uint32_t Partner;  // the other slot of a move
};
struct TArrayAlignment {
    uint32_t Base = 0;  // the elements before Base are equal on both sides; so are those after the slots
    std::vector<TSlot> Slots;
    bool ByPosition = false;  // past the search's bound: the middle aligned by position
};

// The alignment of two arrays' elements as slots: each gap between aligned pairs holds its A elements
// in A's order and its B elements in B's order, so that the elements standing in the array, taken
// in the slots' order, are always in their order in the array as the operations before leave it.
TArrayAlignment AlignArrayElements(const TNodeStore& storeA, TNodeId arrayA, const TSubtreeHashes& hashesA,
                                   const TNodeStore& storeB, TNodeId arrayB, const TSubtreeHashes& hashesB,
                                   TCancelCheck& cancel)
{
    TArrayAlignment result;
    const std::span<const TNodeId> as = storeA.Children(arrayA);
    const std::span<const TNodeId> bs = storeB.Children(arrayB);
    const auto same = [&](size_t i, size_t j) {
        return hashesA[as[i]] == hashesB[bs[j]] && storeA.Kind(as[i]) == storeB.Kind(bs[j]);
    };
    size_t head = 0;
    while (head < as.size() && head < bs.size() && same(head, head))
        ++head;
    size_t tail = 0;
    // The bounds leave out the head, so no element is counted twice: for [1,1] and [1,1,1] head is
    // 2 and tail 0, which leaves one element of B to insert.
    while (tail < as.size() - head && tail < bs.size() - head && same(as.size() - 1 - tail, bs.size() - 1 - tail))
        ++tail;
    const uint32_t n = uint32_t(as.size() - head - tail);
    const uint32_t m = uint32_t(bs.size() - head - tail);
    result.Base = uint32_t(head);
    std::vector<uint64_t> ha(n);
    std::vector<uint64_t> hb(m);
    for (uint32_t i = 0; i < n; ++i)
        ha[i] = hashesA[as[head + i]] ^ storeA.Kind(as[head + i]);
    for (uint32_t j = 0; j < m; ++j)
        hb[j] = hashesB[bs[head + j]] ^ storeB.Kind(bs[head + j]);
    std::vector<std::pair<uint32_t, uint32_t>> matches;
    // With one side empty the other becomes pure deletions or insertions. After a failed search
    // there are no matches: equal elements are still found as moves below, and the rest is paired
    // by position.
    if (n != 0 && m != 0 && !AlignByLcs(ha, hb, matches, cancel)) {
        matches.clear();
        result.ByPosition = true;
    }
    // Moves: an element of A left out of the alignment whose value is that of an element of B
    // left out, the first such element of A for each of B in order.
    constexpr uint32_t none = UINT32_MAX;
    std::vector<uint8_t> matchedA(n, 0);
    std::vector<uint8_t> matchedB(m, 0);
    for (const auto& [i, j] : matches) {
        matchedA[i] = 1;
        matchedB[j] = 1;
    }
    std::vector<uint32_t> moveOfA(n, none);
    std::vector<uint32_t> moveOfB(m, none);
    {
        // Unmatched elements of A with the same key form a chain: firstOf holds the lowest index
        // and nextOf links to the next higher one. Filling it from the end keeps the lowest in
        // front.
        std::unordered_map<uint64_t, uint32_t> firstOf;
        std::vector<uint32_t> nextOf(n, none);
        for (uint32_t i = n; i-- > 0;) {
            if (matchedA[i])
                continue;
            const auto [it, added] = firstOf.emplace(ha[i], i);
            if (!added) {
                nextOf[i] = it->second;
                it->second = i;
            }
        }
        // B's elements take from the front of a chain. If a value is left over at 1 and 4 in A and
        // at 0, 2 and 3 in B, then B's 0 gets A's 1, B's 2 gets A's 4, and B's 3 finds none.
        for (uint32_t j = 0; j < m && !firstOf.empty(); ++j) {
            if (matchedB[j])
                continue;
            const auto it = firstOf.find(hb[j]);
            if (it == firstOf.end())
                continue;
            const uint32_t i = it->second;
            moveOfA[i] = j;
            moveOfB[j] = i;
            if (nextOf[i] == none)
                firstOf.erase(it);
            else
                it->second = nextOf[i];
        }
    }
    // Each gap between aligned pairs holds its A elements in A's order and its B
    // elements in B's order, the k-th element of A that neither matched nor moved paired with
    // the k-th such of B as a change.
    std::vector<uint32_t> slotOfA(n, none);
    // Filled for elements in a slot of their own, not for Keep or Change; the Partner links below
    // read just the moved ones.
    std::vector<uint32_t> slotOfB(m, none);
    auto& slots = result.Slots;
    // Covers A's elements from i0 and B's from j0, with i1 and j1 excluded. For p, q, r in A
    // against s in B and no moves, pairs is 1 and the slots are Change p to s, Delete q, Delete r.
    const auto gap = [&](uint32_t i0, uint32_t i1, uint32_t j0, uint32_t j1) {
        std::vector<uint32_t> restA;
        std::vector<uint32_t> restB;
        for (uint32_t i = i0; i < i1; ++i)
            if (moveOfA[i] == none)
                restA.push_back(i);
        for (uint32_t j = j0; j < j1; ++j)
            if (moveOfB[j] == none)
                restB.push_back(j);
        const size_t pairs = std::min(restA.size(), restB.size());
        uint32_t i = i0;
        uint32_t j = j0;
        size_t k = 0;
        const auto pairedA = [&](uint32_t x) { return k < pairs && x == restA[k]; };
        const auto pairedB = [&](uint32_t y) { return k < pairs && y == restB[k]; };
        while (i < i1 || j < j1) {
            while (i < i1 && !pairedA(i)) {
                slotOfA[i] = uint32_t(slots.size());
                slots.push_back({moveOfA[i] != none ? TSlotType::MoveSource : TSlotType::Delete, i, 0, none});
                ++i;
            }
            while (j < j1 && !pairedB(j)) {
                slotOfB[j] = uint32_t(slots.size());
                slots.push_back({moveOfB[j] != none ? TSlotType::MoveTarget : TSlotType::Insert, 0, j, none});
                ++j;
            }
            // The two loops above either stop at the k-th pair on both sides or run both sides to
            // their end, so here both indices are valid or neither is.
            if (i < i1 && j < j1) {
                slots.push_back({TSlotType::Change, i, j, none});
                ++i;
                ++j;
                ++k;
            }
        }
    };
    uint32_t i = 0;
    uint32_t j = 0;
    for (const auto& [mi, mj] : matches) {
        gap(i, mi, j, mj);
        slots.push_back({TSlotType::Keep, mi, mj, none});
        i = mi + 1;
        j = mj + 1;
    }
    // The stretch after the last pair, or the entire middle when there were no matches.
    gap(i, n, j, m);
    // Partners are linked once the slots are complete, because a move's target can stand before or
    // after its source.
    for (TSlot& slot : slots) {
        if (slot.Type == TSlotType::MoveSource)
            slot.Partner = slotOfB[moveOfA[slot.I]];
        else if (slot.Type == TSlotType::MoveTarget)
            slot.Partner = slotOfA[moveOfB[slot.J]];
    }
    return result;
}


// Walks the differing pairs with a stack of frames and appends differences and operations to
// FResult. A step works through its frame until a pair of containers has to be opened, pushes a
// frame for it and returns false; when that one is finished, the step resumes at its Cursor. The
// operations of a child thus come before the later ones of its parent.
class TComparer {
public:
    TComparer(const TNodeStore& storeA, const TSubtreeHashes& hashesA, const TNodeStore& storeB,
              const TSubtreeHashes& hashesB, const TCompareOptions& options, TProgress* progress, TComparison& result)
        : FA(storeA), FHA(hashesA), FB(storeB), FHB(hashesB), FOptions(options), FProgress(progress), FResult(result)
    {
    }

    void Run(TNodeId a, TNodeId b)
    {
        // Equal roots cost one lookup per side and leave the result empty. Otherwise the root
        // starts with the empty pointer, which addresses the whole document.
        if (FHA[a] == FHB[b] && FA.Kind(a) == FB.Kind(b))
            return;
        ComparePair(a, b, std::string());
        while (!FStack.empty()) {
            TFrame& frame = *FStack.back();
            const bool done = frame.IsArray ? StepArray(frame) : StepObject(frame);
            if (done) {
                // A finished frame is always the top one: a frame that pushes a child returns at once.
                FStack.pop_back();
            }
            FCancel.Step();
        }
    }

private:
    struct TFrame {
        TNodeId A = NoNode;
        TNodeId B = NoNode;
        bool IsArray = false;
        // This container's path after the operations so far. It stays right while the frame is on
        // the stack, because the frames below wait and emit nothing meanwhile.
        std::string Path;
        uint32_t Stage = 0;
        // The next member of A or the next slot; kept here so that a step can go on after a child
        // frame.
        uint32_t Cursor = 0;
        // Objects: members by name.
        std::unordered_map<std::string_view, TNodeId> AByName;
        std::unordered_map<std::string_view, TNodeId> BByName;
        // Members of B alone by their value, the first last, for renames; the B members renamed to.
        std::unordered_map<uint64_t, std::vector<TNodeId>> AddedByValue;
        std::unordered_map<TNodeId, bool> RenamedTo;
        std::vector<TNodeId> Renames;
        // Arrays: the alignment of the middle, from element Base on, and which of its slots stand in
        // the array now (a Fenwick tree over the slots).
        uint32_t Base = 0;
        std::vector<TSlot> Slots;
        // One entry longer than Slots: the tree counts from 1 and entry 0 is unused.
        std::vector<int32_t> Present;
    };

    void AddDifference(TDifferenceKind kind, TNodeId a, TNodeId b) { FResult.Differences.push_back({kind, a, b}); }
    // `value` is a node of B for add and replace, and NoNode for remove and move; `from` is given
    // for moves alone.
    void AddOp(TPatchOpKind op, std::string path, TNodeId value = NoNode, std::string from = {})
    {
        FResult.Patch.push_back({op, std::move(path), std::move(from), value});
    }

    // Two nodes in the same place whose subtrees differ.
    void ComparePair(TNodeId a, TNodeId b, std::string path)
    {
        const TJsonKind kind = FA.Kind(a);
        if (kind != FB.Kind(b) || !IsContainer(kind)) {
            if (kind == FB.Kind(b) && ScalarsEqual(FA, a, FB, b, FOptions.ExactNumberText))
                return;
            AddDifference(TDifferenceKind::Changed, a, b);
            // B's value replaces A's entirely, also when a container meets a scalar or an array an
            // object; nothing below is compared.
            AddOp(TPatchOpKind::Replace, std::move(path), b);
            return;
        }
        auto frame = std::make_unique<TFrame>();
        frame->A = a;
        frame->B = b;
        frame->IsArray = kind == jkArray;
        frame->Path = std::move(path);
        if (frame->IsArray)
            AlignArray(*frame);
        else
            IndexMembers(*frame);
        // Callers compare the size of FStack before and after to learn whether a frame was pushed.
        FStack.push_back(std::move(frame));
    }

    // --- Objects ---

    void IndexMembers(TFrame& frame)
    {
        const std::span<const TNodeId> as = FA.Children(frame.A);
        const std::span<const TNodeId> bs = FB.Children(frame.B);
        frame.AByName.reserve(as.size());
        frame.BByName.reserve(bs.size());
        for (TNodeId child : as)
            frame.AByName.emplace(FA.Name(child), child);
        for (TNodeId child : bs)
            frame.BByName.emplace(FB.Name(child), child);
        // Back to front, so that the back() of a list is the member that comes first in B.
        for (size_t i = bs.size(); i-- > 0;)
            if (!frame.AByName.contains(FB.Name(bs[i])))
                frame.AddedByValue[FHB[bs[i]] ^ FB.Kind(bs[i])].push_back(bs[i]);
    }

    std::string MemberPath(const TFrame& frame, std::string_view name)
    {
        std::string path = frame.Path;
        AppendPointerToken(path, name);
        return path;
    }

    // True when the frame is done; false after pushing a child frame.
    bool StepObject(TFrame& frame)
    {
        // Stage 0 goes through A's members. Cursor moves on before the member is handled, so a
        // resumed frame continues with the next one.
        if (frame.Stage == 0) {
            const std::span<const TNodeId> as = FA.Children(frame.A);
            while (frame.Cursor < as.size()) {
                FCancel.Step();
                const TNodeId a = as[frame.Cursor++];
                const auto it = frame.BByName.find(FA.Name(a));
                if (it == frame.BByName.end()) {
                    // A member of A alone whose value a member of B alone has: a rename, one move.
                    const auto same = frame.AddedByValue.find(FHA[a] ^ FA.Kind(a));
                    // Earlier renames may have emptied the list. {"x":5} against {"y":5} gives one
                    // move from /x to /y instead of a remove and an add. AddedByValue holds only
                    // names that A lacks, so the move does not land on one of A's members.
                    if (same != frame.AddedByValue.end() && !same->second.empty()) {
                        const TNodeId b = same->second.back();
                        same->second.pop_back();
                        frame.RenamedTo.emplace(b, true);
                        frame.Renames.push_back(b);
                        AddDifference(TDifferenceKind::Moved, a, b);
                        AddOp(TPatchOpKind::Move, MemberPath(frame, FB.Name(b)), NoNode, MemberPath(frame, FA.Name(a)));
                        continue;
                    }
                    AddDifference(TDifferenceKind::Removed, a, NoNode);
                    AddOp(TPatchOpKind::Remove, MemberPath(frame, FA.Name(a)));
                    continue;
                }
                const TNodeId b = it->second;
                if (FHA[a] == FHB[b] && FA.Kind(a) == FB.Kind(b))
                    continue;
                // A changed scalar or kind is recorded on the spot and the loop goes on; only a
                // pushed frame ends this call.
                const size_t depth = FStack.size();
                ComparePair(a, b, MemberPath(frame, FA.Name(a)));
                if (FStack.size() != depth)
                    return false;
            }
            frame.Stage = 1;
            frame.Cursor = 0;
        }
        // Additions come after A's members are done and leave out those that a rename has already
        // brought in.
        if (frame.Stage == 1) {
            for (TNodeId b : FB.Children(frame.B)) {
                if (!frame.AByName.contains(FB.Name(b)) && !frame.RenamedTo.contains(b)) {
                    AddDifference(TDifferenceKind::Added, NoNode, b);
                    AddOp(TPatchOpKind::Add, MemberPath(frame, FB.Name(b)), b);
                }
            }
            frame.Stage = 2;
        }
        // Without MemberOrder the order has no part in the hashes either, so there is nothing to
        // move.
        if (FOptions.MemberOrder)
            Reorder(frame);
        return true;
    }

    // After the removals, renames and additions, the members stand as the common ones in A's order,
    // then the renamed ones in the order of their old names, then the added ones in B's order. From the first member
    // where that differs from B's order on, each member is moved onto itself, which puts it last: they then stand in
    // B's order.
    void Reorder(TFrame& frame)
    {
        // The names as they stand after the operations so far. For A with a, b, c and B with a, c,
        // b that is a, b, c, which differs from B at position 1. Moving c onto itself leaves a, b,
        // c, and moving b then gives a, c, b.
        std::vector<std::string_view> now;
        for (TNodeId a : FA.Children(frame.A))
            if (frame.BByName.contains(FA.Name(a)))
                now.push_back(FA.Name(a));
        for (TNodeId b : frame.Renames)
            now.push_back(FB.Name(b));
        for (TNodeId b : FB.Children(frame.B))
            if (!frame.AByName.contains(FB.Name(b)) && !frame.RenamedTo.contains(b))
                now.push_back(FB.Name(b));
        const std::span<const TNodeId> bs = FB.Children(frame.B);
        size_t first = 0;
        while (first < bs.size() && first < now.size() && FB.Name(bs[first]) == now[first])
            ++first;
        // The members already stand in B's order, so no Reordered difference is recorded.
        if (first >= bs.size())
            return;
        AddDifference(TDifferenceKind::Reordered, frame.A, frame.B);
        for (size_t i = first; i < bs.size(); ++i) {
            std::string path = MemberPath(frame, FB.Name(bs[i]));
            AddOp(TPatchOpKind::Move, path, NoNode, path);
        }
    }

    // --- Arrays ---

    int32_t PresentBefore(const TFrame& frame, uint32_t slot) const
    {
        // Sums slots 0 to slot - 1 by taking off the lowest set bit, i & (~i + 1): for slot 6 it
        // adds entries 6 and 4 and stops at 0.
        int32_t sum = 0;
        for (uint32_t i = slot; i > 0; i -= i & (~i + 1))
            sum += frame.Present[i];
        return sum;
    }
    // Climbs by adding the lowest set bit, through the entries whose range includes the slot: slot
    // 4 updates entry 5, then 6, 8 and so on up to the end. `delta` is 1 when the element enters
    // the array and -1 when it leaves.
    static void SetPresent(TFrame& frame, uint32_t slot, int32_t delta)
    {
        for (uint32_t i = slot + 1; i < frame.Present.size(); i += i & (~i + 1))
            frame.Present[i] += delta;
    }

    // The elements before Base come first, then the slots present before this one. The slot itself
    // is not counted, so the result is both the index of an element standing there and the index
    // at which to insert one.
    std::string ElementPath(const TFrame& frame, uint32_t slot) const
    {
        return frame.Path + '/' + std::to_string(frame.Base + uint32_t(PresentBefore(frame, slot)));
    }

    void AlignArray(TFrame& frame)
    {
        TArrayAlignment alignment = AlignArrayElements(FA, frame.A, FHA, FB, frame.B, FHB, FCancel);
        if (alignment.ByPosition)
            ++FResult.ArraysAlignedByPosition;
        frame.Base = alignment.Base;
        frame.Slots = std::move(alignment.Slots);
        frame.Present.assign(frame.Slots.size() + 1, 0);
        // At the start the array is A's: slots with an element of A are present, while insertions
        // and move targets wait for their operation.
        for (uint32_t s = 0; s < frame.Slots.size(); ++s) {
            const TSlotType type = frame.Slots[s].Type;
            if (type != TSlotType::Insert && type != TSlotType::MoveTarget)
                SetPresent(frame, s, 1);
        }
    }

    // Before the current slot the array already looks like B's, except that the sources of moves
    // still to come remain in it and are counted in the paths.
    bool StepArray(TFrame& frame)
    {
        const std::span<const TNodeId> as = FA.Children(frame.A);
        const std::span<const TNodeId> bs = FB.Children(frame.B);
        while (frame.Cursor < frame.Slots.size()) {
            FCancel.Step();
            const uint32_t s = frame.Cursor++;
            const TSlot slot = frame.Slots[s];
            const TNodeId a =
                slot.Type == TSlotType::Insert || slot.Type == TSlotType::MoveTarget ? NoNode : as[frame.Base + slot.I];
            const TNodeId b =
                slot.Type == TSlotType::Delete || slot.Type == TSlotType::MoveSource ? NoNode : bs[frame.Base + slot.J];
            switch (slot.Type) {
            // The move is emitted at its target. If the target comes later, the source element
            // still stands in the array here; if it came earlier, the element is already gone.
            case TSlotType::Keep:
            case TSlotType::MoveSource:
                break;
            case TSlotType::Change: {
                if (FHA[a] == FHB[b] && FA.Kind(a) == FB.Kind(b))
                    break;
                const size_t depth = FStack.size();
                ComparePair(a, b, ElementPath(frame, s));
                if (FStack.size() != depth)
                    return false;
                break;
            }
            case TSlotType::Delete:
                AddDifference(TDifferenceKind::Removed, a, NoNode);
                AddOp(TPatchOpKind::Remove, ElementPath(frame, s));
                SetPresent(frame, s, -1);
                break;
            case TSlotType::Insert:
                AddDifference(TDifferenceKind::Added, NoNode, b);
                AddOp(TPatchOpKind::Add, ElementPath(frame, s), b);
                SetPresent(frame, s, 1);
                break;
            case TSlotType::MoveTarget: {
                // A patch move removes the value first and inserts it afterwards, so `to` is
                // computed with the source already gone. For [x,y,z] against [y,z,x] the slots are
                // MoveSource, Keep, Keep, MoveTarget: `from` is /0, and with x gone two slots
                // stand before the target, so `to` is /2.
                const uint32_t source = slot.Partner;
                std::string from = ElementPath(frame, source);
                SetPresent(frame, source, -1);
                std::string to = ElementPath(frame, s);
                SetPresent(frame, s, 1);
                AddDifference(TDifferenceKind::Moved, as[frame.Base + frame.Slots[source].I], b);
                AddOp(TPatchOpKind::Move, std::move(to), NoNode, std::move(from));
                break;
            }
            }
        }
        return true;
    }

    // The stores must not change during the comparison, as the frames hold views into their names
    // and child lists are read again at each step.
    const TNodeStore& FA;
    const TSubtreeHashes& FHA;
    const TNodeStore& FB;
    const TSubtreeHashes& FHB;
    TCompareOptions FOptions;
    TProgress* FProgress;
    TComparison& FResult;
    // Frames live on the heap, so a reference to one stays valid when the vector grows.
    std::vector<std::unique_ptr<TFrame>> FStack;
    // Declared after FProgress, from which it is initialised: members are built in the order of
    // their declaration.
    TCancelCheck FCancel{FProgress};
};

}  // namespace

// The hash tables must come from Compute on these stores, with the same options, over trees that
// include a and b.
TComparison CompareSubtrees(const TNodeStore& storeA, TNodeId a, const TSubtreeHashes& hashesA,
                            const TNodeStore& storeB, TNodeId b, const TSubtreeHashes& hashesB,
                            const TCompareOptions& options, TProgress* progress)
{
    TComparison result;
    if (a == NoNode && b == NoNode)
        return result;
    if (a == NoNode || b == NoNode) {
        // One side holds no value: the whole document is added or removed.
        if (a == NoNode) {
            result.Differences.push_back({TDifferenceKind::Added, NoNode, b});
            result.Patch.push_back({TPatchOpKind::Add, "", "", b});
        } else {
            result.Differences.push_back({TDifferenceKind::Removed, a, NoNode});
            result.Patch.push_back({TPatchOpKind::Remove, "", "", NoNode});
        }
        return result;
    }
    TComparer comparer(storeA, hashesA, storeB, hashesB, options, progress, result);
    comparer.Run(a, b);
    return result;
}

// Lists the pairs top down, a container's row directly before the rows of its members. A pair with
// equal hashes gets a single Same row and is not opened; SameItemRows gives the next level below
// it. Arrays are aligned again by AlignArrayElements, and the same hashes give the same slots as
// in the comparison.
std::vector<TCompareRow> BuildCompareRows(const TNodeStore& storeA, TNodeId a, const TSubtreeHashes& hashesA,
                                          const TNodeStore& storeB, TNodeId b, const TSubtreeHashes& hashesB,
                                          const TComparison& comparison, TProgress* progress)
{
    std::vector<TCompareRow> rows;
    TCancelCheck cancel(progress);
    if (a == NoNode || b == NoNode) {
        if (a != NoNode)
            rows.push_back({a, NoNode, 0, TRowStatus::Removed});
        if (b != NoNode)
            rows.push_back({NoNode, b, 0, TRowStatus::Added});
        return rows;
    }
    // Keyed by A's node. The reorderings are all that is taken from `comparison`; the rest is
    // worked out from the hashes.
    std::unordered_map<TNodeId, bool> reordered;
    for (const TDifference& d : comparison.Differences)
        if (d.Kind == TDifferenceKind::Reordered)
            reordered.emplace(d.A, true);
    struct TFrame {
        TNodeId A;
        TNodeId B;
        uint32_t Depth;  // of the members
        uint32_t Next = 0;
        uint32_t Stage = 0;
        TArrayAlignment Alignment;
        std::unordered_map<std::string_view, TNodeId> BByName;
    };
    std::vector<std::unique_ptr<TFrame>> stack;
    // Adds the row of a pair; true when its members follow (a frame was pushed).
    const auto pair = [&](TNodeId x, TNodeId y, uint32_t depth) {
        cancel.Step();
        const TJsonKind kind = storeA.Kind(x);
        if (hashesA[x] == hashesB[y] && kind == storeB.Kind(y)) {
            rows.push_back({x, y, depth, TRowStatus::Same});
            return false;
        }
        if (kind != storeB.Kind(y) || !IsContainer(kind)) {
            rows.push_back({x, y, depth, TRowStatus::Changed});
            return false;
        }
        rows.push_back({x, y, depth, reordered.contains(x) ? TRowStatus::Reordered : TRowStatus::Contains});
        auto frame = std::make_unique<TFrame>();
        frame->A = x;
        frame->B = y;
        frame->Depth = depth + 1;
        if (kind == jkArray) {
            frame->Alignment = AlignArrayElements(storeA, x, hashesA, storeB, y, hashesB, cancel);
        } else {
            for (TNodeId child : storeB.Children(y))
                frame->BByName.emplace(storeB.Name(child), child);
        }
        stack.push_back(std::move(frame));
        return true;
    };
    // The result is not needed: if the roots opened no frame, the stack is empty and the loop does
    // not run.
    pair(a, b, 0);
    while (!stack.empty()) {
        TFrame& frame = *stack.back();
        const std::span<const TNodeId> as = storeA.Children(frame.A);
        const std::span<const TNodeId> bs = storeB.Children(frame.B);
        bool pushed = false;
        if (storeA.Kind(frame.A) == jkObject) {
            while (!pushed && frame.Stage == 0 && frame.Next < as.size()) {
                const TNodeId x = as[frame.Next++];
                const auto it = frame.BByName.find(storeA.Name(x));
                // Renames are not looked for here: a renamed member gets a Removed row under its
                // old name and an Added row after A's members, while the comparison lists it as
                // Moved.
                if (it == frame.BByName.end())
                    rows.push_back({x, NoNode, frame.Depth, TRowStatus::Removed});
                else
                    pushed = pair(x, it->second, frame.Depth);
            }
            // Leaves this frame so that the new one writes its rows right below the row of its
            // pair; Next already points past it.
            if (pushed)
                continue;
            if (frame.Stage == 0) {
                std::unordered_map<std::string_view, bool> inA;
                for (TNodeId x : as)
                    inA.emplace(storeA.Name(x), true);
                for (TNodeId y : bs)
                    if (!inA.contains(storeB.Name(y)))
                        rows.push_back({NoNode, y, frame.Depth, TRowStatus::Added});
                frame.Stage = 1;
            }
        } else {
            const TArrayAlignment& alignment = frame.Alignment;
            const uint32_t base = alignment.Base;
            // Stage 0: the equal start; 1: the slots; 2: the equal end.
            if (frame.Stage == 0) {
                for (uint32_t i = 0; i < base; ++i) {
                    cancel.Step();
                    rows.push_back({as[i], bs[i], frame.Depth, TRowStatus::Same});
                }
                frame.Stage = 1;
            }
            while (!pushed && frame.Stage == 1 && frame.Next < alignment.Slots.size()) {
                cancel.Step();
                const TSlot& slot = alignment.Slots[frame.Next++];
                switch (slot.Type) {
                case TSlotType::Keep:
                    rows.push_back({as[base + slot.I], bs[base + slot.J], frame.Depth, TRowStatus::Same});
                    break;
                case TSlotType::Change: pushed = pair(as[base + slot.I], bs[base + slot.J], frame.Depth); break;
                case TSlotType::Delete:
                    rows.push_back({as[base + slot.I], NoNode, frame.Depth, TRowStatus::Removed});
                    break;
                case TSlotType::Insert:
                    rows.push_back({NoNode, bs[base + slot.J], frame.Depth, TRowStatus::Added});
                    break;
                case TSlotType::MoveSource:
                    rows.push_back({as[base + slot.I], NoNode, frame.Depth, TRowStatus::Moved});
                    break;
                case TSlotType::MoveTarget:
                    rows.push_back({NoNode, bs[base + slot.J], frame.Depth, TRowStatus::Moved});
                    break;
                }
            }
            if (pushed)
                continue;
            if (frame.Stage == 1) {
                // The equal end: as many elements on both sides.
                const size_t tail = as.size() - base -
                                    std::count_if(alignment.Slots.begin(), alignment.Slots.end(), [](const TSlot& s) {
                                        return s.Type != TSlotType::Insert && s.Type != TSlotType::MoveTarget;
                                    });
                // The counted slots are those that hold an element of A. With 10 elements in A, a
                // base of 3 and 4 such slots, the tail is 10 - 3 - 4 = 3.
                for (size_t k = 0; k < tail; ++k) {
                    cancel.Step();
                    // Counted from the ends, since the middles may differ in length and equal
                    // elements then have different indices.
                    rows.push_back({as[as.size() - tail + k], bs[bs.size() - tail + k], frame.Depth, TRowStatus::Same});
                }
                frame.Stage = 2;
            }
        }
        stack.pop_back();
    }
    return rows;
}

// Gives one level of rows below a pair already known to be equal. Both nodes must be containers of
// the same kind; the rows are marked Same without comparing any values.
std::vector<TCompareRow> SameItemRows(const TNodeStore& storeA, TNodeId a, const TNodeStore& storeB, TNodeId b,
                                      uint32_t depth)
{
    const std::span<const TNodeId> as = storeA.Children(a);
    const std::span<const TNodeId> bs = storeB.Children(b);
    std::vector<TCompareRow> rows;
    rows.reserve(as.size());
    const bool object = storeA.Kind(a) == jkObject;
    // Members mostly stand in the same order on both sides: the name map is made only when they do not.
    std::unordered_map<std::string_view, TNodeId> bByName;
    for (size_t i = 0; i < as.size(); ++i) {
        // Paired by position first. For arrays that is final; object members are looked up by name
        // when the names at this position differ.
        TNodeId y = i < bs.size() ? bs[i] : NoNode;
        if (object && (y == NoNode || storeA.Name(as[i]) != storeB.Name(y))) {
            if (bByName.empty())
                for (TNodeId child : bs)
                    bByName.emplace(storeB.Name(child), child);
            const auto it = bByName.find(storeA.Name(as[i]));
            y = it == bByName.end() ? NoNode : it->second;
        }
        rows.push_back({as[i], y, depth, TRowStatus::Same});
    }
    return rows;
}

// For callers without hash tables: computes both, uses them once and drops them. BuildCompareRows
// needs such tables too, so a caller that wants rows as well computes them itself.
TComparison CompareSubtrees(const TNodeStore& storeA, TNodeId a, const TNodeStore& storeB, TNodeId b,
                            const TCompareOptions& options)
{
    TSubtreeHashes hashesA;
    TSubtreeHashes hashesB;
    hashesA.Compute(storeA, a, options);
    hashesB.Compute(storeB, b, options);
    return CompareSubtrees(storeA, a, hashesA, storeB, b, hashesB, options);
}

// --- Patch texts ----------------------------------------------------------------------------------------

namespace {

TNodeId MakeString(TNodeStore& out, std::string_view name, std::string_view value)
{
    const TNodeId node = out.CreateLoadedNode(jkString, name);
    out.SetLoadedString(node, value);
    return node;
}

}  // namespace

// Builds the patch as a tree in a store of its own and leaves the writing to NodeJsonText.
// `storeB` must be the store that was B in the comparison, because op.Value is the id of one of
// its nodes.
std::string JsonPatchText(const TComparison& comparison, const TNodeStore& storeB, bool formatted)
{
    TNodeStore out;
    const TNodeId top = out.CreateLoadedNode(jkArray, "root");
    std::vector<TNodeId> ops;
    ops.reserve(comparison.Patch.size());
    for (const TPatchOp& op : comparison.Patch) {
        const TNodeId item = out.CreateLoadedNode(jkObject, "");
        std::vector<TNodeId> members;
        members.push_back(MakeString(out, "op", PatchOpName(op.Op)));
        if (op.Op == TPatchOpKind::Move || op.Op == TPatchOpKind::Copy)
            members.push_back(MakeString(out, "from", op.From));
        members.push_back(MakeString(out, "path", op.Path));
        // NoNode means that the operation has no value member at all; a JSON null is a node of its
        // own and is copied like any other.
        if (op.Value != NoNode)
            members.push_back(CopySubtree(storeB, op.Value, out, "value"));
        out.AdoptChildren(item, members);
        ops.push_back(item);
    }
    if (!ops.empty())
        out.AdoptChildren(top, ops);
    return NodeJsonText(out, top, formatted);
}

namespace {

// Object members with a null value anywhere in an object value (arrays are taken whole by a merge
// patch, so nothing below them counts): a merge patch would drop them.
void FindNullMembers(const TNodeStore& store, TNodeId top, const std::string& path, std::vector<std::string>& found)
{
    if (store.Kind(top) != jkObject)
        return;
    // For {"a":{"b":null},"c":[{"d":null}]} and an empty start path, only /a/b is found.
    std::vector<std::pair<TNodeId, std::string>> pending{{top, path}};
    while (!pending.empty()) {
        auto [node, at] = std::move(pending.back());
        pending.pop_back();
        for (TNodeId child : store.Children(node)) {
            std::string childPath = at;
            AppendPointerToken(childPath, store.Name(child));
            if (store.Kind(child) == jkNull)
                found.push_back(std::move(childPath));
            else if (store.Kind(child) == jkObject)
                pending.emplace_back(child, std::move(childPath));
        }
    }
}

}  // namespace

// Builds a JSON Merge Patch that leads from A to B. In such a patch a null member means removal,
// so a null that B really holds cannot be expressed and its path goes into Limits. WholeArrays
// collects the paths of differing arrays that are replaced entirely.
TMergePatch MergePatchOf(const TNodeStore& storeA, TNodeId a, const TNodeStore& storeB, TNodeId b,
                         const TCompareOptions& options, bool formatted)
{
    TMergePatch result;
    TSubtreeHashes hashesA;
    TSubtreeHashes hashesB;
    hashesA.Compute(storeA, a, options);
    hashesB.Compute(storeB, b, options);
    TNodeStore out;
    const auto same = [&](TNodeId x, TNodeId y) {
        return hashesA[x] == hashesB[y] && storeA.Kind(x) == storeB.Kind(y);
    };
    TNodeId top = NoNode;
    if (b == NoNode) {
        result.Limits.push_back("");
        top = out.CreateLoadedNode(jkNull, "root");
    } else if (a != NoNode && same(a, b) && storeB.Kind(b) == jkObject) {
        // Equal objects need an empty patch. Equal values of other kinds go to the next branch,
        // because merging {} into something that is not an object would turn it into an empty
        // object.
        top = out.CreateLoadedNode(jkObject, "root");
    } else if (a == NoNode || storeA.Kind(a) != jkObject || storeB.Kind(b) != jkObject) {
        // Anything but two objects: the patch is B itself (an object merged into an empty one).
        top = CopySubtree(storeB, b, out, "root");
        // FindNullMembers looks only inside objects, so a null that is the whole document is noted
        // here.
        if (storeB.Kind(b) == jkNull)
            result.Limits.push_back("");
        FindNullMembers(storeB, b, "", result.Limits);
    } else {
        struct TFrame {
            TNodeId A;
            TNodeId B;
            TNodeId Made;
            std::string Path;
            uint32_t Next = 0;
            std::vector<TNodeId> Members;
            std::unordered_map<std::string_view, TNodeId> AByName;
        };
        std::vector<std::unique_ptr<TFrame>> stack;
        const auto open = [&](TNodeId x, TNodeId y, std::string_view name, std::string path) {
            auto frame = std::make_unique<TFrame>();
            frame->A = x;
            frame->B = y;
            frame->Made = out.CreateLoadedNode(jkObject, name);
            frame->Path = std::move(path);
            for (TNodeId child : storeA.Children(x))
                frame->AByName.emplace(storeA.Name(child), child);
            // Members of A that B lacks: null.
            std::unordered_map<std::string_view, bool> inB;
            for (TNodeId child : storeB.Children(y))
                inB.emplace(storeB.Name(child), true);
            for (TNodeId child : storeA.Children(x))
                if (!inB.contains(storeA.Name(child)))
                    frame->Members.push_back(out.CreateLoadedNode(jkNull, storeA.Name(child)));
            stack.push_back(std::move(frame));
        };
        open(a, b, "root", "");
        while (!stack.empty()) {
            TFrame& frame = *stack.back();
            const std::span<const TNodeId> bs = storeB.Children(frame.B);
            if (frame.Next < bs.size()) {
                const TNodeId y = bs[frame.Next++];
                std::string path = frame.Path;
                AppendPointerToken(path, storeB.Name(y));
                const auto it = frame.AByName.find(storeB.Name(y));
                const TNodeId x = it == frame.AByName.end() ? NoNode : it->second;
                // Left out, because a merge patch leaves the members it does not mention as they
                // are.
                if (x != NoNode && same(x, y))
                    continue;
                // Two objects are merged member by member: {"p":{"a":1,"b":2}} against
                // {"p":{"a":1,"b":3}} gives {"p":{"b":3}}.
                if (x != NoNode && storeA.Kind(x) == jkObject && storeB.Kind(y) == jkObject) {
                    open(x, y, storeB.Name(y), std::move(path));
                    continue;
                }
                // Noted here because FindNullMembers reports what lies below y, not y itself.
                if (storeB.Kind(y) == jkNull)
                    result.Limits.push_back(path);
                else if (x != NoNode && storeA.Kind(x) == jkArray && storeB.Kind(y) == jkArray)
                    result.WholeArrays.push_back(path);
                FindNullMembers(storeB, y, path, result.Limits);
                frame.Members.push_back(CopySubtree(storeB, y, out, storeB.Name(y)));
                continue;
            }
            if (!frame.Members.empty())
                out.AdoptChildren(frame.Made, frame.Members);
            const TNodeId made = frame.Made;
            stack.pop_back();
            // The root's frame ends last. A nested patch object joins its parent's members only
            // now, when its own members are in place.
            if (stack.empty())
                top = made;
            else
                stack.back()->Members.push_back(made);
        }
    }
    result.Text = NodeJsonText(out, top, formatted);
    return result;
}
