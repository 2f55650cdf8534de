// Opening and saving in steps, for jobs that run off the window's thread: the read that touches no
// document, its takeover, the save's three steps, progress and cancel; then the jobs themselves
// (TDocumentJobs) with a window's thread the test turns by hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DocumentFakes.h"
#include "TempDir.h"
#include "base/Progress.h"
#include "editor/io/NodeTreeReader.h"
#include "editor/query/JsonPath.h"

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
        EXPECT_TRUE(f.Ui.Asked.empty());

        EXPECT_EQ(f.Doc.AdoptLoadedDocument(loaded), c.Adopted);
        EXPECT_EQ(f.Doc.FileName(), path);
        ASSERT_EQ(f.Ui.Asked.size(), c.Caption ? 1u : 0u);
        if (c.Caption)
            EXPECT_EQ(f.Ui.Asked[0].Caption, c.Caption);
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
    EXPECT_TRUE(f.Ui.Asked.empty());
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

// --- The jobs: at once or on the worker, ended on the window's thread --------------------------------

namespace {

// Every notice of the jobs as a line, the busy steps apart.
class TRecordingJobView : public IJobView {
public:
    void JobStarted(TJobKind kind, bool onWorker) override
    {
        Notices.push_back("started " + Name(kind) + (onWorker ? " worker" : " inline"));
    }
    void JobStopped(TJobKind kind) override { Notices.push_back("stopped " + Name(kind)); }
    void JobEnded(TJobKind kind, TJobEnd end, const std::string& failure) override
    {
        Notices.push_back("ended " + Name(kind) + " " + Name(end) + failure);
    }
    void BusyBegins(bool) override { ++Busy; }
    void BusyEnds() override { --Busy; }
    void OfferRows(TVisibleRows&& rows) override
    {
        Notices.push_back("offer");
        Offered.clear();
        for (size_t r = 0; r < rows.Size(); ++r)
            Offered.emplace_back(rows.NodeAt(r), rows.DepthAt(r));
    }
    void DropOfferedRows() override { Notices.push_back("drop"); }

