// The document editor widget: one per document tab, showing the document as a tree and as text.
#pragma once

#include <string>

#include <QWidget>

#include "editor/UserInteraction.h"

class QTabWidget;
class QsciScintilla;
class QsciLexerJSON;

class TfrmJsonEditor : public QWidget {
    Q_OBJECT
public:
    // `ui` shows message boxes and questions (tests pass a fake); it outlives the editor.
    explicit TfrmJsonEditor(IUserInteraction& ui, QWidget* parent = nullptr);
    ~TfrmJsonEditor() override;

    int LoadFile(const std::string& fileName);  // 0 on success, -1 on failure (the user has been told)
    void SetJsonText(const std::string& text);  // replaces the document by the text
    std::string GetJsonText();                  // the document text for saving; may throw EJSON
    [[nodiscard]] bool GetModified() const { return FModified; }
    void ClearModified() { FModified = false; }
    [[nodiscard]] const std::string& GetFileName() const { return FFileName; }
    [[nodiscard]] bool HasFile() const { return FHasFile; }
    void SetFileName(const std::string& name, bool hasFile);
    void ApplySettings();  // re-reads AppSettings

    // Operations inside the editor, public for tests.
    void SetTreeFromText(const std::string& text);
    void SetTextViewText(const std::string& text);
    // Reads a whole file; returns 0 and its bytes in `content`, or -1.
    int ReadFileText(const std::string& fileName, std::string& content);

    [[nodiscard]] bool TreeChanged() const { return FTreeChanged; }
    [[nodiscard]] bool TextChanged() const { return FTextChanged; }
    [[nodiscard]] bool TextTooLarge() const { return FTextTooLarge; }

    // The largest text the text view takes; longer documents show a placeholder there.
    static constexpr size_t MaxTextViewLength = 10485760;

    QTabWidget* pageControl = nullptr;
    QWidget* tsTree = nullptr;
    QWidget* tsText = nullptr;
    QsciScintilla* synEdit = nullptr;

private:
    void FormCreate();
    void pageControlChange(int index);
    void synEditChange();
    void SetSynEditText(const std::string& text);

    IUserInteraction& FUi;
    QsciLexerJSON* FLexer = nullptr;
    bool FModified = false;
    bool FTreeChanged = false;
    bool FTextChanged = false;
    bool FTextTooLarge = false;
    bool FSettingText = false;  // the program is replacing the text of synEdit: not a user edit
    std::string FFileName;
    bool FHasFile = false;
};
