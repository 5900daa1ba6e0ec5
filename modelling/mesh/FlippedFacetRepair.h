// Repair of folded facets in a host mesh made by an adaptive mesher.
#pragma once

#include "framework/VolumeProgressCallbackAdapter.h"
#include "modelling/mesh/MeshNeighborhood.h"

#include <host/HResult.h>
#include <host/RefCounted.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class ZelIPolyMesh;
class ZelIPolyVertexPositions;
class ZelMathPoint;
class ZelPolyTriangleIntersector;

/// A set of triangle numbers: a sorted, duplicate-free prefix followed by an
/// unsorted tail of appended items.
class vset {
public:
    /// Index of iKey in the items, or the number of items when it is absent.
    /// Bisects the sorted prefix, then scans the tail. Throws
    /// std::logic_error "contract failure in vset" when the index found does
    /// not hold iKey.
    std::int64_t Find(int iKey) const;
    /// Appends iValue behind the last item (into the unsorted tail).
    void Append(int iValue) { mItems.push_back(iValue); }
    /// Sorts all items ascending and removes duplicates; the whole list is
    /// then the sorted prefix.
    void Sort();

    bool Contains(int iKey) const { return Find(iKey) != static_cast<std::int64_t>(mItems.size()); }
    std::size_t size() const noexcept { return mItems.size(); }
    int operator[](std::size_t iIndex) const noexcept { return mItems[iIndex]; }
    const std::vector<int>& Items() const noexcept { return mItems; }
    std::int64_t SortedCount() const noexcept { return mSortedCount; }

private:
    std::int64_t mSortedCount = 0;
    std::vector<int> mItems;
};

/// Finds places where a facet folds over its neighbours (a triangle opposed
/// to at least two of its edge neighbours, around which triangles cut each
/// other) and moves one vertex of each such place to unfold it. Places it
/// cannot repair are drawn to the installed visual-debug callback.
///
/// Progress is checked on a copy of the given record (50 per suspect
/// triangle, 58, 80 per vertex move, 82): the repair never raises the
/// owner's highest value nor marks the owner interrupted.
///
/// On the host's own mesh storage the normals, the suspect triangles and
/// their pair tests are computed on several threads, the pair tests a batch
/// of suspects at a time; what they find is handed on in the triangles'
/// order, with the progress checks and exceptions of a walk on one thread. Every change of the mesh, drawing and
/// progress check is made on the thread of Run().
class FlippedFacetRepair {
public:
    typedef std::vector<std::pair<int, int>> PairList;
    typedef std::array<double, 3> Normal;

    /// Takes a reference of its own on iMesh and on its vertex positions.
    /// iProgress must outlive the repair (its callback is not referenced).
    FlippedFacetRepair(ZelTevSharedPtr<ZelIPolyMesh> iMesh, const VolumeProgressCallbackAdapter& iProgress);
    ~FlippedFacetRepair();
    FlippedFacetRepair(const FlippedFacetRepair&) = delete;
    FlippedFacetRepair& operator=(const FlippedFacetRepair&) = delete;

    /// Answers neighbour and vertex-triangle queries from iNeighborhood
    /// instead of the host mesh (an empty handle: from the host mesh, which
    /// must then be a general host mesh).
    void SetNeighborhood(ZelTevSharedPtr<FastAccessMeshNeighborhood> iNeighborhood);

    /// The whole repair, once. E_FAIL when there is no mesh or no vertex
    /// positions, when the mesh gives no triangle iterator, or when the host
    /// asks to stop (moves made before stay); otherwise S_OK. Throws
    /// std::logic_error for a mesh that cannot answer neighbour queries and
    /// on inconsistent topology, std::out_of_range for a triangle whose
    /// vertices cannot be read.
    HRESULT Run();

private:
    friend struct FlippedFacetRepairProbe; // the tests' view of the two halves

    // Detection.
    struct Finding;
    HRESULT DetectIntersectingPairs(PairList& oPairs);
    /// Appends the pairs around suspect iSuspect that cut each other, in test
    /// order, testing on several threads when iParallel; ioScratch holds
    /// vertex triangles read from the host mesh.
    void FindCuttingPairs(int iSuspect, bool iParallel, std::vector<int>& ioScratch, PairList& oPairs) const;
    /// The three corners of iTriangle from the vertex positions into
    /// oCorners[0..2]; std::out_of_range when its vertices cannot be read.
    void ReadCorners(int iTriangle, ZelMathPoint* oCorners) const;
    /// Whether the triangles with corners iP[0..2] and iQ[0..2] cut each
    /// other: they meet somewhere else than at common corners.
    static bool TrianglesIntersect(const ZelMathPoint* iP, const ZelMathPoint* iQ,
                                   ZelPolyTriangleIntersector& ioIntersector);
    void NeighbourTriple(int iTriangle, int oNeighbours[3]) const;
    const std::vector<int>& VertexFacets(int iVertex);
    const std::vector<int>& VertexFacets(int iVertex, std::vector<int>& ioScratch) const;
    Normal FacetNormal(const int iVertices[3]) const;
    Normal TriangleNormal(int iTriangle) const;

    // Cluster repair.
    HRESULT RepairClusters(const PairList& iPairs);
    void ExtractCluster(PairList& ioWork, vset& oCluster);
    void ChooseFlippedFacetFromNeighbours(vset& ioCluster, int& oCandidate);
    int ChooseOpposedNeighbour(const vset& iCluster);
    std::pair<int, int> FindSharedEdge(int iCandidate, const vset& iCluster);
    void MoveEdgeVertex(std::pair<int, int> iEdge, int iCandidate);
    void DrawCluster(const vset& iCluster) const;

    ZelTevSharedPtr<ZelIPolyMesh> mMesh;
    ZelTevSharedPtr<ZelIPolyVertexPositions> mPositions;
    VolumeProgressCallbackAdapter mProgress;
    std::vector<int> mScratch;
    ZelTevSharedPtr<FastAccessMeshNeighborhood> mNeighborhood;
};

inline double Dot(const FlippedFacetRepair::Normal& iA, const FlippedFacetRepair::Normal& iB) noexcept
{
    return iA[0] * iB[0] + iA[1] * iB[1] + iA[2] * iB[2];
}

/// True when the two (unnormalised) normals point against each other: their
/// dot product is below 0 (a NaN product is not opposed).
inline bool Opposed(const FlippedFacetRepair::Normal& iA, const FlippedFacetRepair::Normal& iB) noexcept
{
    return Dot(iA, iB) < 0.0;
}
