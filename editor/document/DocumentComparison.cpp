#include "editor/document/DocumentComparison.h"

#include <new>

#include "base/FileBytes.h"
#include "editor/document/JsonDocument.h"
#include "editor/io/NodeTreeReader.h"

TDocumentComparison::TDocumentComparison(TJsonDocument& left, TJsonDocument& right)
    : FLeftDocument(&left), FRightDocument(&right), FLeft(&left.Store()), FRight(&right.Store())
{
    left.Store().AddChangeGate(this);
    if (&right != &left)
        right.Store().AddChangeGate(this);
}

TDocumentComparison::TDocumentComparison(TJsonDocument& left, std::unique_ptr<TNodeStore> right)
    : FLeftDocument(&left), FLeft(&left.Store()), FRight(right.get()), FOwnRight(std::move(right))
{
    left.Store().AddChangeGate(this);
}

std::unique_ptr<TDocumentComparison> TDocumentComparison::WithFile(TJsonDocument& left, const std::string& fileName,
                                                                   std::string& error)
{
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
    return std::unique_ptr<TDocumentComparison>(new TDocumentComparison(left, std::move(store)));
}

TDocumentComparison::~TDocumentComparison()
{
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
    if (!was && FStaleHandler)
        FStaleHandler();
}

void TDocumentComparison::StopWorker()
{
    if (!FWorker.joinable())
        return;
    FProgress->Cancel();
    FWorker.join();
    FWorkerDone = false;
    FWorkerCancelled = true;
}

void TDocumentComparison::Cancel()
{
    StopWorker();
}

void TDocumentComparison::Compute(TProgress* progress)
{
    const TNodeId a = FLeft->RootNode();
    const TNodeId b = FRight->RootNode();
    FHashesA.Compute(*FLeft, a, FOptions, progress);
    FHashesB.Compute(*FRight, b, FOptions, progress);
    FComparison = CompareSubtrees(*FLeft, a, FHashesA, *FRight, b, FHashesB, FOptions, progress);
    FRows = BuildCompareRows(*FLeft, a, FHashesA, *FRight, b, FHashesB, FComparison, progress);
}

bool TDocumentComparison::Start(bool forceInline)
{
    StopWorker();
    FFailure.clear();
    FHasResult = false;
    FRows.clear();
    FComparison = TComparison();
    if (!FLeft || !FRight) {
        FStale = true;
        return false;
    }
    FProgress = std::make_unique<TProgress>();
    FProgress->SetTotal(FLeft->NodeCount() + FRight->NodeCount());
    if (forceInline || FLeft->NodeCount() + FRight->NodeCount() <= InlineNodes) {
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
    FWorker = std::thread([this, progress = FProgress.get()] {
        try {
            Compute(progress);
        } catch (const ECancelled&) {
        } catch (const std::bad_alloc&) {
            FWorkerFailure = "Not enough memory to compare the documents";
        }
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

std::optional<size_t> TDocumentComparison::NextDifferenceRow(std::optional<size_t> row, bool backward) const
{
    const size_t count = FRows.size();
    if (count == 0)
        return std::nullopt;
    const auto isDifference = [&](size_t i) {
        const TRowStatus status = FRows[i].Status;
        return status != TRowStatus::Same && status != TRowStatus::Contains;
    };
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
