// The flat list of visible rows: one pass over the store, and the splices that follow expanding,
// collapsing, inserting and removing nodes, checked against building it again.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "editor/store/NodeStore.h"
#include "editor/store/VisibleRows.h"

namespace {

// "name@depth" for every row.
std::vector<std::string> Rows(const TNodeStore& store, const TVisibleRows& rows)
{
    std::vector<std::string> out;
    for (size_t r = 0; r < rows.Size(); ++r)
        out.push_back(std::string(store.Name(rows.NodeAt(r))) + "@" + std::to_string(rows.DepthAt(r)));
    return out;
}

TNodeId Add(TNodeStore& store, TNodeId parent, const char* name, bool expanded = true)
{
    const TNodeId node = store.AddChild(parent, jkObject);
    store.SetName(node, name);
    store.SetExpanded(node, expanded);
    return node;
}

TEST(VisibleRows, BuildFollowsExpandedFlagsAndHiddenMarks)
{
    TNodeStore store;
    const TNodeId root = Add(store, TNodeStore::Root(), "root");
    const TNodeId a = Add(store, root, "a");
    Add(store, a, "a1");
    const TNodeId b = Add(store, root, "b", false);  // collapsed: its child has no row
    Add(store, b, "b1");
    const TNodeId c = Add(store, root, "c");
    const TNodeId c1 = Add(store, c, "c1");
    Add(store, c1, "c11");
    Add(store, c, "c2");

    TVisibleRows rows;
    rows.Build(store);
    EXPECT_EQ(Rows(store, rows),
              (std::vector<std::string>{"root@0", "a@1", "a1@2", "b@1", "c@1", "c1@2", "c11@3", "c2@2"}));
    EXPECT_EQ(rows.RowOf(c1, 7), 5u);  // the scan wraps round from the hint
    EXPECT_EQ(rows.RowOf(NoNode), TVisibleRows::NoRow);
    EXPECT_EQ(rows.SubtreeEnd(4), 8u);

    // A hidden node takes no row; its shown descendants stand in its place, one level up. The
    // top node hidden too: its children become top-level rows.
    store.SetHidden(c1, true);
    store.SetHidden(root, true);
    rows.Build(store);
    EXPECT_EQ(Rows(store, rows), (std::vector<std::string>{"a@0", "a1@1", "b@0", "c@0", "c11@1", "c2@1"}));
    EXPECT_EQ(rows.RowOf(c1), TVisibleRows::NoRow);
}

TEST(VisibleRows, BuildOnADeepChainNeedsNoStack)
{
    TNodeStore store;
    TNodeId node = TNodeStore::Root();
    for (int i = 0; i < 200000; ++i)
        node = Add(store, node, "x");
    TVisibleRows rows;
    rows.Build(store);
    ASSERT_EQ(rows.Size(), 200000u);
    EXPECT_EQ(rows.DepthAt(199999), 199999u);
}

// Random expands, collapses, insertions and deletions on a store; after each the spliced list must
// equal the list built again from scratch, and a change outside the visible rows must splice nothing.
TEST(VisibleRows, SplicesMatchARebuildAfterEveryChange)
{
    TNodeStore store;
    std::mt19937 random(12345);
    const TNodeId root = Add(store, TNodeStore::Root(), "root");
    std::vector<TNodeId> nodes{root};
    for (int i = 0; i < 150; ++i) {
        const TNodeId parent = nodes[random() % nodes.size()];
        nodes.push_back(Add(store, parent, ("n" + std::to_string(i)).c_str(), random() % 3 != 0));
    }
    TVisibleRows rows;
    rows.Build(store);
    int names = 1000;
    for (int step = 0; step < 600; ++step) {
        const size_t pick = random() % nodes.size();
        const TNodeId node = nodes[pick];
        switch (random() % 4) {
        case 0:  // expand
            if (!store.Expanded(node)) {
                store.SetExpanded(node, true);
                rows.Insert(rows.ExpandRows(store, node));
            }
            break;
        case 1:  // collapse
            if (store.Expanded(node)) {
                store.SetExpanded(node, false);
                rows.Remove(rows.CollapseRows(node));
            }
            break;
        case 2: {  // insert a small subtree at a random row of `node`
            const TNodeId top = store.CreateNode(jkArray);
            store.SetName(top, "i" + std::to_string(names++));
            store.SetExpanded(top, random() % 2 == 0);
            for (int k = 0; k < 2; ++k)
                nodes.push_back(Add(store, top, ("i" + std::to_string(names++)).c_str()));
            const uint32_t at = uint32_t(random() % (store.ChildCount(node) + 1));
            store.InsertNode(node, at, top);
            nodes.push_back(top);
            rows.Insert(rows.InsertedRows(store, node, at, at));
            break;
        }
        case 3: {  // delete one or two children of `node`
            const uint32_t count = store.ChildCount(node);
            if (count == 0)
                break;
            const uint32_t first = uint32_t(random() % count);
            const uint32_t last = std::min(count - 1, first + uint32_t(random() % 2));
            rows.Remove(rows.RemovedRows(store, node, first, last));
            store.DeleteChildren(node, first, last - first + 1);
            std::erase_if(nodes, [&](TNodeId n) { return !store.IsValid(n) || !store.IsAttached(n); });
            break;
        }
        }
        TVisibleRows fresh;
        fresh.Build(store);
        ASSERT_EQ(Rows(store, rows), Rows(store, fresh)) << "after step " << step;
    }
}

// Between rows a drop lands at one of a range of levels: where the upper row ends deeper parents'
// rows, every level from the lower row's depth to the upper row's is a place (after the upper row's
// ancestor at that depth); elsewhere only the lower row's level. Each level names the store parent,
// the child row the node takes and the parent's row.
TEST(VisibleRows, DropLevelsBetweenRowsAndThePlaceEachMeans)
{
    TNodeStore store;
    const TNodeId root = Add(store, TNodeStore::Root(), "root");
    const TNodeId a = Add(store, root, "a");
    const TNodeId a1 = Add(store, a, "a1");
    Add(store, a1, "a11");
    Add(store, root, "b");
    const TNodeId c = Add(store, root, "c");
    const TNodeId c1 = Add(store, c, "c1");
    Add(store, c1, "c11");
    TVisibleRows rows;
    rows.Build(store);
    ASSERT_EQ(Rows(store, rows), (std::vector<std::string>{"root@0", "a@1", "a1@2", "a11@3", "b@1", "c@1", "c1@2",
                                                           "c11@3"}));
    struct TCase {
        size_t Gap;
        uint32_t Level;
        TNodeId Parent;  // NoNode: no place
        uint32_t Row;
        size_t ParentRow;
    };
    const TCase cases[] = {
        {0, 1, NoNode, 0, 0},  // above the root node
        {1, 1, root, 0, 0},    // the root node's first child
        {1, 2, NoNode, 0, 0},  // under the first child only at its own level
        {3, 3, a1, 0, 2},
        // Below the deep last child a11, above b: levels 1 to 3.
        {4, 3, a1, 1, 2},
        {4, 2, a, 1, 1},
        {4, 1, root, 1, 0},
        {4, 4, NoNode, 0, 0},
        {4, 0, NoNode, 0, 0},
        {5, 1, root, 2, 0},  // between siblings b and c
        {5, 2, NoNode, 0, 0},
        // Below the last row: every level from 1 to its depth, never beside the root node.
        {8, 3, c1, 1, 6},
        {8, 2, c, 1, 5},
        {8, 1, root, 3, 0},
        {8, 0, NoNode, 0, 0},
        {9, 1, NoNode, 0, 0},
    };
    for (const TCase& t : cases) {
        TVisibleRows::TDropPlace place;
        const bool found = rows.DropPlaceAt(store, t.Gap, t.Level, place);
        ASSERT_EQ(found, t.Parent != NoNode) << "gap " << t.Gap << " level " << t.Level;
        if (!found)
            continue;
        EXPECT_EQ(place.Parent, t.Parent) << "gap " << t.Gap << " level " << t.Level;
        EXPECT_EQ(place.Row, t.Row) << "gap " << t.Gap << " level " << t.Level;
        EXPECT_EQ(place.ParentRow, t.ParentRow) << "gap " << t.Gap << " level " << t.Level;
    }
    EXPECT_EQ(rows.DropLevels(4).Shallowest, 1u);
    EXPECT_EQ(rows.DropLevels(4).Deepest, 3u);
    EXPECT_TRUE(rows.DropLevels(0).Empty());

    // A hidden node's children stand in its place one level up: no place among them, while the
    // levels above still are places.
    store.SetHidden(c1, true);
    rows.Build(store);
    ASSERT_EQ(rows.DropLevels(7).Deepest, 2u);
    TVisibleRows::TDropPlace place;
    EXPECT_FALSE(rows.DropPlaceAt(store, 7, 2, place));
    ASSERT_TRUE(rows.DropPlaceAt(store, 7, 1, place));
    EXPECT_EQ(place.Parent, root);
    EXPECT_EQ(place.Row, 3u);

    // A lone collapsed root node: nowhere to drop beside it.
    store.SetHidden(c1, false);
    store.SetExpanded(root, false);
    rows.Build(store);
    EXPECT_TRUE(rows.DropLevels(1).Empty());
}

}  // namespace
