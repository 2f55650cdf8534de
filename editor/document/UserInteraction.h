// How the core asks the user something or tells a refusal: one modal message box with a caption,
// a text, a kind and a set of buttons. The Qt layer shows a real box; tests pass a fake that records.
//
// Results at the boundaries (between the core and the Qt layer, and between modules) follow one
// convention:
// - A question whose answer may be missing answers [[nodiscard]] std::optional<T>: nothing when the
//   user cancelled or the text names no value (IJsonEditorDialogs below, IFileDialogs,
//   FileNameFromDialog, ParseWholeNumber, ReadFilterNumber).
// - An action that can fail answers [[nodiscard]] bool. When the caller tells the user why, the
//   reason comes in a last `std::string& error` parameter, in words fit for a message box and with
//   the system's own words for a system error ("Unable to write file "<path>": No space left on
//   device"): WriteFileReplacing, TAppSettings::WriteSettings. When the callee has told the user
//   itself (through IUserInteraction), false says only that it did not happen (TfrmJsonEditor::LoadFile).
// - No int codes, and no exceptions for expected failures. The JSON reader's and writer's own errors
//   (EJSON, EParserError) and running out of room (std::bad_alloc, the node store's std::length_error)
//   stay exceptions; the command the user started catches them and tells the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class TMsgDlgType { mtInformation, mtWarning, mtError, mtConfirmation };

// Button set of a message box (bit flags).
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbDefaultNo = 1u << 4,  // not a button: No, not Yes, is the default (a question whose Yes loses data)
};
using TMsgDlgButtons = unsigned;

// The button the user chose; mrCancel also when the box was closed without a choice.
enum class TModalResult { mrNone, mrOk, mrCancel, mrYes, mrNo };

class IUserInteraction {
public:
    virtual ~IUserInteraction() = default;
    virtual TModalResult MessageDlg(const std::string& caption, const std::string& text, TMsgDlgType type,
                                    TMsgDlgButtons buttons) = 0;
};

// The document editor's two small dialogs: the change-parent question and the clone count.
class IJsonEditorDialogs {
public:
    virtual ~IJsonEditorDialogs() = default;
    // "Changing parent node type required": the kind chosen (a TJsonKind, jkObject or jkArray), or
    // nothing when the user cancelled.
    [[nodiscard]] virtual std::optional<int32_t> ChangeParentDialog() = 0;
    // "Clone node": the number typed or chosen (0 when it is not a number in the signed 32-bit range),
    // or nothing when the user cancelled.
    [[nodiscard]] virtual std::optional<int32_t> CloneCountDialog() = 0;
};
