#include "modelling/mesh/MeshNeighborhood.h"

#include <host/Mesh.h>

#include <stdexcept>

FastAccessMeshNeighborhood::FastAccessMeshNeighborhood(int iTriangleCount,
                                                       std::vector<std::vector<int>>&& iVertexTriangles)
    : mVertexTriangles(std::move(iVertexTriangles))
{
    if (iTriangleCount > 0) mNeighbours.reserve(static_cast<std::size_t>(iTriangleCount));
}

FastAccessMeshNeighborhood::~FastAccessMeshNeighborhood() = default;

namespace {

/// The merge walk of EdgeNeighbour: the smaller side advances, both on a
/// common number. The steps are computed rather than branched on, since which
/// side is smaller changes unpredictably from step to step.
inline int MergeWalk(int iTriangle, const std::vector<int>& iA, const std::vector<int>& iB) noexcept
{
    const int* a = iA.data();
    const int* b = iB.data();
    const std::size_t na = iA.size(), nb = iB.size();
    std::size_t i = 0, j = 0;
    while (i < na && j < nb) {
        const int x = a[i], y = b[j];
        if (x == y && x != iTriangle) return x;
        i += static_cast<std::size_t>(x <= y);
        j += static_cast<std::size_t>(y <= x);
    }
    return iTriangle;
}

} // namespace

int EdgeNeighbour(int iTriangle, const std::vector<int>& iA, const std::vector<int>& iB) noexcept
{
    return MergeWalk(iTriangle, iA, iB);
}

namespace {

/// Releases an index iterator at scope exit.
struct IteratorHolder {
    ZelIPolyIndexIterator* mIterator;
    ~IteratorHolder()
    {
        if (mIterator) mIterator->Release();
    }
};

void CheckVertex(int iVertex, std::size_t iCount)
{
    if (iVertex < 1 || static_cast<std::size_t>(iVertex) > iCount) throw std::out_of_range("invalid vector subscript");
}

} // namespace

ZelTevSharedPtr<FastAccessMeshNeighborhood> BuildFastAccessMeshNeighborhood(const ZelIPolyMesh& iMesh,
                                                                           int iVertexCount)
{
    std::vector<std::vector<int>> lists(static_cast<std::size_t>(iVertexCount > 0 ? iVertexCount : 0));
    for (std::vector<int>& list : lists) list.reserve(8);

    IteratorHolder holder{nullptr};
    iMesh.GetFacetIterator(holder.mIterator);
    ZelIPolyIndexIterator* it = holder.mIterator;
    if (!it) throw std::logic_error("null facet iterator");

    for (it->Reset(); !it->AtEnd(); it->Next()) {
        const int t = it->Get();
        int v[3] = {0, 0, 0};
        iMesh.GetTriangleVertices(t, v);
        for (int k = 0; k < 3; ++k) {
            CheckVertex(v[k], lists.size());
            lists[static_cast<std::size_t>(v[k]) - 1].push_back(t);
        }
    }

    ZelTevSharedPtr<FastAccessMeshNeighborhood> result(
        new FastAccessMeshNeighborhood(iMesh.GetFacetCount(), std::move(lists)));
    FastAccessMeshNeighborhood& nbd = *result;

    for (it->Reset(); !it->AtEnd(); it->Next()) {
        const int t = it->Get();
        int v[3] = {0, 0, 0};
        iMesh.GetTriangleVertices(t, v);
        for (int k = 0; k < 3; ++k) CheckVertex(v[k], nbd.GetVertexListCount());
        const std::vector<int>& la = nbd.GetVertexTriangles(v[0]);
        const std::vector<int>& lb = nbd.GetVertexTriangles(v[1]);
        const std::vector<int>& lc = nbd.GetVertexTriangles(v[2]);
        nbd.AppendNeighbours({MergeWalk(t, la, lb), MergeWalk(t, lb, lc), MergeWalk(t, lc, la)});
    }
    return result;
}
