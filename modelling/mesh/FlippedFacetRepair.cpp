#include "modelling/mesh/FlippedFacetRepair.h"

#include <host/Collections.h>
#include <host/Exact.h>
#include <host/Mesh.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <exception>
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

void FlippedFacetRepair::NeighbourTriple(int iTriangle, int oNeighbours[3]) const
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

const std::vector<int>& FlippedFacetRepair::VertexFacets(int iVertex) { return VertexFacets(iVertex, mScratch); }

const std::vector<int>& FlippedFacetRepair::VertexFacets(int iVertex, std::vector<int>& ioScratch) const
{
    ioScratch.clear();
    if (mNeighborhood) return mNeighborhood->GetVertexTriangles(iVertex);
    const ZelPolyMeshImpl* impl = ZelPolyMeshImpl::Cast(static_cast<const ZelIPolySurface*>(mMesh.get()));
    if (!impl) throw std::logic_error("not implemented with other mesh types without fast nbd");
    ZelRawCollint around(0);
    impl->GetTrianglesAroundVertex(iVertex, around);
    ioScratch.reserve(static_cast<std::size_t>(around.Size()));
    for (int i = 1; i <= around.Size(); ++i) ioScratch.push_back(around[i]);
    return ioScratch;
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

/// What the detection finds at one triangle of the walk.
struct FlippedFacetRepair::Finding {
    bool suspect = false;
    PairList pairs;           // the cutting pairs around a suspect, in test order
    std::exception_ptr error; // what examining the triangle threw
};

HRESULT FlippedFacetRepair::DetectIntersectingPairs(PairList& oPairs)
{
    IteratorHolder holder;
    mMesh->GetTriangleIterator(holder.mIterator);
    ZelIPolyIndexIterator* it = holder.mIterator;
    if (!it) return E_FAIL;

    std::vector<int> triangles;
    for (it->Reset(); !it->AtEnd(); it->Next()) triangles.push_back(it->Get());

    // The host's own storage answers reads from several threads at once (plain
    // array reads); any other mesh is read from this thread only.
    const bool parallel = dynamic_cast<const ZelPolyMeshStorage*>(mMesh.get()) != nullptr;
    const std::size_t batchSize = 16384;
    std::vector<Finding> findings;
    for (std::size_t begin = 0; begin < triangles.size(); begin += batchSize) {
        const std::size_t end = std::min(triangles.size(), begin + batchSize);
        findings.assign(end - begin, Finding());
        const auto examine = [&](std::size_t iFrom, std::size_t iTo) {
            std::vector<int> scratch;
            for (std::size_t i = iFrom; i < iTo; ++i) {
                Finding& finding = findings[i - begin];
                try {
                    ExamineTriangle(triangles[i], scratch, finding);
                } catch (...) {
                    finding.error = std::current_exception();
                }
            }
        };
        if (parallel) {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end, 64),
                              [&](const tbb::blocked_range<std::size_t>& iRange) { examine(iRange.begin(), iRange.end()); });
        } else {
            examine(begin, end);
        }
        // In walk order: what a triangle threw ends the detection there; each
        // suspect hands on its pairs and is followed by a progress check.
        for (Finding& finding : findings) {
            if (finding.error) std::rethrow_exception(finding.error);
            if (!finding.suspect) continue;
            oPairs.insert(oPairs.end(), finding.pairs.begin(), finding.pairs.end());
            if (mProgress.wasInterrupted(50)) return E_FAIL;
        }
    }
    return S_OK;
}

void FlippedFacetRepair::ExamineTriangle(int iTriangle, std::vector<int>& ioScratch, Finding& oFinding) const
{
    int nb[3] = {0, 0, 0};
    NeighbourTriple(iTriangle, nb);
    const Normal n = TriangleNormal(iTriangle);
    int opposed = 0;
    for (int k = 0; k < 3 && opposed < 2; ++k) {
        if (nb[k] == -1) continue;
        if (Opposed(n, TriangleNormal(nb[k]))) ++opposed;
    }
    if (opposed < 2) return;
    oFinding.suspect = true;

    // Every triangle sharing a vertex with the suspect one, itself included.
    vset around;
    int vertices[3] = {0, 0, 0};
    mMesh->GetTriangleVertices(iTriangle, vertices);
    for (int k = 0; k < 3; ++k)
        for (int x : VertexFacets(vertices[k], ioScratch)) around.Append(x);
    around.Sort();
    if (around.size() < 2) return;

    // Each triangle's corners are read once; a triangle whose vertices cannot
    // be read fails the first pair test it takes part in, so the walk throws.
    std::vector<ZelMathPoint> corners(3 * around.size());
    for (std::size_t i = 0; i < around.size(); ++i) ReadCorners(around[i], &corners[3 * i]);

    ZelPolyExactArithmetic arithmetic(2);
    ZelPolyTriangleIntersector intersector(arithmetic);
    for (std::size_t i = 0; i + 1 < around.size(); ++i)
        for (std::size_t j = i + 1; j < around.size(); ++j)
            if (TrianglesIntersect(&corners[3 * i], &corners[3 * j], intersector))
                oFinding.pairs.emplace_back(around[i], around[j]);
}

void FlippedFacetRepair::ReadCorners(int iTriangle, ZelMathPoint* oCorners) const
{
    int v[3] = {-1, -1, -1};
    if (mMesh->GetTriangleVertices(iTriangle, v) < 0) throw std::out_of_range("index out of range");
    for (int k = 0; k < 3; ++k) mPositions->GetPosition(v[k], oCorners[k]);
}

bool FlippedFacetRepair::TrianglesIntersect(const ZelMathPoint* iP, const ZelMathPoint* iQ,
                                            ZelPolyTriangleIntersector& ioIntersector)
{
    if (ioIntersector.Intersect(iP[0], iP[1], iP[2], iQ[0], iQ[1], iQ[2]) == 0) return false;
    // Touching at shared corners only (code 1 on both sides for every point)
    // is no cut; any other point is.
    return !ioIntersector.MeetOnlyAtCommonVertices();
}
