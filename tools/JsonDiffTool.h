// treebrace-json's comparison and patch commands: --diff A B (the JSON Patch or, with --merge-patch,
// the JSON Merge Patch that turns A into B) and --patch=PATCH FILE (the document with a patch applied).
#pragma once

#include <optional>
#include <string>

#include "editor/compare/JsonCompare.h"
#include "editor/store/NodeStore.h"

// --diff: writes the patch (compact, followed by a line break) to standard output or to `outputFile`
// (replaced whole). Answers 0 when the documents are equal, 1 when they differ, 2 on any error (a file
// unreadable or holding no JSON value, the output not written).
// `options`: member order and the form of numbers count (--member-order, --exact-number-text).
int RunDiffCommand(const std::string& fileA, const std::string& fileB, bool mergePatch, const TCompareOptions& options,
                   const std::optional<std::string>& outputFile);

// --patch: reads `file` into `store` (its root node under Root()) and applies the patch read from
// `patchFile`: a JSON Patch when it is an array (unless `mergePatch`), else a JSON Merge Patch.
// Answers 0 with the result in `store`; 1 when a text is not JSON or the patch does not apply (the
// failing operation named on standard error); 2 when a file cannot be read; 3 when FILE holds no value.
int ApplyPatchCommand(const std::string& patchFile, const std::string& file, bool mergePatch, TNodeStore& store);
