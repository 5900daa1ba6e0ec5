// The host's use-counted objects: a virtual root, a use-counted base with its
// own allocation functions, and a holder that keeps one use on such an object.
#pragma once

#include "HostExport.h"

#include <atomic>
#include <cstddef>

/// Run-time class description of the host's objects. Opaque: no object of
/// this layer carries one.
struct ZelTevMetaClass;

/// Root of the host's virtual classes.
class ZELHOST_API ZelTevVirtual {
public:
    /// The object's class description; null for every class of this layer.
    virtual const ZelTevMetaClass* GetMetaClass() const;
    virtual ~ZelTevVirtual();
    /// Heap bytes owned by the object beyond its own size; 0 here.
    virtual std::size_t GetDynamicMemoryBytes() const;
    /// Bytes of the object itself (sizeof of the root).
    virtual std::size_t GetStaticMemoryBytes() const;
};

/// Use-counted base. A new object starts with one use, owned by its creator;
/// Release() deletes the object when the last use is dropped. A copy starts a
/// count of its own at one, and assignment copies no count. Objects are
/// allocated through the class's own operator new / delete, which keep a count
/// of live heap objects (GetLiveObjectCount) so that tests can see leaks.
class ZELHOST_API ZelTevUseCounted : public ZelTevVirtual {
public:
    ZelTevUseCounted() noexcept;
    ZelTevUseCounted(const ZelTevUseCounted& iOther) noexcept;
    /// Copies nothing: the use count of this object stays as it is.
    ZelTevUseCounted& operator=(const ZelTevUseCounted& iOther) noexcept;
    ~ZelTevUseCounted() override;

    /// Adds one use.
    void AddRef() const noexcept;
    /// Drops one use; deletes the object when none is left.
    void Release() const noexcept;
    /// Current number of uses.
    int GetUseCount() const noexcept;

    static void* operator new(std::size_t iSize);
    static void operator delete(void* iPointer) noexcept;
    /// Number of objects allocated by this class's operator new and not yet freed.
    static long GetLiveObjectCount() noexcept;

private:
    /// A copy of the object; the base has none to give and returns null.
    virtual ZelTevUseCounted* CloneImpl() const;

    mutable std::atomic<int> mUseCount;
};

/// Keeps one use on a use-counted object for as long as the holder lives.
class ZELHOST_API ZelTevReferenceClassImplHolder {
public:
    /// Takes one use on iImpl; a null iImpl makes a holder of nothing.
    explicit ZelTevReferenceClassImplHolder(const ZelTevUseCounted* iImpl = nullptr) noexcept;
    /// Takes a use of its own on the object iOther holds.
    ZelTevReferenceClassImplHolder(const ZelTevReferenceClassImplHolder& iOther) noexcept;
    /// Drops the use on the current object and takes one on iOther's.
    ZelTevReferenceClassImplHolder& operator=(const ZelTevReferenceClassImplHolder& iOther) noexcept;
    /// Drops the use it holds.
    ~ZelTevReferenceClassImplHolder();

    /// The held object (null when the holder holds nothing).
    ZelTevUseCounted* GetImpl() const noexcept;

private:
    const ZelTevUseCounted* mImpl;
};
