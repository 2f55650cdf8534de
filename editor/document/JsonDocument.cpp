// TJsonDocument: the document's life (construction, the store's notices, the filter marks of new
// nodes), the text and the pages kept in step, the file (open and save), the deferred deletion, and
// the marks and the history. Its other members are in DocumentValues.cpp (values to nodes and back),
// DocumentCells.cpp (the cell rules), DocumentCommands.cpp (the tree commands) and
// DocumentClipboard.cpp (copy, cut, paste, drag and drop).
#include "editor/document/JsonDocument.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <vector>

#include "base/FileBytes.h"
#include "base/FileReplace.h"
#include "base/Log.h"
#include "editor/document/DocumentShared.h"
#include "editor/io/NodeTreeReader.h"
#include "editor/io/TextLength.h"
#include "editor/tree/TreeExpansion.h"
#include "json/FpjsonUtils.h"

using namespace DocumentShared;

namespace {

const char* const TooLargePlaceholder = "[FILE TOO LARGE USE TEXT VIEW, SWITCH TO THE TREE VIEW]";

}  // namespace

// --- The document ---------------------------------------------------------------------------------

TJsonDocument::TJsonDocument(IUserInteraction& ui, IJsonEditorDialogs& dialogs, IClipboard& clipboard)
    : FUi(ui), FDialogs(dialogs), FClipboard(clipboard)
{
    FStore.AddObserver(this);
}

TJsonDocument::~TJsonDocument()
{
    FJobs.Abandon();
    FStore.RemoveObserver(this);
}

// --- The store's notices and the filter marks -----------------------------------------------------

// The counters count the nodes of the tree under the root: detached ones (being built, or kept by the
// history) are nobody's business.
void TJsonDocument::NodesAttached(TNodeId top, size_t count, size_t hidden)
{
    FFilter.NodeCount += int32_t(count);
    FFilter.HiddenCount += int32_t(hidden);
    if (FAttachedTops)
        FAttachedTops->push_back(top);
}

void TJsonDocument::NodesDetached(TNodeId top, size_t count, size_t hidden)
{
    FFilter.NodeCount -= int32_t(count);
    FFilter.HiddenCount -= int32_t(hidden);
    // A deletion kept for undo changes the document as a freeing one does.
    SetMarks();
    // The deferred deletion never reaches a node that left the tree.
    if (FNodeToClear != NoNode && !FStore.IsAttached(FNodeToClear))
        FNodeToClear = NoNode;
}

void TJsonDocument::NodesCleared(bool hadTree)
{
    FFilter.NodeCount = 0;
    FFilter.HiddenCount = 0;
    FLines.Clear();
    if (hadTree)
        SetMarks();
    FNodeToClear = NoNode;
}

void TJsonDocument::NodeFreed(TNodeId node, bool wasHidden)
{
    // A detached node that never became part of the document (an interrupted build), or one the
    // history kept, is no change.
    if (FStore.IsAttached(node)) {
        --FFilter.NodeCount;
        if (wasHidden)
            --FFilter.HiddenCount;
        SetMarks();
    }
    FLines.NodeFreed(node);
    // The deferred deletion must never reach a node that reuses this id.
    if (FNodeToClear == node)
        FNodeToClear = NoNode;
}

bool TJsonDocument::FilterHides(TNodeId node) const
{
    return FilterHidesNode(FFilter, FStore, node);
}

void TJsonDocument::ApplyFilterTest(TNodeId node)
{
    if (FFilter.Active && FilterHides(node) && !FStore.Hidden(node)) {
        FStore.SetHidden(node, true);
        ++FFilter.HiddenCount;
    }
}

// --- A node's text in a file --------------------------------------------------------------------------

bool WriteNodeTextFile(const std::string& path, const TNodeStore& store, TNodeId node, bool formatted,
                       TProgress* progress, std::string& error)
{
    // Streamed straight from the nodes into the file: the text is never held whole in memory.
    return WriteNodeJsonFile(path, store, node, formatted, progress, error);
}

// --- The document as text -------------------------------------------------------------------------

