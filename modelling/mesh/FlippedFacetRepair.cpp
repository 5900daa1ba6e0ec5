#include "modelling/mesh/FlippedFacetRepair.h"

#include <host/Collections.h>
#include <host/Exact.h>
#include <host/Mesh.h>

#include <algorithm>
#include <stdexcept>

std::int64_t vset::Find(int iKey) const
{
    const std::int64_t count = static_cast<std::int64_t>(mItems.size());
    const auto sortedEnd = mItems.begin() + mSortedCount;
    const auto found = std::lower_bound(mItems.begin(), sortedEnd, iKey);
    std::int64_t index = count;
    if (found != sortedEnd && *found == iKey) {
        index = found - mItems.begin();
    } else {
        for (std::int64_t i = mSortedCount; i < count; ++i)
            if (mItems[static_cast<std::size_t>(i)] == iKey) {
                index = i;
                break;
            }
    }
    if (index != count && mItems[static_cast<std::size_t>(index)] != iKey)
        throw std::logic_error("contract failure in vset");
    return index;
}

void vset::Sort()
{
    std::sort(mItems.begin(), mItems.end());
    mItems.erase(std::unique(mItems.begin(), mItems.end()), mItems.end());
    mSortedCount = static_cast<std::int64_t>(mItems.size());
    for (std::size_t i = 1; i < mItems.size(); ++i)
        if (mItems[i] < mItems[i - 1]) throw std::logic_error("contract failure in vset");
}

FlippedFacetRepair::FlippedFacetRepair(ZelTevSharedPtr<ZelIPolyMesh> iMesh,
                                       const VolumeProgressCallbackAdapter& iProgress)
    : mMesh(iMesh), mProgress(iProgress)
{
    if (mMesh) {
        ZelIPolyVertexPositions* positions = nullptr;
        mMesh->GetVertexPositions(positions);
        mPositions = ZelTevSharedPtr<ZelIPolyVertexPositions>(positions);
    }
}

FlippedFacetRepair::~FlippedFacetRepair() = default;

void FlippedFacetRepair::SetNeighborhood(ZelTevSharedPtr<FastAccessMeshNeighborhood> iNeighborhood)
{
    if (iNeighborhood.get() != mNeighborhood.get()) mNeighborhood = iNeighborhood;
}

HRESULT FlippedFacetRepair::Run()
{
    if (!mMesh || !mPositions) return E_FAIL;
    PairList pairs;
    const HRESULT hr = DetectIntersectingPairs(pairs);
    if (mProgress.wasInterrupted(58)) return E_FAIL;
    RepairClusters(pairs);
    if (mProgress.wasInterrupted(82)) return E_FAIL;
    return hr;
}

void FlippedFacetRepair::NeighbourTriple(int iTriangle, int oNeighbours[3])
{
    if (mNeighborhood) {
        mNeighborhood->GetNeighbours(iTriangle, oNeighbours);
        return;
    }
    const ZelPolyMeshImpl* impl = ZelPolyMeshImpl::Cast(static_cast<const ZelIPolySurface*>(mMesh.get()));
    if (!impl) throw std::logic_error("not implemented with other mesh types without fast nbd");
    oNeighbours[0] = oNeighbours[1] = oNeighbours[2] = 0;
    impl->GetTriangleNeighbours(iTriangle, oNeighbours);
}

const std::vector<int>& FlippedFacetRepair::VertexFacets(int iVertex)
{
    mScratch.clear();
    if (mNeighborhood) return mNeighborhood->GetVertexTriangles(iVertex);
    ZelPolyMeshImpl* impl = ZelPolyMeshImpl::Cast(static_cast<ZelIPolySurface*>(mMesh.get()));
    if (!impl) throw std::logic_error("not implemented with other mesh types without fast nbd");
    ZelRawCollint around(0);
    impl->GetTrianglesAroundVertex(iVertex, around);
    mScratch.reserve(static_cast<std::size_t>(around.Size()));
    for (int i = 1; i <= around.Size(); ++i) mScratch.push_back(around[i]);
    return mScratch;
}

