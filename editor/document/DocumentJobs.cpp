// The document's long jobs: the worker, the thresholds, the filter's marks set in parts.
#include "editor/document/DocumentJobs.h"

#include <sys/stat.h>

#include <thread>
#include <utility>

#include "base/Log.h"
#include "editor/document/JsonDocument.h"
#include "editor/query/JsonPath.h"
#include "editor/query/QueryMarks.h"

namespace {

// The view's busy cursor for a scope.
class TBusyStep {
public:
    TBusyStep(IJobView* view, bool showNow = false) : FView(view)
    {
        if (FView)
            FView->BusyBegins(showNow);
    }
    ~TBusyStep()
    {
        if (FView)
            FView->BusyEnds();
    }
    TBusyStep(const TBusyStep&) = delete;
    TBusyStep& operator=(const TBusyStep&) = delete;

private:
    IJobView* FView;
};

}  // namespace

// One long job: its progress, its thread, and what it hands back.
//
// A filter job is also the store's change gate while its worker reads the store: the document is
// locked, but should anything change the store all the same, the worker stops before the change is
// written and its result is dropped (a result for the store as it was must not be set on another).
struct TDocumentJobs::TJob : IStoreChangeGate {
    TJobKind Kind = TJobKind::None;
    uint64_t Serial = 0;
    TProgress Progress;
    std::thread Thread;
    TJobDone Done;
    // Opening and reloading
    std::string FileName;
    TLoadedDocument Loaded;
    bool Cancelled = false;
    // Filtering: the filter as it was when the job began, tested on the worker, what it changes, and
    // the tree's rows once it is set (built on the worker too: the window's thread only swaps them in)
    TJsonEditorFilter Filter;
    TFilterMarks Marks;
    TVisibleRows Rows;
    // "Show only results": the marks are those of these query results
    bool ShowOnlyResults = false;
    std::vector<TNodeId> ShownResults;
    // Saving
    TSaveJob Save;
    TSaveResult SaveResult;
    bool OwnFileWrite = false;  // the document's own file is written
    // Querying
    std::shared_ptr<const TJsonPath> Query;
    std::vector<TNodeId> QueryResults;
    TQueryDone QueryDone;

    // Filtering, once the worker is done: the marks are set in parts on the window's thread.
    bool OwnPart = false;   // the window's thread is setting marks: a change of its own, not to stop for
    bool MarksSet = false;  // all set and told
    std::function<void()> SetRestNow;  // sets what remains of the marks at once

    void StoreAboutToChange(bool /*flagsOnly*/) override
    {
        if (OwnPart || MarksSet)
            return;
        if (Marks.Applied.Done > 0) {
            // Half set: the rest goes in before the change, so that the marks are those of one filter.
            if (SetRestNow)
                SetRestNow();
            return;
        }
        Progress.Cancel();
        if (Thread.joinable())
            Thread.join();
        Cancelled = true;
    }
};

TDocumentJobs::TDocumentJobs(TJsonDocument& doc) : FDoc(doc) {}

TDocumentJobs::~TDocumentJobs()
{
    Abandon();
}

TJobKind TDocumentJobs::Kind() const
{
    return FJob ? FJob->Kind : TJobKind::None;
}

const TProgress* TDocumentJobs::Progress() const
{
    return FJob ? &FJob->Progress : nullptr;
}

bool TDocumentJobs::ShowingOnlyResults() const
{
    return FJob && FJob->Kind == TJobKind::Filter && FJob->ShowOnlyResults;
}

const TJsonEditorFilter* TDocumentJobs::JobFilter() const
{
    return FJob && FJob->Kind == TJobKind::Filter ? &FJob->Filter : nullptr;
}

void TDocumentJobs::Cancel()
{
    if (FJob)
        FJob->Progress.Cancel();
}

void TDocumentJobs::FinishNow()
{
    if (FJob)
        Finish(false);
}

void TDocumentJobs::Abandon()
{
    // A job still running reads the document or fills a store for it: it stops first. A save stopped
    // here leaves the old file as it was.
    if (!FJob)
        return;
    FJob->Progress.Cancel();
    if (FJob->Thread.joinable())
        FJob->Thread.join();
    FDoc.Store().RemoveChangeGate(FJob.get());
    FJob.reset();
    FWaiting.clear();
}

void TDocumentJobs::Post(std::function<void()> fn)
{
    FMainThread->Post([alive = std::weak_ptr<char>(FAlive), fn = std::move(fn)] {
        if (!alive.expired())
            fn();
    });
}

