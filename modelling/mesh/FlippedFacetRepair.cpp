#include "modelling/mesh/FlippedFacetRepair.h"

#include <host/Collections.h>
#include <host/Exact.h>
#include <host/Mesh.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <exception>
#include <mutex>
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

/// What the detection finds around one suspect triangle.
struct FlippedFacetRepair::Finding {
    PairList pairs;           // the cutting pairs around a suspect, in test order
    std::exception_ptr error; // what testing them threw
};

namespace {

/// The facet normals of the walked triangles, computed once each, by
/// triangle number; other numbers are not held.
class NormalTable {
public:
    template <typename Compute, typename ForRange>
    void Fill(const std::vector<int>& iTriangles, Compute iCompute, ForRange iForRange)
    {
        const int highest = iTriangles.empty() ? 0 : *std::max_element(iTriangles.begin(), iTriangles.end());
        // Numbers far beyond the count (not made by the host's storage) are
        // not worth a table.
        if (highest <= 0 || static_cast<std::size_t>(highest) > 4 * iTriangles.size() + 64) return;
        mIndex.assign(static_cast<std::size_t>(highest) + 1, -1);
        for (std::size_t i = 0; i < iTriangles.size(); ++i)
            if (iTriangles[i] > 0) mIndex[static_cast<std::size_t>(iTriangles[i])] = static_cast<int>(i);
        mNormals.resize(iTriangles.size());
        iForRange(iTriangles.size(), 1024, [&](std::size_t iFrom, std::size_t iTo) {
            for (std::size_t i = iFrom; i < iTo; ++i) mNormals[i] = iCompute(iTriangles[i]);
        });
    }
    /// The normal of iTriangle when held: true and oNormal set.
    bool Find(int iTriangle, FlippedFacetRepair::Normal& oNormal) const
    {
        if (iTriangle <= 0 || static_cast<std::size_t>(iTriangle) >= mIndex.size()) return false;
        const int i = mIndex[static_cast<std::size_t>(iTriangle)];
        if (i < 0) return false;
        oNormal = mNormals[static_cast<std::size_t>(i)];
        return true;
    }

private:
    std::vector<int> mIndex;
    std::vector<FlippedFacetRepair::Normal> mNormals;
};

} // namespace

