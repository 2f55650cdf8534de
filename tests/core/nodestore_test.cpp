// The node store: structure, positions, notifications, id reuse, strings and numbers, deep trees.
#include "editor/store/NodeStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <random>
#include <span>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Records notifications as text, and checks that every "about to" is answered by its "done"
// with the store already changed.
class TRecorder : public INodeStoreObserver {
public:
    explicit TRecorder(TNodeStore& store) : FStore(store) { store.AddObserver(this); }
    ~TRecorder() override { FStore.RemoveObserver(this); }

    void RowsAboutToBeInserted(TNodeId parent, uint32_t first, uint32_t last) override
    {
        Events.push_back("about-insert " + Args(parent, first, last));
        FCountBefore = FStore.ChildCount(parent);
    }
    void RowsInserted(TNodeId parent, uint32_t first, uint32_t last) override
    {
        Events.push_back("inserted " + Args(parent, first, last));
        EXPECT_EQ(FStore.ChildCount(parent), FCountBefore + (last - first + 1));
    }
    void RowsAboutToBeRemoved(TNodeId parent, uint32_t first, uint32_t last) override
    {
        Events.push_back("about-remove " + Args(parent, first, last));
        FCountBefore = FStore.ChildCount(parent);
    }
    void RowsRemoved(TNodeId parent, uint32_t first, uint32_t last) override
    {
        Events.push_back("removed " + Args(parent, first, last));
        EXPECT_EQ(FStore.ChildCount(parent) + (last - first + 1), FCountBefore);
    }
    void RowsAboutToBeMoved(TNodeId sp, uint32_t first, uint32_t last, TNodeId dp, uint32_t row) override
    {
        Events.push_back("about-move " + Args(sp, first, last) + " to " + Args(dp, row, row));
    }
    void RowsMoved(TNodeId sp, uint32_t first, uint32_t last, TNodeId dp, uint32_t row) override
    {
        Events.push_back("moved");
    }
    void NodeDataChanged(TNodeId node) override { Events.push_back("data " + std::to_string(node)); }
    void ModelAboutToBeReset() override { Events.push_back("about-reset"); }
    void ModelReset() override { Events.push_back("reset"); }
    void NodeCreated(TNodeId) override { ++Created; }
    void NodeFreed(TNodeId node, bool) override
    {
        ++Freed;
        FreedOrder.push_back(node);
    }

    std::vector<std::string> Events;
    std::vector<TNodeId> FreedOrder;
    int Created = 0;
    int Freed = 0;

private:
    static std::string Args(TNodeId p, uint32_t a, uint32_t b)
    {
        return std::to_string(p) + ":" + std::to_string(a) + "-" + std::to_string(b);
    }
    TNodeStore& FStore;
    uint32_t FCountBefore = 0;
};

// Every child's row is its index and its parent is the node that lists it.
void ExpectConsistent(const TNodeStore& store)
{
    size_t walked = 0;
    for (TNodeId n = store.NextInTreeOrder(TNodeStore::Root()); n != NoNode; n = store.NextInTreeOrder(n)) {
        ++walked;
        const auto children = store.Children(n);
        for (uint32_t i = 0; i < children.size(); ++i) {
            ASSERT_EQ(store.RowOf(children[i]), i);
            ASSERT_EQ(store.ParentOf(children[i]), n);
            ASSERT_EQ(store.ChildAt(n, i), children[i]);
        }
    }
    EXPECT_EQ(walked, store.NodeCount());
}

std::vector<std::string> Names(const TNodeStore& store, TNodeId parent)
{
    std::vector<std::string> names;
    for (TNodeId child : store.Children(parent))
        names.emplace_back(store.Name(child));
    return names;
}

TNodeId AddNamed(TNodeStore& store, TNodeId parent, const std::string& name)
{
    const TNodeId node = store.AddChild(parent, jkString);
    store.SetName(node, name);
    return node;
}

}  // namespace

