// Undo and redo: every command is one named step, undoing and redoing give back the documents the
// commands made, the modified mark follows the saved point, the kept nodes stay out of sight, and
// long random sequences of commands, undos and redos on the corpus agree with a model of states.
#include "editor/store/EditHistory.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DocumentFakes.h"
#include "TempDir.h"
#include "base/FileBytes.h"

namespace {

// What the document shows, as a hash of every visible field in tree order (children of scalars, which
// no text holds, left out): cheap enough to take after every command of a large document, and
// unlike the text it exists while two members share a name.
uint64_t Fingerprint(const TNodeStore& store)
{
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](std::string_view bytes) {
        for (unsigned char c : bytes)
            h = (h ^ c) * 1099511628211ull;
        h = (h ^ 0xFF) * 1099511628211ull;
    };
    const auto mixNumber = [&h](uint64_t bits) { h = (h ^ bits) * 1099511628211ull; };
    const TNodeId root = TNodeStore::Root();
    for (TNodeId n = store.NextInTreeOrder(root, root); n != NoNode;) {
        // Tree order with each container's child count gives the shape.
        const TJsonKind kind = store.Kind(n);
        mixNumber(uint64_t(kind));
        mix(store.Name(n));
        if (kind == jkString)
            mix(store.StringValue(n));
        else if (kind == jkNumber && store.IsFloat(n))
            mixNumber(std::bit_cast<uint64_t>(store.FloatValue(n)) + 1);
        else if (kind == jkNumber)
            mixNumber(uint64_t(store.IntValue(n)) ^ (store.IntIsUnsigned(n) ? 0x5555 : 0));
        else if (kind == jkBoolean)
            mixNumber(store.IntValue(n) != 0 ? 2 : 3);
        if (kind == jkArray || kind == jkObject) {
            mixNumber(store.ChildCount(n));
            n = store.NextInTreeOrder(n, root);
            continue;
        }
        // Skip the children of a scalar: on to the next node outside its subtree.
        TNodeId next = NoNode;
        for (TNodeId up = n; up != root && next == NoNode; up = store.ParentOf(up))
            next = store.NextSibling(up);
        n = next;
    }
    return h;
}