    static std::string Name(TJobKind kind)
    {
        static const char* const Names[] = {"None", "Open", "Reload", "Save", "Filter", "Query"};
        return Names[int(kind)];
    }
    static std::string Name(TJobEnd end)
    {
        static const char* const Names[] = {"Done", "Failed", "Cancelled"};
        return Names[int(end)];
    }
    std::vector<std::string> Notices;
    std::vector<std::pair<TNodeId, uint32_t>> Offered;
    int Busy = 0;
};

// Counts what the store tells its observers about flags.
struct TFlagNotices : INodeStoreObserver {
    void NodeFlagsChanged(TNodeId) override { ++Count; }
    void FlagsChangedAtOnce(bool) override { ++Count; }
    void FlagsChangedInBracket() override { ++Count; }
    int Count = 0;
};

// The limits for one test: every job on the worker (or every one at once), the worker held at its
// start while Hold is set and its job not cancelled; all as they were afterwards.
struct TJobLimits {
    inline static std::atomic<bool> Hold{false};
    explicit TJobLimits(bool onWorker)
    {
        const uint64_t limit = onWorker ? 0 : UINT64_MAX;
        TDocumentJobs::InlineLoadBytes = limit;
        TDocumentJobs::InlineSaveNodes = limit;
        TDocumentJobs::InlineFilterNodes = limit;
        TDocumentJobs::InlineQueryNodes = limit;
        TDocumentJobs::BeforeJobForTests = [](TProgress& progress) {
            while (Hold && !progress.Cancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
    ~TJobLimits()
    {
        Hold = false;
        TDocumentJobs::InlineLoadBytes = Saved.LoadBytes;
        TDocumentJobs::InlineSaveNodes = Saved.SaveNodes;
        TDocumentJobs::InlineFilterNodes = Saved.FilterNodes;
        TDocumentJobs::InlineQueryNodes = Saved.QueryNodes;
        TDocumentJobs::FilterMarksPerTurn = Saved.PerTurn;
        TDocumentJobs::BeforeJobForTests = nullptr;
    }
    struct {
        uint64_t LoadBytes = TDocumentJobs::InlineLoadBytes;
        uint64_t SaveNodes = TDocumentJobs::InlineSaveNodes;
        uint64_t FilterNodes = TDocumentJobs::InlineFilterNodes;
        uint64_t QueryNodes = TDocumentJobs::InlineQueryNodes;
        size_t PerTurn = TDocumentJobs::FilterMarksPerTurn;
    } Saved;
};

// The fixture with its jobs watched, and the ends of the jobs' `done` recorded.
struct TJobsFixture : TDocumentFixture {
    TRecordingJobView JobView;
    std::vector<TJobEnd> Ends;
    TJobsFixture() { Doc.Jobs().SetView(&JobView); }
    TDocumentJobs& Jobs() { return Doc.Jobs(); }
    TJobDone Done()
    {
        return [this](TJobEnd end, const std::string&) {
            EXPECT_FALSE(Jobs().Busy());  // the job is over when its `done` runs
            Ends.push_back(end);
            JobView.Notices.push_back("done");
        };
    }
    bool RunUntilIdle() { return MainThread.RunUntil([this] { return !Jobs().Busy(); }); }
    void SetFilterText(const std::string& text)
    {
        TFilterControls controls;
        controls.Text = text;
        ReadFilterControls(controls, Doc.Filter());
    }
    size_t HiddenNodes() const
    {
        size_t count = 0;
        const TNodeStore& store = Doc.Store();
        for (TNodeId n = store.NextInTreeOrder(TNodeStore::Root()); n != NoNode; n = store.NextInTreeOrder(n))
            count += store.Hidden(n) ? 1 : 0;
        return count;
    }
    std::vector<std::pair<TNodeId, uint32_t>> BuiltRows() const
    {
        TVisibleRows rows;
        rows.Build(Doc.Store());
        std::vector<std::pair<TNodeId, uint32_t>> out;
        for (size_t r = 0; r < rows.Size(); ++r)
            out.emplace_back(rows.NodeAt(r), rows.DepthAt(r));
        return out;
    }
};

const char* const FilterDocument = R"({"alpha": 1, "b": {"alpha2": true, "c": [null, "x"]}, "d": [1, 2]})";

}  // namespace

// The limits decide: at or under them a job is done before its call returns, over them it runs on the
// worker, the document busy, and ends on a later turn of the window's thread. The notices come in
// the order the view needs (unlocked before the result is taken over, the rows offered around the
// marks), `done` last, and the result is the same either way.
TEST(DocumentJobsRun, AtOnceOrOnTheWorkerByTheLimits)
{
    TTempDir dir("document-jobs-run");
    for (const bool onWorker : {false, true}) {
        for (const TJobKind kind : {TJobKind::Open, TJobKind::Save, TJobKind::Filter}) {
            SCOPED_TRACE(TRecordingJobView::Name(kind) + (onWorker ? " worker" : " inline"));
            TJobLimits limits(onWorker);
            TJobsFixture f;
            const std::string path = dir.Write("job.json", "[\"alpha\", 2]");
            if (kind != TJobKind::Open)
                f.Load(FilterDocument);
            if (kind == TJobKind::Open) {
                f.Jobs().StartLoad(path, kind, f.Done());
            } else if (kind == TJobKind::Save) {
                f.Doc.treeNewText(f.At({0}), 2, "7");
                f.Jobs().StartSave(path, "Window", f.Done());
            } else {
                f.SetFilterText("alpha");
                EXPECT_TRUE(f.Jobs().StartFilter());
            }
            const std::string name = TRecordingJobView::Name(kind);
            std::vector<std::string> expected;
            if (onWorker) {
                EXPECT_TRUE(f.Jobs().Busy());
                EXPECT_EQ(f.Jobs().Kind(), kind);
                EXPECT_NE(f.Jobs().Progress(), nullptr);
                EXPECT_EQ(f.Jobs().JobFilter() != nullptr, kind == TJobKind::Filter);
                EXPECT_EQ(f.JobView.Notices, std::vector<std::string>{"started " + name + " worker"});
                ASSERT_TRUE(f.RunUntilIdle());
                expected = {"started " + name + " worker", "stopped " + name};
                if (kind == TJobKind::Filter)
                    expected.insert(expected.end(), {"offer", "drop"});
            } else {
                EXPECT_FALSE(f.Jobs().Busy());
                expected = {"started " + name + " inline"};
            }
            expected.push_back("ended " + name + " Done");
            if (kind != TJobKind::Filter)
                expected.push_back("done");
            EXPECT_EQ(f.JobView.Notices, expected);
            EXPECT_EQ(f.JobView.Busy, 0);
            EXPECT_EQ(f.Jobs().Progress(), nullptr);
            if (kind == TJobKind::Open) {
                EXPECT_EQ(f.Text(), "[\"alpha\",2]");
                EXPECT_EQ(f.Doc.FileName(), path);
                EXPECT_FALSE(f.Doc.Modified());
            } else if (kind == TJobKind::Save) {
                EXPECT_EQ(ReadAll(path), R"({"alpha":7,"b":{"alpha2":true,"c":[null,"x"]},"d":[1,2]})");
                EXPECT_FALSE(f.Doc.Modified());
            } else {
                EXPECT_EQ(f.HiddenNodes(), 8u);
                EXPECT_EQ(f.Doc.Filter().HiddenCount, 8);
                if (onWorker) {
                    EXPECT_EQ(f.JobView.Offered, f.BuiltRows());  // the rows the worker built are the store's
                }
            }
            // Nothing more comes: the end is posted once.
            EXPECT_EQ(f.MainThread.Pending(), 0u);
        }
    }
}

// A cancelled reload keeps the document as it was, edits and modified mark included; a cancelled save
// leaves the old bytes, no temporary and the modified mark; a cancelled open leaves the document empty
// under the file's name. Let through, each does its work.
TEST(DocumentJobsRun, CancelKeepsTheDocumentAndTheFile)
{
    TTempDir dir("document-jobs-run");
    TJobLimits limits(true);
    const std::string path = dir.Write("r.json", "[1]");
    TJobsFixture f;
    f.Jobs().StartLoad(path, TJobKind::Open, f.Done());
    ASSERT_TRUE(f.RunUntilIdle());
    f.Doc.treeNewText(f.At({0}), 2, "5");
    ASSERT_TRUE(f.Doc.Modified());
    dir.Write("r.json", "[2, 3]");

    TJobLimits::Hold = true;
    f.Jobs().StartLoad(path, TJobKind::Reload, f.Done());
    EXPECT_EQ(f.Jobs().Kind(), TJobKind::Reload);
    f.Jobs().Cancel();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.Ends.back(), TJobEnd::Cancelled);
    EXPECT_EQ(f.Text(), "[5]");
    EXPECT_TRUE(f.Doc.Modified());

    f.Jobs().StartSave(path, "Window", f.Done());
    EXPECT_EQ(f.Jobs().Kind(), TJobKind::Save);
    f.Jobs().Cancel();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.Ends.back(), TJobEnd::Cancelled);
    EXPECT_EQ(ReadAll(path), "[2, 3]");
    EXPECT_TRUE(f.Doc.Modified());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path), fs::directory_iterator()), 1);  // no temporary
    EXPECT_TRUE(f.Ui.Asked.empty());

    TJobLimits::Hold = false;
    f.Jobs().StartLoad(path, TJobKind::Reload, f.Done());
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.Ends.back(), TJobEnd::Done);
    EXPECT_EQ(f.Text(), "[2,3]");
    EXPECT_FALSE(f.Doc.Modified());

    TJobsFixture opened;
    TJobLimits::Hold = true;
    opened.Jobs().StartLoad(path, TJobKind::Open, opened.Done());
    EXPECT_EQ(opened.Doc.FileName(), path);  // opening the same file again finds this document
    opened.Jobs().Cancel();
    ASSERT_TRUE(opened.RunUntilIdle());
    EXPECT_EQ(opened.Ends, std::vector<TJobEnd>{TJobEnd::Cancelled});
    EXPECT_EQ(opened.Doc.Store().NodeCount(), 0u);

    // A file the worker cannot read is told as before, and the job fails.
    TJobsFixture failed;
    TJobLimits::Hold = false;
    const std::string folder = (dir.Path / "folder.json").string();
    fs::create_directories(folder);
    failed.Jobs().StartLoad(folder, TJobKind::Open, failed.Done());
    EXPECT_FALSE(failed.Jobs().Busy());  // not a regular file: refused at once
    ASSERT_EQ(failed.Ui.Asked.size(), 1u);
    EXPECT_EQ(failed.Ui.Asked[0].Caption, "Cannot read file");
    EXPECT_EQ(failed.Ends, std::vector<TJobEnd>{TJobEnd::Failed});

    // Dropped (its view going): no notice, no `done`, and its posted end does nothing.
    TJobLimits::Hold = true;
    const size_t notices = f.JobView.Notices.size();
    const size_t ends = f.Ends.size();
    f.Jobs().StartLoad(path, TJobKind::Reload, f.Done());
    f.Jobs().Abandon();
    EXPECT_FALSE(f.Jobs().Busy());
    while (f.MainThread.RunOne()) {
    }
    EXPECT_EQ(f.JobView.Notices.size(), notices + 1);  // "started" only
    EXPECT_EQ(f.Ends.size(), ends);
    EXPECT_EQ(f.Text(), "[2,3]");
}

