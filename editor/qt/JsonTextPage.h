// The editor's page "Text": the document's text in QScintilla with line numbers, folding and JSON
// colours, filled only when the page is shown, and a text with lines too long to edit shown wrapped
// and read-only under a note until the user chooses how to edit it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <QFont>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QsciLexerJSON;
class QsciScintilla;

class TJsonTextPage : public QWidget {
    Q_OBJECT
public:
    // Texts longer than this are shown without the lexer's colours and folding.
    static constexpr size_t MaxHighlightedLength = 2 * 1024 * 1024;

    explicit TJsonTextPage(QWidget* parent = nullptr);

    QsciScintilla* synEdit = nullptr;
    // The note over a text shown wrapped, with its two ways to edit.
    QFrame* pnlLongLines = nullptr;
    QLabel* lblLongLines = nullptr;
    QPushButton* btnEditIndented = nullptr;
    QPushButton* btnEditAsIs = nullptr;

    // Replaces the whole text; not a user edit. The text waits until Fill (the page shown): opening a
    // document and changing pages on the tree cost no layout of text. The old text leaves QScintilla
    // at once, so only one copy is held. `readOnly` for a placeholder.
    void SetContent(const std::string& text, bool readOnly);
    // Puts a waiting text into QScintilla (wrapped when it has long lines and may be edited).
    void Fill();
    // The text: the waiting one, the one shown wrapped, or QScintilla's own.
    [[nodiscard]] std::string Content() const;
    [[nodiscard]] bool Pending() const { return FTextPending; }
    [[nodiscard]] bool Wrapped() const { return FWrapped; }
    // Shows the wrapped text as it is, editable ("Edit as it is").
    void EditAsIs();
    // Whether "Edit as indented text" is offered: asked when a text is shown wrapped, and again once
    // the current command is done.
    void SetIndentedOffered(std::function<bool()> offered) { FIndentedOffered = std::move(offered); }
    // The colours of the palette, the lexer's included (also on every palette change).
    void ApplyPalette();

signals:
    // The user changed the text.
    void TextEdited();
    // The user's typing was undone back to the text the program put there.
    void TypingUndone();
    void EditIndentedClicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    void ApplyViewColours();
    void PutIntoView(const std::string& text, bool readOnly);
    void ShowWrapped(std::string text);
    void UpdateIndentedOffered();

    QsciLexerJSON* FLexer = nullptr;
    QFont FTextFont;
    std::function<bool()> FIndentedOffered;
    bool FSettingText = false;  // the program is replacing the text: not a user edit
    std::string FPendingText;
    bool FTextPending = false;
    bool FPendingReadOnly = false;
    // The wrapped display: the text as it is, while QScintilla shows it cut into display lines.
    std::string FWrappedText;
    bool FWrapped = false;
};
