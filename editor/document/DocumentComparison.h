// A comparison of a document with another document or with a file, for the comparison view: the
// rows of the two trees side by side, the number of differences, the patches, kept up to date.
//
// The comparison reads the stores of both sides. Up to InlineNodes nodes (both sides together) it runs
// at once; above, on a worker thread with a TProgress and Cancel, the view asking Poll() on its own
// thread for the result. Every change of a document's store (but expansion and filter marks) makes the
// result stale: a worker still running is stopped first (the change waits for it, as for the filter's
// worker), and the view stops reading the rows' node ids until it has started the comparison again.
// A document closing tells the comparison (ForgetDocument) before its store goes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Progress.h"
#include "editor/compare/JsonCompare.h"

class TJsonDocument;

class TDocumentComparison : private IStoreChangeGate {
public:
    static constexpr size_t InlineNodes = 200000;
    static constexpr uint64_t InlineFileBytes = 1 << 20;

    // `right` compared with `left`: B is the right side, the patches turn left into right.
    TDocumentComparison(TJsonDocument& left, TJsonDocument& right);
    // The file `fileName` read into a store of the comparison's own as the right side: at once when it
    // is small (InlineFileBytes), raising what reading raises (EParserError, EJSON), with `error` for a
    // file that cannot be read or holds no value; else by the first comparison's worker, whose
    // Failure() then tells such a file.
    static std::unique_ptr<TDocumentComparison> WithFile(TJsonDocument& left, const std::string& fileName,
                                                         std::string& error);
    ~TDocumentComparison() override;
    TDocumentComparison(const TDocumentComparison&) = delete;
    TDocumentComparison& operator=(const TDocumentComparison&) = delete;

    void SetOptions(const TCompareOptions& options) { FOptions = options; }
    [[nodiscard]] const TCompareOptions& Options() const { return FOptions; }
    // Called (on the changing thread, during the change) when the result becomes stale.
    void SetStaleHandler(std::function<void()> handler) { FStaleHandler = std::move(handler); }

    // Starts comparing again (a worker still running is stopped first). True when the result is there
    // at once; false when a worker runs (Running) or a side is gone.
    bool Start(bool forceInline = false);
    [[nodiscard]] bool Running() const { return FWorker.joinable(); }
    [[nodiscard]] TProgress& Progress() { return *FProgress; }
    void Cancel();
    // Takes the worker's result once it has finished: true when a result (or a cancel) was taken.
    bool Poll();
    // The worker failed (no memory left): the reason; empty otherwise.
    [[nodiscard]] const std::string& Failure() const { return FFailure; }

    // The rows and the differences are those of the stores as they are only while not Stale().
    [[nodiscard]] bool Stale() const { return FStale; }
    [[nodiscard]] bool HasResult() const { return FHasResult; }
    [[nodiscard]] const std::vector<TCompareRow>& Rows() const { return FRows; }
    [[nodiscard]] size_t DifferenceCount() const { return FComparison.Differences.size(); }
    [[nodiscard]] const TComparison& Comparison() const { return FComparison; }
    // Unchanged containers are one row, collapsed; their items' rows are made only when expanded.
    // Expandable: a fresh result's Same row of two containers with items.
    [[nodiscard]] bool RowExpandable(size_t row) const;
    [[nodiscard]] bool RowExpanded(size_t row) const { return row < FRows.size() && FRows[row].Expanded; }
    // The rows an expansion of `row` inserts after it (its items), and the rows a collapse removes
    // (everything below it, its expanded items' rows too).
    [[nodiscard]] size_t ItemRowCount(size_t row) const;
    [[nodiscard]] size_t RowsBelow(size_t row) const;
    // Inserts the items' rows after `row` (ItemRowCount of them) / removes the rows below it (RowsBelow).
    void ExpandRow(size_t row);
    void CollapseRow(size_t row);
    // The next (previous) row from `row` (not itself) that shows a difference, round the end.
    [[nodiscard]] std::optional<size_t> NextDifferenceRow(std::optional<size_t> row, bool backward) const;
    // The patches from left to right; empty when there is no fresh result.
    [[nodiscard]] std::string JsonPatch() const;
    [[nodiscard]] TMergePatch MergePatch() const;

    [[nodiscard]] const TNodeStore* LeftStore() const { return FLeft; }
    [[nodiscard]] const TNodeStore* RightStore() const { return FRight; }
    [[nodiscard]] TJsonDocument* LeftDocument() const { return FLeftDocument; }
    [[nodiscard]] TJsonDocument* RightDocument() const { return FRightDocument; }
    // The document is closing: the comparison lets go of its store for good.
    void ForgetDocument(const TJsonDocument* document);
    // A side was let go of (ForgetDocument).
    [[nodiscard]] bool DocumentGone() const { return FDocumentGone; }

private:
    TDocumentComparison(TJsonDocument& left, std::unique_ptr<TNodeStore> right, std::string fileToRead);
    // Reads the file of the right side into its store (on the worker); the failure, empty on success.
    std::string ReadRightFile(TProgress* progress);
    void StoreAboutToChange(bool flagsOnly) override;
    void StopWorker();
    void Compute(TProgress* progress);
    void MakeStale();

    TJsonDocument* FLeftDocument = nullptr;
    TJsonDocument* FRightDocument = nullptr;
    const TNodeStore* FLeft = nullptr;
    const TNodeStore* FRight = nullptr;
    std::unique_ptr<TNodeStore> FOwnRight;
    std::string FFileToRead;  // the right side's file, until the worker has read it
    bool FDocumentGone = false;
    TCompareOptions FOptions;
    std::function<void()> FStaleHandler;

    // The result, and the worker's result until Poll takes it.
    bool FStale = true;
    bool FHasResult = false;
    TSubtreeHashes FHashesA;
    TSubtreeHashes FHashesB;
    TComparison FComparison;
    std::vector<TCompareRow> FRows;
    std::string FFailure;

    std::unique_ptr<TProgress> FProgress = std::make_unique<TProgress>();
    std::thread FWorker;
    std::atomic<bool> FWorkerDone{false};
    bool FWorkerCancelled = false;
    std::string FWorkerFailure;
};