bool TJsonDocument::SetTreeFromText(std::string_view text)
{
    DebugLn("SetTreeFromText start, length = " + std::to_string(text.size()));
    if (FHistory.StepOpen())
        return ReplaceTreeFromText(text);
    // The text is read straight into nodes, in a store of its own: the document's tree is replaced
    // only once the whole text has been read, and a refused text leaves no trace.
    auto loaded = std::make_unique<TNodeStore>();
    TNodeId top = NoNode;
    size_t end = 0;
    TJsonLinesState lines;
    const std::string error = ReaderRefusal(
        [&] {
            top = FKind == TDocumentKind::JsonLines
                      ? ReadLinesText(*loaded, text, lines)
                      : ReadJsonIntoStore(*loaded, text, "root", nullptr, 0, TReaderThreads::Auto, nullptr, &end);
        },
        [&] { return top != NoNode; });
    if (!error.empty()) {
        loaded.reset();
        if (FView)
            FView->ShowTextPage();
        FUi.MessageDlg("Text parsing failed", "Could not parse text as JSON.\n" + error, TMsgDlgType::mtWarning, mbOK);
        DebugLn("SetTreeFromText end");
        return false;
    }
    DebugLn("SetTreeFromText: JSON parsed");
    {
        TUpdateBracket bracket(FStore);
        FStore.AdoptTree(*loaded, top);
        AutoExpandTree(FStore, FOptions.AutoExpandLevelsCount, FOptions.AutoExpandNodesCount);
    }
    FLines = std::move(lines);
    FinishTreeFromText(FKind != TDocumentKind::JsonLines && JsonTextFollows(text, end));
    loaded.reset();
    DebugLn("SetTreeFromText end");
    return true;
}

bool TJsonDocument::ReplaceTreeFromText(std::string_view text)
{
    // Inside an undo step the old tree is not freed: the text is read into the document's own store
    // beside it, and the old root node is detached (kept by the step) as the new one takes its place.
    TNodeId top = NoNode;
    size_t end = 0;
    TJsonLinesState lines;
    const std::string error = ReaderRefusal(
        [&] {
            top = FKind == TDocumentKind::JsonLines
                      ? ReadLinesText(FStore, text, lines)
                      : ReadJsonIntoStore(FStore, text, "root", nullptr, 0, TReaderThreads::Auto, nullptr, &end);
        },
        [&] { return top != NoNode; });
    if (!error.empty()) {
        if (FView)
            FView->ShowTextPage();
        FUi.MessageDlg("Text parsing failed", "Could not parse text as JSON.\n" + error, TMsgDlgType::mtWarning, mbOK);
        DebugLn("SetTreeFromText end");
        return false;
    }
    DebugLn("SetTreeFromText: JSON parsed");
    {
        TUpdateBracket bracket(FStore);
        TDetachedNodes guard(FStore);
        guard.Add(top);
        // The new root goes in first: should that fail, the old tree is still there.
        FStore.InsertNode(TNodeStore::Root(), 0, top);
        guard.Release();
        FStore.DeleteChildren(TNodeStore::Root(), 1, FStore.ChildCount(TNodeStore::Root()) - 1);
        AutoExpandTree(FStore, FOptions.AutoExpandLevelsCount, FOptions.AutoExpandNodesCount);
    }
    SetMarks();  // the old tree went, as a clearing of the tree would have marked it
    // The old tree's unparsed lines stay unparsed should the step be undone.
    lines.KeepUnparsedOf(FLines);
    FLines = std::move(lines);
    FinishTreeFromText(FKind != TDocumentKind::JsonLines && JsonTextFollows(text, end));
    DebugLn("SetTreeFromText end");
    return true;
}

void TJsonDocument::FinishTreeFromText(bool textAfterValue)
{
    // The text read is now the document's text: what follows its first value is that text's.
    FTextAfterFirstValue = textAfterValue;
    FTextViewLacksRest = false;
    FTextChanged = false;
    FStore.SetFocused(FStore.RootNode());
}

void TJsonDocument::SetTextViewText(const std::string& text)
{
    FTextViewInStep = false;
    FTextViewSaved = false;
    FTextViewLacksRest = false;
    if (text.size() <= MaxTextViewLength) {
        DebugLn("synEdit: setting text");
        if (FView)
            FView->SetTextViewContent(text, false);
        DebugLn("synEdit: setting text done");
        FTextTooLarge = false;
    } else {
        SetTextViewPlaceholder(text.size());
    }
    FTreeChanged = false;
}