TEST(NodeStore, PositionsFollowInsertMoveAndDelete)
{
    TNodeStore store;
    const TNodeId root = store.AddChild(TNodeStore::Root(), jkArray);
    EXPECT_EQ(store.RootNode(), root);
    EXPECT_TRUE(store.IsTopLevel(root));
    std::vector<TNodeId> kids;
    for (const char* name : {"a", "b", "c", "d", "e"})
        kids.push_back(AddNamed(store, root, name));
    EXPECT_EQ(store.ChildAt(root, 5), NoNode);

    store.MoveAfter(kids[0], kids[3]);  // a after d
    EXPECT_EQ(Names(store, root), (std::vector<std::string>{"b", "c", "d", "a", "e"}));
    store.MoveAfter(kids[4], kids[1]);  // e after b (backwards)
    EXPECT_EQ(Names(store, root), (std::vector<std::string>{"b", "e", "c", "d", "a"}));
    ExpectConsistent(store);

    store.DeleteNode(kids[1]);  // b
    EXPECT_EQ(Names(store, root), (std::vector<std::string>{"e", "c", "d", "a"}));
    store.DeleteChildren(root, 1, 2);  // c, d
    EXPECT_EQ(Names(store, root), (std::vector<std::string>{"e", "a"}));
    EXPECT_EQ(store.RowOf(kids[0]), 1u);
    ExpectConsistent(store);
    EXPECT_EQ(store.NodeCount(), 3u);
}

TEST(NodeStore, MoveAcrossParentsAndRefuseCycles)
{
    TNodeStore store;
    const TNodeId root = store.AddChild(TNodeStore::Root(), jkObject);
    const TNodeId x = store.AddChild(root, jkArray);
    const TNodeId y = store.AddChild(root, jkArray);
    const TNodeId x0 = AddNamed(store, x, "x0");
    const TNodeId y0 = AddNamed(store, y, "y0");
    store.MoveAfter(x0, y0);
    EXPECT_EQ(store.ChildCount(x), 0u);
    EXPECT_EQ(Names(store, y), (std::vector<std::string>{"y0", "x0"}));
    EXPECT_THROW(store.MoveAfter(root, y0), std::logic_error);
    ExpectConsistent(store);
}

// The Qt model calls beginInsertRows etc. from these; a wrong row or a missing pair corrupts views.
TEST(NodeStore, NotificationsComeInPairsOnlyForTheAttachedTree)
{
    TNodeStore store;
    TRecorder rec(store);
    const TNodeId root = store.AddChild(TNodeStore::Root(), jkArray);
    const TNodeId a = AddNamed(store, root, "a");
    // A detached subtree is built silently and attached with one notification.
    const TNodeId sub = store.CreateNode(jkObject);
    AddNamed(store, sub, "s1");
    AddNamed(store, sub, "s2");
    store.InsertNode(root, 0, sub);
    store.MoveAfter(sub, a);
    store.DeleteNode(a);
    const std::string r = std::to_string(root);
    const std::string top = std::to_string(TNodeStore::Root());
    EXPECT_EQ(rec.Events, (std::vector<std::string>{
                              "about-insert " + top + ":0-0", "inserted " + top + ":0-0",
                              "about-insert " + r + ":0-0", "inserted " + r + ":0-0",
                              "data " + std::to_string(a),  // SetName on the attached node
                              "about-insert " + r + ":0-0", "inserted " + r + ":0-0",
                              "about-move " + r + ":0-0 to " + r + ":2-2", "moved",
                              "about-remove " + r + ":0-0", "removed " + r + ":0-0"}));
    EXPECT_TRUE(store.IsAttached(store.ChildAt(sub, 1)));
    EXPECT_EQ(rec.Created, 5);
    EXPECT_EQ(rec.Freed, 1);
}

