// The document editor's core: the node store, the filter state, the marks, and every tree command
// (values to nodes and back, cell texts, add, delete, duplicate, clone, in-place commits, clipboard).
//
// TJsonDocument holds every rule of an open document: it loads and saves the file, reads text into
// the tree and generates text from it, keeps the tree and the text view in step across page changes,
// decides what is refused, and owns the cell rules the tree view follows (ITreeCells). The Qt layer
// owns one per editor, fills its options from AppSettings, passes the message box, the dialogs, the
// clipboard and the view's notices in through small interfaces, and forwards the user's actions to
// it. Nothing here shows anything by itself.
//
// The members are defined by responsibility: JsonDocument.cpp (the text and the pages, the file, the
// marks and the history, the deferred deletion), DocumentValues.cpp (values to nodes and back),
// DocumentCells.cpp (the cell rules and in-place commits), DocumentCommands.cpp (the tree commands),
// DocumentClipboard.cpp (copy, cut, paste, drag and drop). The free texts of records: NodeTexts.h.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileReplace.h"
#include "base/NodePathFormat.h"
#include "base/Progress.h"
#include "editor/tree/NodeTexts.h"
#include "editor/document/DocumentJobs.h"
#include "editor/document/DocumentKind.h"
#include "editor/document/TreeCells.h"
#include "editor/document/UserInteraction.h"
#include "editor/io/JsonLinesWriter.h"
#include "editor/io/NodeJsonWriter.h"
#include "editor/compare/JsonPatch.h"
#include "editor/store/EditHistory.h"
#include "editor/schema/SchemaCheck.h"
#include "editor/store/NodeStore.h"
#include "editor/tree/TreeFilter.h"
#include "json/JsonData.h"

// The settings the editor core reads, copied from AppSettings by the Qt layer (ApplySettings and
// before each command that needs the current value).
struct TJsonEditorOptions {
    bool GenerateFormatted = true;    // generateFormatted
    bool NamedObjectCopy = false;     // namedObjectCopy
    TJsonPathFormat JsonPathFormat = TJsonPathFormat::jpfDot;  // jsonPathFormat
    int32_t AutoExpandLevelsCount = 10;  // autoExpandLevelsCount
    int32_t AutoExpandNodesCount = 100;  // autoExpandNodesCount
};

// The system clipboard as plain UTF-8 text.
class IClipboard {
public:
    virtual ~IClipboard() = default;
    virtual std::string GetText() = 0;
    virtual void SetText(const std::string& text) = 0;
};

// The notices the core gives its view, and the one thing it reads from it; every one has a harmless
// default so tests implement only what they watch.
class IJsonEditorView {
public:
    virtual ~IJsonEditorView() = default;
    // Shows the page "Text" (before a parse failure is reported).
    virtual void ShowTextPage() {}
    // Shows the page "Tree" (when the tree's text could not be generated on a page change).
    virtual void ShowTreePage() {}
    // Replaces the whole text of the text view; not a user edit. `readOnly` for the placeholder.
    virtual void SetTextViewContent(const std::string& text, bool readOnly) {}
    // The current text of the text view.
    virtual std::string TextViewContent() { return {}; }
    // The deferred deletion of a node's children ran (the history may have a step more).
    virtual void DeferredDeletionRan() {}
    // Makes the node (selected and focused in the store, its ancestors expanded) the view's current
    // row and scrolls it to the middle. False when the view has no row for it.
    virtual bool ScrollToNode(TNodeId node) { return true; }
};

// Writes the JSON text of `node` to `path`, replacing the file whole (WriteFileReplacing): the old file
// stays as it was until the new one is complete, and after any failure or a cancel. Raises what
// WriteNodeJson raises (nothing written then); a failed write answers false with the reason in `error`.
// Runs on any thread; `progress` counts nodes written.
[[nodiscard]] bool WriteNodeTextFile(const std::string& path, const TNodeStore& store, TNodeId node, bool formatted,
                                     TProgress* progress, std::string& error);

