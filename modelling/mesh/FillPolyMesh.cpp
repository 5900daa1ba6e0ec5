#include "modelling/mesh/FillPolyMesh.h"

#include "modelling/mesh/ParallelRank.h"

#include "framework/VolumeProgressCallbackAdapter.h"

#include <host/LargeAllocator.h>
#include <host/Mesh.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>

int CheckedHostCount(std::int64_t iCount)
{
    if (iCount > std::numeric_limits<int>::max() || iCount < std::numeric_limits<int>::min())
        throw std::length_error("count beyond the 32-bit range");
    return static_cast<int>(iCount);
}

namespace {

/// An array the filling reads and does not own: the mesher's lists, in
/// whichever container the caller holds them.
template <typename T>
struct View {
    const T* items;
    std::size_t count;

    template <typename Container>
    explicit View(const Container& iContainer) noexcept : items(iContainer.data()), count(iContainer.size())
    {
    }
    std::size_t size() const noexcept { return count; }
    const T& operator[](std::size_t iIndex) const noexcept { return items[iIndex]; }
};

/// The merge key of one coordinate: the nearest multiple of the tolerance, or
/// the coordinate itself where that is not a finite float (a tolerance so
/// small that c / t overflows would otherwise send every point to the same
/// infinite key, and one so large that the multiple lies beyond the float
/// range has no float to narrow to).
float SnapCoordinate(float iC, double iTolerance)
{
    const double scaled = static_cast<double>(iC) / iTolerance;
    const double snapped = std::floor(scaled + 0.5) * iTolerance;
    if (!std::isfinite(scaled) || !std::isfinite(snapped)) return iC;
    if (std::fabs(snapped) > static_cast<double>(std::numeric_limits<float>::max())) return iC;
    return static_cast<float>(snapped);
}

/// The merge key of a point: its snapped coordinates (the point itself for
/// a tolerance that is not above 0).
openvdb::Vec3s MergeKey(const openvdb::Vec3s& iPoint, double iTolerance) noexcept
{
    if (!(iTolerance > 0.0)) return iPoint;
    return openvdb::Vec3s(SnapCoordinate(iPoint[0], iTolerance), SnapCoordinate(iPoint[1], iTolerance),
                          SnapCoordinate(iPoint[2], iTolerance));
}

/// Finds, for every merge key, the first point that has it: an open-addressing
/// table filled by all threads at once, each slot holding a hash tag and the
/// smallest point index seen with its key. Keys with a NaN coordinate match
/// nothing, not even themselves, and stay out of the table. The key of a
/// point already in a slot is computed again where a key is compared with
/// it (rarely: only when the tags agree), rather than stored.
class FirstOccurrenceTable {
public:
    /// A table for the points iPoints, merged with tolerance iTolerance.
    FirstOccurrenceTable(const View<openvdb::Vec3s>& iPoints, double iTolerance)
        : mPoints(iPoints), mTolerance(iTolerance), mSlots(TableSize(iPoints.size()))
    {
        mMask = mSlots.size() - 1;
        // Zero slots are empty; the pages are touched by all threads.
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, mSlots.size(), 1 << 16),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              std::memset(&mSlots[r.begin()], 0, (r.end() - r.begin()) * sizeof(std::uint64_t));
                          });
    }

    /// Records point iIndex, whose merge key is iKey, under that key;
    /// returns the slot of the key, or kNoSlot for a key with a NaN
    /// coordinate. Points may be inserted from several threads at once,
    /// unless iAlone says this thread is the table's only user (its steps are
    /// then plain reads and writes). iHash is the key's hash, as Prefetch
    /// answers it.
    std::uint32_t Insert(std::uint32_t iIndex, const openvdb::Vec3s& iKey, std::uint64_t iHash, bool iAlone) noexcept
    {
        if (HasNaN(iKey)) return kNoSlot;
        const std::uint64_t hash = iHash;
        const std::uint64_t tag = hash >> 32;
        const std::uint64_t mine = (tag << 32) | (static_cast<std::uint64_t>(iIndex) + 1);
        for (std::size_t i = hash & mMask;; i = (i + 1) & mMask) {
            std::uint64_t* slot = &mSlots[i];
            if (iAlone) {
                const std::uint64_t seen = *slot;
                if (seen == 0) {
                    *slot = mine;
                    return static_cast<std::uint32_t>(i);
                }
                if ((seen >> 32) != tag || !SameKey(MergeKey(mPoints[IndexOf(seen)], mTolerance), iKey)) continue;
                if (IndexOf(seen) > iIndex) *slot = mine;
                return static_cast<std::uint32_t>(i);
            }
            std::uint64_t seen = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
            if (seen == 0 &&
                __atomic_compare_exchange_n(slot, &seen, mine, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                return static_cast<std::uint32_t>(i);
            // Taken, possibly by another thread just now: whose key is it?
            if ((seen >> 32) != tag || !SameKey(MergeKey(mPoints[IndexOf(seen)], mTolerance), iKey)) continue;
            // The same key: keep the smaller index (the index of a slot only
            // ever decreases, its key never changes).
            while (IndexOf(seen) > iIndex &&
                   !__atomic_compare_exchange_n(slot, &seen, mine, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            }
            return static_cast<std::uint32_t>(i);
        }
    }

    /// The first point with the key of point iIndex, given what Insert
    /// answered for it (iIndex itself for a key with a NaN coordinate).
    /// Valid once every point is inserted.
    std::uint32_t First(std::uint32_t iIndex, std::uint32_t iSlot) const noexcept
    {
        if (iSlot == kNoSlot) return iIndex;
        return IndexOf(__atomic_load_n(&mSlots[iSlot], __ATOMIC_RELAXED));
    }

    /// The hash of iKey, with the first slot it probes on its way to the
    /// cache.
    std::uint64_t Prefetch(const openvdb::Vec3s& iKey) const noexcept
    {
        const std::uint64_t hash = Hash(iKey);
        __builtin_prefetch(&mSlots[hash & mMask], 1);
        return hash;
    }

    /// Slot iSlot (as Insert answered it) on its way to the cache.
    void PrefetchSlot(std::uint32_t iSlot) const noexcept
    {
        if (iSlot != kNoSlot) __builtin_prefetch(&mSlots[iSlot]);
    }

    static constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();

private:
    /// A power of two, at least one and a half times the point count.
    static std::size_t TableSize(std::size_t iPoints)
    {
        // Slot numbers must fit 32 bits, below kNoSlot.
        if (iPoints > (std::size_t(1) << 30)) throw std::length_error("count beyond the 32-bit range");
        std::size_t slots = 64;
        while (2 * slots < 3 * iPoints) slots *= 2;
        return slots;
    }

    static std::uint32_t IndexOf(std::uint64_t iSlot) noexcept { return static_cast<std::uint32_t>(iSlot) - 1; }
    static bool HasNaN(const openvdb::Vec3s& iKey) noexcept
    {
        return std::isnan(iKey[0]) || std::isnan(iKey[1]) || std::isnan(iKey[2]);
    }
    /// Float equality: -0 equals +0.
    static bool SameKey(const openvdb::Vec3s& iA, const openvdb::Vec3s& iB) noexcept
    {
        return iA[0] == iB[0] && iA[1] == iB[1] && iA[2] == iB[2];
    }
    static std::uint64_t Bits(float iValue) noexcept
    {
        if (iValue == 0.0f) iValue = 0.0f; // -0 hashes as +0
        std::uint32_t bits;
        std::memcpy(&bits, &iValue, sizeof bits);
        return bits;
    }
    static std::uint64_t Hash(const openvdb::Vec3s& iKey) noexcept
    {
        // Multiply-xorshift over the three bit patterns: grid-snapped
        // coordinates are highly regular, so every bit is mixed. The tag
        // (high half) may be 0: an occupied slot differs from an empty one
        // by index + 1 in its low half.
        std::uint64_t h = (Bits(iKey[0]) << 32 | Bits(iKey[1])) * 0x9e3779b97f4a7c15ULL;
        h ^= (h >> 29) ^ (Bits(iKey[2]) * 0xc2b2ae3d27d4eb4fULL);
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 32;
        return h;
    }

    const View<openvdb::Vec3s>& mPoints;
    double mTolerance;
    ZelLargeArray<std::uint64_t> mSlots;
    std::size_t mMask = 0;
};

/// Up to two host triangles made from one mesher triangle or quad, or the
/// mark that it indexes beyond the points.
struct HostTriangles {
    int v[2][3];
    int count; // 0, 1 or 2; -1 for an index beyond the points
};

/// The diagonal choice of SplitQuadByNormals, without adding anything.
void SplitByNormals(int iA, int iB, int iC, int iD, const openvdb::Vec3s& iPosA, const openvdb::Vec3s& iPosB,
                    const openvdb::Vec3s& iPosC, const openvdb::Vec3s& iPosD, HostTriangles& oOut)
{
    // Normals of the triangles on either side of each diagonal.
    openvdb::Vec3s n1 = (iPosB - iPosA).cross(iPosC - iPosA);
    openvdb::Vec3s n2 = (iPosC - iPosA).cross(iPosD - iPosA);
    openvdb::Vec3s n3 = (iPosB - iPosA).cross(iPosD - iPosA);
    openvdb::Vec3s n4 = (iPosC - iPosB).cross(iPosD - iPosB);
    n1.normalize(1e-7f);
    n2.normalize(1e-7f);
    n3.normalize(1e-7f);
    n4.normalize(1e-7f);
    const float d1 = n2.dot(n1);
    const float d2 = n4.dot(n3);
    oOut.count = 2;
    if (static_cast<double>(d2) > static_cast<double>(d1)) {
        oOut.v[0][0] = iA, oOut.v[0][1] = iB, oOut.v[0][2] = iD;
        oOut.v[1][0] = iD, oOut.v[1][1] = iB, oOut.v[1][2] = iC;
    } else {
        oOut.v[0][0] = iA, oOut.v[0][1] = iB, oOut.v[0][2] = iC;
        oOut.v[1][0] = iA, oOut.v[1][1] = iC, oOut.v[1][2] = iD;
    }
}

// The host calls of the filling, through the mesh's interface or, for this
// library's own meshes, the same storage code called directly.
inline HRESULT AddVertexTo(ZelIPolyMesh& ioMesh, const ZelMathPoint& iPosition, int& oVertex)
{
    return ioMesh.AddVertex(iPosition, oVertex);
}
inline HRESULT AddVertexTo(ZelPolyMeshStorage& ioMesh, const ZelMathPoint& iPosition, int& oVertex)
{
    return ioMesh.AppendVertex(iPosition, oVertex);
}
inline HRESULT AddTriangleTo(ZelIPolyMesh& ioMesh, int iV0, int iV1, int iV2, int& oTriangle)
{
    return ioMesh.AddTriangle(iV0, iV1, iV2, oTriangle);
}
inline HRESULT AddTriangleTo(ZelPolyMeshStorage& ioMesh, int iV0, int iV1, int iV2, int& oTriangle)
{
    return ioMesh.AppendTriangle(iV0, iV1, iV2, oTriangle);
}

template <typename Mesh>
void AddHostTriangles(Mesh& ioMesh, const HostTriangles& iTriangles)
{
    if (iTriangles.count < 0) throw std::out_of_range("mesher index beyond the points");
    for (int k = 0; k < iTriangles.count; ++k) {
        int id = 0;
        AddTriangleTo(ioMesh, iTriangles.v[k][0], iTriangles.v[k][1], iTriangles.v[k][2], id);
    }
}

/// What the filling knows about the mesher points once they are merged.
struct MergedPoints {
    const View<openvdb::Vec3s>& points;
    ZelLargeArray<std::uint32_t> first; // per point: the first point with its key
    ZelLargeArray<int> remap;           // per point: the 0-based merged index of its vertex

    bool Valid(unsigned iIndex) const noexcept { return iIndex < remap.size(); }
    int Vertex(unsigned iIndex) const noexcept { return remap[iIndex] + 1; }
    /// Where the vertex of point iIndex was added: at its first point.
    const openvdb::Vec3s& Position(unsigned iIndex) const noexcept { return points[first[iIndex]]; }
};

void TriangleToHost(const MergedPoints& iMerged, const openvdb::Vec3I& iTri, HostTriangles& oOut)
{
    oOut.count = -1;
    if (!iMerged.Valid(iTri[0]) || !iMerged.Valid(iTri[1]) || !iMerged.Valid(iTri[2])) return;
    // Winding reversed; a triangle that lost a vertex is dropped.
    const int a = iMerged.Vertex(iTri[0]), b = iMerged.Vertex(iTri[2]), c = iMerged.Vertex(iTri[1]);
    oOut.count = 0;
    if (a == b || b == c || a == c) return;
    oOut.v[0][0] = a, oOut.v[0][1] = b, oOut.v[0][2] = c;
    oOut.count = 1;
}

/// With iSplit false, a quad of four distinct vertices gets only its count
/// (2), not its two triangles.
void QuadToHost(const MergedPoints& iMerged, const openvdb::Vec4I& iQuad, HostTriangles& oOut, bool iSplit = true)
{
    oOut.count = -1;
    for (int k = 0; k < 4; ++k)
        if (!iMerged.Valid(iQuad[k])) return;
    oOut.count = 0;
    // Winding reversed: (a, b, c, d) = (q0, q3, q2, q1).
    const unsigned corner[4] = {iQuad[0], iQuad[3], iQuad[2], iQuad[1]};
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = iMerged.Vertex(corner[k]);
    if (v[0] == v[2] || v[1] == v[3]) return; // a diagonal collapsed
    // With both diagonals intact, two distinct vertices means two opposite
    // edges collapsed.
    if ((v[0] == v[1] && v[2] == v[3]) || (v[1] == v[2] && v[3] == v[0])) return;
    // One collapsed edge: the three corners after it, in the quad's order.
    for (int k = 0; k < 4; ++k) {
        const int a = v[k], b = v[(k + 1) % 4], c = v[(k + 2) % 4], d = v[(k + 3) % 4];
        if (a == b && b != c && c != d && b != d) {
            oOut.v[0][0] = b, oOut.v[0][1] = c, oOut.v[0][2] = d;
            oOut.count = 1;
            return;
        }
    }
    // Four distinct vertices.
    if (!iSplit) {
        oOut.count = 2;
        return;
    }
    SplitByNormals(v[0], v[1], v[2], v[3], iMerged.Position(corner[0]), iMerged.Position(corner[1]),
                   iMerged.Position(corner[2]), iMerged.Position(corner[3]), oOut);
}

/// Merges the points: for each point, the first point with its merge key
/// (keys and first occurrences found in parallel, one look-up per point).
void FindFirstOccurrences(MergedPoints& ioMerged, double iMergeTolerance)
{
    const View<openvdb::Vec3s>& points = ioMerged.points;
    const std::size_t n = points.size();
    ZelLargeArray<std::uint32_t>& first = ioMerged.first;
    FirstOccurrenceTable table(points, iMergeTolerance);
    // On one thread, plain loops and plain steps into the table.
    const bool single = SingleWorker();
    const auto forAll = [n, single](auto&& iBody) {
        if (single) {
            iBody(std::size_t(0), n);
            return;
        }
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, BlockSizeFor(n, 4096, 512)),
                          [&](const tbb::blocked_range<std::size_t>& r) { iBody(r.begin(), r.end()); });
    };
    // The slot of each point's key goes to first[] for a moment (on one
    // thread, its first point at once). Keys go in
    // groups whose slots are fetched while the group before is inserted, so
    // that the cache misses of these independent probes overlap.
    forAll([&](std::size_t iBegin, std::size_t iEnd) {
        constexpr std::size_t kGroup = 32;
        openvdb::Vec3s keys[2][kGroup];
        std::uint64_t hashes[2][kGroup];
        const auto fetch = [&](std::size_t iStart, int iBuffer) {
            const std::size_t count = iStart < iEnd ? std::min(kGroup, iEnd - iStart) : 0;
            for (std::size_t k = 0; k < count; ++k) {
                keys[iBuffer][k] = MergeKey(points[iStart + k], iMergeTolerance);
                hashes[iBuffer][k] = table.Prefetch(keys[iBuffer][k]);
            }
            return count;
        };
        int buffer = 0;
        std::size_t start = iBegin, count = fetch(start, buffer);
        while (count != 0) {
            const std::size_t next = start + count;
            const std::size_t nextCount = fetch(next, buffer ^ 1);
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint32_t index = static_cast<std::uint32_t>(start + k);
                const std::uint32_t slot = table.Insert(index, keys[buffer][k], hashes[buffer][k], single);
                // On one thread the points go in in order: the slot's point
                // is already the first with its key.
                first[start + k] = single ? table.First(index, slot) : slot;
            }
            start = next;
            count = nextCount;
            buffer ^= 1;
        }
    });
    if (single) return;
    forAll([&](std::size_t iBegin, std::size_t iEnd) {
        // The slots a few points ahead are fetched meanwhile.
        constexpr std::size_t kAhead = 16;
        for (std::size_t i = iBegin; i < std::min(iEnd, iBegin + kAhead); ++i) table.PrefetchSlot(first[i]);
        for (std::size_t i = iBegin; i < iEnd; ++i) {
            if (i + kAhead < iEnd) table.PrefetchSlot(first[i + kAhead]);
            first[i] = table.First(static_cast<std::uint32_t>(i), first[i]);
        }
    });
}

