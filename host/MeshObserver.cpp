/*
 * Supplies do-nothing defaults for the observer interfaces: each reaction ignores its arguments
 * and answers S_OK, so a derived observer overrides just the edits it needs to follow.
 */
#include "MeshObserver.h"

ZelIPolySurfaceObserver::~ZelIPolySurfaceObserver() = default;
HRESULT ZelIPolySurfaceObserver::ReactToAddVertex(int) { return S_OK; }
HRESULT ZelIPolySurfaceObserver::PrepareToRemoveVertex(int) { return S_OK; }
HRESULT ZelIPolySurfaceObserver::ReactToSplitBar(int, int, int) { return S_OK; }
HRESULT ZelIPolySurfaceObserver::PrepareToMergeVertices(int, int) { return S_OK; }
HRESULT ZelIPolySurfaceObserver::ReactToMergeVertices(int, int) { return S_OK; }
HRESULT ZelIPolySurfaceObserver::ReactToSetVertexPosition(int, const ZelMathPoint&) { return S_OK; }
// ZelIPolyMeshObserver overrides this to return itself, so one virtual call tells the two kinds of
// observer apart without a dynamic_cast.
ZelIPolyMeshObserver* ZelIPolySurfaceObserver::CastAsPolyMeshObserver() { return nullptr; }
ZelPolyFaceSurface* ZelIPolySurfaceObserver::CastAsPolyFaceSurface() { return nullptr; }

ZelIPolyMeshObserver::~ZelIPolyMeshObserver() = default;
HRESULT ZelIPolyMeshObserver::ReactToAddTriangle(int, int, int, int) { return S_OK; }
HRESULT ZelIPolyMeshObserver::PrepareToRemoveTriangle(int) { return S_OK; }
HRESULT ZelIPolyMeshObserver::ReactToFlipBar(int, int) { return S_OK; }
HRESULT ZelIPolyMeshObserver::ReactToSplitTriangle(int, int, int) { return S_OK; }
HRESULT ZelIPolyMeshObserver::ReactToUpdateTriangle(int, int, int, int) { return S_OK; }
HRESULT ZelIPolyMeshObserver::ReactToCompact() { return S_OK; }
