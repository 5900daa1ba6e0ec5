/*
 * Implements reference-counted bodies that own their faces; the raw face pointers they hand out
 * stay valid only while the body lives.
 */
#include "Body.h"

ZelPolyFace::ZelPolyFace(ZelIPolySurface& iSurface) noexcept
    : mSurface(ZelTevSharedPtr<ZelIPolySurface>::Share(&iSurface))
{
}

ZelPolyFace::~ZelPolyFace() = default;

ZelPolyBody::ZelPolyBody() noexcept : mCount(1) {}
ZelPolyBody::~ZelPolyBody() = default;

void ZelPolyBody::AddRef() const noexcept { mCount.fetch_add(1, std::memory_order_relaxed); }

void ZelPolyBody::Release() const noexcept
{
    // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
    // reference; acquire-release ordering makes other threads' earlier writes visible before the
    // delete.
    if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int ZelPolyBody::GetRefCount() const noexcept { return mCount.load(std::memory_order_relaxed); }

ZelPolyFace* ZelPolyBody::MakeFace(ZelIPolySurface& iSurface)
{
    mFaces.push_back(std::unique_ptr<ZelPolyFace>(new ZelPolyFace(iSurface)));
    return mFaces.back().get();
}

ZelPolyFace* ZelPolyBody::GetFace(int iPosition) const noexcept
{
    // An empty body rejects every position, since its face count is 0.
    if (iPosition < 1 || iPosition > GetFaceCount()) return nullptr;
    return mFaces[static_cast<std::size_t>(iPosition - 1)].get();
}

ZelTevSharedPtr<ZelPolyBody> ZelPolyCreatePolyBodyForNativePolyhedralObjects()
{
    if (ZelPolyTakeNewFailure(ZelPolyNewKind::Body)) return ZelTevSharedPtr<ZelPolyBody>();
    return ZelTevSharedPtr<ZelPolyBody>(new ZelPolyBody());
}
