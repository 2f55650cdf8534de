// TfrmJsonEditor: validation against a JSON Schema, the error panel and the moves between errors.
#include <filesystem>

#include <QAction>
#include <QVBoxLayout>

#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/qt/SchemaPanel.h"
#include "editor/schema/SchemaCheck.h"
#include "qt/BusyCursor.h"
#include "settings/Settings.h"

// Finds a schema for the document, has the document checked against it and leads the user from one
// error to the next. UseSchemaOfDocument, called after a load, looks for a path and hands it to
// ValidateAgainstSchemaFile, which sets it on the document and refreshes the panel. A click in the
// panel and the F8 keys both end in RevealNode, and both are ignored while a job runs.
// CreateSchemaPanel has to run before the others, as they use FSchemaPanel without testing it.
void TfrmJsonEditor::CreateSchemaPanel(QVBoxLayout* layout)
{
    FSchemaPanel = new TSchemaPanel(*FDoc, this);
    layout->addWidget(FSchemaPanel);
    connect(FSchemaPanel, &TSchemaPanel::NodeChosen, this, [this](TNodeId node) {
        std::string status;
        if (!Busy() && RevealNode(node, status))
            tree->setFocus(Qt::OtherFocusReason);
    });
    connect(FSchemaPanel, &TSchemaPanel::ErrorsChanged, this, [this] { tree->viewport()->update(); });
    auto* next = new QAction("Next schema error", this);
    next->setObjectName("actNextSchemaError");
    next->setShortcut(QKeySequence(Qt::Key_F8));
    next->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(next, &QAction::triggered, this, [this] { GoToSchemaError(true); });
    auto* previous = new QAction("Previous schema error", this);
    previous->setObjectName("actPreviousSchemaError");
    previous->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8));
    previous->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(previous, &QAction::triggered, this, [this] { GoToSchemaError(false); });
    addAction(next);
    addAction(previous);
}

bool TfrmJsonEditor::ValidateAgainstSchemaFile(const std::string& path, std::string& error)
{
    if (Busy()) {
        error = "The document is busy";
        return false;
    }
    TBusyCursor busy;
    // The panel is refreshed whether the schema was accepted or not, so after a failed call it
    // still follows the document's state.
    const bool ok = FDoc->SetSchemaFile(path, error);
    FSchemaPanel->Refresh();
    return ok;
}

void TfrmJsonEditor::UseSchemaOfDocument()
{
    const TNodeStore& store = FDoc->Store();
    // A large document is validated on the window's thread only when the user asks for it.
    if (store.NodeCount() > TSchemaPanel::AutoRevalidateNodes)
        return;
    const std::string& file = FDoc->FileName();
    // The first source that gives a path wins: the document itself, then the settings for this
    // very file, then the name patterns, which also get the folder of the settings file.
    auto path = SchemaFileNamedByDocument(store, store.RootNode(), file);
    if (!path)
        path = AppSettings.Schemas.ForFile(file);
    if (!path)
        path = SchemaFileForName(AppSettings.Schemas.byPattern, file,
                                 std::filesystem::path(AppSettings.ConfigFileName).parent_path().string());
    if (!path)
        return;
    std::string error;
    if (!ValidateAgainstSchemaFile(*path, error))
        FSchemaPanel->Refresh();
}

void TfrmJsonEditor::GoToSchemaError(bool forward)
{
    if (Busy())
        return;
    // The search starts at the tree's current node, so pressing F8 again goes on from the error
    // last revealed.
    const TNodeId node = FDoc->SchemaCheck().NextErrorNode(FDoc->Store(), tree->CurrentNode(), forward);
    if (node == NoNode)
        return;
    std::string status;
    (void)RevealNode(node, status);
}
