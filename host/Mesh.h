// The host's mesh interfaces and mesh objects.
//
// Rules shared by every operation here: vertex and triangle numbers are 1-based
// ints and stay stable (a removal leaves a gap, nothing is renumbered); an
// object handed out through an out-parameter (iterator, vertex positions, new
// mesh, sub-mesh) comes with one reference that the caller releases; a null
// pointer means absent; an HRESULT of 0 means done, a negative one failure, and
// a failing query leaves its outputs untouched.
//
// The meshes are not safe for concurrent writes; concurrent const queries on
// a mesh that nobody modifies are safe (a sub-mesh excepted, see there).
#pragma once

#include "Collections.h"
#include "HResult.h"
#include "HostExport.h"
#include "LargeAllocator.h"
#include "Math.h"
#include "RefCounted.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

class ZelIPolyMesh;
class ZelPolyFaceSurface;

namespace Poly {
/// Precision requested for a new general mesh (no effect on this layer's meshes).
enum Precision { Precision0 = 0, Precision1 = 1, Precision2 = 2 };
} // namespace Poly

/// A surface: anything a body's face can lie on.
class ZELHOST_API ZelIPolySurface : public ZelPolyRefCounted {
public:
    /// The surface as a mesh, or null when it is no mesh.
    virtual ZelIPolyMesh* CastAsPolyMesh();
    virtual const ZelIPolyMesh* CastAsPolyMesh() const;

protected:
    ZelIPolySurface() noexcept = default;
    ~ZelIPolySurface() override;
};

/// Iterator over vertex or triangle numbers, used as: Reset; while not AtEnd:
/// Get, Next. It visits the numbers that existed when it was handed out, in
/// ascending order (a sub-mesh's triangles: in the order they were added), and
/// holds a reference on its mesh.
class ZELHOST_API ZelIPolyIndexIterator : public ZelPolyRefCounted {
public:
    /// Back to the first number.
    virtual void Reset() = 0;
    virtual bool AtEnd() const = 0;
    virtual void Next() = 0;
    /// The current number (0 at the end).
    virtual int Get() const = 0;

protected:
    ~ZelIPolyIndexIterator() override;
};

/// Iterator over a mesh's triangles giving their three vertex numbers.
class ZELHOST_API ZelIPolyTriangleVerticesIterator : public ZelPolyRefCounted {
public:
    virtual void Reset() = 0;
    virtual bool AtEnd() const = 0;
    virtual void Next() = 0;
    /// The current triangle's three vertex numbers in its orientation order
    /// (untouched at the end).
    virtual void Get(int oVertices[3]) const = 0;

protected:
    ~ZelIPolyTriangleVerticesIterator() override;
};

/// Live view of a mesh's vertex positions; holds a reference on the mesh.
class ZELHOST_API ZelIPolyVertexPositions : public ZelPolyRefCounted {
public:
    /// The current position of vertex iVertex. E_FAIL, oPosition untouched,
    /// for a number that is no vertex.
    virtual HRESULT GetPosition(int iVertex, ZelMathPoint& oPosition) const = 0;

protected:
    ~ZelIPolyVertexPositions() override;
};

/// A triangle mesh. On the meshes of this layer GetFacetCount equals
/// GetTriangleCount and both iterators give the same numbers.
class ZELHOST_API ZelIPolyMesh : public ZelIPolySurface {
public:
    ZelIPolyMesh* CastAsPolyMesh() override { return this; }
    const ZelIPolyMesh* CastAsPolyMesh() const override { return this; }

