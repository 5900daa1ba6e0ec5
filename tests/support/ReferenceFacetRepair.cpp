/*
 * Finds pairs of triangles that cut each other around folded facets, one triangle at a time.
 * WalkSuspects picks each triangle whose normal opposes those of at least two edge neighbours,
 * collects the triangles around its corners and hands them to a callback.
 * ReferenceDetectCuttingPairs intersects every pair of such a group, while ReferenceTestedPairs
 * only lists the pairs; both use the same walk and loop order, so their results can be set side by
 * side. Walk hides whether the adjacency comes from the fast tables or from the host mesh.
 */
#include "support/ReferenceFacetRepair.h"

#include "support/ReferenceIntersector.h"

#include <host/Collections.h>
#include <host/Mesh.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

// Holds a reference and a plain pointer and owns neither, so mesh and tables must outlive it.
struct Walk {
    ZelIPolyMesh& mesh;
    const FastAccessMeshNeighborhood* neighborhood;

    std::array<int, 3> Neighbours(int iTriangle) const
    {
        std::array<int, 3> nb{0, 0, 0};
        if (neighborhood) {
            neighborhood->GetNeighbours(iTriangle, nb.data());
            return nb;
        }
        // Without fast tables only the host's own mesh class can answer, so any other
        // implementation of the interface ends in an exception.
        const ZelPolyMeshImpl* impl = ZelPolyMeshImpl::Cast(static_cast<const ZelIPolySurface*>(&mesh));
        if (!impl) throw std::logic_error("not implemented with other mesh types without fast nbd");
        impl->GetTriangleNeighbours(iTriangle, nb.data());
        return nb;
    }

    std::vector<int> VertexTriangles(int iVertex) const
    {
        if (neighborhood) return neighborhood->GetVertexTriangles(iVertex);
        const ZelPolyMeshImpl* impl = ZelPolyMeshImpl::Cast(static_cast<const ZelIPolySurface*>(&mesh));
        if (!impl) throw std::logic_error("not implemented with other mesh types without fast nbd");
        ZelRawCollint around(0);
        impl->GetTrianglesAroundVertex(iVertex, around);
        std::vector<int> out;
        // The host collection counts from 1, hence the loop from 1 up to and including Size().
        for (int i = 1; i <= around.Size(); ++i) out.push_back(around[i]);
        return out;
    }

    // (B - A) x (C - B) from the mesh's own position reads.
    std::array<double, 3> Normal(int iTriangle) const
    {
        int v[3] = {0, 0, 0};
        mesh.GetTriangleVertices(iTriangle, v);
        ZelMathPoint a(0, 0, 0), b(0, 0, 0), c(0, 0, 0);
        mesh.GetVertexPosition(v[0], a);
        mesh.GetVertexPosition(v[1], b);
        mesh.GetVertexPosition(v[2], c);
        const ZelMathVector u = b - a, w = c - b;
        // The length is twice the triangle's area and is not normalised, because callers use only
        // the sign of the dot product. For (0,0,0), (1,0,0), (1,1,0) the result is (0,0,1); a
        // degenerate triangle gives zero.
        return {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    }

    // True if the triangles meet anywhere but at corners of both. Neighbours that share just an
    // edge meet in a segment whose two ends are corners of each (code 1), which is no cut; a
    // corner of one resting inside an edge of the other has codes 1 and 2 and counts.
    bool Cut(int iA, int iB, const ZelIPolyVertexPositions& iPositions) const
    {
        ZelMathPoint p[3], q[3];
        int va[3] = {-1, -1, -1}, vb[3] = {-1, -1, -1};
        if (mesh.GetTriangleVertices(iA, va) < 0) throw std::out_of_range("index out of range");
        for (int k = 0; k < 3; ++k) iPositions.GetPosition(va[k], p[k]);
        if (mesh.GetTriangleVertices(iB, vb) < 0) throw std::out_of_range("index out of range");
        for (int k = 0; k < 3; ++k) iPositions.GetPosition(vb[k], q[k]);
        const ReferenceIntersection x = ReferenceIntersect(p[0], p[1], p[2], q[0], q[1], q[2]);
        if (x.result == 0) return false;
        for (const ZelPolyIntersectionPoint& point : x.points)
            if (point.locationOnFirst != 1 || point.locationOnSecond != 1) return true;
        return false;
    }
};

double Dot(const std::array<double, 3>& iA, const std::array<double, 3>& iB)
{
    return iA[0] * iB[0] + iA[1] * iB[1] + iA[2] * iB[2];
}

} // namespace

