/*
 * Stores triangle meshes in flat arrays and hands out iterators and position readers over them.
 * Vertices and triangles are numbered from 1, and removing one sets a flag and leaves the other
 * numbers as they are. The general mesh also links the corners around each vertex, which removal
 * and neighbour queries walk; the compact mesh goes without those links. A sub-mesh holds only a
 * list of its parent's triangle numbers and asks the parent for vertices and positions. A bulk
 * fill must start on an empty mesh and end with EndFill, which cuts the arrays to size and builds
 * the links.
 */
#include "Mesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <new>
#include <typeinfo>

namespace {

// ---- iterators handed out by the meshes ----------------------------------------

// Visits the numbers 1..mLast whose entry in the owner's "gone" flags is not
// set (no flags: all of them). The flags are read live, so a number removed
// after the iterator was made is skipped.
class RangeIndexIterator final : public ZelIPolyIndexIterator {
public:
    // The flags belong to the owner and are held by reference, so the shared pointer to the owner
    // is what keeps them alive while the iterator exists. The upper bound is fixed here: numbers
    // appended later are not visited.
    RangeIndexIterator(const ZelPolyRefCounted& iOwner, int iLast, const std::vector<unsigned char>& iGone)
        : mOwner(ZelTevSharedPtr<const ZelPolyRefCounted>::Share(&iOwner)), mLast(iLast), mGone(iGone)
    {
        Reset();
    }
    void Reset() override
    {
        mCurrent = 1;
        Skip();
    }
    bool AtEnd() const override { return mCurrent > mLast; }
    void Next() override
    {
        if (AtEnd()) return;
        ++mCurrent;
        Skip();
    }
    // Numbers start at 1, so 0 can stand for the end. An entry removed while the iterator stands
    // on it is still returned, since flags are checked only by Reset and Next.
    int Get() const override { return AtEnd() ? 0 : mCurrent; }

private:
    void Skip()
    {
        // The flags are empty until the first removal, so a number beyond their size counts as
        // present. With mLast 4 and flags {0,1,1,0}, Next goes from 1 straight to 4.
        while (mCurrent <= mLast && static_cast<std::size_t>(mCurrent) <= mGone.size() && mGone[mCurrent - 1])
            ++mCurrent;
    }

    ZelTevSharedPtr<const ZelPolyRefCounted> mOwner;
    int mLast;
    const std::vector<unsigned char>& mGone;
    int mCurrent = 1;
};

// Visits a list of numbers taken when the iterator was made.
class ListIndexIterator final : public ZelIPolyIndexIterator {
public:
    // The numbers are the iterator's own list, so later changes to the owner do not affect the
    // walk.
    ListIndexIterator(const ZelPolyRefCounted& iOwner, std::vector<int> iIds)
        : mOwner(ZelTevSharedPtr<const ZelPolyRefCounted>::Share(&iOwner)), mIds(std::move(iIds))
    {
    }
    void Reset() override { mPosition = 0; }
    bool AtEnd() const override { return mPosition >= mIds.size(); }
    void Next() override
    {
        if (!AtEnd()) ++mPosition;
    }
    int Get() const override { return AtEnd() ? 0 : mIds[mPosition]; }

private:
    ZelTevSharedPtr<const ZelPolyRefCounted> mOwner;
    std::vector<int> mIds;
    std::size_t mPosition = 0;
};

// Walks a triangle iterator of the mesh and reads each triangle's vertices.
class TriangleVerticesIterator final : public ZelIPolyTriangleVerticesIterator {
public:
    // The triangle iterator is wrapped directly, as New wraps a fresh object, because its creator
    // gives it away. The mesh is owned elsewhere and goes through Share.
    TriangleVerticesIterator(const ZelIPolyMesh& iMesh, ZelIPolyIndexIterator* iTriangles)
        : mMesh(ZelTevSharedPtr<const ZelIPolyMesh>::Share(&iMesh)), mTriangles(iTriangles)
    {
    }
    void Reset() override { mTriangles->Reset(); }
    bool AtEnd() const override { return mTriangles->AtEnd(); }
    void Next() override { mTriangles->Next(); }
    void Get(int oVertices[3]) const override
    {
        // At the end oVertices is left untouched, so callers must test AtEnd before using the
        // values.
        if (!AtEnd()) mMesh->GetTriangleVertices(mTriangles->Get(), oVertices);
    }

private:
    ZelTevSharedPtr<const ZelIPolyMesh> mMesh;
    ZelTevSharedPtr<ZelIPolyIndexIterator> mTriangles;
};

// Live positions of a mesh's vertices.
class MeshVertexPositions final : public ZelIPolyVertexPositions {
public:
    explicit MeshVertexPositions(const ZelIPolyMesh& iMesh) : mMesh(ZelTevSharedPtr<const ZelIPolyMesh>::Share(&iMesh))
    {
    }
    HRESULT GetPosition(int iVertex, ZelMathPoint& oPosition) const override
    {
        return mMesh->GetVertexPosition(iVertex, oPosition);
    }

private:
    ZelTevSharedPtr<const ZelIPolyMesh> mMesh;
};

// Needs only the ZelIPolyMesh interface, so storage meshes and sub-meshes both use it. A null
// iterator counts as failure even when the call reports success, and oIterator is not written
// then.
HRESULT MakeTriangleVerticesIterator(const ZelIPolyMesh& iMesh, ZelIPolyTriangleVerticesIterator*& oIterator)
{
    ZelIPolyIndexIterator* triangles = nullptr;
    if (iMesh.GetTriangleIterator(triangles) < 0 || !triangles) return E_FAIL;
    oIterator = new TriangleVerticesIterator(iMesh, triangles);
    return S_OK;
}

// Both std::length_error and std::bad_alloc are caught, and a first reservation that succeeded is
// kept if the second fails. The triangle count is widened before the multiplication: 1,000,000,000
// triangles need 3,000,000,000 entries, more than a 32-bit int holds.
template <typename Positions, typename Triangles>
void ReserveHint(Positions& ioPositions, Triangles& ioTriangles, int iVertices, int iTriangles)
{
    // The counts are only hints: a reservation that cannot be made is skipped.
    try {
        if (iVertices > 0) ioPositions.reserve(static_cast<std::size_t>(iVertices));
        if (iTriangles > 0) ioTriangles.reserve(3 * static_cast<std::size_t>(iTriangles));
    } catch (const std::exception&) {
    }
}

// ---- test hooks: failing creations ----------------------------------------------

std::atomic<int> gPendingFailures[4];

} // namespace

