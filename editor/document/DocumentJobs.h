// The document's long jobs: opening, reloading, saving and filtering, off the window's thread when
// they are large.
//
// TDocumentJobs runs one job at a time for its document. A job small enough (InlineLoadBytes,
// InlineSaveNodes, InlineFilterNodes) is done at once on the window's thread, the same steps without a
// thread; a larger one runs its long step on a worker (std::thread) that touches no document
// (TJsonDocument::ReadDocumentFile, WriteSave, ComputeFilterMarks) and reports through a TProgress,
// and its end is posted back to the window's thread (IMainThread), where the document takes the
// result over. While a job runs the document must not change: the view locks it (IJobView) and the
// window's commands skip a busy document (Busy()). A filter job is also the store's change gate: a
// change that comes all the same stops its worker first and drops its result.
//
// A filter's result is a list of flag changes; more than FilterMarksPerTurn of them are set in parts,
// one part per turn of the event loop (one Post each), the job still running; the last part tells
// the observers once. A change of the store meanwhile, or a new filter, gets the rest set at once
// first, so the marks are always those of one filter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Progress.h"
#include "editor/document/MainThread.h"
#include "editor/store/VisibleRows.h"
#include "editor/tree/TreeFilter.h"

class TJsonDocument;

enum class TJobKind { None, Open, Reload, Save, Filter, Query };
enum class TJobEnd { Done, Failed, Cancelled };
// `end` and, when something unexpected escaped the takeover (no memory left), its reason.
using TJobDone = std::function<void(TJobEnd end, const std::string& failure)>;
// A query's end: Done with its results (node ids in the query's order), or Cancelled (nothing).
using TQueryDone = std::function<void(TJobEnd end, std::vector<TNodeId>&& results)>;
class TJsonPath;

// What the jobs tell their view, and the little they ask of it; every one has a harmless default.
class IJobView {
public:
    virtual ~IJobView() = default;
    // A job begins: on the worker (`onWorker`: the document is to be locked for `kind`, a filter's
    // only for the tree and the text page, and its progress may be shown), or at once on the window's
    // thread. A save retried in the compact layout begins again.
    virtual void JobStarted(TJobKind /*kind*/, bool /*onWorker*/) {}
    // A worker's job is over: the document is to be unlocked. Its result is taken over next.
    virtual void JobStopped(TJobKind /*kind*/) {}
    // The job is over, its result taken over (a filter: Done when its marks were set, Cancelled when
    // the tree keeps the marks from before), just before its `done` runs.
    virtual void JobEnded(TJobKind /*kind*/, TJobEnd /*end*/, const std::string& /*failure*/) {}
    // Before a step that reads the document's options: the view copies the current settings.
    virtual void RefreshOptions() {}
    // A step of the window's thread that takes a while (the busy cursor); `showNow`: painted first.
    virtual void BusyBegins(bool /*showNow*/) {}
    virtual void BusyEnds() {}
    // The document's own file is about to be written, and then written or not.
    virtual void OwnFileWriteBegins() {}
    virtual void OwnFileWriteEnds(bool /*written*/) {}
    // Arrays for a filter's worker to build the tree's rows into (memory the view no longer needs).
    virtual TVisibleRows SpareRows() { return {}; }
    // The tree's rows once a filter's marks are set, built on the worker: offered just before the
    // marks are set (the reset they cause takes them), dropped right after, so no later reset takes them.
    virtual void OfferRows(TVisibleRows&& /*rows*/) {}
    virtual void DropOfferedRows() {}
};

class TDocumentJobs {
public:
    static inline uint64_t InlineLoadBytes = 1 << 20;   // files up to this size are read at once
    static inline uint64_t InlineSaveNodes = 200000;    // documents up to this many nodes are saved at once
    static inline uint64_t InlineFilterNodes = 200000;  // documents up to this many nodes are filtered at once
    static inline uint64_t InlineQueryNodes = 200000;   // documents up to this many nodes are queried at once
    // The flag changes a filter job's result sets per turn of the event loop (about 20 ms of work).
    static inline size_t FilterMarksPerTurn = 4'000'000;
    // Run on the worker thread before its job starts; tests make a job slow with it.
    static inline std::function<void(TProgress&)> BeforeJobForTests;

    explicit TDocumentJobs(TJsonDocument& doc);
    ~TDocumentJobs();  // a running job is stopped (Abandon)
    TDocumentJobs(const TDocumentJobs&) = delete;
    TDocumentJobs& operator=(const TDocumentJobs&) = delete;