/// The vertex of each first occurrence, as the host numbers them when one
/// vertex is added per first occurrence in point order: the number of first
/// occurrences before it (a parallel prefix count); any other point then
/// takes the vertex of its first occurrence. Returns the number of vertices.
std::size_t NumberVertices(MergedPoints& ioMerged)
{
    const ZelLargeArray<std::uint32_t>& first = ioMerged.first;
    ZelLargeArray<int>& remap = ioMerged.remap;
    // Below 2^30 points (the merge table's limit), so every number fits.
    const std::size_t count = static_cast<std::size_t>(RankSelected(
        first.size(), [&](std::size_t i) { return first[i] == i; },
        [&](std::size_t i, std::int64_t iRank) { remap[i] = static_cast<int>(iRank); }));
    // A first occurrence is never written here, so each read is final.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, first.size(), 4096),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i < r.end(); ++i)
                              if (first[i] != i) remap[i] = remap[first[i]];
                      });
    return count;
}

/// Adds one host vertex per first occurrence, in point order, at that
/// point: the host's numbers are then those of NumberVertices.
template <typename Mesh>
void AddVertices(const MergedPoints& iMerged, Mesh& ioMesh)
{
    const View<openvdb::Vec3s>& points = iMerged.points;
    std::int64_t vertexCount = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (iMerged.first[i] != i) continue;
        // The vertex number index + 1 must fit the host's int.
        CheckedHostCount(++vertexCount);
        // Triangles refer to vertices by the number the host gives in order
        // of addition: a vertex the host refuses (a non-finite point) would
        // shift every later number.
        const openvdb::Vec3s& p = points[i];
        int id = 0;
        if (AddVertexTo(ioMesh, ZelMathPoint(p.x(), p.y(), p.z()), id) < 0)
            throw std::invalid_argument("the host mesh refused a mesher point");
    }
}

} // namespace

