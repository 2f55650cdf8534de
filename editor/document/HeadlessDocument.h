// A document core for programs without a display (the command-line tool, benchmarks): questions are
// answered with Cancel, there is no clipboard, and refusals are dropped or written to standard error.
#pragma once

#include <cstdio>
#include <string>

#include "editor/document/JsonDocument.h"
#include "editor/document/UserInteraction.h"

class THeadlessUi : public IUserInteraction {
public:
    explicit THeadlessUi(bool reportToStderr) : FReport(reportToStderr) {}
    TModalResult MessageDlg(const std::string& caption, const std::string& text, TMsgDlgType, TMsgDlgButtons) override
    {
        if (FReport)
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return TModalResult::mrCancel;
    }

private:
    bool FReport;
};

class THeadlessDialogs : public IJsonEditorDialogs {
public:
    std::optional<int32_t> ChangeParentDialog() override { return std::nullopt; }
    std::optional<int32_t> CloneCountDialog() override { return std::nullopt; }
};

class THeadlessClipboard : public IClipboard {
public:
    std::string GetText() override { return {}; }
    void SetText(const std::string&) override {}
};

// One editor core as the program has it, minus the widgets.
struct THeadlessDocument {
    explicit THeadlessDocument(bool reportToStderr = false) : Ui(reportToStderr) {}
    THeadlessUi Ui;
    THeadlessDialogs Dialogs;
    THeadlessClipboard Clipboard;
    TJsonDocument Doc{Ui, Dialogs, Clipboard};
};
