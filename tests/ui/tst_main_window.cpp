// The main window: start-up order and what it opens, titles, menus and actions, the recent-files
// submenu, the examples, and what the close records and asks.
#include "ShellTestSupport.h"
#include "TreeRows.h"

#include <QDragEnterEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTabBar>
#include <QTabWidget>

#include "app/Examples.h"
#include "editor/qt/JsonTreeView.h"
#include "json/JsonParser.h"

namespace {
// How long a drag rests on a tab before the tab comes forward.
constexpr int TabHoverWait = 500;

std::vector<std::string> ToStdList(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

QStringList ActionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}
}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TMainWindowFixture> F;

    // "%D" in a path stands for the test's temporary folder.
    QString Expand(QString path) const { return path.replace("%D", F->Dir.path()); }

private slots:
    void init()
    {
        F = std::make_unique<TMainWindowFixture>();
    }
    void cleanup() { F.reset(); }

    // A first run: no configuration file, no argument. One untitled document, the default geometry.
    void startupWithoutConfiguration()
    {
        TLogCapture log;
        AppSettings.ReadSettings(CurrentScreenInfo());
        TfrmMain& window = F->Make();
        QCOMPARE(window.windowTitle(), QString("Treebrace"));
        QCOMPARE(Tabs(window)->count(), 0);
        QVERIFY(WaitForStartup(window));

        QCOMPARE(TabCaptions(window), QStringList{"New1.json"});
        QCOMPARE(Tabs(window)->currentIndex(), 0);
        QCOMPARE(window.windowTitle(), QString("[New1.json] - [] - Treebrace"));
        QCOMPARE(window.pos(), QPoint(80, 80));
        QCOMPARE(window.size(), QSize(600, 450));
        QCOMPARE(window.minimumSize(), QSize(550, 350));
        QCOMPARE(log.Count("Application started"), 1);
        QVERIFY(!window.tmrStartup->isActive());
        QVERIFY(F->Ui.Asked.empty());
        QVERIFY(!QFile::exists(F->ConfigFile()));
    }

    // Which documents the start-up opens: the last run's files (missing ones skipped silently), the
    // first command-line argument only, a tab already holding the argument's exact path, an untitled
    // document when nothing could be opened.
    void startupDocuments_data()
    {
        QTest::addColumn<bool>("loadLast");
        QTest::addColumn<QStringList>("lastFiles");
        QTest::addColumn<QStringList>("commandLine");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("messages");

        QTest::newRow("last files off") << false << QStringList{"%D/a.json"} << QStringList{}
                                        << QStringList{"New1.json"} << 0 << 0;
        QTest::newRow("missing last file skipped") << true << QStringList{"%D/gone.json", "%D/a.json"}
                                                   << QStringList{} << QStringList{"a.json"} << 0 << 0;
        QTest::newRow("only the first argument") << false << QStringList{} << QStringList{"%D/b.json", "%D/c.json"}
                                                 << QStringList{"b.json"} << 0 << 0;
        QTest::newRow("argument already open") << true << QStringList{"%D/a.json", "%D/b.json"}
                                               << QStringList{"%D/b.json"} << QStringList{"a.json", "b.json"} << 1
                                               << 0;
        // Names are normalised by their letters: "./" does not make another file.
        QTest::newRow("same file, other spelling") << true << QStringList{"%D/a.json"} << QStringList{"%D/./a.json"}
                                                   << QStringList{"a.json"} << 0 << 0;
        QTest::newRow("argument cannot be read") << false << QStringList{} << QStringList{"%D/gone.json"}
                                                 << QStringList{"New1.json"} << 0 << 1;
    }

    void startupDocuments()
    {
        QFETCH(bool, loadLast);
        QFETCH(QStringList, lastFiles);
        QFETCH(QStringList, commandLine);
        QFETCH(QStringList, captions);
        QFETCH(int, active);
        QFETCH(int, messages);

        for (const char* name : {"a.json", "b.json", "c.json"})
            F->Write(name, QByteArray("{\"name\": \"") + name + "\"}");
        QStringList last;
        for (const QString& path : lastFiles)
            last << Expand(path);
        QStringList args;
        for (const QString& arg : commandLine)
            args << Expand(arg);
        AppSettings.General.loadLastFilesOnStart = loadLast;
        AppSettings.General.lastOpenFiles = ToStdList(last);

        TLogCapture log;
        TfrmMain& window = F->Make(ToStdList(args));
        QVERIFY(WaitForStartup(window));

        QCOMPARE(TabCaptions(window), captions);
        QCOMPARE(Tabs(window)->currentIndex(), active);
        QCOMPARE(int(F->Ui.Asked.size()), messages);
        if (!args.isEmpty()) {
            QCOMPARE(log.Count("Opening [" + args.front().toStdString() + "] passed from command line"), 1);
            if (args.size() > 1)
                QCOMPARE(log.Count("Opening [" + args[1].toStdString() + "] passed from command line"), 0);
        }
    }

    // A configuration file of an earlier run puts the window back where it was.
    void startupWithConfiguration()
    {
        QFile file(F->ConfigFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"frmMain": {"x": 30, "y": 40, "width": 700, "height": 500, "maximized": false}})");
        file.close();
        AppSettings.ReadSettings(CurrentScreenInfo());

        TfrmMain& window = F->Make();
        QVERIFY(WaitForStartup(window));
        QCOMPARE(window.pos(), QPoint(30, 40));
        QCOMPARE(window.size(), QSize(700, 500));
        QVERIFY(!window.isMaximized());
    }

    // The tab of the first file of a run shows with that file's title while the file is read (here it
    // cannot be: the message is shown over it); then the title names the untitled document.
    void titleWhileFirstFileOpens()
    {
        const std::string empty = F->Write("empty.json", "");
        struct TTitleAtQuestion : TFakeUi {
            const QWidget* Window = nullptr;
            QStringList Titles;
            TModalResult MessageDlg(const std::string& caption, const std::string& text, TMsgDlgType type,
                                    TMsgDlgButtons buttons) override
            {
                Titles << Window->windowTitle();
                return TFakeUi::MessageDlg(caption, text, type, buttons);
            }
        } ui;
        TfrmMain window(ui, F->Dialogs, {empty});
        ui.Window = &window;
        QVERIFY(WaitForStartup(window));
        QCOMPARE(ui.Asked.size(), size_t(1));
        QCOMPARE(ui.Asked[0].Caption, std::string("Cannot read file"));
        QCOMPARE(ui.Titles, QStringList{"[empty.json] - [" + F->Dir.path() + "] - Treebrace"});
        QCOMPARE(window.windowTitle(), QString("[New1.json] - [] - Treebrace"));
    }

    void documentTitle_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<QString>("title");
        QTest::newRow("untitled") << "New1.json" << false << "[New1.json] - [] - Treebrace";
        QTest::newRow("modified") << "/home/u/data/a.json" << true << "[a.json *] - [/home/u/data] - Treebrace";
        QTest::newRow("saved") << "/home/u/data/a.json" << false << "[a.json] - [/home/u/data] - Treebrace";
        QTest::newRow("under the root") << "/a.json" << false << "[a.json] - [/] - Treebrace";
        QTest::newRow("no name") << "" << true << "[new file] - Treebrace";
    }

    void documentTitle()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, modified);
        QFETCH(QString, title);
        QCOMPARE(QString::fromStdString(DocumentTitle(fileName.toStdString(), modified)), title);
    }

    // The watch puts " *" into the title and the tab caption after an edit, and a save takes it away;
    // switching to an unmodified tab refreshes the title too.
    void modifiedMarkInTitleAndCaption()
    {
        const std::string a = F->Write("a.json", "{\"a\": 1}");
        const std::string b = F->Write("b.json", "{\"b\": 2}");
        TfrmMain& window = F->Make({a});
        QVERIFY(WaitForStartup(window));
        OpenFile(window, b);
        const QString dir = F->Dir.path();
        QCOMPARE(window.windowTitle(), "[b.json] - [" + dir + "] - Treebrace");

        TypeIntoDocument(ActiveEditor(window));
        QTRY_COMPARE(window.windowTitle(), "[b.json *] - [" + dir + "] - Treebrace");
        QCOMPARE(TabCaptions(window), (QStringList{"a.json", "b.json *"}));

        Tabs(window)->setCurrentIndex(0);
        QTRY_COMPARE(window.windowTitle(), "[a.json] - [" + dir + "] - Treebrace");
        Tabs(window)->setCurrentIndex(1);
        QTRY_COMPARE(window.windowTitle(), "[b.json *] - [" + dir + "] - Treebrace");

        window.actFileSave->trigger();
        QTRY_COMPARE(window.windowTitle(), "[b.json] - [" + dir + "] - Treebrace");
        QCOMPARE(TabCaptions(window), (QStringList{"a.json", "b.json"}));
        QVERIFY(F->Ui.Asked.empty());
    }

    void menusAndActions()
    {
        TfrmMain& window = F->Make();
        QStringList menus;
        for (const QAction* action : window.menuBar()->actions())
            menus << action->text();
        QCOMPARE(menus, (QStringList{"&File", "&Edit", "&Search", "View", "&Configuration", "&Tools", "&Help"}));
        QCOMPARE(ActionTexts(window.miFile), (QStringList{"&New", "&Open", "Open recent", "Reload file", "Open as...",
                                                          "-", "Save", "Save As...", "Save All", "-", "E&xit"}));
        QCOMPARE(ActionTexts(window.miSearch),
                 (QStringList{"Find...", "Find next", "Find previous", "Replace...", "Query...", "-", "Go to path..."}));
        QCOMPARE(window.actSearchFind->shortcut(), QKeySequence("Ctrl+F"));
        QCOMPARE(window.actSearchFindNext->shortcut(), QKeySequence("F3"));
        QCOMPARE(window.actSearchFindPrevious->shortcut(), QKeySequence("Shift+F3"));
        QCOMPARE(window.actSearchReplace->shortcut(), QKeySequence("Ctrl+H"));
        QCOMPARE(window.actSearchGoToPath->shortcut(), QKeySequence("Ctrl+L"));
        QCOMPARE(window.miSearch->actions()[4]->shortcut(), QKeySequence("Ctrl+Shift+F"));
        QCOMPARE(ActionTexts(window.miView), QStringList{"Log"});
        QCOMPARE(ActionTexts(window.miConfiguration), QStringList{"&Settings"});
        QCOMPARE(ActionTexts(window.miTools), (QStringList{"Tree: node statistics", "Validate against schema...", "Compare with...", "Apply patch..."}));
        QCOMPARE(ActionTexts(window.miHelp), (QStringList{"Examples", "About"}));
        QCOMPARE(ActionTexts(window.popupDocuments), QStringList{"Close"});

        QCOMPARE(window.actFileNew->shortcut(), QKeySequence("Ctrl+N"));
        QCOMPARE(window.actFileOpen->shortcut(), QKeySequence("Ctrl+O"));
        QCOMPARE(window.actFileSave->shortcut(), QKeySequence("Ctrl+S"));
        QCOMPARE(window.actFileSaveAs->shortcut(), QKeySequence("Ctrl+Shift+S"));
        QVERIFY(window.actFileReload->shortcut().isEmpty());
        QVERIFY(window.actFileSaveAll->shortcut().isEmpty());
        QCOMPARE(window.actFileExit->toolTip(), QString("Exit"));

        QCOMPARE(window.miHelpExamples->actions().size(), 10);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(window.miHelpExamples->actions()[i]->data().toInt(), i);
    }

    // Ctrl+N reaches the action from anywhere in the window.
    void shortcutCreatesDocument()
    {
        TfrmMain& window = F->Make();
        QVERIFY(WaitForStartup(window));
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(TabCaptions(window), (QStringList{"New1.json", "New2.json"}));
    }

    // "Open recent" is rebuilt from the recent-files list each time the File menu opens; its items
    // open files and run the two list commands.
    void recentFilesSubmenu()
    {
        const std::string a = F->Write("a.json", "[1]");
        const std::string b = F->Write("b.json", "[2]");
        const std::string c = F->Write("c&d.json", "[3]");
        TfrmMain& window = F->Make();
        QVERIFY(WaitForStartup(window));

        emit window.miFile->aboutToShow();
        QCOMPARE(ActionTexts(window.miOpenRecent),
                 (QStringList{"- empty -", "-", "Remove obsolete files", "Clear list"}));
        QVERIFY(!window.miOpenRecent->actions().front()->isEnabled());

        OpenFile(window, a);
        OpenFile(window, b);
        OpenFile(window, c);
        emit window.miFile->aboutToShow();
        QCOMPARE(ActionTexts(window.miOpenRecent),
                 (QStringList{QString::fromStdString(c).replace("&", "&&"), QString::fromStdString(b),
                              QString::fromStdString(a), "-", "Remove obsolete files", "Clear list"}));

        // Close a's tab, then open it from the submenu: a new tab, and a is the newest entry.
        CloseTab(window, 1);
        window.miOpenRecent->actions()[2]->trigger();
        QCOMPARE(TabCaptions(window), (QStringList{"New1.json", "b.json", "c&&d.json", "a.json"}));
        QCOMPARE(AppSettings.Mru.Files(), (std::vector<std::string>{b, c, a}));

        // Reopening a path whose tab is open only activates the tab and leaves the list alone.
        emit window.miFile->aboutToShow();
        window.miOpenRecent->actions()[1]->trigger();  // c
        QCOMPARE(Tabs(window)->currentIndex(), 2);
        QCOMPARE(AppSettings.Mru.Files(), (std::vector<std::string>{b, c, a}));

        // A path whose file has gone: the editor's failure, no tab, the path is the newest entry.
        CloseTab(window, 1);
        QVERIFY(QFile::remove(QString::fromStdString(b)));
        emit window.miFile->aboutToShow();
        window.miOpenRecent->actions()[2]->trigger();  // b
        QCOMPARE(int(F->Ui.Asked.size()), 1);
        QCOMPARE(F->Ui.Asked[0].Caption, std::string("Cannot read file"));
        QCOMPARE(TabCaptions(window), (QStringList{"New1.json", "c&&d.json", "a.json"}));
        QCOMPARE(AppSettings.Mru.Files(), (std::vector<std::string>{c, a, b}));

        emit window.miFile->aboutToShow();
        window.miOpenRecent->actions()[4]->trigger();  // Remove obsolete files
        QTRY_COMPARE(window.miOpenRecent->actions().size(), 5);
        QCOMPARE(AppSettings.Mru.Files(), (std::vector<std::string>{c, a}));
        window.miOpenRecent->actions()[4]->trigger();  // Clear list
        QTRY_COMPARE(ActionTexts(window.miOpenRecent),
                     (QStringList{"- empty -", "-", "Remove obsolete files", "Clear list"}));
        QVERIFY(AppSettings.Mru.Files().empty());
    }

    // Every example is a JSON document the reader takes; each opens as an untitled document named
    // after its position, without touching the numbering of new documents.
    void examples()
    {
        for (size_t i = 0; i < Examples.size(); ++i) {
            QVERIFY2(!Examples[i].Caption.empty(), qPrintable(QString::number(i)));
            std::unique_ptr<TJSONData> value;
            try {
                value = ParseJsonText(Examples[i].Json);
            } catch (const std::exception& e) {
                QFAIL(qPrintable(QString("example %1: %2").arg(i).arg(e.what())));
            }
            QVERIFY(value != nullptr);
            QVERIFY(value->ValueKind() == TJsonKind::jkObject || value->ValueKind() == TJsonKind::jkArray);
        }

        TfrmMain& window = F->Make();
        QVERIFY(WaitForStartup(window));
        window.miHelpExamples->actions()[0]->trigger();
        window.miHelpExamples->actions()[0]->trigger();
        window.miHelpExamples->actions()[9]->trigger();
        NewDocument(window);
        QCOMPARE(TabCaptions(window),
                 (QStringList{"New1.json", "Example1.json", "Example1.json", "Example10.json", "New2.json"}));
        TfrmJsonEditor* example = EditorOfTab(window, 3);
        QVERIFY(!example->HasFile());
        QCOMPARE(example->GetFileName(), std::string("Example10.json"));
        QCOMPARE(Tabs(window)->currentIndex(), 4);
        QVERIFY(F->Ui.Asked.empty());
    }

    // The close records the geometry and the documents that have a file, in tab order; the
    // configuration written after the event loop carries them to the next start.
    void closeWritesConfiguration()
    {
        const std::string a = F->Write("a.json", "{}");
        const std::string b = F->Write("b.json", "[]");
        AppSettings.General.loadLastFilesOnStart = true;
        {
            TfrmMain& window = F->Make({a});
            QVERIFY(WaitForStartup(window));
            NewDocument(window);
            OpenFile(window, b);
            window.move(100, 120);
            window.resize(700, 500);
            QVERIFY(window.close());
            QVERIFY(F->Ui.Asked.empty());
            F->CloseWindow();
        }
        {
            std::string error;
            QVERIFY2(AppSettings.WriteSettings(error), error.c_str());
        }

        TAppSettings stored(F->ConfigFile().toStdString());
        stored.ReadSettings(CurrentScreenInfo());
        QCOMPARE(stored.FrmMain.x, 100);
        QCOMPARE(stored.FrmMain.y, 120);
        QCOMPARE(stored.FrmMain.width, 700);
        QCOMPARE(stored.FrmMain.height, 500);
        QCOMPARE(stored.FrmMain.maximized, false);
        QCOMPARE(stored.General.lastOpenFiles, (std::vector<std::string>{a, b}));
        QCOMPARE(stored.Mru.Files(), (std::vector<std::string>{a, b}));

        // The next start reopens them.
        AppSettings = stored;
        TfrmMain& window = F->Make();
        QVERIFY(WaitForStartup(window));
        QCOMPARE(TabCaptions(window), (QStringList{"a.json", "b.json"}));
        QCOMPARE(window.pos(), QPoint(100, 120));
    }

    // Closed while maximized: the next run comes up maximized, and the normal geometry it keeps is
    // the one the closed run started with.
    void closeWhileMaximized()
    {
        AppSettings.FrmMain = {50, 60, 640, 480, false};
        {
            TfrmMain& window = F->Make();
            QVERIFY(WaitForStartup(window));
            window.resize(800, 600);
            window.showMaximized();
            QTRY_VERIFY(window.isMaximized());
            QVERIFY(window.close());
            F->CloseWindow();
        }
        QCOMPARE(AppSettings.FrmMain, (TfrmMainSettings{50, 60, 640, 480, true}));
        {
            std::string error;
            QVERIFY2(AppSettings.WriteSettings(error), error.c_str());
        }
        AppSettings = TAppSettings(F->ConfigFile().toStdString());
        AppSettings.ReadSettings(CurrentScreenInfo());

        TfrmMain& window = F->Make();
        QVERIFY(WaitForStartup(window));
        QVERIFY(window.isMaximized());
    }

    // The close question for a modified document. Yes followed by a cancelled save dialog or a failed
    // write keeps the window open: the user asked for the changes to be kept.
    void closeQuestions_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("savePath");  // empty: the save dialog is cancelled
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("written");

        QTest::newRow("cancel") << int(TModalResult::mrCancel) << "" << false << false;
        QTest::newRow("no") << int(TModalResult::mrNo) << "" << true << false;
        QTest::newRow("yes, saved") << int(TModalResult::mrYes) << "%D/saved.json" << true << true;
        QTest::newRow("yes, dialog cancelled") << int(TModalResult::mrYes) << "" << false << false;
        QTest::newRow("yes, write failed") << int(TModalResult::mrYes) << "%D/missing-dir/saved.json" << false
                                           << false;
    }

    void closeQuestions()
    {
        QFETCH(int, answer);
        QFETCH(QString, savePath);
        QFETCH(bool, closed);
        QFETCH(bool, written);

        const std::string clean = F->Write("clean.json", "{}");
        TfrmMain& window = F->Make({clean});
        QVERIFY(WaitForStartup(window));
        NewDocument(window);
        TfrmJsonEditor* untitled = ActiveEditor(window);
        TypeIntoDocument(untitled, "[\"kept\"]");
        Tabs(window)->setCurrentIndex(0);

        F->Ui.Answers = {TModalResult(answer)};
        if (!savePath.isEmpty())
            F->Dialogs.SaveAnswers = {Expand(savePath).toStdString()};
        QCOMPARE(window.close(), closed);

        QVERIFY(!F->Ui.Asked.empty());
        QCOMPARE(F->Ui.Asked[0].Caption, std::string("Save file?"));
        QCOMPARE(F->Ui.Asked[0].Text, std::string("Save New1.json?"));
        QVERIFY(F->Ui.Asked[0].Type == TMsgDlgType::mtConfirmation);
        QCOMPARE(F->Ui.Asked[0].Buttons, TMsgDlgButtons(mbYes | mbNo | mbCancel));
        if (answer == int(TModalResult::mrYes)) {
            QCOMPARE(int(F->Dialogs.SaveAsked.size()), 1);
            QCOMPARE(F->Dialogs.SaveAsked[0].FileName, std::string("New1.json"));
        }
        QCOMPARE(QFile::exists(Expand("%D/saved.json")), written);
        if (written) {
            QCOMPARE(ReadBytes(Expand("%D/saved.json").toStdString()), QByteArray(untitled->GetJsonText().c_str()));
            QCOMPARE(AppSettings.General.lastOpenFiles, (std::vector<std::string>{clean, Expand(savePath).toStdString()}));
        }
        if (!closed) {
            QVERIFY(window.isVisible());
            QCOMPARE(Tabs(window)->count(), 2);
            QVERIFY(untitled->GetModified());
            QCOMPARE(ActiveEditor(window), untitled);  // the document asked about is shown
        }
    }

    // A node dragged out of one document's tree and resting on another tab brings that tab forward
    // after a moment (not at once, and not when the drag leaves first); dropped into that tab's tree it
    // is copied there as JSON text, and the document it came from stays as it was.
    void dragNodeToAnotherTab()
    {
        AppSettings.ReadSettings(CurrentScreenInfo());
        AppSettings.Json.generateFormatted = false;
        TfrmMain& window = F->Make();
        QVERIFY(WaitForStartup(window));
        TfrmJsonEditor* from = ActiveEditor(window);
        from->SetJsonText(R"({"name": "x", "inner": {"k": [1, 2]}})");
        NewDocument(window);
        TfrmJsonEditor* to = ActiveEditor(window);
        to->SetJsonText(R"({"list": []})");
        Tabs(window)->setCurrentIndex(0);
        const std::string fromText = from->GetJsonText();

        const QAbstractItemModel* fromModel = from->tree->model();
        const QModelIndex inner = TreeChild(fromModel, TreeChild(fromModel, {}, 0), 1);
        QCOMPARE(inner.data().toString().trimmed(), QString("inner"));
        std::unique_ptr<QMimeData> data(fromModel->mimeData({inner}));
        QVERIFY(data);
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;

        QTabBar* bar = Tabs(window)->tabBar();
        const auto dragOver = [&](QWidget* target, QPoint at) {
            QDragEnterEvent enter(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QDragMoveEvent move(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
            return enter.isAccepted();
        };
        // Passing over the second tab and leaving the strip before the moment is up switches nothing.
        QVERIFY(dragOver(bar, bar->tabRect(1).center()));
        QDragLeaveEvent leave;
        QApplication::sendEvent(bar, &leave);
        QTest::qWait(TabHoverWait + 300);
        QCOMPARE(Tabs(window)->currentIndex(), 0);

        // Resting on it does, once the moment is up.
        QVERIFY(dragOver(bar, bar->tabRect(1).center()));
        QCOMPARE(Tabs(window)->currentIndex(), 0);
        QTRY_COMPARE(Tabs(window)->currentIndex(), 1);
        QApplication::sendEvent(bar, &leave);

        // Into the list of the second document's tree.
        const QAbstractItemModel* toModel = to->tree->model();
        const QModelIndex list = TreeChild(toModel, TreeChild(toModel, {}, 0), 0);
        QCOMPARE(list.data().toString().trimmed(), QString("list"));
        const QPoint onList = to->tree->visualRect(list).center();
        QVERIFY(dragOver(to->tree->viewport(), onList));
        QDropEvent drop(QPointF(onList), actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(to->tree->viewport(), &drop);
        QTRY_COMPARE(to->GetJsonText(), std::string(R"({"list":[{"k":[1,2]}]})"));
        QVERIFY(to->GetModified());
        QCOMPARE(from->GetJsonText(), fromText);
        QVERIFY(F->Ui.Asked.empty());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