// A document file read, off the window's thread, by TJsonDocument::ReadDocumentFile, for
// TJsonDocument::AdoptLoadedDocument to take over on the window's thread. It holds either the failure
// or the tree read in a store of its own, and the text for the text view when it fits there.
struct TLoadedDocument {
    std::string FileName;
    std::string ReadError;   // the file could not be read ("Cannot read file")
    std::string IoError;     // an input/output error ("Failed to open file.")
    std::exception_ptr Failure;  // anything else (no memory left), raised again by the takeover
    std::string ParseError;  // the reader refused the text: the text view shows it, the tree stays
    std::unique_ptr<TNodeStore> Store;  // the tree read, prepared for adoption
    TNodeId Top = NoNode;
    size_t TextLength = 0;  // the file's length in bytes
    std::string Text;       // the file's text, kept only when TextLength <= MaxTextViewLength
    // The file's stamp when it stayed the same file all through the read: its bytes are the text read.
    std::optional<TFileStamp> Stamp;
    // The file holds more than whitespace after its first value: text the reader ignored.
    bool TextAfterFirstValue = false;
    // The kind read; for JSON Lines the lines read (the root's children), the bytes of the blank
    // lines at the end and the lines refused (kept as unparsed lines; no ParseError).
    TDocumentKind Kind = TDocumentKind::Json;
    std::vector<TJsonLine> Lines;
    std::string LinesTail;
    std::vector<TJsonLineError> LineErrors;
    size_t LineErrorCount = 0;
};

// A save prepared on the window's thread (TJsonDocument::PrepareSave) for WriteSave, which may run on
// another thread while the document is not changed.
struct TSaveJob {
    std::string Path;
    std::string Caption;  // of the failure messages
    bool Generate = false;  // the text is generated from the tree, else Text is written as it is
    bool Formatted = true;
    std::string Text;
    const TNodeStore* Store = nullptr;
    TNodeId Node = NoNode;
    size_t Nodes = 0;  // in the tree (the total the progress counts towards)
    // At the saved point the document's text is the bytes of the file it was read from or last saved
    // to: they are copied from CopyFrom instead of generated, so the file keeps its own layout. Only
    // while that file is still the one stamped then; otherwise the text is generated from the tree.
    std::string CopyFrom;
    std::optional<TFileStamp> CopyStamp;
    // The text written lacks the text after the first value that the document's file holds (the
    // user agreed to that), or the user refused such a save: nothing is written (Cancelled).
    bool DropsTextAfterValue = false;
    bool Declined = false;
    // A JSON Lines document's lines, when the text is generated: one value per line, the lines not
    // changed copied from where they were read (WriteJsonLines).
    const TJsonLinesState* Lines = nullptr;
};

// What WriteSave did; FinishSave tells the user and updates the document.
struct TSaveResult {
    bool Written = false;
    bool Cancelled = false;
    bool TabbedTooLarge = false;  // with the reason in GenerateError; the compact layout may be offered
    std::string GenerateError;    // the text could not be generated
    std::string WriteError;       // the file could not be written
    bool Copied = false;          // the bytes were copied from CopyFrom
    std::optional<TFileStamp> WrittenStamp;  // of the file written, when known
    std::vector<TJsonLine> WrittenLines;     // JSON Lines generated: the lines as written
};

enum class TSaveOutcome {
    Saved,
    Failed,        // the user has been told
    Cancelled,     // nothing told, nothing changed
    RetryCompact,  // the user agreed to save the compact layout instead: PrepareSave again with `compact`
};

// A refusal box shown when a command cannot take the selected node.
struct TRefusal {
    const char* Caption;
    const char* Text;
    TMsgDlgType Type;
};

class TJsonDocument : public ITreeCells, private INodeStoreObserver {
public:
    static constexpr size_t MaxTextViewLength = 10485760;
    static constexpr size_t MaxCellDisplayBytes = 4096;
    static constexpr int32_t MaxCloneCount = 1000000;
    static constexpr const char* NewNodeName = "<add name>";
    static constexpr const char* NamedObjectMagic = "Branchly named object";
    // The tab-indented text is refused (ETabbedLayoutTooLarge) when its indentation would pass this
    // many bytes and average more than MaxAverageIndentation TABs a line (editor/io/NodeJsonWriter.h).
    static constexpr uint64_t MaxTabbedIndentation = ::MaxTabbedIndentation;
    static constexpr uint64_t MaxAverageIndentation = ::MaxAverageIndentation;
    // A text widget lays out each line whole (one line of 64 KiB takes 0.3 s, of 256 KiB 7 s), so a
    // name or string value with a line longer than MaxInPlaceLineBytes, or longer than
    // MaxInPlaceEditBytes in all, is not edited in place: its editor opens read-only with a note and
    // the start of the text, and commits nothing. Such a value is edited on the page "Text" (when the
    // document is small enough to be shown there) or replaced by pasting.
    static constexpr size_t MaxInPlaceLineBytes = 64 * 1024;
    static constexpr size_t MaxInPlaceEditBytes = 1024 * 1024;

