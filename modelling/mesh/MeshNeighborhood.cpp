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

int EdgeNeighbour(int iTriangle, const std::vector<int>& iA, const std::vector<int>& iB) noexcept
{
    std::size_t i = 0, j = 0;
    while (i < iA.size() && j < iB.size()) {
        const int a = iA[i], b = iB[j];
        if (a < b) {
            ++i;
        } else if (a > b) {
            ++j;
        } else {
            if (a != iTriangle) return a;
            ++i;
            ++j;
        }
    }
    return iTriangle;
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
        nbd.AppendNeighbours({EdgeNeighbour(t, la, lb), EdgeNeighbour(t, lb, lc), EdgeNeighbour(t, lc, la)});
    }
    return result;
}
