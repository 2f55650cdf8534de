// The view's selection and expansion as document commands: selecting a node, opening its ancestors,
// the expanders, and revealing a node found by find or go to path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocumentFakes.h"
#include "editor/tree/NodePaths.h"
#include "editor/tree/TreeFilter.h"

namespace {

// What the views hear: update brackets opened, and flags told one by one outside a bracket (a splice
// of the rows) or once for a bracket.
class TNoticeCounter : public INodeStoreObserver {
public:
    explicit TNoticeCounter(const TNodeStore& store) : FStore(store) { FStore.AddObserver(this); }
    ~TNoticeCounter() override { FStore.RemoveObserver(this); }
    void UpdateBegun() override { ++Brackets; }
    void NodeFlagsChanged(TNodeId) override
    {
        if (!FStore.Updating())
            ++FlagsOutside;
    }
    [[nodiscard]] bool WantsEachFlagInBracket() const override { return false; }
    int Brackets = 0;
    int FlagsOutside = 0;

private:
    const TNodeStore& FStore;
};

const char* const Nested = R"({"a": {"b": {"c": 1, "d": 2}}, "e": {"c": 3}})";

// Loads `text` with every node collapsed.
void LoadCollapsed(TDocumentFixture& f, const std::string& text)
{
    f.Load(text);
    f.Doc.CollapseAllBelow(NoNode);
}

// None of these is an edit: no mark, no step of the history.
void ExpectNoEdit(const TDocumentFixture& f)
{
    EXPECT_FALSE(f.Doc.Modified());
    EXPECT_FALSE(f.Doc.TreeChanged());
    EXPECT_FALSE(f.Doc.CanUndo());
}

}  // namespace

TEST(DocumentSelection, SelectNodeSetsFocusAndSelection)
{
    struct TCase {
        const char* Name;
        std::vector<uint32_t> Node;  // rows from the root node; empty: NoNode
        bool Selected;
    };
    const TCase cases[] = {
        {"selected", {0, 0}, true},
        {"current but not selected", {1}, false},
        {"nothing", {}, true},
    };
    TDocumentFixture f;
    f.Load(Nested);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        f.Doc.SelectNode(f.At({0}));  // something before
        const TNodeId node = c.Node.empty() ? NoNode : NodeAt(f.Doc, c.Node);
        f.Doc.SelectNode(node, c.Selected);
        EXPECT_EQ(f.Doc.Store().Focused(), node);
        EXPECT_EQ(f.Doc.Store().Selected(), c.Selected ? node : NoNode);
    }
    ExpectNoEdit(f);
}

// The expanders: one node's flag is one notice outside a bracket (the view splices its rows), a node
// without children keeps its flag; all below a node (or the whole tree) is one bracket.
TEST(DocumentSelection, ExpandersChangeTheFlags)
{
    TDocumentFixture f;
    LoadCollapsed(f, Nested);
    TNoticeCounter notices(f.Doc.Store());

    f.Doc.SetNodeExpanded(f.At({}), true);
    f.Doc.SetNodeExpanded(f.At({0}), true);
    f.Doc.SetNodeExpanded(f.At({0, 0, 0}), true);  // "c": 1 has no children
    EXPECT_EQ(ExpandedPaths(f.Doc.Store()), (TPaths{"$", "$.a"}));
    EXPECT_EQ(notices.Brackets, 0);
    EXPECT_EQ(notices.FlagsOutside, 2);
    f.Doc.SetNodeExpanded(f.At({0}), false);
    EXPECT_EQ(ExpandedPaths(f.Doc.Store()), (TPaths{"$"}));

    f.Doc.ExpandAllBelow(f.At({0}));
    EXPECT_EQ(ExpandedPaths(f.Doc.Store()), (TPaths{"$", "$.a", "$.a.b"}));
    EXPECT_EQ(notices.Brackets, 1);
    f.Doc.CollapseAllBelow(f.At({0, 0}));
    EXPECT_EQ(ExpandedPaths(f.Doc.Store()), (TPaths{"$", "$.a"}));
    f.Doc.ExpandAllBelow(NoNode);
    EXPECT_EQ(ExpandedPaths(f.Doc.Store()), (TPaths{"$", "$.a", "$.a.b", "$.e"}));
    f.Doc.CollapseAllBelow(NoNode);
    EXPECT_TRUE(ExpandedPaths(f.Doc.Store()).empty());
    ExpectNoEdit(f);
}

