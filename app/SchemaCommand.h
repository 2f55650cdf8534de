// Tools > "Validate against schema...": picks a schema file for the current document.
#pragma once

class QWidget;
class TfrmJsonEditor;

// Asks for a schema file and validates the editor's document against it; a schema that cannot be
// read or compiled is told in a message box. The choice is remembered for the document's file
// (TSchemaSettings in the configuration file).
void ValidateAgainstChosenSchema(QWidget* parent, TfrmJsonEditor* editor);