void SplitQuadByNormals(int iA, int iB, int iC, int iD, const openvdb::Vec3s& iPosA, const openvdb::Vec3s& iPosB,
                        const openvdb::Vec3s& iPosC, const openvdb::Vec3s& iPosD, ZelIPolyMesh& ioMesh)
{
    HostTriangles split;
    SplitByNormals(iA, iB, iC, iD, iPosA, iPosB, iPosC, iPosD, split);
    AddHostTriangles(ioMesh, split);
}

namespace {

/// What each mesher triangle and then each quad becomes, in parallel.
void DecideTriangles(const MergedPoints& iMerged, const View<openvdb::Vec3I>& iTriangles,
                     const View<openvdb::Vec4I>& iQuads, ZelLargeArray<HostTriangles>& oMade)
{
    const std::size_t nbTriangles = iTriangles.size();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, oMade.size(), 2048),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i < r.end(); ++i) {
                              if (i < nbTriangles)
                                  TriangleToHost(iMerged, iTriangles[i], oMade[i]);
                              else
                                  QuadToHost(iMerged, iQuads[i - nbTriangles], oMade[i]);
                          }
                      });
}

/// The host's calls one at a time, for any mesh: the vertices in point order
/// (while the worker threads decide the triangles), the check at 28, the
/// triangles of the mesher's triangles, the check at 34, those of its quads.
template <typename Mesh>
void FillOneByOne(const MergedPoints& iMerged, const View<openvdb::Vec3I>& iTriangles,
                  const View<openvdb::Vec4I>& iQuads, Mesh& ioMesh, VolumeProgressCallbackAdapter& ioProgress)
{
    ZelLargeArray<HostTriangles> made(iTriangles.size() + iQuads.size());
    tbb::task_group decide;
    decide.run([&] { DecideTriangles(iMerged, iTriangles, iQuads, made); });
    try {
        AddVertices(iMerged, ioMesh);
    } catch (...) {
        decide.wait();
        throw;
    }
    decide.wait();

    if (ioProgress.wasInterrupted(28)) return;
    for (std::size_t i = 0; i < iTriangles.size(); ++i) AddHostTriangles(ioMesh, made[i]);
    if (ioProgress.wasInterrupted(34)) return;
    for (std::size_t i = iTriangles.size(); i < made.size(); ++i) AddHostTriangles(ioMesh, made[i]);
}