// A long list of marks is set over several turns of the event loop, one part per turn, the job running
// and nothing told until the last part, which tells the observers once. A change of the store
// meanwhile, or a new filter, gets the whole list set first, so the marks are always those of one
// filter. The end is the same as setting them at once.
TEST(DocumentJobsRun, FilterMarksSetInParts)
{
    TJobLimits limits(true);
    TDocumentJobs::FilterMarksPerTurn = 1;
    TJobsFixture f;
    f.Load(FilterDocument);
    TNodeStore& store = f.Doc.Store();
    TFlagNotices told;
    store.AddObserver(&told);

    // Half set, then a change of the store: the rest goes in first.
    f.SetFilterText("alpha");
    ASSERT_TRUE(f.Jobs().StartFilter());
    ASSERT_TRUE(f.MainThread.WaitAndRunOne());  // the worker's end: the first part
    EXPECT_EQ(f.HiddenNodes(), 1u);
    ASSERT_TRUE(f.MainThread.RunOne());
    EXPECT_EQ(f.HiddenNodes(), 2u);
    EXPECT_EQ(f.MainThread.Pending(), 1u);  // the next part only
    EXPECT_TRUE(f.Jobs().Busy());
    EXPECT_EQ(told.Count, 0);
    store.SetExpanded(store.RootNode(), store.Expanded(store.RootNode()));  // a flags-only no-op does not count
    store.SetSelected(NoNode);
    EXPECT_EQ(f.HiddenNodes(), 2u);
    const TNodeId d = store.ChildAt(store.RootNode(), 2);
    store.SetIntValue(store.ChildAt(d, 0), 7);  // a change: the marks are all set before it
    EXPECT_EQ(f.HiddenNodes(), 8u);
    EXPECT_EQ(f.Doc.Filter().HiddenCount, 8);
    EXPECT_EQ(told.Count, 1);
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(told.Count, 1);
    EXPECT_EQ(f.JobView.Notices.back(), "ended Filter Done");
    EXPECT_EQ(f.JobView.Offered, f.BuiltRows());
    EXPECT_EQ(f.JobView.Offered.size(), 2u);

    // Half cleared, then a new filter: the clear is set whole, then the new one runs.
    f.SetFilterText("");
    ASSERT_TRUE(f.Jobs().StartFilter());
    ASSERT_TRUE(f.MainThread.WaitAndRunOne());
    EXPECT_EQ(f.HiddenNodes(), 7u);
    f.SetFilterText("alpha2");
    told.Count = 0;
    ASSERT_TRUE(f.Jobs().StartFilter());
    EXPECT_EQ(f.HiddenNodes(), 0u);
    EXPECT_EQ(told.Count, 1);
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.HiddenNodes(), 9u);
    EXPECT_EQ(f.Doc.Filter().HiddenCount, 9);
    EXPECT_EQ(f.JobView.Offered, f.BuiltRows());
    EXPECT_FALSE(f.Jobs().FilterNotApplied());

    // Left to finish by itself: one change a turn, the last turn setting the last one and telling once.
    f.SetFilterText("");
    told.Count = 0;
    ASSERT_TRUE(f.Jobs().StartFilter());
    int turns = 0;
    while (f.Jobs().Busy()) {
        ASSERT_TRUE(f.MainThread.WaitAndRunOne());
        ++turns;
        if (f.Jobs().Busy()) {
            EXPECT_EQ(f.HiddenNodes(), size_t(9 - turns));
        }
    }
    EXPECT_EQ(turns, 9);
    EXPECT_EQ(told.Count, 1);
    EXPECT_EQ(f.HiddenNodes(), 0u);
    EXPECT_EQ(f.JobView.Offered, f.BuiltRows());
    EXPECT_EQ(f.JobView.Offered.size(), 10u);
    store.RemoveObserver(&told);
}