namespace {

// Walks the triangles in iterator order and hands each suspect's ascending
// list of the triangles around it to iOnSuspect, which returns false to stop
// the walk (then E_FAIL).
template <typename OnSuspect>
HRESULT WalkSuspects(ZelIPolyMesh& ioMesh, const FastAccessMeshNeighborhood* iNeighborhood, OnSuspect iOnSuspect)
{
    ZelIPolyIndexIterator* it = nullptr;
    ioMesh.GetTriangleIterator(it);
    ZelTevSharedPtr<ZelIPolyIndexIterator> iteratorHeld(it);
    if (!it) return E_FAIL;

    const Walk walk{ioMesh, iNeighborhood};
    for (it->Reset(); !it->AtEnd(); it->Next()) {
        const int t = it->Get();
        const std::array<int, 3> nb = walk.Neighbours(t);
        const std::array<double, 3> n = walk.Normal(t);
        // Edges are counted, not distinct neighbours: {7, 7, 3} with 7 opposed already gives 2. A
        // border edge answers -1 or, from the fast tables, the triangle itself, whose dot product
        // with its own normal is not negative. Zero normals do not count either.
        int opposed = 0;
        for (int k = 0; k < 3 && opposed < 2; ++k)
            if (nb[k] != -1 && Dot(n, walk.Normal(nb[k])) < 0.0) ++opposed;
        if (opposed < 2) continue;

        int v[3] = {0, 0, 0};
        ioMesh.GetTriangleVertices(t, v);
        std::vector<int> around;
        for (int k = 0; k < 3; ++k)
            for (int x : walk.VertexTriangles(v[k])) around.push_back(x);
        // The suspect is in the lists of all its corners and an edge neighbour in two, and
        // std::unique drops only adjacent repeats, so the sort must come first. {1, 2}, {1} and
        // {1, 2} become {1, 2}.
        std::sort(around.begin(), around.end());
        around.erase(std::unique(around.begin(), around.end()), around.end());
        if (!iOnSuspect(walk, around)) return E_FAIL;
    }
    return S_OK;
}

} // namespace

HRESULT ReferenceDetectCuttingPairs(ZelIPolyMesh& ioMesh, const FastAccessMeshNeighborhood* iNeighborhood,
                                    VolumeProgressCallbackAdapter& ioProgress, ReferencePairList& oPairs)
{
    ZelIPolyVertexPositions* positions = nullptr;
    ioMesh.GetVertexPositions(positions);
    ZelTevSharedPtr<ZelIPolyVertexPositions> positionsHeld(positions);
    if (!positions) return E_FAIL;
    // Pairs are appended to oPairs, which is not cleared, and a pair near several suspects is
    // added once for each of them. The progress check follows a suspect's pairs, so those found
    // before a stop stay in the list.
    return WalkSuspects(ioMesh, iNeighborhood, [&](const Walk& iWalk, const std::vector<int>& iAround) {
        // Writing i + 1 < size() avoids the unsigned wrap of size() - 1 on an empty list. {3, 5,
        // 9} gives (3,5), (3,9), (5,9), the smaller number first.
        for (std::size_t i = 0; i + 1 < iAround.size(); ++i)
            for (std::size_t j = i + 1; j < iAround.size(); ++j)
                if (iWalk.Cut(iAround[i], iAround[j], *positions)) oPairs.emplace_back(iAround[i], iAround[j]);
        return !ioProgress.wasInterrupted(50);
    });
}

ReferencePairList ReferenceTestedPairs(ZelIPolyMesh& ioMesh, const FastAccessMeshNeighborhood* iNeighborhood)
{
    ReferencePairList tested;
    // The callback always lets the walk go on, so the list covers all suspects; a mesh without a
    // triangle iterator leaves it empty.
    WalkSuspects(ioMesh, iNeighborhood, [&](const Walk&, const std::vector<int>& iAround) {
        for (std::size_t i = 0; i + 1 < iAround.size(); ++i)
            for (std::size_t j = i + 1; j < iAround.size(); ++j) tested.emplace_back(iAround[i], iAround[j]);
        return true;
    });
    return tested;
}
