// Applying a JSON Patch (RFC 6902: add, remove, replace, move, copy, test) or a JSON Merge Patch
// (RFC 7396) to the document of a node store (its RootNode()).
//
// All or nothing: when an operation fails, every change the patch made is reverted and the answer
// names the operation ("Operation 3 (test) failed: /a/b is 2, not 3"). The changes are recorded in a
// journal of the patch's own for that; a store that records already (an undo step of the document's
// history) is left to its recorder, which TJsonDocument::ApplyPatch does after a trial.
//
// In this store an object's member added by "add" goes last, so a "move" of a member onto its own
// path puts it last: a patch made with TCompareOptions::MemberOrder uses it to give the members B's
// order. Anywhere else such a move changes nothing.
#pragma once

#include <string>
#include <string_view>

#include "editor/store/NodeStore.h"

enum class TPatchFormat { JsonPatch, MergePatch };
// Revert: the patch is tried and every change reverted whatever the outcome (a check that it applies).
enum class TPatchTrial { Keep, Revert };

// Reads `patchText` and applies it. False with the reason in `error` when the text is not JSON, not a
// patch of the format, or an operation fails; the store is then as it was.
[[nodiscard]] bool ApplyPatchText(TNodeStore& store, std::string_view patchText, TPatchFormat format,
                                  std::string& error, TPatchTrial trial = TPatchTrial::Keep);

// The same for a patch already read into `patch` (its subtree `top`).
[[nodiscard]] bool ApplyJsonPatch(TNodeStore& store, const TNodeStore& patch, TNodeId top, std::string& error,
                                  TPatchTrial trial = TPatchTrial::Keep);
[[nodiscard]] bool ApplyMergePatch(TNodeStore& store, const TNodeStore& patch, TNodeId top, std::string& error,
                                   TPatchTrial trial = TPatchTrial::Keep);

// Whether a text looks like a JSON Patch (an array) rather than a merge patch (anything else), for a
// patch of unknown format.
[[nodiscard]] TPatchFormat GuessPatchFormat(std::string_view patchText);
