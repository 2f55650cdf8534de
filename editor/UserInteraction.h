// How the core asks the user something or tells a refusal: one modal message box with a caption,
// a text, a kind and a set of buttons. The Qt layer shows a real box; tests pass a fake that records.
#pragma once

#include <cstdint>
#include <string>

enum class TMsgDlgType { mtInformation, mtWarning, mtError, mtConfirmation };

// Button set of a message box (bit flags).
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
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
    // "Changing parent node type required": mrOk with `selectedKind` jkObject or jkArray, or any
    // other result when the user cancelled.
    virtual TModalResult ChangeParentDialog(int32_t& selectedKind) = 0;
    // "Clone node": mrOk with `selectedCount` the number typed or chosen (0 when it is not a number
    // in the signed 32-bit range), or any other result when the user cancelled.
    virtual TModalResult CloneCountDialog(int32_t& selectedCount) = 0;
};
