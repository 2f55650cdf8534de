// The log window.
#include "auxwindows/FormLog.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "qt/QtText.h"

TfrmLog::TfrmLog(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("frmLog");
    setWindowTitle("Log");
    resize(696, 334);

    memo = new QPlainTextEdit(this);
    memo->setObjectName("memo");
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memo->setMaximumBlockCount(int(FLines.Capacity()));
    memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memo->setUndoRedoEnabled(false);
    // The text on the colour of button faces, as a record rather than an input field.
    QPalette palette = memo->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    memo->setPalette(palette);

    pnlBottom = new QFrame(this);
    pnlBottom->setObjectName("pnlBottom");
    pnlBottom->setFixedHeight(38);
    btnClear = new QPushButton("Clear", pnlBottom);
    btnClear->setObjectName("btnClear");
    connect(btnClear, &QPushButton::clicked, this, &TfrmLog::btnClearClick);
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(6, 4, 6, 4);
    bottom->addWidget(btnClear);
    bottom->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(memo, 1);
    layout->addWidget(pnlBottom);
}

TfrmLog::~TfrmLog()
{
    if (FReceiverInstalled)
        SetLogReceiver(std::move(FPreviousReceiver));
}

void TfrmLog::InstallReceiver()
{
    if (FReceiverInstalled)
        return;
    FReceiverInstalled = true;
    FPreviousReceiver = SetLogReceiver([this](std::string_view text) { OnDebugLnEvent(text); });
}

void TfrmLog::OnDebugLnEvent(std::string_view text)
{
    FLines.Append(LogLine(LogTimeStampNow(), text));
    // A hidden window's memo is brought up to date when it is shown.
    if (!FUpdateQueued && isVisible()) {
        FUpdateQueued = true;
        QTimer::singleShot(0, this, &TfrmLog::UpdateMemo);
    }
}

void TfrmLog::UpdateMemo()
{
    FUpdateQueued = false;
    const size_t fresh = FLines.TakeNew();
    if (fresh == 0)
        return;
    QScrollBar* bar = memo->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    if (fresh >= FLines.Count()) {
        // Every line kept is new (a burst, or the first showing): the whole list in one step.
        memo->setPlainText(ToQString(FLines.Joined()));
    } else {
        // The memo drops its oldest lines beyond the cap by itself (maximumBlockCount).
        memo->appendPlainText(ToQString(FLines.Joined(FLines.Count() - fresh)));
    }
    if (atEnd || fresh >= FLines.Count())
        bar->setValue(bar->maximum());
}

void TfrmLog::btnClearClick()
{
    FLines.Clear();
    memo->clear();
}

void TfrmLog::showEvent(QShowEvent* event)
{
    // Centred on the screen at the first showing; later the window stays where the user put it.
    if (!FCentred && screen()) {
        FCentred = true;
        QRect frame = frameGeometry();
        frame.moveCenter(screen()->availableGeometry().center());
        move(frame.topLeft());
    }
    UpdateMemo();
    QWidget::showEvent(event);
}

void TfrmLog::keyPressEvent(QKeyEvent* event)
{
    FormKeyDown(event);
}

void TfrmLog::FormKeyDown(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}