void TJsonDocument::SetTextViewPlaceholder(size_t length)
{
    if (length > 0)
        DebugLn("JSON text too long to use in text view, length = " + std::to_string(length));
    else
        DebugLn("JSON text too long to use in text view, length over " + std::to_string(MaxTextViewLength));
    if (FView)
        FView->SetTextViewContent(TooLargePlaceholder, true);
    FTextViewSaved = false;
    FTextTooLarge = true;
    FTreeChanged = false;
}

bool TJsonDocument::TreeTextSurelyTooLarge() const
{
    // A bound of the text's length, counted from the nodes, that stops just past the limit.
    return TextLengthAtLeast(FStore, FStore.RootNode(), FOptions.GenerateFormatted, MaxTextViewLength) >
           MaxTextViewLength;
}

void TJsonDocument::SetJsonText(const std::string& text)
{
    const bool parsed = SetTreeFromText(text);
    SetTextViewText(text);
    FTextViewInStep = parsed;
    if (!parsed && !FTextTooLarge)
        FTextChanged = true;
}

bool TJsonDocument::SyncPages()
{
    if (!BringTextUpToDate() || !FTextChanged)
        return false;
    BringTreeUpToDate();
    return true;
}

bool TJsonDocument::BringTextUpToDate()
{
    if (!FTreeChanged)
        return true;
    // Any failure, a repeated member name or no memory left, keeps the document and the tree page.
    std::string error;
    try {
        // Back at the saved point, the text view shows the file's own text again, as it did when the
        // file was read (not the tree's text in the program's layout), while the file is still that.
        if (AtSavedFileText() && FSavedFileStamp->Size > 0 && uint64_t(FSavedFileStamp->Size) <= MaxTextViewLength) {
            std::string text;
            TStringJsonSink sink(text);
            if (CopyStampedFile(FSavedFileName, *FSavedFileStamp, sink)) {
                SetTextViewText(text);
                FTextViewInStep = true;
                FTextViewSaved = true;
                return true;
            }
        }
        // A text that cannot go into the text view is not generated at all: the placeholder says so,
        // and saving generates the text from the tree (FTextTooLarge).
        if (TreeTextSurelyTooLarge())
            SetTextViewPlaceholder(0);
        else
            SetTextViewText(GetJsonText());
        FTextViewInStep = true;
        FTextViewLacksRest = true;
        return true;
    } catch (const std::exception& e) {
        error = FailureReason(e);
    }
    FUi.MessageDlg(FormCaption, "Failed to generate JSON. \n" + error, TMsgDlgType::mtWarning, mbOK);
    if (FView)
        FView->ShowTreePage();
    return false;
}

bool TJsonDocument::BringTreeUpToDate()
{
    if (!FTextChanged)
        return true;
    std::string error;
    try {
        // A text saved as it was typed is the saved state once the tree holds it.
        const bool savedAsTyped = !FModified;
        bool parsed = false;
        {
            TEditStep step(FHistory, "Edit text");
            parsed = SetTreeFromText(FView ? FView->TextViewContent() : std::string());
        }
        if (parsed) {
            // The text view holds the typed text, which is the saved text when it was saved as typed.
            FTextViewSaved = savedAsTyped;
            if (savedAsTyped)
                MarkSaved();
        }
        return parsed;
    } catch (const std::exception& e) {  // no memory left: the tree as it was, the text kept
        error = FailureReason(e);
    }
    FUi.MessageDlg("Text parsing failed", "Could not parse text as JSON.\n" + error, TMsgDlgType::mtWarning, mbOK);
    if (FView)
        FView->ShowTextPage();
    return false;
}

std::string TJsonDocument::GetJsonText() const
{
    if ((FTreeChanged || FTextTooLarge) && FKind == TDocumentKind::JsonLines)
        return JsonLinesText(FStore, FStore.RootNode(), FLines);
    if (FTreeChanged || FTextTooLarge)
        return GetNodeJsonText(FStore.RootNode());
    return FView ? FView->TextViewContent() : std::string();
}

// --- The file -------------------------------------------------------------------------------------

