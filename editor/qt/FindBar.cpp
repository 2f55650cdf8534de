// The find bar and the go-to-path bar.
#include "editor/qt/FindBar.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "qt/QtText.h"

namespace {

// Builds the find bar and the go-to-path bar and turns clicks and keys in their fields into
// signals, leaving the searching to whoever listens. Both bars share the helpers here: one makes
// the icon buttons, one colours a status text, one sorts key presses for the event filters. In the
// find bar a resize or a change of mode leads to PlaceOptions, which moves the options between the
// find row and a row of their own, and then to PlaceCount, which sizes the count for that place.
// FCountWidth links these steps: it is measured from sample texts and must be set before the row's
// width is added up.
QToolButton* ToolButton(QWidget* parent, const char* name, const QString& text, QStyle::StandardPixmap icon,
                        const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

void ShowStatus(QLabel* label, const QString& text, bool problem)
{
    label->setText(text);
    // Starts from the parent's palette, not the label's own, so a failure colour set by an earlier
    // call is gone once a plain status is shown.
    QPalette colours = label->parentWidget()->palette();
    if (problem) {
        // The red follows the background: a window colour of lightness below 0.5 gets the pale
        // red, a lighter one the dark red, so the text stays readable in both themes.
        const bool dark = colours.color(QPalette::Window).lightnessF() < 0.5;
        colours.setColor(QPalette::WindowText, dark ? QColor(0xFF, 0x8A, 0x80) : QColor(0xB0, 0x00, 0x20));
    }
    label->setPalette(colours);
}

// Enter / Shift+Enter and Escape in a field of a bar.
enum class TFieldKey { None, Enter, ShiftEnter, Escape };

// Sorts an event for the event filters of both bars. Anything but a key press, and any key or
// modifier not listed here, gives None, which lets the field handle it as usual; Ctrl+Enter is one
// such case.
TFieldKey FieldKey(QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return TFieldKey::None;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)
        return TFieldKey::Escape;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // The Enter key of the numeric keypad carries KeypadModifier; without masking it out, that
        // key would match neither case below.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::NoModifier)
            return TFieldKey::Enter;
        if (mods == Qt::ShiftModifier)
            return TFieldKey::ShiftEnter;
    }
    return TFieldKey::None;
}

}  // namespace

