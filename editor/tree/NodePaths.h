// Node paths: the one-line name of a node by the way from the document's root node down to it, in
// the five notations of the setting jsonPathFormat, and finding the node a path names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/NodePathFormat.h"
#include "editor/store/NodeStore.h"


// The path of `node`: the prefix ("$", "root" for JsonCpp, nothing for a JSON Pointer), then one
// segment per node below the root node, an object member by its name, an array element by its
// zero-based index. In the three JSONPath and JsonCpp notations the name is taken verbatim (nothing
// quoted or escaped, so a name holding a dot or a quote gives an ambiguous path); a JSON Pointer
// writes "~" as "~0" and "/" as "~1", and the normalized path (RFC 9535) quotes every name with
// escapes (AppendNormalizedName), so their paths are never ambiguous.
// The root node's own name never appears. Empty for NoNode and for a freed id. A detached node is
// named from the top of its detached subtree.
[[nodiscard]] std::string GetNodePath(const TNodeStore& store, TNodeId node, TJsonPathFormat format);

// Appends one member name as a normalized path's segment: ['name'], with ' and \ escaped by a backslash,
// \b \f \n \r \t for those control characters and \u00XX (lower-case hex) for the others; every other
// character as it is.
void AppendNormalizedName(std::string& out, std::string_view name);

// Calls `visit` for `top` and every node below it in tree order with the node's path (the same text
// as GetNodePath). Builds each path from its parent's, so the whole walk costs the size of its
// output. The string_view is valid only during the call.
void ForEachNodePath(const TNodeStore& store, TNodeId top, TJsonPathFormat format,
                     const std::function<void(TNodeId node, std::string_view path)>& visit);

// Where a path leads: the node, or why there is none.
struct TPathLookup {
    TNodeId Node = NoNode;
    std::string Error;       // empty when the node was found
    size_t ErrorOffset = 0;  // the failing segment: its first byte in the path and its length
    size_t ErrorLength = 0;
};

// Finds the node that `path` names, in any of the five notations, told apart by the start: "$"
// (JSONPath, dot and bracket segments in any mix: .name, ['name'], ["name"], [index]), "root"
// (JsonCpp, the same segments) or "/" and the empty path (JSON Pointer, RFC 6901). Names in the
// first three are verbatim, as GetNodePath writes them; where that is ambiguous the document decides
// (the longer name is tried first, and a reading that leads nowhere is given up for another). A
// quoted name that names no member is also read with backslash escapes: first as a normalized path writes
// them (\' \\ \b \f \n \r \t \/ \uXXXX, a surrogate pair as two), then with any escaped character
// standing for itself (\' \" \\). Line breaks,
// tabs and spaces around the path are ignored when the path as given leads nowhere. A path that
// leads nowhere gets an error naming the first segment that failed.
[[nodiscard]] TPathLookup ResolveNodePath(const TNodeStore& store, std::string_view path);