    TJsonDocument(IUserInteraction& ui, IJsonEditorDialogs& dialogs, IClipboard& clipboard);
    ~TJsonDocument() override;
    TJsonDocument(const TJsonDocument&) = delete;
    TJsonDocument& operator=(const TJsonDocument&) = delete;

    void SetView(IJsonEditorView* view) { FView = view; }
    void SetOptions(const TJsonEditorOptions& options) { FOptions = options; }
    [[nodiscard]] const TJsonEditorOptions& Options() const { return FOptions; }

    [[nodiscard]] TNodeStore& Store() { return FStore; }
    [[nodiscard]] const TNodeStore& Store() const { return FStore; }
    [[nodiscard]] TJsonEditorFilter& Filter() { return FFilter; }
    [[nodiscard]] const TJsonEditorFilter& Filter() const { return FFilter; }
    // Opening, saving and filtering as jobs, off the window's thread when large; with no window's
    // thread set (Jobs().SetMainThread) everything is done at once and nothing is deferred.
    [[nodiscard]] TDocumentJobs& Jobs() { return FJobs; }
    [[nodiscard]] const TDocumentJobs& Jobs() const { return FJobs; }

    // --- The file ---------------------------------------------------------------------------------
    [[nodiscard]] const std::string& FileName() const { return FFileName; }
    [[nodiscard]] bool HasFile() const { return FHasFile; }
    void SetFileName(const std::string& name, bool hasFile)
    {
        FFileName = name;
        FHasFile = hasFile;
    }
    // The document as saved: not modified, and the history's saved point here.
    void MarkSaved();

    // --- The document's kind (DocumentLines.cpp) ----------------------------------------------------
    // The kind of the text read last (JSON until something is read), which the document is written as.
    [[nodiscard]] TDocumentKind Kind() const { return FKind; }
    // The kind the next read of a file is to take (the open dialog's filter, File > Open as...);
    // nothing: the kind the file's name implies (DocumentKindFromFileName).
    void SetChosenKind(std::optional<TDocumentKind> kind) { FChosenKind = kind; }
    [[nodiscard]] std::optional<TDocumentKind> ChosenKind() const { return FChosenKind; }
    [[nodiscard]] TDocumentKind KindToRead(const std::string& fileName) const;
    // A JSON Lines document's lines as read, with their changed marks.
    [[nodiscard]] const TJsonLinesState& JsonLines() const { return FLines; }
    // The node is an unparsed line of a JSON Lines document: its text, kept as read, read-only.
    [[nodiscard]] bool IsUnparsedLine(TNodeId node) const;
    static constexpr const char* UnparsedLineType = "unparsed line";

    // --- Undo and redo ----------------------------------------------------------------------------
    // Every command that changes the tree is one step of the history (TEditStep); the text edited on
    // the page "Text" becomes the step "Edit text" when the tree takes it over. Typing in the text
    // view is the text view's own undo: while its text is edited and not yet read into the tree
    // (TextChanged) the history neither undoes nor redoes.
    [[nodiscard]] TEditHistory& History() { return FHistory; }
    [[nodiscard]] const TEditHistory& History() const { return FHistory; }
    [[nodiscard]] bool CanUndo() const { return FHistory.CanUndo() && !FTextChanged; }
    [[nodiscard]] bool CanRedo() const { return FHistory.CanRedo() && !FTextChanged; }
    // The menu's texts: "Undo Delete node", or "Undo" when there is nothing to undo.
    [[nodiscard]] std::string UndoCaption() const;
    [[nodiscard]] std::string RedoCaption() const;
    // Reverts (redoes) one step: the tree as it was, the node the step concerned selected and focused,
    // the tree marked changed (the text view is generated again from it) unless the text view still
    // holds the text of the saved point reached, the modified mark as the history says (clear at the
    // saved point). False when there was nothing to do.
    bool Undo();
    bool Redo();
    // Drops every step (Reload, a new document); the current state becomes the saved point when the
    // document is not modified.
    void ClearHistory();

