#include "editor/qt/JsonTextPage.h"

#include <algorithm>

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <Qsci/qscilexerjson.h>
#include <Qsci/qsciscintilla.h>

#include "editor/document/TextViewLines.h"
#include "qt/BusyCursor.h"

TJsonTextPage::TJsonTextPage(QWidget* parent) : QWidget(parent)
{
    auto* textLayout = new QVBoxLayout(this);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(0);
    pnlLongLines = new QFrame(this);
    pnlLongLines->setFrameShape(QFrame::StyledPanel);
    auto* noteLayout = new QHBoxLayout(pnlLongLines);
    noteLayout->setContentsMargins(6, 3, 6, 3);
    lblLongLines = new QLabel(pnlLongLines);
    lblLongLines->setWordWrap(true);
    btnEditIndented = new QPushButton("Edit as indented text", pnlLongLines);
    btnEditAsIs = new QPushButton("Edit as it is (slow)", pnlLongLines);
    noteLayout->addWidget(lblLongLines, 1);
    noteLayout->addWidget(btnEditIndented);
    noteLayout->addWidget(btnEditAsIs);
    pnlLongLines->hide();
    connect(btnEditIndented, &QPushButton::clicked, this, &TJsonTextPage::EditIndentedClicked);
    connect(btnEditAsIs, &QPushButton::clicked, this, &TJsonTextPage::EditAsIs);
    textLayout->addWidget(pnlLongLines);
    synEdit = new QsciScintilla(this);
    textLayout->addWidget(synEdit);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    FTextFont = font;
    synEdit->setFont(font);
    synEdit->setMarginsFont(font);
    synEdit->setUtf8(true);
    synEdit->setFrameShape(QFrame::NoFrame);
    synEdit->setMarginType(0, QsciScintilla::NumberMargin);
    synEdit->setMarginLineNumbers(0, true);
    synEdit->setMarginWidth(0, "00000");
    synEdit->setFolding(QsciScintilla::BoxedTreeFoldStyle, 2);
    synEdit->setTabWidth(4);
    synEdit->setIndentationGuides(true);
    synEdit->setBraceMatching(QsciScintilla::SloppyBraceMatch);
    synEdit->setCaretLineVisible(true);
    synEdit->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1);
    synEdit->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);

    FLexer = new QsciLexerJSON(synEdit);
    FLexer->setDefaultFont(font);
    FLexer->setFont(font, -1);
    FLexer->setFoldCompact(false);
    ApplyPalette();
    connect(synEdit, &QsciScintilla::textChanged, this, [this] {
        if (!FSettingText)
            emit TextEdited();
    });
    connect(synEdit, &QsciScintilla::modificationChanged, this, [this](bool modified) {
        if (!modified && !FSettingText)
            emit TypingUndone();
    });
}

namespace {
// A mix of `a` and `b`, `weight` (0..1) of `b`.
QColor Blend(const QColor& a, const QColor& b, double weight)
{
    return QColor::fromRgbF(float(a.redF() * (1 - weight) + b.redF() * weight),
                            float(a.greenF() * (1 - weight) + b.greenF() * weight),
                            float(a.blueF() * (1 - weight) + b.blueF() * weight));
}
}  // namespace