void ZelPolyFailNextNew(ZelPolyNewKind iKind) noexcept
{
    // Requests add up: two calls for one kind make its next two creations fail. The kind's value
    // is used directly as an array index, so it must stay below the array's size of 4.
    gPendingFailures[static_cast<int>(iKind)].fetch_add(1, std::memory_order_relaxed);
}

void ZelPolyClearNewFailures() noexcept
{
    for (auto& pending : gPendingFailures) pending.store(0, std::memory_order_relaxed);
}

bool ZelPolyTakeNewFailure(ZelPolyNewKind iKind) noexcept
{
    std::atomic<int>& pending = gPendingFailures[static_cast<int>(iKind)];
    int n = pending.load(std::memory_order_relaxed);
    while (n > 0) {
        // A failed exchange reloads n, so the loop tests the current count again before retrying.
        // This keeps two threads from taking the same pending failure and the counter from
        // dropping below zero, which a load followed by a plain subtraction would allow. Relaxed
        // order is enough because the counter guards no other data.
        if (pending.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
    }
    return false;
}

// ---- interfaces ------------------------------------------------------------------

ZelIPolySurface::~ZelIPolySurface() = default;
// A surface counts as a mesh only if its class overrides this cast; callers such as the vertex
// index mapper must handle null.
ZelIPolyMesh* ZelIPolySurface::CastAsPolyMesh() { return nullptr; }
const ZelIPolyMesh* ZelIPolySurface::CastAsPolyMesh() const { return nullptr; }
ZelIPolyIndexIterator::~ZelIPolyIndexIterator() = default;
ZelIPolyTriangleVerticesIterator::~ZelIPolyTriangleVerticesIterator() = default;
ZelIPolyVertexPositions::~ZelIPolyVertexPositions() = default;
ZelIPolyMesh::~ZelIPolyMesh() = default;

// ---- storage ---------------------------------------------------------------------

ZelPolyMeshStorage::ZelPolyMeshStorage(int iExpectedVertices, int iExpectedTriangles, bool iTrackIncidence)
    : mTrackIncidence(iTrackIncidence)
{
    ReserveHint(mPositions, mTriangles, iExpectedVertices, iExpectedTriangles);
}

ZelPolyMeshStorage::~ZelPolyMeshStorage() = default;

std::size_t ZelPolyMeshStorage::GetMemoryBytes() const noexcept
{
    // Capacity is counted rather than size, so room reserved from the hints is included even while
    // unused. The object itself is not.
    return mPositions.capacity() * sizeof(ZelMathPoint) + mTriangles.capacity() * sizeof(int) +
           mVertexGone.capacity() + mTriangleGone.capacity() + mVertexFirstCorner.capacity() * sizeof(int) +
           mCornerNext.capacity() * sizeof(int);
}

// Removed numbers still lie below the highest one, so the count can be smaller: with 10 vertices
// and 2 removed, the count is 8 and the highest number stays 10. Loops over numbers must therefore
// not stop at the count.
int ZelPolyMeshStorage::GetVertexCount() const { return GetMaxVertexId() - mRemovedVertices; }

int ZelPolyMeshStorage::GetFacetCount() const { return GetTriangleCount(); }

int ZelPolyMeshStorage::GetTriangleCount() const { return GetMaxTriangleId() - mRemovedTriangles; }

HRESULT ZelPolyMeshStorage::GetVertexIterator(ZelIPolyIndexIterator*& oIterator) const
{
    oIterator = new RangeIndexIterator(*this, GetMaxVertexId(), mVertexGone);
    return S_OK;
}

HRESULT ZelPolyMeshStorage::GetFacetIterator(ZelIPolyIndexIterator*& oIterator) const
{
    // Each facet is a triangle here, so facets and triangles share their numbers.
    return GetTriangleIterator(oIterator);
}

HRESULT ZelPolyMeshStorage::GetTriangleIterator(ZelIPolyIndexIterator*& oIterator) const
{
    oIterator = new RangeIndexIterator(*this, GetMaxTriangleId(), mTriangleGone);
    return S_OK;
}

HRESULT ZelPolyMeshStorage::GetVertexPositions(ZelIPolyVertexPositions*& oPositions) const
{
    oPositions = new MeshVertexPositions(*this);
    return S_OK;
}

HRESULT ZelPolyMeshStorage::GetTriangleVerticesIterator(ZelIPolyTriangleVerticesIterator*& oIterator) const
{
    return MakeTriangleVerticesIterator(*this, oIterator);
}

HRESULT ZelPolyMeshStorage::AddVertex(const ZelMathPoint& iPosition, int& oVertex)
{
    return AppendVertex(iPosition, oVertex);
}

HRESULT ZelPolyMeshStorage::AddTriangle(int iV0, int iV1, int iV2, int& oTriangle)
{
    return AppendTriangle(iV0, iV1, iV2, oTriangle);
}

// iFirstCorner is the zero-based place of the triangle's first corner in mTriangles, while links
// store corner numbers from 1 so that 0 can end a list. Triangle 2 has iFirstCorner 3 and corners
// 4, 5 and 6, and (corner - 1) / 3 + 1 leads back to 2. mCornerNext must hold exactly iFirstCorner
// entries on entry, or the pushed links land in the wrong slots.
void ZelPolyMeshStorage::LinkCorners(int iFirstCorner, int iV0, int iV1, int iV2)
{
    // Each corner is pushed at the front of its vertex's list, so the lists
    // hold their triangles in descending order.
    const int vertices[3] = {iV0, iV1, iV2};
    for (int k = 0; k < 3; ++k) {
        int& head = mVertexFirstCorner[vertices[k] - 1];
        // The old head has to be saved as this corner's successor before the head is overwritten,
        // or the rest of the list is lost.
        mCornerNext.push_back(head);
        head = iFirstCorner + k + 1;
    }
}

// Sizes the arrays and returns raw pointers for the caller to write through, three vertex numbers
// from 1 per triangle. The pointers hold only until the arrays are resized again, so all writing
// must be done before EndFill.
ZelPolyMeshStorage::FillTarget ZelPolyMeshStorage::BeginFill(std::size_t iVertices, std::size_t iTriangles)
{
    if (GetMaxVertexId() != 0 || GetMaxTriangleId() != 0) throw std::logic_error("bulk fill of a mesh that is not empty");
    constexpr std::size_t kMaxNumber = static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (iVertices > kMaxNumber || iTriangles > kMaxNumber) throw std::length_error("count beyond the 32-bit range");
    try {
        mPositions.resize(iVertices);
        mTriangles.resize(3 * iTriangles);
    } catch (...) {
        // If the second resize throws, the first has already made vertices; clearing both arrays
        // leaves the mesh empty again before the exception goes on.
        mPositions.clear();
        mTriangles.clear();
        throw;
    }
    return FillTarget{mPositions.data(), mTriangles.data()};
}

// Keeps the leading entries and drops the tail, so the caller must have packed what it wants to
// keep at the front. It can shrink the arrays but not grow them. Kept triangles must refer to kept
// vertices, because with incidence tracking their numbers index mVertexFirstCorner without a
// check.
void ZelPolyMeshStorage::EndFill(std::size_t iKeptVertices, std::size_t iKeptTriangles)
{
    if (iKeptVertices < mPositions.size()) mPositions.resize(iKeptVertices);
    if (3 * iKeptTriangles < mTriangles.size()) mTriangles.resize(3 * iKeptTriangles);
    if (!mTrackIncidence) return;
    // The links AppendTriangle makes, triangle by triangle in order.
    mVertexFirstCorner.assign(mPositions.size(), 0);
    mCornerNext.resize(mTriangles.size());
    // For triangles (1,2,3) and (1,3,4), vertex 1 first gets head 1; corner 4 then takes 1 as its
    // successor and becomes the head. The list 4, 1 reads as triangles 2, 1.
    for (std::size_t corner = 0; corner < mTriangles.size(); ++corner) {
        int& head = mVertexFirstCorner[static_cast<std::size_t>(mTriangles[corner]) - 1];
        mCornerNext[corner] = head;
        head = static_cast<int>(corner) + 1;
    }
}

ZelPolyMeshStorage* ZelPolyMeshStorage::DirectStorage(ZelIPolyMesh& iMesh) noexcept
{
    const std::type_info& type = typeid(iMesh);
    // The exact type is compared, so a class derived from either mesh gives null and its overrides
    // are not bypassed by direct access to the arrays.
    if (type == typeid(ZelPolyCompactMesh) || type == typeid(ZelPolyMeshImpl))
        return static_cast<ZelPolyMeshStorage*>(&iMesh);
    return nullptr;
}

HRESULT ZelPolyMeshStorage::GetTriangleVertices(int iTriangle, int oVertices[3]) const
{
    // On failure oVertices keeps its previous contents.
    if (!IsTriangle(iTriangle)) return E_FAIL;
    const int* v = &mTriangles[3 * static_cast<std::size_t>(iTriangle - 1)];
    oVertices[0] = v[0];
    oVertices[1] = v[1];
    oVertices[2] = v[2];
    return S_OK;
}

HRESULT ZelPolyMeshStorage::GetVertexPosition(int iVertex, ZelMathPoint& oPosition) const
{
    if (!IsVertex(iVertex)) return E_FAIL;
    oPosition = mPositions[static_cast<std::size_t>(iVertex - 1)];
    return S_OK;
}

HRESULT ZelPolyMeshStorage::SetVertexPosition(int iVertex, const ZelMathPoint& iPosition)
{
    // A position with a non-finite coordinate is refused and the old one stays.
    if (!IsVertex(iVertex) || !IsFinite(iPosition)) return E_FAIL;
    mPositions[static_cast<std::size_t>(iVertex - 1)] = iPosition;
    return S_OK;
}

// Appends to oTriangles and reverses only the part it added, so earlier contents stay in place and
// the new numbers come out ascending. The vertex number is not checked, and the corner links must
// exist: callers test both first.
void ZelPolyMeshStorage::CollectTrianglesAroundVertex(int iVertex, std::vector<int>& oTriangles) const
{
    const std::size_t first = oTriangles.size();
    for (int corner = mVertexFirstCorner[iVertex - 1]; corner != 0; corner = mCornerNext[corner - 1])
        oTriangles.push_back((corner - 1) / 3 + 1);
    std::reverse(oTriangles.begin() + static_cast<std::ptrdiff_t>(first), oTriangles.end());
}

HRESULT ZelPolyMeshStorage::RemoveTriangleImpl(int iTriangle)
{
    if (!IsTriangle(iTriangle)) return E_FAIL;
    // The flags are allocated at the first removal, so a mesh that loses nothing pays nothing for
    // them.
    if (mTriangleGone.empty()) mTriangleGone.assign(static_cast<std::size_t>(GetMaxTriangleId()), 0);
    if (mTrackIncidence) {
        const int firstCorner = 3 * (iTriangle - 1);
        for (int k = 0; k < 3; ++k) {
            const int corner = firstCorner + k + 1;
            // Pointing at the link rather than at the corner lets one loop unlink both the head
            // and a later entry. In the list 7, 4, 1, removing corner 4 stops at the successor
            // slot of corner 7 and writes 1 there. The search takes time in proportion to the
            // triangles around the vertex.
            int* link = &mVertexFirstCorner[mTriangles[firstCorner + k] - 1];
            while (*link != 0 && *link != corner) link = &mCornerNext[*link - 1];
            if (*link == corner) *link = mCornerNext[corner - 1];
            mCornerNext[corner - 1] = 0;
        }
    }
    mTriangleGone[iTriangle - 1] = 1;
    ++mRemovedTriangles;
    return S_OK;
}

HRESULT ZelPolyMeshStorage::RemoveVertexImpl(int iVertex)
{
    // Without the corner links the triangles using the vertex cannot be found, so the call fails
    // rather than leave them pointing at a removed vertex.
    if (!IsVertex(iVertex) || !mTrackIncidence) return E_FAIL;
    std::vector<int> around;
    // The triangles are copied out first because each removal rewrites the links this walk
    // follows. Their other vertices stay in the mesh, even when no triangle uses them any more.
    CollectTrianglesAroundVertex(iVertex, around);
    for (int t : around) RemoveTriangleImpl(t);
    if (mVertexGone.empty()) mVertexGone.assign(static_cast<std::size_t>(GetMaxVertexId()), 0);
    mVertexGone[iVertex - 1] = 1;
    ++mRemovedVertices;
    return S_OK;
}

// ---- general mesh ------------------------------------------------------------------

ZelPolyMeshImpl::ZelPolyMeshImpl() : ZelPolyMeshStorage(0, 0, true) {}
ZelPolyMeshImpl::~ZelPolyMeshImpl() = default;

ZelTevSharedPtr<ZelPolyMeshImpl> ZelPolyMeshImpl::New(Poly::Precision, int, int)
{
    // A requested failure gives an empty pointer, so callers must test the result. The precision
    // and size arguments are ignored.
    if (ZelPolyTakeNewFailure(ZelPolyNewKind::MeshImpl)) return ZelTevSharedPtr<ZelPolyMeshImpl>();
    return ZelTevSharedPtr<ZelPolyMeshImpl>(new ZelPolyMeshImpl());
}

const ZelPolyMeshImpl* ZelPolyMeshImpl::Cast(const ZelIPolySurface* iSurface) noexcept
{
    return dynamic_cast<const ZelPolyMeshImpl*>(iSurface);
}

ZelPolyMeshImpl* ZelPolyMeshImpl::Cast(ZelIPolySurface* iSurface) noexcept
{
    return dynamic_cast<ZelPolyMeshImpl*>(iSurface);
}

// Entry k is the triangle across the edge from corner k to corner k + 1, wrapping round, or -1 if
// there is none. For triangles 1 (1,2,3) and 2 (1,3,4), triangle 1 gets -1, -1, 2. The direction
// in which the other triangle runs along the edge plays no part.
HRESULT ZelPolyMeshImpl::GetTriangleNeighbours(int iTriangle, int oNeighbours[3]) const
{
    if (!IsTriangle(iTriangle)) return E_FAIL;
    const int* v = &mTriangles[3 * static_cast<std::size_t>(iTriangle - 1)];
    for (int k = 0; k < 3; ++k) {
        const int a = v[k], b = v[(k + 1) % 3];
        int best = -1;
        for (int corner = mVertexFirstCorner[a - 1]; corner != 0; corner = mCornerNext[corner - 1]) {
            const int t = (corner - 1) / 3 + 1;
            if (t == iTriangle) continue;
            const int* w = &mTriangles[3 * static_cast<std::size_t>(t - 1)];
            // Several other triangles may share the edge; the lowest number wins, whatever the
            // order of the list.
            if ((w[0] == b || w[1] == b || w[2] == b) && (best < 0 || t < best)) best = t;
        }
        oNeighbours[k] = best;
    }
    return S_OK;
}

HRESULT ZelPolyMeshImpl::GetTrianglesAroundVertex(int iVertex, ZelRawCollint& oTriangles) const
{
    if (!IsVertex(iVertex)) return E_FAIL;
    // The vertex's list runs in descending order: gather it on the stack for
    // the usual valences, reversed into the output.
    int small[32];
    int count = 0;
    for (int corner = mVertexFirstCorner[iVertex - 1]; corner != 0 && count < 32; corner = mCornerNext[corner - 1])
        small[count++] = (corner - 1) / 3 + 1;
    // A full buffer may mean that more corners follow, so the walk starts again with a growing
    // vector. Nothing has been appended yet, so no triangle is reported twice. Exactly 32 corners
    // take this path too.
    if (count == 32) {
        std::vector<int> around;
        CollectTrianglesAroundVertex(iVertex, around);
        for (int t : around) oTriangles.Append(t);
        return S_OK;
    }
    while (count > 0) oTriangles.Append(small[--count]);
    return S_OK;
}

HRESULT ZelPolyMeshImpl::RemoveTriangle(int iTriangle) { return RemoveTriangleImpl(iTriangle); }

HRESULT ZelPolyMeshImpl::RemoveVertex(int iVertex) { return RemoveVertexImpl(iVertex); }

// ---- compact mesh ------------------------------------------------------------------

ZelPolyCompactMesh::ZelPolyCompactMesh(int iExpectedVertices, int iExpectedTriangles)
    : ZelPolyMeshStorage(iExpectedVertices, iExpectedTriangles, false)
{
}

ZelPolyCompactMesh::~ZelPolyCompactMesh() = default;

ZelTevSharedPtr<ZelPolyCompactMesh> ZelPolyCompactMesh::New(int iExpectedVertices, int iExpectedTriangles, int, int)
{
    // The last two arguments are ignored; the first two serve only as reservation hints.
    if (ZelPolyTakeNewFailure(ZelPolyNewKind::CompactMesh)) return ZelTevSharedPtr<ZelPolyCompactMesh>();
    return ZelTevSharedPtr<ZelPolyCompactMesh>(new ZelPolyCompactMesh(iExpectedVertices, iExpectedTriangles));
}

// ---- sub-mesh ----------------------------------------------------------------------

ZelPolySubMesh::ZelPolySubMesh(const ZelIPolyMesh& iParent)
    : mParent(ZelTevSharedPtr<const ZelIPolyMesh>::Share(&iParent))
{
}

ZelPolySubMesh::~ZelPolySubMesh() = default;

ZelTevSharedPtr<ZelPolySubMesh> ZelPolySubMesh::New(const ZelIPolyMesh& iParent)
{
    if (ZelPolyTakeNewFailure(ZelPolyNewKind::SubMesh)) return ZelTevSharedPtr<ZelPolySubMesh>();
    return ZelTevSharedPtr<ZelPolySubMesh>(new ZelPolySubMesh(iParent));
}

// While the numbers are ascending the list itself is searched; after that the flags decide. A
// number above the last one is rejected at once, which keeps adding in ascending order cheap.
bool ZelPolySubMesh::HasTriangle(int iTriangle) const noexcept
{
    if (mAscending) {
        if (mTriangles.empty() || iTriangle > mTriangles.back()) return false;
        return std::binary_search(mTriangles.begin(), mTriangles.end(), iTriangle);
    }
    return iTriangle >= 1 && static_cast<std::size_t>(iTriangle) <= mMember.size() && mMember[iTriangle - 1];
}

HRESULT ZelPolySubMesh::AddParentTriangle(int iTriangle)
{
    int vertices[3];
    // Duplicates and numbers the parent does not have are refused before anything changes.
    if (HasTriangle(iTriangle) || mParent->GetTriangleVertices(iTriangle, vertices) < 0) return E_FAIL;
    if (mAscending && !mTriangles.empty() && iTriangle < mTriangles.back()) {
        // Out of order: from now on membership is a flag per parent number.
        mAscending = false;
        // The list was ascending until now, so its last number is the largest and sizes the flags
        // for all of them. With 2, 5, 9 held, adding 4 makes nine flags, sets those of 2, 5 and 9,
        // then that of 4, and the list becomes 2, 5, 9, 4.
        mMember.assign(static_cast<std::size_t>(mTriangles.back()), 0);
        for (int t : mTriangles) mMember[static_cast<std::size_t>(t) - 1] = 1;
    }
    if (!mAscending) {
        if (static_cast<std::size_t>(iTriangle) > mMember.size()) mMember.resize(static_cast<std::size_t>(iTriangle), 0);
        mMember[static_cast<std::size_t>(iTriangle) - 1] = 1;
    }
    mTriangles.push_back(iTriangle);
    mVerticesValid = false;
    return S_OK;
}

std::size_t ZelPolySubMesh::AddParentTriangles(std::vector<int>&& iTriangles)
{
    std::size_t added = 0;
    // Each number above the last one held is not held yet, and the numbers
    // stay ascending: every call would only check the parent's triangle.
    bool ascending = mAscending;
    // With 9 as the last number held, {10,12,15} passes, while {10,10} or {9,11} goes through
    // AddParentTriangle one by one, where a number already held is refused and not counted.
    for (std::size_t i = 0; i < iTriangles.size() && ascending; ++i)
        ascending = i > 0 ? iTriangles[i - 1] < iTriangles[i] : mTriangles.empty() || mTriangles.back() < iTriangles[0];
    if (!ascending) {
        for (int t : iTriangles) added += AddParentTriangle(t) >= 0 ? 1 : 0;
        return added;
    }
    // The parent's triangles among them, in order. A compact or general mesh
    // without removed triangles has every number of 1..its highest.
    const std::type_info& parentType = typeid(*mParent);
    const auto* storage = parentType == typeid(ZelPolyCompactMesh) || parentType == typeid(ZelPolyMeshImpl)
                              ? static_cast<const ZelPolyMeshStorage*>(mParent.get())
                              : nullptr;
    std::size_t kept = 0;
    // An equal count and highest number mean that nothing was removed. The input is strictly
    // ascending, so checking its two ends covers every number between them.
    if (storage && storage->GetTriangleCount() == storage->GetMaxTriangleId() &&
        (iTriangles.empty() || (iTriangles.front() >= 1 && iTriangles.back() <= storage->GetMaxTriangleId()))) {
        kept = iTriangles.size();
    } else {
        for (int t : iTriangles) {
            int vertices[3];
            // Packs the accepted numbers in place; kept is at most the read position, so no unread
            // number is overwritten.
            if (mParent->GetTriangleVertices(t, vertices) >= 0) iTriangles[kept++] = t;
        }
        iTriangles.resize(kept);
    }
    // The flags need no update, since this path runs only while the list is still ascending. An
    // empty sub-mesh takes over the whole buffer instead of copying it.
    if (mTriangles.empty())
        mTriangles = std::move(iTriangles);
    else
        mTriangles.insert(mTriangles.end(), iTriangles.begin(), iTriangles.end());
    if (kept > 0) mVerticesValid = false;
    return kept;
}

// Builds the sorted vertex list on first use after a change and keeps it, so even this const
// method can write to the object. A later rebuild changes the contents behind the returned
// reference.
const std::vector<int>& ZelPolySubMesh::Vertices() const
{
    if (!mVerticesValid) {
        mVertices.clear();
        mVertices.reserve(mTriangles.size() * 3);
        for (int t : mTriangles) {
            int v[3] = {0, 0, 0};
            // A triangle that the parent can no longer supply adds no vertices.
            if (mParent->GetTriangleVertices(t, v) < 0) continue;
            mVertices.insert(mVertices.end(), v, v + 3);
        }
        // Neighbouring triangles repeat their shared vertices, and unique drops only adjacent
        // repeats, so the sort must come first. HasVertex also needs the order for its binary
        // search.
        std::sort(mVertices.begin(), mVertices.end());
        mVertices.erase(std::unique(mVertices.begin(), mVertices.end()), mVertices.end());
        mVerticesValid = true;
    }
    return mVertices;
}

bool ZelPolySubMesh::HasVertex(int iVertex) const
{
    const std::vector<int>& vertices = Vertices();
    return std::binary_search(vertices.begin(), vertices.end(), iVertex);
}

int ZelPolySubMesh::GetVertexCount() const { return static_cast<int>(Vertices().size()); }

HRESULT ZelPolySubMesh::GetVertexIterator(ZelIPolyIndexIterator*& oIterator) const
{
    // The iterator receives its own copy, so rebuilding the cached list does not disturb a walk in
    // progress.
    oIterator = new ListIndexIterator(*this, Vertices());
    return S_OK;
}

HRESULT ZelPolySubMesh::GetVertexPositions(ZelIPolyVertexPositions*& oPositions) const
{
    oPositions = new MeshVertexPositions(*this);
    return S_OK;
}

int ZelPolySubMesh::GetFacetCount() const { return GetTriangleCount(); }

HRESULT ZelPolySubMesh::GetFacetIterator(ZelIPolyIndexIterator*& oIterator) const
{
    return GetTriangleIterator(oIterator);
}

// Vertices and their positions belong to the parent, so a sub-mesh refuses to create or move them;
// it grows only through AddParentTriangle and AddParentTriangles.
HRESULT ZelPolySubMesh::AddVertex(const ZelMathPoint&, int&) { return E_FAIL; }

int ZelPolySubMesh::GetTriangleCount() const { return static_cast<int>(mTriangles.size()); }

HRESULT ZelPolySubMesh::AddTriangle(int, int, int, int&) { return E_FAIL; }

HRESULT ZelPolySubMesh::GetTriangleVertices(int iTriangle, int oVertices[3]) const
{
    // The sub-mesh keeps the parent's numbers: triangle 7 of the parent is still 7 here, and a
    // number outside the selection fails even though the parent has it.
    if (!HasTriangle(iTriangle)) return E_FAIL;
    return mParent->GetTriangleVertices(iTriangle, oVertices);
}

HRESULT ZelPolySubMesh::GetTriangleVerticesIterator(ZelIPolyTriangleVerticesIterator*& oIterator) const
{
    return MakeTriangleVerticesIterator(*this, oIterator);
}

HRESULT ZelPolySubMesh::GetTriangleIterator(ZelIPolyIndexIterator*& oIterator) const
{
    oIterator = new ListIndexIterator(*this, mTriangles);
    return S_OK;
}

HRESULT ZelPolySubMesh::GetVertexPosition(int iVertex, ZelMathPoint& oPosition) const
{
    if (!HasVertex(iVertex)) return E_FAIL;
    return mParent->GetVertexPosition(iVertex, oPosition);
}

HRESULT ZelPolySubMesh::SetVertexPosition(int, const ZelMathPoint&) { return E_FAIL; }

// ---- compact vertex index mapper -------------------------------------------------

ZelPolySurfaceCompactVertexIndexMapper::ZelPolySurfaceCompactVertexIndexMapper(const ZelIPolySurface& iSurface)
{
    // Gives each vertex a zero-based index in visiting order. A surface that is no mesh, or that
    // yields no vertex iterator, leaves the members at their initial values.
    const ZelIPolyMesh* mesh = iSurface.CastAsPolyMesh();
    ZelIPolyIndexIterator* raw = nullptr;
    if (!mesh || mesh->GetVertexIterator(raw) < 0 || !raw) return;
    ZelTevSharedPtr<ZelIPolyIndexIterator> it(raw);
    std::vector<std::pair<int, int>> visited;
    for (it->Reset(); !it->AtEnd(); it->Next()) {
        const int v = it->Get();
        // As long as the numbers run 1, 2, 3 and so on, the index is the number minus 1 and no
        // table is needed. At the first gap the pairs so far are filled in: for 1, 2, 4, 5 the
        // visit to 4 adds (1,0) and (2,1), then (4,2), and later (5,3).
        if (mIdentity && v != mCount + 1) {
            mIdentity = false;
            visited.reserve(static_cast<std::size_t>(mesh->GetVertexCount()));
            for (int k = 0; k < mCount; ++k) visited.emplace_back(k + 1, k);
        }
        if (!mIdentity) visited.emplace_back(v, mCount);
        ++mCount;
    }
    if (!mIdentity) {
        // A vertex visited twice keeps its first index.
        std::stable_sort(visited.begin(), visited.end(),
                         [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; });
        // unique keeps the first of each equal run, and the stable sort has left that as the
        // earliest visit; an unstable sort could put a later index first. mCount still includes
        // the repeated visits.
        visited.erase(std::unique(visited.begin(), visited.end(),
                                  [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
                                      return a.first == b.first;
                                  }),
                      visited.end());
        mSorted.swap(visited);
    }
}

ZelPolySurfaceCompactVertexIndexMapper::~ZelPolySurfaceCompactVertexIndexMapper() = default;

// On failure oIndex is set to mCount, one past the last index given out, so it does not match any
// mapped vertex.
HRESULT ZelPolySurfaceCompactVertexIndexMapper::Map(int iVertex, int& oIndex) const
{
    if (mIdentity) {
        if (iVertex < 1 || iVertex > mCount) {
            oIndex = mCount;
            return E_FAIL;
        }
        oIndex = iVertex - 1;
        return S_OK;
    }
    auto it = std::lower_bound(mSorted.begin(), mSorted.end(), iVertex,
                               [](const std::pair<int, int>& a, int v) { return a.first < v; });
    // lower_bound stops at the first number not below the wanted one, so equality has to be tested
    // as well. With 1, 2, 4, 5 stored, looking up 3 lands on 4 and fails.
    if (it == mSorted.end() || it->first != iVertex) {
        oIndex = mCount;
        return E_FAIL;
    }
    oIndex = it->second;
    return S_OK;
}