// A filter job stopped before its marks are set (Cancel, a clear, a change of the store through its
// gate) leaves the marks from before; the count then follows the marks, not the filter's fields.
TEST(DocumentJobsRun, FilterJobStoppedLeavesTheMarks)
{
    TJobLimits limits(true);
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        TJobsFixture f;
        f.Load(FilterDocument);
        TNodeStore& store = f.Doc.Store();
        TJobLimits::Hold = true;
        f.SetFilterText("alpha");
        ASSERT_TRUE(f.Jobs().StartFilter());
        // Typing on starts the job again.
        f.SetFilterText("alpha2");
        ASSERT_TRUE(f.Jobs().StartFilter());
        EXPECT_EQ(f.Jobs().Kind(), TJobKind::Filter);
        ASSERT_NE(f.Jobs().JobFilter(), nullptr);
        EXPECT_TRUE(f.Jobs().JobFilter()->Active);
        if (way == 0) {
            f.Jobs().Cancel();
        } else if (way == 1) {
            f.SetFilterText("");
            ASSERT_TRUE(f.Jobs().StartFilter());  // the job dropped, then nothing to clear
        } else {
            store.SetExpanded(store.RootNode(), !store.Expanded(store.RootNode()));  // the gate stops the worker
        }
        ASSERT_TRUE(f.RunUntilIdle());
        EXPECT_EQ(f.HiddenNodes(), 0u);
        EXPECT_EQ(f.Doc.Filter().HiddenCount, 0);
        EXPECT_EQ(f.JobView.Notices.back(), "ended Filter Cancelled");
        EXPECT_EQ(f.Jobs().FilterNotApplied(), way != 1);
        EXPECT_EQ(f.Doc.Filter().Active, way != 1);
        // A load or save running: the filter waits, nothing done.
        f.Doc.SetTreeChanged(true);  // the text is generated from the tree: a job for the worker
        f.Jobs().StartSave("/nonexistent/x.json", "Window", {});
        ASSERT_TRUE(f.Jobs().Busy());
        EXPECT_FALSE(f.Jobs().StartFilter());
        EXPECT_EQ(f.Jobs().Kind(), TJobKind::Save);
        f.Jobs().Cancel();
        ASSERT_TRUE(f.RunUntilIdle());
    }
}

