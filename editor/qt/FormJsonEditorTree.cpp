// The document editor's page "Tree": the tree view and its model, the popup menu and its handlers,
// drops and in-place edits run as tree commands, the selection between the view and the document,
// and the node statistics window.
#include <utility>

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QVBoxLayout>

#include "editor/qt/FormJsonEditor.h"
#include "editor/qt/FormJsonEditorCommand.h"
#include "editor/qt/FormJsonStatistics.h"
#include "editor/qt/JsonTreeDelegate.h"
#include "editor/qt/JsonTreeModel.h"
#include "editor/qt/JsonTreeView.h"
#include "editor/tree/NodePaths.h"
#include "qt/BusyCursor.h"
#include "qt/QtText.h"

// --- The page and its popup menu ----------------------------------------------------------------------

void TfrmJsonEditor::CreateTreePage()
{
    auto* layout = new QVBoxLayout(tsTree);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tree = new TJsonTreeView(tsTree);
    // The model gets no Qt parent because FModelOwner owns it; FModel is the plain pointer the
    // other methods work with.
    FModelOwner = std::make_unique<TJsonTreeModel>(FDoc->Store(), *FDoc, nullptr);
    FModel = FModelOwner.get();
    tree->SetJsonModel(FModel);
    // A view does not take ownership of its delegate, so the tree is made its parent and deletes
    // it.
    tree->setItemDelegate(new TJsonTreeDelegate(*FDoc, tree));
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in the coordinates of its viewport, so it is mapped from
    // there. Mapped from the tree itself, the menu would open too high by the height of the
    // header.
    connect(tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        popupTree->popup(tree->viewport()->mapToGlobal(pos));
    });
    // Drops are run as commands after the drop has ended (a refusal's box must not open inside it).
    connect(FModel, &TJsonTreeModel::MoveRequested, this, &TfrmJsonEditor::treeMoveRequested, Qt::QueuedConnection);
    // A queued call carries its own copy of the text, which therefore outlives the drop's data.
    connect(FModel, &TJsonTreeModel::TextDropped, this, &TfrmJsonEditor::treeTextDropped, Qt::QueuedConnection);
    // Paths in the first column depend on the ancestors: a changed node repaints the whole view.
    connect(FModel, &QAbstractItemModel::dataChanged, tree->viewport(), qOverload<>(&QWidget::update));
    // An in-place edit is a tree command, run at once while the view commits its editor.
    connect(FModel, &TJsonTreeModel::CellEdited, this, &TfrmJsonEditor::treeCellEdited);

    QHeaderView* header = tree->header();
    QFont headerFont = header->font();
    headerFont.setBold(true);
    header->setFont(headerFont);
    header->setSectionsMovable(true);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(50);
    header->setDefaultSectionSize(300);
    // Column 1 may shrink to 50 pixels, the others to 80, which the header's single minimum cannot
    // express. Column 0 dragged to 60 is set to 80; that emits the signal again, and as 80 is not
    // below 80 it ends there. The index is the logical one, so the limits stay with their columns
    // after the user has moved them.
    connect(header, &QHeaderView::sectionResized, this, [header](int logical, int, int newSize) {
        const int minimum = logical == 1 ? 50 : 80;
        if (newSize < minimum && header->sectionResizeMode(logical) == QHeaderView::Interactive)
            header->resizeSection(logical, minimum);
    });
    // With a stretch of 1 the tree takes all spare height, and the panel added below it without a
    // stretch keeps the height it asks for.
    layout->addWidget(tree, 1);

    CreateFilterPanel();
    layout->addWidget(pnlBottom);
}

