// The marks of "Show only results", in two passes: the results and their ancestors marked to keep,
// then every node in id order compared with its flags.
#include "editor/query/QueryMarks.h"

#include <cstdint>
#include <vector>

#include "base/Progress.h"

void ComputeQueryResultMarks(const TNodeStore& store, std::span<const TNodeId> results, TFilterMarks& marks,
                             TProgress* progress)
{
    constexpr uint32_t kStep = 1U << 16;  // items between two looks at the progress
    constexpr TNodeId root = TNodeStore::Root();
    marks.Changes.Release();
    marks.HiddenCount = 0;
    if (progress) {
        progress->SetTotal(uint64_t(results.size()) + store.NodeCount());
        progress->SetDone(0);
    }
    uint32_t sinceStep = 0;
    const auto step = [&] {
        if (progress && ++sinceStep == kStep) {
            progress->Advance(sinceStep);
            sinceStep = 0;
            progress->CheckCancelled();
        }
    };
    // 1: a result or an ancestor of one; 2: an ancestor (to expand). An ancestor met with 2 already
    // has its own ancestors marked, so every node is climbed through once.
    const size_t bound = store.IdBound();
    std::vector<uint8_t> keep(bound, 0);
    for (const TNodeId result : results) {
        step();
        if (result >= bound || !store.IsValid(result) || !store.IsAttached(result))
            continue;
        keep[result] |= 1;
        for (TNodeId n = store.ParentOf(result); n != NoNode && n != root && !(keep[n] & 2); n = store.ParentOf(n))
            keep[n] = 3;
    }
    TFlagChanges& changes = marks.Changes;
    for (TNodeId n = root + 1; n < bound; ++n) {
        if (!store.IsAttached(n))
            continue;
        step();
        if (keep[n]) {
            if (store.Hidden(n))
                changes.Show.EmplaceBack() = n;
            if ((keep[n] & 2) && !store.Expanded(n))
                changes.Expand.EmplaceBack() = n;
        } else {
            ++marks.HiddenCount;
            if (!store.Hidden(n))
                changes.Hide.EmplaceBack() = n;
        }
    }
    if (progress)
        progress->Advance(sinceStep);
}