    // Opens a file as this document: its name becomes the document's, its text is read into the tree
    // and shown in the text view (SetJsonText), and the document counts as unmodified. False when the
    // file could not be read (the user has been told, the document as it was).
    [[nodiscard]] bool LoadFile(const std::string& fileName);
    // Writes the document to `path`, replacing the file whole. On success the document takes the
    // path as its file and counts as unmodified; on failure the user has been told under `caption`.
    // PrepareSave, WriteSave and FinishSave in one go.
    [[nodiscard]] bool SaveFile(const std::string& path, const std::string& caption);

    // Opening in three steps, so that the long one runs off the window's thread.
    // ReadDocumentFile (any thread, touches no document): reads the whole file (only a regular one: a
    // FIFO, a device or a directory is refused without being read, and so is an empty file; the reason
    // in ReadError) and its text into a fresh store; `progress` runs over twice the file's size, the bytes read and
    // then the bytes parsed. A cancel raises ECancelled; every failure is in the answer.
    // `kind` is the kind to read the text as (a kind not available reads as JSON).
    [[nodiscard]] static TLoadedDocument ReadDocumentFile(const std::string& fileName, TProgress* progress,
                                                          TDocumentKind kind = TDocumentKind::Json);
    // AdoptLoadedDocument (window's thread, quick however large the tree): the document takes over
    // what was read, as LoadFile would: the file name, the tree with its expansion, the text view,
    // the marks; a failure is told. False when the file could not be read.
    [[nodiscard]] bool AdoptLoadedDocument(TLoadedDocument& loaded);

    // Saving in three steps. PrepareSave (window's thread): what to write, the text view's own text
    // or the tree's in the layout of GenerateFormatted (compact when `compact`); at the saved point the
    // bytes of the file that holds the document's text (TSaveJob::CopyFrom), so that the file keeps
    // its own layout. When the text written would lose the text after the file's first value
    // (TextAfterFirstValue), it asks first (not again for the compact retry); a No declines the save. WriteSave (any thread,
    // while nothing changes the document): generates and writes; a cancel leaves the old file as it
    // was. FinishSave (window's thread): the file name and the modified mark after a save, or the
    // failure told; for a tab-indented layout too large it asks whether to save the compact one.
    [[nodiscard]] TSaveJob PrepareSave(const std::string& path, const std::string& caption, bool compact = false);
    [[nodiscard]] static TSaveResult WriteSave(const TSaveJob& job, TProgress* progress);
    TSaveOutcome FinishSave(const TSaveJob& job, const TSaveResult& result);

    // --- Marks ------------------------------------------------------------------------------------
    [[nodiscard]] bool Modified() const { return FModified; }
    [[nodiscard]] bool TreeChanged() const { return FTreeChanged; }
    [[nodiscard]] bool TextChanged() const { return FTextChanged; }
    [[nodiscard]] bool TextTooLarge() const { return FTextTooLarge; }
    // The document's text (the file read, or the text the tree was last read from on the page "Text")
    // holds more than whitespace after its first value, which the tree does not hold.
    [[nodiscard]] bool TextAfterFirstValue() const { return FTextAfterFirstValue; }
    void SetModified(bool value) { FModified = value; }
    void SetTreeChanged(bool value) { FTreeChanged = value; }
    void SetTextChanged(bool value) { FTextChanged = value; }
    // FModified and FTreeChanged := true.
    void SetMarks() { FModified = FTreeChanged = true; }
    // The user edited the text view (synEditChange).
    void TextEdited() { FModified = FTextChanged = true; }
    // The text view's typing was undone back to the text the program put there: when that text was
    // the tree's, the document is as the history says again.
    void TextEditsUndone();