// The same changes set in parts of any size end as when set at once: the same flags, the same expanded
// count, and one notice only, from the call that finishes them; the parts tell only the gates.
TEST(NodeStore, FlagChangesInParts)
{
    struct TWatcher : INodeStoreObserver {
        void NodeFlagsChanged(TNodeId) override { ++EachNode; }
        void FlagsChangedAtOnce(bool hidesSome) override { AtOnce.push_back(hidesSome); }
        int EachNode = 0;
        std::vector<bool> AtOnce;
    };
    const auto make = [](TNodeStore& store, TFlagChanges& changes) {
        const TNodeId root = store.AddChild(TNodeStore::Root(), jkArray);
        std::vector<TNodeId> nodes;
        for (int i = 0; i < 6; ++i)
            nodes.push_back(store.AddChild(root, jkArray));
        store.SetHidden(nodes[0], true);
        store.SetHidden(nodes[1], true);
        for (TNodeId n : {nodes[2], nodes[3], nodes[4]})
            changes.Expand.EmplaceBack() = n;
        for (TNodeId n : {nodes[3], nodes[5], nodes[0]})  // nodes[0] is hidden already: no change
            changes.Hide.EmplaceBack() = n;
        changes.Show.EmplaceBack() = nodes[1];
        return nodes;
    };
    TNodeStore whole;
    TFlagChanges wholeChanges;
    const std::vector<TNodeId> nodes = make(whole, wholeChanges);
    whole.ApplyFlagChanges(wholeChanges);
    for (size_t partSize : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(7), size_t(100)}) {
        SCOPED_TRACE(partSize);
        TNodeStore store;
        TFlagChanges changes;
        make(store, changes);
        TWatcher watcher;
        store.AddObserver(&watcher);
        TFlagApplyCursor cursor;
        int parts = 0;
        while (store.SetFlagChangesPart(changes, cursor, partSize))
            ++parts;
        EXPECT_EQ(parts, int((changes.Size() - 1) / partSize));
        EXPECT_TRUE(watcher.AtOnce.empty());
        store.ApplyFlagChanges(changes, &cursor);
        EXPECT_EQ(watcher.AtOnce, std::vector<bool>{true});
        EXPECT_EQ(watcher.EachNode, 0);
        EXPECT_EQ(store.ExpandedCount(), whole.ExpandedCount());
        for (TNodeId n : nodes) {
            EXPECT_EQ(store.Expanded(n), whole.Expanded(n));
            EXPECT_EQ(store.Hidden(n), whole.Hidden(n));
        }
        store.RemoveObserver(&watcher);
    }
}

// Flags set at once: only attached nodes that differ change, the expanded count follows, the
// observers hear one notice (none when nothing changed), and every installed gate is asked first.
TEST(NodeStore, FlagChangesAtOnce)
{
    struct TGate : IStoreChangeGate {
        void StoreAboutToChange(bool flagsOnly) override { Calls.push_back(flagsOnly); }
        std::vector<bool> Calls;
    };
    struct TWatcher : INodeStoreObserver {
        void NodeFlagsChanged(TNodeId) override { ++EachNode; }
        void FlagsChangedAtOnce(bool hidesSome) override { AtOnce.push_back(hidesSome); }
        int EachNode = 0;
        std::vector<bool> AtOnce;
    };
    TNodeStore store;
    const TNodeId root = store.AddChild(TNodeStore::Root(), jkArray);
    const TNodeId a = store.AddChild(root, jkArray);
    const TNodeId b = store.AddChild(a);
    const TNodeId freed = store.AddChild(root);
    store.DeleteNode(freed);
    const TNodeId detached = store.CreateNode(jkArray);
    store.AddChild(detached);
    store.SetExpanded(root, true);
    store.SetHidden(b, true);
    const size_t expanded = store.ExpandedCount();
    TGate gate1, gate2;
    store.AddChangeGate(&gate1);
    store.AddChangeGate(&gate1);
    store.AddChangeGate(&gate2);
    TWatcher watcher;
    store.AddObserver(&watcher);

    TFlagChanges changes;
    for (TNodeId n : {root, a, detached, freed, TNodeStore::Root(), NoNode, TNodeId(1000)})
        changes.Expand.EmplaceBack() = n;
    for (TNodeId n : {root, detached})
        changes.Hide.EmplaceBack() = n;
    for (TNodeId n : {b, a})
        changes.Show.EmplaceBack() = n;
    store.ApplyFlagChanges(changes);
    EXPECT_TRUE(store.Expanded(a));
    EXPECT_FALSE(store.Expanded(detached));
    EXPECT_EQ(store.ExpandedCount(), expanded + 1);
    EXPECT_TRUE(store.Hidden(root));
    EXPECT_FALSE(store.Hidden(detached));
    EXPECT_FALSE(store.Hidden(b));
    EXPECT_EQ(watcher.EachNode, 0);
    EXPECT_EQ(watcher.AtOnce, std::vector<bool>{true});
    EXPECT_EQ(gate1.Calls, std::vector<bool>{true});
    EXPECT_EQ(gate2.Calls, std::vector<bool>{true});

    // Applied again nothing differs: no notice. Without the gates installed they hear nothing.
    store.RemoveChangeGate(&gate1);
    store.RemoveChangeGate(&gate2);
    store.ApplyFlagChanges(changes);
    EXPECT_EQ(watcher.AtOnce.size(), 1u);
    EXPECT_EQ(gate1.Calls.size(), 1u);
    store.RemoveObserver(&watcher);
}

