// The document editor widget: one per document tab, showing the document as a tree and as text.
//
// The widget is the Qt face of TJsonDocument (the editor's core): it owns the document, shows its
// node store through TJsonTreeModel, mirrors the text the core gives into the QScintilla text view,
// and forwards menu commands, page changes and timers to the core. Every document rule, the file's
// name and the marks included, is the core's.
#pragma once

#include <memory>
#include <string>

#include <QFont>
#include <QTimer>
#include <QWidget>

#include "editor/JsonDocument.h"
#include "editor/TreeFilter.h"
#include "editor/UserInteraction.h"
#include "editor/qt/FileChangeWatch.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QsciLexerJSON;
class QsciScintilla;
class TJsonTreeModel;
class TJsonTreeView;
class TfrmJsonEditorChangeParentDialog;
class TfrmJsonEditorCloneCount;

class TfrmJsonEditor : public QWidget, private IJsonEditorView, private IJsonEditorDialogs, private IClipboard {
    Q_OBJECT
public:
    // `ui` shows message boxes and questions (tests pass a fake); it outlives the editor.
    explicit TfrmJsonEditor(IUserInteraction& ui, QWidget* parent = nullptr);
    ~TfrmJsonEditor() override;

    [[nodiscard]] bool LoadFile(const std::string& fileName);  // false on failure (the user has been told)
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

    // Operations inside the editor, public for tests and benchmarks.
    // False when the text was refused (the user has been told, the old tree kept).
    bool SetTreeFromText(const std::string& text);
    void SetTextViewText(const std::string& text);
    [[nodiscard]] TJsonDocument& Document() { return *FDoc; }
    [[nodiscard]] bool TreeChanged() const;
    [[nodiscard]] bool TextChanged() const;
    [[nodiscard]] bool TextTooLarge() const;
    // Texts up to this many bytes are coloured as JSON in the text view; longer ones stay plain
    // so that loading and editing stay quick.
    static constexpr size_t MaxHighlightedLength = 2 * 1024 * 1024;
    // The text view's colours from the widget's palette: ground, text, selection, current line and
    // margins, and a JSON colouring chosen for a light or a dark ground. Runs at creation and whenever
    // the palette changes (the desktop's theme switched).
    void ApplyPalette();

    // --- The file on disk -------------------------------------------------------------------------
    // Watches the document's file from now on, its present state being the document's (after a
    // successful load or save; both call it). Hides the file-changed bar.
    void WatchFile();
    // Around a write of the document's file by the program itself (SaveFile brackets its own).
    void BeginOwnFileWrite() { FFileWatch->BeginOwnWrite(); }
    void EndOwnFileWrite(bool written) { FFileWatch->EndOwnWrite(written); }
    [[nodiscard]] TFileChangeWatch& FileWatch() { return *FFileWatch; }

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

    QTimer tmrUpdateFilter;
    QTimer tmrUpdateNodeCount;
    QTimer tmrDeleteNodeChildren;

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
    void tmrDeleteNodeChildrenTimer();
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
    // Empties the filter text, checks the six kind boxes and applies the result at once.
    void ClearFilter();
    void FileChangedOnDisk(TFileChangeWatch::TChange change);
    void btnFileReloadClick();
    void btnFileKeepMineClick();

signals:
    // The user asked to read the document's file again (the file-changed bar's "Reload"); the shell
    // reloads it as File > Reload file does.
    void ReloadRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    // The view's own colours (ground, text, selection, current line, margins) from the palette.
    void ApplyViewColours();
    // IJsonEditorView
    void ShowTextPage() override;
    void ShowTreePage() override;
    void SetTextViewContent(const std::string& text, bool readOnly) override;
    std::string TextViewContent() override;
    void StartDeleteNodeChildrenTimer() override;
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
    // Copies the settings the core reads from AppSettings.
    void RefreshOptions();
    // Runs a tree command of the core with the current settings and the view's selection, then shows
    // the store's selection in the view.
    template <typename F>
    void RunTreeCommand(F&& command);
    void SelectionFromView();
    void SelectionToView();
    void ShowPage(QWidget* page);
    void ApplyFilterNow();
    [[nodiscard]] TFilterControls FilterControls() const;
    void ReadFilterControls();

    class TBusyAwareUi;
    std::unique_ptr<TBusyAwareUi> FUi;
    std::unique_ptr<TJsonDocument> FDoc;
    TJsonTreeModel* FModel = nullptr;
    TFileChangeWatch* FFileWatch = nullptr;
    QsciLexerJSON* FLexer = nullptr;
    QFont FTextFont;
    TfrmJsonEditorChangeParentDialog* FChangeParentDialog = nullptr;
    TfrmJsonEditorCloneCount* FCloneCountDialog = nullptr;
    bool FSettingText = false;   // the program is replacing the text of synEdit: not a user edit
    bool FInPageChange = false;  // pages shown by the program raise no second page change
    bool FSettingFilterControls = false;  // ClearFilter sets the controls, then reads them once
};