    // --- Values and nodes -------------------------------------------------------------------------
    // Builds the node for `value` and everything inside it as the last child of `parent` (NoNode:
    // a new top-level node) and returns it. Reads `value` only. Raises EJSON, and adds nothing, when
    // the result would nest deeper than TNodeStore::MaxNesting (so does AddNodeFromText).
    TNodeId AddNodeFromJson(TNodeId parent, std::string_view name, const TJSONData& value);
    // Reads the first value of `text` straight into nodes (no value tree) and adds it like
    // AddNodeFromJson; NoNode, and nothing added, when the text holds only whitespace. The reader's
    // errors pass to the caller and leave the tree as it was.
    TNodeId AddNodeFromText(TNodeId parent, std::string_view name, std::string_view text);
    // Builds the node for `value` with its subtree, detached (see TNodeStore).
    TNodeId BuildNodeFromJson(std::string_view name, const TJSONData& value);
    // A new value tree equal to the node and its subtree. Raises EJSON when two children of one
    // object node carry the same name; nothing is left behind then.
    [[nodiscard]] std::unique_ptr<TJSONData> GetNodeJsonData(TNodeId node) const;
    // The JSON text of the node in the layout chosen by GenerateFormatted; empty for NoNode. Written
    // straight from the nodes (WriteNodeJson), with no value tree. Logs its progress. A JSON error
    // passes to the caller, ETabbedLayoutTooLarge included.
    [[nodiscard]] std::string GetNodeJsonText(TNodeId node) const;
    // The text of a cell: column 0 name (or "[i]", or the path under a filter), 1 type, 2 value.
    [[nodiscard]] std::string treeGetText(TNodeId node, int column) const;

    // --- The document as text ---------------------------------------------------------------------
    // Replaces the tree by the text's value. Returns false when the text was refused (the user has
    // been told, the page "Text" shown, the old tree kept).
    bool SetTreeFromText(std::string_view text);
    // Fills the text view (or its placeholder for a text over MaxTextViewLength); clears FTreeChanged.
    void SetTextViewText(const std::string& text);
    // The placeholder for a text of `length` bytes (over MaxTextViewLength), 0 when unknown.
    void SetTextViewPlaceholder(size_t length);
    // True when the tree's text is certainly longer than MaxTextViewLength: a walk that adds up the
    // fewest bytes each node takes in any layout and stops as soon as the sum passes the limit, so
    // a large document is never generated only to find that it does not fit the text view.
    [[nodiscard]] bool TreeTextSurelyTooLarge() const;
    // SetTreeFromText, then SetTextViewText, whatever the outcome of the parse. A refused text is
    // then the text view's content while the tree still shows the document before it: the tree is
    // out of date (TextChanged), so the next page change parses the text again instead of showing the
    // old tree as if it were the document (and a tree edit then writing it over the text).
    void SetJsonText(const std::string& text);
    // The page change: the text view is brought up to date with a changed tree, then the tree with an
    // edited text. True when the text was read into the tree (whatever the outcome), so the view shows
    // the store's selection again.
    bool SyncPages();
    // When the tree was changed, fills the text view with its text. False when the text could not be
    // generated: the user has been told "Failed to generate JSON.", the page "Tree" is shown, the
    // document is kept.
    bool BringTextUpToDate();
    // When the text view was edited, reads its text into the tree. False when the text was refused
    // (the old tree kept, the page "Text" shown, the user told).
    bool BringTreeUpToDate();
    // The document text for saving: generated from the tree when the text view is out of date or
    // holds the placeholder, else the text view's own text. A JSON error passes to the caller.
    [[nodiscard]] std::string GetJsonText() const;

    // --- Commands on the selected node ------------------------------------------------------------
    bool EnsureContainer(TNodeId node);
    // Add sibling and Add child select the new node; Add child also expands its parent.
    void AddSiblingNode();
    void AddChildNode();
    void DeleteSelectedNode();
    void DeleteAllSiblingsBeforeNode();
    void DeleteAllSiblingsAfterNode();
    void DuplicateNode();
    void CloneNodeNTimes();
    // The commit of an in-place edit: column 0 name, 1 type, 2 value.
    void treeNewText(TNodeId node, int column, std::string_view text);
    // The node whose children the deferred deletion removes, and the deletion itself (posted to the
    // window's thread by the type change, run once no job runs).
    [[nodiscard]] TNodeId NodeToClear() const { return FNodeToClear; }
    void tmrDeleteNodeChildrenTimer();
    // Deletes every child of the node (with their subtrees) inside one update bracket.
    void DeleteNodeChildren(TNodeId node);