// Inserts commas from the right, so the positions still to come are not shifted by those already
// placed. 1234567 has 7 digits: a comma at 4 gives "1234,567", then one at 1 gives "1,234,567".
// The loop stops at 0, so 118093 gets no leading comma.
QString GroupedNumber(uint64_t value)
{
    std::string digits = std::to_string(value);
    for (int i = int(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(size_t(i), 1, ',');
    return ToQString(digits);
}

// --- The find bar -------------------------------------------------------------------------------------

TFindBar::TFindBar(QWidget* parent) : QFrame(parent)
{
    setObjectName("pnlFind");
    setFrameShape(QFrame::StyledPanel);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 3, 6, 3);
    rows->setSpacing(3);

    auto* findRow = new QHBoxLayout;
    auto* lblFind = new QLabel("Find", this);
    edFind = new QLineEdit(this);
    edFind->setObjectName("edFind");
    edFind->setClearButtonEnabled(true);
    lblFind->setBuddy(edFind);
    btnFindPrevious = ToolButton(this, "btnFindPrevious", "Previous", QStyle::SP_ArrowUp, "Previous match (Shift+F3)");
    btnFindNext = ToolButton(this, "btnFindNext", "Next", QStyle::SP_ArrowDown, "Next match (F3)");
    // The options sit in the find row while the bar is wide enough for them and a usable field, and in a
    // row of their own below it otherwise (see resizeEvent), so no caption is ever cut short.
    pnlFindOptions = new QWidget(this);
    auto* optionsRow = new QHBoxLayout(pnlFindOptions);
    optionsRow->setContentsMargins(0, 0, 0, 0);
    chbFindCaseSensitive = new QCheckBox("case sensitive", pnlFindOptions);
    chbFindWholeText = new QCheckBox("whole text", pnlFindOptions);
    chbFindRegularExpression = new QCheckBox("regular expression", pnlFindOptions);
    cbFindSearchIn = new QComboBox(pnlFindOptions);
    // Options() casts the index of the chosen entry to TFindScope, so the order of these entries
    // must stay in step with the values of that enum.
    cbFindSearchIn->addItems({"node names and values", "node names only", "node values only"});
    optionsRow->addWidget(chbFindCaseSensitive);
    optionsRow->addWidget(chbFindWholeText);
    optionsRow->addWidget(chbFindRegularExpression);
    optionsRow->addWidget(cbFindSearchIn);
    optionsRow->addStretch(1);
    // The hard minimum is 8 letters wide; PlaceOptions asks for 16 before it lets the options
    // share the row, so they move out well before the field gets this narrow.
    edFind->setMinimumWidth(edFind->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 8);
    lblFindCount = new QLabel(this);
    lblFindCount->setObjectName("lblFindCount");
    btnFindClose = ToolButton(this, "btnFindClose", "Close", QStyle::SP_DialogCloseButton, "Close (Escape)");
    findRow->addWidget(lblFind);
    findRow->addWidget(edFind, 1);
    findRow->addWidget(btnFindPrevious);
    findRow->addWidget(btnFindNext);
    findRow->addWidget(pnlFindOptions);
    findRow->addWidget(lblFindCount);
    findRow->addWidget(btnFindClose);
    rows->addLayout(findRow);
    // These pointers must be set before FitCountWidth, which reaches PlaceCount, and that asks
    // FRows where the options are.
    FFindRow = findRow;
    FFindLabel = lblFind;
    FRows = rows;
    FitCountWidth();

    pnlReplace = new QWidget(this);
    auto* replaceRow = new QHBoxLayout(pnlReplace);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    auto* lblReplace = new QLabel("Replace", pnlReplace);
    edReplace = new QLineEdit(pnlReplace);
    edReplace->setObjectName("edReplace");
    lblReplace->setBuddy(edReplace);
    btnReplace = new QPushButton("Replace", pnlReplace);
    btnReplaceAll = new QPushButton("Replace all", pnlReplace);
    replaceRow->addWidget(lblReplace);
    replaceRow->addWidget(edReplace, 1);
    replaceRow->addWidget(btnReplace);
    replaceRow->addWidget(btnReplaceAll);
    replaceRow->addStretch(0);
    rows->addWidget(pnlReplace);
    pnlReplace->hide();
    // The two labels line up.
    lblReplace->setMinimumWidth(std::max(lblFind->sizeHint().width(), lblReplace->sizeHint().width()));
    // The find label may now be wider than its size hint, which is why PlaceOptions takes the
    // larger of hint and minimum width.
    lblFind->setMinimumWidth(lblReplace->minimumWidth());

    setTabOrder(edFind, edReplace);
    // Both fields share one filter, so Enter in the replace field also finds the next match;
    // replacing is asked for only through the two buttons.
    edFind->installEventFilter(this);
    edReplace->installEventFilter(this);
    // The lambdas are needed because clicked carries a bool of its own, the checked state.
    // Connected directly, it would arrive as `forward` and be false for both buttons.
    connect(btnFindPrevious, &QToolButton::clicked, this, [this] { emit FindRequested(false); });
    connect(btnFindNext, &QToolButton::clicked, this, [this] { emit FindRequested(true); });
    connect(btnFindClose, &QToolButton::clicked, this, &TFindBar::CloseRequested);
    connect(btnReplace, &QPushButton::clicked, this, &TFindBar::ReplaceRequested);
    connect(btnReplaceAll, &QPushButton::clicked, this, &TFindBar::ReplaceAllRequested);
    connect(edFind, &QLineEdit::textChanged, this, &TFindBar::OptionsChanged);
    for (QCheckBox* box : {chbFindCaseSensitive, chbFindWholeText, chbFindRegularExpression})
        connect(box, &QCheckBox::toggled, this, &TFindBar::OptionsChanged);
    connect(cbFindSearchIn, &QComboBox::currentIndexChanged, this, &TFindBar::OptionsChanged);
}

// Entering tree mode hides the replace row, but leaving it does not bring the row back;
// SetReplaceVisible has to be called after the switch.
void TFindBar::SetTreeMode(bool tree)
{
    FTreeMode = tree;
    cbFindSearchIn->setVisible(tree);
    chbFindWholeText->setText(tree ? "whole text" : "whole word");
    if (tree)
        pnlReplace->hide();
    // Hiding or showing the list and changing the caption alter the width the options need, so
    // their place is worked out again without waiting for a resize.
    PlaceOptions(width());
}

bool TFindBar::OptionsOnOwnRow() const
{
    // indexOf looks only at the layout's direct items. While the options sit in the nested find
    // row it returns -1, so the layout itself records the state and no separate flag can drift
    // from it.
    return FRows->indexOf(pnlFindOptions) >= 0;
}

// Adds up the width of a single row holding everything and compares it with the bar. If the sum is
// 900, a bar of 899 puts the options below and one of 900 keeps them beside the field.
void TFindBar::PlaceOptions(int barWidth)
{
    // The width the find row takes with the options in it and the field at a comfortable width.
    const int comfortableField = edFind->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 16;
    int oneRow = FRows->contentsMargins().left() + FRows->contentsMargins().right() + comfortableField;
    // Starts at 1 for the find field, whose width is already in the sum. With all six other
    // widgets shown there are 7 items and so 6 gaps.
    int items = 1;
    for (QWidget* widget : std::initializer_list<QWidget*>{FFindLabel, btnFindPrevious, btnFindNext,
                                                           pnlFindOptions, lblFindCount, btnFindClose}) {
        if (widget && !widget->isHidden()) {
            // The count enters with its reserved width, not its size hint; otherwise a longer or
            // shorter status could move the options to another row.
            oneRow += widget == lblFindCount ? FCountWidth
                                             : std::max(widget->sizeHint().width(), widget->minimumWidth());
            ++items;
        }
    }
    oneRow += FFindRow->spacing() * (items - 1);
    const bool ownRow = barWidth < oneRow;
    // Nothing is touched while the place stays the same, so an ordinary resize does not rebuild
    // the layouts.
    if (ownRow == OptionsOnOwnRow())
        return;
    if (ownRow) {
        FFindRow->removeWidget(pnlFindOptions);
        // Position 1 is between the find row at 0 and the replace row.
        FRows->insertWidget(1, pnlFindOptions);
    } else {
        FRows->removeWidget(pnlFindOptions);
        // Goes in just before the count, which restores the order the constructor set up.
        FFindRow->insertWidget(FFindRow->indexOf(lblFindCount), pnlFindOptions);
    }
    PlaceCount();
}

// Measures the sample texts in the label's present font and reserves the widest. A new status text
// that is longer than these belongs in the list, or it will wrap beside the options.
void TFindBar::FitCountWidth()
{
    // The widest of what the count shows while a search goes on: a count with its wrap-around note.
    const QString most = GroupedNumber(99'999'999);
    const QStringList texts = {most + " of " + most + " (continued from the bottom)",
                               "counting... 99% (continued from the bottom)", most + " matches", "Replaced " + most,
                               "No matches"};
    const QFontMetrics metrics = lblFindCount->fontMetrics();
    int width = 0;
    for (const QString& text : texts)
        width = std::max(width, metrics.horizontalAdvance(text));
    const QMargins margins = lblFindCount->contentsMargins();
    // QLabel's margin applies on both sides, hence twice.
    FCountWidth = width + margins.left() + margins.right() + 2 * lblFindCount->margin();
    PlaceCount();
}

void TFindBar::PlaceCount()
{
    if (!OptionsOnOwnRow()) {
        // Beside the options the count keeps one width whatever it says, so that the options never
        // move as it changes; a longer message (an error) wraps within that width.
        lblFindCount->setWordWrap(true);
        // Sets both the minimum and the maximum width, so the other branch has to replace both to
        // let the label grow again.
        lblFindCount->setFixedWidth(FCountWidth);
    } else {
        // Under the options' own row the count may take what the field leaves.
        lblFindCount->setWordWrap(false);
        lblFindCount->setMinimumWidth(lblFindCount->fontMetrics().horizontalAdvance("0,000,000 of 0,000,000"));
        lblFindCount->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void TFindBar::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // The reserved width is in pixels of the old font and must be measured again. The null check
    // covers a font change that arrives before the constructor has made the label.
    if (event->type() == QEvent::FontChange && lblFindCount)
        FitCountWidth();
}

void TFindBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    PlaceOptions(event->size().width());
}

void TFindBar::SetReplaceVisible(bool visible)
{
    // In tree mode a request to show the row is dropped, not remembered for a later switch to text
    // mode.
    pnlReplace->setHidden(!visible || FTreeMode);
}

// Reads the controls afresh on each call. In text mode WholeText carries the "whole word" box, and
// Scope still reflects the hidden list.
TFindOptions TFindBar::Options() const
{
    TFindOptions options;
    options.Text = ToStdString(edFind->text());
    options.CaseSensitive = chbFindCaseSensitive->isChecked();
    options.WholeText = chbFindWholeText->isChecked();
    options.RegularExpression = chbFindRegularExpression->isChecked();
    // A combo box without a selection has index -1, which the clamp turns into 0, the first entry.
    options.Scope = TFindScope(std::clamp(cbFindSearchIn->currentIndex(), 0, 2));
    return options;
}

void TFindBar::SetStatus(const QString& text, bool problem)
{
    ShowStatus(lblFindCount, text, problem);
}

void TFindBar::FocusFind()
{
    edFind->setFocus(Qt::ShortcutFocusReason);
    edFind->selectAll();
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event)
{
    switch (FieldKey(event)) {
    case TFieldKey::Enter:
        emit FindRequested(true);
        // Returning true keeps the key from the field and from any further handling.
        return true;
    case TFieldKey::ShiftEnter:
        emit FindRequested(false);
        return true;
    case TFieldKey::Escape:
        emit CloseRequested();
        return true;
    case TFieldKey::None:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

// --- The go-to-path bar -------------------------------------------------------------------------------

TGoToPathBar::TGoToPathBar(QWidget* parent) : QFrame(parent)
{
    setObjectName("pnlGoToPath");
    setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    auto* lblPath = new QLabel("Go to path", this);
    edPath = new QLineEdit(this);
    edPath->setObjectName("edPath");
    edPath->setClearButtonEnabled(true);
    edPath->setPlaceholderText("$.a[0].b   $['a'][0]['b']   root[\"a\"][0][\"b\"]   /a/0/b");
    lblPath->setBuddy(edPath);
    btnGoToPath = new QPushButton("Go", this);
    lblGoToPathStatus = new QLabel(this);
    lblGoToPathStatus->setObjectName("lblGoToPathStatus");
    // Lets the user select the message with the mouse and copy it.
    lblGoToPathStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnGoToPathClose = ToolButton(this, "btnGoToPathClose", "Close", QStyle::SP_DialogCloseButton, "Close (Escape)");
    row->addWidget(lblPath);
    row->addWidget(edPath, 2);
    row->addWidget(btnGoToPath);
    row->addWidget(lblGoToPathStatus, 3);
    row->addWidget(btnGoToPathClose);
    edPath->installEventFilter(this);
    connect(btnGoToPath, &QPushButton::clicked, this, &TGoToPathBar::GoRequested);
    connect(btnGoToPathClose, &QToolButton::clicked, this, &TGoToPathBar::CloseRequested);
    // Any edit of the path clears the status, so a message about the previous path does not stand
    // beside a new one.
    connect(edPath, &QLineEdit::textChanged, this, [this] { SetStatus({}); });
}

void TGoToPathBar::SetStatus(const QString& text, bool problem)
{
    ShowStatus(lblGoToPathStatus, text, problem);
}

void TGoToPathBar::FocusPath()
{
    edPath->setFocus(Qt::ShortcutFocusReason);
    edPath->selectAll();
}

bool TGoToPathBar::eventFilter(QObject* watched, QEvent* event)
{
    switch (FieldKey(event)) {
    case TFieldKey::Enter:
    // A path has no direction, so Shift+Enter does the same as Enter here.
    case TFieldKey::ShiftEnter:
        emit GoRequested();
        return true;
    case TFieldKey::Escape:
        emit CloseRequested();
        return true;
    case TFieldKey::None:
        break;
    }
    return QFrame::eventFilter(watched, event);
}