// Flag changes inside a bracket reach an observer that rebuilds at the bracket's end as one notice
// per bracket, the others still one per node; outside a bracket every observer hears each. A reader's
// gate hears a bracket that changed only flags close as a flags-only change.
TEST(NodeStore, FlagChangesInABracketAreToldOnceToAnObserverThatRebuilds)
{
    struct TFlagsRecorder : INodeStoreObserver {
        bool EachFlag = true;
        int PerNode = 0;
        int PerBracket = 0;
        bool WantsEachFlagInBracket() const override { return EachFlag; }
        void NodeFlagsChanged(TNodeId) override { ++PerNode; }
        void FlagsChangedInBracket() override { ++PerBracket; }
    };
    struct TGate : IStoreChangeGate {
        std::vector<bool> Calls;
        void StoreAboutToChange(bool flagsOnly) override { Calls.push_back(flagsOnly); }
    };
    TNodeStore store;
    const TNodeId root = store.AddChild(TNodeStore::Root(), jkArray);
    std::vector<TNodeId> items;
    for (int i = 0; i < 3; ++i)
        items.push_back(store.AddChild(root, jkArray));
    TFlagsRecorder each, once;
    once.EachFlag = false;
    store.AddObserver(&each);
    store.AddObserver(&once);
    TGate gate;
    store.AddChangeGate(&gate);
    for (int round = 0; round < 2; ++round) {
        TUpdateBracket bracket(store);
        for (TNodeId item : items) {
            store.SetExpanded(item, round == 0);
            store.SetHidden(item, round == 0);
        }
    }
    EXPECT_EQ(each.PerNode, 12);
    EXPECT_EQ(once.PerNode, 0);
    EXPECT_EQ(once.PerBracket, 2);
    EXPECT_TRUE(std::all_of(gate.Calls.begin(), gate.Calls.end(), [](bool flagsOnly) { return flagsOnly; }));
    {
        TUpdateBracket bracket(store);  // nothing changes: nothing told
    }
    EXPECT_EQ(once.PerBracket, 2);
    store.SetExpanded(root, true);
    EXPECT_EQ(once.PerNode, 1);
    gate.Calls.clear();
    {
        TUpdateBracket bracket(store);
        store.SetExpanded(root, false);
        store.DeleteNode(items[0]);
    }
    ASSERT_FALSE(gate.Calls.empty());
    EXPECT_FALSE(gate.Calls.back());  // the close of a bracket that freed a node
    store.RemoveChangeGate(&gate);
    store.RemoveObserver(&once);
    store.RemoveObserver(&each);
}

// A stale id must never name a new node while an edit is in progress.
TEST(NodeStore, IdsAreReusedOnlyAfterTheUpdateBracket)
{
    TNodeStore store;
    const TNodeId root = store.AddChild(TNodeStore::Root(), jkArray);
    const TNodeId a = store.AddChild(root);
    TNodeId b = NoNode;
    {
        TUpdateBracket bracket(store);
        store.DeleteNode(a);
        EXPECT_FALSE(store.IsValid(a));
        b = store.AddChild(root);
        EXPECT_NE(a, b);
    }
    store.DeleteNode(b);
    const TNodeId c = store.AddChild(root);
    EXPECT_TRUE(c == a || c == b);
}

