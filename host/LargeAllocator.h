// Memory for large arrays, reused from one run to the next.
#pragma once

#include "HostExport.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

/// A block of iBytes. Blocks of 2 MB and more are 2 MB aligned; once freed,
/// up to 512 of them and 512 MB in all are kept (the oldest freed first
/// beyond that) and handed out again to requests of up to their size and at
/// least half of it, which then fault not at all. Smaller blocks come from malloc. The contents are undefined.
/// Safe from several threads at once. Throws std::bad_alloc when there is no
/// memory.
ZELHOST_API void* ZelAllocateLarge(std::size_t iBytes);
/// Frees a block of ZelAllocateLarge (null is ignored).
ZELHOST_API void ZelFreeLarge(void* iBlock) noexcept;

/// A standard allocator over ZelAllocateLarge, for vectors of many elements.
template <typename T>
struct ZelLargeAllocator {
    typedef T value_type;
    ZelLargeAllocator() noexcept = default;
    template <typename U>
    ZelLargeAllocator(const ZelLargeAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t iCount)
    {
        if (iCount > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(ZelAllocateLarge(iCount * sizeof(T)));
    }
    void deallocate(T* iBlock, std::size_t) noexcept { ZelFreeLarge(iBlock); }
};

template <typename T, typename U>
bool operator==(const ZelLargeAllocator<T>&, const ZelLargeAllocator<U>&) noexcept
{
    return true;
}
template <typename T, typename U>
bool operator!=(const ZelLargeAllocator<T>&, const ZelLargeAllocator<U>&) noexcept
{
    return false;
}

/// ZelLargeAllocator whose elements made without a value (a vector's
/// resize(n), a vector of n) are default-initialised: trivial ones are left
/// undefined, as in the raw block, for tables whose every element is written
/// before it is read.
template <typename T>
struct ZelLargeRawAllocator : ZelLargeAllocator<T> {
    typedef T value_type;
    ZelLargeRawAllocator() noexcept = default;
    template <typename U>
    ZelLargeRawAllocator(const ZelLargeRawAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* iElement) noexcept(std::is_nothrow_default_constructible<U>::value)
    {
        ::new (static_cast<void*>(iElement)) U;
    }
    template <typename U, typename... Args>
    void construct(U* iElement, Args&&... iArgs)
    {
        ::new (static_cast<void*>(iElement)) U(std::forward<Args>(iArgs)...);
    }
};

/// ZelLargeAllocator whose elements made without a value are left as the raw
/// block holds them, constructor or not, for arrays of trivially copyable
/// elements (such as points whose constructor zeroes them) that are sized
/// first and then written element by element, perhaps from several threads.
template <typename T>
struct ZelLargeUninitAllocator : ZelLargeAllocator<T> {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "elements are left unconstructed");
    typedef T value_type;
    ZelLargeUninitAllocator() noexcept = default;
    template <typename U>
    ZelLargeUninitAllocator(const ZelLargeUninitAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U*) noexcept
    {
    }
    template <typename U, typename... Args>
    void construct(U* iElement, Args&&... iArgs)
    {
        ::new (static_cast<void*>(iElement)) U(std::forward<Args>(iArgs)...);
    }
};

/// A fixed-size array of trivial elements over ZelAllocateLarge, left
/// uninitialised: for work arrays whose every element is written before it
/// is read.
template <typename T>
class ZelLargeArray {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "elements are neither constructed nor destroyed");

public:
    explicit ZelLargeArray(std::size_t iCount)
        : mData(ZelLargeAllocator<T>().allocate(iCount > 0 ? iCount : 1)), mCount(iCount)
    {
    }
    ~ZelLargeArray() { ZelFreeLarge(mData); }
    ZelLargeArray(const ZelLargeArray&) = delete;
    ZelLargeArray& operator=(const ZelLargeArray&) = delete;

    T& operator[](std::size_t iIndex) noexcept { return mData[iIndex]; }
    const T& operator[](std::size_t iIndex) const noexcept { return mData[iIndex]; }
    T* data() noexcept { return mData; }
    const T* data() const noexcept { return mData; }
    std::size_t size() const noexcept { return mCount; }

private:
    T* mData;
    std::size_t mCount;
};