    /// Number of vertices.
    virtual int GetVertexCount() const = 0;
    /// A new iterator over the vertex numbers, with one reference.
    virtual HRESULT GetVertexIterator(ZelIPolyIndexIterator*& oIterator) const = 0;
    /// A new live position view, with one reference.
    virtual HRESULT GetVertexPositions(ZelIPolyVertexPositions*& oPositions) const = 0;
    /// Number of facets (triangles).
    virtual int GetFacetCount() const = 0;
    /// A new iterator over the facet numbers, with one reference.
    virtual HRESULT GetFacetIterator(ZelIPolyIndexIterator*& oIterator) const = 0;
    /// Adds a vertex at iPosition; its number, 1 + the number of vertices
    /// added before it, goes to oVertex. E_FAIL for a non-finite position.
    virtual HRESULT AddVertex(const ZelMathPoint& iPosition, int& oVertex) = 0;
    /// Number of triangles.
    virtual int GetTriangleCount() const = 0;
    /// Adds the triangle (iV0, iV1, iV2) in that orientation order; its number,
    /// 1 + the number of triangles added before it, goes to oTriangle. E_FAIL,
    /// nothing added, when a number is no vertex or two numbers are equal.
    virtual HRESULT AddTriangle(int iV0, int iV1, int iV2, int& oTriangle) = 0;
    /// The three vertex numbers of triangle iTriangle in its orientation order.
    /// E_FAIL, output untouched, for a number that is no triangle.
    virtual HRESULT GetTriangleVertices(int iTriangle, int oVertices[3]) const = 0;
    /// A new iterator over the triangles' vertex triples, with one reference.
    virtual HRESULT GetTriangleVerticesIterator(ZelIPolyTriangleVerticesIterator*& oIterator) const = 0;
    /// A new iterator over the triangle numbers, with one reference.
    virtual HRESULT GetTriangleIterator(ZelIPolyIndexIterator*& oIterator) const = 0;
    /// The position of vertex iVertex. E_FAIL, oPosition untouched, for a
    /// number that is no vertex.
    virtual HRESULT GetVertexPosition(int iVertex, ZelMathPoint& oPosition) const = 0;
    /// Moves vertex iVertex to iPosition. E_FAIL, nothing changed, for a number
    /// that is no vertex or a non-finite position.
    virtual HRESULT SetVertexPosition(int iVertex, const ZelMathPoint& iPosition) = 0;

protected:
    ZelIPolyMesh() noexcept = default;
    ~ZelIPolyMesh() override;
};

/// Storage shared by the two concrete meshes: flat arrays of positions and
/// vertex triples, with optional removal (gaps) and an optional table of the
/// triangles around each vertex.
class ZELHOST_API ZelPolyMeshStorage : public ZelIPolyMesh {
public:
    int GetVertexCount() const override;
    HRESULT GetVertexIterator(ZelIPolyIndexIterator*& oIterator) const override;
    HRESULT GetVertexPositions(ZelIPolyVertexPositions*& oPositions) const override;
    int GetFacetCount() const override;
    HRESULT GetFacetIterator(ZelIPolyIndexIterator*& oIterator) const override;
    HRESULT AddVertex(const ZelMathPoint& iPosition, int& oVertex) override;
    int GetTriangleCount() const override;
    HRESULT AddTriangle(int iV0, int iV1, int iV2, int& oTriangle) override;
    HRESULT GetTriangleVertices(int iTriangle, int oVertices[3]) const override;
    HRESULT GetTriangleVerticesIterator(ZelIPolyTriangleVerticesIterator*& oIterator) const override;
    HRESULT GetTriangleIterator(ZelIPolyIndexIterator*& oIterator) const override;
    HRESULT GetVertexPosition(int iVertex, ZelMathPoint& oPosition) const override;
    HRESULT SetVertexPosition(int iVertex, const ZelMathPoint& iPosition) override;

    /// The storage behind iMesh when iMesh is exactly a compact or a general
    /// mesh (no derived class), whose AddVertex and AddTriangle are this
    /// class's own; null otherwise. For callers that add many vertices and
    /// triangles: AppendVertex and AppendTriangle on it are those calls made
    /// directly.
    static ZelPolyMeshStorage* DirectStorage(ZelIPolyMesh& iMesh) noexcept;