void TDocumentJobs::PostWhenIdle(std::function<void()> fn)
{
    if (!FMainThread)
        return;
    Post([this, fn = std::move(fn)]() mutable {
        if (FJob) {
            FWaiting.push_back(std::move(fn));  // the document is not changed while a job runs
            return;
        }
        fn();
    });
}

void TDocumentJobs::RunJob(std::unique_ptr<TJob> job, std::function<void(TJob&)> work)
{
    job->Serial = ++FSerial;
    FJob = std::move(job);
    TJob* running = FJob.get();
    const uint64_t serial = running->Serial;
    if (FView)
        FView->JobStarted(running->Kind, true);
    running->Thread = std::thread([this, running, serial, work = std::move(work)] {
        if (BeforeJobForTests)
            BeforeJobForTests(running->Progress);
        work(*running);
        // Back on the window's thread; a job ended meanwhile (FinishNow) is not ended twice.
        Post([this, serial] {
            if (FJob && FJob->Serial == serial)
                Finish(true);
        });
    });
}

void TDocumentJobs::Ended(TJobKind kind, TJobEnd end, const std::string& failure, TJobDone done)
{
    if (FView)
        FView->JobEnded(kind, end, failure);
    for (std::function<void()>& fn : std::exchange(FWaiting, {}))
        PostWhenIdle(std::move(fn));
    // The last thing: `done` may close the document's view, and this with it.
    if (done)
        done(end, failure);
}

void TDocumentJobs::Finish(bool inParts)
{
    if (inParts && FJob->Kind == TJobKind::Filter && SetFilterMarksInParts())
        return;
    std::unique_ptr<TJob> job = std::move(FJob);
    if (job->Thread.joinable())
        job->Thread.join();
    if (FView)
        FView->JobStopped(job->Kind);
    TJobEnd end = TJobEnd::Cancelled;
    std::string failure;
    if (job->Kind == TJobKind::Query) {
        FDoc.Store().RemoveChangeGate(job.get());
        const bool done = !job->Cancelled && !job->Progress.Cancelled();
        TQueryDone queryDone = std::move(job->QueryDone);
        std::vector<TNodeId> results = done ? std::move(job->QueryResults) : std::vector<TNodeId>();
        job.reset();
        DebugLn(done ? "Query done" : "Query cancelled");
        end = done ? TJobEnd::Done : TJobEnd::Cancelled;
        Ended(TJobKind::Query, end, failure, {});
        if (queryDone)
            queryDone(end, std::move(results));
        return;
    }
    if (job->Kind == TJobKind::Filter) {
        FDoc.Store().RemoveChangeGate(job.get());
        // The filter shown is the one tested: a change of the filter since starts another job. Marks
        // set in part are set whole, whatever stopped the job meanwhile.
        const bool applied = job->Marks.Applied.Done > 0 || (!job->Cancelled && !job->Progress.Cancelled());
        if (!job->ShowOnlyResults)
            FFilterNotApplied = !applied;  // showing only results leaves the marks from before when stopped
        if (applied) {
            SetFilterMarks(*job);
            end = TJobEnd::Done;
        }
        if (job->ShowOnlyResults)
            DebugLn(applied ? "Showing only results done" : "Showing only results cancelled");
        else
            DebugLn(job->Filter.Active ? (applied ? "Filtering done" : "Filtering cancelled")
                                       : (applied ? "Filter clearing done" : "Filter clearing cancelled"));
        job.reset();
        Ended(TJobKind::Filter, end, failure, {});
        return;
    }
    const TJobKind kind = job->Kind;
    if (kind == TJobKind::Save) {
        if (FView)
            FView->RefreshOptions();
        const TSaveOutcome outcome = FDoc.FinishSave(job->Save, job->SaveResult);
        if (job->OwnFileWrite && FView)
            FView->OwnFileWriteEnds(outcome == TSaveOutcome::Saved);
        if (outcome == TSaveOutcome::RetryCompact) {
            StartSaveJob(job->Save.Path, job->Save.Caption, true, std::move(job->Done));
            return;
        }
        end = outcome == TSaveOutcome::Saved    ? TJobEnd::Done
              : outcome == TSaveOutcome::Failed ? TJobEnd::Failed
                                                : TJobEnd::Cancelled;
    } else if (!job->Cancelled) {
        try {
            TBusyStep busy(FView);
            if (FView)
                FView->RefreshOptions();
            end = FDoc.AdoptLoadedDocument(job->Loaded) ? TJobEnd::Done : TJobEnd::Failed;
        } catch (const std::exception& e) {
            end = TJobEnd::Failed;
            failure = FailureReason(e);
        }
    }
    TJobDone done = std::move(job->Done);
    job.reset();
    Ended(kind, end, failure, std::move(done));
}