void TJsonTextPage::ApplyPalette()
{
    const QPalette& colours = palette();
    const QColor base = colours.color(QPalette::Base);
    const QColor text = colours.color(QPalette::Text);
    const bool dark = base.lightnessF() < 0.5;

    // Every style on the palette's ground and in its text colour, then the JSON parts in colours that
    // read well on that ground.
    FLexer->setDefaultPaper(base);
    FLexer->setPaper(base, -1);
    FLexer->setDefaultColor(text);
    FLexer->setColor(text, -1);
    // The styles the lexer lists leave out Scintilla's default one, which colours the ground past
    // the lines' ends.
    FLexer->setColor(text, QsciScintillaBase::STYLE_DEFAULT);
    FLexer->setPaper(base, QsciScintillaBase::STYLE_DEFAULT);
    struct TStyleColour {
        int Style;
        QColor Dark;  // on a light ground the lexer's own colours
    };
    const TStyleColour styles[] = {
        {QsciLexerJSON::Number, QColor(0xF7, 0x8C, 0x6C)},
        {QsciLexerJSON::String, QColor(0xC3, 0xE8, 0x8D)},
        {QsciLexerJSON::UnclosedString, QColor(0xFF, 0xFF, 0xFF)},
        {QsciLexerJSON::Property, QColor(0x82, 0xAA, 0xFF)},
        {QsciLexerJSON::EscapeSequence, QColor(0x89, 0xDD, 0xFF)},
        {QsciLexerJSON::CommentLine, QColor(0x8A, 0x9A, 0xA8)},
        {QsciLexerJSON::CommentBlock, QColor(0x8A, 0x9A, 0xA8)},
        {QsciLexerJSON::Operator, QColor(0xD0, 0xD0, 0xD0)},
        {QsciLexerJSON::IRI, QColor(0x89, 0xDD, 0xFF)},
        {QsciLexerJSON::IRICompact, QColor(0xF0, 0x8F, 0xD0)},
        {QsciLexerJSON::Keyword, QColor(0xC7, 0x92, 0xEA)},
        {QsciLexerJSON::KeywordLD, QColor(0xFF, 0xB8, 0x6C)},
        {QsciLexerJSON::Error, QColor(0xFF, 0xFF, 0xFF)},
    };
    for (const TStyleColour& style : styles)
        FLexer->setColor(dark ? style.Dark : FLexer->defaultColor(style.Style), style.Style);
    FLexer->setPaper(dark ? QColor(0x8B, 0x1A, 0x1A) : FLexer->defaultPaper(QsciLexerJSON::Error), QsciLexerJSON::Error);
    if (synEdit->lexer() == FLexer)
        synEdit->setLexer(FLexer);  // the view takes the lexer's new colours
    ApplyViewColours();
}

void TJsonTextPage::ApplyViewColours()
{
    // Setting a lexer resets Scintilla's styles, the margins' ones among them: this runs after each.
    const QPalette& colours = palette();
    const QColor base = colours.color(QPalette::Base);
    const QColor text = colours.color(QPalette::Text);
    const bool dark = base.lightnessF() < 0.5;
    synEdit->setPaper(base);
    synEdit->setColor(text);
    synEdit->setCaretForegroundColor(text);
    synEdit->setCaretLineBackgroundColor(Blend(base, colours.color(QPalette::Highlight), dark ? 0.18 : 0.08));
    synEdit->setSelectionBackgroundColor(colours.color(QPalette::Highlight));
    synEdit->setSelectionForegroundColor(colours.color(QPalette::HighlightedText));
    synEdit->setMarginsBackgroundColor(colours.color(QPalette::Window));
    synEdit->setMarginsForegroundColor(Blend(colours.color(QPalette::Window), colours.color(QPalette::WindowText), 0.6));
    synEdit->setFoldMarginColors(colours.color(QPalette::Window), colours.color(QPalette::Window));
    synEdit->setIndentationGuidesForegroundColor(Blend(base, text, 0.3));
    synEdit->setIndentationGuidesBackgroundColor(base);
    synEdit->setMatchedBraceBackgroundColor(Blend(base, colours.color(QPalette::Highlight), 0.35));
    synEdit->setMatchedBraceForegroundColor(text);
    synEdit->setUnmatchedBraceForegroundColor(dark ? QColor(0xFF, 0x6B, 0x6B) : QColor(0xC0, 0x00, 0x00));

}

void TJsonTextPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && synEdit && FLexer)
        ApplyPalette();
}

void TJsonTextPage::SetContent(const std::string& text, bool readOnly)
{
    FPendingText = text;
    FPendingReadOnly = readOnly;
    FTextPending = true;
    std::string().swap(FWrappedText);
    FWrapped = false;
    pnlLongLines->hide();
    if (synEdit->length() > 0) {
        FSettingText = true;
        synEdit->setReadOnly(false);
        synEdit->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
        synEdit->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
        synEdit->setReadOnly(readOnly);
        FSettingText = false;
    }
}

