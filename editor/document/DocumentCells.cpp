// TJsonDocument's cell rules (ITreeCells): which cell may be edited and how, the texts the cells show
// and start editing with, and the commit of an in-place edit.
#include "editor/document/JsonDocument.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "editor/document/DocumentShared.h"
#include "editor/tree/NodePaths.h"

using namespace DocumentShared;

namespace {

// Pads with spaces to at least 8 bytes and leaves longer text alone: "id" gets six spaces. The
// count is in bytes, so a name with multi-byte UTF-8 characters gets fewer. Only treeGetText pads;
// CellEditText hands out the bare text, so the padding never gets into an edit.
std::string PadTo8(std::string text)
{
    if (text.size() < 8)
        text.append(8 - text.size(), ' ');
    return text;
}

// Leading and trailing spaces and control characters removed.
std::string_view TrimText(std::string_view text)
{
    // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character would
    // compare as negative, hence below the space, and be trimmed away.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

// A decimal integer in the signed 32-bit range, with an optional sign.
bool ReadInt32(std::string_view text, int32_t& value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return false;
    // Both results are needed: ec reports a number out of range (2147483648), ptr reports
    // characters left over ("12a"). In the second case value has already been written, so callers
    // may use it only when the answer is true.
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// A finite decimal floating-point number with '.' and an optional exponent, with an optional sign.
bool ReadDouble(std::string_view text, double& value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return false;
    // Parsed into a local so that value keeps what it had when the text is refused.
    double result = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), result, std::chars_format::general);
    // from_chars also accepts "inf" and "nan", which JSON numbers can't express; isfinite turns
    // them away.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(result))
        return false;
    value = result;
    return true;
}

// The float rounded to the nearest integer, halves to the even neighbour. Values from 2^63 up to
// 2^64 become unsigned integers; anything beyond the 64-bit range is held at the nearest end.
void RoundFloatToInteger(double value, int64_t& result, bool& isUnsigned)
{
    const double rounded = std::nearbyint(value);  // the default rounding mode: to nearest, ties even
    isUnsigned = false;
    // The bounds are tested before each cast because converting a double outside the target type's
    // range is undefined. -2^63 itself is representable and takes the next branch; 2^63 is one
    // past the signed maximum and goes to the unsigned one.
    if (rounded < -9223372036854775808.0) {
        result = std::numeric_limits<int64_t>::min();
    } else if (rounded < 9223372036854775808.0) {
        result = int64_t(rounded);
    } else if (rounded < 18446744073709551616.0) {
        // The unsigned value is kept as its bit pattern in the signed field: 2^63 is stored as
        // INT64_MIN with isUnsigned set. Readers must cast back to uint64_t when the flag is set,
        // as treeNewText does.
        result = int64_t(uint64_t(rounded));
        isUnsigned = true;
    } else {
        result = -1;  // UINT64_MAX
        isUnsigned = true;
    }
}

}  // namespace

// --- Cells --------------------------------------------------------------------------------------------

namespace {
// The text an in-place editor of column 0 or 2 works on, straight from the store.
std::string_view CellTextOf(const TNodeStore& store, TNodeId node, int column)
{
    if (column == 0)
        return store.Name(node);
    if (column == 2 && store.Kind(node) == jkString)
        return store.StringValue(node);
    // Any other cell, a number's value included, answers with an empty text, so the length checks
    // built on this never find it too long.
    return {};
}
}  // namespace

bool TJsonDocument::CanEditCell(TNodeId node, int column) const
{
    if (node == NoNode || !FStore.IsValid(node) || IsUnparsedLine(node))
        return false;
    switch (column) {
    case 0:
        // A top-level node and an array's item have no name of their own to edit; column 0 shows
        // an item by its row.
        return !FStore.IsTopLevel(node) && FStore.Kind(FStore.ParentOf(node)) != jkArray;
    case 1:
        return true;
    case 2: {
        const TJsonKind kind = FStore.Kind(node);
        return kind == jkString || kind == jkNumber || kind == jkBoolean;
    }
    default:
        return false;
    }
}