// The children of a node turned scalar go on a later turn, once no job runs: a job running when the
// turn comes keeps them until it ends, and the deletion comes back after it.
TEST(DocumentJobsRun, DeferredDeletionWaitsForAJob)
{
    TTempDir dir("document-jobs-run");
    TJobLimits limits(true);
    TJobsFixture f;
    f.Load(R"({"o":{"a":1,"b":[2]},"p":[3]})");
    const TNodeId o = f.At({0});
    f.Doc.treeNewText(o, 1, "String");
    EXPECT_EQ(f.MainThread.Posts, 1);
    EXPECT_EQ(f.Doc.Store().ChildCount(o), 2u);  // not inside the commit
    ASSERT_TRUE(f.MainThread.RunOne());
    EXPECT_EQ(f.Doc.Store().ChildCount(o), 0u);
    EXPECT_EQ(f.View.DeletionsRan, 1);
    EXPECT_EQ(f.Doc.UndoCaption(), "Undo Change type");

    const TNodeId p = f.At({1});
    f.Doc.treeNewText(p, 1, "Null");
    TJobLimits::Hold = true;
    f.Jobs().StartSave(dir.Write("d.json", "[]"), "Window", f.Done());
    ASSERT_TRUE(f.Jobs().Busy());
    ASSERT_TRUE(f.MainThread.RunOne());  // the deletion's turn: the job runs, it waits
    EXPECT_EQ(f.Doc.Store().ChildCount(p), 1u);
    EXPECT_EQ(f.View.DeletionsRan, 1);
    TJobLimits::Hold = false;
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.Doc.Store().ChildCount(p), 1u);  // not within the job's end either
    ASSERT_TRUE(f.MainThread.RunUntil([&] { return f.View.DeletionsRan == 2; }));
    EXPECT_EQ(f.Doc.Store().ChildCount(p), 0u);
    EXPECT_EQ(f.MainThread.Pending(), 0u);
    // One step: the type change and its deletion undo together.
    ASSERT_TRUE(f.Doc.Undo());
    EXPECT_EQ(f.Doc.Store().ChildCount(p), 1u);
    EXPECT_EQ(f.Text(), R"({"o":"","p":[3]})");
}