/// Whether every point that becomes a vertex is finite, as the host
/// requires of a vertex position.
bool VerticesAreFinite(const MergedPoints& iMerged)
{
    const View<openvdb::Vec3s>& points = iMerged.points;
    return tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, points.size(), 4096), true,
        [&](const tbb::blocked_range<std::size_t>& r, bool iFinite) {
            for (std::size_t i = r.begin(); i < r.end() && iFinite; ++i)
                if (iMerged.first[i] == i)
                    iFinite = std::isfinite(points[i][0]) && std::isfinite(points[i][1]) && std::isfinite(points[i][2]);
            return iFinite;
        },
        [](bool iA, bool iB) { return iA && iB; });
}

/// What mesher triangle or quad iEntry (the triangles first, then the
/// quads) becomes; with iSplit false, only how many triangles.
void EntryToHost(const MergedPoints& iMerged, const View<openvdb::Vec3I>& iTriangles,
                 const View<openvdb::Vec4I>& iQuads, std::size_t iEntry, HostTriangles& oOut, bool iSplit)
{
    if (iEntry < iTriangles.size())
        TriangleToHost(iMerged, iTriangles[iEntry], oOut);
    else
        QuadToHost(iMerged, iQuads[iEntry - iTriangles.size()], oOut, iSplit);
}