TLoadedDocument TJsonDocument::ReadDocumentFile(const std::string& fileName, TProgress* progress, TDocumentKind kind)
{
    TLoadedDocument loaded;
    loaded.FileName = fileName;
    loaded.Kind = kind == TDocumentKind::JsonLines ? kind : TDocumentKind::Json;
    try {
        // What saves of this file killed part-way left next to it.
        RemoveStaleTempFiles(fileName);
        // The file is stamped before and after the read: when both stamps agree, the bytes read are
        // that file's, and a save at the saved point can copy them from it (TSaveJob::CopyFrom).
        const std::optional<TFileStamp> stampBefore = FileStampOf(fileName);
        // A large file is mapped, not copied (TFileBytes).
        TFileBytes bytes;
        loaded.ReadError = ReadRegularFileBytes(fileName, bytes, progress);
        if (loaded.ReadError.empty() && bytes.Size() == 0)
            loaded.ReadError = "The file is empty";
        if (!loaded.ReadError.empty())
            return loaded;
        const std::string_view content = bytes.View();
        loaded.TextLength = content.size();
        if (progress) {
            progress->SetTotal(2 * uint64_t(content.size()));
            progress->SetDone(content.size());
        }
        // The text is read straight into nodes, in a store of its own: the document's tree is
        // replaced only once the whole text has been read, and a refused text leaves no trace.
        auto store = std::make_unique<TNodeStore>();
        store->StartLoadingForAdoption();  // PrepareAdoption then has no pass of its own to make
        TNodeId top = NoNode;
        size_t end = 0;
        if (loaded.Kind == TDocumentKind::JsonLines) {
            TJsonLinesRead read = ReadJsonLinesIntoStore(*store, content, "root", progress, content.size());
            top = read.Root;
            loaded.Lines = std::move(read.Lines);
            loaded.LinesTail.assign(content.substr(read.TailOffset));
            loaded.LineErrors = std::move(read.Errors);
            loaded.LineErrorCount = read.ErrorCount;
        } else {
            loaded.ParseError = ReaderRefusal(
                [&] {
                    top = ReadJsonIntoStore(*store, content, "root", progress, content.size(), TReaderThreads::Auto,
                                            nullptr, &end);
                },
                [&] { return top != NoNode; });
            loaded.TextAfterFirstValue = loaded.ParseError.empty() && JsonTextFollows(content, end);
        }
        if (content.size() <= MaxTextViewLength)
            loaded.Text = bytes.TakeString();
        if (!bytes.Intact()) {
            // Another program shortened the file while it was read: what was read is not the file.
            loaded = TLoadedDocument();
            loaded.FileName = fileName;
            loaded.ReadError = "The file changed while it was read";
            return loaded;
        }
        if (loaded.ParseError.empty()) {
            store->PrepareAdoption(top);
            loaded.Store = std::move(store);
            loaded.Top = top;
            if (stampBefore && uint64_t(stampBefore->Size) == loaded.TextLength && FileStampOf(fileName) == stampBefore)
                loaded.Stamp = stampBefore;
        }
        if (progress)
            progress->SetDone(progress->Total());
    } catch (const ECancelled&) {
        throw;
    } catch (const std::system_error& e) {  // input/output errors (std::ios_base::failure included)
        loaded.IoError = e.what();
    } catch (...) {
        loaded.Failure = std::current_exception();
    }
    return loaded;
}

