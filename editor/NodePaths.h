// Node paths: the one-line name of a node by the way from the document's root node down to it, in
// the three notations of the setting jsonPathFormat.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "editor/NodePathFormat.h"
#include "editor/NodeStore.h"


// The path of `node`: the prefix ("$", or "root" for JsonCpp), then one segment per node below the
// root node, an object member by its name taken verbatim (nothing quoted or escaped, so a name
// holding a dot or a quote gives an ambiguous path), an array element by its zero-based index.
// The root node's own name never appears. Empty for NoNode and for a freed id. A detached node is
// named from the top of its detached subtree.
[[nodiscard]] std::string GetNodePath(const TNodeStore& store, TNodeId node, TJsonPathFormat format);

// Calls `visit` for `top` and every node below it in tree order with the node's path (the same text
// as GetNodePath). Builds each path from its parent's, so the whole walk costs the size of its
// output. The string_view is valid only during the call.
void ForEachNodePath(const TNodeStore& store, TNodeId top, TJsonPathFormat format,
                     const std::function<void(TNodeId node, std::string_view path)>& visit);
