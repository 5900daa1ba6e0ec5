// Reference-counted base of the host's objects, and the host's counted handle.
#pragma once

#include "HostExport.h"

#include <atomic>
#include <utility>

/// Intrusive reference count. A new object starts with one reference, owned by
/// its creator; Release() deletes the object (through the virtual destructor)
/// when the count reaches zero. Copies start a count of their own at one, and
/// assignment copies no count.
class ZELHOST_API ZelPolyRefCounted {
public:
    void AddRef() const noexcept { mCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() const noexcept
    {
        if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    /// Current number of references (for tests and diagnostics).
    int GetRefCount() const noexcept { return mCount.load(std::memory_order_relaxed); }

protected:
    ZelPolyRefCounted() noexcept : mCount(1) {}
    ZelPolyRefCounted(const ZelPolyRefCounted&) noexcept : mCount(1) {}
    ZelPolyRefCounted& operator=(const ZelPolyRefCounted&) noexcept { return *this; }
    virtual ~ZelPolyRefCounted();

private:
    mutable std::atomic<int> mCount;
};

/// Counted shared pointer over an object with AddRef()/Release(). Constructing
/// it from a raw pointer takes over the reference the pointer came with.
template <typename T>
class ZelTevSharedPtr {
public:
    ZelTevSharedPtr() noexcept = default;
    /// Takes over one reference already owned by the caller.
    explicit ZelTevSharedPtr(T* iAdopted) noexcept : mPtr(iAdopted) {}
    ZelTevSharedPtr(const ZelTevSharedPtr& iOther) noexcept : mPtr(iOther.mPtr)
    {
        if (mPtr) mPtr->AddRef();
    }
    ZelTevSharedPtr(ZelTevSharedPtr&& iOther) noexcept : mPtr(iOther.mPtr) { iOther.mPtr = nullptr; }
    ~ZelTevSharedPtr() { reset(); }

    ZelTevSharedPtr& operator=(ZelTevSharedPtr iOther) noexcept
    {
        std::swap(mPtr, iOther.mPtr);
        return *this;
    }

    /// A handle that shares iPtr, adding one reference.
    static ZelTevSharedPtr Share(T* iPtr) noexcept
    {
        if (iPtr) iPtr->AddRef();
        return ZelTevSharedPtr(iPtr);
    }

    void reset() noexcept
    {
        T* p = mPtr;
        mPtr = nullptr;
        if (p) p->Release();
    }
    /// Gives up the reference without releasing it.
    T* detach() noexcept
    {
        T* p = mPtr;
        mPtr = nullptr;
        return p;
    }
    T* get() const noexcept { return mPtr; }
    T* operator->() const noexcept { return mPtr; }
    T& operator*() const noexcept { return *mPtr; }
    explicit operator bool() const noexcept { return mPtr != nullptr; }

private:
    T* mPtr = nullptr;
};
