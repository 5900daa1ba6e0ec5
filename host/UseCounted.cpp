/*
 * Implements an intrusive reference count, a process-wide tally of heap objects, and a holder that
 * keeps one reference on a shared implementation object. A new object starts at one, owned by its
 * creator; holders add their own on top, and the last Release() deletes it.
 */
#include "UseCounted.h"

#include <new>

namespace {
std::atomic<long> gLiveObjects{0};
} // namespace

const ZelTevMetaClass* ZelTevVirtual::GetMetaClass() const { return nullptr; }
ZelTevVirtual::~ZelTevVirtual() = default;
std::size_t ZelTevVirtual::GetDynamicMemoryBytes() const { return 0; }
// sizeof is fixed at compile time: a derived object that does not override this reports the size
// of ZelTevVirtual.
std::size_t ZelTevVirtual::GetStaticMemoryBytes() const { return sizeof(*this); }

ZelTevUseCounted::ZelTevUseCounted() noexcept : mUseCount(1) {}
// The copy has no holders yet, so it starts at one whatever the source's count is.
ZelTevUseCounted::ZelTevUseCounted(const ZelTevUseCounted&) noexcept : ZelTevVirtual(), mUseCount(1) {}
ZelTevUseCounted& ZelTevUseCounted::operator=(const ZelTevUseCounted&) noexcept { return *this; }
ZelTevUseCounted::~ZelTevUseCounted() = default;

void ZelTevUseCounted::AddRef() const noexcept { mUseCount.fetch_add(1, std::memory_order_relaxed); }

void ZelTevUseCounted::Release() const noexcept
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (mUseCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int ZelTevUseCounted::GetUseCount() const noexcept { return mUseCount.load(std::memory_order_relaxed); }

void* ZelTevUseCounted::operator new(std::size_t iSize)
{
    void* p = ::operator new(iSize);
    // Reached only if the allocation did not throw, so failed allocations are not tallied.
    gLiveObjects.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void ZelTevUseCounted::operator delete(void* iPointer) noexcept
{
    // Null never came from operator new, so it must not lower the tally.
    if (!iPointer) return;
    gLiveObjects.fetch_sub(1, std::memory_order_relaxed);
    ::operator delete(iPointer);
}

long ZelTevUseCounted::GetLiveObjectCount() noexcept { return gLiveObjects.load(std::memory_order_relaxed); }

ZelTevUseCounted* ZelTevUseCounted::CloneImpl() const { return nullptr; }

ZelTevReferenceClassImplHolder::ZelTevReferenceClassImplHolder(const ZelTevUseCounted* iImpl) noexcept : mImpl(iImpl)
{
    if (mImpl) mImpl->AddRef();
}

ZelTevReferenceClassImplHolder::ZelTevReferenceClassImplHolder(const ZelTevReferenceClassImplHolder& iOther) noexcept
    : ZelTevReferenceClassImplHolder(iOther.mImpl)
{
}

ZelTevReferenceClassImplHolder&
ZelTevReferenceClassImplHolder::operator=(const ZelTevReferenceClassImplHolder& iOther) noexcept
{
    const ZelTevUseCounted* previous = mImpl;
    mImpl = iOther.mImpl;
    // Adding before releasing matters on self-assignment: a count of 1 goes to 2 and back to 1,
    // whereas the reverse order would delete the object first.
    if (mImpl) mImpl->AddRef();
    if (previous) previous->Release();
    return *this;
}

ZelTevReferenceClassImplHolder::~ZelTevReferenceClassImplHolder()
{
    if (mImpl) mImpl->Release();
}

ZelTevUseCounted* ZelTevReferenceClassImplHolder::GetImpl() const noexcept
{
    return const_cast<ZelTevUseCounted*>(mImpl);
}