// Needs the tree to exist, since the shortcuts are added to it at the end. The tree's own
// connection reads popupTree when the menu is asked for, so the page can be built before the menu.
void TfrmJsonEditor::CreatePopupMenu()
{
    popupTree = new QMenu(this);
    // The action is the sender while its handler runs. Several items can thus share one handler
    // and differ in their data, as the levels, budgets and sort orders below do.
    auto add = [this](QMenu* menu, const char* caption, void (TfrmJsonEditor::*handler)()) {
        QAction* action = menu->addAction(caption);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    miAddNodeSibling = add(popupTree, "Add sibling", &TfrmJsonEditor::miAddNodeSiblingClick);
    micAddChild = add(popupTree, "Add child", &TfrmJsonEditor::micAddChildClick);
    popupTree->addSeparator();
    miExpand = popupTree->addMenu("Expand");
    miExpandAll = add(miExpand, "All", &TfrmJsonEditor::miExpandAllClick);
    miExpand->addSeparator();
    const char* const levelCaptions[5] = {"1 level", "2 levels", "3 levels", "4 levels", "5 levels"};
    for (int i = 0; i < 5; ++i) {
        miExpandLevels[i] = add(miExpand, levelCaptions[i], &TfrmJsonEditor::miExpandLevelsClick);
        // The data is the number of levels itself: "3 levels" stands at index 2 and carries 3.
        miExpandLevels[i]->setData(i + 1);
    }
    miExpand->addSeparator();
    const int budgets[4] = {20, 50, 100, 200};
    for (int i = 0; i < 4; ++i) {
        // The string lives for one turn of the loop; addAction turns it into a QString, so the
        // menu keeps its own copy.
        const std::string caption = "up to " + std::to_string(budgets[i]) + " nodes visible";
        miNodeExpandCustomUpTo[i] = add(miExpand, caption.c_str(), &TfrmJsonEditor::miNodeExpandCustomUpToClick);
        miNodeExpandCustomUpTo[i]->setData(budgets[i]);
    }
    miCollapseAll = add(popupTree, "Collapse all", &TfrmJsonEditor::miCollapseAllClick);
    popupTree->addSeparator();
    miCutNode = add(popupTree, "Cut node", &TfrmJsonEditor::miCutNodeClick);
    miCutNode->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    miCopyNode = add(popupTree, "Copy node", &TfrmJsonEditor::miCopyNodeClick);
    miCopyNode->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    miPasteAsChild = add(popupTree, "Paste as child", &TfrmJsonEditor::miPasteAsChildClick);
    miPasteAsChild->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    miPasteAsSibling = add(popupTree, "Paste as sibling", &TfrmJsonEditor::miPasteAsSiblingClick);
    miPasteAsRoot = add(popupTree, "Paste as root", &TfrmJsonEditor::miPasteAsRootClick);
    popupTree->addSeparator();
    miDuplicateNode = add(popupTree, "Duplicate node", &TfrmJsonEditor::miDuplicateNodeClick);
    miCloneNodeNTimes = add(popupTree, "Clone node N times", &TfrmJsonEditor::miCloneNodeNTimesClick);
    popupTree->addSeparator();
    miCopyNodePath = add(popupTree, "Copy node path", &TfrmJsonEditor::miCopyNodePathClick);
    miClearFiltersGoToNode = add(popupTree, "Clear filters and go to node", &TfrmJsonEditor::miClearFiltersGoToNodeClick);
    popupTree->addSeparator();
    miDeleteNode = add(popupTree, "Delete node", &TfrmJsonEditor::miDeleteNodeClick);
    miDeleteNode->setShortcut(QKeySequence(Qt::Key_Delete));
    miDeleteAllSiblings = popupTree->addMenu("Delete all siblings");
    miDeleteAllSiblingsBeforeNode = add(miDeleteAllSiblings, "before node", &TfrmJsonEditor::miDeleteAllSiblingsBeforeNodeClick);
    miDeleteAllSiblingsAfterNode = add(miDeleteAllSiblings, "after node", &TfrmJsonEditor::miDeleteAllSiblingsAfterNodeClick);
    popupTree->addSeparator();
    miMoveNodeUp = add(popupTree, "Move up", &TfrmJsonEditor::miMoveNodeUpClick);
    miMoveNodeUp->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
    miMoveNodeDown = add(popupTree, "Move down", &TfrmJsonEditor::miMoveNodeDownClick);
    miMoveNodeDown->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Down));
    miSortMembers = popupTree->addMenu("Sort members by name");
    miSortAscending = add(miSortMembers, "ascending", &TfrmJsonEditor::miSortMembersClick);
    miSortDescending = add(miSortMembers, "descending", &TfrmJsonEditor::miSortMembersClick);
    miSortMembers->addSeparator();
    miSortSubtreeAscending = add(miSortMembers, "ascending, whole subtree", &TfrmJsonEditor::miSortMembersClick);
    miSortSubtreeDescending = add(miSortMembers, "descending, whole subtree", &TfrmJsonEditor::miSortMembersClick);
    // data: bit 0 descending, bit 1 the whole subtree
    miSortAscending->setData(0);
    miSortDescending->setData(1);
    miSortSubtreeAscending->setData(2);
    miSortSubtreeDescending->setData(3);

    // The shortcuts work while the tree has the focus (not inside an in-place editor).
    for (QAction* action : {miCutNode, miCopyNode, miPasteAsChild, miPasteAsSibling, miDeleteNode, miMoveNodeUp,
                            miMoveNodeDown}) {
        // A shortcut works through the widgets its action was added to, and with WidgetShortcut
        // just while such a widget has the focus itself. In the menu alone the keys would not work
        // from the tree, and with a wider context Ctrl+C or Delete could be taken from a text
        // field.
        action->setShortcutContext(Qt::WidgetShortcut);
        tree->addAction(action);
    }
}

