// The document core's hooks filled with the tree filter, node path and expansion functions.
#pragma once

#include "editor/JsonDocument.h"

// FilterHidesNode, GetNodePath and AutoExpandTree of the tree algorithm modules.
[[nodiscard]] TJsonDocumentHooks TreeAlgorithmHooks();
