// The document editor's tree command runner, shared by the files of TfrmJsonEditor that run commands
// (the tree page's menu, drops and in-place edits; undo and redo). Private to the editor's files.
#pragma once

#include <exception>
#include <string>

#include "editor/tree/NodeTexts.h"
#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/JsonTreeView.h"

template <typename F>
void TfrmJsonEditor::RunTreeCommand(F&& command)
{
    tree->CancelPendingEdit();
    if (tree->IsEditing() && !FCommittingCell)
        tree->setFocus();  // commits the open in-place edit first
    RefreshOptions();
    SelectionFromView();
    // The commands report their own failures; what still escapes (no memory left) is reported here
    // rather than ending the program with the document.
    std::string error;
    try {
        command();
    } catch (const std::exception& e) {
        error = FailureReason(e);
    }
    if (!error.empty())
        FUi->MessageDlg(FormCaption, "The command failed. \n" + error, TMsgDlgType::mtWarning, mbOK);
    SelectionToView();
    emit HistoryChanged();
}