// A tab-indented text too large to write is offered in the compact layout; agreed to, the save runs
// again in that layout, at once or on the worker as the first run did, and ends once. The program's
// own write of the document's file is bracketed each time.
TEST(DocumentJobsRun, CompactLayoutRetried)
{
    TTempDir dir("document-jobs-run");
    const size_t depth = 20000;
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    for (const bool onWorker : {false, true}) {
        SCOPED_TRACE(onWorker);
        TJobLimits limits(onWorker);
        struct TWrites : TRecordingJobView {
            void OwnFileWriteBegins() override { Notices.push_back("write"); }
            void OwnFileWriteEnds(bool written) override { Notices.push_back(written ? "written" : "not written"); }
        } view;
        TJobsFixture f;
        f.Doc.Jobs().SetView(&view);
        const std::string path = dir.Write("deep.json", text);
        f.Jobs().StartLoad(path, TJobKind::Open, f.Done());
        ASSERT_TRUE(f.RunUntilIdle());
        TJsonEditorOptions options = f.Doc.Options();
        options.GenerateFormatted = true;
        f.Doc.SetOptions(options);
        f.Doc.SetTreeChanged(true);
        dir.Write("deep.json", "old");
        view.Notices.clear();
        f.Ui.Answers = {TModalResult::mrYes};
        f.Jobs().StartSave(path, "Window", f.Done());
        ASSERT_TRUE(f.RunUntilIdle());
        const std::string how = onWorker ? " worker" : " inline";
        std::vector<std::string> expected = {"write", "started Save" + how};
        if (onWorker)
            expected.push_back("stopped Save");
        expected.insert(expected.end(), {"not written", "write", "started Save" + how});
        if (onWorker)
            expected.push_back("stopped Save");
        expected.insert(expected.end(), {"written", "ended Save Done"});
        EXPECT_EQ(view.Notices, expected);
        EXPECT_EQ(f.Ends, (std::vector<TJobEnd>{TJobEnd::Done, TJobEnd::Done}));  // the open's, the save's once
        ASSERT_EQ(f.Ui.Asked.size(), 1u);
        EXPECT_EQ(f.Ui.Asked[0].Type, TMsgDlgType::mtConfirmation);
        EXPECT_EQ(ReadAll(path), text);
        EXPECT_FALSE(f.Doc.Modified());
        EXPECT_TRUE(f.Doc.Options().GenerateFormatted);  // the setting is left as it was
    }
}

