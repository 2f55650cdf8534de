// TJsonDocument's tree commands on the selected node: add, delete, duplicate, clone, move, sort,
// expand and collapse, copy the node's path.
#include "editor/document/JsonDocument.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "editor/document/DocumentShared.h"
#include "editor/tree/NodePaths.h"
#include "editor/tree/TreeExpansion.h"

using namespace DocumentShared;

namespace {
// Cloning stops short of building more nodes than this in one command.
constexpr uint64_t MaxClonedNodes = 10000000;
}  // namespace

// Array items carry no name, so a node made under an array gets an empty one; under a parent of
// another kind it gets NewNodeName.
std::string TJsonDocument::NewNodeNameFor(TNodeId parent) const
{
    return FStore.Kind(parent) == jkArray ? std::string() : std::string(NewNodeName);
}

// --- Expansion, filter and path ---------------------------------------------------------------------

void TJsonDocument::ExpandAllSelected()
{
    ExpandAll(FStore, FStore.Selected());
}

void TJsonDocument::CollapseAllSelected()
{
    CollapseAll(FStore, FStore.Selected());
}

void TJsonDocument::ExpandSelectedLevels(int32_t levels)
{
    if (FStore.Selected() == NoNode)
        return;
    // One bracket, so the view lays the new rows out once.
    TUpdateBracket bracket(FStore);
    ExpandLevels(FStore, FStore.Selected(), levels);
}

void TJsonDocument::ExpandSelectedWithinBudget(int32_t nodes)
{
    if (FStore.Selected() == NoNode)
        return;
    TUpdateBracket bracket(FStore);
    ExpandWithinBudget(FStore, FStore.Selected(), 100, nodes);
}

void TJsonDocument::CopyNodePath()
{
    const TNodeId node = FStore.Selected();
    if (node == NoNode) {
        FUi.MessageDlg(FormCaption, "Select tree node first", TMsgDlgType::mtInformation, mbOK);
        return;
    }
    FClipboard.SetText(GetNodePath(FStore, node, FOptions.JsonPathFormat));
}

// --- Structural commands --------------------------------------------------------------------------

bool TJsonDocument::EnsureContainer(TNodeId node)
{
    // Makes sure a node can take children, asking the user only when it is not yet a container. On
    // false the calling command must stop without adding anything.
    if (IsContainer(FStore.Kind(node)))
        return true;
    if (RefuseUnparsedLine(node))
        return false;
    // Turning a plain value into a container adds a level of nesting, so the depth is checked
    // before the user is asked. The 1 is the height of the still empty container.
    if (!FStore.FitsUnder(FStore.ParentOf(node), 1)) {
        RefuseTooDeep();
        return false;
    }
    const std::optional<int32_t> selectedKind = FDialogs.ChangeParentDialog();
    if (!selectedKind)
        return false;
    if (!IsContainer(TJsonKind(*selectedKind)))
        return false;
    FStore.SetKind(node, TJsonKind(*selectedKind));
    // The node now shows as an empty container: the document has changed even when the command
    // that asked adds nothing after all (an unreadable clipboard).
    SetMarks();
    return true;
}

// --- Refusals of commands on the selected node ------------------------------------------------------

namespace {
const TRefusal kAddSiblingToRoot{"Cannot add sibling to root node", "Root node must be single", TMsgDlgType::mtError};
const TRefusal kDeleteRoot{"Root node cannot be deleted", "Deleting root node is not allowed", TMsgDlgType::mtWarning};
const TRefusal kDuplicateRoot{"Root node cannot be duplicated", "Duplicating root node is not allowed",
                              TMsgDlgType::mtWarning};
const TRefusal kNothingToDuplicate{"Node must be selected", "Node to duplicate must be selected first",
                                   TMsgDlgType::mtInformation};
}  // namespace

void TJsonDocument::RefuseTooDeep()
{
    FUi.MessageDlg(FormCaption, TooDeepMessage(), TMsgDlgType::mtWarning, mbOK);
}

// Gives a command the selected node, or NoNode when nothing is selected or the selection is at the
// top level. The message is shown here, so the caller only has to stop. A null noSelection lets an
// empty selection pass silently, as the add and delete commands want.
TNodeId TJsonDocument::SelectedNonRoot(const TRefusal* noSelection, const TRefusal& onRoot)
{
    const TNodeId selected = FStore.Selected();
    const TRefusal* refusal = selected == NoNode ? noSelection : FStore.IsTopLevel(selected) ? &onRoot : nullptr;
    // A null refusal alone is not enough to accept, because an empty selection with a null
    // noSelection leaves it null too.
    if (selected != NoNode && refusal == nullptr)
        return selected;
    if (refusal)
        FUi.MessageDlg(refusal->Caption, refusal->Text, refusal->Type, mbOK);
    return NoNode;
}