/// The triangles that entries [iBegin, iEnd) make (see EntryToHost), none
/// beyond the points, packed three vertex numbers each into oTable in order;
/// returns their number. Counts first, then each entry made again in place.
std::size_t PackTriangles(const MergedPoints& iMerged, const View<openvdb::Vec3I>& iTriangles,
                          const View<openvdb::Vec4I>& iQuads, std::size_t iBegin, std::size_t iEnd,
                          int* oTable)
{
    return static_cast<std::size_t>(PlaceAndWeigh(
        iEnd - iBegin,
        [&](std::size_t i) -> std::int64_t {
            HostTriangles made;
            EntryToHost(iMerged, iTriangles, iQuads, iBegin + i, made, false);
            return made.count > 0 ? made.count : 0;
        },
        [&](std::size_t i, std::int64_t iAt) -> std::int64_t {
            HostTriangles made;
            EntryToHost(iMerged, iTriangles, iQuads, iBegin + i, made, true);
            int* out = oTable + 3 * static_cast<std::size_t>(iAt);
            for (int k = 0; k < made.count; ++k)
                for (int c = 0; c < 3; ++c) *out++ = made.v[k][c];
            return made.count > 0 ? made.count : 0;
        }));
}

/// The first entry (the triangles first, then the quads) that indexes
/// beyond the points, or the number of entries.
std::size_t FirstBeyondPoints(const MergedPoints& iMerged, const View<openvdb::Vec3I>& iTriangles,
                              const View<openvdb::Vec4I>& iQuads)
{
    const std::size_t entries = iTriangles.size() + iQuads.size();
    return tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, entries, 4096), entries,
        [&](const tbb::blocked_range<std::size_t>& r, std::size_t iFirst) {
            for (std::size_t i = r.begin(); i < r.end() && i < iFirst; ++i) {
                bool valid = true;
                if (i < iTriangles.size()) {
                    for (int k = 0; k < 3; ++k) valid = valid && iMerged.Valid(iTriangles[i][k]);
                } else {
                    for (int k = 0; k < 4; ++k) valid = valid && iMerged.Valid(iQuads[i - iTriangles.size()][k]);
                }
                if (!valid) return i;
            }
            return iFirst;
        },
        [](std::size_t iA, std::size_t iB) { return std::min(iA, iB); });
}

