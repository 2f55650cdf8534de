// Applying a patch to the document (TJsonDocument::ApplyPatch).
#include "editor/document/JsonDocument.h"

bool TJsonDocument::ApplyPatch(std::string_view patchText, TPatchFormat format, std::string& error)
{
    if (FStore.RootNode() == NoNode) {
        error = "The document is empty";
        return false;
    }
    // A trial first, with the patch's own journal reverted whatever the outcome: a failing patch
    // leaves neither a change nor a step. The patch then applies for good inside the step, where the
    // history records it.
    // The trial's changes and their reversal are no change of the document: its marks stay.
    const bool modified = FModified;
    const bool treeChanged = FTreeChanged;
    const bool tried = ApplyPatchText(FStore, patchText, format, error, TPatchTrial::Revert);
    FModified = modified;
    FTreeChanged = treeChanged;
    if (!tried)
        return false;
    {
        TEditStep step(FHistory, "Apply patch");
        if (!ApplyPatchText(FStore, patchText, format, error))
            return false;
    }
    SetMarks();
    return true;
}