TEST(NodeStore, FreedNodesAreToldChildrenFirstAndClearSelection)
{
    TNodeStore store;
    TRecorder rec(store);
    const TNodeId root = store.AddChild(TNodeStore::Root(), jkArray);
    const TNodeId mid = store.AddChild(root, jkArray);
    const TNodeId leaf = store.AddChild(mid);
    store.SetSelected(leaf);
    store.SetFocused(mid);
    store.DeleteNode(mid);
    EXPECT_EQ(rec.FreedOrder, (std::vector<TNodeId>{leaf, mid}));
    EXPECT_EQ(store.Selected(), NoNode);
    EXPECT_EQ(store.Focused(), NoNode);
    rec.FreedOrder.clear();
    store.Clear();
    EXPECT_EQ(rec.FreedOrder, (std::vector<TNodeId>{root}));
    EXPECT_EQ(store.NodeCount(), 0u);
    EXPECT_EQ(store.RootNode(), NoNode);
    EXPECT_EQ(rec.Events.back(), "reset");
}

TEST(NodeStore, StringsOfEverySizeSurvive)
{
    TNodeStore store;
    const TNodeId root = store.AddChild(TNodeStore::Root(), jkArray);
    const std::vector<std::string> texts = {
        "", "a", "abcd", "abcde", std::string("nul\0inside", 10), "line\nbreak \xC3\xA9",
        std::string(1 << 20, 'x'), std::string((1 << 20) + 5, 'y'), std::string(1000, 'z')};
    std::vector<TNodeId> nodes;
    for (const auto& text : texts) {
        const TNodeId n = store.AddChild(root, jkString);
        store.SetStringValue(n, text);
        store.SetName(n, text);
        nodes.push_back(n);
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(store.StringValue(nodes[i]), texts[i]);
        EXPECT_EQ(store.Name(nodes[i]), texts[i]);
    }
}

// IntValue and FloatValue are separate fields: a later change of type may take either.
TEST(NodeStore, BothNumberFieldsAreKeptExactly)
{
    TNodeStore store;
    const TNodeId root = store.AddChild(TNodeStore::Root(), jkArray);
    const TNodeId n = store.AddChild(root, jkNumber);
    store.SetIntValue(n, -9223372036854775807LL - 1);
    store.SetFloatValue(n, 0.1);
    EXPECT_EQ(store.IntValue(n), -9223372036854775807LL - 1);
    EXPECT_EQ(store.FloatValue(n), 0.1);
    store.SetIsFloat(n, true);
    EXPECT_EQ(store.IntValue(n), -9223372036854775807LL - 1);
    EXPECT_EQ(store.FloatValue(n), 0.1);
    store.SetIntValue(n, int64_t(18446744073709551615ULL), true);
    EXPECT_TRUE(store.IntIsUnsigned(n));
    EXPECT_EQ(uint64_t(store.IntValue(n)), 18446744073709551615ULL);
    store.SetIsFloat(n, false);
    EXPECT_EQ(std::bit_cast<uint64_t>(store.FloatValue(n)), std::bit_cast<uint64_t>(0.1));
    store.SetIntValue(n, 5);
    EXPECT_FALSE(store.IntIsUnsigned(n));

    TTreeData data = store.Data(n);
    data.FloatValue = -0.0;
    data.IsFloat = true;
    store.SetData(n, data);
    EXPECT_TRUE(std::signbit(store.FloatValue(n)));
    EXPECT_EQ(store.IntValue(n), 5);
}