    // --- Moving and sorting -------------------------------------------------------------------------
    // Whether `node` may be moved to stand among the children of `parent` without a refusal that
    // depends on where it lands: a node other than the root node, into an array or object that is
    // neither the node nor below it, under the root node. Tells nothing; for drop indicators.
    [[nodiscard]] bool CanMoveNode(TNodeId node, TNodeId parent) const override;
    // Moves `node` with its subtree to stand before child `row` of `parent` (the row counted before
    // the move; ChildCount(parent) or more appends). Array elements renumber; an object member keeps
    // its name, and a name that the target object already has is refused. A node moved into an array
    // drops its name; one moved out of an array into an object takes the new-node name "<add name>"
    // (refused like any other name the object has already). The depth limit holds. True when the
    // tree changed; a refusal is told to the user. The command's changes: MoveNode, then SetName.
    bool MoveNode(TNodeId node, TNodeId parent, uint32_t row);
    // The selected node one place up or down among its siblings; nothing at the first (last) place.
    void MoveSelectedUp();
    void MoveSelectedDown();
    // Sorts the members of the selected object by name, byte by byte of their UTF-8 text, keeping
    // members of equal names in their order; with `wholeSubtree` every object in the selected node's
    // subtree (an array selected sorts the objects inside it). One SetChildOrder per object whose
    // order changes; refused when no node is selected or (for the object alone) it is no object.
    void SortMembers(bool descending, bool wholeSubtree);
    // Applies a JSON Patch or a JSON Merge Patch (editor/compare/JsonPatch.h) to the document as one
    // undo step "Apply patch". All or nothing: false with the reason (the failing operation named) in
    // `error` and the document unchanged when the text is no patch or an operation fails.
    [[nodiscard]] bool ApplyPatch(std::string_view patchText, TPatchFormat format, std::string& error);
    // The node's text as a drag carries it to another tab or program: the clipboard's form of the
    // node (named-object wrapping included). Raises what GetNodeJsonText raises.
    [[nodiscard]] std::string NodeTransferText(TNodeId node) const override;
    // A text dropped on the tree from another tab or program, added like a paste as child `row` of
    // the array or object `parent`. The inserted node, or NoNode when refused (the user told).
    TNodeId InsertDroppedText(TNodeId parent, uint32_t row, const std::string& text);

    // --- Expansion, filter and path of the selected node -------------------------------------------
    // Expands (collapses) the selected node and everything below it; the whole tree when none is
    // selected.
    void ExpandAllSelected();
    void CollapseAllSelected();
    // Expands `levels` levels below the selected node, or as many levels as show at most `nodes`
    // nodes, in one update bracket; nothing when no node is selected.
    void ExpandSelectedLevels(int32_t levels);
    void ExpandSelectedWithinBudget(int32_t nodes);
    // Sets or clears the filter's hidden marks by the filter as it stands.
    void ApplyFilterNow();
    // Query results (DocumentQuery.cpp). Shows only `results` and their ancestors: every other node
    // gets the filter's hidden mark (HiddenCount follows, so the node count reads "Nodes: x of y"),
    // the ancestors are expanded; one flag change for the views. Results that no longer name an
    // attached node are passed over. Clearing the filter shows everything again.
    void ShowOnlyQueryResults(std::span<const TNodeId> results);
    // Puts the values of `results` on the clipboard as one JSON array, tab-indented or compact as
    // "Generate formatted JSON" says. A text longer than MaxQueryCopyBytes is refused with a message
    // (the writing stops there; results nested in results make it far longer than the document).
    void CopyQueryResults(std::span<const TNodeId> results);
    static inline size_t MaxQueryCopyBytes = size_t(16) << 20;
    // Puts the selected node's path (in the JsonPathFormat notation) on the clipboard; refused when
    // no node is selected.
    void CopyNodePath();

    // --- Clipboard ----------------------------------------------------------------------------------
    void CopyNode();
    void CutNode();
    void PasteAsChild();
    void PasteAsSibling();
    void PasteAsRoot();
    [[nodiscard]] std::string WrapNamedObject(TNodeId node, const std::string& text) const;

