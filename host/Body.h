// The host's bodies: a body is a 1-based list of faces, each on a surface.
#pragma once

#include "HostExport.h"
#include "Mesh.h"
#include "RefCounted.h"

#include <atomic>
#include <memory>
#include <vector>

class ZelPolyBody;

/// A face of a body; keeps one reference on its surface. Owned by its body.
class ZELHOST_API ZelPolyFace {
public:
    ZelPolyFace(const ZelPolyFace&) = delete;
    ZelPolyFace& operator=(const ZelPolyFace&) = delete;
    ~ZelPolyFace();

    /// The surface the face lies on (never null).
    ZelIPolySurface* GetSurface() const noexcept { return mSurface.get(); }

private:
    friend class ZelPolyBody;
    explicit ZelPolyFace(ZelIPolySurface& iSurface) noexcept;

    ZelTevSharedPtr<ZelIPolySurface> mSurface;
};

/// A body made of faces. Reference counted on its own: a new body starts with
/// one reference, owned by its creator, and is deleted with its faces when the
/// last reference is released.
class ZELHOST_API ZelPolyBody {
public:
    ZelPolyBody(const ZelPolyBody&) = delete;
    ZelPolyBody& operator=(const ZelPolyBody&) = delete;

    void AddRef() const noexcept;
    void Release() const noexcept;
    int GetRefCount() const noexcept;

    /// Adds a face on iSurface at the end of the face list and returns it. The
    /// face keeps a reference on the surface, so the caller may release its own.
    ZelPolyFace* MakeFace(ZelIPolySurface& iSurface);
    /// Number of faces.
    int GetFaceCount() const noexcept { return static_cast<int>(mFaces.size()); }
    /// The face at iPosition (1 .. GetFaceCount()), null outside that range.
    ZelPolyFace* GetFace(int iPosition) const noexcept;

private:
    friend ZELHOST_API ZelTevSharedPtr<ZelPolyBody> ZelPolyCreatePolyBodyForNativePolyhedralObjects();
    ZelPolyBody() noexcept;
    ~ZelPolyBody();

    mutable std::atomic<int> mCount;
    std::vector<std::unique_ptr<ZelPolyFace>> mFaces;
};

/// A new empty body with one reference, which the handle takes over. Empty
/// handle when a test made the next body creation fail (ZelPolyFailNextNew).
ZELHOST_API ZelTevSharedPtr<ZelPolyBody> ZelPolyCreatePolyBodyForNativePolyhedralObjects();
