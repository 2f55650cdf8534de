// TJsonDocument: validation against a JSON Schema (editor/schema/).
#include "editor/document/JsonDocument.h"

// Ties a schema check to the document's tree: accepting a schema file validates at once, and cells
// then ask for the messages at their node.
bool TJsonDocument::SetSchemaFile(const std::string& path, std::string& error)
{
    TSchemaOptions options;
    if (!FSchemaCheck.SetSchemaFile(path, options, error))
        return false;
    ValidateSchema();
    return true;
}

void TJsonDocument::ClearSchema()
{
    FSchemaCheck.ClearSchema();
}

void TJsonDocument::ValidateSchema()
{
    if (!FSchemaCheck.HasSchema())
        return;
    const TNodeId root = FStore.RootNode();
    // Without a root node there is nothing to validate, so Forget replaces the validation.
    if (root == NoNode) {
        FSchemaCheck.Forget();
        return;
    }
    FSchemaCheck.Validate(FStore, root);
}

std::string TJsonDocument::CellErrorText(TNodeId node) const
{
    return FSchemaCheck.MessagesAt(node);
}
