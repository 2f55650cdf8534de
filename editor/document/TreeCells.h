// What a tree view reads of a document's cells and the expansion it asks of it: the one interface
// between the document core and the Qt tree model, its view and its in-place editors. The document
// implements it; a view keeps no cell rule of its own and sees the store only as const. A committed
// in-place edit is no call here: the model reports it, and the editor runs it as a tree command.
#pragma once

#include <string>

#include "editor/store/NodeStore.h"

// The in-place editor a cell takes.
enum class TCellEditor {
    None,         // the cell is not edited
    TypeList,     // the drop-down list of type names (column 1)
    BoolList,     // "false" / "true" (column 2 of a Bool)
    NameText,     // a name (column 0)
    StringText,   // a string value
    NumberText,   // a number value
    ReadOnlyPreview,  // a name or string too long to edit in place: shown, never committed
};

class ITreeCells {
public:
    virtual ~ITreeCells() = default;
    // The text a cell shows: treeGetText bounded (see TJsonDocument::CellDisplayText).
    [[nodiscard]] virtual std::string CellDisplayText(TNodeId node, int column) const = 0;
    // The schema errors of a node, one per line ("" when it has none): the name cell's mark and tooltip.
    [[nodiscard]] virtual std::string CellErrorText(TNodeId node) const { return {}; }
    [[nodiscard]] virtual bool CanEditCell(TNodeId node, int column) const = 0;
    [[nodiscard]] virtual TCellEditor CellEditorKind(TNodeId node, int column) const = 0;
    // The text an in-place editor starts with (for a text too long to edit in place, its start).
    [[nodiscard]] virtual std::string CellEditText(TNodeId node, int column) const = 0;
    // What the read-only preview of a text too long to edit in place shows: a note, then its start.
    [[nodiscard]] virtual std::string CellPreviewText(TNodeId node, int column) const = 0;
    // Whether any node carries the filter's hidden mark (saves the view a walk).
    [[nodiscard]] virtual bool AnyNodeHidden() const = 0;
    // Dragging: whether `node` may be dropped among the children of `parent` (a quiet check for the
    // drop indicator; the move itself may still refuse, e.g. a repeated name), and the text a node
    // carries to another tab or program (may raise, like generating any JSON text). By default no
    // node moves and none carries text.
    [[nodiscard]] virtual bool CanMoveNode(TNodeId node, TNodeId parent) const { return false; }
    [[nodiscard]] virtual std::string NodeTransferText(TNodeId node) const { return {}; }

    // The view's expanders and keys: the expanded flag of one node (only a node with children takes
    // it), and of a node and everything below it (NoNode: the whole tree; one update bracket).
    virtual void SetNodeExpanded(TNodeId node, bool expanded) = 0;
    virtual void ExpandAllBelow(TNodeId node) = 0;
    virtual void CollapseAllBelow(TNodeId node) = 0;
};