// A query runs at once or on the worker with the same results; Cancel, a change of the store (the
// gate) and a newer query each end it with Cancelled and no results. Showing only the results hides
// every other node but their ancestors, and the filter's count follows.
TEST(DocumentJobsRun, QueryOnTheWorkerAndShowOnlyResults)
{
    for (const bool onWorker : {false, true}) {
        SCOPED_TRACE(onWorker);
        TJobLimits limits(onWorker);
        TJobsFixture f;
        f.Load(FilterDocument);
        auto query = std::make_shared<TJsonPath>();
        TJsonPathError error;
        ASSERT_TRUE(query->Compile("$..[?@ == 'x' || @ == 2]", error));
        std::vector<TNodeId> results;
        std::vector<TJobEnd> ends;
        const auto done = [&](TJobEnd end, std::vector<TNodeId>&& nodes) {
            ends.push_back(end);
            results = std::move(nodes);
        };
        ASSERT_TRUE(f.Jobs().StartQuery(query, done));
        EXPECT_EQ(f.Jobs().Busy(), onWorker);
        ASSERT_TRUE(f.RunUntilIdle());
        ASSERT_EQ(ends, std::vector<TJobEnd>{TJobEnd::Done});
        std::vector<std::string> paths;
        for (const TNodeId node : results)
            paths.push_back(NormalizedPath(f.Doc.Store(), node));
        EXPECT_EQ(paths, (std::vector<std::string>{"$['b']['c'][1]", "$['d'][1]"}));

        f.Doc.ShowOnlyQueryResults(results);
        // Hidden: alpha, alpha2, null, d[0]; shown: root, b, c, "x", d, 2.
        EXPECT_EQ(f.HiddenNodes(), 4u);
        EXPECT_EQ(f.Doc.Filter().HiddenCount, 4);
        f.Doc.CopyQueryResults(results);
        EXPECT_EQ(f.Clipboard.Text, "[\"x\",2]");  // compact, as the fixture generates
        // A text past the limit is refused with a message, the clipboard left as it was.
        const size_t maxCopy = TJsonDocument::MaxQueryCopyBytes;
        TJsonDocument::MaxQueryCopyBytes = 6;
        f.Clipboard.Text = "kept";
        f.Doc.CopyQueryResults(results);
        TJsonDocument::MaxQueryCopyBytes = maxCopy;
        EXPECT_EQ(f.Clipboard.Text, "kept");
        ASSERT_FALSE(f.Ui.Asked.empty());
        EXPECT_NE(f.Ui.Asked.back().Text.find("too large to copy"), std::string::npos);

        if (!onWorker)
            continue;
        TJobLimits::Hold = true;
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE(way);
            ends.clear();
            ASSERT_TRUE(f.Jobs().StartQuery(query, done));
            ASSERT_EQ(f.Jobs().Kind(), TJobKind::Query);
            if (way == 0)
                f.Jobs().Cancel();
            else if (way == 1)
                f.Doc.Store().SetExpanded(f.Doc.Store().RootNode(), false);  // the gate stops the worker
            else
                ASSERT_TRUE(f.Jobs().StartQuery(query, done));  // the older one is cancelled at once
            if (way == 2) {
                ASSERT_EQ(ends, std::vector<TJobEnd>{TJobEnd::Cancelled});
                f.Jobs().Cancel();
            }
            ASSERT_TRUE(f.RunUntilIdle());
            EXPECT_EQ(ends.back(), TJobEnd::Cancelled);
            EXPECT_TRUE(results.empty());
        }
        TJobLimits::Hold = false;
    }
}

