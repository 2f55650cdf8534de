// The evaluation of a compiled JSONPath query over the node store. The document is walked
// iteratively (descendant segments follow the store's tree order, deep equality keeps its own stack);
// only the query's nesting (filters inside filters, function arguments) recurses, and the parser
// bounds it.
#include <algorithm>
#include <optional>
#include <unordered_map>

#include "editor/query/IRegexp.h"
#include "editor/query/JsonPath.h"
#include "editor/query/JsonPathCompiled.h"
#include "editor/tree/NodeNumbers.h"
#include "editor/tree/NodePaths.h"

namespace jsonpath {
namespace {

// A value of the RFC's ValueType: nothing, a node of the document, a literal of the query or a number
// a function computed.
struct TValue {
    // Kind tells which other field holds the value: Node, Literal (borrowed from the compiled
    // query's expression table, which a run does not change) or Number, for what length() and
    // count() compute. A number that stands in the document stays a Node and is read only when it
    // is compared.
    enum class TKind : uint8_t { Nothing, Node, Literal, Number };
    TKind Kind = TKind::Nothing;
    TNodeId Node = NoNode;
    const TExpr* Literal = nullptr;
    TNumberValue Number;
};

// The JSON type of a value, for the comparisons.
enum class TJsonType : uint8_t { Null, True, False, Number, String, Array, Object, Other };

// Counts the bytes that do not continue a UTF-8 character (a continuation byte has the form
// 10xxxxxx), so each character adds one: "aé" is the bytes 61 C3 A9 and gives 2.
size_t CodePoints(std::string_view s)
{
    size_t n = 0;
    for (const char c : s)
        if ((uint8_t(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

// One run of one query. The main path goes through EvalPath, segment by segment, down to the
// selectors; a filter selector hands each child to EvalLogical, which may evaluate further paths
// from that child. The caches and the tick counter change during the run, so an evaluator must not
// be shared between threads; TJsonPath::Evaluate makes one for each call.
class TEvaluator {
public:
    TEvaluator(const TCompiled& compiled, const TNodeStore& store, TNodeId root, TProgress* progress)
        : C(compiled), S(store), Root(root), Progress(progress)
    {
    }

    void Run(std::vector<TNodeId>& results)
    {
        EvalPath(C.Paths[size_t(C.Main)], Root, results);
        // Reports the ticks since the last full batch: after 70000 ticks, Tick has advanced 65536
        // and this adds the other 4464.
        if (Progress)
            Progress->Advance(Ticks % kTickBatch);
    }

private:
    static constexpr uint64_t kTickBatch = 65536;
    const TCompiled& C;
    const TNodeStore& S;
    TNodeId Root;
    TProgress* Progress;
    uint64_t Ticks = 0;
    // Patterns taken from the document, compiled once per run (null: not an I-Regexp, or refused).
    std::unordered_map<std::string, std::unique_ptr<TCompiledIRegexp>> DynamicPatterns;
    // Absolute queries inside filters: the same for every node, evaluated once.
    std::unordered_map<int32_t, std::vector<TNodeId>> AbsoluteResults;

    // Called for each node a descendant segment visits and each child a filter tests. Cancellation
    // is noticed only when a batch fills; the exception then ends the run, and nodes already
    // appended to the caller's vector stay there.
    void Tick()
    {
        if (++Ticks % kTickBatch == 0 && Progress) {
            Progress->Advance(kTickBatch);
            Progress->CheckCancelled();
        }
    }

    // --- Paths and selectors ---------------------------------------------------------------------

    void EvalPath(const TPath& path, TNodeId start, std::vector<TNodeId>& out)
    {
        if (start == NoNode)
            return;
        // "$" or "@" alone names the start node itself; the loop below would append nothing for
        // it.
        if (path.Segments.empty()) {
            out.push_back(start);
            return;
        }
        // Each segment turns the node list of the one before into the next list, and the last one
        // writes straight to `out`, which is appended to and not cleared. For $.a[*] the first
        // pass puts the node of "a" in `next`, the swap makes it the input, and the second pass
        // appends its children to `out`.
        std::vector<TNodeId> input{start};
        std::vector<TNodeId> next;
        for (size_t i = 0; i < path.Segments.size(); ++i) {
            const bool last = i + 1 == path.Segments.size();
            std::vector<TNodeId>& target = last ? out : next;
            next.clear();
            for (const TNodeId node : input)
                ApplySegment(path.Segments[i], node, target);
            if (last)
                break;
            input.swap(next);
            if (input.empty())
                break;
        }
    }

    void ApplySegment(const TSegment& segment, TNodeId node, std::vector<TNodeId>& out)
    {
        // Selectors apply in their written order and nothing removes duplicates: $[1,0] gives
        // element 1 before element 0, and $[0,0] gives element 0 twice.
        if (!segment.Descendant) {
            for (const TSelector& selector : segment.Selectors)
                ApplySelector(selector, node, out);
            return;
        }
        // The node and its descendants in tree order.
        for (TNodeId d = node; d != NoNode; d = S.NextInTreeOrder(d, node)) {
            Tick();
            const TJsonKind kind = S.Kind(d);
            if (kind != jkArray && kind != jkObject)
                continue;
            // All selectors run on one container before the walk goes deeper, so $..[0] on [[1],2]
            // gives [1] first and then 1.
            for (const TSelector& selector : segment.Selectors)
                ApplySelector(selector, d, out);
        }
    }

    // Counts a negative index from the end: with length 5, -2 becomes 3, while -6 becomes -1 and
    // is refused. `out` is written in both cases, but is an index only when the result is true.
    static bool Normalize(int64_t index, int64_t length, int64_t& out)
    {
        out = index >= 0 ? index : length + index;
        return out >= 0 && out < length;
    }

    void ApplySelector(const TSelector& selector, TNodeId node, std::vector<TNodeId>& out)
    {
        const TJsonKind kind = S.Kind(node);
        switch (selector.Kind) {
        case TSelectorKind::Name:
            if (kind == jkObject)
                if (const TNodeId child = Member(node, selector.Name); child != NoNode)
                    out.push_back(child);
            return;
        case TSelectorKind::Wildcard:
            if (kind == jkArray || kind == jkObject) {
                const auto children = S.Children(node);
                out.insert(out.end(), children.begin(), children.end());
            }
            return;
        case TSelectorKind::Index:
            if (kind == jkArray) {
                int64_t i = 0;
                // After Normalize the index lies between 0 and ChildCount - 1, so the cast to
                // uint32_t loses nothing.
                if (Normalize(selector.Index, S.ChildCount(node), i))
                    out.push_back(S.ChildAt(node, uint32_t(i)));
            }
            return;
        case TSelectorKind::Slice:
            if (kind == jkArray)
                ApplySlice(selector, node, out);
            return;
        case TSelectorKind::Filter:
            if (kind == jkArray || kind == jkObject) {
                const auto children = S.Children(node);
                for (const TNodeId child : children) {
                    Tick();
                    // The child becomes "@" inside the filter. For an object that is the member's
                    // value node, and its name plays no part in the test.
                    if (EvalLogical(selector.Filter, child))
                        out.push_back(child);
                }
            }
            return;
        }
    }

    void ApplySlice(const TSelector& s, TNodeId node, std::vector<TNodeId>& out)
    {
        const int64_t length = S.ChildCount(node);
        const int64_t step = s.Step;
        // A step of 0 selects nothing. Without this return it would enter the backward loop, whose
        // index would then not move.
        if (step == 0)
            return;
        auto normalize = [&](int64_t i) { return i >= 0 ? i : length + i; };
        const auto children = S.Children(node);
        if (step > 0) {
            const int64_t start = s.HasStart ? normalize(s.Start) : 0;
            const int64_t end = s.HasEnd ? normalize(s.End) : length;
            // Both bounds are clamped to 0..length, which keeps each index inside `children`. With
            // length 5, [-3:9:2] starts at 2, its end 9 becomes 5, and elements 2 and 4 are taken.
            const int64_t lower = std::min(std::max(start, int64_t(0)), length);
            const int64_t upper = std::min(std::max(end, int64_t(0)), length);
            for (int64_t i = lower; i < upper; i += step)
                out.push_back(children[size_t(i)]);
        } else {
            // Going backward, the start is included and the end is not, so the bounds are clamped
            // to -1..length - 1, where -1 means "before the first element". [::-1] on 3 elements
            // has the start 2 and the end -4, clamped to -1, and takes 2, 1, 0. An empty array
            // gives -1 for both bounds and takes nothing.
            const int64_t start = s.HasStart ? normalize(s.Start) : length - 1;
            const int64_t end = s.HasEnd ? normalize(s.End) : -length - 1;
            const int64_t upper = std::min(std::max(start, int64_t(-1)), length - 1);
            const int64_t lower = std::min(std::max(end, int64_t(-1)), length - 1);
            for (int64_t i = upper; lower < i; i += step)
                out.push_back(children[size_t(i)]);
        }
    }

    // Looks through the children in order, so the first one wins when a name occurs twice. Name
    // selectors, singular queries and object equality share this rule. The caller makes sure that
    // `object` is an object.
    TNodeId Member(TNodeId object, std::string_view name) const
    {
        for (const TNodeId child : S.Children(object))
            if (S.Name(child) == name)
                return child;
        return NoNode;
    }

    // The node a singular query names, or NoNode.
    TNodeId SingularNode(const TPath& path, TNodeId current) const
    {
        // Follows a singular path without building node lists, and stops at the first step that
        // has the wrong container kind, a missing name or an index out of range.
        TNodeId node = path.Absolute ? Root : current;
        for (const TSegment& segment : path.Segments) {
            // One selector is enough here: the parser leaves Singular set only when each segment
            // is a child segment with exactly one name or index selector, so the else branch below
            // is an index.
            const TSelector& selector = segment.Selectors.front();
            if (selector.Kind == TSelectorKind::Name) {
                if (S.Kind(node) != jkObject)
                    return NoNode;
                node = Member(node, selector.Name);
            } else {
                int64_t i = 0;
                if (S.Kind(node) != jkArray || !Normalize(selector.Index, S.ChildCount(node), i))
                    return NoNode;
                node = S.ChildAt(node, uint32_t(i));
            }
            if (node == NoNode)
                return NoNode;
        }
        return node;
    }

    // The nodes of a query inside a filter.
    const std::vector<TNodeId>& Nodes(const TPath& path, int32_t pathIndex, TNodeId current,
                                      std::vector<TNodeId>& scratch)
    {
        if (path.Absolute) {
            // The key is the path's index in the compiled table, so an absolute query is evaluated
            // once per run however many nodes the filter tests.
            auto found = AbsoluteResults.find(pathIndex);
            if (found == AbsoluteResults.end()) {
                std::vector<TNodeId> nodes;
                // Evaluated into a local vector before the insertion, because filters inside this
                // path may add entries to the same map. References to stored vectors survive later
                // insertions into an unordered_map, so the returned one stays valid.
                EvalPath(path, Root, nodes);
                found = AbsoluteResults.emplace(pathIndex, std::move(nodes)).first;
            }
            return found->second;
        }
        // A relative query depends on the current node and cannot be cached. Its nodes go to the
        // caller's `scratch`, which must live as long as the returned reference is used.
        scratch.clear();
        EvalPath(path, current, scratch);
        return scratch;
    }

    // --- Expressions -----------------------------------------------------------------------------

    bool EvalLogical(int32_t index, TNodeId current)
    {
        const TExpr& e = C.Exprs[size_t(index)];
        switch (e.Kind) {
        // The right operand is evaluated only when the left one does not settle the result.
        case TExprKind::Or: return EvalLogical(e.Args[0], current) || EvalLogical(e.Args[1], current);
        case TExprKind::And: return EvalLogical(e.Args[0], current) && EvalLogical(e.Args[1], current);
        case TExprKind::Not: return !EvalLogical(e.Args[0], current);
        case TExprKind::Compare: return Compare(EvalValue(e.Args[0], current), EvalValue(e.Args[1], current), e.Op);
        case TExprKind::Query: {
            const TPath& path = C.Paths[size_t(e.Path)];
            // An existence test asks whether a node is there, not what it holds: [?@.a] keeps
            // {"a":false} and {"a":null}.
            if (path.Singular)
                return SingularNode(path, current) != NoNode;
            std::vector<TNodeId> scratch;
            return !Nodes(path, e.Path, current, scratch).empty();
        }
        // Only match() and search() arrive here, since the parser's CheckTest refuses the other
        // functions as tests. It refuses a bare literal too.
        case TExprKind::Function: return EvalRegex(e, current);
        case TExprKind::Literal: return false;
        }
        return false;
    }

    TValue EvalValue(int32_t index, TNodeId current)
    {
        const TExpr& e = C.Exprs[size_t(index)];
        TValue v;
        switch (e.Kind) {
        case TExprKind::Literal:
            v.Kind = TValue::TKind::Literal;
            v.Literal = &e;
            return v;
        case TExprKind::Query:
            // The parser admits a query as a value only when it is singular, so there is at most
            // one node. A missing node becomes Nothing, which is not the same as JSON null.
            v.Node = SingularNode(C.Paths[size_t(e.Path)], current);
            v.Kind = v.Node == NoNode ? TValue::TKind::Nothing : TValue::TKind::Node;
            return v;
        case TExprKind::Function: break;
        default: return v;
        }
        switch (e.Function) {
        case TFunction::Length: {
            const TValue a = EvalValue(e.Args[0], current);
            // Stays empty for a number, a boolean, null or Nothing, and length() then yields
            // Nothing: length(@.a) == 0 is false when "a" is 7. Strings count characters, arrays
            // and objects count children.
            std::optional<uint64_t> length;
            if (a.Kind == TValue::TKind::Literal && a.Literal->Literal == TLiteralKind::String)
                length = CodePoints(a.Literal->String);
            else if (a.Kind == TValue::TKind::Node) {
                const TJsonKind kind = S.Kind(a.Node);
                if (kind == jkString)
                    length = CodePoints(S.StringValue(a.Node));
                else if (kind == jkArray || kind == jkObject)
                    length = S.ChildCount(a.Node);
            }
            if (length) {
                v.Kind = TValue::TKind::Number;
                v.Number = TNumberValue::FromUnsigned(*length);
            }
            return v;
        }
        case TFunction::Count:
        case TFunction::Value: {
            // The argument is a query taken as a node list, so it is not passed to EvalValue,
            // which would expect a singular one.
            const TExpr& arg = C.Exprs[size_t(e.Args[0])];
            const TPath& path = C.Paths[size_t(arg.Path)];
            std::vector<TNodeId> scratch;
            size_t count = 0;
            TNodeId only = NoNode;
            if (path.Singular) {
                only = SingularNode(path, current);
                count = only != NoNode ? 1 : 0;
            } else {
                const std::vector<TNodeId>& nodes = Nodes(path, arg.Path, current, scratch);
                count = nodes.size();
                only = count == 1 ? nodes.front() : NoNode;
            }
            // count() yields a number even for no nodes (0). value() yields the node only when
            // there is exactly one, and otherwise Nothing.
            if (e.Function == TFunction::Count) {
                v.Kind = TValue::TKind::Number;
                v.Number = TNumberValue::FromUnsigned(count);
            } else if (count == 1) {
                v.Kind = TValue::TKind::Node;
                v.Node = only;
            }
            return v;
        }
        default: return v;
        }
    }

    bool StringOf(const TValue& v, std::string_view& out) const
    {
        if (v.Kind == TValue::TKind::Literal && v.Literal->Literal == TLiteralKind::String) {
            out = v.Literal->String;
            return true;
        }
        if (v.Kind == TValue::TKind::Node && S.Kind(v.Node) == jkString) {
            out = S.StringValue(v.Node);
            return true;
        }
        return false;
    }

    // False unless the subject is a string, and for a pattern that is no string or does not
    // compile; these are plain results and do not stop the run.
    bool EvalRegex(const TExpr& e, TNodeId current)
    {
        std::string_view subject;
        if (!StringOf(EvalValue(e.Args[0], current), subject))
            return false;
        const TCompiledIRegexp* re = nullptr;
        // Three cases: a literal pattern compiled by the parser, a literal pattern it could not
        // compile, and a pattern computed at run time, for instance from @.pattern.
        if (e.Regex >= 0) {
            re = C.Regexes[size_t(e.Regex)].get();
        } else if (e.RegexRefused) {
            return false;
        } else {
            std::string_view pattern;
            if (!StringOf(EvalValue(e.Args[1], current), pattern))
                return false;
            auto found = DynamicPatterns.find(std::string(pattern));
            // A pattern that fails to compile is stored as null, so it too is tried only once per
            // run.
            if (found == DynamicPatterns.end())
                found = DynamicPatterns.emplace(std::string(pattern), TCompiledIRegexp::Compile(pattern)).first;
            re = found->second.get();
            if (!re)
                return false;
        }
        return re->Matches(subject, e.Function == TFunction::Match);
    }

    // --- Comparisons ------------------------------------------------------------------------------

    TJsonType TypeOf(const TValue& v) const
    {
        if (v.Kind == TValue::TKind::Number)
            return TJsonType::Number;
        if (v.Kind == TValue::TKind::Literal) {
            switch (v.Literal->Literal) {
            case TLiteralKind::Null: return TJsonType::Null;
            case TLiteralKind::True: return TJsonType::True;
            case TLiteralKind::False: return TJsonType::False;
            case TLiteralKind::Number: return TJsonType::Number;
            case TLiteralKind::String: return TJsonType::String;
            }
        }
        // The value must not be Nothing here; Equal and Less return before they ask for its type.
        return NodeType(v.Node);
    }

    TJsonType NodeType(TNodeId node) const
    {
        switch (S.Kind(node)) {
        case jkNull: return TJsonType::Null;
        // True and false are separate types, so comparing the types already compares two booleans.
        case jkBoolean: return S.IntValue(node) != 0 ? TJsonType::True : TJsonType::False;
        case jkNumber: return TJsonType::Number;
        case jkString: return TJsonType::String;
        case jkArray: return TJsonType::Array;
        case jkObject: return TJsonType::Object;
        default: return TJsonType::Other;
        }
    }

    TNumberValue NumberOf(const TValue& v) const
    {
        if (v.Kind == TValue::TKind::Number)
            return v.Number;
        if (v.Kind == TValue::TKind::Literal)
            return v.Literal->Number;
        return NodeNumber(S, v.Node);
    }

    // Two missing values are equal, and a missing value differs from any present one: with neither
    // "a" nor "b" in the node, @.a == @.b holds, while @.a == null does not. Values of different
    // types are unequal and are not converted.
    bool Equal(const TValue& a, const TValue& b) const
    {
        if (a.Kind == TValue::TKind::Nothing || b.Kind == TValue::TKind::Nothing)
            return a.Kind == b.Kind;
        const TJsonType ta = TypeOf(a);
        if (ta != TypeOf(b))
            return false;
        switch (ta) {
        case TJsonType::Number: return NumbersEqual(NumberOf(a), NumberOf(b));
        case TJsonType::String: {
            std::string_view sa, sb;
            (void)StringOf(a, sa);
            (void)StringOf(b, sb);
            return sa == sb;
        }
        case TJsonType::Array:
        // No literal and no computed number has the type Array or Object, so both values hold
        // nodes here.
        case TJsonType::Object: return NodesEqual(a.Node, b.Node);
        case TJsonType::Other: return false;
        // Null, true and false each have a single value, so equal types mean equal values.
        default: return true;
        }
    }

    // Deep equality of two nodes, with a stack of its own.
    bool NodesEqual(TNodeId a, TNodeId b) const
    {
        std::vector<std::pair<TNodeId, TNodeId>> stack{{a, b}};
        while (!stack.empty()) {
            // Taken by value: the pair is popped next, and the pushes below may move the stack's
            // storage.
            const auto [x, y] = stack.back();
            stack.pop_back();
            const TJsonType tx = NodeType(x);
            if (tx != NodeType(y))
                return false;
            switch (tx) {
            case TJsonType::Number:
                if (!NumbersEqual(NodeNumber(S, x), NodeNumber(S, y)))
                    return false;
                break;
            case TJsonType::String:
                if (S.StringValue(x) != S.StringValue(y))
                    return false;
                break;
            case TJsonType::Array: {
                const auto cx = S.Children(x);
                const auto cy = S.Children(y);
                if (cx.size() != cy.size())
                    return false;
                for (size_t i = 0; i < cx.size(); ++i)
                    stack.emplace_back(cx[i], cy[i]);
                break;
            }
            case TJsonType::Object: {
                const auto cx = S.Children(x);
                if (cx.size() != S.ChildCount(y))
                    return false;
                // Members are paired by name, so their order does not matter: {"a":1,"b":2} equals
                // {"b":2,"a":1}. The pairs are pushed and compared in later rounds.
                for (const TNodeId member : cx) {
                    const TNodeId other = Member(y, S.Name(member));
                    if (other == NoNode)
                        return false;
                    stack.emplace_back(member, other);
                }
                break;
            }
            case TJsonType::Other: return false;
            default: break;
            }
        }
        return true;
    }

    // Only two numbers or two strings have an order; for other types and for missing values the
    // result is false whichever way round they stand.
    bool Less(const TValue& a, const TValue& b) const
    {
        if (a.Kind == TValue::TKind::Nothing || b.Kind == TValue::TKind::Nothing)
            return false;
        const TJsonType ta = TypeOf(a);
        if (ta != TypeOf(b))
            return false;
        // Numbers that have no order between them count as not less.
        if (ta == TJsonType::Number)
            return CompareNumbers(NumberOf(a), NumberOf(b)) == std::partial_ordering::less;
        if (ta == TJsonType::String) {
            std::string_view sa, sb;
            (void)StringOf(a, sa);
            (void)StringOf(b, sb);
            // UTF-8's byte order is the order of the code points.
            return std::lexicographical_compare(sa.begin(), sa.end(), sb.begin(), sb.end(),
                                                [](char x, char y) { return uint8_t(x) < uint8_t(y); });
        }
        return false;
    }

    // Built from Less and Equal alone: ">" swaps the operands, and "<=" and ">=" add equality. So
    // null <= null is true although null < null is false, and "!=" is true between a value and a
    // missing one.
    bool Compare(const TValue& a, const TValue& b, TCompareOp op) const
    {
        switch (op) {
        case TCompareOp::Eq: return Equal(a, b);
        case TCompareOp::Ne: return !Equal(a, b);
        case TCompareOp::Lt: return Less(a, b);
        case TCompareOp::Le: return Less(a, b) || Equal(a, b);
        case TCompareOp::Gt: return Less(b, a);
        case TCompareOp::Ge: return Less(b, a) || Equal(a, b);
        }
        return false;
    }
};

}  // namespace
}  // namespace jsonpath

void TJsonPath::Evaluate(const TNodeStore& store, TNodeId root, std::vector<TNodeId>& results, TProgress* progress) const
{
    // An empty query or NoNode leaves `results` as it was.
    if (!FCompiled || root == NoNode)
        return;
    jsonpath::TEvaluator evaluator(*FCompiled, store, root, progress);
    evaluator.Run(results);
}

bool RunJsonPath(const TNodeStore& store, std::string_view query, std::vector<TNodeId>& results, TJsonPathError& error,
                 TProgress* progress)
{
    TJsonPath path;
    // When the query is refused, `results` is untouched and only `error` is filled in.
    if (!path.Compile(query, error))
        return false;
    path.Evaluate(store, store.RootNode(), results, progress);
    return true;
}

std::string NormalizedPath(const TNodeStore& store, TNodeId node)
{
    return GetNodePath(store, node, TJsonPathFormat::jpfNormalized);
}
