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
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TFakeUi> FUi;
    std::unique_ptr<TFakeDialogs> FDialogs;
    std::unique_ptr<TfrmMain> FWindow;

    std::string Path(const QString& name) const { return FDir->filePath(name).toStdString(); }
    // The started window with no documents left open.
    TfrmMain& EmptyWindow()
    {
        while (FWindow->pcDocuments->count() > 0)
            FWindow->pcDocumentsCloseTabClicked(0);
        return *FWindow;
    }

private slots:
    void init()
    {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
        AppSettings = TAppSettings(FDir->filePath("treebrace.cfg").toStdString());
        FUi = std::make_unique<TFakeUi>();
        FDialogs = std::make_unique<TFakeDialogs>();
        FWindow = std::make_unique<TfrmMain>(*FUi, *FDialogs, std::vector<std::string>{});
        QVERIFY(WaitForStartup(*FWindow));
    }

    void cleanup()
    {
        FWindow.reset();
        FDialogs.reset();
        FUi.reset();
    }

    // The second open of the same path only activates its tab; the recent list is not touched by it.
    void openSamePathTwice()
    {
        TfrmMain& window = EmptyWindow();
        const std::string a = WriteTextFile(*FDir, "a.json", "{\"x\": 1}");
        const std::string b = WriteTextFile(*FDir, "b.json", "{\"y\": 2}");
        window.OpenFile(a);
        window.OpenFile(b);
        window.OpenFile(a);
        QCOMPARE(TabCaptions(window), (QStringList{"a.json", "b.json"}));
        QCOMPARE(window.pcDocuments->currentIndex(), 0);
        QCOMPARE(window.windowTitle(), "[a.json] - [" + FDir->path() + "] - Treebrace");
        QCOMPARE(AppSettings.Mru.Files(), (std::vector<std::string>{a, b}));
        QVERIFY(window.ActiveEditor()->HasFile());
        QCOMPARE(window.ActiveEditor()->GetFileName(), a);
        QVERIFY(FUi->Asked.empty());
    }

    // A file that cannot be loaded leaves no tab, and its path is still the newest recent entry.
    void openFailureLeavesNoTab_data()
    {
        QTest::addColumn<QByteArray>("content");  // "-": no file at all
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray("-") << "No such file or directory";
        QTest::newRow("empty") << QByteArray() << "The file is empty";
    }

    void openFailureLeavesNoTab()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const std::string other = WriteTextFile(*FDir, "other.json", "[]");
        FWindow->OpenFile(other);
        const std::string path = Path("broken.json");
        if (content != "-")
            WriteTextFile(*FDir, "broken.json", content);
        const int tabs = FWindow->pcDocuments->count();
        const QString title = FWindow->windowTitle();

        FWindow->OpenFile(path);
        QCOMPARE(FWindow->pcDocuments->count(), tabs);
        QCOMPARE(FWindow->windowTitle(), title);
        QCOMPARE(int(FUi->Asked.size()), 1);
        QCOMPARE(FUi->Asked[0].Caption, std::string("Cannot read file"));
        QCOMPARE(FUi->Asked[0].Text, "Failed to read " + path + "\n" + reason.toStdString());
        QCOMPARE(AppSettings.Mru.Files().back(), path);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // Text that is not JSON still opens: the editor shows it as text, the tab stays, not modified.
    void invalidJsonOpensAsText()
    {
        const std::string path = WriteTextFile(*FDir, "bad.json", "{\"a\": [1, 2");
        FWindow->OpenFile(path);
        QCOMPARE(FWindow->pcDocuments->count(), 2);
        QCOMPARE(FWindow->ActiveEditor()->GetFileName(), path);
        QVERIFY(!FWindow->ActiveEditor()->GetModified());
        QCOMPARE(FWindow->pcDocuments->tabText(1), QString("bad.json"));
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
                Seen.emplace_back(Window->pcDocuments->currentIndex(), Window->windowTitle());
                return TFakeUi::MessageDlg(caption, text, type, buttons);
            }
        } ui;
        TfrmMain window(ui, *FDialogs, {});
        ui.Window = &window;
        QVERIFY(WaitForStartup(window));
        const std::string bad = WriteTextFile(*FDir, "bad.json", "{\"a\": [1, 2");
        const std::string worse = WriteTextFile(*FDir, "worse.json", "[1,,]");
        window.OpenFile(bad);
        window.OpenHandedOverFiles({worse});
        QCOMPARE(TabCaptions(window), (QStringList{"New1.json", "bad.json", "worse.json"}));
        const QString folder = FDir->path();
        QCOMPARE(ui.Seen, (std::vector<std::pair<int, QString>>{{1, "[bad.json] - [" + folder + "] - Treebrace"},
                                                                 {2, "[worse.json] - [" + folder + "] - Treebrace"}}));
        QCOMPARE(ui.Asked[0].Caption, std::string("Text parsing failed"));
    }

    // A file named relative to the working folder is kept by its absolute name, as the command line,
    // an open and a save dialog give it: the recent list and the title hold the folder. Names are
    // normalised by their letters only (a symbolic link stays as named), and bytes that are not UTF-8 stay.
    void relativeNamesAreKeptAbsolute()
    {
        const std::string folder = FDir->path().toStdString();
        WriteTextFile(*FDir, "tw.json", "[1]");
        const std::string odd = folder + "/odd\xff.json";
        QVERIFY(QFile(QString::fromStdString(folder + "/tw.json")).copy(QString::fromStdString(folder + "/sub.json")));
        QCOMPARE(::rename((folder + "/sub.json").c_str(), odd.c_str()), 0);
        QCOMPARE(::symlink(folder.c_str(), (folder + "/link").c_str()), 0);
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(FDir->path()));

        TfrmMain window(*FUi, *FDialogs, {"tw.json"});
        QVERIFY(WaitForStartup(window));
        QCOMPARE(window.ActiveEditor()->GetFileName(), folder + "/tw.json");
        QCOMPARE(window.windowTitle(), "[tw.json] - [" + FDir->path() + "] - Treebrace");
        for (const auto& [given, kept] : std::vector<std::pair<std::string, std::string>>{
                 {"./sub/../tw.json", folder + "/tw.json"},  // the open tab, found again
                 {"odd\xff.json", odd},
                 {"link//tw.json", folder + "/link/tw.json"}}) {
            window.OpenFile(given);
            QCOMPARE(window.ActiveEditor()->GetFileName(), kept);
        }
        FDialogs->OpenAnswers = {std::string("tw.json")};
        window.actFileOpen->trigger();
        FDialogs->SaveAnswers = {std::string("saved.json")};
        window.actFileSaveAs->trigger();
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(window.pcDocuments->count(), 3);
        QCOMPARE(window.ActiveEditor()->GetFileName(), folder + "/saved.json");
        QVERIFY(QFileInfo::exists(FDir->filePath("saved.json")));
        QCOMPARE(AppSettings.Mru.Files(),
                 (std::vector<std::string>{folder + "/tw.json", odd, folder + "/link/tw.json"}));
        QVERIFY(FUi->Asked.empty());
        ::unlink(odd.c_str());  // QTemporaryDir cannot name it
    }

    // Untitled numbers are never reused in a run.
    void newDocumentNumbering()
    {
        TfrmMain& window = *FWindow;  // New1.json from the start-up
        window.actFileNew->trigger();
        window.actFileNew->trigger();
        window.pcDocumentsCloseTabClicked(1);
        window.actFileNew->trigger();
        QCOMPARE(TabCaptions(window), (QStringList{"New1.json", "New3.json", "New4.json"}));
        QCOMPARE(window.pcDocuments->currentIndex(), 2);
        QCOMPARE(window.windowTitle(), QString("[New4.json] - [] - Treebrace"));
        TfrmJsonEditor* editor = window.ActiveEditor();
        QVERIFY(!editor->HasFile());
        QCOMPARE(editor->GetFileName(), std::string("New4.json"));
        QVERIFY(!editor->GetModified());
    }

    // Save writes exactly the generated text: no byte order mark, no final line break; the mark and
    // the " *" go away. A save of an unmodified document writes it all the same.
    void saveWritesExactBytes()
    {
        const std::string path = WriteTextFile(*FDir, "data.json", "{\"name\": \"Grüße\"}\n\n");
        FWindow->OpenFile(path);
        TfrmJsonEditor* editor = FWindow->ActiveEditor();
        TypeIntoDocument(editor, " ");
        QTRY_COMPARE(FWindow->pcDocuments->tabText(1), QString("data.json *"));

        FWindow->actFileSave->trigger();
        const std::string expected = editor->GetJsonText();
        QCOMPARE(ReadBytes(path), QByteArray(expected.data(), qsizetype(expected.size())));
        QVERIFY(!editor->GetModified());
        QCOMPARE(FWindow->pcDocuments->tabText(1), QString("data.json"));
        QVERIFY(FDialogs->SaveAsked.empty());

        WriteTextFile(*FDir, "data.json", "changed on disk");
        FWindow->actFileSave->trigger();
        QCOMPARE(ReadBytes(path), QByteArray(expected.data(), qsizetype(expected.size())));
        QVERIFY(FUi->Asked.empty());
    }

    // An in-place edit still open in the tree belongs to the document: Save writes what was typed,
    // and closing asks about it, instead of dropping it.
    void openInPlaceEditIsKept()
    {
        AppSettings.Tree.multilineStringValueEditor = false;
        const std::string a = WriteTextFile(*FDir, "a.json", "{\"a\": 1}");
        FWindow->OpenFile(a);
        TfrmJsonEditor* editor = FWindow->ActiveEditor();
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
        FWindow->actFileSave->trigger();
        QVERIFY(!editor->tree->IsEditing());
        QVERIFY(ReadBytes(a).contains("\"a\": 2"));
        QVERIFY(!editor->GetModified());

        QVERIFY(typeIntoValue("3"));
        FUi->Answers = {TModalResult::mrCancel};
        FWindow->pcDocumentsCloseTabClicked(1);
        QCOMPARE(FUi->Asked.size(), size_t(1));
        QCOMPARE(FUi->Asked[0].Caption, std::string("Save file?"));
        QCOMPARE(FWindow->pcDocuments->count(), 2);
        QVERIFY(ReadBytes(a).contains("\"a\": 2"));
    }

    // Save of an untitled document asks for a name; a cancelled dialog changes nothing.
    void saveUntitled()
    {
        TfrmJsonEditor* editor = FWindow->ActiveEditor();
        TypeIntoDocument(editor, "[1]");
        QTRY_COMPARE(FWindow->pcDocuments->tabText(0), QString("New1.json *"));

        FWindow->actFileSave->trigger();
        QCOMPARE(int(FDialogs->SaveAsked.size()), 1);
        QCOMPARE(FDialogs->SaveAsked[0].FileName, std::string("New1.json"));
        QVERIFY(FDialogs->SaveAsked[0].InitialDir.empty());
        QCOMPARE(FWindow->pcDocuments->tabText(0), QString("New1.json *"));
        QVERIFY(!editor->HasFile());

        const std::string path = Path("chosen.json");
        FDialogs->SaveAnswers = {path};
        FWindow->actFileSave->trigger();
        QCOMPARE(ReadBytes(path), QByteArray(editor->GetJsonText().c_str()));
        QVERIFY(editor->HasFile());
        QCOMPARE(editor->GetFileName(), path);
        QCOMPARE(FWindow->pcDocuments->tabText(0), QString("chosen.json"));
        QCOMPARE(FWindow->windowTitle(), "[chosen.json] - [" + FDir->path() + "] - Treebrace");
    }

    // Save As onto an existing file asks first, in the program's words; No writes nothing.
    void saveAsOverwriteQuestion()
    {
        const std::string source = WriteTextFile(*FDir, "source.json", "{\"s\": 1}");
        const std::string target = WriteTextFile(*FDir, "target.json", "old target");
        FWindow->OpenFile(source);
        TfrmJsonEditor* editor = FWindow->ActiveEditor();
        TypeIntoDocument(editor);
        const std::string title = ToStd(FWindow->windowTitle());

        FDialogs->SaveAnswers = {target};
        FUi->Answers = {TModalResult::mrNo};
        FWindow->actFileSaveAs->trigger();
        QCOMPARE(int(FDialogs->SaveAsked.size()), 1);
        QCOMPARE(FDialogs->SaveAsked[0].FileName, source);
        QCOMPARE(FDialogs->SaveAsked[0].InitialDir, ToStd(FDir->path()));
        QVERIFY(!FDialogs->SaveAsked[0].ConfirmOverwrite);
        QCOMPARE(int(FUi->Asked.size()), 1);
        QCOMPARE(FUi->Asked[0].Caption, title);
        QCOMPARE(FUi->Asked[0].Text, "File: \n" + target +
                                         "\nalready exists, file will be overwritten.\r\nAre you sure you want to "
                                         "continue?");
        QVERIFY(FUi->Asked[0].Type == TMsgDlgType::mtWarning);
        QCOMPARE(FUi->Asked[0].Buttons, TMsgDlgButtons(mbYes | mbNo));
        QCOMPARE(ReadBytes(target), QByteArray("old target"));
        QCOMPARE(editor->GetFileName(), source);
        QVERIFY(editor->GetModified());

        FDialogs->SaveAnswers = {target};
        FUi->Answers = {TModalResult::mrYes};
        FWindow->actFileSaveAs->trigger();
        QCOMPARE(ReadBytes(target), QByteArray(editor->GetJsonText().c_str()));
        QCOMPARE(editor->GetFileName(), target);
        QVERIFY(!editor->GetModified());
        QCOMPARE(FWindow->pcDocuments->tabText(1), QString("target.json"));
        QCOMPARE(FWindow->windowTitle(), "[target.json] - [" + FDir->path() + "] - Treebrace");

        // A new name: no question. A cancelled dialog: nothing.
        const std::string fresh = Path("fresh.json");
        FDialogs->SaveAnswers = {fresh, std::nullopt};
        FWindow->actFileSaveAs->trigger();
        FWindow->actFileSaveAs->trigger();
        QCOMPARE(int(FUi->Asked.size()), 2);
        QCOMPARE(editor->GetFileName(), fresh);
        QVERIFY(QFile::exists(QString::fromStdString(fresh)));
    }

    // Save All writes every titled document without a dialog, modified or not, and asks for a name
    // for the untitled one when its turn comes.
    void saveAll()
    {
        const std::string a = WriteTextFile(*FDir, "a.json", "{\"a\": 1}");
        const std::string b = WriteTextFile(*FDir, "b.json", "{\"b\": 2}");
        FWindow->OpenFile(a);
        FWindow->OpenFile(b);
        TypeIntoDocument(FWindow->EditorOfTab(1));
        WriteTextFile(*FDir, "b.json", "replaced");
        const std::string untitled = Path("untitled.json");
        FDialogs->SaveAnswers = {untitled};

        FWindow->actFileSaveAll->trigger();
        QCOMPARE(int(FDialogs->SaveAsked.size()), 1);
        QCOMPARE(FDialogs->SaveAsked[0].FileName, std::string("New1.json"));
        QCOMPARE(ReadBytes(a), QByteArray(FWindow->EditorOfTab(1)->GetJsonText().c_str()));
        QCOMPARE(ReadBytes(b), QByteArray(FWindow->EditorOfTab(2)->GetJsonText().c_str()));
        QCOMPARE(ReadBytes(untitled), QByteArray(FWindow->EditorOfTab(0)->GetJsonText().c_str()));
        QCOMPARE(TabCaptions(*FWindow), (QStringList{"untitled.json", "a.json", "b.json"}));
        QVERIFY(FUi->Asked.empty());
    }

    // A file that cannot be written: the error in the window's title bar words, the document as it was.
    void saveFailure()
    {
        TfrmJsonEditor* editor = FWindow->ActiveEditor();
        TypeIntoDocument(editor);
        const std::string path = Path("no-such-dir/x.json");
        FDialogs->SaveAnswers = {path};
        const std::string title = ToStd(FWindow->windowTitle());
        FWindow->actFileSave->trigger();
        QCOMPARE(int(FUi->Asked.size()), 1);
        QCOMPARE(FUi->Asked[0].Caption, title);
        QVERIFY(FUi->Asked[0].Text.rfind("Failed to save file. \n", 0) == 0);
        QVERIFY(FUi->Asked[0].Text.size() > std::string("Failed to save file. \n").size());
        QVERIFY(FUi->Asked[0].Type == TMsgDlgType::mtError);
        QCOMPARE(FUi->Asked[0].Buttons, TMsgDlgButtons(mbOK));
        QVERIFY(!editor->HasFile());
        QCOMPARE(editor->GetFileName(), std::string("New1.json"));
        QVERIFY(editor->GetModified());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // The save replaces the file through a temporary one: the permissions stay, a symbolic link
    // stays a link and its target gets the text, and no temporary file is left behind.
    void saveKeepsPermissionsAndLinks()
    {
        const std::string target = WriteTextFile(*FDir, "target.json", "{\"t\": 1}");
        QVERIFY(::chmod(target.c_str(), 0640) == 0);
        const std::string link = Path("link.json");
        QVERIFY(QFile::link(QString::fromStdString(target), QString::fromStdString(link)));

        FWindow->OpenFile(link);
        TfrmJsonEditor* editor = FWindow->ActiveEditor();
        TypeIntoDocument(editor, "  ");
        FWindow->actFileSave->trigger();
        QVERIFY(FUi->Asked.empty());

        const QFileInfo linkInfo(QString::fromStdString(link));
        QVERIFY(linkInfo.isSymLink());
        QCOMPARE(linkInfo.symLinkTarget(), QString::fromStdString(target));
        QCOMPARE(ReadBytes(target), QByteArray(editor->GetJsonText().c_str()));
        struct stat st {};
        QVERIFY(::stat(target.c_str(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
        QCOMPARE(QDir(FDir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                 (QStringList{"link.json", "target.json"}));
    }

    // Writing: failures leave the old file; an empty text gives an empty file.
    void writeFileReplacing()
    {
        std::string error;
        const std::string path = Path("w.json");
        QVERIFY(WriteFileReplacing(path, "", error));
        QCOMPARE(ReadBytes(path), QByteArray());
        QVERIFY(WriteFileReplacing(path, std::string("a\0b", 3), error));
        QCOMPARE(ReadBytes(path), QByteArray("a\0b", 3));
        QVERIFY(!WriteFileReplacing(Path("w.json/inside"), "x", error));
        QVERIFY(!error.empty());
        QVERIFY(QDir().mkdir(FDir->filePath("folder")));
        QVERIFY(!WriteFileReplacing(Path("folder"), "x", error));
        QVERIFY(QFileInfo(FDir->filePath("folder")).isDir());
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
        const std::string a = WriteTextFile(*FDir, "a.json", "{\"a\": 1}");
        FWindow->OpenFile(a);
        TfrmJsonEditor* editor = FWindow->ActiveEditor();
        TypeIntoDocument(editor);
        FUi->Answers = {TModalResult(answer)};
        if (!saveName.isEmpty())
            FDialogs->SaveAnswers = {Path(saveName)};

        FWindow->pcDocumentsCloseTabClicked(1);
        QCOMPARE(FUi->Asked[0].Caption, std::string("Save file?"));
        QCOMPARE(FUi->Asked[0].Text, "Save " + a + "?");
        if (answer == int(TModalResult::mrYes))
            QCOMPARE(FDialogs->SaveAsked.at(0).FileName, a);  // asked also for a document with a file
        QCOMPARE(FWindow->pcDocuments->count(), closed ? 1 : 2);
        if (!closed)
            QVERIFY(editor->GetModified());
        if (saveName == "kept.json")
            QCOMPARE(ReadBytes(Path("kept.json")).isEmpty(), false);
        QCOMPARE(ReadBytes(a), QByteArray("{\"a\": 1}"));
    }

    // An unmodified document closes without a question; the title follows the next active tab, and
    // shows the program's name when no tab is left.
    void closeUnmodifiedAndLastTab()
    {
        const std::string a = WriteTextFile(*FDir, "a.json", "[]");
        FWindow->OpenFile(a);
        FWindow->pcDocumentsCloseTabClicked(1);
        QCOMPARE(FWindow->windowTitle(), QString("[New1.json] - [] - Treebrace"));
        FWindow->pcDocumentsCloseTabClicked(0);
        QCOMPARE(FWindow->pcDocuments->count(), 0);
        QCOMPARE(FWindow->windowTitle(), QString("Treebrace"));
        QVERIFY(FUi->Asked.empty());
    }

    // The tab strip's context menu closes the tab it was opened on; off the tabs it does not open.
    void tabContextMenu()
    {
        FWindow->NewDocument();
        FWindow->NewDocument();
        QTabBar* bar = FWindow->pcDocuments->tabBar();
        FWindow->pcDocuments->setCurrentIndex(2);

        FWindow->pcDocumentsContextPopup(bar->tabRect(0).center());
        QCOMPARE(FWindow->PopupTabIndex(), 0);
        QTRY_VERIFY(FWindow->popupDocuments->isVisible());
        FWindow->popupDocuments->hide();
        FWindow->miDocumentsClose->trigger();
        QCOMPARE(TabCaptions(*FWindow), (QStringList{"New2.json", "New3.json"}));

        const QPoint offTabs(bar->tabRect(1).right() + 20, bar->tabRect(1).center().y());
        FWindow->pcDocumentsContextPopup(offTabs);
        QCOMPARE(FWindow->PopupTabIndex(), -1);
        QVERIFY(!FWindow->popupDocuments->isVisible());
        FWindow->miDocumentsClose->trigger();
        QCOMPARE(FWindow->pcDocuments->count(), 2);
    }

    // Dragging a tab along the strip reorders the documents with their tabs.
    void tabsMove()
    {
        FWindow->NewDocument();
        FWindow->NewDocument();
        QVERIFY(FWindow->pcDocuments->tabBar()->isMovable());
        TfrmJsonEditor* third = FWindow->EditorOfTab(2);
        FWindow->pcDocuments->tabBar()->moveTab(2, 0);
        QCOMPARE(TabCaptions(*FWindow), (QStringList{"New3.json", "New1.json", "New2.json"}));
        QCOMPARE(FWindow->EditorOfTab(0), third);
    }

    // Reload reads the file again without a question and records it as the newest recent entry;
    // an untitled document has no file to reload.
    void reload()
    {
        const std::string a = WriteTextFile(*FDir, "a.json", "{\"v\": 1}");
        const std::string b = WriteTextFile(*FDir, "b.json", "{}");
        FWindow->OpenFile(a);
        FWindow->OpenFile(b);
        FWindow->pcDocuments->setCurrentIndex(1);
        TfrmJsonEditor* editor = FWindow->ActiveEditor();
        TypeIntoDocument(editor, "[\"unsaved\"]");
        WriteTextFile(*FDir, "a.json", "{\"v\": 2}");

        FWindow->actFileReload->trigger();
        QVERIFY(FUi->Asked.empty());
        QVERIFY(!editor->GetModified());
        QVERIFY(editor->GetJsonText().find("unsaved") == std::string::npos);
        QCOMPARE(AppSettings.Mru.Files(), (std::vector<std::string>{b, a}));
        QTRY_COMPARE(FWindow->pcDocuments->tabText(1), QString("a.json"));

        FWindow->pcDocuments->setCurrentIndex(0);
        TfrmJsonEditor* untitled = FWindow->ActiveEditor();
        FWindow->actFileReload->trigger();
        QVERIFY(!untitled->HasFile());
        QVERIFY(FUi->Asked.empty());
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
        QVERIFY(FDialogs->SaveAsked.empty());
        QVERIFY(FUi->Asked.empty());
        QCOMPARE(window.pcDocuments->count(), 0);
    }

    // Files dropped onto the window open in the order delivered.
    void dropFiles()
    {
        TfrmMain& window = EmptyWindow();
        const std::string a = WriteTextFile(*FDir, "a.json", "[1]");
        const std::string b = WriteTextFile(*FDir, "b.json", "[2]");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(b)), QUrl::fromLocalFile(QString::fromStdString(a))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        QCOMPARE(TabCaptions(window), (QStringList{"b.json", "a.json"}));
        QCOMPARE(window.pcDocuments->currentIndex(), 1);

        // Dropped onto the text view, a file opens too instead of becoming text.
        const std::string c = WriteTextFile(*FDir, "c.json", "[3]");
        TfrmJsonEditor* editor = window.ActiveEditor();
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
        const std::string d = WriteTextFile(*FDir, "d.json", "[4]");
        editor = window.ActiveEditor();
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
        QVERIFY(FUi->Asked.empty());
    }

    // The open dialog offers JSON files first; a confirmed file opens, a cancelled dialog does nothing.
    void openDialog()
    {
        const std::string a = WriteTextFile(*FDir, "a.json", "{}");
        FDialogs->OpenAnswers = {a, std::nullopt};
        FWindow->actFileOpen->trigger();
        FWindow->actFileOpen->trigger();
        QCOMPARE(int(FDialogs->OpenAsked.size()), 2);
        QCOMPARE(FDialogs->OpenAsked[0].Filter, std::string("JSON files (*.json);;All files (*)"));
        QCOMPARE(TabCaptions(*FWindow), (QStringList{"New1.json", "a.json"}));
    }

    // Opening and saving put up a busy cursor and let the window paint before the work starts (a
    // zero timer posted before the command runs sees the busy cursor); the cursor is gone afterwards.
    void busyCursorDuringLongWork()
    {
        const std::string path = WriteTextFile(*FDir, "big.json", "[1, 2, 3]");
        bool busySeen = false;
        const auto watch = [&] {
            busySeen = false;
            QTimer::singleShot(0, [&] {
                const QCursor* cursor = QApplication::overrideCursor();
                busySeen = cursor && cursor->shape() == Qt::WaitCursor;
            });
        };
        watch();
        FWindow->OpenFile(path);
        QVERIFY(busySeen);
        QCOMPARE(QApplication::overrideCursor(), nullptr);

        watch();
        FWindow->actFileSave->trigger();
        QVERIFY(busySeen);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(FUi->Asked.empty());
    }
};

QTEST_MAIN(TestFileCommands)
#include "tst_file_commands.moc"
