// The about box.
#include "auxwindows/FormAbout.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "TreebraceVersion.h"
#include "qt/QtText.h"

namespace {

// Load fills a local record and the caller gets its own copy, so nothing is shared between two
// boxes made this way.
TVersionInfo RunningProgramVersion()
{
    TVersionInfo info;
    info.Load();
    return info;
}

// The raw string keeps its line breaks as typed. Each paragraph is one long line here, and the
// memo wraps it to its own width.
const char* const Notices = R"(Treebrace
Copyright (C) 2026 The Treebrace developers.

Treebrace is free software: you can redistribute it and/or modify it under the terms of the GNU General Public License as published by the Free Software Foundation, either version 3 of the License, or (at your option) any later version. It is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the GNU General Public License for more details: https://www.gnu.org/licenses/gpl-3.0.html

Qt
Copyright (C) The Qt Company Ltd. and other contributors.
Treebrace uses the Qt libraries (Qt Core, Qt GUI, Qt Widgets, Qt Print Support) under the GNU Lesser General Public License version 3 (https://www.gnu.org/licenses/lgpl-3.0.html). The Qt libraries are linked dynamically; their source code is available from https://download.qt.io/ and from your distribution.

QScintilla
Copyright (C) Riverbank Computing Limited.
Treebrace uses QScintilla, the Qt port of the Scintilla editing component, under the GNU General Public License version 3 (https://www.gnu.org/licenses/gpl-3.0.html). Its source code is available from https://www.riverbankcomputing.com/software/qscintilla/ and from your distribution.

Scintilla
Copyright 1998-2021 by Neil Hodgson <neilh@scintilla.org>. All Rights Reserved.
Permission to use, copy, modify, and distribute this software and its documentation for any purpose and without fee is hereby granted, provided that the above copyright notice appear in all copies and that both that copyright notice and this permission notice appear in supporting documentation.
NEIL HODGSON DISCLAIMS ALL WARRANTIES WITH REGARD TO THIS SOFTWARE, INCLUDING ALL IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS, IN NO EVENT SHALL NEIL HODGSON BE LIABLE FOR ANY SPECIAL, INDIRECT OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER IN AN ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF OR IN CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE.)";

}  // namespace

// Delegates all the work to the other constructor. The temporary record lives until that call
// ends, which is enough because FormCreate turns it into label texts and keeps no reference.
TfrmAbout::TfrmAbout(QWidget* parent) : TfrmAbout(RunningProgramVersion(), parent) {}

TfrmAbout::TfrmAbout(const TVersionInfo& versionInfo, QWidget* parent) : QDialog(parent)
{
    setObjectName("frmAbout");
    setWindowTitle("About");
    // Fixed size: no resizing, no help or maximize buttons, only the close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(544, 364);
    // Read only at click time, so a replacement assigned after construction takes effect.
    OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    Image = new QLabel(this);
    Image->setObjectName("Image");
    Image->setFixedSize(66, 66);
    Image->setAlignment(Qt::AlignCenter);
    const QIcon icon(":/icons/treebrace.png");
    Image->setPixmap(icon.isNull() ? QApplication::windowIcon().pixmap(64, 64) : icon.pixmap(64, 64));

    lblAppName = new QLabel(this);
    lblAppName->setObjectName("lblAppName");
    QFont bold = lblAppName->font();
    bold.setBold(true);
    // Relative to the label's own font, so it follows the desktop's setting: 10 points become
    // 12.5, which the floating-point size keeps.
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    lblAppName->setFont(bold);
    lblBuildTimestamp = new QLabel(this);
    lblBuildTimestamp->setObjectName("lblBuildTimestamp");
    lblBuildType = new QLabel(this);
    lblBuildType->setObjectName("lblBuildType");
    lblInfo = new QLabel("JSON editor", this);
    lblInfo->setObjectName("lblInfo");
    lblCopyright = new QLabel("Copyright (C) 2026 The Treebrace developers", this);
    lblCopyright->setObjectName("lblCopyright");
    lblUrl = new QLabel(TREEBRACE_HOMEPAGE_URL, this);
    lblUrl->setObjectName("lblUrl");
    // Plain text keeps the address from being read as markup; lblUrlClick opens exactly what the
    // label shows.
    lblUrl->setTextFormat(Qt::PlainText);
    QFont underlined = lblUrl->font();
    underlined.setUnderline(true);
    lblUrl->setFont(underlined);
    QPalette blue = lblUrl->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    lblUrl->setPalette(blue);
    lblUrl->setCursor(Qt::PointingHandCursor);
    // A plain-text label has no click signal, so eventFilter watches its mouse events and calls
    // lblUrlClick.
    lblUrl->installEventFilter(this);

    memoLicenses = new QPlainTextEdit(this);
    memoLicenses->setObjectName("memoLicenses");
    memoLicenses->setReadOnly(true);
    // 528 is the box's 544 less the two side margins of 8. In height, 364 less both margins, the
    // memo's 234 and two gaps of 6 leaves 102 for the top and button rows; changing one size means
    // checking the others.
    memoLicenses->setFixedSize(528, 234);
    memoLicenses->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoLicenses->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    btnOk = new QPushButton("OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &TfrmAbout::btnOkClick);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(12);
    // The name has a larger font than its neighbours; aligning baselines makes the three texts
    // stand on one line.
    nameRow->addWidget(lblAppName, 0, Qt::AlignBaseline);
    nameRow->addWidget(lblBuildTimestamp, 0, Qt::AlignBaseline);
    nameRow->addWidget(lblBuildType, 0, Qt::AlignBaseline);
    nameRow->addStretch();
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addLayout(nameRow);
    texts->addWidget(lblInfo);
    texts->addWidget(lblCopyright);
    // Left alignment keeps the label as wide as its text. Without it the layout would stretch the
    // label, and the hand cursor and click area would cover the empty space beside the address.
    texts->addWidget(lblUrl, 0, Qt::AlignLeft);
    texts->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(Image, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnOk);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addLayout(top);
    layout->addWidget(memoLicenses);
    layout->addLayout(bottom);

    // Runs after the widgets exist, since findChildren sees only those present. It searches all
    // levels, so inner parts of the memo are covered too. A control added later needs the filter
    // installed separately, or Escape pressed there bypasses FormKeyDown. lblUrl already has it.
    for (QWidget* child : findChildren<QWidget*>())
        if (child != lblUrl)
            child->installEventFilter(this);

    FormCreate(versionInfo);
}

// Must come after the widgets are created, as it writes straight into them. A file version of 1,
// 2, 3, 4 is shown as "Treebrace 1.2.3".
void TfrmAbout::FormCreate(const TVersionInfo& versionInfo)
{
    lblAppName->setText(ToQString("Treebrace " + VersionText(versionInfo.FixedInfo())));
    lblBuildTimestamp->setText(ToQString("Built " + versionInfo.BuildTime()));
    lblBuildType->setText(ToQString(versionInfo.BuildType()));
    memoLicenses->setPlainText(NoticesText());
}

// Static, so the text can be had without building a box.
QString TfrmAbout::NoticesText()
{
    return ToQString(Notices);
}

void TfrmAbout::showEvent(QShowEvent* event)
{
    // Centred over the main window (or the screen when it has none) every time it is shown.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // A hidden owner does not count, and the screen's free area is used instead. With no screen
    // either, the rectangle stays invalid and the box is not moved.
    const QRect area = owner && owner->isVisible() ? owner->frameGeometry()
                       : screen()                  ? screen()->availableGeometry()
                                                   : QRect();
    if (area.isValid()) {
        // The frame includes the title bar, and move() also places the frame's corner, so the two
        // agree.
        QRect frame = frameGeometry();
        frame.moveCenter(area.center());
        move(frame.topLeft());
    }
    // The box can be shown again after closing, so focus returns to OK even if the memo had it
    // last time.
    btnOk->setFocus();
    QDialog::showEvent(event);
}

void TfrmAbout::lblUrlClick()
{
    // Calling an empty std::function would throw; with none set, a click does nothing.
    if (OpenUrl)
        OpenUrl(QUrl(lblUrl->text()));
}

void TfrmAbout::btnOkClick()
{
    // Hides the box with the result Accepted but does not destroy it; Escape ends in Rejected
    // instead.
    accept();
}

bool TfrmAbout::FormKeyDown(int key)
{
    // Any other key is left to the control that has the focus, so the notices can still be
    // scrolled by keyboard.
    if (key != Qt::Key_Escape)
        return false;
    reject();
    return true;
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event)
{
    // The type is tested before the casts, which are valid only for mouse events. Acting on the
    // release, and only inside the label, lets the user press, drag off the address and let go
    // without opening it.
    if (watched == lblUrl && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        lblUrl->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        lblUrlClick();
        return true;
    }
    // Returning true stops the key here, so the focused control does not handle an Escape that has
    // already closed the box.
    if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QDialog::eventFilter(watched, event);
}