    // The new-node name for a node created under `parent`: empty under an array, else "<add name>".
    [[nodiscard]] std::string NewNodeNameFor(TNodeId parent) const;

    // --- Cells (ITreeCells) ---------------------------------------------------------------------------
    // Whether a cell may be edited: not the top node's name, not an array element's name, and a value
    // only for strings, numbers and booleans.
    [[nodiscard]] bool CanEditCell(TNodeId node, int column) const override;
    [[nodiscard]] TCellEditor CellEditorKind(TNodeId node, int column) const override;
    // The text an editor starts with: the bare name, the type text, the value (a string unchanged);
    // for a text too long to edit in place (CellTooLongToEditInPlace), its first MaxCellDisplayBytes
    // bytes.
    [[nodiscard]] std::string CellEditText(TNodeId node, int column) const override;
    // The read-only preview's text: a note with the size, then CellEditText.
    [[nodiscard]] std::string CellPreviewText(TNodeId node, int column) const override;
    [[nodiscard]] bool CellTooLongToEditInPlace(TNodeId node, int column) const;
    // The text a cell shows: treeGetText cut to at most MaxCellDisplayBytes bytes at a character
    // boundary, with "…" after a cut. A view lays out and elides what it is given, so a value of
    // megabytes is never handed over whole; its visible part is all a row can show anyway.
    [[nodiscard]] std::string CellDisplayText(TNodeId node, int column) const override;
    [[nodiscard]] std::string CellErrorText(TNodeId node) const override;
    // Schema validation (DocumentSchema.cpp): the schema applied to the document, its errors.
    [[nodiscard]] const TSchemaCheck& SchemaCheck() const { return FSchemaCheck; }
    // Compiles the schema file and validates the document against it; false with the reason.
    [[nodiscard]] bool SetSchemaFile(const std::string& path, std::string& error);
    void ClearSchema();
    // Validates the document again against its schema (nothing without one).
    void ValidateSchema();
    [[nodiscard]] bool AnyNodeHidden() const override { return FFilter.HiddenCount > 0; }

    // --- Selection and expansion from the view (DocumentSelection.cpp) -------------------------------
    // The store's selection is the one truth the view shows; the view's own changes come here.
    // Focuses `node` (NoNode: none) and selects it, or selects nothing when `selected` is false.
    void SelectNode(TNodeId node, bool selected = true);
    // Expands the collapsed ancestors of `node` in one update bracket (one build of the rows, whatever
    // the depth), so that the node has a row; nothing for a node not in the tree.
    void ExpandAncestors(TNodeId node);
    // Shows a node found by find or go to path: its hidden mark cleared (as an edited node's is, until
    // the filter is applied anew) and its ancestors expanded in one update bracket, the node selected
    // and focused, and the view asked to scroll to it (IJsonEditorView::ScrollToNode). False when the
    // node is not in the tree or the view cannot show it.
    bool RevealNode(TNodeId node);
    // ITreeCells: the view's expanders and keys.
    void SetNodeExpanded(TNodeId node, bool expanded) override;
    void ExpandAllBelow(TNodeId node) override;
    void CollapseAllBelow(TNodeId node) override;

private:
    // INodeStoreObserver: the node hooks that keep the counters and the marks.
    void NodeFreed(TNodeId node, bool wasHidden) override;
    [[nodiscard]] bool WantsEachNode() const override { return false; }
    // The document keeps nothing per flag: the store need not call it for each in a bracket.
    [[nodiscard]] bool WantsEachFlagInBracket() const override { return false; }
    void NodesCleared(bool hadTree) override;
    void NodesAttached(TNodeId top, size_t count, size_t hidden) override;
    void NodesDetached(TNodeId top, size_t count, size_t hidden) override;
    bool MoveInHistory(bool undo);
    // The store's changes that mark a JSON Lines document's line changed.
    void NodeDataChanged(TNodeId node) override;
    void RowsInserted(TNodeId parent, uint32_t first, uint32_t last) override;
    void RowsRemoved(TNodeId parent, uint32_t first, uint32_t last) override;
    void RowsMoved(TNodeId sourceParent, uint32_t first, uint32_t last, TNodeId destinationParent,
                   uint32_t destinationRow) override;
    void ChildrenReordered(TNodeId parent) override;
    void LineChangedAt(TNodeId node);
    // Refuses (tells the user) a command that would change an unparsed line; true when refused.
    bool RefuseUnparsedLine(TNodeId node);
    // Tells the user about the lines of a JSON Lines text that were kept as unparsed lines.
    void TellLineErrors(const std::vector<TJsonLineError>& errors, size_t count);
    // Reads `text` as JSON Lines into `store` (the root node returned), the state's new lines in
    // `lines`; tells the refused lines.
    TNodeId ReadLinesText(TNodeStore& store, std::string_view text, TJsonLinesState& lines);
    // At the saved point, with a file known to hold the document's text then (FSavedFileStamp): the
    // tree is the one read from or written to that file, and no typing is pending.
    [[nodiscard]] bool AtSavedFileText() const;

