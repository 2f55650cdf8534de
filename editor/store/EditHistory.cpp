// The document's undo history: steps of recorded store changes, the saved point and the memory cap.
#include "editor/store/EditHistory.h"

#include "base/Log.h"

TEditHistory::TEditHistory(TNodeStore& store) : FStore(store)
{
    FStore.SetUnrecordedChangeHandler([this] {
        if (FSteps.empty() && !FOpen)
            return;
        DebugLn("Undo history dropped: the tree changed outside an undo step");
        Clear();
    });
}

TEditHistory::~TEditHistory()
{
    // The kept subtrees are freed with the store's other nodes.
    FStore.SetUnrecordedChangeHandler(nullptr);
    if (FOpenDepth > 0)
        FStore.EndRecording();
}

void TEditHistory::BeginStep(std::string_view name)
{
    if (FOpenDepth++ > 0)
        return;
    FOpen = std::make_unique<TStep>();
    FOpen->Name = name;
    FContinuing = false;
    FStore.BeginRecording(FOpen->Journal);
}

void TEditHistory::ContinueStep(uint64_t serial, std::string_view name)
{
    if (FOpenDepth == 0 && serial != 0 && FDone == FSteps.size() && FDone > 0 && FSteps.back()->Serial == serial) {
        ++FOpenDepth;
        FOpen = std::move(FSteps.back());
        FSteps.pop_back();
        --FDone;
        FBytes -= FOpen->Bytes;
        FContinuing = true;
        FStore.BeginRecording(FOpen->Journal);
        return;
    }
    BeginStep(name);
}

uint64_t TEditHistory::NewestSerial() const
{
    return FDone > 0 ? FSteps[FDone - 1]->Serial : 0;
}

void TEditHistory::EndStep()
{
    if (FOpenDepth == 0 || --FOpenDepth > 0)
        return;
    FStore.EndRecording();
    Commit();
}

void TEditHistory::Commit()
{
    std::unique_ptr<TStep> step = std::move(FOpen);
    if (!step)
        return;  // dropped while open
    if (step->Journal.Changes.empty())
        return;
    if (!FContinuing) {
        DropUndone();
        step->Serial = FNextSerial++;
    }
    step->Journal.Changes.shrink_to_fit();
    step->Bytes = sizeof(TStep) + step->Name.capacity() + step->Journal.MemoryUsage();
    FBytes += step->Bytes;
    FSteps.push_back(std::move(step));
    FDone = FSteps.size();
    FContinuing = false;
    Enforce();
}

void TEditHistory::DropUndone()
{
    if (FSavedAt > int64_t(FDone))
        FSavedAt = -1;
    while (FSteps.size() > FDone) {
        FBytes -= FSteps.back()->Bytes;
        FStore.ReleaseJournal(FSteps.back()->Journal);
        FSteps.pop_back();
    }
}

void TEditHistory::DropOldest()
{
    FBytes -= FSteps.front()->Bytes;
    FStore.ReleaseJournal(FSteps.front()->Journal);
    FSteps.pop_front();
    if (FDone > 0)
        --FDone;
    if (FSavedAt == 0)
        FSavedAt = -1;
    else if (FSavedAt > 0)
        --FSavedAt;
}

void TEditHistory::Enforce()
{
    while (FSteps.size() > 1 && FDone > 0 && FBytes > FLimit)
        DropOldest();
}

std::string TEditHistory::UndoName() const
{
    return CanUndo() ? FSteps[FDone - 1]->Name : std::string();
}

std::string TEditHistory::RedoName() const
{
    return CanRedo() ? FSteps[FDone]->Name : std::string();
}

TNodeId TEditHistory::ApplyStep(TStep& step)
{
    // A step of many changes replays inside one update bracket: the views settle once at its end
    // instead of following each change (a view that finds a row by a scan would scan per change).
    constexpr size_t ManyChanges = 16;
    if (step.Journal.Changes.size() <= ManyChanges)
        return FStore.ApplyJournal(step.Journal);
    TUpdateBracket bracket(FStore);
    return FStore.ApplyJournal(step.Journal);
}

TNodeId TEditHistory::Undo()
{
    if (!CanUndo())
        return NoNode;
    TStep& step = *FSteps[FDone - 1];
    TNodeId affected = NoNode;
    try {
        affected = ApplyStep(step);
    } catch (...) {
        Clear();
        throw;
    }
    --FDone;
    return affected;
}

TNodeId TEditHistory::Redo()
{
    if (!CanRedo())
        return NoNode;
    TStep& step = *FSteps[FDone];
    TNodeId affected = NoNode;
    try {
        affected = ApplyStep(step);
    } catch (...) {
        Clear();
        throw;
    }
    ++FDone;
    return affected;
}

void TEditHistory::Clear()
{
    const bool atSaved = AtSavedPoint() && !FOpen;
    // Undone steps hold the nodes their insertions attached, done steps those their deletions detached;
    // the step being recorded too (its changes stay in the tree, unrecorded from here on).
    while (!FSteps.empty()) {
        FStore.ReleaseJournal(FSteps.back()->Journal);
        FSteps.pop_back();
    }
    if (FOpen)
        FStore.ReleaseJournal(FOpen->Journal);
    FDone = 0;
    FBytes = 0;
    FSavedAt = atSaved ? 0 : -1;
}
