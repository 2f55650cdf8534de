// A growable array of plain records in its own anonymous memory mapping, for the node store's big
// tables. Growing remaps the pages instead of copying them, new elements are zero bytes (the
// kernel's fresh pages), and the pages just ahead of use are faulted in with one call.
//
// The mappings do not ask for transparent huge pages: on a machine whose memory has been in use for
// a while, the kernel compacts memory to find each huge page, and opening a 100 MB document spent
// three to five times more system time in that (0.4 to 0.7 s) than in faulting in small pages.
#pragma once

#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <typename T>
class TBigArray {
    static_assert(std::is_trivially_copyable_v<T>, "TBigArray holds plain records only");

public:
    TBigArray() = default;
    ~TBigArray() { Release(); }
    TBigArray(const TBigArray&) = delete;
    TBigArray& operator=(const TBigArray&) = delete;
    TBigArray(TBigArray&& other) noexcept { Swap(other); }
    TBigArray& operator=(TBigArray&& other) noexcept
    {
        if (this != &other) {
            Release();
            Swap(other);
        }
        return *this;
    }

    [[nodiscard]] size_t Size() const { return FSize; }
    [[nodiscard]] size_t Capacity() const { return FCapacity; }
    [[nodiscard]] T* Data() { return FData; }
    [[nodiscard]] const T* Data() const { return FData; }
    T& operator[](size_t i) { return FData[i]; }
    const T& operator[](size_t i) const { return FData[i]; }

    // Makes room for `count` elements in all.
    void Reserve(size_t count)
    {
        if (count > FCapacity)
            Remap(count);
    }
    // Appends `count` zero-filled elements and returns the index of the first.
    size_t Grow(size_t count)
    {
        const size_t first = FSize;
        if (FSize + count > FCapacity)
            Remap(std::max(FSize + count, FCapacity * 2));
        FSize += count;
        if (FSize * sizeof(T) > FPopulated)
            Populate();
        return first;
    }
    // Drops the elements from `size` on (zeroed, so a later Grow sees zero bytes again).
    void Shrink(size_t size)
    {
        if (size >= FSize)
            return;
        std::memset(static_cast<void*>(FData + size), 0, (FSize - size) * sizeof(T));
        FSize = size;
    }
    T& EmplaceBack()
    {
        // Grow first: it may move the data (FData[Grow(1)] reads FData before the call).
        const size_t i = Grow(1);
        return FData[i];
    }
    // Drops every element and the mapping.
    void Clear() { Release(); }
    // Mapped bytes (the resident part may be smaller).
    [[nodiscard]] size_t Bytes() const { return FBytes; }

private:
    static constexpr size_t PageSize = 4096;
    static constexpr size_t PopulateStep = size_t(8) << 20;

    void Remap(size_t capacity)
    {
        size_t bytes = (capacity * sizeof(T) + PageSize - 1) / PageSize * PageSize;
        if (bytes < 16 * PageSize)
            bytes = 16 * PageSize;
        void* p;
        if (FData == nullptr)
            p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        else
            p = mremap(FData, FBytes, bytes, MREMAP_MAYMOVE);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        FData = static_cast<T*>(p);
        FBytes = bytes;
        FCapacity = bytes / sizeof(T);
    }
    // Faults in the pages just ahead of the used part with one call instead of one trap per page
    // (a large share of loading time in virtual machines); at most one step beyond what is used.
    void Populate()
    {
        const size_t step = std::clamp(FBytes / 8, 16 * PageSize, PopulateStep);
        const size_t used = (FSize * sizeof(T) + PageSize - 1) / PageSize * PageSize;
        const size_t end = std::min(FBytes, used + step);
        if (FPopulateWorks && end > FPopulated &&
            madvise(reinterpret_cast<char*>(FData) + FPopulated, end - FPopulated, MADV_POPULATE_WRITE) != 0)
            FPopulateWorks = false;  // an older kernel: pages fault in one by one
        FPopulated = end;
    }
    void Release()
    {
        if (FData)
            munmap(FData, FBytes);
        FData = nullptr;
        FSize = FCapacity = FBytes = FPopulated = 0;
    }
    void Swap(TBigArray& other)
    {
        std::swap(FData, other.FData);
        std::swap(FSize, other.FSize);
        std::swap(FCapacity, other.FCapacity);
        std::swap(FBytes, other.FBytes);
        std::swap(FPopulated, other.FPopulated);
        std::swap(FPopulateWorks, other.FPopulateWorks);
    }

    T* FData = nullptr;
    size_t FSize = 0;
    size_t FCapacity = 0;
    size_t FBytes = 0;
    size_t FPopulated = 0;  // bytes from the start that have been faulted in
    bool FPopulateWorks = true;
};
