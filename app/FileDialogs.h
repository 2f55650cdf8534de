// How the main window asks the user for a file name: an open and a save dialog with a preset name,
// an initial folder and a filter. The program shows real file dialogs; tests pass a fake that answers.
#pragma once

#include <optional>
#include <string>

struct TFileDialogOptions {
    std::string FileName;    // preset name; a full path also selects the file's folder
    std::string InitialDir;  // folder to start in; empty: the dialog's own choice
    std::string Filter;      // Qt filter text ("JSON files (*.json);;All files (*)"); empty: every file
    bool ConfirmOverwrite = true;  // save dialog only: the dialog itself asks before replacing a file
    std::string* SelectedFilter = nullptr;  // when given, receives the filter chosen (one of Filter's)
};

class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    // The chosen path (UTF-8), or nothing when the user cancelled.
    virtual std::optional<std::string> ExecuteOpen(const TFileDialogOptions& options) = 0;
    virtual std::optional<std::string> ExecuteSave(const TFileDialogOptions& options) = 0;
};