FlippedFacetRepair::Normal FlippedFacetRepair::FacetNormal(const int iVertices[3]) const
{
    ZelMathPoint a(0.0, 0.0, 0.0), b(0.0, 0.0, 0.0), c(0.0, 0.0, 0.0);
    mMesh->GetVertexPosition(iVertices[0], a);
    mMesh->GetVertexPosition(iVertices[1], b);
    mMesh->GetVertexPosition(iVertices[2], c);
    const ZelMathVector u = b - a, w = c - b;
    return {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
}

FlippedFacetRepair::Normal FlippedFacetRepair::TriangleNormal(int iTriangle) const
{
    int vertices[3] = {0, 0, 0};
    mMesh->GetTriangleVertices(iTriangle, vertices);
    return FacetNormal(vertices);
}

namespace {

struct IteratorHolder {
    ZelIPolyIndexIterator* mIterator = nullptr;
    ~IteratorHolder()
    {
        if (mIterator) mIterator->Release();
    }
};

} // namespace

HRESULT FlippedFacetRepair::DetectIntersectingPairs(PairList& oPairs)
{
    IteratorHolder holder;
    mMesh->GetTriangleIterator(holder.mIterator);
    ZelIPolyIndexIterator* it = holder.mIterator;
    if (!it) return E_FAIL;

    for (it->Reset(); !it->AtEnd(); it->Next()) {
        const int t = it->Get();
        int nb[3] = {0, 0, 0};
        NeighbourTriple(t, nb);
        const Normal n = TriangleNormal(t);
        int opposed = 0;
        for (int k = 0; k < 3 && opposed < 2; ++k) {
            if (nb[k] == -1) continue;
            if (Opposed(n, TriangleNormal(nb[k]))) ++opposed;
        }
        if (opposed < 2) continue;

        // Every triangle sharing a vertex with the suspect one, itself included.
        vset around;
        int vertices[3] = {0, 0, 0};
        mMesh->GetTriangleVertices(t, vertices);
        for (int k = 0; k < 3; ++k)
            for (int x : VertexFacets(vertices[k])) around.Append(x);
        around.Sort();

        {
            ZelPolyExactArithmetic arithmetic(2);
            ZelPolyTriangleIntersector intersector(arithmetic);
            for (std::size_t i = 0; i + 1 < around.size(); ++i)
                for (std::size_t j = i + 1; j < around.size(); ++j)
                    if (TrianglesIntersect(around[i], around[j], intersector))
                        oPairs.emplace_back(around[i], around[j]);
        }
        if (mProgress.wasInterrupted(50)) return E_FAIL;
    }
    return S_OK;
}

bool FlippedFacetRepair::TrianglesIntersect(int iA, int iB, ZelPolyTriangleIntersector& ioIntersector)
{
    ZelMathPoint p[3], q[3];
    int va[3] = {-1, -1, -1};
    if (mMesh->GetTriangleVertices(iA, va) < 0) throw std::out_of_range("index out of range");
    for (int k = 0; k < 3; ++k) mPositions->GetPosition(va[k], p[k]);
    int vb[3] = {-1, -1, -1};
    if (mMesh->GetTriangleVertices(iB, vb) < 0) throw std::out_of_range("index out of range");
    for (int k = 0; k < 3; ++k) mPositions->GetPosition(vb[k], q[k]);

    if (ioIntersector.Intersect(p[0], p[1], p[2], q[0], q[1], q[2]) == 0) return false;
    int count = 0;
    const ZelPolyIntersectionPoint* points = ioIntersector.GetIntersectionPoints(count);
    for (int i = 0; i < count; ++i) {
        // Touching at a shared corner (code 1 on both sides) is no cut.
        if (points[i].locationOnFirst != 1 || points[i].locationOnSecond != 1) return true;
    }
    return false;
}