// --- Selection ----------------------------------------------------------------------------------------

void TfrmJsonEditor::SelectionFromView()
{
    // The current row and the selected row are separate things in Qt: a row can be current without
    // being selected. The document is told both.
    const TNodeId node = tree->CurrentNode();
    const bool selected = tree->selectionModel() && tree->selectionModel()->isSelected(tree->currentIndex());
    FDoc->SelectNode(node, selected);
}

void TfrmJsonEditor::SelectionToView()
{
    const TNodeStore& store = FDoc->Store();
    // The focused node goes before the selected one; with neither, node is NoNode.
    const TNodeId node = store.Focused() != NoNode ? store.Focused() : store.Selected();
    // A node under a collapsed ancestor gets its row: the document opens the ancestors.
    FDoc->ExpandAncestors(node);
    // The index is asked for after the ancestors were opened, as a node gets its row by that. It
    // can still be invalid, and then the view stays where it is.
    const QModelIndex index = FModel->IndexOf(node);
    // Making an index current also selects it, so one that is current already is left alone and
    // keeps its selection state.
    if (index.isValid() && index != tree->currentIndex())
        tree->setCurrentIndex(index);
    if (index.isValid())
        tree->scrollTo(index);
    // The document takes over what the view ended up with, so both agree even when the wanted node
    // had no row.
    SelectionFromView();
}

bool TfrmJsonEditor::ScrollToNode(TNodeId node)
{
    // The node must already be focused or selected in the document: SelectionToView goes by that,
    // and the argument just checks the outcome. False means that the view stands on another node.
    SelectionToView();
    if (tree->CurrentNode() != node)
        return false;
    // SelectionToView scrolled no further than needed to make the row visible; this puts it in the
    // middle.
    tree->scrollTo(tree->currentIndex(), QAbstractItemView::PositionAtCenter);
    return true;
}

// --- Tree commands ------------------------------------------------------------------------------------

void TfrmJsonEditor::miAddNodeSiblingClick()
{
    RunTreeCommand([this] { FDoc->AddSiblingNode(); });
}

void TfrmJsonEditor::micAddChildClick()
{
    RunTreeCommand([this] { FDoc->AddChildNode(); });
}

void TfrmJsonEditor::miExpandAllClick()
{
    RunTreeCommand([this] {
        // The cursor is set inside the command, so it covers the document's work and is put back
        // when the lambda ends, also by an exception.
        TBusyCursor busy;
        FDoc->ExpandAllSelected();
    });
}

void TfrmJsonEditor::miCollapseAllClick()
{
    RunTreeCommand([this] {
        TBusyCursor busy;
        FDoc->CollapseAllSelected();
    });
}

void TfrmJsonEditor::miExpandLevelsClick()
{
    // sender() is valid just during the slot call, so the number is read here and handed to the
    // command by value. Without a sender it is 0.
    auto* item = qobject_cast<QAction*>(sender());
    const int levels = item ? item->data().toInt() : 0;
    RunTreeCommand([this, levels] { FDoc->ExpandSelectedLevels(levels); });
}

void TfrmJsonEditor::miNodeExpandCustomUpToClick()
{
    auto* item = qobject_cast<QAction*>(sender());
    // Unlike the level and sort handlers, this one reports a missing sender and stops instead of
    // going on with 0.
    if (!item) {
        FUi->MessageDlg(FormCaption, "Error: invalid sender!", TMsgDlgType::mtError, mbOK);
        return;
    }
    const int budget = item->data().toInt();
    RunTreeCommand([this, budget] { FDoc->ExpandSelectedWithinBudget(budget); });
}

void TfrmJsonEditor::miCutNodeClick()
{
    RunTreeCommand([this] { FDoc->CutNode(); });
}

void TfrmJsonEditor::miCopyNodeClick()
{
    RunTreeCommand([this] { FDoc->CopyNode(); });
}

void TfrmJsonEditor::miPasteAsChildClick()
{
    RunTreeCommand([this] {
        TBusyCursor busy;
        FDoc->PasteAsChild();
    });
}

void TfrmJsonEditor::miPasteAsSiblingClick()
{
    RunTreeCommand([this] {
        TBusyCursor busy;
        FDoc->PasteAsSibling();
    });
}

void TfrmJsonEditor::miPasteAsRootClick()
{
    RunTreeCommand([this] {
        TBusyCursor busy;
        FDoc->PasteAsRoot();
    });
}

void TfrmJsonEditor::miDuplicateNodeClick()
{
    RunTreeCommand([this] { FDoc->DuplicateNode(); });
}

void TfrmJsonEditor::miCloneNodeNTimesClick()
{
    RunTreeCommand([this] { FDoc->CloneNodeNTimes(); });
}

