// Opening and saving in steps, for jobs that run off the window's thread: the read that touches no
// document, its takeover, the save's three steps, progress and cancel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "DocumentFakes.h"
#include "TempDir.h"
#include "base/Progress.h"
#include "editor/io/NodeTreeReader.h"

namespace fs = std::filesystem;

namespace {

// An array of `count` small objects: about 30 bytes and 3 nodes each.
std::string ManyObjects(size_t count)
{
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) {
        if (i)
            text += ',';
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item\"}";
    }
    text += ']';
    return text;
}

}  // namespace

// The read runs where no document can be touched: everything it learns is in its answer, and the
// takeover on the window's thread gives what LoadFile gave, failures told the same way.
TEST(DocumentJobs, ReadThenAdoptIsLoadFile)
{
    TTempDir dir("document-jobs");
    const struct {
        const char* Name;
        std::string Bytes;
        bool Adopted;
        const char* Caption;  // of the one box told, nullptr for none
        bool TextChanged;
    } cases[] = {
        {"doc.json", "{\"a\": [1, 2]}", true, nullptr, false},
        {"broken.json", "[1,", true, "Text parsing failed", true},
        {"blank.json", "  \n", true, "Text parsing failed", true},
        {"empty.json", "", false, "Cannot read file", false},
        // Too large for the text view and not JSON: neither view could hold it, and saving would
        // write the old tree over the file, so it is not taken over at all.
        {"large-broken.json", [] { std::string t = ManyObjects(400000); t.pop_back(); return t; }(), false, "Text parsing failed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDocumentFixture f;
        f.Load("[\"old\"]");
        f.Doc.SetModified(true);
        const std::string path = dir.Write(c.Name, c.Bytes);
        TProgress progress;
        TLoadedDocument loaded = TJsonDocument::ReadDocumentFile(path, &progress);
        // Nothing of the document changed by the read.
        EXPECT_EQ(f.Text(), "[\"old\"]");
        EXPECT_TRUE(f.Doc.Modified());
        EXPECT_TRUE(f.Ui.Boxes.empty());

        EXPECT_EQ(f.Doc.AdoptLoadedDocument(loaded), c.Adopted);
        EXPECT_EQ(f.Doc.FileName(), path);
        ASSERT_EQ(f.Ui.Boxes.size(), c.Caption ? 1u : 0u);
        if (c.Caption)
            EXPECT_EQ(f.Ui.Boxes[0].Caption, c.Caption);
        if (!c.Adopted) {
            EXPECT_EQ(f.Text(), "[\"old\"]");
            continue;
        }
        EXPECT_FALSE(f.Doc.Modified());
        EXPECT_EQ(f.Doc.TextChanged(), c.TextChanged);
        EXPECT_EQ(f.View.Content, c.Bytes);
        EXPECT_EQ(progress.Done(), progress.Total());
        EXPECT_EQ(progress.Total(), 2 * c.Bytes.size());
        // A refused text leaves the old tree; an accepted one replaces it, counters and all.
        EXPECT_EQ(f.Text(), c.Caption ? "[\"old\"]" : "{\"a\":[1,2]}");
        EXPECT_EQ(size_t(f.Doc.Filter().NodeCount), f.WalkCount());
    }
}

// Reloading over a filtered tree of many nodes: the takeover replaces the counters, hidden ones
// included, without a walk over the old nodes, and the tree is whole and consistent afterwards.
TEST(DocumentJobs, AdoptionOverAFilteredTreeKeepsTheCounters)
{
    TTempDir dir("document-jobs");
    TDocumentFixture f;
    f.Load(ManyObjects(1000));
    TFilterControls controls;
    controls.Text = "999";
    ReadFilterControls(controls, f.Doc.Filter());
    f.Doc.ApplyFilterNow();
    ASSERT_GT(f.Doc.Filter().HiddenCount, 0);
    const std::string path = dir.Write("many.json", ManyObjects(3000));
    ReadFilterControls(TFilterControls{}, f.Doc.Filter());
    TLoadedDocument loaded = TJsonDocument::ReadDocumentFile(path, nullptr);
    ASSERT_TRUE(f.Doc.AdoptLoadedDocument(loaded));
    EXPECT_EQ(f.Doc.Filter().HiddenCount, 0);
    EXPECT_EQ(size_t(f.Doc.Filter().NodeCount), f.WalkCount());
    EXPECT_EQ(f.WalkCount(), 1 + 3000 * 3u);
    EXPECT_EQ(f.Text(), ManyObjects(3000));
    EXPECT_EQ(f.Doc.Store().ExpandedCount(), 0u);  // too many rows for the expansion budget
    // The count of expanded nodes a view relies on to stop its walk early is exact.
    f.Doc.Store().SetExpanded(f.At({}), true);
    f.Doc.Store().SetExpanded(f.At({7}), true);
    f.Doc.Store().SetExpanded(f.At({7}), true);
    f.Doc.Store().SetExpanded(f.At({8}), true);
    f.Doc.Store().DeleteNode(f.At({8}));
    size_t expanded = 0;
    const TNodeStore& store = f.Doc.Store();
    for (TNodeId n = store.RootNode(); n != NoNode; n = store.NextInTreeOrder(n))
        expanded += store.Expanded(n);
    EXPECT_EQ(expanded, 2u);
    EXPECT_EQ(store.ExpandedCount(), expanded);
    // Every node is part of the tree: editing one marks the document.
    f.Doc.SetModified(false);
    f.Doc.treeNewText(f.At({2998, 1}), 2, "last");
    EXPECT_TRUE(f.Doc.Modified());
    EXPECT_TRUE(f.Doc.Store().IsAttached(f.At({2998, 1})));
}

// A cancelled read stops with ECancelled, whether it is still reading the file or already parsing,
// and leaves no node behind.
TEST(DocumentJobs, CancelledReadLeavesNothing)
{
    TTempDir dir("document-jobs");
    const std::string text = ManyObjects(40000);  // over a MB: several progress steps of the reader
    const std::string path = dir.Write("big.json", text);
    {
        TProgress progress;
        progress.Cancel();
        EXPECT_THROW((void)TJsonDocument::ReadDocumentFile(path, &progress), ECancelled);
    }
    // The same with the text scanned on one thread and on two.
    for (const TReaderThreads threads : {TReaderThreads::One, TReaderThreads::Two}) {
        {
            TNodeStore store;
            TProgress progress;
            progress.Cancel();
            EXPECT_THROW((void)ReadJsonIntoStore(store, text, "root", &progress, 0, threads), ECancelled);
            EXPECT_EQ(store.NodeCount(), 0u);
        }
        {
            // The reader tells its position in steps, not per value, and reaches the end.
            TNodeStore store;
            TProgress progress;
            const TNodeId top = ReadJsonIntoStore(store, text, "root", &progress, 100, threads);
            EXPECT_NE(top, NoNode);
            EXPECT_GE(progress.Done(), 100 + text.size() - kJsonProgressStep);
            EXPECT_LE(progress.Done(), 100 + text.size());
        }
    }
}

// The save in steps: the job is prepared on the window's thread, written elsewhere, and finished on the
// window's thread. A cancel leaves the old file whole and the document modified and nameless.
TEST(DocumentJobs, SaveInStepsAndCancel)
{
    TTempDir dir("document-jobs");
    TDocumentFixture f;
    f.Load("[1]");
    f.Doc.treeNewText(f.At({0}), 2, "2");
    const std::string path = dir.Write("saved.json", "old bytes");

    TSaveJob job = f.Doc.PrepareSave(path, "Window");
    EXPECT_TRUE(job.Generate);
    TProgress cancelled;
    cancelled.Cancel();
    const TSaveResult stopped = TJsonDocument::WriteSave(job, &cancelled);
    EXPECT_TRUE(stopped.Cancelled);
    EXPECT_EQ(f.Doc.FinishSave(job, stopped), TSaveOutcome::Cancelled);
    EXPECT_EQ(ReadAll(path), "old bytes");
    EXPECT_TRUE(f.Doc.Modified());
    EXPECT_TRUE(f.Ui.Boxes.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path), fs::directory_iterator()), 1);  // no temporary left

    TProgress progress;
    const TSaveResult written = TJsonDocument::WriteSave(job, &progress);
    EXPECT_TRUE(written.Written);
    EXPECT_EQ(progress.Done(), progress.Total());
    EXPECT_EQ(f.Doc.FinishSave(job, written), TSaveOutcome::Saved);
    EXPECT_EQ(ReadAll(path), "[2]");
    EXPECT_FALSE(f.Doc.Modified());
    EXPECT_EQ(f.Doc.FileName(), path);

    // The progress counts the nodes of the tree, not those a deletion left to the undo history.
    f.Load(R"([1, [2, [3]], 4])");
    f.Select({1});
    f.Doc.DeleteSelectedNode();
    const TSaveJob afterDelete = f.Doc.PrepareSave(path, "Window");
    TProgress counted;
    ASSERT_TRUE(TJsonDocument::WriteSave(afterDelete, &counted).Written);
    EXPECT_EQ(counted.Total(), 3u);
    EXPECT_EQ(counted.Done(), counted.Total());
    EXPECT_EQ(ReadAll(path), "[1,4]");

    // The text view's own text is taken as it stands when the job is prepared.
    f.Load("[3]");
    f.View.Content = "[3, \"typed\"]";
    f.Doc.TextEdited();
    job = f.Doc.PrepareSave(path, "Window");
    EXPECT_FALSE(job.Generate);
    f.View.Content = "changed later";
    EXPECT_EQ(f.Doc.FinishSave(job, TJsonDocument::WriteSave(job, nullptr)), TSaveOutcome::Saved);
    EXPECT_EQ(ReadAll(path), "[3, \"typed\"]");
}

