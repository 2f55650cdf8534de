/*
 * Lets the user pick a schema file, has the editor validate its document against it, and stores
 * the pairing of document and schema in the settings only if the editor could use the schema.
 */
#include "app/SchemaCommand.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/SchemaPanel.h"
#include "qt/QtText.h"
#include "settings/Settings.h"

void ValidateAgainstChosenSchema(QWidget* parent, TfrmJsonEditor* editor)
{
    if (!editor)
        return;
    const std::string& documentFile = editor->Document().FileName();
    // A document without a file name gives an empty folder, and Qt then starts the dialog in the
    // working directory.
    const QString folder = documentFile.empty() ? QString() : QFileInfo(ToQString(documentFile)).absolutePath();
    const QString path = QFileDialog::getOpenFileName(parent, "Validate against schema", folder,
                                                      "JSON Schema (*.json);;All files (*)");
    if (path.isEmpty())
        return;
    std::string error;
    if (!editor->ValidateAgainstSchemaFile(path.toStdString(), error)) {
        QMessageBox::warning(parent, "Validate against schema", ToQString(error));
        return;
    }
    // The choice is the document file's from now on (the configuration file keeps it).
    if (!documentFile.empty())
        AppSettings.Schemas.Remember(documentFile, path.toStdString());
}