    bool FilterHides(TNodeId node) const;
    void ApplyFilterTest(TNodeId node);
    // SetTreeFromText inside an undo step: the old tree is kept by the step.
    bool ReplaceTreeFromText(std::string_view text);
    // The end of a successful SetTreeFromText.
    void FinishTreeFromText(bool textAfterValue);
    // Reads the clipboard for pasting; false (the user told) when it holds no usable JSON.
    bool ReadClipboardValue(std::unique_ptr<TJSONData>& parsed, const TJSONData*& value, std::string& name);
    // The same for any pasted text; `source` names where it came from in the refusal ("clipboard").
    bool ReadPastedValue(const std::string& text, const char* source, std::unique_ptr<TJSONData>& parsed,
                         const TJSONData*& value, std::string& name);
    // Sorts one object's members (SortMembers); true when their order changed.
    bool SortObjectMembers(TNodeId object, bool descending);
    bool CopySelectedToClipboard(TNodeId node);
    void InsertCopies(TNodeId node, int32_t count);
    // Tells the user that a command would nest containers deeper than TNodeStore::MaxNesting.
    void RefuseTooDeep();
    // The selected node for a command the root node may not take. NoNode when nothing is selected
    // (after showing `noSelection`, if given) or the root node is (after showing `onRoot`).
    TNodeId SelectedNonRoot(const TRefusal* noSelection, const TRefusal& onRoot);

    IUserInteraction& FUi;
    IJsonEditorDialogs& FDialogs;
    IClipboard& FClipboard;
    IJsonEditorView* FView = nullptr;
    TJsonEditorOptions FOptions;

    TNodeStore FStore;
    TSchemaCheck FSchemaCheck;
    TEditHistory FHistory{FStore};
    // The tops of subtrees attached while the history applies a step (their filter marks are renewed).
    std::vector<TNodeId>* FAttachedTops = nullptr;
    TJsonEditorFilter FFilter;
    bool FModified = false;
    bool FTreeChanged = false;
    bool FTextChanged = false;
    bool FTextTooLarge = false;
    bool FTextViewInStep = false;  // the text view was last filled with the tree's own text
    bool FTextAfterFirstValue = false;  // see TextAfterFirstValue()
    // The text view holds text generated from the tree, without the text after the first value.
    bool FTextViewLacksRest = false;
    // The text the program last put in the text view is the document's text at the history's saved
    // point (the file's text as it was read, or as it was saved from the text view). Undo and redo back
    // to the saved point then find the text view up to date, and Save writes that text as it is.
    bool FTextViewSaved = false;
    // The file whose bytes are the document's text at the saved point, with its stamp at that time
    // (the file read, or written by the last save); nothing when no file is known to hold that text.
    std::string FSavedFileName;
    std::optional<TFileStamp> FSavedFileStamp;
    TNodeId FNodeToClear = NoNode;
    uint64_t FNodeToClearStep = 0;  // the step of the type change the deferred deletion belongs to
    std::string FFileName;
    bool FHasFile = false;
    TDocumentKind FKind = TDocumentKind::Json;
    std::optional<TDocumentKind> FChosenKind;
    TJsonLinesState FLines;
    // Last: a running job stops before anything it reads goes.
    TDocumentJobs FJobs{*this};
};
