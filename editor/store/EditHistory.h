// The document's undo history: a list of steps, each the journal of the node store's changes made by
// one command, with the point where the document was last saved.
//
// A command opens a step with TEditStep (below), named as the menu shows it ("Delete node"); every
// change the store makes while it is open is recorded (TStoreJournal in NodeStore.h). A step that
// recorded nothing (a refused or cancelled command) leaves no trace. Undo reverts the newest done
// step, Redo redoes the oldest undone one; a new step drops the undone ones. The history holds what
// changed (old records, detached subtrees), never a copy of the document. Its memory is capped by
// MaxHistoryBytes: the oldest steps go first, but the newest step always stays, so the last command
// can be undone however large it was.
//
// A change of the tree's structure made while no step is open would not fit the recorded steps; the
// store reports it (SetUnrecordedChangeHandler) and the history drops every step. Loading a document
// does exactly this; a command that forgot its TEditStep loses the history but never corrupts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "editor/store/NodeStore.h"

class TEditHistory {
public:
    // The steps kept together may hold this many bytes (TStoreJournal::MemoryUsage: their entries and
    // the records and strings of the subtrees they keep); older steps are dropped beyond it.
    static constexpr size_t MaxHistoryBytes = size_t(256) << 20;

    explicit TEditHistory(TNodeStore& store);
    ~TEditHistory();
    TEditHistory(const TEditHistory&) = delete;
    TEditHistory& operator=(const TEditHistory&) = delete;

    // Steps are opened and closed through TEditStep. A step opened inside another joins it.
    void BeginStep(std::string_view name);
    void EndStep();
    [[nodiscard]] bool StepOpen() const { return FOpenDepth > 0; }
    // Opens a step that continues the newest step when that is the step `serial` and nothing was
    // undone since (the deferred half of a command); otherwise a new step named `name`.
    void ContinueStep(uint64_t serial, std::string_view name);
    // The serial number of the newest done step (0: none); every committed step gets a new one.
    [[nodiscard]] uint64_t NewestSerial() const;

    [[nodiscard]] bool CanUndo() const { return FDone > 0 && !StepOpen(); }
    [[nodiscard]] bool CanRedo() const { return FDone < FSteps.size() && !StepOpen(); }
    // The names of the steps Undo and Redo would take; empty when there is none.
    [[nodiscard]] std::string UndoName() const;
    [[nodiscard]] std::string RedoName() const;
    // Reverts the newest done step / redoes the oldest undone one. Returns the node the step's first
    // (undo) or last (redo) change concerned, NoNode when there was nothing to do. Should applying
    // fail (no memory left), the history is dropped and the error passes on.
    TNodeId Undo();
    TNodeId Redo();
    // Drops every step (a new document, a reload, a change no step recorded).
    void Clear();

    // The saved point: the document as last loaded or saved.
    void MarkSaved() { FSavedAt = int64_t(FDone); }
    // The saved point can no longer be reached (the steps that led to it were dropped).
    void ForgetSavedPoint() { FSavedAt = -1; }
    [[nodiscard]] bool AtSavedPoint() const { return FSavedAt == int64_t(FDone); }

    // The cap in force: MaxHistoryBytes unless set otherwise (tests of the cap).
    void SetMemoryLimit(size_t bytes)
    {
        FLimit = bytes;
        Enforce();
    }
    [[nodiscard]] size_t MemoryLimit() const { return FLimit; }

    [[nodiscard]] size_t StepCount() const { return FSteps.size(); }
    [[nodiscard]] size_t DoneCount() const { return FDone; }
    [[nodiscard]] size_t MemoryUsage() const { return FBytes; }

private:
    struct TStep {
        std::string Name;
        uint64_t Serial = 0;
        size_t Bytes = 0;
        TStoreJournal Journal;
    };
    void Commit();
    void DropUndone();
    void DropOldest();
    void Enforce();
    // Applies a step's journal (undoing or redoing it).
    TNodeId ApplyStep(TStep& step);

    TNodeStore& FStore;
    std::deque<std::unique_ptr<TStep>> FSteps;  // oldest first; [0, FDone) done, the rest undone
    size_t FDone = 0;
    size_t FBytes = 0;
    size_t FLimit = MaxHistoryBytes;
    int64_t FSavedAt = 0;  // FDone at the saved point, or -1
    uint64_t FNextSerial = 1;
    // The step being recorded.
    std::unique_ptr<TStep> FOpen;
    int FOpenDepth = 0;
    bool FContinuing = false;  // FOpen is the newest step taken back off the list
};

// The bracket of one undo step: every change made while it lives is one step named `name`.
class TEditStep {
public:
    TEditStep(TEditHistory& history, std::string_view name) : FHistory(history) { FHistory.BeginStep(name); }
    // Continues the step `serial` when it is still the newest (TEditHistory::ContinueStep).
    TEditStep(TEditHistory& history, uint64_t serial, std::string_view name) : FHistory(history)
    {
        FHistory.ContinueStep(serial, name);
    }
    ~TEditStep() { FHistory.EndStep(); }
    TEditStep(const TEditStep&) = delete;
    TEditStep& operator=(const TEditStep&) = delete;

private:
    TEditHistory& FHistory;
};
