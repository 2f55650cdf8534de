// The log window, the about box and the node statistics window, alone and through their menu items.
#include "ShellTestSupport.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <clocale>

#include "TreebraceVersion.h"
#include "auxwindows/FormAbout.h"
#include "auxwindows/FormLog.h"
#include "auxwindows/vinfo.h"
#include "TreeRows.h"
#include "editor/qt/FormJsonStatistics.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/tree/NodePaths.h"
#include "editor/tree/NodeStatistics.h"

namespace {

QStringList MemoLines(const QPlainTextEdit* memo)
{
    const QString text = memo->toPlainText();
    return text.isEmpty() ? QStringList{} : text.split('\n');
}

QList<TfrmJsonStatistics*> StatisticsWindows()
{
    QList<TfrmJsonStatistics*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<TfrmJsonStatistics*>(w); s && s->isVisible())
            windows << s;
    return windows;
}

void CloseStatisticsWindows()
{
    for (TfrmJsonStatistics* w : StatisticsWindows())
        w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Whether every character of the texts these windows show takes the same width, which is what the
// columns of the log and the statistics need. QFontInfo::fixedPitch() is no such test: some monospaced
// fonts (Noto Sans Mono among them) are reported as not fixed-pitch.
bool HasEqualAdvances(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const QString sample = QStringLiteral("iIl1.:| WMmw0@_-");
    const qreal advance = metrics.horizontalAdvance(sample.at(0));
    if (advance <= 0)
        return false;
    for (const QChar c : sample)
        if (!qFuzzyCompare(metrics.horizontalAdvance(c), advance))
            return false;
    return true;
}

// The report the statistics window shows for `node` of the editor's document, as the core makes it.
QString StatisticsReport(TfrmJsonEditor& editor, TNodeId node)
{
    const TJsonDocument& doc = editor.Document();
    TNodeStatistics statistics;
    CountNodeStatistics(doc.Store(), node, statistics);
    return QString::fromStdString(NodeStatisticsText(
        doc.FileName(), GetNodePath(doc.Store(), node, AppSettings.Json.jsonPathFormat), statistics));
}

const QRegularExpression StampedLine("^[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} (.*)$");

}  // namespace

class TestAuxWindows : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TMainWindowFixture> F;