    /// What AddVertex does (AddVertex calls it), as a direct call.
    HRESULT AppendVertex(const ZelMathPoint& iPosition, int& oVertex)
    {
        if (!IsFinite(iPosition)) return E_FAIL;
        mPositions.push_back(iPosition);
        if (!mVertexGone.empty()) mVertexGone.push_back(0);
        if (mTrackIncidence) mVertexFirstCorner.push_back(0);
        oVertex = GetMaxVertexId();
        return S_OK;
    }
    /// What AddTriangle does (AddTriangle calls it), as a direct call.
    HRESULT AppendTriangle(int iV0, int iV1, int iV2, int& oTriangle)
    {
        if (!IsVertex(iV0) || !IsVertex(iV1) || !IsVertex(iV2) || iV0 == iV1 || iV1 == iV2 || iV0 == iV2)
            return E_FAIL;
        const int firstCorner = static_cast<int>(mTriangles.size());
        if (mTriangles.capacity() - mTriangles.size() >= 3) {
            mTriangles.push_back(iV0);
            mTriangles.push_back(iV1);
            mTriangles.push_back(iV2);
        } else {
            // Grown by one insertion, as the capacity was always grown.
            mTriangles.insert(mTriangles.end(), {iV0, iV1, iV2});
        }
        if (!mTriangleGone.empty()) mTriangleGone.push_back(0);
        if (mTrackIncidence) LinkCorners(firstCorner, iV0, iV1, iV2);
        oTriangle = GetMaxTriangleId();
        return S_OK;
    }

    /// Bulk filling of an empty mesh whose whole content is known beforehand,
    /// in three steps: BeginFill(v, t) makes the mesh hold v vertices and t
    /// triangles, their positions and vertex triples left unwritten; the
    /// caller writes every one of them through the two pointers answered
    /// (from any threads, with no other call on the mesh meanwhile); EndFill(w,
    /// k) keeps the first w vertices and k triangles and completes the side
    /// tables. When every position kept is finite and every triple kept holds
    /// three distinct numbers in 1..w, the mesh then equals what AddVertex for
    /// each position and AddTriangle for each triple, in order, would have
    /// made, capacities aside. BeginFill throws std::logic_error when the mesh is not empty,
    /// std::length_error when v or t exceeds the int numbers, std::bad_alloc.
    struct FillTarget {
        ZelMathPoint* positions; // vertex v at [v - 1]
        int* triangles;          // triangle t at [3(t - 1)] .. [3(t - 1) + 2]
    };
    FillTarget BeginFill(std::size_t iVertices, std::size_t iTriangles);
    /// Completes BeginFill; the counts kept are at most those begun.
    void EndFill(std::size_t iKeptVertices, std::size_t iKeptTriangles);

    /// True when iVertex is a vertex of the mesh.
    bool IsVertex(int iVertex) const noexcept
    {
        if (iVertex < 1 || iVertex > GetMaxVertexId()) return false;
        return mVertexGone.empty() || !mVertexGone[static_cast<std::size_t>(iVertex) - 1];
    }
    /// True when iTriangle is a triangle of the mesh.
    bool IsTriangle(int iTriangle) const noexcept
    {
        if (iTriangle < 1 || iTriangle > GetMaxTriangleId()) return false;
        return mTriangleGone.empty() || !mTriangleGone[static_cast<std::size_t>(iTriangle) - 1];
    }
    /// Highest vertex number ever given (removed ones included).
    int GetMaxVertexId() const noexcept { return static_cast<int>(mPositions.size()); }
    /// Highest triangle number ever given (removed ones included).
    int GetMaxTriangleId() const noexcept { return static_cast<int>(mTriangles.size() / 3); }
    /// Bytes held by the vertex and triangle arrays and their side tables
    /// (capacities; vector headers not included).
    std::size_t GetMemoryBytes() const noexcept;
    /// The vertex numbers of triangles 1..GetMaxTriangleId(), three per
    /// triangle in its orientation order (removed triangles included: see
    /// IsTriangle). Valid until the next triangle is added.
    const int* GetTriangleTable() const noexcept { return mTriangles.data(); }

protected:
    /// iTrackIncidence: keep the table of triangles around each vertex.
    ZelPolyMeshStorage(int iExpectedVertices, int iExpectedTriangles, bool iTrackIncidence);
    ~ZelPolyMeshStorage() override;

    static bool IsFinite(const ZelMathPoint& iP) noexcept
    {
        return std::isfinite(iP.x) && std::isfinite(iP.y) && std::isfinite(iP.z);
    }
    /// Puts the three corners of the triangle starting at corner iFirstCorner
    /// (0-based) at the front of their vertices' incidence lists.
    void LinkCorners(int iFirstCorner, int iV0, int iV1, int iV2);
    /// Appends the triangles around iVertex to oTriangles, ascending, each
    /// once (requires incidence tracking).
    void CollectTrianglesAroundVertex(int iVertex, std::vector<int>& oTriangles) const;
    /// Removes a triangle; its number is never given again.
    HRESULT RemoveTriangleImpl(int iTriangle);
    /// Removes a vertex and every triangle around it (requires incidence tracking).
    HRESULT RemoveVertexImpl(int iVertex);