void TfrmJsonEditor::miCopyNodePathClick()
{
    RunTreeCommand([this] { FDoc->CopyNodePath(); });
}

void TfrmJsonEditor::ShowNodeStatistics()
{
    if (Busy())
        return;
    // The statistics are about the tree's selected node, so another page is answered with a
    // message and not switched.
    if (pageControl->currentWidget() != tsTree) {
        FUi->MessageDlg(FormCaption, "JSON node statistics require switching to tree view and selecting node",
                        TMsgDlgType::mtInformation, mbOK);
        return;
    }
    RunTreeCommand([this] {
        const TNodeStore& store = FDoc->Store();
        // The selection is read inside the command, so it is the one that holds when the command
        // runs. With nothing selected no window is created.
        const TNodeId node = store.Selected();
        if (node == NoNode) {
            FUi->MessageDlg(FormCaption, "Select tree node first", TMsgDlgType::mtInformation, mbOK);
            return;
        }
        TBusyCursor busy;
        // A window of its own, not owned by the editor: it stays when the document's tab is closed.
        auto* window = new TfrmJsonStatistics();
        window->ShowStatistics(FDoc->FileName(), GetNodePath(store, node, FDoc->Options().JsonPathFormat), store, node);
    });
}

void TfrmJsonEditor::miClearFiltersGoToNodeClick()
{
    RunTreeCommand([this] {
        // The node is remembered before the filter is cleared, since clearing may change the
        // selection, and is selected again afterwards in the full tree.
        const TNodeId node = FDoc->Store().Selected();
        ClearFilter();
        FDoc->SelectNode(node);
    });
}

void TfrmJsonEditor::miDeleteNodeClick()
{
    RunTreeCommand([this] { FDoc->DeleteSelectedNode(); });
}

void TfrmJsonEditor::miDeleteAllSiblingsBeforeNodeClick()
{
    RunTreeCommand([this] { FDoc->DeleteAllSiblingsBeforeNode(); });
}

void TfrmJsonEditor::miDeleteAllSiblingsAfterNodeClick()
{
    RunTreeCommand([this] { FDoc->DeleteAllSiblingsAfterNode(); });
}

void TfrmJsonEditor::miMoveNodeUpClick()
{
    RunTreeCommand([this] { FDoc->MoveSelectedUp(); });
}

void TfrmJsonEditor::miMoveNodeDownClick()
{
    RunTreeCommand([this] { FDoc->MoveSelectedDown(); });
}

void TfrmJsonEditor::miSortMembersClick()
{
    auto* item = qobject_cast<QAction*>(sender());
    // Bit 0 is the direction and bit 1 the depth: 2 sorts ascending through the whole subtree, 3
    // descending through it. A missing sender gives 0, ascending without the subtree.
    const int how = item ? item->data().toInt() : 0;
    RunTreeCommand([this, how] {
        TBusyCursor busy;
        FDoc->SortMembers((how & 1) != 0, (how & 2) != 0);
    });
}

void TfrmJsonEditor::treeMoveRequested(quint32 node, quint32 parent, quint32 row)
{
    RunTreeCommand([this, node, parent, row] {
        // The request arrives after the drop has ended. The moved node is selected if the move
        // took place; a refused one leaves the selection as it was.
        if (FDoc->MoveNode(node, parent, row))
            FDoc->SelectNode(node);
    });
}

void TfrmJsonEditor::treeTextDropped(quint32 parent, quint32 row, const QString& text)
{
    // The text is captured by value here, while the edit handler below captures it by reference.
    RunTreeCommand([this, parent, row, text] {
        TBusyCursor busy;
        const TNodeId node = FDoc->InsertDroppedText(parent, row, ToStdString(text));
        // NoNode means that nothing was inserted, and the selection then stays.
        if (node != NoNode)
            FDoc->SelectNode(node);
    });
}

void TfrmJsonEditor::treeCellEdited(quint32 node, int column, const QString& text)
{
    // The view is committing the editor right now: that edit is this command, not one to commit first.
    struct TRestore {
        // Flag refers to the member itself and Was keeps its earlier value. The initializers run
        // from left to right, and the exchange sets the flag to true while handing out the old
        // value. The destructor puts that value back and not simply false, so a nested call does
        // not end the outer one's commit, and an exception restores it too.
        bool& Flag;
        bool Was;
        ~TRestore() { Flag = Was; }
    } restore{FCommittingCell, std::exchange(FCommittingCell, true)};
    // The text can be captured by reference because the command has finished before this method
    // returns. The flag stays set for the whole command, as restore is destroyed after it.
    RunTreeCommand([this, node, column, &text] { FDoc->treeNewText(node, column, ToStdString(text)); });
}