bool TJsonDocument::AdoptLoadedDocument(TLoadedDocument& loaded)
{
    SetFileName(loaded.FileName, true);
    if (!loaded.IoError.empty()) {
        FUi.MessageDlg(FormCaption, "Failed to open file. \n" + loaded.IoError, TMsgDlgType::mtWarning, mbOK);
        return false;
    }
    if (!loaded.ReadError.empty()) {
        FUi.MessageDlg("Cannot read file", "Failed to read " + loaded.FileName + "\n" + loaded.ReadError,
                       TMsgDlgType::mtWarning, mbOK);
        return false;
    }
    if (loaded.Failure)
        std::rethrow_exception(loaded.Failure);
    const bool parsed = loaded.ParseError.empty();
    if (!parsed && loaded.TextLength > MaxTextViewLength) {
        // Too large for the text view, the text could be neither shown nor mended there, and the tree
        // would not hold it: saving would write the old tree (or nothing) over the file. The
        // document stays as it was.
        FUi.MessageDlg("Text parsing failed",
                       "Could not parse text as JSON.\n" + loaded.ParseError +
                           "\nThe file is too large for the text view, so it was not opened.",
                       TMsgDlgType::mtWarning, mbOK);
        return false;
    }
    // A document read afresh starts a new history (its kept nodes are freed before the tree goes).
    FHistory.Clear();
    FKind = loaded.Kind;
    DebugLn("SetTreeFromText start, length = " + std::to_string(loaded.TextLength));
    if (!parsed) {
        if (FView)
            FView->ShowTextPage();
        FUi.MessageDlg("Text parsing failed", "Could not parse text as JSON.\n" + loaded.ParseError,
                       TMsgDlgType::mtWarning, mbOK);
    } else {
        DebugLn("SetTreeFromText: JSON parsed");
        {
            TUpdateBracket bracket(FStore);
            FStore.AdoptTree(*loaded.Store, loaded.Top);
            AutoExpandTree(FStore, FOptions.AutoExpandLevelsCount, FOptions.AutoExpandNodesCount);
        }
        FTextChanged = false;
        FStore.SetFocused(FStore.RootNode());
        FLines.Clear();
        if (FKind == TDocumentKind::JsonLines) {
            TJsonLinesSource source;
            source.FileName = loaded.FileName;
            source.Stamp = loaded.Stamp;
            FLines.Take(std::move(loaded.Lines), std::move(loaded.LinesTail), std::move(source));
            TellLineErrors(loaded.LineErrors, loaded.LineErrorCount);
        }
    }
    DebugLn("SetTreeFromText end");
    if (loaded.TextLength <= MaxTextViewLength)
        SetTextViewText(loaded.Text);
    else
        SetTextViewPlaceholder(loaded.TextLength);
    FTextViewInStep = parsed;  // the text view shows the tree's own text
    FTextViewSaved = parsed && !FTextTooLarge;  // and it is the file's text
    FSavedFileName = loaded.FileName;
    FSavedFileStamp = parsed ? loaded.Stamp : std::nullopt;
    FTextAfterFirstValue = parsed && loaded.TextAfterFirstValue;
    // A refused text is the text view's content while the tree still shows what was there before
    // (see SetJsonText).
    if (!parsed && !FTextTooLarge)
        FTextChanged = true;
    MarkSaved();
    return true;
}

bool TJsonDocument::LoadFile(const std::string& fileName)
{
    TLoadedDocument loaded = ReadDocumentFile(fileName, nullptr, KindToRead(fileName));
    return AdoptLoadedDocument(loaded);
}

TSaveJob TJsonDocument::PrepareSave(const std::string& path, const std::string& caption, bool compact)
{
    TSaveJob job;
    job.Path = path;
    job.Caption = caption;
    job.Formatted = FOptions.GenerateFormatted && !compact;
    // A JSON Lines document whose text view is in step with the tree is written from its lines: the
    // lines not changed are copied from where they were read, and the lines keep their places.
    if (FTreeChanged || FTextTooLarge || (FKind == TDocumentKind::JsonLines && !FTextChanged)) {
        job.Generate = true;
        job.Store = &FStore;
        job.Node = FStore.RootNode();
        // Not the store's live records: those include the nodes the undo history keeps detached.
        job.Nodes = size_t(std::max<int32_t>(FFilter.NodeCount, 0));
        if (AtSavedFileText()) {
            job.CopyFrom = FSavedFileName;
            job.CopyStamp = FSavedFileStamp;
        }
        if (FKind == TDocumentKind::JsonLines)
            job.Lines = &FLines;
    } else {
        job.Text = FView ? FView->TextViewContent() : std::string();
    }
    // The file's bytes copied, or the text view's text that still holds what follows the first value,
    // keep it; text generated from the tree does not.
    job.DropsTextAfterValue = FTextAfterFirstValue && (job.Generate ? !job.CopyStamp : FTextViewLacksRest);
    // The compact retry follows a save the user agreed to already.
    if (job.DropsTextAfterValue && !compact &&
        FUi.MessageDlg(caption, "The file has more text after the first JSON value; saving will remove it.\n\nSave anyway?",
                       TMsgDlgType::mtWarning, mbYes | mbNo | mbDefaultNo) != TModalResult::mrYes)
        job.Declined = true;
    return job;
}