void TDocumentJobs::StartLoad(const std::string& fileName, TJobKind kind, TJobDone done)
{
    if (FJob)
        return;
    struct stat st {};
    const bool large = ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > InlineLoadBytes;
    if (!large || !FMainThread) {
        if (FView)
            FView->JobStarted(kind, false);
        TJobEnd end = TJobEnd::Failed;
        std::string failure;
        try {
            TBusyStep busy(FView);
            if (FView)
                FView->RefreshOptions();
            end = FDoc.LoadFile(fileName) ? TJobEnd::Done : TJobEnd::Failed;
        } catch (const std::exception& e) {
            failure = FailureReason(e);
        }
        Ended(kind, end, failure, std::move(done));
        return;
    }
    if (kind == TJobKind::Open)
        FDoc.SetFileName(fileName, true);  // the document is that file's from now on: opening it again finds it
    auto job = std::make_unique<TJob>();
    job->Kind = kind;
    job->FileName = fileName;
    job->Done = std::move(done);
    const TDocumentKind readKind = FDoc.KindToRead(fileName);
    RunJob(std::move(job), [readKind](TJob& running) {
        try {
            running.Loaded = TJsonDocument::ReadDocumentFile(running.FileName, &running.Progress, readKind);
        } catch (const ECancelled&) {
            running.Cancelled = true;
            running.Loaded = {};
        }
        if (running.Progress.Cancelled()) {
            // A cancel after the last check: the tree read is dropped all the same.
            running.Cancelled = true;
            running.Loaded = {};
        }
    });
}

void TDocumentJobs::StartSave(const std::string& path, const std::string& caption, TJobDone done)
{
    if (FJob)
        return;
    StartSaveJob(path, caption, false, std::move(done));
}

void TDocumentJobs::StartSaveJob(const std::string& path, const std::string& caption, bool compact, TJobDone done)
{
    if (FView)
        FView->RefreshOptions();
    TSaveJob save = FDoc.PrepareSave(path, caption, compact);
    // The program's own write of its file is not a change by another program.
    const bool sameFile = FDoc.HasFile() && path == FDoc.FileName();
    if (sameFile && FView)
        FView->OwnFileWriteBegins();
    // A save the user declined (PrepareSave) ends at once, as cancelled.
    if (save.Declined || !save.Generate || FDoc.Store().NodeCount() <= InlineSaveNodes || !FMainThread) {
        if (FView)
            FView->JobStarted(TJobKind::Save, false);
        TSaveOutcome outcome;
        {
            TBusyStep busy(FView, true);
            outcome = FDoc.FinishSave(save, TJsonDocument::WriteSave(save, nullptr));
        }
        if (sameFile && FView)
            FView->OwnFileWriteEnds(outcome == TSaveOutcome::Saved);
        if (outcome == TSaveOutcome::RetryCompact) {
            StartSaveJob(path, caption, true, std::move(done));
            return;
        }
        Ended(TJobKind::Save,
              outcome == TSaveOutcome::Saved       ? TJobEnd::Done
              : outcome == TSaveOutcome::Cancelled ? TJobEnd::Cancelled
                                                   : TJobEnd::Failed,
              {}, std::move(done));
        return;
    }
    auto job = std::make_unique<TJob>();
    job->Kind = TJobKind::Save;
    job->OwnFileWrite = sameFile;
    job->Save = std::move(save);
    job->Done = std::move(done);
    RunJob(std::move(job), [](TJob& running) {
        running.SaveResult = TJsonDocument::WriteSave(running.Save, &running.Progress);
    });
}

bool TDocumentJobs::StartQuery(std::shared_ptr<const TJsonPath> query, TQueryDone done)
{
    if (FJob) {
        if (FJob->Kind != TJobKind::Query)
            return false;
        Cancel();
        FinishNow();
    }
    const TNodeStore& store = FDoc.Store();
    if (store.NodeCount() > InlineQueryNodes && FMainThread) {
        DebugLn("Query started");
        auto job = std::make_unique<TJob>();
        job->Kind = TJobKind::Query;
        job->Query = std::move(query);
        job->QueryDone = std::move(done);
        job->Progress.SetTotal(store.NodeCount());
        FDoc.Store().AddChangeGate(job.get());
        RunJob(std::move(job), [store = &store](TJob& running) {
            try {
                running.Query->Evaluate(*store, store->RootNode(), running.QueryResults, &running.Progress);
            } catch (const ECancelled&) {
                running.Cancelled = true;
            }
        });
        return true;
    }
    std::vector<TNodeId> results;
    {
        TBusyStep busy(FView);
        if (FView)
            FView->JobStarted(TJobKind::Query, false);
        query->Evaluate(store, store.RootNode(), results);
    }
    Ended(TJobKind::Query, TJobEnd::Done, {}, {});
    if (done)
        done(TJobEnd::Done, std::move(results));
    return true;
}