private slots:
    void init()
    {
        F = std::make_unique<TMainWindowFixture>();
    }
    void cleanup()
    {
        CloseStatisticsWindows();
        F.reset();
    }

    // --- Log window -------------------------------------------------------------------------------

    // The receiver is installed at the main window's first show, just before "Application started", and
    // only once; from then on the lines go to the window alone. View > Log shows it; closing only hides.
    void logInstalledAtFirstShow()
    {
        TLogCapture earlier;  // the receiver before the window's: it must get nothing any more
        TfrmMain& window = F->Make();
        TfrmLog log;
        window.SetSecondaryWindows({nullptr, &log, nullptr});
        DebugLn("before the first show");
        QVERIFY(WaitForStartup(window));
        window.hide();
        window.show();  // a second show installs nothing again
        QVERIFY(!log.isVisible());
        window.miViewLog->trigger();
        QVERIFY(log.isVisible());
        const QStringList lines = MemoLines(log.memo);
        QVERIFY(!lines.isEmpty());
        const QRegularExpressionMatch first = StampedLine.match(lines.front());
        QVERIFY2(first.hasMatch(), qPrintable(lines.front()));
        QCOMPARE(first.captured(1), QString("Application started"));
        QCOMPARE(lines.filter(QRegularExpression(" Application started$")).size(), 1);
        QCOMPARE(earlier.Count("before the first show"), 1);
        QCOMPARE(earlier.Count("Application started"), 0);
        QVERIFY(earlier.Lines.size() == 1);

        // Lines logged while the window is shown appear once the program is idle again.
        DebugLn("shown now");
        QTRY_VERIFY(MemoLines(log.memo).back().endsWith(" shown now"));
        log.close();
        QVERIFY(!log.isVisible());
        DebugLn("collected while hidden");
        window.miViewLog->trigger();
        QVERIFY(MemoLines(log.memo).back().endsWith(" collected while hidden"));
    }

    // The window's look: caption, size, a monospaced font that exists here, bottom bar with Clear.
    void logWindowLayout()
    {
        TfrmLog log;
        QCOMPARE(log.windowTitle(), QString("Log"));
        QCOMPARE(log.size(), QSize(696, 334));
        QVERIFY(log.memo->isReadOnly());
        QVERIFY(HasEqualAdvances(log.memo->font()));
        QCOMPARE(log.pnlBottom->height(), 38);
        QCOMPARE(log.btnClear->text(), QString("Clear"));
    }

    // The time stamp keeps ':' and '.' and Western digits whatever the locale.
    void logFormatInAnyLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("German") << "de_DE";
        QTest::newRow("Finnish") << "fi_FI";
        QTest::newRow("Arabic (Egypt)") << "ar_EG";
    }
    void logFormatInAnyLocale()
    {
        QFETCH(QString, locale);
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        const std::string cLocale = std::setlocale(LC_ALL, nullptr);
        std::setlocale(LC_ALL, (locale + ".UTF-8").toUtf8().constData());  // where installed
        TfrmLog log;
        log.InstallReceiver();
        DebugLn("Application started");
        log.show();
        std::setlocale(LC_ALL, cLocale.c_str());
        QLocale::setDefault(before);
        const QStringList lines = MemoLines(log.memo);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(StampedLine.match(lines.front()).hasMatch(), qPrintable(lines.front()));
        QVERIFY(lines.front().endsWith(" Application started"));
    }

    // At most 5000 lines, the oldest dropped first, whether they come in one burst or while shown;
    // Clear empties the window and collection goes on.
    void logCapAndClear()
    {
        TfrmLog log;
        log.InstallReceiver();
        for (int i = 1; i <= 5003; ++i)
            DebugLn("line " + std::to_string(i));
        log.show();
        QStringList lines = MemoLines(log.memo);
        QCOMPARE(lines.size(), 5000);
        QVERIFY(lines.front().endsWith(" line 4"));
        QVERIFY(lines.back().endsWith(" line 5003"));

        for (int i = 5004; i <= 5010; ++i)
            DebugLn("line " + std::to_string(i));
        log.UpdateMemo();
        lines = MemoLines(log.memo);
        QCOMPARE(lines.size(), 5000);
        QVERIFY(lines.front().endsWith(" line 11"));
        QVERIFY(lines.back().endsWith(" line 5010"));

        QTest::mouseClick(log.btnClear, Qt::LeftButton);
        QVERIFY(log.memo->toPlainText().isEmpty());
        QCOMPARE(log.Lines().Count(), size_t(0));
        DebugLn("after clear");
        log.UpdateMemo();
        lines = MemoLines(log.memo);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.front().endsWith(" after clear"));
    }

    // Escape hides the window (from the memo, too); the window and its lines stay.
    void logEscapeHides()
    {
        TfrmLog log;
        log.InstallReceiver();
        DebugLn("kept");
        log.show();
        log.memo->setFocus();
        QTest::keyClick(log.memo, Qt::Key_Escape);
        QVERIFY(!log.isVisible());
        log.show();
        QTest::keyClick(log.btnClear, Qt::Key_Escape);
        QVERIFY(!log.isVisible());
        QCOMPARE(log.Lines().Count(), size_t(1));
    }

    // --- About box --------------------------------------------------------------------------------

    // The running program's record is the version set by the build; the texts read from it.
    void aboutTexts()
    {
        TVersionInfo running;
        running.Load();
        const std::array<uint16_t, 4> expected{TREEBRACE_VERSION_MAJOR, TREEBRACE_VERSION_MINOR,
                                               TREEBRACE_VERSION_REVISION, TREEBRACE_VERSION_BUILD};
        QVERIFY(running.FixedInfo().FileVersion == expected);
        QCOMPARE(QString::fromStdString(VersionText(running.FixedInfo())), QString(TREEBRACE_VERSION_TEXT));
        QVERIFY(QRegularExpression("^[0-9]{4}/[0-9]{2}/[0-9]{2}, [0-9]{2}:[0-9]{2}:[0-9]{2}$")
                    .match(QString::fromStdString(running.BuildTime()))
                    .hasMatch());
        QVERIFY(QStringList({"RELEASE", "DEBUG", "RELWITHDEBINFO", "MINSIZEREL"})
                    .contains(QString::fromStdString(running.BuildType())));

        TfrmAbout about;
        QCOMPARE(about.windowTitle(), QString("About"));
        QCOMPARE(about.size(), QSize(544, 364));
        QCOMPARE(about.minimumSize(), about.maximumSize());
        QCOMPARE(about.lblAppName->text(), QString("Treebrace " TREEBRACE_VERSION_TEXT));
        QCOMPARE(about.lblBuildTimestamp->text(), "Built " + QString::fromStdString(running.BuildTime()));
        QCOMPARE(about.lblBuildType->text(), QString::fromStdString(running.BuildType()));
        QCOMPARE(about.lblInfo->text(), QString("JSON editor"));
        QVERIFY(about.lblAppName->font().bold());
        QCOMPARE(about.memoLicenses->size(), QSize(528, 234));
        const QString notices = about.memoLicenses->toPlainText();
        for (const char* part : {"GNU General Public License", "Qt", "QScintilla", "Lesser General Public"})
            QVERIFY2(notices.contains(part), part);
        QVERIFY(about.lblUrl->text().startsWith("https://"));

        // The build number is not shown.
        const TVersionInfo other({{1, 4, 7, 9}}, "2026/02/25, 18:54:59", "RELEASE");
        TfrmAbout aboutOther(other);
        QCOMPARE(aboutOther.lblAppName->text(), QString("Treebrace 1.4.7"));
        QCOMPARE(aboutOther.lblBuildTimestamp->text(), QString("Built 2026/02/25, 18:54:59"));
        QCOMPARE(aboutOther.lblBuildType->text(), QString("RELEASE"));
    }

    // A click on the address opens it with the browser; OK and Escape close the box, Escape also while
    // the notices text has the focus.
    void aboutCommands()
    {
        TfrmAbout about;
        QList<QUrl> opened;
        about.OpenUrl = [&](const QUrl& url) { opened << url; };
        about.show();
        QTest::mouseClick(about.lblUrl, Qt::LeftButton, {}, QPoint(3, about.lblUrl->height() / 2));
        QCOMPARE(opened, QList<QUrl>{QUrl(about.lblUrl->text())});

        about.memoLicenses->setFocus();
        QTest::keyClick(about.memoLicenses, Qt::Key_Escape);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Rejected));

        about.show();
        QTest::mouseClick(about.btnOk, Qt::LeftButton);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    // Help > About shows the box modally over the main window.
    void aboutThroughTheMenu()
    {
        TfrmMain& window = F->Make();
        TfrmAbout about(&window);
        window.SetSecondaryWindows({&about, nullptr, nullptr});
        QVERIFY(WaitForStartup(window));
        bool wasModal = false;
        QTimer::singleShot(0, &about, [&] {
            QVERIFY(QTest::qWaitFor([&] { return about.isVisible(); }, 5000));
            wasModal = QApplication::activeModalWidget() == &about;
            QTest::keyClick(about.memoLicenses, Qt::Key_Escape);
        });
        window.miAbout->trigger();
        QVERIFY(wasModal);
        QVERIFY(!about.isVisible());
    }

    // --- Node statistics window -------------------------------------------------------------------

    // The report of the selected node, exactly as the core makes it, in a window of its own; a snapshot
    // that later edits do not change. Each command opens one more window; closing one leaves the others.
    void statisticsReport()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.SetJsonText(R"({"ab": "xyz", "c": [1, 2.5, true, null]})");
        editor.SetFileName("/tmp/doc.json", true);
        editor.tree->setCurrentIndex(editor.tree->model()->index(0, 0));
        editor.ShowNodeStatistics();
        QList<TfrmJsonStatistics*> windows = StatisticsWindows();
        QCOMPARE(windows.size(), 1);
        TfrmJsonStatistics* first = windows.front();
        QCOMPARE(first->windowTitle(), QString("JSON tree node statistics"));
        QCOMPARE(first->size(), QSize(318, 280));
        QVERIFY(first->memo->isReadOnly());
        QVERIFY(HasEqualAdvances(first->memo->font()));
        // The report is the core's for the root node, under the path the settings' notation gives it.
        const QString expected = StatisticsReport(editor, editor.tree->CurrentNode());
        QVERIFY(expected.startsWith("File: /tmp/doc.json\n"));
        QCOMPARE(first->memo->toPlainText(), expected);
        QVERIFY(f.Ui.Asked.empty());

        // The array "c", from the second command: a second window; the first keeps its snapshot.
        const QModelIndex c = TreeChild(editor.tree->model(), editor.tree->model()->index(0, 0), 1);
        editor.tree->setCurrentIndex(c);
        editor.ShowNodeStatistics();
        windows = StatisticsWindows();
        QCOMPARE(windows.size(), 2);
        TfrmJsonStatistics* second = windows.front() == first ? windows.back() : windows.front();
        QCOMPARE(second->memo->toPlainText(), StatisticsReport(editor, editor.tree->CurrentNode()));
        QCOMPARE(first->memo->toPlainText(), expected);

        first->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(StatisticsWindows(), QList<TfrmJsonStatistics*>{second});
    }

    // The two refusals: the text page shown (even with a node selected), and no node selected.
    void statisticsRefusals()
    {
        TEditorFixture f;
        TfrmJsonEditor& editor = f.Editor;
        editor.SetJsonText("[1]");
        editor.tree->setCurrentIndex(editor.tree->model()->index(0, 0));
        editor.pageControl->setCurrentWidget(editor.tsText);
        editor.ShowNodeStatistics();
        editor.pageControl->setCurrentWidget(editor.tsTree);
        editor.tree->selectionModel()->clearSelection();
        editor.tree->setCurrentIndex(QModelIndex());
        editor.ShowNodeStatistics();
        QCOMPARE(int(f.Ui.Asked.size()), 2);
        QCOMPARE(f.Ui.Asked[0].Caption, std::string("JSON editor"));
        QCOMPARE(f.Ui.Asked[0].Text, std::string("JSON node statistics require switching to tree view and selecting node"));
        QCOMPARE(f.Ui.Asked[0].Type, TMsgDlgType::mtInformation);
        QCOMPARE(f.Ui.Asked[0].Buttons, mbOK);
        QCOMPARE(f.Ui.Asked[1].Caption, std::string("JSON editor"));
        QCOMPARE(f.Ui.Asked[1].Text, std::string("Select tree node first"));
        QCOMPARE(f.Ui.Asked[1].Type, TMsgDlgType::mtInformation);
        QVERIFY(StatisticsWindows().isEmpty());
    }

    // Tools > Tree: node statistics runs on the active document; the window outlives the document's tab.
    void statisticsThroughTheMenu()
    {
        TfrmMain& window = F->Make();
        QVERIFY(WaitForStartup(window));
        window.OpenExample(0);
        TfrmJsonEditor* editor = ActiveEditor(window);
        editor->tree->setCurrentIndex(editor->tree->model()->index(0, 0));
        window.miNodeStatistics->trigger();
        QCOMPARE(StatisticsWindows().size(), 1);
        QVERIFY(StatisticsWindows().front()->memo->toPlainText().startsWith("File: Example1.json\n"));
        QCOMPARE(StatisticsWindows().front()->memo->toPlainText(), StatisticsReport(*editor, editor->tree->CurrentNode()));
        CloseTab(window, Tabs(window)->currentIndex());
        QCOMPARE(StatisticsWindows().size(), 1);
    }
};

QTEST_MAIN(TestAuxWindows)
#include "tst_aux_windows.moc"
