// What the widget tests share: the recording user (the core tests' TFakeUi) and file dialogs, a
// temporary folder with its own configuration file, an editor over the fake user, a main window over
// both fakes, and the few ways into the window's documents. A test reaches the window's tabs and
// editors through the helpers here, so that a change of where the window keeps them is made here.
#pragma once

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../core/SharedTestSupport.h"
#include "app/FileDialogs.h"
#include "app/Main.h"
#include "editor/document/JsonDocument.h"
#include "editor/document/UserInteraction.h"
#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/tree/NodePaths.h"
#include "settings/Settings.h"

#include <Qsci/qsciscintilla.h>

// Records the options of every file dialog and answers from a queue; an empty queue cancels.
class TFakeDialogs : public IFileDialogs {
public:
    std::vector<TFileDialogOptions> OpenAsked;
    std::vector<TFileDialogOptions> SaveAsked;
    std::deque<std::optional<std::string>> OpenAnswers;
    std::deque<std::optional<std::string>> SaveAnswers;

    std::deque<std::string> FilterAnswers;  // the open dialog's chosen filter, when the test sets one

    std::optional<std::string> ExecuteOpen(const TFileDialogOptions& options) override
    {
        OpenAsked.push_back(options);
        if (options.SelectedFilter && !FilterAnswers.empty()) {
            *options.SelectedFilter = FilterAnswers.front();
            FilterAnswers.pop_front();
        }
        return Next(OpenAnswers);
    }
    std::optional<std::string> ExecuteSave(const TFileDialogOptions& options) override
    {
        SaveAsked.push_back(options);
        return Next(SaveAnswers);
    }

private:
    static std::optional<std::string> Next(std::deque<std::optional<std::string>>& answers)
    {
        if (answers.empty())
            return std::nullopt;
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

inline std::string WriteTextFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write test file %s", qPrintable(path));
    return path.toStdString();
}

inline QByteArray ReadBytes(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline std::string ToStd(const QString& s)
{
    return s.toStdString();
}

// The reason the document core gives for a file it cannot read as a document ("Cannot read file").
inline std::string DocumentReadFailure(const std::string& path)
{
    return TJsonDocument::ReadDocumentFile(path, nullptr).ReadError;
}

// The reader's refusal of a document file's text ("Text parsing failed").
inline std::string DocumentParseFailure(const std::string& path)
{
    return TJsonDocument::ReadDocumentFile(path, nullptr).ParseError;
}

// The type column's text for a kind, as the core words it (NodeTypeText).
inline QString KindText(TJsonKind kind, bool isFloat = false)
{
    TTreeData data;
    data.Kind = kind;
    data.IsFloat = isFloat;
    return QString::fromStdString(NodeTypeText(data));
}

// The path of the tree's current node in the settings' notation, as the core writes it (GetNodePath).
inline QString CurrentNodePath(TfrmJsonEditor& editor)
{
    return QString::fromStdString(
        GetNodePath(editor.Document().Store(), editor.tree->CurrentNode(), AppSettings.Json.jsonPathFormat));
}

// An edit by the user in the text view.
inline void TypeIntoDocument(TfrmJsonEditor* editor, const char* text = " ")
{
    // The user types on the page "Text"; the text view holds the document's text once it is shown.
    editor->pageControl->setCurrentWidget(editor->tsText);
    editor->synEdit->insert(QString::fromUtf8(text));
}

// Waits until the editor's background job (open, reload, save, filter) has ended.
[[nodiscard]] inline bool WaitForJob(const TfrmJsonEditor* editor, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&] { return !editor->Busy(); }, timeoutMs);
}

// --- The main window's documents -------------------------------------------------------------------

// The tab widget that holds the window's documents, one tab per document.
inline QTabWidget* Tabs(const TfrmMain& window)
{
    return window.pcDocuments;
}

inline QStringList TabCaptions(const TfrmMain& window)
{
    QStringList captions;
    for (int i = 0; i < Tabs(window)->count(); ++i)
        captions << Tabs(window)->tabText(i);
    return captions;
}

inline TfrmJsonEditor* ActiveEditor(const TfrmMain& window)
{
    return window.ActiveEditor();
}

