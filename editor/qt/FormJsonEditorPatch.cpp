// TfrmJsonEditor: Tools > Apply patch on this document.
#include "editor/qt/FormJsonEditorCommand.h"

bool TfrmJsonEditor::ApplyPatch(const std::string& patchText, std::string& error)
{
    if (Busy()) {
        error = "The document is busy";
        return false;
    }
    // A patch applies to the tree: an edited text is read into it first, as a page change does.
    if (pageControl->currentWidget() != tsTree)
        pageControl->setCurrentWidget(tsTree);
    if (pageControl->currentWidget() != tsTree || FDoc->TextChanged()) {
        error = "The text of the document is not valid JSON; the patch applies to its tree";
        return false;
    }
    bool applied = false;
    RunTreeCommand([&] { applied = FDoc->ApplyPatch(patchText, GuessPatchFormat(patchText), error); });
    return applied;
}