/// The same content as FillOneByOne into an empty mesh of this library's
/// own, written in bulk by the worker threads: every vertex at its merged
/// index, then the packed triangles, with the checks at 28 and 34 where the
/// calls one at a time make them. Every triangle kept names three distinct
/// vertices of the mesh and every vertex is finite (see VerticesAreFinite),
/// so the mesh ends as those calls leave it. With oNeighborhood, builds the
/// neighbourhood from the mesh's triangle table once the filling is through.
void FillInBulk(const MergedPoints& iMerged, std::size_t iVertexCount, const View<openvdb::Vec3I>& iTriangles,
                const View<openvdb::Vec4I>& iQuads, ZelPolyMeshStorage& ioMesh,
                VolumeProgressCallbackAdapter& ioProgress, PrebuiltNeighborhood* oNeighborhood)
{
    const View<openvdb::Vec3s>& points = iMerged.points;
    const std::size_t entries = iTriangles.size() + iQuads.size();
    // Room for the most triangles the mesher's output can make; EndFill keeps
    // those made.
    const ZelPolyMeshStorage::FillTarget target = ioMesh.BeginFill(iVertexCount, iTriangles.size() + 2 * iQuads.size());
    // What the mesh holds at each point of the calls one at a time, kept
    // when an exception leaves (a callback's, or one of those below).
    std::size_t vertices = 0, kept = 0;
    try {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, points.size(), 4096),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t i = r.begin(); i < r.end(); ++i) {
                                  if (iMerged.first[i] != i) continue;
                                  const openvdb::Vec3s& p = points[i];
                                  target.positions[iMerged.remap[i]] = ZelMathPoint(p.x(), p.y(), p.z());
                              }
                          });
        vertices = iVertexCount;
        if (ioProgress.wasInterrupted(28)) {
            ioMesh.EndFill(vertices, kept);
            return;
        }
        // The calls one at a time throw at the first entry beyond the points,
        // with the triangles before it added.
        const std::size_t end = FirstBeyondPoints(iMerged, iTriangles, iQuads);
        const std::size_t split = std::min(end, iTriangles.size());
        kept = PackTriangles(iMerged, iTriangles, iQuads, 0, split, target.triangles);
        if (end < iTriangles.size()) throw std::out_of_range("mesher index beyond the points");
        if (ioProgress.wasInterrupted(34)) {
            ioMesh.EndFill(vertices, kept);
            return;
        }
        const std::size_t fromQuads = PackTriangles(iMerged, iTriangles, iQuads, split, end, target.triangles + 3 * kept);
        kept += fromQuads;
        if (end < entries) throw std::out_of_range("mesher index beyond the points");
    } catch (...) {
        ioMesh.EndFill(vertices, kept);
        throw;
    }
    ioMesh.EndFill(vertices, kept);
    const std::size_t count = kept;
    if (!oNeighborhood) return;
    oNeighborhood->built = true;
    try {
        // Below 2^30 lists, see the merge table.
        oNeighborhood->neighborhood =
            BuildFastAccessMeshNeighborhood(ioMesh.GetTriangleTable(), count, static_cast<int>(points.size()));
    } catch (...) {
        oNeighborhood->failure = std::current_exception();
    }
}

