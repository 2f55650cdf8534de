// Moving nodes (drops and Alt+Up/Down) and sorting object members, on the document core and on the
// node store primitives they are built from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocumentFakes.h"
#include "editor/document/JsonDocument.h"
#include "editor/store/NodeStore.h"

namespace {

// Records the store's reorder and move notifications.
class TOrderRecorder : public INodeStoreObserver {
public:
    void ChildrenAboutToBeReordered(TNodeId parent) override { Events.push_back("about " + std::to_string(parent)); }
    void ChildrenReordered(TNodeId parent) override { Events.push_back("done " + std::to_string(parent)); }
    void RowsAboutToBeMoved(TNodeId, uint32_t first, uint32_t, TNodeId, uint32_t row) override
    {
        Events.push_back("move " + std::to_string(first) + "->" + std::to_string(row));
    }
    std::vector<std::string> Events;
};

}  // namespace

// --- Store primitives ------------------------------------------------------------------------------

TEST(NodeStoreMove, MoveNodeReachesEveryPlaceAndIntoAnEmptyContainer)
{
    // MoveAfter cannot put a node first or into a childless container; MoveNode must.
    TDocumentFixture f;
    f.Load(R"({"a":[1,2,3],"e":[]})");
    TNodeStore& store = f.Doc.Store();
    const TNodeId three = f.At({0, 2});
    store.MoveNode(three, f.At({0}), 0);
    EXPECT_EQ(f.Text(), R"({"a":[3,1,2],"e":[]})");
    store.MoveNode(f.At({0, 0}), f.At({1}), 0);
    EXPECT_EQ(f.Text(), R"({"a":[1,2],"e":[3]})");
    EXPECT_EQ(store.RowOf(f.At({0, 1})), 1u);
    store.MoveNode(f.At({0, 0}), f.At({0}), 2);  // to the end, row counted before the move
    EXPECT_EQ(f.Text(), R"({"a":[2,1],"e":[3]})");
    // The last child leaves: the container is empty and takes children again.
    store.MoveNode(f.At({1, 0}), f.At({0}), 1);
    EXPECT_EQ(f.Text(), R"({"a":[2,3,1],"e":[]})");
    EXPECT_EQ(store.ChildCount(f.At({1})), 0u);
    EXPECT_THROW(store.MoveNode(f.At({0}), f.At({0}), 0), std::logic_error);
    EXPECT_THROW(store.MoveNode(store.RootNode(), f.At({1}), 0), std::logic_error);
}

TEST(NodeStoreMove, SetChildOrderTellsOncePerCallAndChecksThePermutation)
{
    TDocumentFixture f;
    f.Load(R"([10,20,30,40])");
    TNodeStore& store = f.Doc.Store();
    TOrderRecorder recorder;
    store.AddObserver(&recorder);
    const TNodeId root = store.RootNode();
    const std::vector<TNodeId> kids(store.Children(root).begin(), store.Children(root).end());
    store.SetChildOrder(root, std::vector<TNodeId>(kids));  // the present order: nothing told
    EXPECT_TRUE(recorder.Events.empty());
    store.SetChildOrder(root, std::vector<TNodeId>{kids[3], kids[1], kids[0], kids[2]});
    const std::vector<std::string> expected{"about " + std::to_string(root), "done " + std::to_string(root)};
    EXPECT_EQ(recorder.Events, expected);
    EXPECT_EQ(f.Text(), "[40,20,10,30]");
    for (uint32_t row = 0; row < 4; ++row)
        EXPECT_EQ(store.RowOf(store.ChildAt(root, row)), row);
    EXPECT_THROW(store.SetChildOrder(root, std::vector<TNodeId>{kids[0], kids[0], kids[1], kids[2]}), std::logic_error);
    EXPECT_THROW(store.SetChildOrder(root, std::vector<TNodeId>{kids[0], kids[1]}), std::logic_error);
    EXPECT_THROW(store.SetChildOrder(root, std::vector<TNodeId>{kids[0], kids[1], kids[2], root}), std::logic_error);
    EXPECT_EQ(f.Text(), "[40,20,10,30]");
    store.RemoveObserver(&recorder);
}