HRESULT FlippedFacetRepair::DetectIntersectingPairs(PairList& oPairs)
{
    IteratorHolder holder;
    mMesh->GetTriangleIterator(holder.mIterator);
    ZelIPolyIndexIterator* it = holder.mIterator;
    if (!it) return E_FAIL;

    std::vector<int> triangles;
    for (it->Reset(); !it->AtEnd(); it->Next()) triangles.push_back(it->Get());
    const std::size_t n = triangles.size();

    // The host's own storage answers reads from several threads at once
    // (plain array reads that cannot fail); any other mesh is read from this
    // thread only, and its normals are not kept.
    const bool parallel = dynamic_cast<const ZelPolyMeshStorage*>(mMesh.get()) != nullptr;
    const auto forRange = [parallel](std::size_t iCount, std::size_t iGrain, auto iBody) {
        if (!parallel) {
            iBody(std::size_t(0), iCount);
            return;
        }
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, iCount, iGrain),
                          [&](const tbb::blocked_range<std::size_t>& iRange) { iBody(iRange.begin(), iRange.end()); });
    };
    NormalTable normals;
    if (parallel) normals.Fill(triangles, [this](int iTriangle) { return TriangleNormal(iTriangle); }, forRange);
    const auto normalOf = [&](int iTriangle) {
        Normal normal;
        return normals.Find(iTriangle, normal) ? normal : TriangleNormal(iTriangle);
    };

    // Suspects: triangles opposed to at least two edge neighbours. The walk
    // ends at the first triangle whose neighbours cannot be found.
    std::vector<unsigned char> suspect(n, 0);
    std::size_t stop = n;
    std::exception_ptr stopError;
    std::mutex stopMutex;
    forRange(n, 1024, [&](std::size_t iFrom, std::size_t iTo) {
        for (std::size_t i = iFrom; i < iTo; ++i) {
            try {
                const int t = triangles[i];
                int nb[3] = {0, 0, 0};
                NeighbourTriple(t, nb);
                const Normal normal = normalOf(t);
                int opposed = 0;
                for (int k = 0; k < 3 && opposed < 2; ++k)
                    if (nb[k] != -1 && Opposed(normal, normalOf(nb[k]))) ++opposed;
                suspect[i] = opposed >= 2;
            } catch (...) {
                const std::lock_guard<std::mutex> lock(stopMutex);
                if (i < stop) {
                    stop = i;
                    stopError = std::current_exception();
                }
                return;
            }
        }
    });
    // The suspects before that are tested in batches, each handed on in walk
    // order with its progress check.
    std::vector<int> suspects;
    for (std::size_t i = 0; i < stop; ++i)
        if (suspect[i]) suspects.push_back(triangles[i]);
    const std::size_t batchSize = 256;
    std::vector<Finding> findings;
    for (std::size_t begin = 0; begin < suspects.size(); begin += batchSize) {
        const std::size_t end = std::min(suspects.size(), begin + batchSize);
        findings.assign(end - begin, Finding());
        forRange(end - begin, 1, [&](std::size_t iFrom, std::size_t iTo) {
            std::vector<int> scratch;
            for (std::size_t i = iFrom; i < iTo; ++i) {
                try {
                    FindCuttingPairs(suspects[begin + i], parallel, scratch, findings[i].pairs);
                } catch (...) {
                    findings[i].error = std::current_exception();
                }
            }
        });
        for (const Finding& finding : findings) {
            if (finding.error) std::rethrow_exception(finding.error);
            oPairs.insert(oPairs.end(), finding.pairs.begin(), finding.pairs.end());
            if (mProgress.wasInterrupted(50)) return E_FAIL;
        }
    }
    if (stopError) std::rethrow_exception(stopError);
    return S_OK;
}

void FlippedFacetRepair::FindCuttingPairs(int iSuspect, bool iParallel, std::vector<int>& ioScratch,
                                          PairList& oPairs) const
{
    // Every triangle sharing a vertex with the suspect one, itself included.
    vset around;
    int vertices[3] = {0, 0, 0};
    mMesh->GetTriangleVertices(iSuspect, vertices);
    for (int k = 0; k < 3; ++k)
        for (int x : VertexFacets(vertices[k], ioScratch)) around.Append(x);
    around.Sort();
    const std::size_t m = around.size();
    if (m < 2) return;

    // Each triangle's corners are read once; a triangle whose vertices cannot
    // be read fails the first pair test it takes part in, so the walk throws.
    std::vector<ZelMathPoint> corners(3 * m);
    for (std::size_t i = 0; i < m; ++i) ReadCorners(around[i], &corners[3 * i]);

    // Row i tests (i, j) for j > i; rows of a crowded vertex (a hub of a
    // non-manifold surface can gather hundreds of triangles) are tested in
    // parallel and joined in row order.
    const auto testRows = [&](std::size_t iFrom, std::size_t iTo, PairList& oRowPairs) {
        ZelPolyExactArithmetic arithmetic(2);
        ZelPolyTriangleIntersector intersector(arithmetic);
        for (std::size_t i = iFrom; i < iTo; ++i)
            for (std::size_t j = i + 1; j < m; ++j)
                if (TrianglesIntersect(&corners[3 * i], &corners[3 * j], intersector))
                    oRowPairs.emplace_back(around[i], around[j]);
    };
    if (!iParallel || m < 64) {
        testRows(0, m - 1, oPairs);
        return;
    }
    std::vector<PairList> rows(m - 1);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, m - 1, 1), [&](const tbb::blocked_range<std::size_t>& iRange) {
        for (std::size_t i = iRange.begin(); i < iRange.end(); ++i) testRows(i, i + 1, rows[i]);
    });
    for (const PairList& row : rows) oPairs.insert(oPairs.end(), row.begin(), row.end());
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