// The view shows the store's focused node: its collapsed ancestors open, only they, in one bracket
// (one build of the rows, whatever the depth); a node not in the tree opens nothing.
TEST(DocumentSelection, ExpandAncestorsOpensTheWayDown)
{
    TDocumentFixture f;
    LoadCollapsed(f, Nested);
    TNoticeCounter notices(f.Doc.Store());
    f.Doc.SetNodeExpanded(f.At({}), true);
    f.Doc.ExpandAncestors(f.At({0, 0, 1}));
    EXPECT_EQ(ExpandedPaths(f.Doc.Store()), (TPaths{"$", "$.a", "$.a.b"}));
    EXPECT_EQ(notices.Brackets, 1);

    f.Doc.ExpandAncestors(f.At({0, 0, 0}));  // already open: no bracket
    f.Doc.ExpandAncestors(NoNode);
    const TNodeId deleted = f.At({1, 0});
    f.Doc.Store().DeleteNode(f.At({1}));
    f.Doc.ExpandAncestors(deleted);
    EXPECT_EQ(notices.Brackets, 1);
    EXPECT_EQ(ExpandedPaths(f.Doc.Store()), (TPaths{"$", "$.a", "$.a.b"}));
}

// Revealing a match (find, go to path): the filter's hidden mark comes off the node (and the count
// follows), its ancestors open, all in one bracket; the node is selected and focused before the view
// is asked to scroll to it, and the view's answer is the result. Nothing else changes: the other
// hidden nodes stay hidden, no other node opens, nothing is marked modified.
TEST(DocumentSelection, RevealNodeShowsAHiddenNodeUnderCollapsedAncestors)
{
    TDocumentFixture f;
    f.Load(Nested);
    TFilterControls controls;
    controls.Text = "2";  // only "d": 2 is kept
    ReadFilterControls(controls, f.Doc.Filter());
    f.Doc.ApplyFilterNow();  // expands the whole tree
    f.Doc.CollapseAllBelow(NoNode);
    const TNodeId c = f.At({0, 0, 0});
    const TNodeId ec = f.At({1, 0});
    ASSERT_TRUE(f.Doc.Store().Hidden(c));
    const int32_t hidden = f.Doc.Filter().HiddenCount;
    TNoticeCounter notices(f.Doc.Store());

    EXPECT_TRUE(f.Doc.RevealNode(c));
    EXPECT_FALSE(f.Doc.Store().Hidden(c));
    EXPECT_EQ(f.Doc.Filter().HiddenCount, hidden - 1);
    EXPECT_TRUE(f.Doc.Store().Hidden(ec));
    EXPECT_EQ(ExpandedPaths(f.Doc.Store()), (TPaths{"$", "$.a", "$.a.b"}));
    EXPECT_EQ(notices.Brackets, 1);
    EXPECT_EQ(f.Doc.Store().Selected(), c);
    EXPECT_EQ(f.Doc.Store().Focused(), c);
    EXPECT_EQ(f.View.ScrolledTo, (std::vector<TNodeId>{c}));
    ExpectNoEdit(f);

    // A view that cannot show the row: false, the node selected all the same.
    f.View.ShowsRows = false;
    EXPECT_FALSE(f.Doc.RevealNode(ec));
    EXPECT_EQ(f.Doc.Store().Selected(), ec);
    EXPECT_EQ(f.Doc.Filter().HiddenCount, hidden - 2);

    // No node, or one no longer in the tree: false, nothing asked of the view, the selection kept.
    f.View.ShowsRows = true;
    f.View.ScrolledTo.clear();
    f.Doc.SelectNode(c);
    EXPECT_FALSE(f.Doc.RevealNode(NoNode));
    f.Doc.Store().DeleteNode(f.At({1}));
    EXPECT_FALSE(f.Doc.RevealNode(ec));
    EXPECT_TRUE(f.View.ScrolledTo.empty());
    EXPECT_EQ(f.Doc.Store().Focused(), c);
}

// Hidden marks without the filter (the query's "show only results") keep the tree's shape: a node
// revealed there brings its hidden ancestors back with it, so it shows under its own parent.
TEST(DocumentSelection, RevealNodeOutsideTheFilterShowsItsHiddenAncestors)
{
    TDocumentFixture f;
    f.Load(Nested);
    const TNodeId d = f.At({0, 0, 1});
    f.Doc.ShowOnlyQueryResults(std::vector<TNodeId>{d});
    const TNodeId e = f.At({1});
    const TNodeId ec = f.At({1, 0});
    ASSERT_TRUE(f.Doc.Store().Hidden(e));
    ASSERT_TRUE(f.Doc.Store().Hidden(ec));
    const int32_t hidden = f.Doc.Filter().HiddenCount;

    EXPECT_TRUE(f.Doc.RevealNode(ec));
    EXPECT_FALSE(f.Doc.Store().Hidden(ec));
    EXPECT_FALSE(f.Doc.Store().Hidden(e));
    EXPECT_EQ(f.Doc.Filter().HiddenCount, hidden - 2);
    EXPECT_TRUE(f.Doc.Store().Hidden(f.At({0, 0, 0})));
}
