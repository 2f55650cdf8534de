/*
 * Compares two node stores, or a store and a file, and keeps the result as rows, a list of
 * differences and patches. Start either computes at once or hands Compute to a worker thread,
 * whose result counts only after Poll has joined it. The object registers as a change gate with
 * the documents' stores, so a change first stops the worker and then marks the result stale. The
 * methods that expand rows or make patches demand a fresh result, and a stale one needs Start
 * again.
 */
#include "editor/document/DocumentComparison.h"

#include <filesystem>
#include <new>

#include "base/FileBytes.h"
#include "editor/document/JsonDocument.h"
#include "editor/io/NodeTreeReader.h"
#include "json/JsonErrors.h"

TDocumentComparison::TDocumentComparison(TJsonDocument& left, TJsonDocument& right)
    : FLeftDocument(&left), FRightDocument(&right), FLeft(&left.Store()), FRight(&right.Store())
{
    left.Store().AddChangeGate(this);
    // A document compared with itself has one store, which is registered only once, as the
    // destructor and ForgetDocument remove the gate once.
    if (&right != &left)
        right.Store().AddChangeGate(this);
}

TDocumentComparison::TDocumentComparison(TJsonDocument& left, std::unique_ptr<TNodeStore> right,
                                         std::string fileToRead)
    : FLeftDocument(&left), FLeft(&left.Store()), FOwnRight(std::move(right)), FFileToRead(std::move(fileToRead))
{
    // While a file is still to be read FRight stays null; Poll sets it when the worker has read
    // the file.
    if (FFileToRead.empty())
        FRight = FOwnRight.get();
    left.Store().AddChangeGate(this);
}

std::unique_ptr<TDocumentComparison> TDocumentComparison::WithFile(TJsonDocument& left, const std::string& fileName,
                                                                   std::string& error)
{
    std::error_code code;
    const uintmax_t size = std::filesystem::file_size(fileName, code);
    if (!code && size > InlineFileBytes)
        return std::unique_ptr<TDocumentComparison>(
            new TDocumentComparison(left, std::make_unique<TNodeStore>(), fileName));
    std::string text;
    if (std::string reason = ReadFileBytes(fileName, text); !reason.empty()) {
        error = "Unable to read file \"" + fileName + "\": " + reason;
        return nullptr;
    }
    auto store = std::make_unique<TNodeStore>();
    const TNodeId top = ReadJsonIntoStore(*store, text, "root");
    if (top == NoNode) {
        error = "The file \"" + fileName + "\" holds no JSON value";
        return nullptr;
    }
    store->InsertNode(TNodeStore::Root(), 0, top);
    return std::unique_ptr<TDocumentComparison>(new TDocumentComparison(left, std::move(store), std::string()));
}

TDocumentComparison::~TDocumentComparison()
{
    // The worker uses the members and the stores, so it has to end before anything is taken down.
    StopWorker();
    if (FLeftDocument)
        FLeftDocument->Store().RemoveChangeGate(this);
    if (FRightDocument && FRightDocument != FLeftDocument)
        FRightDocument->Store().RemoveChangeGate(this);
}

void TDocumentComparison::ForgetDocument(const TJsonDocument* document)
{
    if (document == nullptr || (document != FLeftDocument && document != FRightDocument))
        return;
    StopWorker();
    TJsonDocument* gated = document == FLeftDocument ? FLeftDocument : FRightDocument;
    gated->Store().RemoveChangeGate(this);
    if (document == FLeftDocument) {
        FLeftDocument = nullptr;
        FLeft = nullptr;
    }
    if (document == FRightDocument) {
        FRightDocument = nullptr;
        FRight = nullptr;
    }
    FDocumentGone = true;
    MakeStale();
}

void TDocumentComparison::StoreAboutToChange(bool flagsOnly)
{
    if (flagsOnly)
        return;
    StopWorker();
    MakeStale();
}

void TDocumentComparison::MakeStale()
{
    const bool was = FStale;
    FStale = true;
    // Only the turn from fresh to stale calls the handler, so a run of changes calls it once until
    // the next Start.
    if (!was && FStaleHandler)
        FStaleHandler();
}