// A tree whose text cannot go into the text view is not generated when the page "Text" is shown:
// the placeholder comes at once, and saving generates the text from the tree.
TEST(DocumentJobs, PageChangeDoesNotGenerateTextTooLargeForTheView)
{
    TDocumentFixture f;
    f.Load("[\"x\"]");
    f.Doc.treeNewText(f.At({0}), 2, std::string(TJsonDocument::MaxTextViewLength, 'x'));
    ASSERT_TRUE(f.Doc.TreeChanged());
    EXPECT_TRUE(f.Doc.TreeTextSurelyTooLarge());
    f.Log.Lines.clear();
    EXPECT_TRUE(f.Doc.BringTextUpToDate());
    EXPECT_TRUE(f.Doc.TextTooLarge());
    EXPECT_TRUE(f.View.ReadOnly);
    EXPECT_FALSE(f.Doc.TreeChanged());
    for (const std::string& line : f.Log.Lines)
        EXPECT_NE(line, "GetNodeJsonText start");
    EXPECT_EQ(f.Doc.GetJsonText().size(), TJsonDocument::MaxTextViewLength + 4);

    // Just below the limit the text is generated and shown.
    f.Doc.treeNewText(f.At({0}), 2, std::string(TJsonDocument::MaxTextViewLength - 4, 'x'));
    EXPECT_FALSE(f.Doc.TreeTextSurelyTooLarge());
    EXPECT_TRUE(f.Doc.BringTextUpToDate());
    EXPECT_FALSE(f.Doc.TextTooLarge());
    EXPECT_EQ(f.View.Content.size(), TJsonDocument::MaxTextViewLength);
}
