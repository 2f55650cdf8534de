// The comparison tab and Tools > Apply patch in the window: the count, the colours (light and dark
// palettes), stepping with F7 / Shift+F7, the patches copied, the comparison following an edit, a
// patch applied as one undo step and a failing one named and refused, a compared document closing,
// unchanged subtrees opened and closed.
#include "ShellTestSupport.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include "editor/qt/CompareView.h"

class TestCompare : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TMainWindowFixture> F;

    static bool WaitSettled(TfrmCompare* view)
    {
        return QTest::qWaitFor([&] { return view->Settled(); }, 10000);
    }
    static TRowStatus StatusOfRow(TfrmCompare* view, int row)
    {
        return view->Comparison().Rows()[size_t(row)].Status;
    }

private slots:
    void init()
    {
        F = std::make_unique<TMainWindowFixture>();
        QVERIFY(F->Start());
    }
    void cleanup() { F.reset(); }

    void compareStepCopyAndFollowEdits()
    {
        CloseAllTabs(F->Window());
        TfrmJsonEditor* a =
            F->Open(F->Write("a.json", R"({"name":"x","list":[1,2,3,4],"gone":true,"same":{"k":[1,2]}})"));
        TfrmJsonEditor* b = F->Open(F->Write("b.json", R"({"name":"y","list":[4,1,2,3],"new":1,"same":{"k":[1,2]}})"));
        QVERIFY(a && b && a != b);
        F->Tabs()->setCurrentIndex(F->Window().TabOfEditor(a));
        TfrmCompare* view = F->Window().CompareActiveWithTab(F->Window().TabOfEditor(b));
        QVERIFY(view);
        QVERIFY(WaitSettled(view));
        QCOMPARE(F->Tabs()->currentWidget(), view);
        QCOMPARE(view->lblCount->text(), QString("4 differences"));

        // Every difference row is coloured by its kind, equal rows are not; the dark palette has its own.
        QAbstractItemModel* model = view->view->model();
        QSet<int> kinds;
        for (int row = 0; row < model->rowCount(); ++row) {
            const TRowStatus status = StatusOfRow(view, row);
            const int column = view->Comparison().Rows()[size_t(row)].A != NoNode ? 0 : 1;
            const QVariant background = model->index(row, column).data(Qt::BackgroundRole);
            if (status == TRowStatus::Same || status == TRowStatus::Contains) {
                QVERIFY(!background.isValid());
                continue;
            }
            kinds.insert(int(status));
            QCOMPARE(background.value<QColor>(), TfrmCompare::StatusColor(status, false));
        }
        QCOMPARE(kinds, (QSet<int>{int(TRowStatus::Added), int(TRowStatus::Removed), int(TRowStatus::Changed),
                                   int(TRowStatus::Moved)}));
        QSet<QRgb> light;
        QSet<QRgb> dark;
        for (TRowStatus status : {TRowStatus::Added, TRowStatus::Removed, TRowStatus::Changed, TRowStatus::Moved,
                                  TRowStatus::Reordered}) {
            light.insert(TfrmCompare::StatusColor(status, false).rgb());
            dark.insert(TfrmCompare::StatusColor(status, true).rgb());
            QVERIFY(TfrmCompare::StatusColor(status, false).lightness() > 150);
            QVERIFY(TfrmCompare::StatusColor(status, true).lightness() < 100);
        }
        QCOMPARE(light.size(), 5);
        QCOMPARE(dark.size(), 5);
        QPalette palette = view->palette();
        palette.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
        palette.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
        view->setPalette(palette);
        QVERIFY(view->DarkPalette());
        const int firstDifference = view->CurrentRow();
        QVERIFY(firstDifference >= 0);
        const int column = view->Comparison().Rows()[size_t(firstDifference)].A != NoNode ? 0 : 1;
        QCOMPARE(model->index(firstDifference, column).data(Qt::BackgroundRole).value<QColor>(),
                 TfrmCompare::StatusColor(StatusOfRow(view, firstDifference), true));

        // F7 and Shift+F7 step through the difference rows, round the end.
        QApplication::setActiveWindow(&F->Window());
        QVERIFY(QTest::qWaitForWindowActive(&F->Window()));
        view->view->setFocus();
        QList<int> stops{view->CurrentRow()};
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(view->view, Qt::Key_F7);
            stops << view->CurrentRow();
        }
        for (int row : stops) {
            const TRowStatus status = StatusOfRow(view, row);
            QVERIFY(status != TRowStatus::Same && status != TRowStatus::Contains);
        }
        QVERIFY(stops[1] > stops[0]);
        QTest::keyClick(view->view, Qt::Key_F7, Qt::ShiftModifier);
        QCOMPARE(view->CurrentRow(), stops[4]);

        view->btnCopyPatch->click();
        const QString patch = QApplication::clipboard()->text();
        QCOMPARE(
            patch,
            QString(R"([{"op":"replace","path":"/name","value":"y"},{"op":"move","from":"/list/3","path":"/list/0"},)"
                    R"({"op":"remove","path":"/gone"},{"op":"add","path":"/new","value":1}])"));
        view->btnCopyMergePatch->click();
        QCOMPARE(QApplication::clipboard()->text(), QString(R"({"gone":null,"name":"y","list":[4,1,2,3],"new":1})"));
        QVERIFY(view->lblStatus->text().contains("written whole"));

        // The copied patch applied to a: one undo step; the comparison follows (no differences), and
        // follows the undo back.
        F->Tabs()->setCurrentIndex(F->Window().TabOfEditor(a));
        QVERIFY(F->Window().ApplyPatchToActive(ToStd(patch)));
        QVERIFY(QTest::qWaitFor([&] { return view->Settled() && view->lblCount->text() == "No differences"; }, 10000));
        QCOMPARE(F->Window().actEditUndo->text(), QString("Undo Apply patch"));
        F->Window().actEditUndoExecute();
        QVERIFY(QTest::qWaitFor([&] { return view->Settled() && view->lblCount->text() == "4 differences"; }, 10000));

        // A failing patch changes nothing and the message names the operation.
        const std::string before = a->GetJsonText();
        const size_t boxes = F->Ui.Asked.size();
        QVERIFY(!F->Window().ApplyPatchToActive(
            R"([{"op":"remove","path":"/name"},{"op":"test","path":"/list/0","value":9}])"));
        QCOMPARE(F->Ui.Asked.size(), boxes + 1);
        QVERIFY(F->Ui.Asked.back().Text.find("Operation 2 (test) failed: /list/0 is 1, not 9") != std::string::npos);
        QCOMPARE(QString::fromStdString(a->GetJsonText()), QString::fromStdString(before));

        // The options compare again at once.
        view->chkExactNumbers->setChecked(true);
        QVERIFY(WaitSettled(view));
        QCOMPARE(view->lblCount->text(), QString("4 differences"));

        // A compared document closing leaves the tab without it.
        F->Window().pcDocumentsCloseTabClicked(F->Window().TabOfEditor(b));
        QVERIFY(QTest::qWaitFor([&] { return F->Window().TabOfEditor(b) < 0; }, 5000));
        QCOMPARE(view->lblCount->text(), QString("A document was closed"));
        QCOMPARE(view->view->model()->rowCount(), 0);
        F->Window().pcDocumentsCloseTabClicked(F->Tabs()->indexOf(view));
        QCOMPARE(F->Tabs()->indexOf(view), -1);
    }

    // An unchanged container is one closed row; opening it shows its items aligned on both sides
    // (members paired by name though they stand in another order), nested ones open the same way,
    // F7 still stops only at differences, and closing it removes every row below it.
    void unchangedSubtreeExpands()
    {
        TfrmJsonEditor* a = F->OpenOnly(
            "ua.json", R"({"x":1,"same":{"k":[1,2],"o":{"p":1,"q":[3]}},"flat":5,"y":[true,{"z":0}]})");
        QVERIFY(a);
        TfrmCompare* view = F->Window().CompareActiveWithFile(
            F->Write("ub.json", R"({"x":2,"same":{"o":{"q":[3],"p":1},"k":[1,2]},"flat":5,"y":[false,{"z":0}]})"));
        QVERIFY(view);
        QVERIFY(WaitSettled(view));
        QCOMPARE(view->lblCount->text(), QString("2 differences"));
        QAbstractItemModel* model = view->view->model();
        const TDocumentComparison& comparison = view->Comparison();
        const auto rowNamed = [&](const char* name) {
            for (int row = 0; row < model->rowCount(); ++row)
                if (model->index(row, 0).data().toString().contains(QString(" %1: ").arg(name)))
                    return row;
            return -1;
        };
        const int closedRows = model->rowCount();
        const int same = rowNamed("same");
        QVERIFY(same > 0);
        QVERIFY(comparison.RowExpandable(size_t(same)));
        QVERIFY(model->index(same, 0).data().toString().contains("▸ same: {…} (2)"));
        // Neither a scalar, nor a container with differences below, nor a changed row opens.
        QApplication::setActiveWindow(&F->Window());
        QVERIFY(QTest::qWaitForWindowActive(&F->Window()));
        view->view->setFocus();
        for (const char* name : {"flat", "y", "x"}) {
            const int row = rowNamed(name);
            QVERIFY2(row >= 0, name);
            QVERIFY(!comparison.RowExpandable(size_t(row)));
            view->view->setCurrentIndex(model->index(row, 0));
            QTest::keyClick(view->view, Qt::Key_Right);
            QCOMPARE(model->rowCount(), closedRows);
        }

        // Right opens "same": its two members below it, one level deeper, the same member on both sides.
        view->view->setCurrentIndex(model->index(same, 0));
        QTest::keyClick(view->view, Qt::Key_Right);
        QCOMPARE(model->rowCount(), closedRows + 2);
        QVERIFY(model->index(same, 0).data().toString().contains("▾ same"));
        const auto checkAligned = [&](int first, int count, uint32_t depth) {
            for (int row = first; row < first + count; ++row) {
                const TCompareRow& r = comparison.Rows()[size_t(row)];
                QCOMPARE(r.Status, TRowStatus::Same);
                QCOMPARE(r.Depth, depth);
                QVERIFY(r.A != NoNode && r.B != NoNode);
                QCOMPARE(model->index(row, 0).data().toString(), model->index(row, 1).data().toString());
                QVERIFY(!model->index(row, 0).data(Qt::BackgroundRole).isValid());
            }
        };
        const uint32_t depth = comparison.Rows()[size_t(same)].Depth;
        checkAligned(same + 1, 2, depth + 1);
        QVERIFY(model->index(same + 1, 0).data().toString().contains("k: […] (2)"));
        // The nested object, its members reordered on the right, opens paired by name; its array too.
        QCOMPARE(model->index(same + 2, 0).data().toString().trimmed(), QString("▸ o: {…} (2)"));
        view->SetRowExpanded(same + 2, true);
        checkAligned(same + 3, 2, depth + 2);
        QVERIFY(model->index(same + 3, 1).data().toString().contains("p: 1"));
        view->SetRowExpanded(same + 4, true);
        checkAligned(same + 5, 1, depth + 3);
        QCOMPARE(model->rowCount(), closedRows + 5);

        // F7 steps over the opened rows: only the two differences, round the end.
        QSet<int> stops;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(view->view, Qt::Key_F7);
            const TRowStatus status = StatusOfRow(view, view->CurrentRow());
            QVERIFY(status != TRowStatus::Same && status != TRowStatus::Contains);
            stops.insert(view->CurrentRow());
        }
        QCOMPARE(stops.size(), 2);
        QTest::keyClick(view->view, Qt::Key_F7, Qt::ShiftModifier);
        QVERIFY(stops.contains(view->CurrentRow()));

        // Left on an item goes to its container; Left there closes it with everything below it.
        view->view->setCurrentIndex(model->index(same + 1, 0));
        QTest::keyClick(view->view, Qt::Key_Left);
        QCOMPARE(view->CurrentRow(), same);
        QTest::keyClick(view->view, Qt::Key_Left);
        QCOMPARE(model->rowCount(), closedRows);
        QVERIFY(!comparison.RowExpanded(size_t(same)));
        // A double-click opens it again, closed items and all.
        emit view->view->doubleClicked(model->index(same, 1));
        QCOMPARE(model->rowCount(), closedRows + 2);
        QVERIFY(model->index(same + 2, 0).data().toString().contains("▸ o"));
    }

    void compareWithFile()
    {
        TfrmJsonEditor* a = F->OpenOnly("c.json", R"([1,2,3])");
        QVERIFY(a);
        TfrmCompare* view = F->Window().CompareActiveWithFile(F->Write("d.json", R"([1,2,3,4])"));
        QVERIFY(view);
        QVERIFY(WaitSettled(view));
        QCOMPARE(view->lblCount->text(), QString("1 difference"));
        F->Tabs()->setCurrentIndex(F->Window().TabOfEditor(a));
        const size_t boxes = F->Ui.Asked.size();
        QVERIFY(!F->Window().CompareActiveWithFile(F->Write("e.json", "[1,")));
        QCOMPARE(F->Ui.Asked.size(), boxes + 1);
    }
};

QTEST_MAIN(TestCompare)
#include "tst_compare.moc"