void TDocumentComparison::StopWorker()
{
    if (!FWorker.joinable())
        return;
    // Cancel comes before join, so the wait lasts only until the worker next looks at its
    // progress.
    FProgress->Cancel();
    FWorker.join();
    FWorkerDone = false;
    FWorkerCancelled = true;
}

void TDocumentComparison::Cancel()
{
    StopWorker();
}

std::string TDocumentComparison::ReadRightFile(TProgress* progress)
{
    std::string text;
    if (std::string reason = ReadFileBytes(FFileToRead, text); !reason.empty())
        return "Unable to read file \"" + FFileToRead + "\": " + reason;
    TNodeId top = NoNode;
    try {
        top = ReadJsonIntoStore(*FOwnRight, text, "root", progress);
    } catch (const EParserError& e) {
        return "The file \"" + FFileToRead + "\" is not valid JSON: " + e.what();
    } catch (const EJSON& e) {
        return "The file \"" + FFileToRead + "\" is not valid JSON: " + e.what();
    }
    if (top == NoNode)
        return "The file \"" + FFileToRead + "\" holds no JSON value";
    // The value is attached only after a complete read, so a root node in FOwnRight tells Compute
    // and Poll that the file has been read.
    FOwnRight->InsertNode(TNodeStore::Root(), 0, top);
    return {};
}

void TDocumentComparison::Compute(TProgress* progress)
{
    // The right side's file, read by the first worker (the window's thread leaves FRight alone).
    const TNodeStore* right = FRight;
    if (!FFileToRead.empty()) {
        // No root means that no read has finished yet; a new store drops whatever a stopped one
        // left behind. A read that did finish is used again even if the comparison after it was
        // stopped.
        if (FOwnRight->RootNode() == NoNode) {
            FOwnRight = std::make_unique<TNodeStore>();
            if (std::string failure = ReadRightFile(progress); !failure.empty()) {
                FWorkerFailure = std::move(failure);
                return;
            }
        }
        right = FOwnRight.get();
    }
    const TNodeId a = FLeft->RootNode();
    const TNodeId b = right->RootNode();
    FHashesA.Compute(*FLeft, a, FOptions, progress);
    FHashesB.Compute(*right, b, FOptions, progress);
    FComparison = CompareSubtrees(*FLeft, a, FHashesA, *right, b, FHashesB, FOptions, progress);
    FRows = BuildCompareRows(*FLeft, a, FHashesA, *right, b, FHashesB, FComparison, progress);
}

bool TDocumentComparison::Start(bool forceInline)
{
    // The old worker writes the fields cleared below, so it must be joined first.
    StopWorker();
    FFailure.clear();
    FHasResult = false;
    FRows.clear();
    FComparison = TComparison();
    const bool readFile = !FFileToRead.empty();
    if (!FLeft || (!FRight && !readFile)) {
        FStale = true;
        return false;
    }
    FProgress = std::make_unique<TProgress>();
    const size_t nodes = FLeft->NodeCount() + (readFile ? 0 : FRight->NodeCount());
    // A file still to read counts its bytes (read, then parsed) before the nodes.
    std::error_code code;
    const uintmax_t fileSize = readFile ? std::filesystem::file_size(FFileToRead, code) : 0;
    // A left side of 1,000 nodes and a file of 2,000,000 bytes make a total of 2,001,000; when the
    // size cannot be told only the nodes count.
    FProgress->SetTotal(nodes + (code ? 0 : fileSize));
    if (!readFile && (forceInline || nodes <= InlineNodes)) {
        Compute(nullptr);
        FStale = false;
        FHasResult = true;
        return true;
    }
    // The stores do not change while the worker reads them: a change stops it first (the gate).
    FStale = false;
    FWorkerDone = false;
    FWorkerCancelled = false;
    FWorkerFailure.clear();
    // The thread holds a plain pointer to the progress, which stays valid because Start replaces
    // FProgress only after StopWorker.
    FWorker = std::thread([this, progress = FProgress.get()] {
        try {
            Compute(progress);
        } catch (const ECancelled&) {
        } catch (const std::bad_alloc&) {
            FWorkerFailure = "Not enough memory to compare the documents";
        }
        // Set last, and after the caught failures too, so Poll joins only a worker that is past
        // its writes.
        FWorkerDone = true;
    });
    return false;
}

