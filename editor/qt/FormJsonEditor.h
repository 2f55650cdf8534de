// The document editor widget: one per document tab, showing the document as a tree and as text.
//
// The widget is the Qt face of TJsonDocument (the editor's core): it owns the document, shows its
// node store through TJsonTreeModel, mirrors the text the core gives into the QScintilla text view,
// and forwards menu commands, page changes and timers to the core. Every document rule, the file's
// name and the marks included, is the core's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "editor/document/JsonDocument.h"
#include "editor/document/UserInteraction.h"
#include "editor/qt/FileChangeWatch.h"
#include "editor/tree/TreeFilter.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QsciScintilla;
class TFindBar;
class TQueryBar;
class TQueryResultsWatch;
class TFindHitCounter;
class TFindMatcher;
class TGoToPathBar;
class TFilterPanel;
class TSchemaPanel;
class QVBoxLayout;
class TJsonTextPage;
class TProgressPanel;
class TJsonTreeModel;
class TJsonTreeView;
class TfrmJsonEditorChangeParentDialog;
class TfrmJsonEditorCloneCount;

class TfrmJsonEditor : public QWidget, private IJsonEditorView, private IJsonEditorDialogs, private IClipboard,
                       private IJobView {
    Q_OBJECT
public:
    // `ui` shows message boxes and questions (tests pass a fake); it outlives the editor.
    explicit TfrmJsonEditor(IUserInteraction& ui, QWidget* parent = nullptr);
    ~TfrmJsonEditor() override;

    [[nodiscard]] bool LoadFile(const std::string& fileName);  // false on failure (the user has been told)

    // --- Long jobs: opening, reloading, saving and filtering off the window's thread -----------------
    // The document's jobs (TDocumentJobs) decide and run them; the editor shows them. While a job runs,
    // a progress bar with a Cancel button shows above the document, and the document cannot be
    // changed: its pages are disabled and the window's commands leave it alone (Busy()). Small files
    // and documents are done at once on the window's thread (the job ends before the call returns).
    using TJobKind = ::TJobKind;
    using TJobEnd = ::TJobEnd;
    using TJobDone = ::TJobDone;
    // TDocumentJobs::StartLoad and StartSave.
    void StartLoad(const std::string& fileName, TJobKind kind, TJobDone done);
    void StartSave(const std::string& path, const std::string& caption, TJobDone done);
    [[nodiscard]] bool Busy() const { return FDoc->Jobs().Busy(); }
    [[nodiscard]] TJobKind JobKind() const { return FDoc->Jobs().Kind(); }
    // The running job's progress (nullptr when none).
    [[nodiscard]] const TProgress* JobProgress() const { return FDoc->Jobs().Progress(); }
    void CancelJob();
    // Waits for the running job's thread and ends the job at once (its `done` included).
    void FinishJobNow() { FDoc->Jobs().FinishNow(); }
    void SetJsonText(const std::string& text);  // replaces the document by the text
    std::string GetJsonText();                  // the document's text; may throw EJSON
    // Writes the document to `path` (TJsonDocument::SaveFile); failures are told under `caption`.
    [[nodiscard]] bool SaveFile(const std::string& path, const std::string& caption);
    [[nodiscard]] bool GetModified() const;
    void ClearModified();
    [[nodiscard]] const std::string& GetFileName() const { return FDoc->FileName(); }
    [[nodiscard]] bool HasFile() const { return FDoc->HasFile(); }
    void SetFileName(const std::string& name, bool hasFile);
    void ApplySettings();  // re-reads AppSettings
    // The statistics of the selected node's subtree in a window of its own (Tools > Tree: node statistics);
    // refused with a message when the tree page is not shown or no node is selected.
    void ShowNodeStatistics();
    // Schema validation (FormJsonEditorSchema.cpp): the schema file applied to the document (false with
    // the reason when it cannot be compiled); after a load, the schema of the document: its own
    // "$schema" when that names a local file, else the one chosen for its file before, else the first
    // file-name pattern of the settings that matches; F8 / Shift+F8 to the next / previous error.
    [[nodiscard]] bool ValidateAgainstSchemaFile(const std::string& path, std::string& error);
    void UseSchemaOfDocument();
    void GoToSchemaError(bool forward);
    [[nodiscard]] TSchemaPanel* SchemaPanel() const { return FSchemaPanel; }

    // --- Undo and redo (the Edit menu) --------------------------------------------------------------
    // On the page "Tree" they act on the document's history. On the page "Text" they act on the text
    // view's own typing first ("Undo typing"); with no typing to undo or redo there, on the history,
    // whose result the text view then shows.
    [[nodiscard]] bool CanUndo() const;
    [[nodiscard]] bool CanRedo() const;
    [[nodiscard]] QString UndoText() const;  // "Undo Delete node", "Undo typing", "Undo"
    [[nodiscard]] QString RedoText() const;
    void Undo();
    void Redo();

    // Operations inside the editor, public for tests and benchmarks.
    // False when the text was refused (the user has been told, the old tree kept).
    bool SetTreeFromText(const std::string& text);
    void SetTextViewText(const std::string& text);
    [[nodiscard]] TJsonDocument& Document() { return *FDoc; }
    // Tools > Apply patch: the patch applied to the document as one undo step (FormJsonEditorPatch.cpp).
    // False with the reason, the failing operation named, when it does not apply.
    bool ApplyPatch(const std::string& patchText, std::string& error);
    [[nodiscard]] bool TreeChanged() const;
    [[nodiscard]] bool TextChanged() const;
    [[nodiscard]] bool TextTooLarge() const;
    // The text view's text: what QScintilla holds, or the text waiting to be put into it when the
    // page "Text" is shown, or the text behind the wrapped display.
    std::string TextViewContent() override;
    // True while the text view's text waits for the page "Text" to be shown.
    [[nodiscard]] bool TextViewPending() const;
    // True while the text is shown wrapped and read-only.
    [[nodiscard]] bool TextViewWrapped() const;

    // --- The file on disk -------------------------------------------------------------------------
    // Watches the document's file from now on, its present state being the document's (after a
    // successful load or save; both call it). Hides the file-changed bar.
    void WatchFile();
    // Around a write of the document's file by the program itself (SaveFile brackets its own).
    void BeginOwnFileWrite() { FFileWatch->BeginOwnWrite(); }
    void EndOwnFileWrite(bool written) { FFileWatch->EndOwnWrite(written); }
    [[nodiscard]] TFileChangeWatch& FileWatch() { return *FFileWatch; }

signals:
    // What Undo and Redo would do, or the modified mark, may have changed.
    void HistoryChanged();
    // The editor is going, its document still there (a comparison lets go of it).
    void Closing();

public:

    // --- Components -------------------------------------------------------------------------------
    // The bar above the pages that tells of a change of the file by another program.
    QFrame* pnlFileChanged = nullptr;
    QLabel* lblFileChanged = nullptr;
    QPushButton* btnFileReload = nullptr;
    QPushButton* btnFileKeepMine = nullptr;
    QTabWidget* pageControl = nullptr;
    QWidget* tsTree = nullptr;
    QWidget* tsText = nullptr;
    TJsonTreeView* tree = nullptr;
    QsciScintilla* synEdit = nullptr;
    // The note above the wrapped display of a text with long lines, and its two offers.
    QFrame* pnlLongLines = nullptr;
    QLabel* lblLongLines = nullptr;
    QPushButton* btnEditIndented = nullptr;
    QPushButton* btnEditAsIs = nullptr;
    QMenu* popupTree = nullptr;

    QFrame* pnlBottom = nullptr;
    QLabel* lblFilter = nullptr;
    QLineEdit* edFilter = nullptr;
    QPushButton* btnFilterMore = nullptr;
    QCheckBox* chbFilterCaseSensitive = nullptr;
    QCheckBox* chbFilterWholeText = nullptr;
    QLabel* lblFilterSearchFor = nullptr;
    QComboBox* cbFilterSearchFor = nullptr;
    QLabel* lblFilterNodeTypes = nullptr;
    QCheckBox* chbFilterString = nullptr;
    QCheckBox* chbFilterNumbers = nullptr;
    QCheckBox* chbFilterBool = nullptr;
    QCheckBox* chbFilterObject = nullptr;
    QCheckBox* chbFilterArray = nullptr;
    QCheckBox* chbFilterNull = nullptr;
    QLabel* lblNodesCount = nullptr;

    // The progress panel above the pages while a job runs (TProgressPanel) and its controls.
    QFrame* pnlProgress = nullptr;
    QLabel* lblProgress = nullptr;
    QProgressBar* pbProgress = nullptr;
    QPushButton* btnCancelJob = nullptr;

    QTimer tmrUpdateFilter;
    QTimer tmrUpdateNodeCount;

    QAction* miAddNodeSibling = nullptr;
    QAction* micAddChild = nullptr;
    QMenu* miExpand = nullptr;
    QAction* miExpandAll = nullptr;
    QAction* miExpandLevels[5] = {};
    QAction* miNodeExpandCustomUpTo[4] = {};
    QAction* miCollapseAll = nullptr;
    QAction* miCutNode = nullptr;
    QAction* miCopyNode = nullptr;
    QAction* miPasteAsChild = nullptr;
    QAction* miPasteAsSibling = nullptr;
    QAction* miPasteAsRoot = nullptr;
    QAction* miDuplicateNode = nullptr;
    QAction* miCloneNodeNTimes = nullptr;
    QAction* miCopyNodePath = nullptr;
    QAction* miClearFiltersGoToNode = nullptr;
    QAction* miDeleteNode = nullptr;
    QMenu* miDeleteAllSiblings = nullptr;
    QAction* miDeleteAllSiblingsBeforeNode = nullptr;
    QAction* miDeleteAllSiblingsAfterNode = nullptr;
    QAction* miMoveNodeUp = nullptr;
    QAction* miMoveNodeDown = nullptr;
    QMenu* miSortMembers = nullptr;
    QAction* miSortAscending = nullptr;
    QAction* miSortDescending = nullptr;
    QAction* miSortSubtreeAscending = nullptr;
    QAction* miSortSubtreeDescending = nullptr;

    // --- Event handlers ---------------------------------------------------------------------------
    void pageControlChange(int index);
    void synEditChange();
    void tmrUpdateFilterTimer();
    void tmrUpdateNodeCountTimer();
    void controlFilterChange();
    void btnFilterMoreClick();
    void miAddNodeSiblingClick();
    void micAddChildClick();
    void miExpandAllClick();
    void miExpandLevelsClick();
    void miNodeExpandCustomUpToClick();
    void miCollapseAllClick();
    void miCutNodeClick();
    void miCopyNodeClick();
    void miPasteAsChildClick();
    void miPasteAsSiblingClick();
    void miPasteAsRootClick();
    void miDuplicateNodeClick();
    void miCloneNodeNTimesClick();
    void miCopyNodePathClick();
    void miClearFiltersGoToNodeClick();
    void miDeleteNodeClick();
    void miDeleteAllSiblingsBeforeNodeClick();
    void miDeleteAllSiblingsAfterNodeClick();
    void miMoveNodeUpClick();
    void miMoveNodeDownClick();
    void miSortMembersClick();
    // A node of this tree dropped elsewhere in it, and a text dropped from another tab or program.
    void treeMoveRequested(quint32 node, quint32 parent, quint32 row);
    void treeTextDropped(quint32 parent, quint32 row, const QString& text);
    // An in-place edit committed by the view's editor: run as a tree command (treeNewText).
    void treeCellEdited(quint32 node, int column, const QString& text);
    // Empties the filter text, checks the six kind boxes and applies the result at once.
    void ClearFilter();
    // The offers of the wrapped display. "Edit as indented text": the document's text generated in
    // the tab-indented layout replaces the view's text (the document counts as modified: saving
    // writes the new layout); refused while the text is not the tree's (it did not parse).
    // "Edit as it is" (the text page's own): the text goes into QScintilla unchanged, long lines
    // and all (slow).
    void btnEditIndentedClick();

    // --- Find, replace and go to path (the main window's Search menu) -----------------------------
    // Ctrl+F: the find bar for the page shown. Ctrl+H: the same with the replace row on the page
    // "Text" (on the page "Tree" it is the find bar).
    void actFindExecute();
    void actReplaceExecute();
    // F3 / Shift+F3: the next / previous match of the bar's search; the bar opens when it has none.
    void actFindNextExecute();
    void actFindPreviousExecute();
    // Ctrl+L: the go-to-path bar (it shows the page "Tree").
    void actGoToPathExecute();
    // The next or previous match after the current node (tree) or the selection (text); false when
    // there is none (told in the bar).
    bool FindNext(bool forward);
    // Replaces the selected match and finds the next; the first press only finds.
    void ReplaceCurrent();
    // Replaces every match of the text view as one step of its undo; returns how many.
    int ReplaceAll();
    // Selects and shows the node a path names; false when there is none (the failing segment is
    // told in the go-to-path bar and selected in its field).
    bool GoToPath(const std::string& path);
    [[nodiscard]] TFindHitCounter& HitCounter() { return *FHitCounter; }

    // Ctrl+Shift+F: the query bar (FormJsonEditorQuery.cpp). It takes the find bar's place, and while
    // it is open F3 / Shift+F3 step through its results.
    void actQueryExecute();
    // The results of the query bar's query as last run, in the query's order, and the one shown.
    [[nodiscard]] const std::vector<TNodeId>& QueryResults() const { return FQueryResults; }
    [[nodiscard]] bool QueryBarShown() const;
    // Runs the bar's query now (as when typing pauses).
    void RunQuery();
    void StepQuery(bool forward);
    void ShowOnlyQueryResults();
    void CopyQueryResults();

    TFindBar* pnlFind = nullptr;
    TGoToPathBar* pnlGoToPath = nullptr;
    TQueryBar* pnlQuery = nullptr;
    QTimer tmrFindCount;    // shows the count's progress while the worker counts
    QTimer tmrFindRecount;  // one shot: goes on with a count that a change paused or made stale
    void FileChangedOnDisk(TFileChangeWatch::TChange change);
    void btnFileReloadClick();
    void btnFileKeepMineClick();

signals:
    // The user asked to read the document's file again (the file-changed bar's "Reload"); the shell
    // reloads it as File > Reload file does.
    void ReloadRequested();

protected:
    // Ctrl+Z and its kin reach the window's Edit menu from the text view when the view has no typing
    // of its own to undo or redo.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The caption of the editor's own message boxes.
    static constexpr const char* FormCaption = "JSON editor";

    // IJsonEditorView
    void ShowTextPage() override;
    void ShowTreePage() override;
    void SetTextViewContent(const std::string& text, bool readOnly) override;
    void DeferredDeletionRan() override;
    bool ScrollToNode(TNodeId node) override;
    // IJsonEditorDialogs
    std::optional<int32_t> ChangeParentDialog() override;
    std::optional<int32_t> CloneCountDialog() override;
    // IClipboard
    std::string GetText() override;
    void SetText(const std::string& text) override;

    void FormCreate();
    void CreateTreePage();
    void CreateFilterPanel();
    void CreateTextPage();
    void CreatePopupMenu();
    void CreateFileChangedBar();
    // Copies the settings the core reads from AppSettings (IJobView).
    void RefreshOptions() override;
    // Runs a tree command of the core with the current settings and the view's selection, then shows
    // the store's selection in the view: menu commands, drops and in-place edits alike
    // (FormJsonEditorCommand.h).
    template <typename F>
    void RunTreeCommand(F&& command);
    // The view's current row (and whether it is selected) to the document, and back.
    void SelectionFromView();
    void SelectionToView();
    void ShowPage(QWidget* page);
    // Puts the pending text into QScintilla when the page "Text" is the current page.
    void FillTextViewIfShown();
    [[nodiscard]] bool TextPageShown() const;
    void MoveInHistory(bool undo);
    void ApplyFilterNow();
    // Find and go to path (FormJsonEditorFind.cpp).
    void CreateFindBars();
    void CreateSchemaPanel(QVBoxLayout* layout);
    void ShowFindBar(bool replace);
    void FindOptionsChanged();
    void FindPageChanged();
    void CloseFindBar();
    void CloseGoToPathBar();
    void CreateQueryBar();
    void CloseQueryBar();
    void QueryFinished(TJobEnd end, std::vector<TNodeId>&& results);
    // The tree changed: the results may name freed nodes (and their ids new ones), so they go.
    void QueryDocumentChanged();
    void UpdateFindCount();
    bool FindInTree(bool forward);
    bool FindInText(bool forward);
    // The document's RevealNode (the node selected and shown, its hidden mark removed). False (told in
    // `status`) when the node lies deeper than the tree can show.
    bool RevealNode(TNodeId node, std::string& status);
    [[nodiscard]] TFilterControls FilterControls() const;
    void ReadFilterControls();

    // IJobView: the document's jobs shown and locked for (FormJsonEditorJobs.cpp).
    void JobStarted(TJobKind kind, bool onWorker) override;
    void JobStopped(TJobKind kind) override;
    void JobEnded(TJobKind kind, TJobEnd end, const std::string& failure) override;
    void BusyBegins(bool showNow) override;
    void BusyEnds() override;
    void OwnFileWriteBegins() override { BeginOwnFileWrite(); }
    void OwnFileWriteEnds(bool written) override { EndOwnFileWrite(written); }
    TVisibleRows SpareRows() override;
    void OfferRows(TVisibleRows&& rows) override;
    void DropOfferedRows() override;

    void CreateProgressPanel();
    // Locks the tab for a job (or unlocks it): the pages, or for a filter job the tree and the Text page.
    void LockForJob(TJobKind kind, bool locked);

    class TBusyAwareUi;
    class TWindowThread;
    std::unique_ptr<IUserInteraction> FUi;  // a TBusyAwareUi
    std::unique_ptr<TWindowThread> FWindowThread;
    int FBusySteps = 0;          // the busy cursors the jobs have up
    bool FNodesCaptionKept = false;
    QString FKeptNodesCaption;  // lblNodesCount's caption while "Filtering..." shows
    QPointer<QWidget> FFocusBeforeFilter;  // gets the focus back when the filter job ends
    std::unique_ptr<TJsonDocument> FDoc;
    // The tree's model; it observes the document's store, so it is destroyed before the document.
    std::unique_ptr<TJsonTreeModel> FModelOwner;
    TJsonTreeModel* FModel = nullptr;
    TFileChangeWatch* FFileWatch = nullptr;
    TJsonTextPage* FTextPage = nullptr;  // the page "Text" (tsText)
    TFilterPanel* FFilterPanel = nullptr;  // pnlBottom
    TSchemaPanel* FSchemaPanel = nullptr;
    TProgressPanel* FProgressPanel = nullptr;  // pnlProgress
    TfrmJsonEditorChangeParentDialog* FChangeParentDialog = nullptr;
    TfrmJsonEditorCloneCount* FCloneCountDialog = nullptr;
    bool FInPageChange = false;  // pages shown by the program raise no second page change
    bool FCommittingCell = false;  // an in-place edit's commit runs: its editor is being committed

    // After FDoc: the counter leaves the store first.
    std::unique_ptr<TFindHitCounter> FHitCounter;
    std::shared_ptr<const TFindMatcher> FMatcher;  // the find bar's search on the page "Tree"
    TNodeId FLastHit = NoNode;                     // the match the tree shows
    std::vector<TNodeId> FQueryResults;
    std::unique_ptr<TQueryResultsWatch> FQueryWatch;  // after FDoc: it leaves the store first
    size_t FQueryCurrent = 0;     // the result shown last (FQueryResults' index)
    uint64_t FQuerySerial = 0;    // the query run last: an older one's end is dropped
    bool FQueryKeepSelection = false;  // the next run follows a change: it leaves the selection alone
    std::string FFindNote;                         // said after the count ("continued from the top")
    // The text view's last match (start and end byte), so that Replace replaces only a match.
    long FTextHitStart = -1;
    long FTextHitEnd = -1;
};
