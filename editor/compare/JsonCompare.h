// The structural comparison of two documents (or two subtrees, in one store or two): what was added,
// removed, changed and moved, and the same differences as a JSON Patch (RFC 6902) or a JSON Merge
// Patch (RFC 7396).
//
// How it compares:
// - Every node of each side gets a 64-bit hash of its subtree, computed once per side in one
//   iterative post-order walk (TSubtreeHashes, 8 bytes per node id). Equal hashes are taken as equal
//   subtrees, so two large documents with a few differences cost about one walk of each plus the
//   paths down to the differences.
// - Objects are compared by member name; a member of one side alone whose value a member of the other
//   side alone has is a rename, one move. Member order counts only with TCompareOptions::MemberOrder,
//   which reports an object whose members stand in another order as Reordered.
// - Arrays are aligned by a longest common subsequence of their elements' hashes (after the common
//   start and end are taken off): Myers' O(ND) greedy search, bounded to MaxAlignmentEdits edits and a
//   number of steps proportional to the arrays' length, so that huge arrays with many differences
//   stay bounded in time and memory. Past the bound the middle is aligned by position. An element
//   removed in one place and added unchanged in another is one move.
// - Scalars by kind and exact value: numbers through NumbersEqual (1.0 equals 1, integers of 64 bits
//   exact) unless TCompareOptions::ExactNumberText, which also tells an integer from a number written
//   with a fraction or exponent (1 from 1.0).
//
// Every walk is iterative; nothing recurses on the depth of the documents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/BigArray.h"
#include "base/Progress.h"
#include "editor/store/NodeStore.h"

struct TCompareOptions {
    bool MemberOrder = false;
    bool ExactNumberText = false;
};

// The subtree hash of every node of one store under `top` (top included), indexed by node id.
class TSubtreeHashes {
public:
    // `progress`, when given, advances by one per node and is checked for a cancel now and then.
    void Compute(const TNodeStore& store, TNodeId top, const TCompareOptions& options, TProgress* progress = nullptr);
    [[nodiscard]] uint64_t operator[](TNodeId node) const { return node < FHashes.Size() ? FHashes[node] : 0; }
    [[nodiscard]] size_t MemoryUsage() const { return FHashes.Capacity() * sizeof(uint64_t); }

private:
    TBigArray<uint64_t> FHashes;
};

enum class TDifferenceKind : uint8_t {
    Added,      // B only
    Removed,    // A only
    Changed,    // a scalar's value, or a value of another kind (A and B)
    Moved,      // an array element moved unchanged to another place, or a member renamed (A and B)
    Reordered,  // an object's members stand in another order (A and B; MemberOrder only)
};

struct TDifference {
    TDifferenceKind Kind = TDifferenceKind::Changed;
    TNodeId A = NoNode;
    TNodeId B = NoNode;
};

enum class TPatchOpKind : uint8_t { Add, Remove, Replace, Move, Copy, Test };
[[nodiscard]] const char* PatchOpName(TPatchOpKind kind);

// One JSON Patch operation. Paths are JSON Pointers into the document as the operations before this
// one left it. The value of add and replace is the subtree of `Value` in the B store.
struct TPatchOp {
    TPatchOpKind Op = TPatchOpKind::Add;
    std::string Path;
    std::string From;
    TNodeId Value = NoNode;
};

struct TComparison {
    std::vector<TDifference> Differences;
    std::vector<TPatchOp> Patch;
    // Arrays whose alignment went past the bound and was done by position in their middle.
    size_t ArraysAlignedByPosition = 0;
    [[nodiscard]] bool Equal() const { return Differences.empty(); }
};

// The alignment of one array stops searching past this many insertions and deletions.
inline constexpr uint32_t MaxAlignmentEdits = 1000;