    // The two big arrays come from the large-block allocator (see LargeAllocator.h).
    // Elements that BeginFill adds are left unconstructed, to be written once.
    std::vector<ZelMathPoint, ZelLargeUninitAllocator<ZelMathPoint>> mPositions; // vertex v at [v - 1]
    std::vector<int, ZelLargeUninitAllocator<int>> mTriangles; // triangle t at [3(t - 1)] .. [3(t - 1) + 2]
    std::vector<unsigned char> mVertexGone; // empty until a vertex is removed
    std::vector<unsigned char> mTriangleGone;
    int mRemovedVertices = 0;
    int mRemovedTriangles = 0;
    bool mTrackIncidence;
    std::vector<int> mVertexFirstCorner; // per vertex: latest incident corner + 1, 0 for none
    std::vector<int> mCornerNext;        // per corner: the vertex's previous incident corner + 1
};

/// The general mesh: neighbour and vertex-triangle queries, removals.
class ZELHOST_API ZelPolyMeshImpl : public ZelPolyMeshStorage {
public:
    /// A new empty mesh with one reference. iPrecision and the two ints are
    /// accepted and have no effect.
    static ZelTevSharedPtr<ZelPolyMeshImpl> New(Poly::Precision iPrecision, int iFlag1, int iFlag2);

    /// The general mesh behind iSurface, or null for any other kind of surface
    /// (a compact mesh or a sub-mesh included).
    static const ZelPolyMeshImpl* Cast(const ZelIPolySurface* iSurface) noexcept;
    static ZelPolyMeshImpl* Cast(ZelIPolySurface* iSurface) noexcept;

    /// For the edges (v0, v1), (v1, v2), (v2, v0) of triangle iTriangle, the
    /// other triangle holding both end vertices, -1 where there is none; on
    /// an edge shared by more than two triangles, the smallest other number.
    /// E_FAIL, output untouched, for a number that is no triangle.
    HRESULT GetTriangleNeighbours(int iTriangle, int oNeighbours[3]) const;
    /// Appends the triangles incident to iVertex to oTriangles, ascending, each
    /// once. E_FAIL, nothing appended, for a number that is no vertex.
    HRESULT GetTrianglesAroundVertex(int iVertex, ZelRawCollint& oTriangles) const;

    /// Removes triangle iTriangle (its number is not given again). E_FAIL for
    /// a number that is no triangle.
    HRESULT RemoveTriangle(int iTriangle);
    /// Removes vertex iVertex and every triangle around it. E_FAIL for a
    /// number that is no vertex.
    HRESULT RemoveVertex(int iVertex);

protected:
    ZelPolyMeshImpl();
    ~ZelPolyMeshImpl() override;
};

/// The compact mesh: vertices and triangles only, no neighbour queries.
class ZELHOST_API ZelPolyCompactMesh : public ZelPolyMeshStorage {
public:
    /// A new empty mesh with one reference; the expected counts reserve
    /// storage (hints: 0 or a wrong value works), the flags have no effect.
    static ZelTevSharedPtr<ZelPolyCompactMesh> New(int iExpectedVertices, int iExpectedTriangles, int iFlag1,
                                                   int iFlag2);

protected:
    ZelPolyCompactMesh(int iExpectedVertices, int iExpectedTriangles);
    ~ZelPolyCompactMesh() override;
};

/// A read-only mesh view over part of a parent mesh: its triangles are parent
/// triangle numbers (in the order they were added), its vertices the parent
/// vertices they use (ascending). Holds a reference on the parent. Adding or
/// moving vertices and adding triangles through the view fail with E_FAIL.
/// Vertex queries build a cache on first use: not safe from two threads.
class ZELHOST_API ZelPolySubMesh : public ZelIPolyMesh {
public:
    /// A new empty sub-mesh of iParent with one reference.
    static ZelTevSharedPtr<ZelPolySubMesh> New(const ZelIPolyMesh& iParent);

