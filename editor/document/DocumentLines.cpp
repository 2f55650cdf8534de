// TJsonDocument: the document's kind, and the rules of a JSON Lines document: its lines read from a
// text, the changes that mark a line changed, the refusals of changes to an unparsed line.
#include "editor/document/JsonDocument.h"

#include "editor/document/DocumentShared.h"
#include "editor/io/JsonLinesReader.h"

using namespace DocumentShared;

// Chooses the kind a file is read as and keeps what is particular to a JSON Lines document.
// Reading fills a node store and a separate line state, which the caller installs once the text is
// accepted. After that the change notices below all lead to LineChangedAt, whose marks tell a save
// which lines can still be copied from their source.
TDocumentKind TJsonDocument::KindToRead(const std::string& fileName) const
{
    // A chosen kind wins over the file name; whichever gave it, a kind that is not available falls
    // back to plain JSON.
    const TDocumentKind kind = FChosenKind ? *FChosenKind : DocumentKindFromFileName(fileName);
    return DocumentKindAvailable(kind) ? kind : TDocumentKind::Json;
}

bool TJsonDocument::IsUnparsedLine(TNodeId node) const
{
    // Just the root's direct children can qualify, so a node deeper inside a line gives false, as
    // does every node of a plain JSON document.
    return FKind == TDocumentKind::JsonLines && node != NoNode && FStore.ParentOf(node) == FStore.RootNode() &&
           FLines.IsUnparsed(node);
}

TNodeId TJsonDocument::ReadLinesText(TNodeStore& store, std::string_view text, TJsonLinesState& lines)
{
    TJsonLinesRead read = ReadJsonLinesIntoStore(store, text, "root");
    TJsonLinesSource source;
    // The source owns a copy of the text, because the view passed in may not outlive this call.
    source.Text = std::make_shared<const std::string>(text);
    lines.Take(std::move(read.Lines), std::string(text.substr(read.TailOffset)), std::move(source));
    TellLineErrors(read.Errors, read.ErrorCount);
    return read.Root;
}

void TJsonDocument::TellLineErrors(const std::vector<TJsonLineError>& errors, size_t count)
{
    if (count == 0)
        return;
    constexpr size_t shown = 10;
    std::string text = count == 1 ? std::string("1 line could not be read; it is kept as an unparsed line, which "
                                                "saving writes back as it was.")
                                  : std::to_string(count) + " lines could not be read; they are kept as unparsed "
                                                            "lines, which saving writes back as they were.";
    // With count 12 and at least ten messages, ten are listed and "..." follows.
    for (size_t i = 0; i < errors.size() && i < shown; ++i)
        text += "\n" + errors[i].Message;
    if (count > shown)
        text += "\n...";
    FUi.MessageDlg("JSON Lines", text, TMsgDlgType::mtWarning, mbOK);
}

// True means the change was refused and the user has been told, so the caller must stop.
bool TJsonDocument::RefuseUnparsedLine(TNodeId node)
{
    if (!IsUnparsedLine(node))
        return false;
    FUi.MessageDlg("Unparsed line",
                   "An unparsed line is kept as it was read and cannot be changed in the tree; edit it on the "
                   "page \"Text\", or delete it.",
                   TMsgDlgType::mtWarning, mbOK);
    return true;
}

// --- The changes that mark a line changed -----------------------------------------------------------

void TJsonDocument::LineChangedAt(TNodeId node)
{
    if (FKind == TDocumentKind::JsonLines)
        FLines.MarkChangedAt(FStore, FStore.RootNode(), node);
}

void TJsonDocument::NodeDataChanged(TNodeId node)
{
    LineChangedAt(node);
}

void TJsonDocument::RowsInserted(TNodeId parent, uint32_t, uint32_t)
{
    LineChangedAt(parent);
}

void TJsonDocument::RowsRemoved(TNodeId parent, uint32_t, uint32_t)
{
    LineChangedAt(parent);
}

void TJsonDocument::RowsMoved(TNodeId sourceParent, uint32_t, uint32_t, TNodeId destinationParent, uint32_t)
{
    // A move can take rows from one line to another, so both ends are marked.
    LineChangedAt(sourceParent);
    LineChangedAt(destinationParent);
}

void TJsonDocument::ChildrenReordered(TNodeId parent)
{
    LineChangedAt(parent);
}
