// TfrmMain: Tools > Compare with... and Tools > Apply patch...
#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QTabWidget>

#include "app/FileNames.h"
#include "app/Main.h"
#include "base/FileBytes.h"
#include "editor/qt/CompareView.h"
#include "json/JsonErrors.h"
#include "qt/QtText.h"

namespace {

const char* const CompareCaption = "Compare with";
const char* const PatchCaption = "Apply patch";

QString DocumentCaption(const TfrmJsonEditor* editor)
{
    return TabText(LastPathComponent(editor->GetFileName()));
}

}  // namespace

// Offers the other open editors and, last, a file. The tab or the file picked goes to
// CompareActiveWithTab or CompareActiveWithFile, which look up the active editor again themselves.
void TfrmMain::miCompareWithClick()
{
    TfrmJsonEditor* active = ActiveEditor();
    if (!active || active->Busy())
        return;
    QStringList choices;
    // Runs parallel to choices: tabs[n] is the tab index behind choices[n]. The active editor and
    // tabs without an editor are skipped, so the two numberings differ: with the active document
    // in tab 0 and editors in tabs 1 and 2, choices 0 and 1 stand for tabs 1 and 2.
    std::vector<int> tabs;
    for (int i = 0; i < pcDocuments->count(); ++i) {
        const TfrmJsonEditor* editor = EditorOfTab(i);
        if (editor && editor != active) {
            choices << pcDocuments->tabText(i);
            tabs.push_back(i);
        }
    }
    const QString file = "A file...";
    choices << file;
    bool ok = false;
    const QString choice = QInputDialog::getItem(this, CompareCaption, "Compare " + DocumentCaption(active) + " with:",
                                                 choices, 0, false, &ok);
    if (!ok)
        return;
    const qsizetype at = choices.indexOf(choice);
    // The file entry was added after the last tab and has no counterpart in tabs. With two other
    // editors it sits at 2, which fails 2 < 2 and falls through to the file dialog.
    if (at >= 0 && size_t(at) < tabs.size()) {
        CompareActiveWithTab(tabs[size_t(at)]);
        return;
    }
    TFileDialogOptions options;
    options.Filter = "JSON files (*.json);;All files (*)";
    if (const std::optional<std::string> path = FDialogs.ExecuteOpen(options))
        CompareActiveWithFile(*path);
}

TfrmCompare* TfrmMain::CompareActiveWithTab(int tabIndex)
{
    TfrmJsonEditor* left = ActiveEditor();
    TfrmJsonEditor* right = EditorOfTab(tabIndex);
    // The list of choices does not leave out busy editors, so picking one ends here with nullptr
    // and no tab is added.
    if (!left || !right || left->Busy() || right->Busy())
        return nullptr;
    auto comparison = std::make_unique<TDocumentComparison>(left->Document(), right->Document());
    auto* view = new TfrmCompare(left, right, std::move(comparison), DocumentCaption(left), DocumentCaption(right),
                                 pcDocuments);
    const int index = pcDocuments->addTab(view, DocumentCaption(left) + " ↔ " + DocumentCaption(right));
    // addTab leaves the current tab as it was, so the comparison has to be brought to the front
    // explicitly.
    pcDocuments->setCurrentIndex(index);
    return view;
}

TfrmCompare* TfrmMain::CompareActiveWithFile(const std::string& path)
{
    TfrmJsonEditor* left = ActiveEditor();
    if (!left || left->Busy())
        return nullptr;
    std::string error;
    // Stays null on every failure, which is the one thing tested below: an exception leaves it
    // unset and fills error here, otherwise the message is the text WithFile put there.
    std::unique_ptr<TDocumentComparison> comparison;
    try {
        comparison = TDocumentComparison::WithFile(left->Document(), path, error);
    } catch (const EParserError& e) {
        error = "The file \"" + path + "\" is not valid JSON: " + e.what();
    } catch (const EJSON& e) {
        error = "The file \"" + path + "\" is not valid JSON: " + e.what();
    }
    if (!comparison) {
        FUi.MessageDlg(CompareCaption, error, TMsgDlgType::mtError, mbOK);
        return nullptr;
    }
    const QString fileCaption = TabText(LastPathComponent(path));
    // The right side is a file read for this comparison and has no editor, hence the null.
    auto* view = new TfrmCompare(left, nullptr, std::move(comparison), DocumentCaption(left), fileCaption, pcDocuments);
    const int index = pcDocuments->addTab(view, DocumentCaption(left) + " ↔ " + fileCaption);
    // The caption holds just the last part of the path; the tooltip tells files of the same name
    // apart.
    pcDocuments->setTabToolTip(index, DisplayFileName(path));
    pcDocuments->setCurrentIndex(index);
    return view;
}

// Both sources end as one string given to ApplyPatchToActive, which reports a failed patch itself.
void TfrmMain::miApplyPatchClick()
{
    TfrmJsonEditor* active = ActiveEditor();
    if (!active || active->Busy())
        return;
    const QString fromFile = "From a file...";
    const QString fromClipboard = "From the clipboard";
    bool ok = false;
    const QString choice = QInputDialog::getItem(
        this, PatchCaption, "Apply a JSON Patch or a JSON Merge Patch to " + DocumentCaption(active) + ":",
        {fromFile, fromClipboard}, 0, false, &ok);
    if (!ok)
        return;
    if (choice == fromClipboard) {
        ApplyPatchToActive(ToStdString(QApplication::clipboard()->text()));
        return;
    }
    TFileDialogOptions options;
    options.Filter = "JSON files (*.json);;All files (*)";
    const std::optional<std::string> path = FDialogs.ExecuteOpen(options);
    if (!path)
        return;
    std::string text;
    // ReadFileBytes returns the error text, empty on success. An empty file is therefore no read
    // error and goes on as an empty patch.
    if (std::string error = ReadFileBytes(*path, text); !error.empty()) {
        FUi.MessageDlg(PatchCaption, "Unable to read file \"" + *path + "\": " + error, TMsgDlgType::mtError, mbOK);
        return;
    }
    ApplyPatchToActive(text);
}

bool TfrmMain::ApplyPatchToActive(const std::string& patchText)
{
    TfrmJsonEditor* active = ActiveEditor();
    if (!active)
        return false;
    std::string error;
    if (!active->ApplyPatch(patchText, error)) {
        FUi.MessageDlg(PatchCaption, "The patch was not applied. \n" + error, TMsgDlgType::mtError, mbOK);
        return false;
    }
    // Reached only when the patch went in; a refused one has returned above without a refresh.
    UpdateEditActions();
    return true;
}