inline TfrmJsonEditor* EditorOfTab(const TfrmMain& window, int tab)
{
    return window.EditorOfTab(tab);
}

// File > Open of `path` without the dialog.
inline void OpenFile(TfrmMain& window, const std::string& path)
{
    window.OpenFile(path);
}

// File > New: a new untitled document.
inline void NewDocument(TfrmMain& window)
{
    window.NewDocument();
}

// The close button of the tab `tab`.
inline void CloseTab(TfrmMain& window, int tab)
{
    window.pcDocumentsCloseTabClicked(tab);
}

// Closes every tab (answering the questions the fake user answers).
inline void CloseAllTabs(TfrmMain& window)
{
    while (Tabs(window)->count() > 0)
        CloseTab(window, 0);
}

// A window after its start-up timer has run: shown, documents of the start opened.
[[nodiscard]] inline bool WaitForStartup(TfrmMain& window)
{
    window.show();
    return QTest::qWaitFor([&] { return window.tmrCheckIfFileChanged->isActive(); }, 5000);
}

// --- Fixtures --------------------------------------------------------------------------------------

// A temporary folder for a test's files and another for its configuration file; AppSettings starts
// from the defaults with its file there (not yet written).
class TTestFolder {
public:
    TTestFolder()
    {
        if (!Dir.isValid() || !FConfigDir.isValid())
            qFatal("cannot make a temporary folder");
        AppSettings = TAppSettings(ConfigFile().toStdString());
    }
    TTestFolder(const TTestFolder&) = delete;
    TTestFolder& operator=(const TTestFolder&) = delete;

    // The documents' folder.
    QTemporaryDir Dir;

    [[nodiscard]] QString ConfigFile() const { return FConfigDir.filePath("treebrace.cfg"); }
    // The path of `name` in the documents' folder.
    [[nodiscard]] std::string Path(const QString& name) const { return Dir.filePath(name).toStdString(); }
    // Writes `bytes` to `name` in the documents' folder; its path.
    std::string Write(const QString& name, const QByteArray& bytes) const { return WriteTextFile(Dir, name, bytes); }

private:
    QTemporaryDir FConfigDir;
};

// One document editor over the fake user, made after the test has set AppSettings as it needs.
struct TEditorFixture {
    TFakeUi Ui;
    TfrmJsonEditor Editor{Ui};
};

// A main window over the fake user and the fake file dialogs, with a temporary folder and
// configuration (TTestFolder). The window is made by Make or Start, after the test has set AppSettings;
// CloseWindow destroys it.
class TMainWindowFixture : public TTestFolder {
public:
    TFakeUi Ui;
    TFakeDialogs Dialogs;

    ~TMainWindowFixture() { FWindow.reset(); }

    // A new window (replacing any earlier one) with the program's arguments after its name; not shown.
    TfrmMain& Make(std::vector<std::string> commandLine = {})
    {
        FWindow.reset();
        FWindow = std::make_unique<TfrmMain>(Ui, Dialogs, std::move(commandLine));
        return *FWindow;
    }
    // A new window, shown, after its start-up (WaitForStartup); false when the start-up did not end.
    [[nodiscard]] bool Start(std::vector<std::string> commandLine = {})
    {
        return WaitForStartup(Make(std::move(commandLine)));
    }
    void CloseWindow() { FWindow.reset(); }

    [[nodiscard]] TfrmMain& Window() const { return *FWindow; }
    [[nodiscard]] TfrmJsonEditor* Editor() const { return ActiveEditor(*FWindow); }
    [[nodiscard]] QTabWidget* Tabs() const { return ::Tabs(*FWindow); }
    [[nodiscard]] QStringList Captions() const { return TabCaptions(*FWindow); }
    // Opens `path` as File > Open does; the active editor afterwards.
    TfrmJsonEditor* Open(const std::string& path)
    {
        OpenFile(*FWindow, path);
        return Editor();
    }
    // Writes `name` with `content`, closes every other tab and opens it; its editor.
    TfrmJsonEditor* OpenOnly(const QString& name, const QByteArray& content)
    {
        CloseAllTabs(*FWindow);
        return Open(Write(name, content));
    }

private:
    std::unique_ptr<TfrmMain> FWindow;
};