    // Without a window's thread every job is done at once and nothing is posted.
    void SetMainThread(IMainThread* mainThread) { FMainThread = mainThread; }
    void SetView(IJobView* view) { FView = view; }

    // Reads `fileName` into the document (TJsonDocument::AdoptLoadedDocument when it is read); `done`
    // runs on the window's thread afterwards (Failed: the file could not be read, the user told).
    // Cancelled: an open leaves the document empty, a reload keeps the old one. Nothing while a job runs.
    void StartLoad(const std::string& fileName, TJobKind kind, TJobDone done);
    // Writes the document to `path` (TJsonDocument::SaveFile in steps, the compact layout retried when
    // the user agrees); `done` after it. Cancelled: the old file as it was, the document still modified.
    void StartSave(const std::string& path, const std::string& caption, TJobDone done);
    // Sets or clears the filter's marks by the filter as it stands; a filter job still running is
    // dropped for it. False, and nothing done, while a load or save runs: the caller tries again later.
    bool StartFilter();
    // A filter job was stopped before its marks were set: the filter's fields say what the filter box
    // says, the tree still shows the marks from before (the count follows the marks).
    [[nodiscard]] bool FilterNotApplied() const { return FFilterNotApplied; }
    // Runs `query` over the document (TJsonPath::Evaluate from its root node); `done` gets the results
    // on the window's thread, at once for a small document. On a worker the job is a change gate: a
    // change of the store stops it, and `done` hears Cancelled, as after Cancel. A query still running
    // is cancelled for the new one. False, and nothing done, while a load, save or filter runs.
    bool StartQuery(std::shared_ptr<const TJsonPath> query, TQueryDone done);
    // "Show only results" for `results` (TJsonDocument::ShowOnlyQueryResults): at once up to
    // InlineQueryNodes nodes; above, a filter job whose marks are those of the results, worked out on
    // the worker (ComputeQueryResultMarks) and set as a filter's are, with progress and Cancel (the
    // marks from before kept). A filter job still running is dropped for it. False, and nothing done,
    // while a load, save or query runs.
    bool StartShowOnlyResults(std::vector<TNodeId> results);
    // The running filter job shows only a query's results rather than testing the filter.
    [[nodiscard]] bool ShowingOnlyResults() const;

    [[nodiscard]] bool Busy() const { return FJob != nullptr; }
    [[nodiscard]] TJobKind Kind() const;
    // The running job's progress (nullptr when none).
    [[nodiscard]] const TProgress* Progress() const;
    // The filter a running filter job tests (nullptr when none).
    [[nodiscard]] const TJsonEditorFilter* JobFilter() const;
    void Cancel();
    // Waits for the running job's worker and ends the job at once (its `done` included).
    void FinishNow();
    // Stops a running job and drops it: nothing taken over, no notice, no `done` (the view is going).
    void Abandon();

    // Runs `fn` on a later turn of the event loop, once no job runs (again after the job's end when
    // one runs then). Dropped without a window's thread.
    void PostWhenIdle(std::function<void()> fn);

private:
    struct TJob;
    // Posts `fn`, dropped when this is gone by then.
    void Post(std::function<void()> fn);
    // Starts `job` on its worker, `work` its long step; the end comes back through Post.
    void RunJob(std::unique_ptr<TJob> job, std::function<void(TJob&)> work);
    void StartSaveJob(const std::string& path, const std::string& caption, bool compact, TJobDone done);
    // `showOnly`: the job's marks are those of these query results, not the filter's.
    void StartFilterJob(std::vector<TNodeId>* showOnly = nullptr);
    // `inParts`: a filter job's marks may be set over several turns (not when the job must be over
    // on return, as for FinishNow).
    void Finish(bool inParts);
    // Sets the next part of a finished filter job's marks and comes back on the next turn; false when
    // the job is to finish now (what remains is set at once).
    bool SetFilterMarksInParts();
    // Sets what remains of the job's marks and tells the observers, once.
    void SetFilterMarks(TJob& job);
    // The end of every job: the view told, the waiting functions posted, then `done`.
    void Ended(TJobKind kind, TJobEnd end, const std::string& failure, TJobDone done);

    TJsonDocument& FDoc;
    IMainThread* FMainThread = nullptr;
    IJobView* FView = nullptr;
    std::unique_ptr<TJob> FJob;
    uint64_t FSerial = 0;
    bool FFilterNotApplied = false;
    std::vector<std::function<void()>> FWaiting;  // PostWhenIdle's functions held by a running job
    // Posted functions hold it weakly: once this is gone they do nothing.
    std::shared_ptr<char> FAlive = std::make_shared<char>();
};
