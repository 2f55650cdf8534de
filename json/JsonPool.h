// The small-block pool that values, their texts and their item lists live in: its state and the inline
// fast paths of allocate and free. Included only where values are allocated in bulk (the value model
// and the value-tree reader) and by the pool's tests; everything else reaches the pool through the
// out-of-line JsonPoolAllocateBlock / JsonPoolFreeBlock of JsonData.h.
//
// Blocks up to 256 bytes come from the pool's chunks, larger ones from the general allocator (linked,
// so that the pool can free them together). Not locked: values are made and freed on one thread.
// Chunks and large blocks are handled in JsonData.cpp.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

class TJSONData;

// Under AddressSanitizer the pool steps aside and every block comes from the general allocator, so
// that misuse of a value is reported where it happens. This is the one place that decides it. GCC
// announces the sanitizer with __SANITIZE_ADDRESS__, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define TREEBRACE_JSON_POOL_ENABLED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TREEBRACE_JSON_POOL_ENABLED 0
#endif
#endif
#ifndef TREEBRACE_JSON_POOL_ENABLED
#define TREEBRACE_JSON_POOL_ENABLED 1
#endif

namespace JsonPoolInternals {

constexpr size_t kGranule = 8;
constexpr size_t kClasses = 32;  // blocks of 8..256 bytes
constexpr bool kEnabled = TREEBRACE_JSON_POOL_ENABLED != 0;

struct TBlock {
    TBlock* Next;
};

// Header of a block larger than the largest class: such blocks come from the general allocator and
// are linked, so that the pool can free them all at once.
struct TLargeBlock {
    TLargeBlock* Prev;
    TLargeBlock* Next;
};

struct TState {
    TBlock* FreeLists[kClasses + 1];  // by size class, 1..kClasses
    char* Cursor;                     // the unused rest of the newest chunk
    char* Limit;
    void* Chunks;  // chunks in use, newest first
    size_t Live;   // blocks handed out and not yet freed, large ones included
    size_t NextChunkSize;
    void* Spare;  // chunks kept from the last tree, not in use
    size_t SpareBytes;
    TLargeBlock* Large;  // large blocks in use
    // A tree read into an empty pool, and the number of blocks it had then (see MarkWholeTree).
    const void* WholeTree;
    size_t WholeTreeBlocks;
    bool Dropping;  // the whole tree is being dropped: frees are ignored until its own block
};

extern constinit TState gState;

// A new chunk for a block of `bytes` (Live already counts the block; on failure it is taken back).
[[nodiscard]] void* AllocateSlow(size_t bytes);
[[nodiscard]] void* AllocateLarge(size_t bytes);
void FreeLarge(void* p) noexcept;
// Called when the last block is freed.
void ReleaseAll() noexcept;
// Called when the block of a dropped whole tree is freed: every block and chunk goes at once.
void FinishDrop() noexcept;
[[nodiscard]] size_t ChunkBytes();

// Marks `root`, just read into an empty pool, as a tree that holds every block of the pool. When it is
// destroyed and still holds exactly those blocks (it did not grow and nothing else took a block), the
// pool is reset in one step instead of freeing value by value. Trees that hold classes registered from
// outside the program are not marked: their values may own memory of their own.
void MarkWholeTree(const TJSONData& root) noexcept;
// Called by the destructor of a container: true when `root` is the marked tree and may be dropped
// (the pool then ignores frees until the container's own block).
[[nodiscard]] bool BeginDrop(const void* root) noexcept;

inline size_t SizeClass(size_t bytes) { return bytes == 0 ? 1 : (bytes + kGranule - 1) / kGranule; }

}  // namespace JsonPoolInternals

[[nodiscard]] inline void* JsonPoolAllocate(size_t bytes)
{
    using namespace JsonPoolInternals;
    const size_t cls = SizeClass(bytes);
    if (!kEnabled)
        return ::operator new(bytes);
    if (cls > kClasses)
        return AllocateLarge(bytes);
    ++gState.Live;
    if (TBlock* block = gState.FreeLists[cls]) {
        gState.FreeLists[cls] = block->Next;
        return block;
    }
    const size_t size = cls * kGranule;
    if (size_t(gState.Limit - gState.Cursor) >= size) {
        void* p = gState.Cursor;
        gState.Cursor += size;
        return p;
    }
    return AllocateSlow(size);
}

inline void JsonPoolFree(void* p, size_t bytes) noexcept
{
    using namespace JsonPoolInternals;
    if (!p)
        return;
    if (!kEnabled) {
        ::operator delete(p);
        return;
    }
    if (gState.Dropping) {
        if (p == gState.WholeTree)
            FinishDrop();
        return;
    }
    const size_t cls = SizeClass(bytes);
    if (cls > kClasses) {
        FreeLarge(p);
        return;
    }
    auto* block = static_cast<TBlock*>(p);
    block->Next = gState.FreeLists[cls];
    gState.FreeLists[cls] = block;
    if (--gState.Live == 0)
        ReleaseAll();
}

// A value (or another object of the pool) constructed in a block taken on the inline path. It is
// freed as any value is, by delete through the class's own operator delete; a constructor that
// throws gives its block back.
template <class T, class... TArgs>
[[nodiscard]] T* JsonPoolNew(TArgs&&... args)
{
    void* p = JsonPoolAllocate(sizeof(T));
    try {
        return ::new (p) T(std::forward<TArgs>(args)...);
    } catch (...) {
        JsonPoolFree(p, sizeof(T));
        throw;
    }
}

// Bytes of the pool's chunks in use, bytes of the chunks it keeps spare for the next tree (up to
// 16 MiB, once every block is free), and the number of its live blocks (large ones included).
[[nodiscard]] size_t JsonPoolChunkBytes();
[[nodiscard]] size_t JsonPoolSpareBytes();
[[nodiscard]] size_t JsonPoolLiveBlocks();