    /// Adds parent triangle iTriangle. E_FAIL, nothing changed, when it is no
    /// triangle of the parent or already belongs to the sub-mesh.
    HRESULT AddParentTriangle(int iTriangle);
    /// What AddParentTriangle does for each of iTriangles in turn, done at
    /// once when they are strictly ascending and above every triangle the
    /// sub-mesh holds (else one call after the other); iTriangles is left
    /// in an unspecified state. Returns how many were added. Safe on
    /// different sub-meshes from several threads at once while nothing
    /// changes the parent.
    std::size_t AddParentTriangles(std::vector<int>&& iTriangles);
    /// The parent triangle numbers in the order they were added.
    const std::vector<int>& GetParentTriangles() const noexcept { return mTriangles; }
    const ZelIPolyMesh& GetParent() const noexcept { return *mParent; }

    int GetVertexCount() const override;
    HRESULT GetVertexIterator(ZelIPolyIndexIterator*& oIterator) const override;
    HRESULT GetVertexPositions(ZelIPolyVertexPositions*& oPositions) const override;
    int GetFacetCount() const override;
    HRESULT GetFacetIterator(ZelIPolyIndexIterator*& oIterator) const override;
    HRESULT AddVertex(const ZelMathPoint& iPosition, int& oVertex) override;
    int GetTriangleCount() const override;
    HRESULT AddTriangle(int iV0, int iV1, int iV2, int& oTriangle) override;
    HRESULT GetTriangleVertices(int iTriangle, int oVertices[3]) const override;
    HRESULT GetTriangleVerticesIterator(ZelIPolyTriangleVerticesIterator*& oIterator) const override;
    HRESULT GetTriangleIterator(ZelIPolyIndexIterator*& oIterator) const override;
    HRESULT GetVertexPosition(int iVertex, ZelMathPoint& oPosition) const override;
    HRESULT SetVertexPosition(int iVertex, const ZelMathPoint& iPosition) override;

protected:
    explicit ZelPolySubMesh(const ZelIPolyMesh& iParent);
    ~ZelPolySubMesh() override;

private:
    bool HasTriangle(int iTriangle) const noexcept;
    bool HasVertex(int iVertex) const;
    const std::vector<int>& Vertices() const;

    ZelTevSharedPtr<const ZelIPolyMesh> mParent;
    std::vector<int> mTriangles;
    // Membership: while the triangles came in ascending order (as a rule) a
    // search of mTriangles, which costs no memory beyond the list; after
    // the first one out of order, a flag by parent triangle number.
    bool mAscending = true;
    std::vector<unsigned char> mMember;
    mutable std::vector<int> mVertices; // cache: parent vertices used, ascending
    mutable bool mVerticesValid = true;
};

/// Maps the vertex numbers of a surface to compact 0-based indices: the
/// position of each vertex in the order the surface's vertex iterator visits
/// them. A surface that is no mesh, or gives no iterator, maps nothing.
class ZELHOST_API ZelPolySurfaceCompactVertexIndexMapper {
public:
    explicit ZelPolySurfaceCompactVertexIndexMapper(const ZelIPolySurface& iSurface);
    ~ZelPolySurfaceCompactVertexIndexMapper();

    /// The compact index of iVertex. For a vertex the iterator did not visit:
    /// E_FAIL, and oIndex set to GetCount(), one past the last compact index,
    /// so that a caller that does not look at the status still gets an index
    /// that no visited vertex has.
    HRESULT Map(int iVertex, int& oIndex) const;
    /// Number of vertices visited.
    int GetCount() const noexcept { return mCount; }

private:
    int mCount = 0;
    bool mIdentity = true;                       // visited 1..mCount in order
    std::vector<std::pair<int, int>> mSorted;    // (vertex, index) by vertex, otherwise
};

/// Kinds of host object creation that tests can make fail.
enum class ZelPolyNewKind { CompactMesh, MeshImpl, SubMesh, Body };
/// Test hook: the next creation of that kind hands out an empty handle.
ZELHOST_API void ZelPolyFailNextNew(ZelPolyNewKind iKind) noexcept;
/// Test hook: clears every pending failure.
ZELHOST_API void ZelPolyClearNewFailures() noexcept;
/// Consumes a pending failure of that kind; true when there was one.
ZELHOST_API bool ZelPolyTakeNewFailure(ZelPolyNewKind iKind) noexcept;