// --- The move command ------------------------------------------------------------------------------

TEST(MoveCommand, NamesRenumberingAndRefusals)
{
    const struct {
        const char* Doc;
        std::vector<uint32_t> Node;    // rows from the root node
        std::vector<uint32_t> Parent;  // rows from the root node; the root node for {}
        uint32_t Row;
        const char* Expected;  // the document afterwards (unchanged for a refusal)
        const char* Box;       // the refusal's text, or "" when moved
    } cases[] = {
        // Within an array: elements renumber (the names stay empty).
        {R"([1,2,3])", {2}, {}, 0, "[3,1,2]", ""},
        // Within an object: members keep their names.
        {R"({"a":1,"b":2,"c":3})", {0}, {}, 3, R"({"b":2,"c":3,"a":1})", ""},
        // Object to object: the name goes along.
        {R"({"o":{"x":1},"p":{"y":2}})", {0, 0}, {1}, 0, R"({"o":{},"p":{"x":1,"y":2}})", ""},
        // A name the target object has already is refused.
        {R"({"o":{"x":1},"p":{"x":2}})", {0, 0}, {1}, 1, R"({"o":{"x":1},"p":{"x":2}})",
         "The object already has a member named \"x\""},
        // Into an array the name is dropped.
        {R"({"o":{"x":1},"a":[0]})", {0, 0}, {1}, 1, R"({"o":{},"a":[0,1]})", ""},
        // Out of an array into an object: the new-node name, as Add child gives.
        {R"({"a":[7],"o":{"k":1}})", {0, 0}, {1}, 2, R"({"a":[],"o":{"k":1,"<add name>":7}})", ""},
        {R"({"a":[7],"o":{"<add name>":1}})", {0, 0}, {1}, 1, R"({"a":[7],"o":{"<add name>":1}})",
         "The object already has a member named \"<add name>\""},
        // Never into its own subtree, never onto a scalar.
        {R"({"o":{"p":{}}})", {0}, {0, 0}, 0, R"({"o":{"p":{}}})",
         "A node cannot be moved into itself or its own children"},
        {R"({"o":{},"s":"v"})", {0}, {1}, 0, R"({"o":{},"s":"v"})", "A node can be moved only into an object or an array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Doc + std::string(" ") + c.Expected);
        TDocumentFixture f;
        f.Load(c.Doc);
        TNodeId node = f.Doc.Store().RootNode();
        for (uint32_t r : c.Node)
            node = f.Doc.Store().ChildAt(node, r);
        TNodeId parent = f.Doc.Store().RootNode();
        for (uint32_t r : c.Parent)
            parent = f.Doc.Store().ChildAt(parent, r);
        const bool moved = f.Doc.MoveNode(node, parent, c.Row);
        EXPECT_EQ(f.Text(), c.Expected);
        EXPECT_EQ(moved, std::string(c.Box).empty());
        EXPECT_EQ(f.Doc.Modified(), moved);
        if (moved) {
            EXPECT_TRUE(f.Ui.Asked.empty());
            EXPECT_EQ(f.Doc.Store().ParentOf(node), parent);  // the same node, not a copy
        } else {
            ASSERT_EQ(f.Ui.Asked.size(), 1u);
            EXPECT_EQ(f.Ui.Asked[0].Text, c.Box);
        }
    }
}

TEST(MoveCommand, TheRootNodeStaysAndNothingBecomesASecondRoot)
{
    TDocumentFixture f;
    f.Load(R"({"a":1})");
    EXPECT_FALSE(f.Doc.MoveNode(f.At({}), f.At({}), 0));
    EXPECT_FALSE(f.Doc.MoveNode(f.At({0}), TNodeStore::Root(), 1));
    EXPECT_EQ(f.Text(), R"({"a":1})");
    ASSERT_EQ(f.Ui.Asked.size(), 2u);
    EXPECT_EQ(f.Ui.Asked[0].Caption, "Root node cannot be moved");
    EXPECT_EQ(f.Ui.Asked[1].Text, "Root node must be single");
    EXPECT_FALSE(f.Doc.CanMoveNode(f.At({}), f.At({})));
    EXPECT_FALSE(f.Doc.CanMoveNode(f.At({0}), TNodeStore::Root()));
}

TEST(MoveCommand, DepthLimitHoldsForDeeperTargetsOnly)
{
    // A chain of arrays exactly as deep as allowed, and a one-level array beside it.
    TDocumentFixture f;
    std::string text = "[[0],";
    for (uint32_t i = 1; i < TNodeStore::MaxNesting; ++i)
        text += "[";
    for (uint32_t i = 1; i < TNodeStore::MaxNesting; ++i)
        text += "]";
    text += "]";
    f.Load(text);
    TNodeStore& store = f.Doc.Store();
    TNodeId deepest = f.At({1});
    while (store.ChildCount(deepest) > 0)
        deepest = store.FirstChild(deepest);
    ASSERT_EQ(store.LevelOf(deepest), TNodeStore::MaxNesting);
    const TNodeId small = f.At({0});  // [0]: one container level
    EXPECT_FALSE(f.Doc.MoveNode(small, deepest, 0));
    ASSERT_EQ(f.Ui.Asked.size(), 1u);
    EXPECT_EQ(f.Ui.Asked[0].Type, TMsgDlgType::mtWarning);
    // A scalar fits one level below the deepest container.
    EXPECT_TRUE(f.Doc.MoveNode(store.FirstChild(small), deepest, 0));
    EXPECT_EQ(store.ParentOf(store.FirstChild(deepest)), deepest);
    // Moving the deep chain up a level is always allowed.
    EXPECT_TRUE(f.Doc.MoveNode(f.At({1}), f.At({}), 0));
}

TEST(MoveCommand, AltUpAndDownStopAtTheEnds)
{
    TDocumentFixture f;
    f.Load(R"({"a":1,"b":2,"c":3})");
    f.Select({0});
    const TNodeId a = f.At({0});
    f.Doc.MoveSelectedUp();  // already first
    EXPECT_EQ(f.Text(), R"({"a":1,"b":2,"c":3})");
    EXPECT_FALSE(f.Doc.Modified());
    f.Doc.MoveSelectedDown();
    EXPECT_EQ(f.Text(), R"({"b":2,"a":1,"c":3})");
    f.Doc.MoveSelectedDown();
    f.Doc.MoveSelectedDown();  // already last
    EXPECT_EQ(f.Text(), R"({"b":2,"c":3,"a":1})");
    EXPECT_EQ(f.Doc.Store().Selected(), a);
    f.Doc.MoveSelectedUp();
    EXPECT_EQ(f.Text(), R"({"b":2,"a":1,"c":3})");
    f.Doc.Store().SetSelected(f.Doc.Store().RootNode());
    f.Doc.MoveSelectedUp();
    EXPECT_TRUE(f.Ui.Asked.empty());  // the root node has no siblings: nothing to say
}

TEST(MoveCommand, DroppedTextIsAddedLikeAPaste)
{
    TDocumentFixture f;
    f.Load(R"({"o":{"a":1},"l":[1]})");
    EXPECT_NE(f.Doc.InsertDroppedText(f.At({0}), 0, R"({"x":[true]})"), NoNode);
    EXPECT_NE(f.Doc.InsertDroppedText(f.At({1}), 0, "\"s\""), NoNode);
    EXPECT_EQ(f.Text(), R"({"o":{"<add name>":{"x":[true]},"a":1},"l":["s",1]})");
    EXPECT_EQ(f.Doc.InsertDroppedText(f.At({1}), 0, "not json"), NoNode);
    ASSERT_EQ(f.Ui.Asked.size(), 1u);
    EXPECT_EQ(f.Ui.Asked[0].Caption, "Dropped text parsing failed");
    // A node's transfer text is what Copy node puts on the clipboard.
    f.Select({1});
    f.Doc.CopyNode();
    EXPECT_EQ(f.Doc.NodeTransferText(f.At({1})), f.Clipboard.Text);
}

// --- Sorting ---------------------------------------------------------------------------------------

TEST(SortCommand, OrderStabilityAndScope)
{
    const struct {
        const char* Doc;
        bool Descending;
        bool Subtree;
        const char* Expected;
    } cases[] = {
        // Byte order of UTF-8: upper case before lower case, "é" (C3 A9) after "z", a prefix first,
        // the empty name first.
        {R"({"é":1,"z":2,"Z":3,"ab":4,"a":5,"":6})", false, false, R"({"":6,"Z":3,"a":5,"ab":4,"z":2,"é":1})"},
        // The object alone leaves nested objects as they are.
        {R"({"b":{"d":1,"c":2},"a":[{"y":1,"x":2}]})", false, false, R"({"a":[{"y":1,"x":2}],"b":{"d":1,"c":2}})"},
        // The whole subtree sorts every object, inside arrays too; arrays keep their order.
        {R"({"b":{"d":1,"c":2},"a":[{"y":1,"x":2},3,1]})", false, true,
         R"({"a":[{"x":2,"y":1},3,1],"b":{"c":2,"d":1}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Doc);
        TDocumentFixture f;
        f.Load(c.Doc);
        f.Select({});
        f.Doc.SortMembers(c.Descending, c.Subtree);
        EXPECT_EQ(f.Text(), c.Expected);
        EXPECT_TRUE(f.Doc.Modified());
        EXPECT_TRUE(f.Ui.Asked.empty());
    }
}

TEST(SortCommand, EqualNamesKeepTheirOrderBothWays)
{
    // The reader refuses repeated names, but Add child makes them ("<add name>" twice).
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending);
        TDocumentFixture f;
        f.Load(R"({"b":1,"a":1,"x":2,"y":2,"c":3})");
        TNodeStore& store = f.Doc.Store();
        store.SetName(f.At({2}), "b");
        store.SetName(f.At({3}), "a");
        f.Select({});
        f.Doc.SortMembers(descending, false);
        std::string order;
        for (TNodeId child : store.Children(store.RootNode()))
            order += std::string(store.Name(child)) + std::to_string(store.IntValue(child)) + " ";
        EXPECT_EQ(order, descending ? "c3 b1 b2 a1 a2 " : "a1 a2 b1 b2 c3 ");
    }
}