// Two limits apply: one for the whole text and one for each of its lines. Only names and string
// values can reach them, since CellTextOf is empty for the rest.
bool TJsonDocument::CellTooLongToEditInPlace(TNodeId node, int column) const
{
    const std::string_view text = CellTextOf(FStore, node, column);
    // A text no longer than the limit for one line can't contain a line over it, so the scan is
    // skipped for the usual short cell.
    if (text.size() <= MaxInPlaceLineBytes)
        return false;
    if (text.size() > MaxInPlaceEditBytes)
        return true;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        // The last line may lack a newline and then runs to the end of the text; lineStart becomes
        // size + 1 and the loop stops. The newline itself is not counted in a line's length.
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        if (lineEnd - lineStart > MaxInPlaceLineBytes)
            return true;
        lineStart = lineEnd + 1;
    }
    return false;
}

TCellEditor TJsonDocument::CellEditorKind(TNodeId node, int column) const
{
    // The order of the tests matters: CanEditCell has ruled out invalid nodes and unknown columns
    // before Kind is read, and the two lists are chosen before the length check, which concerns
    // typed text only.
    if (!CanEditCell(node, column))
        return TCellEditor::None;
    if (column == 1)
        return TCellEditor::TypeList;
    const TJsonKind kind = FStore.Kind(node);
    if (column == 2 && kind == jkBoolean)
        return TCellEditor::BoolList;
    if (CellTooLongToEditInPlace(node, column))
        return TCellEditor::ReadOnlyPreview;
    if (column == 0)
        return TCellEditor::NameText;
    // Only strings and numbers get this far: CanEditCell refuses the other kinds in column 2 and
    // booleans were answered above.
    return kind == jkString ? TCellEditor::StringText : TCellEditor::NumberText;
}

std::string TJsonDocument::CellPreviewText(TNodeId node, int column) const
{
    // The size is that of the full text, while CellEditText below returns only its start for a
    // text this long. An invalid node counts as 0 bytes.
    const size_t size = node != NoNode && FStore.IsValid(node) ? CellTextOf(FStore, node, column).size() : 0;
    return "[" + std::to_string(size) + " bytes, too long to edit in the tree. Its start:]\n" +
           CellEditText(node, column);
}

std::string TJsonDocument::CellEditText(TNodeId node, int column) const
{
    if (node == NoNode || !FStore.IsValid(node))
        return {};
    // The cut text is for showing only; committing it would lose the rest. CellEditorKind makes
    // the same test and answers ReadOnlyPreview for such a cell.
    if (CellTooLongToEditInPlace(node, column))
        return Utf8Prefix(CellTextOf(FStore, node, column), MaxCellDisplayBytes);
    switch (column) {
    case 0:
        return std::string(FStore.Name(node));
    case 1:
        return NodeTypeText(FStore, node);
    case 2:
        if (FStore.Kind(node) == jkString)
            return std::string(FStore.StringValue(node));
        return NodeValueText(FStore, node);
    default:
        return "UNHANDLED COLUMN ID!";
    }
}

std::string TJsonDocument::treeGetText(TNodeId node, int column) const
{
    if (node == NoNode || !FStore.IsValid(node))
        return {};
    switch (column) {
    case 0: {
        // While a filter is active column 0 holds the node's path instead of its name or index.
        // CellDisplayText relies on this choice and must follow any change to it.
        if (FFilter.Active)
            return GetNodePath(FStore, node, FOptions.JsonPathFormat);
        const TNodeId parent = FStore.ParentOf(node);
        // A JSON Lines document's lines go by their line numbers (the paths keep the indexes).
        if (FKind == TDocumentKind::JsonLines && parent == FStore.RootNode() && FStore.Kind(parent) == jkArray)
            return "line " + std::to_string(FStore.RowOf(node) + 1);
        if (parent != NoNode && FStore.Kind(parent) == jkArray)
            return "[" + std::to_string(FStore.RowOf(node)) + "]";
        return PadTo8(std::string(FStore.Name(node)));
    }
    case 1:
        return IsUnparsedLine(node) ? std::string(UnparsedLineType) : NodeTypeText(FStore, node);
    case 2:
        return PadTo8(NodeValueText(FStore, node));
    default:
        return {};
    }
}

std::string TJsonDocument::CellDisplayText(TNodeId node, int column) const
{
    if (node == NoNode || !FStore.IsValid(node))
        return {};
    // The two texts that can be long are cut straight from the store, without a whole copy.
    if (column == 2 && FStore.Kind(node) == jkString && FStore.StringValue(node).size() > MaxCellDisplayBytes)
        return Utf8Prefix(FStore.StringValue(node), MaxCellDisplayBytes);
    // The shortcut is right only where treeGetText would show the name: no filter, and a parent
    // that isn't an array. Otherwise the label is a path or a row and is built below.
    if (column == 0 && !FFilter.Active && FStore.Name(node).size() > MaxCellDisplayBytes) {
        const TNodeId parent = FStore.ParentOf(node);
        if (parent == NoNode || FStore.Kind(parent) != jkArray)
            return Utf8Prefix(FStore.Name(node), MaxCellDisplayBytes);
    }
    std::string text = treeGetText(node, column);
    if (text.size() > MaxCellDisplayBytes)
        text = Utf8Prefix(text, MaxCellDisplayBytes);
    return text;
}