void TJsonDocument::AddSiblingNode()
{
    const TNodeId selected = SelectedNonRoot(nullptr, kAddSiblingToRoot);
    if (selected == NoNode)
        return;
    TEditStep step(FHistory, "Add sibling");
    const TNodeId parent = FStore.ParentOf(selected);
    if (!EnsureContainer(parent))
        return;
    const TNodeId node = FStore.CreateNode(jkString);
    FStore.SetName(node, NewNodeNameFor(parent));
    FStore.InsertNode(parent, FStore.RowOf(selected) + 1, node);
    ApplyFilterTest(node);
    SetMarks();
    FStore.SetSelected(node);
    FStore.SetFocused(node);
}

void TJsonDocument::AddChildNode()
{
    const TNodeId selected = FStore.Selected();
    if (selected == NoNode)
        return;
    // The step opens before EnsureContainer so that a change of the selected node's kind and the
    // new child fall into the same step.
    TEditStep step(FHistory, "Add child");
    if (!EnsureContainer(selected))
        return;
    const TNodeId node = FStore.CreateNode(jkString);
    FStore.SetName(node, NewNodeNameFor(selected));
    FStore.InsertNode(selected, FStore.ChildCount(selected), node);
    ApplyFilterTest(node);
    SetMarks();
    // The new child is shown and selected, ready to be named: its parent opens.
    FStore.SetExpanded(selected, true);
    FStore.SetSelected(node);
    FStore.SetFocused(node);
}

void TJsonDocument::DeleteSelectedNode()
{
    const TNodeId selected = SelectedNonRoot(nullptr, kDeleteRoot);
    if (selected == NoNode)
        return;
    TEditStep step(FHistory, "Delete node");
    TUpdateBracket bracket(FStore);
    FStore.DeleteNode(selected);
}

void TJsonDocument::DeleteAllSiblingsBeforeNode()
{
    const TNodeId selected = SelectedNonRoot(nullptr, kDeleteRoot);
    if (selected == NoNode)
        return;
    TEditStep step(FHistory, "Delete siblings before node");
    TUpdateBracket bracket(FStore);
    // The selected row is also the number of siblings before it: at row 3, rows 0 to 2 go. At row
    // 0 the count is 0.
    FStore.DeleteChildren(FStore.ParentOf(selected), 0, FStore.RowOf(selected));
}

void TJsonDocument::DeleteAllSiblingsAfterNode()
{
    const TNodeId selected = SelectedNonRoot(nullptr, kDeleteRoot);
    if (selected == NoNode)
        return;
    const TNodeId parent = FStore.ParentOf(selected);
    const uint32_t first = FStore.RowOf(selected) + 1;
    TEditStep step(FHistory, "Delete siblings after node");
    TUpdateBracket bracket(FStore);
    // first is at most the child count, so the subtraction cannot wrap. With five children and the
    // selection at row 1, first is 2 and three are deleted.
    FStore.DeleteChildren(parent, first, FStore.ChildCount(parent) - first);
}

// The callers have already refused the root and unparsed lines and opened the edit step. The
// selected subtree is turned into JSON data once, each copy is built from that, and the copies go
// in as one block right after the selected node.
void TJsonDocument::InsertCopies(TNodeId selected, int32_t count)
{
    TUpdateBracket bracket(FStore);
    std::unique_ptr<TJSONData> value;
    try {
        value = GetNodeJsonData(selected);
    } catch (const std::exception& e) {  // a repeated member name, or no memory left
        FUi.MessageDlg(FormCaption, "Failed to generate JSON. \n" + FailureReason(e), TMsgDlgType::mtWarning,
                       mbOK);
        return;
    }
    if (!value)
        return;
    const TNodeId parent = FStore.ParentOf(selected);
    // All copies get this one name, not the name of the selected node: empty in an array,
    // NewNodeName otherwise.
    const std::string name = NewNodeNameFor(parent);
    TDetachedNodes copies(FStore);
    for (int32_t i = 0; i < count; ++i)
        copies.Add(BuildNodeFromJson(name, *value));
    FStore.InsertNodes(parent, FStore.RowOf(selected) + 1, copies.Nodes());
    // The list is copied before Release, because the filter loop below still needs the ids.
    const std::vector<TNodeId> inserted = copies.Nodes();
    copies.Release();
    value.reset();
    for (TNodeId node : inserted)
        ApplyFilterTest(node);
    SetMarks();
}