bool TDocumentComparison::Poll()
{
    if (!FWorker.joinable() || !FWorkerDone)
        return false;
    FWorker.join();
    FWorkerDone = false;
    // This also holds after a cancel or failure, so a file once read is not read again; an unread
    // one keeps its name for the next Start.
    if (!FFileToRead.empty() && FOwnRight->RootNode() != NoNode) {
        // The file is read: from now on it is the right side like any store.
        FFileToRead.clear();
        FRight = FOwnRight.get();
    }
    if (FProgress->Cancelled() || !FWorkerFailure.empty()) {
        FFailure = FWorkerFailure;
        FRows.clear();
        FComparison = TComparison();
        FStale = true;
        return true;
    }
    FHasResult = true;
    return true;
}

bool TDocumentComparison::RowExpandable(size_t row) const
{
    if (!FHasResult || FStale || !FLeft || !FRight || row >= FRows.size())
        return false;
    const TCompareRow& r = FRows[row];
    if (r.Status != TRowStatus::Same || r.A == NoNode || r.B == NoNode)
        return false;
    const TJsonKind kind = FLeft->Kind(r.A);
    return (kind == jkObject || kind == jkArray) && FLeft->ChildCount(r.A) != 0;
}

size_t TDocumentComparison::ItemRowCount(size_t row) const
{
    return RowExpandable(row) && !FRows[row].Expanded ? FLeft->ChildCount(FRows[row].A) : 0;
}

size_t TDocumentComparison::RowsBelow(size_t row) const
{
    if (row >= FRows.size() || !FRows[row].Expanded)
        return 0;
    const uint32_t depth = FRows[row].Depth;
    size_t end = row + 1;
    // Rows at depths 1, 2, 3, 2, 1, with the first expanded, give 3: the count ends at the first
    // row no deeper than the start.
    while (end < FRows.size() && FRows[end].Depth > depth)
        ++end;
    return end - row - 1;
}

void TDocumentComparison::ExpandRow(size_t row)
{
    if (ItemRowCount(row) == 0)
        return;
    TCompareRow& r = FRows[row];
    std::vector<TCompareRow> items = SameItemRows(*FLeft, r.A, *FRight, r.B, r.Depth + 1);
    // The items are built and the flag set before the insert, which may move the vector's storage
    // and leave r dangling.
    r.Expanded = true;
    FRows.insert(FRows.begin() + std::ptrdiff_t(row + 1), items.begin(), items.end());
}

void TDocumentComparison::CollapseRow(size_t row)
{
    // Counted while the row is still marked expanded, as RowsBelow gives 0 for a collapsed one.
    const size_t below = RowsBelow(row);
    if (row >= FRows.size() || !FRows[row].Expanded)
        return;
    FRows[row].Expanded = false;
    const auto first = FRows.begin() + std::ptrdiff_t(row + 1);
    FRows.erase(first, first + std::ptrdiff_t(below));
}

std::optional<size_t> TDocumentComparison::NextDifferenceRow(std::optional<size_t> row, bool backward) const
{
    const size_t count = FRows.size();
    if (count == 0)
        return std::nullopt;
    const auto isDifference = [&](size_t i) {
        const TRowStatus status = FRows[i].Status;
        return status != TRowStatus::Same && status != TRowStatus::Contains;
    };
    // With no row given, the start lies one step before the first row to test: the last row going
    // forward, row 0 going backward. The loop's last step is back at the start, so a sole
    // difference is found again.
    size_t at = row ? *row : (backward ? 0 : count - 1);
    for (size_t step = 0; step < count; ++step) {
        at = backward ? (at + count - 1) % count : (at + 1) % count;
        if (isDifference(at))
            return at;
    }
    return std::nullopt;
}

std::string TDocumentComparison::JsonPatch() const
{
    if (!FHasResult || FStale || !FRight)
        return {};
    return JsonPatchText(FComparison, *FRight);
}

TMergePatch TDocumentComparison::MergePatch() const
{
    if (!FHasResult || FStale || !FLeft || !FRight)
        return {};
    return MergePatchOf(*FLeft, FLeft->RootNode(), *FRight, FRight->RootNode(), FOptions);
}