void TJsonTextPage::Fill()
{
    if (!FTextPending)
        return;
    std::string text;
    text.swap(FPendingText);
    FTextPending = false;
    if (!FPendingReadOnly && HasLongLines(text))
        ShowWrapped(std::move(text));
    else
        PutIntoView(text, FPendingReadOnly);
}

void TJsonTextPage::ShowWrapped(std::string text)
{
    // Display lines as wide as the view, so that reading needs no sideways scrolling.
    const int textWidth = synEdit->viewport()->width() - synEdit->marginWidth(1) - synEdit->marginWidth(2) - 8;
    const int columns = textWidth / std::max(1, QFontMetrics(FTextFont).horizontalAdvance('0'));
    const size_t width = std::clamp<size_t>(size_t(std::max(columns, 0)), MinLongLineDisplayBytes, LongLineDisplayBytes);
    const std::string display = WrappedForDisplay(text, width);
    FWrappedText = std::move(text);
    FWrapped = true;
    PutIntoView(display, true);
    // The display lines are not the text's lines: no line numbers.
    synEdit->setMarginWidth(0, 0);
    const size_t longest = LongestLineBytes(FWrappedText);
    lblLongLines->setText(
        QString("This text has lines too long to edit here without long waits (the longest is %1 bytes). It is shown "
                "wrapped and read-only; the document is unchanged. Edit it in the tree, or here:")
            .arg(QLocale::c().toString(qulonglong(longest))));
    // The indented text comes from the tree, so it is offered only while the tree is the text's. A
    // text that did not parse is marked so only after it went into the view: asked again once the
    // current command is done.
    UpdateIndentedOffered();
    QTimer::singleShot(0, this, [this] {
        if (FWrapped)
            UpdateIndentedOffered();
    });
    pnlLongLines->show();
}

void TJsonTextPage::PutIntoView(const std::string& text, bool readOnly)
{
    FSettingText = true;
    synEdit->setReadOnly(false);
    const bool highlight = !readOnly && text.size() <= MaxHighlightedLength;
    if (highlight && synEdit->lexer() != FLexer)
        synEdit->setLexer(FLexer);
    else if (!highlight && synEdit->lexer())
        synEdit->setLexer(nullptr);
    ApplyViewColours();
    if (!highlight) {
        // Without the lexer the editor's own font applies to the default style.
        synEdit->setFont(FTextFont);
    }
    // Fold points come from the lexer: without it the fold margin would stay empty.
    synEdit->setFolding(highlight ? QsciScintilla::BoxedTreeFoldStyle : QsciScintilla::NoFoldStyle, 2);
    // The bytes go in unchanged, NUL bytes and all; the text is not converted to and from UTF-16.
    synEdit->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    synEdit->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, (unsigned long)text.size(), text.data());
    synEdit->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    synEdit->SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
    // Back to the start without SCI_GOTOPOS: making the caret visible lays out its whole line at once,
    // which for a text of one long line (a string of megabytes) takes seconds before anything shows.
    synEdit->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, 0L);
    synEdit->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 0L);
    synEdit->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, 0L);
    const int lines = synEdit->lines();
    synEdit->setMarginWidth(0, QString(QString::number(lines).size() + 1, QChar('0')));
    synEdit->setReadOnly(readOnly);
    FSettingText = false;
}

std::string TJsonTextPage::Content() const
{
    if (FTextPending)
        return FPendingText;
    if (FWrapped)
        return FWrappedText;
    const long length = synEdit->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const auto* bytes = reinterpret_cast<const char*>(synEdit->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    if (!bytes || length <= 0)
        return {};
    return std::string(bytes, size_t(length));
}

void TJsonTextPage::EditAsIs()
{
    if (!FWrapped)
        return;
    TBusyCursor busy;
    std::string text;
    text.swap(FWrappedText);
    FWrapped = false;
    pnlLongLines->hide();
    PutIntoView(text, false);
}

void TJsonTextPage::UpdateIndentedOffered()
{
    btnEditIndented->setEnabled(!FIndentedOffered || FIndentedOffered());
}