// Compares the subtree of `a` (in `storeA`) with that of `b` (in `storeB`) with the hashes already
// computed (with the same options). ECancelled when `progress` is cancelled.
[[nodiscard]] TComparison CompareSubtrees(const TNodeStore& storeA, TNodeId a, const TSubtreeHashes& hashesA,
                                          const TNodeStore& storeB, TNodeId b, const TSubtreeHashes& hashesB,
                                          const TCompareOptions& options, TProgress* progress = nullptr);
// The same, computing the hashes itself.
[[nodiscard]] TComparison CompareSubtrees(const TNodeStore& storeA, TNodeId a, const TNodeStore& storeB, TNodeId b,
                                          const TCompareOptions& options = {});

// The rows of a side-by-side view of a comparison, in tree order: a pair of nodes in the same place,
// or a node of one side alone. Equal subtrees are one row (Same, shown collapsed); a container with
// differences below is one row (Contains, or Reordered when its members only stand in another order)
// followed by the rows of its members or elements, aligned as the comparison aligns them.
enum class TRowStatus : uint8_t { Same, Contains, Added, Removed, Changed, Moved, Reordered };
struct TCompareRow {
    TNodeId A = NoNode;
    TNodeId B = NoNode;
    uint32_t Depth = 0;  // 0 for the top
    TRowStatus Status = TRowStatus::Same;
    bool Expanded = false;  // an unchanged container whose items' rows follow (SameItemRows)
};
[[nodiscard]] std::vector<TCompareRow> BuildCompareRows(const TNodeStore& storeA, TNodeId a,
                                                        const TSubtreeHashes& hashesA, const TNodeStore& storeB,
                                                        TNodeId b, const TSubtreeHashes& hashesB,
                                                        const TComparison& comparison, TProgress* progress = nullptr);

// The rows of the items of two equal containers `a` and `b` (a Same row), all Same, at `depth`: arrays
// element by element, objects member by member in `a`'s order, each paired with the member of `b` of
// the same name (member order is not part of equality unless asked for).
[[nodiscard]] std::vector<TCompareRow> SameItemRows(const TNodeStore& storeA, TNodeId a, const TNodeStore& storeB,
                                                    TNodeId b, uint32_t depth);

// Whether two subtrees are equal as JSON values (objects by name, numbers as the options say): the
// "test" operation's comparison. Iterative, no hashes.
[[nodiscard]] bool SubtreesEqual(const TNodeStore& storeA, TNodeId a, const TNodeStore& storeB, TNodeId b,
                                 const TCompareOptions& options = {});

// A JSON Pointer token: "~" written as "~0", "/" as "~1".
void AppendPointerToken(std::string& pointer, std::string_view token);

// The JSON Patch text of a comparison (an array of operations; "[]" when equal), values taken from
// `storeB`. Compact, or tab-indented when `formatted`.
[[nodiscard]] std::string JsonPatchText(const TComparison& comparison, const TNodeStore& storeB,
                                        bool formatted = false);

// A JSON Merge Patch of the difference from `a` to `b`, and what it cannot say. A merge patch says
// "remove" with null and replaces arrays whole, so: a value set to null (or a null inside an added
// object) cannot be written and is listed in Limits (Complete false); a changed array is written whole
// and listed in WholeArrays (the patch still gives b); member order is never expressed.
struct TMergePatch {
    std::string Text;
    std::vector<std::string> Limits;       // JSON Pointers of what the patch cannot express
    std::vector<std::string> WholeArrays;  // JSON Pointers of arrays written whole
    [[nodiscard]] bool Complete() const { return Limits.empty(); }
};
[[nodiscard]] TMergePatch MergePatchOf(const TNodeStore& storeA, TNodeId a, const TNodeStore& storeB, TNodeId b,
                                       const TCompareOptions& options = {}, bool formatted = false);

// Copies the subtree of `node` in `from` into `to` (the same store or another) as a detached subtree
// whose top is named `name`; iterative.
[[nodiscard]] TNodeId CopySubtree(const TNodeStore& from, TNodeId node, TNodeStore& to, std::string_view name);