void TJsonDocument::DuplicateNode()
{
    const TNodeId selected = SelectedNonRoot(&kNothingToDuplicate, kDuplicateRoot);
    if (selected == NoNode || RefuseUnparsedLine(selected))
        return;
    TEditStep step(FHistory, "Duplicate node");
    InsertCopies(selected, 1);
}

// Every question and limit comes before the edit step opens, so a dismissed dialog, a count below
// 1 or too large a result leaves the document and its history alone.
void TJsonDocument::CloneNodeNTimes()
{
    const TNodeId selected = SelectedNonRoot(&kNothingToDuplicate, kDuplicateRoot);
    if (selected == NoNode || RefuseUnparsedLine(selected))
        return;
    const std::optional<int32_t> answer = FDialogs.CloneCountDialog();
    if (!answer)
        return;
    const int32_t count = *answer;
    if (count < 1)
        return;
    uint64_t subtreeNodes = 0;
    for (TNodeId n = selected; n != NoNode; n = FStore.NextInTreeOrder(n, selected))
        ++subtreeNodes;
    // A subtree of 2,500 nodes may be cloned 4,000 times, which is exactly the limit; 4,001 times
    // would make 10,002,500 nodes and is refused. The product is taken in 64 bits.
    if (subtreeNodes * uint64_t(count) > MaxClonedNodes) {
        FUi.MessageDlg("Clone node",
                       "Cloning would create " + std::to_string(subtreeNodes * uint64_t(count)) +
                           " nodes; at most " + std::to_string(MaxClonedNodes) + " can be created at once",
                       TMsgDlgType::mtWarning, mbOK);
        return;
    }
    TEditStep step(FHistory, "Clone node");
    InsertCopies(selected, count);
}

// --- Moving and sorting -----------------------------------------------------------------------------

namespace {
const TRefusal kMoveRoot{"Root node cannot be moved", "Moving root node is not allowed", TMsgDlgType::mtWarning};
const char* const MoveCaption = "Cannot move node";
const char* const SortCaption = "Sort members by name";

// Byte-wise order of UTF-8 names (the order of their code points).
bool NameLess(std::string_view a, std::string_view b)
{
    // memcmp compares unsigned bytes over the length both names have, so "B" sorts before "a".
    // When that part is equal the shorter name comes first: "ab" before "abc".
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? c < 0 : a.size() < b.size();
}
}  // namespace

// Answers without a message, so it can be asked before a move is tried; MoveNode uses it too and
// words the refusal itself.
bool TJsonDocument::CanMoveNode(TNodeId node, TNodeId parent) const
{
    if (node == NoNode || parent == NoNode || !FStore.IsValid(node) || !FStore.IsValid(parent))
        return false;
    if (!FStore.IsAttached(node) || !FStore.IsAttached(parent) || FStore.IsTopLevel(node) ||
        parent == TNodeStore::Root() || !IsContainer(FStore.Kind(parent)))
        return false;
    // Walks from the target parent up to the root. Meeting the node means the target is the node
    // itself or lies inside it, and the move would close the subtree into a loop.
    for (TNodeId p = parent; p != NoNode; p = FStore.ParentOf(p))
        if (p == node)
            return false;
    return true;
}

