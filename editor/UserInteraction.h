// How the core asks the user something or tells a refusal: one modal message box with a caption,
// a text, a kind and a set of buttons. The Qt layer shows a real box; tests pass a fake that records.
#pragma once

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