// Building, walking and freeing must not recurse: a chain as deep as the reader allows.
TEST(NodeStore, DeepChainsAreWalkedAndFreedIteratively)
{
    TNodeStore store;
    TNodeId node = store.AddChild(TNodeStore::Root(), jkArray);
    const TNodeId top = node;
    for (int i = 0; i < 200000; ++i)
        node = store.AddChild(node, jkArray);
    EXPECT_EQ(store.LevelOf(node), 200001u);
    size_t count = 0;
    for (TNodeId n = top; n != NoNode; n = store.NextInTreeOrder(n))
        ++count;
    EXPECT_EQ(count, 200001u);
    store.DeleteNode(store.ChildAt(top, 0));
    EXPECT_EQ(store.NodeCount(), 1u);
    store.Clear();
    EXPECT_EQ(store.NodeCount(), 0u);
}

// Child lists share one pool of ids; lists move when they grow and the pool is compacted when much
// of it is garbage. A reference model checks every list after a long random edit sequence.
TEST(NodeStore, RandomEditsMatchAReferenceModel)
{
    TNodeStore store;
    std::map<TNodeId, std::vector<TNodeId>> model;  // children of each live node
    const TNodeId root = store.AddChild(TNodeStore::Root(), jkArray);
    model[root];
    std::mt19937 rng(7);
    std::vector<TNodeId> live{root};
    const auto pick = [&]() { return live[rng() % live.size()]; };
    const auto forget = [&](TNodeId top) {
        std::vector<TNodeId> stack{top};
        while (!stack.empty()) {
            const TNodeId n = stack.back();
            stack.pop_back();
            for (TNodeId c : model[n])
                stack.push_back(c);
            model.erase(n);
            std::erase(live, n);
        }
    };
    const auto parentInModel = [&](TNodeId n) {
        for (auto& [p, kids] : model)
            if (std::find(kids.begin(), kids.end(), n) != kids.end())
                return p;
        return NoNode;
    };
    for (int step = 0; step < 4000; ++step) {
        const unsigned op = rng() % 10;
        if (op < 5 || live.size() < 3) {
            const TNodeId parent = pick();
            auto& kids = model[parent];
            const uint32_t row = uint32_t(rng() % (kids.size() + 1));
            const TNodeId n = store.CreateNode(jkString);
            store.InsertNode(parent, row, n);
            kids.insert(kids.begin() + row, n);
            model[n];
            live.push_back(n);
        } else if (op < 7) {
            const TNodeId n = pick();
            if (n == root)
                continue;
            const TNodeId parent = parentInModel(n);
            std::erase(model[parent], n);
            forget(n);
            store.DeleteNode(n);
        } else {
            const TNodeId n = pick(), after = pick();
            if (n == root || after == root || n == after)
                continue;
            bool inside = false;
            for (TNodeId p = after; p != NoNode; p = parentInModel(p))
                inside = inside || p == n;
            if (inside)
                continue;
            auto& from = model[parentInModel(n)];
            std::erase(from, n);
            auto& to = model[parentInModel(after)];
            to.insert(std::find(to.begin(), to.end(), after) + 1, n);
            store.MoveAfter(n, after);
        }
    }
    ASSERT_EQ(store.NodeCount(), model.size());
    for (const auto& [node, kids] : model) {
        const auto children = store.Children(node);
        ASSERT_EQ(std::vector<TNodeId>(children.begin(), children.end()), kids);
        for (uint32_t i = 0; i < kids.size(); ++i)
            ASSERT_EQ(store.RowOf(kids[i]), i);
    }
}

TEST(NodeStore, InterleavedGrowthCompactsThePool)
{
    TNodeStore store;
    const TNodeId root = store.AddChild(TNodeStore::Root(), jkArray);
    const TNodeId a = store.AddChild(root, jkArray);
    const TNodeId b = store.AddChild(root, jkArray);
    for (uint32_t i = 0; i < 1200000; ++i)
        store.AddChild(i % 2 ? a : b);
    EXPECT_EQ(store.ChildCount(a), 600000u);
    EXPECT_EQ(store.ChildCount(b), 600000u);
    for (TNodeId parent : {a, b})
        for (uint32_t i = 0; i < store.ChildCount(parent); i += 997)
            ASSERT_EQ(store.RowOf(store.ChildAt(parent, i)), i);
    // Garbage stays bounded: the pool never holds much more than four times the live ids.
    EXPECT_LT(store.MemoryUsage(), size_t(1200003) * 40 + size_t(1200000) * 4 * 4);
}

