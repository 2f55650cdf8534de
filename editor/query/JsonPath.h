// JSONPath queries (RFC 9535) over the node store: a query text is compiled once (TJsonPath::Compile)
// and then evaluated against any store, on any thread, while nothing changes the store.
//
// Results are node ids in the order the RFC gives them (document order of the input nodes, each
// segment's selectors in their order, duplicates kept); each result's normalized path
// ($['store']['book'][0]) is NormalizedPath(store, node). Numbers compare exactly (json/NumberValue.h):
// 1.0 == 1, and 18446744073709551615 > 18446744073709551614. The functions length, count, match,
// search and value follow the RFC's type rules; match and search take I-Regexp patterns (RFC 9485)
// run by RE2.
//
// The parser nests at most MaxNesting filters, parentheses and function calls deep, so a query of any
// length is answered with a message, never a stack overflow. The evaluation walks the document
// iteratively; only the query's own nesting is recursive.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Progress.h"
#include "editor/store/NodeStore.h"

// Why a query text was refused: the message names the 1-based position of the character where the
// text stops being a query ("Expected ']' at position 14"); Offset is that character's byte offset.
struct TJsonPathError {
    std::string Message;
    size_t Position = 0;  // 1-based, in characters (code points) of the query text
    size_t Offset = 0;    // 0-based byte offset in the query text
};

namespace jsonpath {
struct TCompiled;
}

class TJsonPath {
public:
    // Filters, parentheses, function calls and negations nest at most this deep in one query.
    static constexpr int MaxNesting = 64;

    TJsonPath();
    ~TJsonPath();
    TJsonPath(TJsonPath&&) noexcept;
    TJsonPath& operator=(TJsonPath&&) noexcept;
    TJsonPath(const TJsonPath&) = delete;
    TJsonPath& operator=(const TJsonPath&) = delete;

    // Compiles `text`; false (and the query left empty) with the reason when it is not a well-formed
    // and well-typed JSONPath query.
    [[nodiscard]] bool Compile(std::string_view text, TJsonPathError& error);
    [[nodiscard]] bool Compiled() const { return FCompiled != nullptr; }

    // The nodes the query selects from `root` (the node "$" names: the document's root node), appended
    // to `results` in the RFC's order. With `progress`, Done() counts the nodes looked at (Total() is
    // the caller's to set) and a cancelled progress stops the run with ECancelled. Nothing for an
    // empty query or NoNode. The store is only read, so several threads may evaluate at once.
    void Evaluate(const TNodeStore& store, TNodeId root, std::vector<TNodeId>& results,
                  TProgress* progress = nullptr) const;

private:
    std::unique_ptr<jsonpath::TCompiled> FCompiled;
};

// Compiles and evaluates in one call against the store's root node; false with the error when the
// query is refused.
[[nodiscard]] bool RunJsonPath(const TNodeStore& store, std::string_view query, std::vector<TNodeId>& results,
                               TJsonPathError& error, TProgress* progress = nullptr);

// The normalized path of `node` (RFC 9535, 2.7) from the top of its tree (the document's root node is
// "$"): member names in single quotes with ', \ and the control characters escaped (\b \f \n \r \t,
// others as \u00XX), every other character as it is; array elements by their index. Empty for NoNode.
// The same text as GetNodePath in the notation jpfNormalized.
[[nodiscard]] std::string NormalizedPath(const TNodeStore& store, TNodeId node);