TEST(SortCommand, SortedObjectIsNoChangeAndNonObjectsAreRefused)
{
    TDocumentFixture f;
    f.Load(R"({"a":[{"b":1,"a":2}],"b":2})");
    TOrderRecorder recorder;
    f.Doc.Store().AddObserver(&recorder);
    f.Select({});
    f.Doc.SortMembers(false, false);
    EXPECT_FALSE(f.Doc.Modified());
    EXPECT_TRUE(recorder.Events.empty());
    f.Select({0});
    f.Doc.SortMembers(false, false);  // an array, alone
    ASSERT_EQ(f.Ui.Asked.size(), 1u);
    EXPECT_EQ(f.Ui.Asked[0].Text, "Only the members of an object can be sorted");
    f.Doc.SortMembers(false, true);  // an array's subtree: the objects inside it
    EXPECT_EQ(f.Text(), R"({"a":[{"a":2,"b":1}],"b":2})");
    EXPECT_EQ(recorder.Events.size(), 2u);
    f.Doc.Store().RemoveObserver(&recorder);
}

TEST(SortCommand, DeepSubtreeSortsWithoutRecursion)
{
    // 20,000 nested objects, each with two members in reverse order.
    constexpr int depth = 20000;
    TDocumentFixture f;
    TNodeStore& store = f.Doc.Store();
    f.Load("{}");
    TNodeId parent = store.RootNode();
    for (int i = 0; i < depth; ++i) {
        const TNodeId next = store.AddChild(parent, jkObject);
        store.SetName(next, "z");
        const TNodeId leaf = store.AddChild(parent, jkNull);
        store.SetName(leaf, "a");
        parent = next;
    }
    f.Select({});
    f.Doc.SortMembers(false, true);
    TNodeId n = store.RootNode();
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(store.Name(store.ChildAt(n, 0)), "a");
        n = store.ChildAt(n, 1);
    }
}