// The document's compact text, or the error that stops it from being generated.
std::string TextOrError(const TJsonDocument& doc)
{
    try {
        return doc.GetNodeJsonText(doc.Store().RootNode());
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// One command of the table: the document, the node selected (rows from the root node), what the
// fakes answer, the command and the step it must leave.
struct TStepCase {
    const char* Name;
    const char* Document;
    std::vector<uint32_t> Select;
    std::function<void(TDocumentFixture&)> Command;
    const char* After;
};

}  // namespace

TEST(UndoHistory, EveryCommandIsOneNamedStep)
{
    const auto select = [](TDocumentFixture& f, const std::vector<uint32_t>& rows) {
        f.Doc.Store().SetSelected(NodeAt(f.Doc, rows));
    };
    const TStepCase cases[] = {
        {"Add sibling", "[1,2]", {0}, [](auto& f) { f.Doc.AddSiblingNode(); }, R"([1,"",2])"},
        {"Add child", R"({"a":"x"})", {0},
         [](auto& f) {
             f.Dialogs.ParentResult = TModalResult::mrOk;
             f.Dialogs.ParentKind = jkArray;
             f.Doc.AddChildNode();
         },
         R"({"a":[""]})"},
        {"Delete node", R"({"a":[1,{"b":2}],"c":3})", {0}, [](auto& f) { f.Doc.DeleteSelectedNode(); }, R"({"c":3})"},
        {"Delete siblings before node", "[1,2,3,4,5]", {2}, [](auto& f) { f.Doc.DeleteAllSiblingsBeforeNode(); },
         "[3,4,5]"},
        {"Delete siblings after node", "[1,2,3,4,5]", {2}, [](auto& f) { f.Doc.DeleteAllSiblingsAfterNode(); },
         "[1,2,3]"},
        {"Duplicate node", "[[1],2]", {0}, [](auto& f) { f.Doc.DuplicateNode(); }, "[[1],[1],2]"},
        {"Clone node", "[[1],2]", {0},
         [](auto& f) {
             f.Dialogs.CloneResult = TModalResult::mrOk;
             f.Dialogs.CloneCount = 3;
             f.Doc.CloneNodeNTimes();
         },
         "[[1],[1],[1],[1],2]"},
        {"Rename", R"({"a":1})", {0}, [](auto& f) { f.Doc.treeNewText(f.At({0}), 0, "b"); }, R"({"b":1})"},
        // The members go 10 ms later, as part of the same step: one undo brings them back.
        {"Change type", R"({"o":{"a":1,"b":[2]}})", {0},
         [](auto& f) {
             f.Doc.treeNewText(f.At({0}), 1, "String");
             f.Doc.tmrDeleteNodeChildrenTimer();
             EXPECT_EQ(f.Doc.Store().ChildCount(f.At({0})), 0u);
         },
         R"({"o":""})"},
        {"Edit value", R"({"a":1.5})", {0}, [](auto& f) { f.Doc.treeNewText(f.At({0}), 2, "-7e3"); }, R"({"a":-7000.0})"},
        {"Cut node", "[1,[2,3],4]", {1}, [](auto& f) { f.Doc.CutNode(); }, "[1,4]"},
        {"Paste as child", R"({"a":true})", {0},
         [](auto& f) {
             f.Clipboard.Text = R"({"x":[null]})";
             f.Dialogs.ParentResult = TModalResult::mrOk;
             f.Dialogs.ParentKind = jkObject;
             f.Doc.PasteAsChild();
         },
         R"({"a":{"<add name>":{"x":[null]}}})"},
        {"Paste as sibling", "[1,2]", {0},
         [](auto& f) {
             f.Clipboard.Text = "[3]";
             f.Doc.PasteAsSibling();
         },
         "[1,[3],2]"},
        {"Paste as root", "[1,2]", {0},
         [](auto& f) {
             f.Clipboard.Text = R"({"new":1})";
             f.Doc.PasteAsRoot();
         },
         R"({"new":1})"},
        {"Edit text", "[1,2]", {},
         [](auto& f) {
             f.View.Content = R"({"typed": [true]})";
             f.Doc.TextEdited();
             EXPECT_FALSE(f.Doc.CanUndo());  // the text view's own undo has the typing
             EXPECT_TRUE(f.Doc.SyncPages());
         },
         R"({"typed":[true]})"},
    };
    for (const TStepCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDocumentFixture f;
        f.Load(c.Document);
        select(f, c.Select);
        const std::string before = f.Text();
        c.Command(f);
        EXPECT_EQ(f.Text(), c.After);
        ASSERT_EQ(f.Doc.History().StepCount(), 1u);
        EXPECT_EQ(f.Doc.UndoCaption(), std::string("Undo ") + c.Name);
        EXPECT_TRUE(f.Doc.Modified());

        ASSERT_TRUE(f.Doc.Undo());
        EXPECT_EQ(f.Text(), before);
        EXPECT_FALSE(f.Doc.Modified());
        EXPECT_TRUE(f.Doc.TreeChanged());  // the text view is generated again from the tree
        EXPECT_EQ(f.Doc.RedoCaption(), std::string("Redo ") + c.Name);
        EXPECT_EQ(f.Doc.UndoCaption(), "Undo");
        EXPECT_TRUE(f.Doc.Store().IsAttached(f.Doc.Store().Selected()));
        EXPECT_EQ(f.Doc.Filter().NodeCount, int32_t(f.WalkCount()));

        ASSERT_TRUE(f.Doc.Redo());
        EXPECT_EQ(f.Text(), c.After);
        EXPECT_TRUE(f.Doc.Modified());
        EXPECT_TRUE(f.Doc.Store().IsAttached(f.Doc.Store().Selected()));
        EXPECT_EQ(f.Doc.Filter().NodeCount, int32_t(f.WalkCount()));
        EXPECT_FALSE(f.Doc.Redo());

        // The page "Text" shows the tree after undo: generated again.
        ASSERT_TRUE(f.Doc.Undo());
        f.Doc.SyncPages();
        EXPECT_EQ(f.View.Content, before);
    }
}

// After undo the node the step concerned is selected: the deleted node back in its place, the parent
// of an undone insertion, the renamed node.
TEST(UndoHistory, TheAffectedNodeIsSelected)
{
    TDocumentFixture f;
    f.Load(R"({"a":[1,2,3],"b":4})");
    const TNodeId two = f.At({0, 1});
    f.Doc.Store().SetSelected(two);
    f.Doc.DeleteSelectedNode();
    f.Doc.Store().SetSelected(f.At({1}));
    f.Doc.treeNewText(f.At({1}), 0, "c");
    f.Doc.Store().SetSelected(f.At({0}));
    f.Doc.AddChildNode();

    ASSERT_TRUE(f.Doc.Undo());  // the child added to "a"
    EXPECT_EQ(f.Doc.Store().Selected(), f.At({0}));
    ASSERT_TRUE(f.Doc.Undo());  // the rename
    EXPECT_EQ(f.Doc.Store().Selected(), f.At({1}));
    ASSERT_TRUE(f.Doc.Undo());  // the deletion: the same node back at its row
    EXPECT_EQ(f.Doc.Store().Selected(), two);
    EXPECT_EQ(f.At({0, 1}), two);
    EXPECT_EQ(f.Doc.Store().Focused(), two);
}

TEST(UndoHistory, CommandsThatChangeNothingLeaveNoStep)
{
    const struct {
        const char* Name;
        const char* Document;
        std::vector<uint32_t> Select;
        std::function<void(TDocumentFixture&)> Command;
    } cases[] = {
        {"delete the root", "[1]", {}, [](auto& f) { f.Doc.DeleteSelectedNode(); }},
        {"add child, dialog cancelled", R"({"a":1})", {0}, [](auto& f) { f.Doc.AddChildNode(); }},
        {"paste unreadable text", "[1]", {}, [](auto& f) {
             f.Clipboard.Text = "not json";
             f.Doc.PasteAsChild();
         }},
        {"rename to the same name", R"({"a":1})", {0}, [](auto& f) { f.Doc.treeNewText(f.At({0}), 0, "a"); }},
        {"same value again", R"({"a":"12"})", {0}, [](auto& f) { f.Doc.treeNewText(f.At({0}), 2, "12"); }},
        {"clone zero times", "[1,2]", {0}, [](auto& f) {
             f.Dialogs.CloneResult = TModalResult::mrOk;
             f.Dialogs.CloneCount = 0;
             f.Doc.CloneNodeNTimes();
         }},
        {"unreadable edited text", "[1]", {}, [](auto& f) {
             f.View.Content = "[1,";
             f.Doc.TextEdited();
             f.Doc.SyncPages();
         }},
        {"expand, filter, copy", R"({"a":{"b":1}})", {0}, [](auto& f) {
             f.Doc.ExpandAllSelected();
             f.Doc.CollapseAllSelected();
             f.Doc.Filter().Text = "b";
             f.Doc.Filter().Active = true;
             f.Doc.ApplyFilterNow();
             f.Doc.CopyNode();
             f.Doc.CopyNodePath();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDocumentFixture f;
        f.Load(c.Document);
        f.Doc.Store().SetSelected(NodeAt(f.Doc, c.Select));
        if (c.Select.empty())
            f.Doc.Store().SetSelected(f.Doc.Store().RootNode());
        c.Command(f);
        EXPECT_EQ(f.Doc.History().StepCount(), 0u);
        EXPECT_EQ(f.Doc.UndoCaption(), "Undo");
    }
}

TEST(UndoHistory, ModifiedMarkFollowsTheSavedPoint)
{
    TDocumentFixture f;
    f.Load("[1,2,3]");
    f.Doc.History().MarkSaved();
    f.Select({0});
    f.Doc.DeleteSelectedNode();  // [2,3]
    f.Select({0});
    f.Doc.DeleteSelectedNode();  // [3]
    EXPECT_TRUE(f.Doc.Modified());
    f.Doc.MarkSaved();  // saved as [3]
    EXPECT_FALSE(f.Doc.Modified());
    ASSERT_TRUE(f.Doc.Undo());
    EXPECT_TRUE(f.Doc.Modified());
    ASSERT_TRUE(f.Doc.Redo());
    EXPECT_FALSE(f.Doc.Modified());
    ASSERT_TRUE(f.Doc.Undo());
    ASSERT_TRUE(f.Doc.Undo());
    EXPECT_TRUE(f.Doc.Modified());  // [1,2,3], not what the file holds
    // A new command after undoing drops the steps that led to the saved state: no undo or redo
    // reaches it any more.
    f.Select({2});
    f.Doc.DeleteSelectedNode();
    EXPECT_FALSE(f.Doc.CanRedo());
    while (f.Doc.Undo())
        EXPECT_TRUE(f.Doc.Modified());

    // A text saved as typed is the saved state once the tree has read it.
    f.Load("[1]");
    f.View.Content = "[1,2]";
    f.Doc.TextEdited();
    f.Doc.MarkSaved();
    ASSERT_TRUE(f.Doc.SyncPages());
    EXPECT_FALSE(f.Doc.Modified());
    ASSERT_TRUE(f.Doc.Undo());
    EXPECT_TRUE(f.Doc.Modified());
}

TEST(UndoHistory, LoadingAndUnrecordedChangesDropTheHistory)
{
    TDocumentFixture f;
    f.Load("[1,[2,3]]");
    f.Select({1});
    f.Doc.DeleteSelectedNode();
    ASSERT_EQ(f.Doc.History().StepCount(), 1u);
    f.Load("[4]");  // a load reads a new tree outside any step
    EXPECT_EQ(f.Doc.History().StepCount(), 0u);
    EXPECT_EQ(f.Doc.Filter().NodeCount, 2);
    EXPECT_EQ(f.Doc.Store().NodeCount(), 2u);  // the kept subtree was freed

    // A structural change no step recorded would make the steps wrong: they are dropped instead.
    f.Select({0});
    f.Doc.DuplicateNode();
    ASSERT_EQ(f.Doc.History().StepCount(), 1u);
    f.Doc.DeleteNodeChildren(f.Doc.Store().RootNode());
    EXPECT_EQ(f.Doc.History().StepCount(), 0u);
    EXPECT_FALSE(f.Doc.Undo());
    EXPECT_EQ(f.Text(), "[]");
}

// Kept nodes are out of every count and out of reach; back in the tree they get the filter as it is now.
TEST(UndoHistory, KeptNodesAreNotCountedAndTakeTheFilterOfTheirReturn)
{
    TDocumentFixture f;
    f.Load(R"({"a":{"x":"needle","y":"hay"},"b":"hay"})");
    f.Select({0});
    f.Doc.DeleteSelectedNode();
    EXPECT_EQ(f.Doc.Filter().NodeCount, 2);
    EXPECT_EQ(f.Doc.Store().NodeCount(), 5u);  // kept by the step, out of the tree
    EXPECT_EQ(f.WalkCount(), 2u);

    // A filter set while "a" was away: its members come back hidden or shown by it.
    f.Doc.Filter().Text = "needle";
    f.Doc.Filter().SearchFor = 2;
    f.Doc.Filter().Active = true;
    f.Doc.ApplyFilterNow();
    EXPECT_EQ(f.Doc.Filter().HiddenCount, 2);  // root and "b"
    ASSERT_TRUE(f.Doc.Undo());
    EXPECT_EQ(f.Doc.Filter().NodeCount, 5);
    EXPECT_TRUE(f.Doc.Store().Hidden(f.At({0})));
    EXPECT_FALSE(f.Doc.Store().Hidden(f.At({0, 0})));
    EXPECT_TRUE(f.Doc.Store().Hidden(f.At({0, 1})));
    EXPECT_EQ(f.Doc.Filter().HiddenCount, 4);

    // Hidden while kept, shown on return when the filter is off by then.
    ASSERT_TRUE(f.Doc.Redo());
    EXPECT_EQ(f.Doc.Filter().HiddenCount, 2);
    f.Doc.Filter().Active = false;
    f.Doc.ApplyFilterNow();
    ASSERT_TRUE(f.Doc.Undo());
    EXPECT_EQ(f.Doc.Filter().HiddenCount, 0);
    EXPECT_FALSE(f.Doc.Store().Hidden(f.At({0, 1})));
}

// The oldest steps go when the steps hold more than the cap; the newest always stays.
TEST(UndoHistory, OldestStepsGoBeyondTheCap)
{
    TDocumentFixture f;
    std::string doc = "[";
    for (int i = 0; i < 200; ++i)
        doc += std::string(i ? "," : "") + "\"" + std::string(1000, char('a' + i % 26)) + "\"";
    doc += "]";
    f.Load(doc);
    f.Doc.History().SetMemoryLimit(20000);
    const size_t before = f.Doc.Store().NodeCount();
    for (int i = 0; i < 50; ++i) {
        f.Select({0});
        f.Doc.DeleteSelectedNode();  // each step keeps a node with 1000 bytes
    }
    EXPECT_LT(f.Doc.History().StepCount(), 50u);
    EXPECT_GT(f.Doc.History().StepCount(), 1u);
    EXPECT_LE(f.Doc.History().MemoryUsage(), 20000u);
    // Dropped steps freed what they kept.
    EXPECT_EQ(f.Doc.Store().NodeCount(), before - 50 + f.Doc.History().StepCount());
    size_t undone = 0;
    while (f.Doc.Undo())
        ++undone;
    EXPECT_EQ(undone, f.Doc.History().StepCount());
    EXPECT_EQ(f.Doc.Store().ChildCount(f.Doc.Store().RootNode()), 150 + undone);
    EXPECT_TRUE(f.Doc.Modified());  // the saved state is out of reach

    // One step larger than the cap is still kept.
    f.Load(doc);
    f.Doc.History().SetMemoryLimit(1000);
    f.Doc.Store().SetSelected(f.Doc.Store().RootNode());
    f.Doc.DeleteNodeChildren(f.Doc.Store().RootNode());  // (unrecorded: drops nothing, there is nothing)
    f.Load(doc);
    f.Select({5});
    f.Doc.DeleteAllSiblingsAfterNode();
    EXPECT_EQ(f.Doc.History().StepCount(), 1u);
    ASSERT_TRUE(f.Doc.Undo());
    EXPECT_EQ(f.Doc.Store().ChildCount(f.Doc.Store().RootNode()), 200u);
}

// Moves and new child orders are undone too: the primitives later commands build on.
TEST(UndoHistory, MovesAndChildOrderAreUndone)
{
    TNodeStore store;
    TEditHistory history(store);
    const TNodeId root = store.AddChild(TNodeStore::Root(), jkArray);
    std::vector<TNodeId> kids;
    for (int i = 0; i < 5; ++i)
        kids.push_back(store.AddChild(root, jkNumber));
    const TNodeId inner = store.AddChild(kids[4], jkNull);
    {
        TEditStep step(history, "Move");
        store.MoveNode(kids[0], root, 4);   // 1 2 3 0 4 (the row counted before the move)
        store.MoveNode(inner, kids[1], 0);  // into another parent
        store.MoveAfter(kids[4], kids[1]);  // 1 4 2 3 0
    }
    {
        TEditStep step(history, "Sort");
        const std::vector<TNodeId> order{kids[0], kids[1], kids[2], kids[3], kids[4]};
        store.SetChildOrder(root, order);
    }
    const auto order = [&] { return std::vector<TNodeId>(store.Children(root).begin(), store.Children(root).end()); };
    EXPECT_EQ(order(), (std::vector<TNodeId>{kids[0], kids[1], kids[2], kids[3], kids[4]}));
    EXPECT_EQ(history.Undo(), root);
    EXPECT_EQ(order(), (std::vector<TNodeId>{kids[1], kids[4], kids[2], kids[3], kids[0]}));
    history.Undo();
    EXPECT_EQ(order(), kids);
    EXPECT_EQ(store.ParentOf(inner), kids[4]);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(store.RowOf(kids[i]), i);
    history.Redo();
    EXPECT_EQ(order(), (std::vector<TNodeId>{kids[1], kids[4], kids[2], kids[3], kids[0]}));
    EXPECT_EQ(store.ParentOf(inner), kids[1]);
}

// --- Random sequences -------------------------------------------------------------------------------

namespace {

std::vector<std::string> CorpusDirs()
{
    std::vector<std::string> dirs;
    if (const char* env = std::getenv("TREEBRACE_BENCH_DATA"))
        dirs.emplace_back(env);
    // The shared data folder beside the repository (a clone), or beside the folder of worktrees.
    dirs.push_back(std::string(TREEBRACE_TEST_DATA) + "/../../../shared/bench-data");
    dirs.push_back(std::string(TREEBRACE_TEST_DATA) + "/../../../../shared/bench-data");
    return dirs;
}

// Runs `count` random commands, undos and redos on a loaded document and checks every state against
// the model: the list of states the steps lead through, and the position in it.
void RunRandomSequence(const std::string& text, uint32_t seed, int count)
{
    TDocumentFixture f;
    f.Load(text);
    f.Doc.History().MarkSaved();
    TNodeStore& store = f.Doc.Store();
    std::mt19937 rng(seed);
    const auto chance = [&](int percent) { return int(rng() % 100) < percent; };

    std::vector<uint64_t> states{Fingerprint(store)};
    size_t position = 0;
    const std::string originalText = TextOrError(f.Doc);
    int nameCounter = 0;

    // A random node: down from the root node, mostly to a child.
    const auto pickNode = [&] {
        TNodeId node = store.RootNode();
        while (store.ChildCount(node) > 0 && chance(80))
            node = store.ChildAt(node, uint32_t(rng() % store.ChildCount(node)));
        return node;
    };
    const auto subtreeAtMost = [&](TNodeId node, size_t limit) {
        size_t n = 0;
        for (TNodeId m = node; m != NoNode && n <= limit; m = store.NextInTreeOrder(m, node))
            ++n;
        return n <= limit;
    };
    static const char* const kTypes[] = {"Object", "Array", "String", "Integer", "Float", "Bool", "Null"};
    static const char* const kValues[] = {"12", " -3 ", "2.5e3", "true", "false", "text", "", "1e400"};
    static const char* const kClips[] = {"[1,{\"k\":null}]", "{\"magic\": \"Branchly named object\",\n\"nm\": 5\n}",
                                         "\"s\"", "oops", "{\"a\":[[]],\"b\":{}}"};

    // The model follows what a command did: no step and no change, a new state after the current one
    // (the undone ones dropped), or the newest state changed by the deferred half of its command.
    struct TModelMark {
        uint64_t Before;
        size_t Steps;
        uint64_t Serial;
    };
    const auto markModel = [&] {
        // The current state is the model's (checked after every command): no walk needed.
        return TModelMark{states[position], f.Doc.History().DoneCount(), f.Doc.History().NewestSerial()};
    };
    const auto settle = [&](const TModelMark& mark) {
        const uint64_t after = Fingerprint(store);
        if (f.Doc.History().DoneCount() == mark.Steps && f.Doc.History().NewestSerial() == mark.Serial) {
            ASSERT_EQ(after, mark.Before) << "a change without a step";
        } else if (f.Doc.History().DoneCount() == mark.Steps) {
            states[position] = after;
        } else {
            ASSERT_EQ(f.Doc.History().DoneCount(), mark.Steps + 1);
            ASSERT_FALSE(f.Doc.CanRedo());
            ASSERT_TRUE(f.Doc.Modified());
            states.resize(position + 1);
            states.push_back(after);
            ++position;
        }
    };

    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE("command " + std::to_string(i) + " of seed " + std::to_string(seed));
        const int what = int(rng() % 100);
        if (what < 15 && f.Doc.CanUndo()) {
            ASSERT_TRUE(f.Doc.Undo());
            --position;
            ASSERT_EQ(Fingerprint(store), states[position]);
            ASSERT_EQ(f.Doc.Modified(), position != 0);
        } else if (what < 25 && f.Doc.CanRedo()) {
            ASSERT_TRUE(f.Doc.Redo());
            ++position;
            ASSERT_EQ(Fingerprint(store), states[position]);
        } else {
            // A deferred deletion left over from an earlier command runs now and then before the next.
            if (chance(20)) {
                const TModelMark mark = markModel();
                f.Doc.tmrDeleteNodeChildrenTimer();
                settle(mark);
            }
            const TModelMark mark = markModel();
            const int timers = f.MainThread.Posts;
            store.SetSelected(pickNode());
            const TNodeId node = store.Selected();
            f.Dialogs.ParentResult = chance(70) ? TModalResult::mrOk : TModalResult::mrCancel;
            f.Dialogs.ParentKind = chance(50) ? jkArray : jkObject;
            f.Dialogs.CloneResult = TModalResult::mrOk;
            f.Dialogs.CloneCount = int32_t(rng() % 3);
            TJsonEditorOptions options = f.Doc.Options();
            options.NamedObjectCopy = chance(50);
            f.Doc.SetOptions(options);
            switch (rng() % 16) {
            case 0: f.Doc.AddSiblingNode(); break;
            case 1: f.Doc.AddChildNode(); break;
            // Deletions of large parts would soon leave a corpus document too small to test much.
            case 2:
                if (subtreeAtMost(node, 5000))
                    f.Doc.DeleteSelectedNode();
                break;
            case 3:
                if (node == store.RootNode() || !subtreeAtMost(store.ParentOf(node), 5000))
                    break;
                if (chance(50))
                    f.Doc.DeleteAllSiblingsBeforeNode();
                else
                    f.Doc.DeleteAllSiblingsAfterNode();
                break;
            case 4:
                if (subtreeAtMost(node, 2000))
                    f.Doc.DuplicateNode();
                break;
            case 5:
                if (subtreeAtMost(node, 500))
                    f.Doc.CloneNodeNTimes();
                break;
            case 6: f.Doc.treeNewText(node, 0, "n" + std::to_string(nameCounter++)); break;
            case 7:
            case 8:
                if (subtreeAtMost(node, 5000))
                    f.Doc.treeNewText(node, 1, kTypes[rng() % 7]);
                break;
            case 9:
            case 10: f.Doc.treeNewText(node, 2, kValues[rng() % 8]); break;
            case 11:
                if (subtreeAtMost(node, 2000))
                    f.Doc.CutNode();
                break;
            case 12:
                if (chance(30))
                    f.Clipboard.Text = kClips[rng() % 5];
                f.Doc.PasteAsChild();
                break;
            case 13:
                if (chance(30))
                    f.Clipboard.Text = kClips[rng() % 5];
                f.Doc.PasteAsSibling();
                break;
            case 14:
                if (subtreeAtMost(node, 2000))
                    f.Doc.CopyNode();
                break;
            case 15:
                // The page "Text" now and then: shown up to date, its text changed, read back as one step.
                if (chance(10) && f.Doc.SyncPages() == false && !f.Doc.TreeChanged()) {
                    const std::string current = f.View.Content;
                    f.View.Content = chance(50) ? "[" + current + ",7]" : current + "junk";
                    f.Doc.TextEdited();
                    f.Doc.SyncPages();
                    if (f.Doc.TextChanged()) {
                        // Refused: the typing is undone in the text view, the tree is as it was.
                        f.View.Content = current;
                        f.Doc.SetTextChanged(false);
                        f.Doc.SetModified(position != 0);
                    }
                } else if (chance(10) && subtreeAtMost(store.RootNode(), 5000)) {
                    f.Clipboard.Text = chance(50) ? kClips[rng() % 5] : "[\"root pasted\"]";
                    f.Doc.PasteAsRoot();
                    if (f.Doc.TextChanged()) {  // refused: the text view holds the clipboard's text
                        f.Doc.SetTextChanged(false);
                        f.Doc.SetTreeChanged(true);
                        f.Doc.SetModified(position != 0);
                    }
                }
                break;
            }
            // The deferred deletion of a type change mostly runs at once, joining the command's step.
            if (f.MainThread.Posts != timers && chance(85))
                f.Doc.tmrDeleteNodeChildrenTimer();
            settle(mark);
        }
        if (i % 25 == 0)
            ASSERT_EQ(f.Doc.Filter().NodeCount, int32_t(f.WalkCount()));
    }
    {
        const TModelMark mark = markModel();
        f.Doc.tmrDeleteNodeChildrenTimer();
        settle(mark);
    }
    // The last state of the history, which redoing everything must give again.
    while (f.Doc.Redo()) {
    }
    const uint64_t finalState = Fingerprint(store);
    EXPECT_EQ(finalState, states.back());
    const std::string finalText = TextOrError(f.Doc);
    while (f.Doc.Undo()) {
    }
    EXPECT_EQ(f.Doc.History().DoneCount(), 0u);
    EXPECT_EQ(TextOrError(f.Doc), originalText);
    EXPECT_EQ(Fingerprint(store), states[0]);
    EXPECT_FALSE(f.Doc.Modified());
    while (f.Doc.Redo()) {
    }
    EXPECT_EQ(Fingerprint(store), finalState);
    EXPECT_EQ(TextOrError(f.Doc), finalText);
    EXPECT_EQ(f.Doc.Filter().NodeCount, int32_t(f.WalkCount()));
}

}  // namespace

TEST(UndoHistory, RandomCommandsAgreeWithTheModel)
{
    // A small document of every kind, many seeds: deep and shallow nodes are picked alike.
    const std::string small =
        R"({"a":[1,2.5,"x",true,null,{"b":[[],{}]}],"c":{"d":{"e":"f"}},"g":[0,[1,[2,[3]]]]})";
    for (uint32_t seed = 1; seed <= 20; ++seed)
        RunRandomSequence(small, seed, 300);
}

TEST(UndoHistory, RandomCommandsOnTheCorpus)
{
    int read = 0;
    for (const char* name : {"canada", "citm_catalog", "twitter"}) {
        std::string text;
        for (const std::string& dir : CorpusDirs())
            if (ReadFileBytes(dir + "/" + name + ".json", text).empty())
                break;
        if (text.empty())
            continue;
        SCOPED_TRACE(name);
        ++read;
        RunRandomSequence(text, 2026, 1000);
    }
    if (read == 0)
        GTEST_SKIP() << "no corpus found";
}

// Undoing or redoing a step of many changes replays it inside one update bracket, so that views
// settle once (the tree's rows are a list found by scans); a step of a few changes replays as is.
TEST(UndoHistory, AStepOfManyChangesReplaysInOneBracket)
{
    struct TBrackets : INodeStoreObserver {
        int Begun = 0;
        void UpdateBegun() override { ++Begun; }
    };
    TNodeStore store;
    const TNodeId root = store.AddChild(TNodeStore::Root(), jkArray);
    std::vector<TNodeId> items;
    for (int i = 0; i < 40; ++i)
        items.push_back(store.AddChild(root, jkNumber));
    TEditHistory history(store);
    {
        TEditStep step(history, "Renumber");
        for (size_t i = 0; i < items.size(); ++i)
            store.SetIntValue(items[i], int64_t(i) + 100);
    }
    {
        TEditStep step(history, "One");
        store.SetIntValue(items[0], 7);
    }
    TBrackets brackets;
    store.AddObserver(&brackets);
    history.Undo();  // "One": a single change
    EXPECT_EQ(brackets.Begun, 0);
    EXPECT_EQ(store.IntValue(items[0]), 100);
    history.Undo();  // "Renumber": 40 changes
    EXPECT_EQ(brackets.Begun, 1);
    EXPECT_EQ(store.IntValue(items[39]), 0);
    history.Redo();
    EXPECT_EQ(brackets.Begun, 2);
    EXPECT_EQ(store.IntValue(items[39]), 139);
    store.RemoveObserver(&brackets);
}

// Back at the saved point the document is the file: Save leaves the file's bytes as they were (its
// own layout, not the program's) and the page "Text" shows them, also after the page showed the
// edit. When the file is no longer what was read (another program wrote it) the text comes from the
// text view when that still holds it, else from the tree: the document, in the program's layout.
TEST(UndoHistory, AtTheSavedPointSaveKeepsTheFilesOwnText)
{
    const std::string original = "{ \"a\" : [ 1,  2 ],\n  \"b\":true }\n";
    const std::string compact = R"({"a":[1,2],"b":true})";
    const struct {
        const char* Name;
        bool ShowEditedText;  // the page "Text" showed the edited document before the undo
        bool ChangedOnDisk;   // another program wrote the file after the undo
        bool SaveElsewhere;   // Save As to a new file
        std::string Saved;
    } cases[] = {
        {"undo in the tree", false, false, false, original},
        {"undo after the text page showed the edit", true, false, false, original},
        {"save as", true, false, true, original},
        {"file changed on disk, the text view still holds the text", false, true, false, original},
        {"file changed on disk", true, true, false, compact},
        {"file changed on disk, save as", true, true, true, compact},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTempDir dir("undo-saved-point");
        const std::string path = dir.Write("doc.json", original);
        const std::string target = c.SaveElsewhere ? (dir.Path / "copy.json").string() : path;
        TDocumentFixture f;
        ASSERT_TRUE(f.Doc.LoadFile(path));
        f.Select({0, 0});
        f.Doc.DeleteSelectedNode();
        if (c.ShowEditedText) {
            f.Doc.SyncPages();
            EXPECT_EQ(f.View.Content, R"({"a":[2],"b":true})");
        }
        ASSERT_TRUE(f.Doc.Undo());
        EXPECT_FALSE(f.Doc.Modified());
        if (c.ChangedOnDisk) {
            // Same size, so only the stamp tells.
            std::string other = original;
            other.replace(other.find('1'), 1, "7");
            dir.Write("doc.json", other);
        }
        f.Doc.SyncPages();
        EXPECT_EQ(f.View.Content, c.ChangedOnDisk && c.ShowEditedText ? compact : original);
        ASSERT_TRUE(f.Doc.SaveFile(target, "caption")) << (f.Ui.Asked.empty() ? "" : f.Ui.Asked[0].Text);
        EXPECT_EQ(ReadAll(target), c.Saved);
        EXPECT_FALSE(f.Doc.Modified());
        // The file written is the saved point's from now on.
        f.Select({0, 0});
        f.Doc.DeleteSelectedNode();
        ASSERT_TRUE(f.Doc.Undo());
        ASSERT_TRUE(f.Doc.SaveFile(target, "caption"));
        EXPECT_EQ(ReadAll(target), c.Saved);
    }
}

// A file too large for the text view is written from the tree, unless the document is the file: an
// open and a save, or an undo back to it, leave its bytes as they were. Redo goes past it again.
TEST(UndoHistory, ALargeFileAtTheSavedPointKeepsItsBytes)
{
    const TTempDir dir("undo-saved-large");
    std::string original = "[\n";
    while (original.size() <= TJsonDocument::MaxTextViewLength)
        original += "  { \"name\" : \"row\",   \"value\" : 12 },\n";
    original += "  0\n]\n";
    const std::string path = dir.Write("large.json", original);
    TDocumentFixture f;
    ASSERT_TRUE(f.Doc.LoadFile(path));
    ASSERT_TRUE(f.Doc.TextTooLarge());
    ASSERT_TRUE(f.Doc.SaveFile(path, "caption"));
    EXPECT_TRUE(ReadAll(path) == original);

    f.Select({0});
    f.Doc.DeleteSelectedNode();
    ASSERT_TRUE(f.Doc.Undo());
    ASSERT_TRUE(f.Doc.SaveFile(path, "caption"));
    EXPECT_TRUE(ReadAll(path) == original);

    ASSERT_TRUE(f.Doc.Redo());
    ASSERT_TRUE(f.Doc.SaveFile(path, "caption"));
    const std::string edited = ReadAll(path);
    EXPECT_EQ(edited.rfind("[{\"name\":\"row\",\"value\":12},", 0), 0u);
    EXPECT_LT(edited.size(), original.size());
}