TSaveResult TJsonDocument::WriteSave(const TSaveJob& job, TProgress* progress)
{
    TSaveResult result;
    if (job.Declined) {
        result.Cancelled = true;
        return result;
    }
    try {
        if (progress && job.Generate)
            progress->SetTotal(job.Nodes);
        TFileReplaceOptions options;
        options.Written = &result.WrittenStamp;
        if (job.Generate && job.CopyStamp) {
            // The file's own bytes, while it is still the file they were read from or saved to; the
            // progress counts the nodes in proportion to the bytes copied.
            struct TSourceChanged {};
            const auto copied = [&](uint64_t bytes) {
                if (!progress)
                    return;
                progress->CheckCancelled();
                progress->SetDone(uint64_t(double(job.Nodes) * double(bytes) / double(std::max<off_t>(job.CopyStamp->Size, 1))));
            };
            try {
                result.Written = WriteFileReplacing(
                    job.Path,
                    [&](IJsonTextSink& sink) {
                        if (!CopyStampedFile(job.CopyFrom, *job.CopyStamp, sink, copied))
                            throw TSourceChanged();
                    },
                    result.WriteError, options);
                result.Copied = true;
                DebugLn("Saved the file's own text, copied from " + job.CopyFrom);
            } catch (const TSourceChanged&) {
                DebugLn("The file changed on disk: the text is generated from the tree");
            }
        }
        if (job.Generate && !result.Copied && job.Lines) {
            if (progress)
                progress->SetDone(0);
            result.Written = WriteFileReplacing(
                job.Path,
                [&](IJsonTextSink& sink) {
                    result.WrittenLines = WriteJsonLines(*job.Store, job.Node, *job.Lines, sink, progress);
                },
                result.WriteError, options);
        } else if (job.Generate && !result.Copied) {
            if (progress)
                progress->SetDone(0);
            // Streamed straight from the nodes into the file: the text is never held whole in memory.
            result.Written = WriteFileReplacing(
                job.Path, [&](IJsonTextSink& sink) { WriteNodeJson(*job.Store, job.Node, job.Formatted, sink, progress); },
                result.WriteError, options);
        } else if (!job.Generate) {
            if (progress)
                progress->CheckCancelled();
            result.Written = WriteFileReplacing(job.Path, job.Text, result.WriteError, options);
        }
    } catch (const ECancelled&) {
        result.Cancelled = true;
    } catch (const ETabbedLayoutTooLarge& e) {
        result.TabbedTooLarge = true;
        result.GenerateError = e.what();
    } catch (const std::exception& e) {  // a repeated member name, or no memory left
        result.GenerateError = FailureReason(e);
    }
    if (progress && result.Written)
        progress->SetDone(progress->Total());
    return result;
}

TSaveOutcome TJsonDocument::FinishSave(const TSaveJob& job, const TSaveResult& result)
{
    if (result.Cancelled)
        return TSaveOutcome::Cancelled;
    if (result.TabbedTooLarge) {
        // Saving must stay possible: the compact layout of the same document is offered instead.
        if (FUi.MessageDlg(FormCaption, result.GenerateError + "\n\nSave the document in the compact layout?",
                           TMsgDlgType::mtConfirmation, mbYes | mbNo) == TModalResult::mrYes)
            return TSaveOutcome::RetryCompact;
    }
    if (!result.GenerateError.empty()) {
        FUi.MessageDlg(job.Caption, "Failed to generate JSON. \n" + result.GenerateError, TMsgDlgType::mtWarning,
                       mbOK);
        return TSaveOutcome::Failed;
    }
    if (!result.Written) {
        FUi.MessageDlg(job.Caption, "Failed to save file. \n" + result.WriteError, TMsgDlgType::mtError, mbOK);
        return TSaveOutcome::Failed;
    }
    SetFileName(job.Path, true);
    // The file now holds the document's text: copied bytes are those the text view held or did not
    // hold before; the text view's own text is the saved text unless it was typed over (then it
    // becomes the saved point only once the tree has read it, BringTreeUpToDate).
    if (!job.Generate)
        FTextViewSaved = !FTextChanged;
    else if (!result.Copied)
        FTextViewSaved = false;
    FSavedFileName = job.Path;
    FSavedFileStamp = result.WrittenStamp;
    if (job.Lines && job.Generate) {
        // The lines are now where the file written has them; a copy of the whole file keeps them
        // where they were.
        TJsonLinesSource source;
        source.FileName = job.Path;
        source.Stamp = result.WrittenStamp;
        if (result.Copied)
            FLines.SetSource(std::move(source));
        else
            FLines.Take(result.WrittenLines, FLines.Tail(), std::move(source));
    }
    // The file written holds the tree's text only (a copy that fell back to generating included).
    if (job.DropsTextAfterValue || (job.Generate && !result.Copied)) {
        FTextAfterFirstValue = false;
        FTextViewLacksRest = false;
    }
    MarkSaved();
    return TSaveOutcome::Saved;
}

