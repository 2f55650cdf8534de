// The compiled form of a JSONPath query, shared by its parser and its evaluator (JsonPath.h is the
// interface). Expressions and paths live in flat tables and name each other by index, so a compiled
// query is freed without recursion.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "json/NumberValue.h"

class TCompiledIRegexp;

namespace jsonpath {

enum class TSelectorKind : uint8_t { Name, Wildcard, Index, Slice, Filter };

struct TSelector {
    TSelectorKind Kind = TSelectorKind::Name;
    std::string Name;  // Name
    int64_t Index = 0;  // Index
    bool HasStart = false, HasEnd = false;  // Slice
    int64_t Start = 0, End = 0, Step = 1;
    int32_t Filter = -1;  // Filter: the logical expression
};

struct TSegment {
    bool Descendant = false;
    std::vector<TSelector> Selectors;
};

// A query: from the root node ($) or from the current node (@).
struct TPath {
    bool Absolute = true;
    // Only child segments of one name or index selector each: at most one node.
    bool Singular = true;
    std::vector<TSegment> Segments;
};

enum class TFunction : uint8_t { Length, Count, Match, Search, Value };
enum class TExprKind : uint8_t { Or, And, Not, Compare, Literal, Query, Function };
enum class TCompareOp : uint8_t { Eq, Ne, Lt, Le, Gt, Ge };
enum class TLiteralKind : uint8_t { Null, True, False, Number, String };

struct TExpr {
    TExprKind Kind = TExprKind::Literal;
    TCompareOp Op = TCompareOp::Eq;
    TFunction Function = TFunction::Length;
    bool Parenthesized = false;
    std::vector<int32_t> Args;  // Or, And, Not, Compare: operands; Function: arguments
    int32_t Path = -1;          // Query
    TLiteralKind Literal = TLiteralKind::Null;
    TNumberValue Number;
    std::string String;
    // Match, Search with a string literal as pattern: its compiled form (-1 when it is no I-Regexp
    // or RE2 refuses it: the function is then false for every string).
    int32_t Regex = -1;
    bool RegexRefused = false;
};

struct TCompiled {
    std::vector<TPath> Paths;
    std::vector<TExpr> Exprs;
    std::vector<std::unique_ptr<TCompiledIRegexp>> Regexes;
    int32_t Main = 0;  // the query itself: an absolute path
    TCompiled();
    ~TCompiled();
};

}  // namespace jsonpath