/// Merges the points and hands the result to the mesh: in bulk into an empty
/// mesh of this library's own, else one call at a time.
template <typename Mesh>
void Fill(const View<openvdb::Vec3s>& iPoints, const View<openvdb::Vec3I>& iTriangles,
          const View<openvdb::Vec4I>& iQuads, Mesh& ioMesh, double iMergeTolerance,
          VolumeProgressCallbackAdapter& ioProgress, bool iBulk, PrebuiltNeighborhood* oNeighborhood)
{
    // Vertices: one per snapped key, at the first point that made it.
    MergedPoints merged{iPoints, ZelLargeArray<std::uint32_t>(iPoints.size()), ZelLargeArray<int>(iPoints.size())};
    FindFirstOccurrences(merged, iMergeTolerance);
    const std::size_t vertexCount = NumberVertices(merged);
    // A point the host refuses stops the calls one at a time there.
    if (iBulk && VerticesAreFinite(merged)) {
        FillInBulk(merged, vertexCount, iTriangles, iQuads, static_cast<ZelPolyMeshStorage&>(ioMesh), ioProgress,
                   oNeighborhood);
        return;
    }
    FillOneByOne(merged, iTriangles, iQuads, ioMesh, ioProgress);
}

/// The filling of either kind of mesh (see FillPolyMeshFromVolumeMesh).
void FillAnyMesh(const View<openvdb::Vec3s>& iPoints, const View<openvdb::Vec3I>& iTriangles,
                 const View<openvdb::Vec4I>& iQuads, ZelIPolyMesh& ioMesh, double iMergeTolerance,
                 VolumeProgressCallbackAdapter& ioProgress, PrebuiltNeighborhood* oNeighborhood)
{
    if (oNeighborhood) *oNeighborhood = PrebuiltNeighborhood();
    if (ZelPolyMeshStorage* storage = ZelPolyMeshStorage::DirectStorage(ioMesh)) {
        const bool empty = storage->GetMaxVertexId() == 0 && storage->GetMaxTriangleId() == 0;
        Fill(iPoints, iTriangles, iQuads, *storage, iMergeTolerance, ioProgress, empty,
             empty ? oNeighborhood : nullptr);
    } else {
        Fill(iPoints, iTriangles, iQuads, ioMesh, iMergeTolerance, ioProgress, false, nullptr);
    }
}

} // namespace

void FillPolyMeshFromVolumeMesh(const MeshBuffers& iBuffers, ZelIPolyMesh& ioMesh,
                                const std::vector<openvdb::Vec4I>& iQuads, double iMergeTolerance,
                                VolumeProgressCallbackAdapter& ioProgress, PrebuiltNeighborhood* oNeighborhood)
{
    FillAnyMesh(View<openvdb::Vec3s>(iBuffers.points), View<openvdb::Vec3I>(iBuffers.triangles),
                View<openvdb::Vec4I>(iQuads), ioMesh, iMergeTolerance, ioProgress, oNeighborhood);
}

void FillPolyMeshFromVolumeMesh(const MesherOutput& iOutput, ZelIPolyMesh& ioMesh, double iMergeTolerance,
                                VolumeProgressCallbackAdapter& ioProgress, PrebuiltNeighborhood* oNeighborhood)
{
    FillAnyMesh(View<openvdb::Vec3s>(iOutput.points), View<openvdb::Vec3I>(iOutput.triangles),
                View<openvdb::Vec4I>(iOutput.quads), ioMesh, iMergeTolerance, ioProgress, oNeighborhood);
}
