// TfrmMain: the document kinds in the window: the open dialog's filter per kind, File > Open as...,
// and the active document's kind in the status bar.
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

#include "app/DocumentTabs.h"
#include "app/Main.h"
#include "qt/QtText.h"

// Builds a menu action for each available document kind and routes it to a reload of the active
// document as that kind, after a question if changes would be lost. A permanent status bar label
// shows the active document's kind, and UpdateKindStatus rewrites it from the active editor.
// miFile must exist before CreateKindCommands runs, because the submenu is added to it.
void TfrmMain::CreateKindCommands()
{
    miOpenAs = miFile->addMenu("Open as...");
    miOpenAs->setObjectName("miOpenAs");
    for (const TDocumentKind kind : {TDocumentKind::Json, TDocumentKind::JsonLines, TDocumentKind::JsonWithComments}) {
        if (!DocumentKindAvailable(kind))
            continue;
        QAction* action = miOpenAs->addAction(DocumentKindText(kind));
        // The kind is captured by value because the loop variable is gone by the time the action
        // fires.
        connect(action, &QAction::triggered, this, [this, kind] { OpenActiveAs(kind); });
    }
    lblDocumentKind = new QLabel(this);
    lblDocumentKind->setObjectName("lblDocumentKind");
    statusBar()->addPermanentWidget(lblDocumentKind);
    UpdateKindStatus();
}

void TfrmMain::UpdateKindStatus()
{
    // A null label has nothing to show the kind in, so the call returns before using it.
    if (!lblDocumentKind)
        return;
    TfrmJsonEditor* editor = ActiveEditor();
    // With no active editor the text becomes empty, so the kind of the previous document does not
    // linger.
    lblDocumentKind->setText(editor ? QString(DocumentKindText(editor->Document().Kind())) : QString());
}

void TfrmMain::OpenFileAs(const std::string& path, TDocumentKind kind)
{
    FDocuments->OpenFile(path, kind);
}

void TfrmMain::OpenActiveAs(TDocumentKind kind)
{
    TfrmJsonEditor* editor = ActiveEditor();
    // TDocumentTabs::ReloadActiveAs refuses in these same cases; testing them here first avoids
    // asking about a reload that would not happen.
    if (!editor || !editor->HasFile() || editor->Busy())
        return;
    // An unmodified document skips the question. Any answer but Yes, including a closed box, keeps
    // the document and its changes.
    if (editor->GetModified() &&
        FUi.MessageDlg("Open as", std::string("The document has been modified. Read the file again as ") +
                                      DocumentKindText(kind) + " and lose the changes?",
                       TMsgDlgType::mtConfirmation, mbYes | mbNo) != TModalResult::mrYes)
        return;
    // This sets the chosen kind and starts the reload without asking anything, so the question has
    // to come before it.
    FDocuments->ReloadActiveAs(kind);
}

std::optional<TDocumentKind> TfrmMain::KindOfOpenFilter(const std::string& filter)
{
    // Searching from position 0 matches only at the start: "JSON Lines (*.jsonl)" gives JsonLines,
    // while "JSON files (*.json)" falls through.
    if (filter.rfind("JSON Lines", 0) == 0)
        return TDocumentKind::JsonLines;
    // An empty result names no kind; given to TDocumentTabs::OpenFile, it leaves the choice to the
    // file's name.
    return std::nullopt;
}