// Commits an edit by changing a copy of the node's data, comparing it with the old data and
// writing it back inside an undo step only when something visible changed.
void TJsonDocument::treeNewText(TNodeId node, int column, std::string_view text)
{
    if (node == NoNode || !FStore.IsValid(node) || column < 0 || column > 2 || RefuseUnparsedLine(node))
        return;
    const TTreeData old = FStore.Data(node);
    TTreeData data = old;
    bool changed = false;
    switch (column) {
    case 0:
        if (text != data.Name) {
            data.Name = text;
            changed = true;
        }
        break;
    case 1:
        NodeTypeFromText(data, text);
        // Only a scalar turned into a container adds a level of nesting, so only then is the depth
        // checked. Returning here leaves the node untouched, as data is still a local copy.
        if (IsContainer(data.Kind) && !IsContainer(old.Kind) && !FStore.FitsUnder(FStore.ParentOf(node), 1)) {
            RefuseTooDeep();
            return;
        }
        // Integer and float live in separate fields, so a change between them must carry the
        // number over: 2.5 becomes 2, and an unsigned integer is read through uint64_t so that a
        // stored -1 isn't taken for minus one.
        if (old.Kind == jkNumber && data.Kind == jkNumber && old.IsFloat != data.IsFloat) {
            if (data.IsFloat) {
                data.FloatValue = old.IsUnsigned ? double(uint64_t(old.IntValue)) : double(old.IntValue);
            } else {
                RoundFloatToInteger(old.FloatValue, data.IntValue, data.IsUnsigned);
            }
        }
        // A value turned into a string keeps its text form as the string's contents.
        if (data.Kind == jkString && old.Kind != jkString)
            data.StringValue = NodeValueText(old);
        changed = data.Kind != old.Kind || data.IsFloat != old.IsFloat;
        break;
    case 2:
        if (data.Kind == jkBoolean) {
            // Any text other than exactly "true" is stored as false.
            data.IntValue = text == "true" ? 1 : 0;
            data.IsUnsigned = false;
            changed = data.IntValue != old.IntValue || old.IsUnsigned;
        } else {
            data.StringValue = text;
            if (data.Kind == jkString && data.StringValue != old.StringValue)
                changed = true;
            const std::string_view trimmed = TrimText(text);
            int32_t intValue = 0;
            // A text that doesn't parse leaves the numeric field as it was. Typing "8" over the
            // integer 7 sets both IntValue and FloatValue to 8; typing "abc" changes neither, so a
            // number gets no undo step.
            if (ReadInt32(trimmed, intValue)) {
                data.IntValue = intValue;
                data.IsUnsigned = false;
            }
            double floatValue = 0;
            if (ReadDouble(trimmed, floatValue))
                data.FloatValue = floatValue;
            if (data.Kind == jkNumber &&
                (data.IntValue != old.IntValue || data.IsUnsigned != old.IsUnsigned ||
                 data.FloatValue != old.FloatValue))
                changed = true;
        }
        break;
    }
    if (!changed) {
        // Fields nothing shows (a number typed into a string's value) change without a step.
        FStore.SetData(node, data);
        return;
    }
    {
        // Indexed by column, so the order must stay name, type, value; the check on entry keeps
        // column within 0 to 2.
        static const char* const StepNames[] = {"Rename", "Change type", "Edit value"};
        TEditStep step(FHistory, StepNames[column]);
        FStore.SetData(node, data);
    }
    SetMarks();
    if (column == 1 && !IsContainer(data.Kind)) {
        // The children go later, outside the tree's own commit handling, as part of the same step.
        FNodeToClear = node;
        // Read after the block above has closed its step, so that the serial can tie the later
        // deletion to this type change.
        FNodeToClearStep = FHistory.NewestSerial();
        FJobs.PostWhenIdle([this] {
            tmrDeleteNodeChildrenTimer();
            if (FView)
                FView->DeferredDeletionRan();
        });
    }
}