bool TDocumentJobs::StartFilter()
{
    if (FJob) {
        if (FJob->Kind != TJobKind::Filter)
            return false;  // the hidden marks are not changed while a load or save reads the store
        // A filter still being tested is dropped for the newer one.
        Cancel();
        FinishNow();
    }
    const TJsonEditorFilter& filter = FDoc.Filter();
    if (!filter.Active && filter.HiddenCount == 0) {
        FFilterNotApplied = false;
        return true;  // nothing to clear (a filter job dropped just now has set nothing)
    }
    if (FDoc.Store().NodeCount() > InlineFilterNodes && FMainThread) {
        StartFilterJob();
        return true;
    }
    TBusyStep busy(FView);
    FFilterNotApplied = false;
    if (FView)
        FView->JobStarted(TJobKind::Filter, false);
    FDoc.ApplyFilterNow();
    Ended(TJobKind::Filter, TJobEnd::Done, {}, {});
    return true;
}

bool TDocumentJobs::StartShowOnlyResults(std::vector<TNodeId> results)
{
    if (FJob) {
        if (FJob->Kind != TJobKind::Filter)
            return false;
        Cancel();
        FinishNow();
    }
    if (FDoc.Store().NodeCount() > InlineQueryNodes && FMainThread) {
        StartFilterJob(&results);
        return true;
    }
    TBusyStep busy(FView);
    FDoc.ShowOnlyQueryResults(results);
    return true;
}

void TDocumentJobs::StartFilterJob(std::vector<TNodeId>* showOnly)
{
    if (showOnly)
        DebugLn("Showing only results started");
    else
        DebugLn(FDoc.Filter().Active ? "Filtering started" : "Filter clearing started");
    auto job = std::make_unique<TJob>();
    job->Kind = TJobKind::Filter;
    job->Filter = FDoc.Filter();
    if (showOnly) {
        job->ShowOnlyResults = true;
        job->ShownResults = std::move(*showOnly);
    }
    if (FView)
        job->Rows = FView->SpareRows();  // the worker builds the rows into them
    const TNodeStore* store = &FDoc.Store();
    job->SetRestNow = [this, raw = job.get()] { SetFilterMarks(*raw); };
    FDoc.Store().AddChangeGate(job.get());
    RunJob(std::move(job), [store](TJob& running) {
        try {
            if (running.ShowOnlyResults)
                ComputeQueryResultMarks(*store, running.ShownResults, running.Marks, &running.Progress);
            else
                ComputeFilterMarks(*store, running.Filter, running.Marks, &running.Progress);
            running.Progress.CheckCancelled();
            running.Rows.BuildWithChanges(*store, running.Marks.Changes);
        } catch (const ECancelled&) {
            running.Cancelled = true;
        }
    });
}

bool TDocumentJobs::SetFilterMarksInParts()
{
    TJob& job = *FJob;
    if (job.MarksSet || job.Cancelled || job.Progress.Cancelled())
        return false;
    if (job.Thread.joinable())
        job.Thread.join();
    if (job.Marks.Changes.Size() - job.Marks.Applied.Done <= FilterMarksPerTurn)
        return false;
    job.OwnPart = true;
    ApplyFilterMarksPart(FDoc.Store(), job.Marks, FilterMarksPerTurn);
    job.OwnPart = false;
    const uint64_t serial = job.Serial;
    Post([this, serial] {
        if (FJob && FJob->Serial == serial)
            Finish(true);
    });
    return true;
}

void TDocumentJobs::SetFilterMarks(TJob& job)
{
    if (job.MarksSet)
        return;
    TBusyStep busy(FView);
    // The counts are the document's; the marks are those of the filter the job tested. The reset the
    // marks cause takes the rows the worker built for them; they are dropped right after, whatever
    // happened, so that no later reset takes them.
    struct TOfferedRows {
        IJobView* View;
        ~TOfferedRows()
        {
            if (View)
                View->DropOfferedRows();
        }
    } offered{FView};
    if (FView)
        FView->OfferRows(std::move(job.Rows));
    job.OwnPart = true;
    ApplyFilterMarks(FDoc.Store(), FDoc.Filter(), job.Marks);
    job.OwnPart = false;
    job.MarksSet = true;
}
