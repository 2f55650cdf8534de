// The document tabs and the file commands: open, new, reload, save, save as, save all, close,
// the tab context menu, dropped files, the messages with their exact texts, and the safe save.
#include "ShellTestSupport.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

#include "TreeRows.h"
#include "editor/qt/JsonTreeView.h"

class TestFileCommands : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TMainWindowFixture> F;

    // The started window with no documents left open.
    TfrmMain& EmptyWindow()
    {
        CloseAllTabs(F->Window());
        return F->Window();
    }

private slots:
    void init()
    {
        F = std::make_unique<TMainWindowFixture>();
        QVERIFY(F->Start());
    }

    void cleanup()
    {
        F.reset();
    }

    // The second open of the same path only activates its tab; the recent list is not touched by it.
    void openSamePathTwice()
    {
        TfrmMain& window = EmptyWindow();
        const std::string a = F->Write("a.json", "{\"x\": 1}");
        const std::string b = F->Write("b.json", "{\"y\": 2}");
        OpenFile(window, a);
        OpenFile(window, b);
        OpenFile(window, a);
        QCOMPARE(TabCaptions(window), (QStringList{"a.json", "b.json"}));
        QCOMPARE(Tabs(window)->currentIndex(), 0);
        QCOMPARE(window.windowTitle(), "[a.json] - [" + F->Dir.path() + "] - Treebrace");
        QCOMPARE(AppSettings.Mru.Files(), (std::vector<std::string>{a, b}));
        QVERIFY(ActiveEditor(window)->HasFile());
        QCOMPARE(ActiveEditor(window)->GetFileName(), a);
        QVERIFY(F->Ui.Asked.empty());
    }

    // A file that cannot be loaded leaves no tab, and its path is still the newest recent entry.
    void openFailureLeavesNoTab_data()
    {
        QTest::addColumn<QByteArray>("content");  // "-": no file at all
        QTest::newRow("missing") << QByteArray("-");
        QTest::newRow("empty") << QByteArray();
    }

    void openFailureLeavesNoTab()
    {
        QFETCH(QByteArray, content);
        const std::string other = F->Write("other.json", "[]");
        OpenFile(F->Window(), other);
        const std::string path = F->Path("broken.json");
        if (content != "-")
            F->Write("broken.json", content);
        const int tabs = F->Tabs()->count();
        const QString title = F->Window().windowTitle();

        OpenFile(F->Window(), path);
        QCOMPARE(F->Tabs()->count(), tabs);
        QCOMPARE(F->Window().windowTitle(), title);
        QCOMPARE(int(F->Ui.Asked.size()), 1);
        QCOMPARE(F->Ui.Asked[0].Caption, std::string("Cannot read file"));
        QCOMPARE(F->Ui.Asked[0].Text, "Failed to read " + path + "\n" + DocumentReadFailure(path));
        QCOMPARE(AppSettings.Mru.Files().back(), path);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // Text that is not JSON still opens: the editor shows it as text, the tab stays, not modified.
    void invalidJsonOpensAsText()
    {
        const std::string path = F->Write("bad.json", "{\"a\": [1, 2");
        OpenFile(F->Window(), path);
        QCOMPARE(F->Tabs()->count(), 2);
        QCOMPARE(F->Editor()->GetFileName(), path);
        QVERIFY(!F->Editor()->GetModified());
        QCOMPARE(F->Tabs()->tabText(1), QString("bad.json"));
        QCOMPARE(AppSettings.Mru.Files().back(), path);
    }

    // A text that does not parse is told over its own tab, which is shown (with its title) before the
    // message, whether the file was opened by a command or handed over by another start.
    void parseErrorShowsOverItsOwnTab()
    {
        struct TWatchingUi : TFakeUi {
            const TfrmMain* Window = nullptr;
            std::vector<std::pair<int, QString>> Seen;  // the current tab and the title at each message
            TModalResult MessageDlg(const std::string& caption, const std::string& text, TMsgDlgType type,
                                    TMsgDlgButtons buttons) override
            {
                Seen.emplace_back(Tabs(*Window)->currentIndex(), Window->windowTitle());
                return TFakeUi::MessageDlg(caption, text, type, buttons);
            }
        } ui;
        TfrmMain window(ui, F->Dialogs, {});
        ui.Window = &window;
        QVERIFY(WaitForStartup(window));
        const std::string bad = F->Write("bad.json", "{\"a\": [1, 2");
        const std::string worse = F->Write("worse.json", "[1,,]");
        OpenFile(window, bad);
        window.OpenHandedOverFiles({worse});
        QCOMPARE(TabCaptions(window), (QStringList{"New1.json", "bad.json", "worse.json"}));
        const QString folder = F->Dir.path();
        QCOMPARE(ui.Seen, (std::vector<std::pair<int, QString>>{{1, "[bad.json] - [" + folder + "] - Treebrace"},
                                                                 {2, "[worse.json] - [" + folder + "] - Treebrace"}}));
        QCOMPARE(ui.Asked[0].Caption, std::string("Text parsing failed"));
    }

    // A file named relative to the working folder is kept by its absolute name, as the command line,
    // an open and a save dialog give it: the recent list and the title hold the folder. Names are
    // normalised by their letters only (a symbolic link stays as named), and bytes that are not UTF-8 stay.
    void relativeNamesAreKeptAbsolute()
    {
        const std::string folder = F->Dir.path().toStdString();
        F->Write("tw.json", "[1]");
        const std::string odd = folder + "/odd\xff.json";
        QVERIFY(QFile(QString::fromStdString(folder + "/tw.json")).copy(QString::fromStdString(folder + "/sub.json")));
        QCOMPARE(::rename((folder + "/sub.json").c_str(), odd.c_str()), 0);
        QCOMPARE(::symlink(folder.c_str(), (folder + "/link").c_str()), 0);
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(F->Dir.path()));

        TfrmMain& window = F->Make({"tw.json"});
        QVERIFY(WaitForStartup(window));
        QCOMPARE(ActiveEditor(window)->GetFileName(), folder + "/tw.json");
        QCOMPARE(window.windowTitle(), "[tw.json] - [" + F->Dir.path() + "] - Treebrace");
        for (const auto& [given, kept] : std::vector<std::pair<std::string, std::string>>{
                 {"./sub/../tw.json", folder + "/tw.json"},  // the open tab, found again
                 {"odd\xff.json", odd},
                 {"link//tw.json", folder + "/link/tw.json"}}) {
            OpenFile(window, given);
            QCOMPARE(ActiveEditor(window)->GetFileName(), kept);
        }
        F->Dialogs.OpenAnswers = {std::string("tw.json")};
        window.actFileOpen->trigger();
        F->Dialogs.SaveAnswers = {std::string("saved.json")};
        window.actFileSaveAs->trigger();
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(Tabs(window)->count(), 3);
        QCOMPARE(ActiveEditor(window)->GetFileName(), folder + "/saved.json");
        QVERIFY(QFileInfo::exists(F->Dir.filePath("saved.json")));
        QCOMPARE(AppSettings.Mru.Files(),
                 (std::vector<std::string>{folder + "/tw.json", odd, folder + "/link/tw.json"}));
        QVERIFY(F->Ui.Asked.empty());
        ::unlink(odd.c_str());  // QTemporaryDir cannot name it
    }

    // Untitled numbers are never reused in a run.
    void newDocumentNumbering()
    {
        TfrmMain& window = F->Window();  // New1.json from the start-up
        window.actFileNew->trigger();
        window.actFileNew->trigger();
        CloseTab(window, 1);
        window.actFileNew->trigger();
        QCOMPARE(TabCaptions(window), (QStringList{"New1.json", "New3.json", "New4.json"}));
        QCOMPARE(Tabs(window)->currentIndex(), 2);
        QCOMPARE(window.windowTitle(), QString("[New4.json] - [] - Treebrace"));
        TfrmJsonEditor* editor = ActiveEditor(window);
        QVERIFY(!editor->HasFile());
        QCOMPARE(editor->GetFileName(), std::string("New4.json"));
        QVERIFY(!editor->GetModified());
    }

    // Save writes exactly the generated text: no byte order mark, no final line break; the mark and
    // the " *" go away. A save of an unmodified document writes it all the same.
    void saveWritesExactBytes()
    {
        const std::string path = F->Write("data.json", "{\"name\": \"Grüße\"}\n\n");
        OpenFile(F->Window(), path);
        TfrmJsonEditor* editor = F->Editor();
        TypeIntoDocument(editor, " ");
        QTRY_COMPARE(F->Tabs()->tabText(1), QString("data.json *"));

        F->Window().actFileSave->trigger();
        const std::string expected = editor->GetJsonText();
        QCOMPARE(ReadBytes(path), QByteArray(expected.data(), qsizetype(expected.size())));
        QVERIFY(!editor->GetModified());
        QCOMPARE(F->Tabs()->tabText(1), QString("data.json"));
        QVERIFY(F->Dialogs.SaveAsked.empty());

        F->Write("data.json", "changed on disk");
        F->Window().actFileSave->trigger();
        QCOMPARE(ReadBytes(path), QByteArray(expected.data(), qsizetype(expected.size())));
        QVERIFY(F->Ui.Asked.empty());
    }

    // An in-place edit still open in the tree belongs to the document: Save writes what was typed,
    // and closing asks about it, instead of dropping it.
    void openInPlaceEditIsKept()
    {
        AppSettings.Tree.multilineStringValueEditor = false;
        const std::string a = F->Write("a.json", "{\"a\": 1}");
        OpenFile(F->Window(), a);
        TfrmJsonEditor* editor = F->Editor();
        const auto typeIntoValue = [editor](const QString& text) {
            QAbstractItemModel* model = editor->tree->model();
            const QModelIndex value = TreeChild(model, model->index(0, 0), 0, 2);
            editor->tree->setCurrentIndex(value);
            editor->tree->edit(value);
            auto* line = qobject_cast<QLineEdit*>(editor->tree->indexWidget(value));
            if (!line)
                return false;
            line->setText(text);
            return true;
        };

        QVERIFY(typeIntoValue("2"));
        F->Window().actFileSave->trigger();
        QVERIFY(!editor->tree->IsEditing());
        QVERIFY(ReadBytes(a).contains("\"a\": 2"));
        QVERIFY(!editor->GetModified());

        QVERIFY(typeIntoValue("3"));
        F->Ui.Answers = {TModalResult::mrCancel};
        CloseTab(F->Window(), 1);
        QCOMPARE(F->Ui.Asked.size(), size_t(1));
        QCOMPARE(F->Ui.Asked[0].Caption, std::string("Save file?"));
        QCOMPARE(F->Tabs()->count(), 2);
        QVERIFY(ReadBytes(a).contains("\"a\": 2"));
    }

    // Save of an untitled document asks for a name; a cancelled dialog changes nothing.
    void saveUntitled()
    {
        TfrmJsonEditor* editor = F->Editor();
        TypeIntoDocument(editor, "[1]");
        QTRY_COMPARE(F->Tabs()->tabText(0), QString("New1.json *"));

        F->Window().actFileSave->trigger();
        QCOMPARE(int(F->Dialogs.SaveAsked.size()), 1);
        QCOMPARE(F->Dialogs.SaveAsked[0].FileName, std::string("New1.json"));
        QVERIFY(F->Dialogs.SaveAsked[0].InitialDir.empty());
        QCOMPARE(F->Tabs()->tabText(0), QString("New1.json *"));
        QVERIFY(!editor->HasFile());

        const std::string path = F->Path("chosen.json");
        F->Dialogs.SaveAnswers = {path};
        F->Window().actFileSave->trigger();
        QCOMPARE(ReadBytes(path), QByteArray(editor->GetJsonText().c_str()));
        QVERIFY(editor->HasFile());
        QCOMPARE(editor->GetFileName(), path);
        QCOMPARE(F->Tabs()->tabText(0), QString("chosen.json"));
        QCOMPARE(F->Window().windowTitle(), "[chosen.json] - [" + F->Dir.path() + "] - Treebrace");
    }

    // Save As onto an existing file asks first, in the program's words; No writes nothing.
    void saveAsOverwriteQuestion()
    {
        const std::string source = F->Write("source.json", "{\"s\": 1}");
        const std::string target = F->Write("target.json", "old target");
        OpenFile(F->Window(), source);
        TfrmJsonEditor* editor = F->Editor();
        TypeIntoDocument(editor);
        const std::string title = ToStd(F->Window().windowTitle());

        F->Dialogs.SaveAnswers = {target};
        F->Ui.Answers = {TModalResult::mrNo};
        F->Window().actFileSaveAs->trigger();
        QCOMPARE(int(F->Dialogs.SaveAsked.size()), 1);
        QCOMPARE(F->Dialogs.SaveAsked[0].FileName, source);
        QCOMPARE(F->Dialogs.SaveAsked[0].InitialDir, ToStd(F->Dir.path()));
        QVERIFY(!F->Dialogs.SaveAsked[0].ConfirmOverwrite);
        QCOMPARE(int(F->Ui.Asked.size()), 1);
        QCOMPARE(F->Ui.Asked[0].Caption, title);
        QCOMPARE(F->Ui.Asked[0].Text, "File: \n" + target +
                                         "\nalready exists, file will be overwritten.\r\nAre you sure you want to "
                                         "continue?");
        QVERIFY(F->Ui.Asked[0].Type == TMsgDlgType::mtWarning);
        QCOMPARE(F->Ui.Asked[0].Buttons, TMsgDlgButtons(mbYes | mbNo));
        QCOMPARE(ReadBytes(target), QByteArray("old target"));
        QCOMPARE(editor->GetFileName(), source);
        QVERIFY(editor->GetModified());

        F->Dialogs.SaveAnswers = {target};
        F->Ui.Answers = {TModalResult::mrYes};
        F->Window().actFileSaveAs->trigger();
        QCOMPARE(ReadBytes(target), QByteArray(editor->GetJsonText().c_str()));
        QCOMPARE(editor->GetFileName(), target);
        QVERIFY(!editor->GetModified());
        QCOMPARE(F->Tabs()->tabText(1), QString("target.json"));
        QCOMPARE(F->Window().windowTitle(), "[target.json] - [" + F->Dir.path() + "] - Treebrace");

        // A new name: no question. A cancelled dialog: nothing.
        const std::string fresh = F->Path("fresh.json");
        F->Dialogs.SaveAnswers = {fresh, std::nullopt};
        F->Window().actFileSaveAs->trigger();
        F->Window().actFileSaveAs->trigger();
        QCOMPARE(int(F->Ui.Asked.size()), 2);
        QCOMPARE(editor->GetFileName(), fresh);
        QVERIFY(QFile::exists(QString::fromStdString(fresh)));
    }

    // Save All writes every titled document without a dialog, modified or not, and asks for a name
    // for the untitled one when its turn comes.
    void saveAll()
    {
        const std::string a = F->Write("a.json", "{\"a\": 1}");
        const std::string b = F->Write("b.json", "{\"b\": 2}");
        OpenFile(F->Window(), a);
        OpenFile(F->Window(), b);
        TypeIntoDocument(EditorOfTab(F->Window(), 1));
        F->Write("b.json", "replaced");
        const std::string untitled = F->Path("untitled.json");
        F->Dialogs.SaveAnswers = {untitled};

        F->Window().actFileSaveAll->trigger();
        QCOMPARE(int(F->Dialogs.SaveAsked.size()), 1);
        QCOMPARE(F->Dialogs.SaveAsked[0].FileName, std::string("New1.json"));
        QCOMPARE(ReadBytes(a), QByteArray(EditorOfTab(F->Window(), 1)->GetJsonText().c_str()));
        QCOMPARE(ReadBytes(b), QByteArray(EditorOfTab(F->Window(), 2)->GetJsonText().c_str()));
        QCOMPARE(ReadBytes(untitled), QByteArray(EditorOfTab(F->Window(), 0)->GetJsonText().c_str()));
        QCOMPARE(TabCaptions(F->Window()), (QStringList{"untitled.json", "a.json", "b.json"}));
        QVERIFY(F->Ui.Asked.empty());
    }

    // A file that cannot be written: the error in the window's title bar words, the document as it was.
    void saveFailure()
    {
        TfrmJsonEditor* editor = F->Editor();
        TypeIntoDocument(editor);
        const std::string path = F->Path("no-such-dir/x.json");
        F->Dialogs.SaveAnswers = {path};
        const std::string title = ToStd(F->Window().windowTitle());
        F->Window().actFileSave->trigger();
        QCOMPARE(int(F->Ui.Asked.size()), 1);
        QCOMPARE(F->Ui.Asked[0].Caption, title);
        QVERIFY(F->Ui.Asked[0].Text.rfind("Failed to save file. \n", 0) == 0);
        std::string reason;  // the writer's own words for the failure
        QVERIFY(!WriteFileReplacing(path, "x", reason));
        QCOMPARE(F->Ui.Asked[0].Text, "Failed to save file. \n" + reason);
        QVERIFY(F->Ui.Asked[0].Type == TMsgDlgType::mtError);
        QCOMPARE(F->Ui.Asked[0].Buttons, TMsgDlgButtons(mbOK));
        QVERIFY(!editor->HasFile());
        QCOMPARE(editor->GetFileName(), std::string("New1.json"));
        QVERIFY(editor->GetModified());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // The save replaces the file through a temporary one: the permissions stay, a symbolic link
    // stays a link and its target gets the text, and no temporary file is left behind.
    void saveKeepsPermissionsAndLinks()
    {
        const std::string target = F->Write("target.json", "{\"t\": 1}");
        QVERIFY(::chmod(target.c_str(), 0640) == 0);
        const std::string link = F->Path("link.json");
        QVERIFY(QFile::link(QString::fromStdString(target), QString::fromStdString(link)));

        OpenFile(F->Window(), link);
        TfrmJsonEditor* editor = F->Editor();
        TypeIntoDocument(editor, "  ");
        F->Window().actFileSave->trigger();
        QVERIFY(F->Ui.Asked.empty());

        const QFileInfo linkInfo(QString::fromStdString(link));
        QVERIFY(linkInfo.isSymLink());
        QCOMPARE(linkInfo.symLinkTarget(), QString::fromStdString(target));
        QCOMPARE(ReadBytes(target), QByteArray(editor->GetJsonText().c_str()));
        struct stat st {};
        QVERIFY(::stat(target.c_str(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
        QCOMPARE(QDir(F->Dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                 (QStringList{"link.json", "target.json"}));
    }

    // Writing: failures leave the old file; an empty text gives an empty file.
    void writeFileReplacing()
    {
        std::string error;
        const std::string path = F->Path("w.json");
        QVERIFY(WriteFileReplacing(path, "", error));
        QCOMPARE(ReadBytes(path), QByteArray());
        QVERIFY(WriteFileReplacing(path, std::string("a\0b", 3), error));
        QCOMPARE(ReadBytes(path), QByteArray("a\0b", 3));
        QVERIFY(!WriteFileReplacing(F->Path("w.json/inside"), "x", error));
        QVERIFY(!error.empty());
        QVERIFY(QDir().mkdir(F->Dir.filePath("folder")));
        QVERIFY(!WriteFileReplacing(F->Path("folder"), "x", error));
        QVERIFY(QFileInfo(F->Dir.filePath("folder")).isDir());
        QCOMPARE(ReadBytes(path), QByteArray("a\0b", 3));
    }

    // The close button's question: Cancel keeps the tab; No drops the changes; Yes with a cancelled
    // dialog or a failed write keeps the tab and its changes.
    void closeTabQuestions_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("saveName");  // empty: dialog cancelled
        QTest::addColumn<bool>("closed");

        QTest::newRow("cancel") << int(TModalResult::mrCancel) << "" << false;
        QTest::newRow("no") << int(TModalResult::mrNo) << "" << true;
        QTest::newRow("yes, saved") << int(TModalResult::mrYes) << "kept.json" << true;
        QTest::newRow("yes, dialog cancelled") << int(TModalResult::mrYes) << "" << false;
        QTest::newRow("yes, write failed") << int(TModalResult::mrYes) << "missing/kept.json" << false;
    }

    void closeTabQuestions()
    {
        QFETCH(int, answer);
        QFETCH(QString, saveName);
        QFETCH(bool, closed);
        const std::string a = F->Write("a.json", "{\"a\": 1}");
        OpenFile(F->Window(), a);
        TfrmJsonEditor* editor = F->Editor();
        TypeIntoDocument(editor);
        F->Ui.Answers = {TModalResult(answer)};
        if (!saveName.isEmpty())
            F->Dialogs.SaveAnswers = {F->Path(saveName)};

        CloseTab(F->Window(), 1);
        QCOMPARE(F->Ui.Asked[0].Caption, std::string("Save file?"));
        QCOMPARE(F->Ui.Asked[0].Text, "Save " + a + "?");
        if (answer == int(TModalResult::mrYes))
            QCOMPARE(F->Dialogs.SaveAsked.at(0).FileName, a);  // asked also for a document with a file
        QCOMPARE(F->Tabs()->count(), closed ? 1 : 2);
        if (!closed)
            QVERIFY(editor->GetModified());
        if (saveName == "kept.json")
            QCOMPARE(ReadBytes(F->Path("kept.json")).isEmpty(), false);
        QCOMPARE(ReadBytes(a), QByteArray("{\"a\": 1}"));
    }

    // An unmodified document closes without a question; the title follows the next active tab, and
    // shows the program's name when no tab is left.
    void closeUnmodifiedAndLastTab()
    {
        const std::string a = F->Write("a.json", "[]");
        OpenFile(F->Window(), a);
        CloseTab(F->Window(), 1);
        QCOMPARE(F->Window().windowTitle(), QString("[New1.json] - [] - Treebrace"));
        CloseTab(F->Window(), 0);
        QCOMPARE(F->Tabs()->count(), 0);
        QCOMPARE(F->Window().windowTitle(), QString("Treebrace"));
        QVERIFY(F->Ui.Asked.empty());
    }

    // The tab strip's context menu closes the tab it was opened on; off the tabs it does not open.
    void tabContextMenu()
    {
        NewDocument(F->Window());
        NewDocument(F->Window());
        QTabBar* bar = F->Tabs()->tabBar();
        F->Tabs()->setCurrentIndex(2);

        F->Window().pcDocumentsContextPopup(bar->tabRect(0).center());
        QCOMPARE(F->Window().PopupTabIndex(), 0);
        QTRY_VERIFY(F->Window().popupDocuments->isVisible());
        F->Window().popupDocuments->hide();
        F->Window().miDocumentsClose->trigger();
        QCOMPARE(TabCaptions(F->Window()), (QStringList{"New2.json", "New3.json"}));

        const QPoint offTabs(bar->tabRect(1).right() + 20, bar->tabRect(1).center().y());
        F->Window().pcDocumentsContextPopup(offTabs);
        QCOMPARE(F->Window().PopupTabIndex(), -1);
        QVERIFY(!F->Window().popupDocuments->isVisible());
        F->Window().miDocumentsClose->trigger();
        QCOMPARE(F->Tabs()->count(), 2);
    }

    // Dragging a tab along the strip reorders the documents with their tabs.
    void tabsMove()
    {
        NewDocument(F->Window());
        NewDocument(F->Window());
        QVERIFY(F->Tabs()->tabBar()->isMovable());
        TfrmJsonEditor* third = EditorOfTab(F->Window(), 2);
        F->Tabs()->tabBar()->moveTab(2, 0);
        QCOMPARE(TabCaptions(F->Window()), (QStringList{"New3.json", "New1.json", "New2.json"}));
        QCOMPARE(EditorOfTab(F->Window(), 0), third);
    }

    // Reload reads the file again without a question and records it as the newest recent entry;
    // an untitled document has no file to reload.
    void reload()
    {
        const std::string a = F->Write("a.json", "{\"v\": 1}");
        const std::string b = F->Write("b.json", "{}");
        OpenFile(F->Window(), a);
        OpenFile(F->Window(), b);
        F->Tabs()->setCurrentIndex(1);
        TfrmJsonEditor* editor = F->Editor();
        TypeIntoDocument(editor, "[\"unsaved\"]");
        F->Write("a.json", "{\"v\": 2}");

        F->Window().actFileReload->trigger();
        QVERIFY(F->Ui.Asked.empty());
        QVERIFY(!editor->GetModified());
        QVERIFY(editor->GetJsonText().find("unsaved") == std::string::npos);
        QCOMPARE(AppSettings.Mru.Files(), (std::vector<std::string>{b, a}));
        QTRY_COMPARE(F->Tabs()->tabText(1), QString("a.json"));

        F->Tabs()->setCurrentIndex(0);
        TfrmJsonEditor* untitled = F->Editor();
        F->Window().actFileReload->trigger();
        QVERIFY(!untitled->HasFile());
        QVERIFY(F->Ui.Asked.empty());
        QCOMPARE(AppSettings.Mru.Files(), (std::vector<std::string>{b, a}));
    }

    // With no tab open the document commands do nothing.
    void commandsWithoutDocument()
    {
        TfrmMain& window = EmptyWindow();
        window.actFileReload->trigger();
        window.actFileSave->trigger();
        window.actFileSaveAs->trigger();
        window.actFileSaveAll->trigger();
        QVERIFY(F->Dialogs.SaveAsked.empty());
        QVERIFY(F->Ui.Asked.empty());
        QCOMPARE(Tabs(window)->count(), 0);
    }

    // Files dropped onto the window open in the order delivered.
    void dropFiles()
    {
        TfrmMain& window = EmptyWindow();
        const std::string a = F->Write("a.json", "[1]");
        const std::string b = F->Write("b.json", "[2]");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(b)), QUrl::fromLocalFile(QString::fromStdString(a))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        QCOMPARE(TabCaptions(window), (QStringList{"b.json", "a.json"}));
        QCOMPARE(Tabs(window)->currentIndex(), 1);

        // Dropped onto the text view, a file opens too instead of becoming text.
        const std::string c = F->Write("c.json", "[3]");
        TfrmJsonEditor* editor = ActiveEditor(window);
        const std::string before = editor->GetJsonText();
        QMimeData single;
        single.setUrls({QUrl::fromLocalFile(QString::fromStdString(c))});
        QDragEnterEvent enterText(QPoint(5, 5), Qt::CopyAction, &single, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor->synEdit->viewport(), &enterText);
        QVERIFY(enterText.isAccepted());
        QDropEvent onText(QPointF(5, 5), Qt::CopyAction, &single, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor->synEdit->viewport(), &onText);
        QCOMPARE(TabCaptions(window), (QStringList{"b.json", "a.json", "c.json"}));
        QCOMPARE(editor->GetJsonText(), before);
        QVERIFY(!editor->GetModified());

        // Onto the tree (which takes dropped JSON text), a file with its path as text opens too.
        const std::string d = F->Write("d.json", "[4]");
        editor = ActiveEditor(window);
        QMimeData withText;
        withText.setUrls({QUrl::fromLocalFile(QString::fromStdString(d))});
        withText.setText(QString::fromStdString(d));
        QWidget* treeViewport = editor->tree->viewport();
        const QPoint onRoot = editor->tree->visualRect(editor->tree->model()->index(0, 0)).center();
        QDragEnterEvent enterTree(onRoot, Qt::CopyAction, &withText, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(treeViewport, &enterTree);
        QDropEvent onTree(QPointF(onRoot), Qt::CopyAction, &withText, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(treeViewport, &onTree);
        QCoreApplication::processEvents();
        QCOMPARE(TabCaptions(window), (QStringList{"b.json", "a.json", "c.json", "d.json"}));
        QVERIFY(!editor->GetModified());
        QVERIFY(F->Ui.Asked.empty());
    }

    // The open dialog offers JSON files first; a confirmed file opens, a cancelled dialog does nothing.
    void openDialog()
    {
        const std::string a = F->Write("a.json", "{}");
        F->Dialogs.OpenAnswers = {a, std::nullopt};
        F->Window().actFileOpen->trigger();
        F->Window().actFileOpen->trigger();
        QCOMPARE(int(F->Dialogs.OpenAsked.size()), 2);
        QCOMPARE(F->Dialogs.OpenAsked[0].Filter,
                 std::string("JSON files (*.json);;JSON Lines (*.jsonl *.ndjson *.jsonlines);;All files (*)"));
        QCOMPARE(TabCaptions(F->Window()), (QStringList{"New1.json", "a.json"}));
    }

    // Opening and saving put up a busy cursor and let the window paint before the work starts (a
    // zero timer posted before the command runs sees the busy cursor); the cursor is gone afterwards.
    void busyCursorDuringLongWork()
    {
        const std::string path = F->Write("big.json", "[1, 2, 3]");
        bool busySeen = false;
        const auto watch = [&] {
            busySeen = false;
            QTimer::singleShot(0, [&] {
                const QCursor* cursor = QApplication::overrideCursor();
                busySeen = cursor && cursor->shape() == Qt::WaitCursor;
            });
        };
        watch();
        OpenFile(F->Window(), path);
        QVERIFY(busySeen);
        QCOMPARE(QApplication::overrideCursor(), nullptr);

        watch();
        F->Window().actFileSave->trigger();
        QVERIFY(busySeen);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(F->Ui.Asked.empty());
    }
};

QTEST_MAIN(TestFileCommands)
#include "tst_file_commands.moc"