// Names are shared between nodes; renaming one node must not rename the others.
TEST(NodeStore, SharedNamesStayIndependent)
{
    TNodeStore store;
    const TNodeId root = store.AddChild(TNodeStore::Root(), jkArray);
    std::vector<TNodeId> nodes;
    for (int i = 0; i < 5000; ++i)
        nodes.push_back(AddNamed(store, root, "member" + std::to_string(i % 700)));
    store.SetName(nodes[0], "renamed");
    EXPECT_EQ(store.Name(nodes[0]), "renamed");
    EXPECT_EQ(store.Name(nodes[700]), "member0");
    for (int i = 1; i < 5000; ++i)
        ASSERT_EQ(store.Name(nodes[i]), "member" + std::to_string(i % 700));
}

// Long editing sessions free many strings; the arena gives their room back and keeps the rest.
TEST(NodeStore, FreedStringsAreReclaimed)
{
    TNodeStore store;
    const TNodeId root = store.AddChild(TNodeStore::Root(), jkObject);
    const TNodeId keep = store.AddChild(root, jkString);
    store.SetName(keep, std::string(100, 'n'));
    store.SetStringValue(keep, "kept value, longer than four bytes");
    const TNodeId shortName = store.AddChild(root, jkString);
    store.SetName(shortName, "shared");
    const TNodeId bulk = store.AddChild(root, jkArray);
    {
        TUpdateBracket bracket(store);
        for (int i = 0; i < 20000; ++i) {
            const TNodeId n = store.AddChild(bulk, jkString);
            store.SetName(n, "shared");
            store.SetStringValue(n, std::string(2000, char('a' + i % 26)));
        }
    }
    const size_t full = store.MemoryUsage();
    store.DeleteNode(bulk);
    EXPECT_LT(store.MemoryUsage(), full / 10);
    EXPECT_EQ(store.Name(keep), std::string(100, 'n'));
    EXPECT_EQ(store.StringValue(keep), "kept value, longer than four bytes");
    EXPECT_EQ(store.Name(shortName), "shared");
}

// A record holds StringValue, IntValue and FloatValue at once, whatever its kind: the slot keeps the
// one the kind uses and a side table the others. Every change of kind or float flag, and the
// compaction of the string arena, keeps all three.
TEST(NodeStore, AllThreeValuesSurviveKindChangesAndCompaction)
{
    TNodeStore store;
    const TNodeId root = store.AddChild(TNodeStore::Root(), jkArray);
    struct TValues {
        std::string Text;
        int64_t Int;
        double Float;
    };
    const TValues values[] = {{"ab", 7, 0.5}, {"a longer string value", -3, 1e300}, {"", 0, -0.0}, {"xyzw", 0, 0}};
    std::vector<TNodeId> nodes;
    for (const TValues& v : values) {
        const TNodeId n = store.AddChild(root, jkString);
        store.SetStringValue(n, v.Text);
        store.SetIntValue(n, v.Int);
        store.SetFloatValue(n, v.Float);
        nodes.push_back(n);
    }
    const auto expectValues = [&](const char* step) {
        for (size_t i = 0; i < nodes.size(); ++i) {
            SCOPED_TRACE(std::string(step) + ", node " + std::to_string(i));
            EXPECT_EQ(store.StringValue(nodes[i]), values[i].Text);
            EXPECT_EQ(store.IntValue(nodes[i]), values[i].Int);
            EXPECT_EQ(std::bit_cast<uint64_t>(store.FloatValue(nodes[i])), std::bit_cast<uint64_t>(values[i].Float));
        }
    };
    expectValues("string");
    for (TJsonKind kind : {jkNumber, jkArray, jkBoolean, jkString, jkNull, jkNumber}) {
        for (TNodeId n : nodes)
            store.SetKind(n, kind);
        expectValues("kind changed");
        for (TNodeId n : nodes)
            store.SetIsFloat(n, !store.IsFloat(n));
        expectValues("float flag flipped");
    }
    // The strings of numbers (in the side table) move with the arena when it is compacted.
    const TNodeId bulk = store.AddChild(TNodeStore::Root(), jkArray);
    {
        TUpdateBracket bracket(store);
        for (int i = 0; i < 20000; ++i)
            store.SetStringValue(store.AddChild(bulk, jkString), std::string(2000, 'q'));
    }
    const size_t full = store.MemoryUsage();
    store.DeleteNode(bulk);
    EXPECT_LT(store.MemoryUsage(), full / 10);
    expectValues("arena compacted");
    // Cleared values leave no side-table entry behind.
    for (TNodeId n : nodes) {
        store.SetStringValue(n, "");
        store.SetFloatValue(n, 0);
    }
    const size_t cleared = store.MemoryUsage();
    store.DeleteNode(nodes[0]);
    EXPECT_LE(store.MemoryUsage(), cleared);
}