// "Show only results" at once or as a filter job whose marks are the results': the same marks either
// way. On the worker, Cancel and a change of the store (the gate) keep the marks from before, and a
// filter started meanwhile drops it for its own.
TEST(DocumentJobsRun, ShowOnlyResultsOnTheWorker)
{
    for (const bool onWorker : {false, true}) {
        SCOPED_TRACE(onWorker);
        TJobLimits limits(onWorker);
        TJobsFixture f;
        f.Load(FilterDocument);
        TJsonPath query;
        TJsonPathError error;
        ASSERT_TRUE(query.Compile("$..[?@ == 'x' || @ == 2]", error));
        std::vector<TNodeId> results;
        query.Evaluate(f.Doc.Store(), f.Doc.Store().RootNode(), results);
        ASSERT_EQ(results.size(), 2u);
        const TNodeStore& store = f.Doc.Store();
        const TNodeId c = store.ChildAt(store.ChildAt(store.RootNode(), 1), 1);
        f.Doc.Store().SetExpanded(c, false);

        ASSERT_TRUE(f.Jobs().StartShowOnlyResults(results));
        EXPECT_EQ(f.Jobs().Busy(), onWorker);
        EXPECT_EQ(f.Jobs().ShowingOnlyResults(), onWorker);
        ASSERT_TRUE(f.RunUntilIdle());
        // Hidden: alpha, alpha2, null, d[0]; the result's ancestors expanded.
        EXPECT_EQ(f.HiddenNodes(), 4u);
        EXPECT_EQ(f.Doc.Filter().HiddenCount, 4);
        EXPECT_TRUE(store.Expanded(c));
        EXPECT_FALSE(f.Jobs().FilterNotApplied());
        if (!onWorker)
            continue;

        // Another query's results; each way of stopping the job keeps the four marks.
        std::vector<TNodeId> others;
        ASSERT_TRUE(query.Compile("$.alpha", error));
        query.Evaluate(store, store.RootNode(), others);
        TJobLimits::Hold = true;
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE(way);
            ASSERT_TRUE(f.Jobs().StartShowOnlyResults(others));
            ASSERT_EQ(f.Jobs().Kind(), TJobKind::Filter);
            if (way == 0)
                f.Jobs().Cancel();
            else if (way == 1)
                f.Doc.Store().SetExpanded(f.Doc.Store().RootNode(), false);  // the gate stops the worker
            else
                EXPECT_FALSE(f.Jobs().StartQuery(std::make_shared<TJsonPath>(), {}));  // refused meanwhile
            if (way == 2)
                f.Jobs().Cancel();
            ASSERT_TRUE(f.RunUntilIdle());
            EXPECT_EQ(f.HiddenNodes(), 4u);
            EXPECT_EQ(f.Doc.Filter().HiddenCount, 4);
            EXPECT_FALSE(f.Jobs().FilterNotApplied());
        }
        // A filter (here its clearing) started while the job runs replaces it.
        ASSERT_TRUE(f.Jobs().StartShowOnlyResults(others));
        TJobLimits::Hold = false;
        ASSERT_TRUE(f.Jobs().StartFilter());
        EXPECT_FALSE(f.Jobs().ShowingOnlyResults());
        ASSERT_TRUE(f.RunUntilIdle());
        EXPECT_EQ(f.HiddenNodes(), 0u);
        EXPECT_EQ(f.Doc.Filter().HiddenCount, 0);
    }
}
