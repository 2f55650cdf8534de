/*
 * Turns typing, key presses and button clicks in the query row into signals, and shows the status
 * text it is handed; it never runs a query itself. Each edit restarts a single-shot timer, so the
 * query is announced once typing pauses or Enter cuts the wait short. That timer is shared state:
 * while it is active, the text in the field has not been announced yet, and this decides what
 * Enter does. History, status and the enabled state of the result buttons are pushed in from
 * outside.
 */
#include "editor/qt/QueryBar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "qt/QtText.h"

namespace {

QToolButton* BarButton(QWidget* parent, const char* name, const QString& text, QStyle::StandardPixmap icon,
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

}  // namespace

TQueryBar::TQueryBar(QWidget* parent) : QFrame(parent)
{
    setObjectName("pnlQuery");
    setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    auto* lblQuery = new QLabel("Query", this);
    cbQuery = new QComboBox(this);
    cbQuery->setObjectName("cbQuery");
    cbQuery->setEditable(true);
    // Enter must not add entries by itself: the list is filled through SetHistory alone, and
    // setMaxCount keeps it to 20 entries.
    cbQuery->setInsertPolicy(QComboBox::NoInsert);
    cbQuery->setMaxCount(20);
    cbQuery->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbQuery->setMinimumContentsLength(24);
    cbQuery->lineEdit()->setPlaceholderText("$.store.book[?@.price < 10].title");
    cbQuery->lineEdit()->setClearButtonEnabled(true);
    lblQuery->setBuddy(cbQuery);
    btnQueryPrevious = BarButton(this, "btnQueryPrevious", "Previous", QStyle::SP_ArrowUp, "Previous result (Shift+F3)");
    btnQueryNext = BarButton(this, "btnQueryNext", "Next", QStyle::SP_ArrowDown, "Next result (F3)");
    lblQueryCount = new QLabel(this);
    lblQueryCount->setObjectName("lblQueryCount");
    lblQueryCount->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long message must not squeeze the query field: the label takes the room left, and its
    // tooltip holds the whole text.
    lblQueryCount->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblQueryCount->setMinimumWidth(lblQueryCount->fontMetrics().horizontalAdvance("10,000 results"));
    btnShowOnlyResults = new QPushButton("Show only results", this);
    btnShowOnlyResults->setObjectName("btnShowOnlyResults");
    btnCopyResults = new QPushButton("Copy results", this);
    btnCopyResults->setObjectName("btnCopyResults");
    btnQueryClose = BarButton(this, "btnQueryClose", "Close", QStyle::SP_DialogCloseButton, "Close (Escape)");
    row->addWidget(lblQuery);
    // The stretch factors share out the spare width: the query field gets 4 parts and the status
    // label 2, while the buttons keep their own size.
    row->addWidget(cbQuery, 4);
    row->addWidget(btnQueryPrevious);
    row->addWidget(btnQueryNext);
    row->addWidget(lblQueryCount, 2);
    row->addWidget(btnShowOnlyResults);
    row->addWidget(btnCopyResults);
    row->addWidget(btnQueryClose);
    // There are no results before the first query, so the four result buttons start disabled.
    SetResultsUsable(false);

    tmrQuery.setSingleShot(true);
    tmrQuery.setInterval(QueryDelayMs);
    connect(&tmrQuery, &QTimer::timeout, this, &TQueryBar::QueryChanged);
    // Starting a running timer begins its interval again, so keystrokes less than QueryDelayMs
    // apart lead to one QueryChanged. Picking a history entry changes the edit text too and takes
    // the same path.
    connect(cbQuery, &QComboBox::editTextChanged, this, [this] { tmrQuery.start(); });
    connect(btnQueryPrevious, &QToolButton::clicked, this, [this] { emit StepRequested(false); });
    connect(btnQueryNext, &QToolButton::clicked, this, [this] { emit StepRequested(true); });
    connect(btnShowOnlyResults, &QPushButton::clicked, this, &TQueryBar::ShowOnlyResultsRequested);
    connect(btnCopyResults, &QPushButton::clicked, this, &TQueryBar::CopyResultsRequested);
    connect(btnQueryClose, &QToolButton::clicked, this, &TQueryBar::CloseRequested);
    // The filter sits on the line edit because that child, not the combo box, receives the keys
    // typed into the field.
    cbQuery->lineEdit()->installEventFilter(this);
}

std::string TQueryBar::QueryText() const
{
    return ToStdString(cbQuery->currentText());
}

// Refilling the list disturbs the edit field: clear() empties it and the first item added becomes
// current. The typed text is therefore saved first and put back last, and the combo box's signals
// are blocked so that none of this starts tmrQuery and runs the query again.
void TQueryBar::SetHistory(const std::vector<std::string>& history)
{
    const QString text = cbQuery->currentText();
    const QSignalBlocker block(cbQuery);
    cbQuery->clear();
    for (const std::string& query : history)
        cbQuery->addItem(ToQString(query));
    cbQuery->setEditText(text);
}

void TQueryBar::SetStatus(const QString& text, bool problem)
{
    lblQueryCount->setText(text);
    lblQueryCount->setToolTip(text);
    // Starting from the bar's own palette each time drops the failure colour of an earlier status.
    // For a problem, a window lightness below 0.5 counts as a dark theme and gets a light red;
    // otherwise a dark red keeps the text readable.
    QPalette colours = palette();
    if (problem) {
        const bool dark = colours.color(QPalette::Window).lightnessF() < 0.5;
        colours.setColor(QPalette::WindowText, dark ? QColor(0xFF, 0x8A, 0x80) : QColor(0xB0, 0x00, 0x20));
    }
    lblQueryCount->setPalette(colours);
}

void TQueryBar::FocusQuery()
{
    cbQuery->setFocus(Qt::ShortcutFocusReason);
    cbQuery->lineEdit()->selectAll();
}

void TQueryBar::SetResultsUsable(bool usable)
{
    btnQueryPrevious->setEnabled(usable);
    btnQueryNext->setEnabled(usable);
    btnShowOnlyResults->setEnabled(usable);
    btnCopyResults->setEnabled(usable);
}

// Returning true consumes the key, so neither the line edit nor the combo box acts on Escape or
// Enter as well. Other keys and modifier combinations go on to the base class.
bool TQueryBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the numeric keypad carries KeypadModifier; without masking it, that key would
        // not count as unmodified.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
            emit CloseRequested();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
            // An active timer means the text is newer than the last QueryChanged, so Enter
            // announces it at once, and stopping the timer prevents a second run. Otherwise Enter
            // steps to the next result and Shift+Enter to the previous one.
            if (tmrQuery.isActive()) {
                tmrQuery.stop();
                emit QueryChanged();
            } else {
                emit StepRequested(mods == Qt::NoModifier);
            }
            emit QueryAccepted();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
