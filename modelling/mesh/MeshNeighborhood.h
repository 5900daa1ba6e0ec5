// Edge neighbours and vertex triangles of a host triangle mesh, in constant time.
#pragma once

#include <host/LargeAllocator.h>
#include <host/RefCounted.h>

#include <array>
#include <mutex>
#include <vector>

class ZelIPolyMesh;

/// Per triangle the three triangles across its edges (a, b), (b, c), (c, a),
/// with (a, b, c) its vertices in the mesh's order, and per vertex the
/// triangles that use it. Numbers are the host's 1-based triangle and vertex
/// numbers. An edge without neighbour answers the triangle's own number (the
/// host mesh answers -1 instead). Filled once; it does not follow later edits
/// of the mesh. Reference counted: the creator holds the first reference.
///
/// The vertex triangle lists are held as one flat table (each vertex's run of
/// triangle numbers, one after the other) and turned into one vector per
/// vertex only when GetVertexTriangles is first called; that conversion is
/// safe from several threads at once.
class FastAccessMeshNeighborhood : public ZelPolyRefCounted {
public:
    typedef std::array<int, 3> Triple;
    /// The tables' storage: vectors over the large-block allocator, whose resize
    /// leaves new elements unset (each is written before it is read).
    template <typename T>
    using Table = std::vector<T, ZelLargeRawAllocator<T>>;

    /// Takes the vertex lists over and reserves room for iTriangleCount
    /// triples; the triple table starts empty.
    FastAccessMeshNeighborhood(int iTriangleCount, std::vector<std::vector<int>>&& iVertexTriangles);
    /// Takes over complete tables: the triples, and the vertex lists as a flat
    /// table iTriangles where the list of vertex v is the range
    /// [iOffsets[v - 1], iOffsets[v]) (iOffsets has one entry per vertex
    /// plus one, starting at 0). iEveryAnswerMutual: see EveryAnswerIsMutual.
    FastAccessMeshNeighborhood(Table<Triple>&& iNeighbours, Table<int>&& iOffsets, Table<int>&& iTriangles,
                               bool iEveryAnswerMutual = false);

    /// The triple of triangle iTriangle (1..triple count, not checked).
    void GetNeighbours(int iTriangle, int oNeighbours[3]) const
    {
        const Triple& triple = mNeighbours[static_cast<std::size_t>(iTriangle) - 1];
        oNeighbours[0] = triple[0];
        oNeighbours[1] = triple[1];
        oNeighbours[2] = triple[2];
    }
    /// The triangles using vertex iVertex (1..list count, not checked), in
    /// the order the mesh's facet iterator visited them.
    const std::vector<int>& GetVertexTriangles(int iVertex) const
    {
        std::call_once(mListsMade, [this] { MakeVertexLists(); });
        return mVertexTriangles[static_cast<std::size_t>(iVertex) - 1];
    }
    /// Appends the triple of the next triangle.
    void AppendNeighbours(const Triple& iNeighbours) { mNeighbours.push_back(iNeighbours); }

    /// True when the builder found every edge on at most two triangles, so
    /// that each triangle answered across an edge (other than the asking
    /// one) answers the asking triangle back across the same edge; false
    /// when that is not known. Appending triples does not update it.
    bool EveryAnswerIsMutual() const noexcept { return mEveryAnswerMutual; }

    std::size_t GetTripleCount() const noexcept { return mNeighbours.size(); }
    std::size_t GetVertexListCount() const noexcept { return mVertexCount; }

    /// Bytes held by the tables (capacities; vector headers included only
    /// for the per-vertex vectors).
    std::size_t GetMemoryBytes() const noexcept;

protected:
    ~FastAccessMeshNeighborhood() override;

private:
    /// Moves the flat table into one vector per vertex.
    void MakeVertexLists() const;

    Table<Triple> mNeighbours;
    std::size_t mVertexCount;
    bool mEveryAnswerMutual = false;
    mutable std::once_flag mListsMade;
    mutable Table<int> mListOffsets;   // flat form, emptied once the lists are made
    mutable Table<int> mListTriangles; // flat form, emptied once the lists are made
    mutable std::vector<std::vector<int>> mVertexTriangles;
};

/// Builds the neighbourhood of iMesh, whose vertex numbers must lie in
/// 1..iVertexCount and whose facet iterator must give 1, 2, 3, ... Returns a
/// handle holding the one reference. Throws std::logic_error "null facet
/// iterator" when the mesh hands out no iterator, std::out_of_range "invalid
/// vector subscript" for a vertex number outside 1..iVertexCount (0 included,
/// as left by a failed vertex read); nothing is kept then. The tables are
/// built in parallel; a host mesh of this library without removed triangles
/// is read directly, any other mesh through its facet iterator, on the
/// calling thread.
ZelTevSharedPtr<FastAccessMeshNeighborhood> BuildFastAccessMeshNeighborhood(const ZelIPolyMesh& iMesh,
                                                                           int iVertexCount);

/// The neighbourhood of a mesh whose triangles are numbered 1..iTriangleCount
/// and have the vertex numbers iCorners[3(t - 1)], [3(t - 1) + 1],
/// [3(t - 1) + 2], three different ones, as this library's own host meshes
/// hold them: what BuildFastAccessMeshNeighborhood answers for such a mesh,
/// built from the table alone (so that it can be built before the mesh
/// holds the triangles). Same failures.
ZelTevSharedPtr<FastAccessMeshNeighborhood> BuildFastAccessMeshNeighborhood(const int* iCorners,
                                                                           std::size_t iTriangleCount,
                                                                           int iVertexCount);

/// The smallest triangle number other than iTriangle found in both ascending
/// lists (the triangle across the edge of the two vertices), or iTriangle
/// when there is none.
int EdgeNeighbour(int iTriangle, const std::vector<int>& iA, const std::vector<int>& iB) noexcept;