// row is counted while the node is still in its old place, so under the same parent a row beyond
// the node's own is one more than where it ends up. False means nothing was moved, whether refused
// or already in place.
bool TJsonDocument::MoveNode(TNodeId node, TNodeId parent, uint32_t row)
{
    if (node == NoNode || !FStore.IsValid(node) || !FStore.IsAttached(node))
        return false;
    if (FStore.IsTopLevel(node)) {
        FUi.MessageDlg(kMoveRoot.Caption, kMoveRoot.Text, kMoveRoot.Type, mbOK);
        return false;
    }
    if (parent == TNodeStore::Root()) {
        FUi.MessageDlg("Cannot add sibling to root node", "Root node must be single", TMsgDlgType::mtError, mbOK);
        return false;
    }
    if (!CanMoveNode(node, parent)) {
        FUi.MessageDlg(MoveCaption,
                       IsContainer(FStore.Kind(parent)) ? "A node cannot be moved into itself or its own children"
                                                        : "A node can be moved only into an object or an array",
                       TMsgDlgType::mtWarning, mbOK);
        return false;
    }
    // An unparsed line is a line of the document: it moves among the lines only.
    if (parent != FStore.ParentOf(node) && RefuseUnparsedLine(node))
        return false;
    const TNodeId source = FStore.ParentOf(node);
    std::string name(FStore.Name(node));
    // A new parent can change the name: an array takes it away, an item leaving an array for an
    // object gets NewNodeName, and a member going from object to object keeps its own. Within one
    // parent these checks are not needed.
    if (parent != source) {
        if (FStore.Kind(parent) == jkArray)
            name.clear();
        else if (FStore.Kind(source) == jkArray)
            name = NewNodeName;
        if (FStore.Kind(parent) == jkObject) {
            for (TNodeId child : FStore.Children(parent)) {
                if (FStore.Name(child) == name) {
                    FUi.MessageDlg(MoveCaption, "The object already has a member named \"" + Utf8Prefix(name, 200) + "\"",
                                   TMsgDlgType::mtWarning, mbOK);
                    return false;
                }
            }
        }
        // Only a parent as deep as the old one or deeper can push the subtree past the depth
        // limit, so a move to a shallower level skips measuring its height.
        if (FStore.LevelOf(parent) >= FStore.LevelOf(source) &&
            !FStore.FitsUnder(parent, FStore.ContainerHeight(node))) {
            RefuseTooDeep();
            return false;
        }
    }
    const uint32_t from = FStore.RowOf(node);
    row = std::min(row, FStore.ChildCount(parent));
    // Both rows mean the place the node already has: from row 2, inserting before row 2 or before
    // row 3 changes nothing. Returning here avoids an empty edit step.
    if (parent == source && (row == from || row == from + 1))
        return false;
    TEditStep step(FHistory, "Move node");
    FStore.MoveNode(node, parent, row);
    if (FStore.Name(node) != name) {
        FStore.SetName(node, name);
        ApplyFilterTest(node);
    }
    SetMarks();
    return true;
}

void TJsonDocument::MoveSelectedUp()
{
    const TNodeId selected = FStore.Selected();
    if (selected == NoNode || FStore.IsTopLevel(selected) || FStore.RowOf(selected) == 0)
        return;
    MoveNode(selected, FStore.ParentOf(selected), FStore.RowOf(selected) - 1);
}

void TJsonDocument::MoveSelectedDown()
{
    const TNodeId selected = FStore.Selected();
    if (selected == NoNode || FStore.IsTopLevel(selected))
        return;
    const TNodeId parent = FStore.ParentOf(selected);
    if (FStore.RowOf(selected) + 1 >= FStore.ChildCount(parent))
        return;
    // Plus 2, because plus 1 is the node's own place to MoveNode. From row 1 the target is 3, past
    // the next sibling, and the node ends at row 2.
    MoveNode(selected, parent, FStore.RowOf(selected) + 2);
}

bool TJsonDocument::SortObjectMembers(TNodeId object, bool descending)
{
    const std::span<const TNodeId> children = FStore.Children(object);
    if (children.size() < 2)
        return false;
    std::vector<TNodeId> order(children.begin(), children.end());
    // stable_sort keeps members of equal names in document order, both ways.
    if (descending)
        std::stable_sort(order.begin(), order.end(),
                         [this](TNodeId a, TNodeId b) { return NameLess(FStore.Name(b), FStore.Name(a)); });
    else
        std::stable_sort(order.begin(), order.end(),
                         [this](TNodeId a, TNodeId b) { return NameLess(FStore.Name(a), FStore.Name(b)); });
    // An order that is already right counts as no change, which lets SortMembers leave the
    // document unmarked.
    const std::span<const TNodeId> now = FStore.Children(object);
    if (std::equal(order.begin(), order.end(), now.begin(), now.end()))
        return false;
    FStore.SetChildOrder(object, order);
    return true;
}

void TJsonDocument::SortMembers(bool descending, bool wholeSubtree)
{
    const TNodeId selected = FStore.Selected();
    if (selected == NoNode) {
        FUi.MessageDlg(SortCaption, "Select tree node first", TMsgDlgType::mtInformation, mbOK);
        return;
    }
    bool changed = false;
    TEditStep step(FHistory, "Sort members");
    if (!wholeSubtree) {
        if (FStore.Kind(selected) != jkObject) {
            FUi.MessageDlg(SortCaption, "Only the members of an object can be sorted", TMsgDlgType::mtInformation,
                           mbOK);
            return;
        }
        changed = SortObjectMembers(selected, descending);
    } else {
        // The views lay the tree out once, however many objects change.
        TUpdateBracket bracket(FStore);
        // An object is sorted before the walk goes down into it, so the walk follows the new order
        // and skips no member. Arrays keep their order, but objects inside them are sorted.
        for (TNodeId n = selected; n != NoNode; n = FStore.NextInTreeOrder(n, selected))
            if (FStore.Kind(n) == jkObject && SortObjectMembers(n, descending))
                changed = true;
    }
    if (changed)
        SetMarks();
}