bool TJsonDocument::SaveFile(const std::string& path, const std::string& caption)
{
    bool compact = false;
    for (;;) {
        const TSaveJob job = PrepareSave(path, caption, compact);
        const TSaveOutcome outcome = FinishSave(job, WriteSave(job, nullptr));
        if (outcome != TSaveOutcome::RetryCompact)
            return outcome == TSaveOutcome::Saved;
        compact = true;
    }
}

// --- The filter and the deferred deletion ---------------------------------------------------------

void TJsonDocument::ApplyFilterNow()
{
    ApplyFilter(FStore, FFilter);
}

void TJsonDocument::tmrDeleteNodeChildrenTimer()
{
    // A node kept aside by the history (its deletion, or the type change, undone) is left alone.
    if (FNodeToClear == NoNode || !FStore.IsAttached(FNodeToClear))
        return;
    // A node turned back into a container before the timer ran keeps its children.
    if (IsContainer(FStore.Kind(FNodeToClear)) || FStore.ChildCount(FNodeToClear) == 0)
        return;
    TEditStep step(FHistory, FNodeToClearStep, "Change type");
    DeleteNodeChildren(FNodeToClear);
}

void TJsonDocument::DeleteNodeChildren(TNodeId node)
{
    if (node == NoNode || !FStore.IsValid(node))
        return;
    TUpdateBracket bracket(FStore);
    FStore.DeleteAllChildren(node);
}

// --- Undo and redo --------------------------------------------------------------------------------

void TJsonDocument::MarkSaved()
{
    FModified = false;
    // Typed text not yet read into the tree was saved: no state of the history is what the file
    // holds until the tree has read it (BringTreeUpToDate).
    if (FTextChanged)
        FHistory.ForgetSavedPoint();
    else
        FHistory.MarkSaved();
}

void TJsonDocument::TextEditsUndone()
{
    if (!FTextChanged || !FTextViewInStep)
        return;
    FTextChanged = false;
    FModified = !FHistory.AtSavedPoint();
}

void TJsonDocument::ClearHistory()
{
    FHistory.Clear();
    if (!FModified)
        FHistory.MarkSaved();
}

std::string TJsonDocument::UndoCaption() const
{
    return CanUndo() ? "Undo " + FHistory.UndoName() : std::string("Undo");
}

std::string TJsonDocument::RedoCaption() const
{
    return CanRedo() ? "Redo " + FHistory.RedoName() : std::string("Redo");
}

bool TJsonDocument::Undo()
{
    return MoveInHistory(true);
}

bool TJsonDocument::Redo()
{
    return MoveInHistory(false);
}

bool TJsonDocument::MoveInHistory(bool undo)
{
    if (!(undo ? CanUndo() : CanRedo()))
        return false;
    std::vector<TNodeId> attached;
    TNodeId node = NoNode;
    {
        struct TCollect {
            std::vector<TNodeId>*& Target;
            ~TCollect() { Target = nullptr; }
        } collect{FAttachedTops};
        FAttachedTops = &attached;
        TUpdateBracket bracket(FStore);
        node = undo ? FHistory.Undo() : FHistory.Redo();
        FAttachedTops = nullptr;
        // Subtrees back in the tree carry the filter marks of the time they left it: the filter as it
        // stands now decides.
        for (TNodeId top : attached) {
            if (!FStore.IsAttached(top))
                continue;
            for (TNodeId n = top; n != NoNode; n = FStore.NextInTreeOrder(n, top)) {
                const bool hide = FFilter.Active && FilterHides(n);
                if (FStore.Hidden(n) != hide) {
                    FStore.SetHidden(n, hide);
                    FFilter.HiddenCount += hide ? 1 : -1;
                }
            }
        }
    }
    if (node == NoNode || node == TNodeStore::Root() || !FStore.IsAttached(node))
        node = FStore.RootNode();
    FStore.SetSelected(node);
    FStore.SetFocused(node);
    FModified = !FHistory.AtSavedPoint();
    // Back at the saved point, a text view that still holds the saved text is up to date again: the
    // page "Text" shows it and Save writes it as it is, in the file's own layout.
    FTreeChanged = FModified || !FTextViewSaved || FTextTooLarge;
    if (!FTreeChanged)
        FTextViewInStep = true;
    return true;
}

bool TJsonDocument::AtSavedFileText() const
{
    return FSavedFileStamp && !FModified && !FTextChanged && FHistory.AtSavedPoint();
}