// A store read on its own is taken over whole. Prepared ahead when the read top node is its only top
// node, the long way when another detached subtree was left in it (here one whose child comes first,
// so it is met before its top): either way exactly the read subtree ends up attached.
TEST(NodeStore, AdoptTreeAttachesExactlyTheReadSubtree)
{
    // Marked while loading or walked at PrepareAdoption; a subtree freed while loading (as a failed
    // read frees its nodes) leaves no mark counted.
    for (const bool marking : {false, true})
    for (const bool strayTop : {false, true}) {
        SCOPED_TRACE(strayTop ? "with a stray top node" : "one top node");
        SCOPED_TRACE(marking ? "marked while loading" : "walked");
        TNodeStore loaded;
        if (marking)
            loaded.StartLoadingForAdoption();
        {
            const TNodeId gone = loaded.CreateLoadedNode(jkArray, "gone");
            const TNodeId goneItems[] = {loaded.CreateLoadedNode(jkNull, ""), loaded.CreateLoadedNode(jkNull, "")};
            loaded.AdoptChildren(gone, goneItems);
            loaded.DeleteNode(gone);
        }
        const TNodeId top = loaded.CreateLoadedNode(jkObject, "root");
        const TNodeId list = loaded.CreateLoadedNode(jkArray, "list");
        const TNodeId item = loaded.CreateLoadedNode(jkNull, "");
        loaded.AdoptChildren(list, std::span<const TNodeId>(&item, 1));
        TNodeId strayChild = NoNode;
        TNodeId stray = NoNode;
        if (strayTop) {
            strayChild = loaded.CreateLoadedNode(jkNull, "");
            stray = loaded.CreateLoadedNode(jkArray, "stray");
            loaded.AdoptChildren(stray, std::span<const TNodeId>(&strayChild, 1));
        }
        const TNodeId last = loaded.CreateLoadedNode(jkNumber, "last");
        const TNodeId members[] = {list, last};
        loaded.AdoptChildren(top, members);
        loaded.PrepareAdoption(top);

        TNodeStore store;
        store.AdoptTree(loaded, top);
        ASSERT_EQ(store.ChildCount(store.Root()), 1u);
        EXPECT_EQ(store.ChildAt(store.Root(), 0), top);
        for (const TNodeId node : {top, list, item, last})
            EXPECT_TRUE(store.IsAttached(node)) << node;
        EXPECT_EQ(store.ChildAt(list, 0), item);
        EXPECT_EQ(store.ChildAt(top, 1), last);
        if (strayTop) {
            EXPECT_TRUE(store.IsValid(stray));
            EXPECT_FALSE(store.IsAttached(stray));
            EXPECT_FALSE(store.IsAttached(strayChild));
        }
        EXPECT_EQ(loaded.ChildCount(loaded.Root()), 0u);
        EXPECT_EQ(store.NodeCount(), strayTop ? 6u : 4u);
    }
    TNodeStore used;
    (void)used.CreateLoadedNode(jkNull, "");
    EXPECT_THROW(used.StartLoadingForAdoption(), std::logic_error);
}
