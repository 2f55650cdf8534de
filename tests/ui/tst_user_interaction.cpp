// The real message box behind the question interface: caption, text, icon by kind, the asked
// buttons, and the answer of the button pressed.
#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include "app/QtUserInteraction.h"

class TestUserInteraction : public QObject {
    Q_OBJECT

private slots:
    void messageBox_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<unsigned>("buttons");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("press");  // the standard button pressed; NoButton: the box is closed
        QTest::addColumn<int>("answer");

        QTest::newRow("question yes") << int(TMsgDlgType::mtConfirmation) << unsigned(mbYes | mbNo | mbCancel)
                                      << int(QMessageBox::Question) << int(QMessageBox::Yes)
                                      << int(TModalResult::mrYes);
        QTest::newRow("question no") << int(TMsgDlgType::mtConfirmation) << unsigned(mbYes | mbNo | mbCancel)
                                     << int(QMessageBox::Question) << int(QMessageBox::No) << int(TModalResult::mrNo);
        QTest::newRow("question closed") << int(TMsgDlgType::mtConfirmation) << unsigned(mbYes | mbNo | mbCancel)
                                         << int(QMessageBox::Question) << int(QMessageBox::NoButton)
                                         << int(TModalResult::mrCancel);
        QTest::newRow("warning yes/no") << int(TMsgDlgType::mtWarning) << unsigned(mbYes | mbNo)
                                        << int(QMessageBox::Warning) << int(QMessageBox::No)
                                        << int(TModalResult::mrNo);
        QTest::newRow("error ok") << int(TMsgDlgType::mtError) << unsigned(mbOK) << int(QMessageBox::Critical)
                                  << int(QMessageBox::Ok) << int(TModalResult::mrOk);
        QTest::newRow("information ok") << int(TMsgDlgType::mtInformation) << unsigned(mbOK)
                                        << int(QMessageBox::Information) << int(QMessageBox::Ok)
                                        << int(TModalResult::mrOk);
    }

    void messageBox()
    {
        QFETCH(int, type);
        QFETCH(unsigned, buttons);
        QFETCH(int, icon);
        QFETCH(int, press);
        QFETCH(int, answer);

        QString caption, text;
        int shownIcon = -1;
        QMessageBox::StandardButtons shownButtons;
        bool busyCursorShown = true;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            caption = box->windowTitle();
            text = box->text();
            shownIcon = int(box->icon());
            shownButtons = box->standardButtons();
            const QCursor* cursor = QApplication::overrideCursor();
            busyCursorShown = cursor && cursor->shape() == Qt::WaitCursor;
            if (press == QMessageBox::NoButton)
                box->reject();
            else
                box->button(QMessageBox::StandardButton(press))->click();
        });

        // Under a busy cursor the box shows the arrow; the busy cursor comes back afterwards.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        TQtUserInteraction ui;
        const TModalResult result =
            ui.MessageDlg("Caption <b>", "Line one & <two>\r\nLine three", TMsgDlgType(type), buttons);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QApplication::restoreOverrideCursor();

        QCOMPARE(int(result), answer);
        QCOMPARE(caption, QString("Caption <b>"));
        QCOMPARE(text, QString("Line one & <two>\nLine three"));
        QCOMPARE(shownIcon, icon);
        QVERIFY(!busyCursorShown);
        QMessageBox::StandardButtons expected;
        if (buttons & mbYes)
            expected |= QMessageBox::Yes;
        if (buttons & mbNo)
            expected |= QMessageBox::No;
        if (buttons & mbOK)
            expected |= QMessageBox::Ok;
        if (buttons & mbCancel)
            expected |= QMessageBox::Cancel;
        QCOMPARE(shownButtons, expected);
    }

    // A message that quotes a text holding a NUL character shows all of it: the NUL as \u0000, the
    // text after it as well; invalid UTF-8 (a file name's bytes) shows as replacement characters.
    void messageTextIsShownWhole()
    {
        QString text;
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        TQtUserInteraction ui;
        (void)ui.MessageDlg("c", std::string("Lead-in. \nname \"a\0b\" and \xFF\r\nend", 31), TMsgDlgType::mtWarning,
                            mbOK);
        QCOMPARE(text, QString::fromUtf8("Lead-in. \nname \"a\\u0000b\" and \uFFFD\nend"));
        QCOMPARE(MessageBoxText(std::string("\0\0", 2)), QString("\\u0000\\u0000"));
    }

    // A caption longer than the text is not cut short in the title bar: the box is at least as wide
    // as the caption in the title font (bold, as title bars draw it) with room for the window's
    // buttons; a caption wider than the screen makes the box no wider than the screen.
    void boxIsWideEnoughForItsCaption_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("delete root") << "Root node cannot be deleted" << "Deleting root node is not allowed";
        QTest::newRow("cut root") << "Root node cannot be cut/deleted" << "Cutting out root node is not allowed";
        QTest::newRow("short text") << "Changing parent node type required" << "OK?";
        QTest::newRow("window title") << "[very-long-file-name-of-a-document.json *] - [/home/user/projects/data] - Treebrace"
                                      << "Save?";
        QTest::newRow("wider than the screen") << QString(400, QLatin1Char('W')) << "Text";
    }

    void boxIsWideEnoughForItsCaption()
    {
        QFETCH(QString, caption);
        QFETCH(QString, text);
        int width = 0;
        int screenWidth = 0;
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                width = box->width();
                screenWidth = box->screen()->availableGeometry().width();
                box->button(QMessageBox::Ok)->click();
            }
        });
        TQtUserInteraction ui;
        (void)ui.MessageDlg(caption.toStdString(), text.toStdString(), TMsgDlgType::mtWarning, mbOK);
        QVERIFY(width > 0);
        QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
        font.setBold(true);
        const QFontMetrics metrics(font);
        // An icon and three buttons take at least four lines' height of the title bar.
        const int needed = metrics.horizontalAdvance(caption) + 4 * metrics.height();
        QVERIFY2(width >= std::min(needed, screenWidth * 9 / 10),
                 qPrintable(QString("box %1, caption needs %2").arg(width).arg(needed)));
        QVERIFY(width <= screenWidth);
    }
};

QTEST_MAIN(TestUserInteraction)
#include "tst_user_interaction.moc"
