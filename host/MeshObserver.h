// The host's observer interfaces: objects a mesh can tell about its edits.
//
// Every reaction returns an HRESULT; the defaults do nothing and return 0.
// The meshes of this layer deliver no reactions themselves.
#pragma once

#include "HResult.h"
#include "HostExport.h"
#include "Math.h"
#include "RefCounted.h"

class ZelIPolyMeshObserver;
class ZelPolyFaceSurface;

/// Observer of a surface's vertex edits.
class ZELHOST_API ZelIPolySurfaceObserver : public ZelPolyRefCounted {
public:
    ZelIPolySurfaceObserver() noexcept = default;

    virtual HRESULT ReactToAddVertex(int iVertex);
    virtual HRESULT PrepareToRemoveVertex(int iVertex);
    /// The bar (iV0, iV1) was split at the new vertex iNewVertex.
    virtual HRESULT ReactToSplitBar(int iV0, int iV1, int iNewVertex);
    virtual HRESULT PrepareToMergeVertices(int iV0, int iV1);
    virtual HRESULT ReactToMergeVertices(int iV0, int iV1);
    virtual HRESULT ReactToSetVertexPosition(int iVertex, const ZelMathPoint& iPosition);

private:
    /// The observer as a mesh observer; null for a plain surface observer.
    virtual ZelIPolyMeshObserver* CastAsPolyMeshObserver();

public:
    /// The face surface behind the observer; null here.
    virtual ZelPolyFaceSurface* CastAsPolyFaceSurface();

protected:
    ~ZelIPolySurfaceObserver() override;
};

/// Observer of a mesh's vertex and triangle edits.
class ZELHOST_API ZelIPolyMeshObserver : public ZelIPolySurfaceObserver {
public:
    ZelIPolyMeshObserver() noexcept = default;

    virtual HRESULT ReactToAddTriangle(int iV0, int iV1, int iV2, int iTriangle);
    virtual HRESULT PrepareToRemoveTriangle(int iTriangle);
    virtual HRESULT ReactToFlipBar(int iV0, int iV1);
    /// Triangle iTriangle was split into iT0 and iT1.
    virtual HRESULT ReactToSplitTriangle(int iTriangle, int iT0, int iT1);
    virtual HRESULT ReactToUpdateTriangle(int iTriangle, int iV0, int iV1, int iV2);
    virtual HRESULT ReactToCompact();

protected:
    ~ZelIPolyMeshObserver() override;

private:
    ZelIPolyMeshObserver* CastAsPolyMeshObserver() override { return this; }
};
