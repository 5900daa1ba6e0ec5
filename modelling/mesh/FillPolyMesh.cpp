#include "modelling/mesh/FillPolyMesh.h"

#include "framework/VolumeProgressCallbackAdapter.h"

#include <host/Mesh.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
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

/// Runs iCompute(begin, end) in parallel over blocks of iCount items and
/// iReplay(begin, end) on the caller's thread, block after block in order, so
/// that whatever the replay hands to the host arrives in item order. While
/// one block is replayed the next one is computed. iCompute receives the
/// buffer index (0 or 1) of its block; iReplay reads the same buffer.
constexpr std::size_t kBlock = std::size_t(1) << 14;

template <typename Compute, typename Replay>
void ComputeThenReplayInBlocks(std::size_t iCount, Compute&& iCompute, Replay&& iReplay)
{
    const auto computeBlock = [&](std::size_t iFirst) {
        const std::size_t last = std::min(iCount, iFirst + kBlock);
        const int buffer = static_cast<int>((iFirst / kBlock) & 1);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(iFirst, last, 1024),
                          [&](const tbb::blocked_range<std::size_t>& r) { iCompute(buffer, r.begin(), r.end()); });
    };
    if (iCount == 0) return;
    computeBlock(0);
    for (std::size_t first = 0; first < iCount; first += kBlock) {
        const std::size_t next = first + kBlock;
        tbb::task_group ahead;
        if (next < iCount) ahead.run([&, next] { computeBlock(next); });
        try {
            iReplay(static_cast<int>((first / kBlock) & 1), first, std::min(iCount, next));
        } catch (...) {
            ahead.wait();
            throw;
        }
        ahead.wait();
    }
}

/// Finds, for every merge key, the first point that has it: an open-addressing
/// table filled by all threads at once, each slot holding a hash tag and the
/// smallest point index seen with its key. Keys with a NaN coordinate match
/// nothing, not even themselves, and stay out of the table.
class FirstOccurrenceTable {
public:
    explicit FirstOccurrenceTable(const std::vector<openvdb::Vec3s>& iKeys) : mKeys(iKeys)
    {
        // Slot numbers must fit 32 bits, below kNoSlot.
        if (iKeys.size() > (std::size_t(1) << 30)) throw std::length_error("count beyond the 32-bit range");
        std::size_t slots = 64;
        while (slots < 2 * iKeys.size()) slots *= 2;
        mMask = slots - 1;
        mSlots.reset(new std::atomic<std::uint64_t>[slots]);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, slots, 1 << 14),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t i = r.begin(); i < r.end(); ++i)
                                  mSlots[i].store(0, std::memory_order_relaxed);
                          });
    }

    /// Records point iIndex under its key; returns the slot of that key, or
    /// kNoSlot for a key with a NaN coordinate.
    std::uint32_t Insert(std::uint32_t iIndex) noexcept
    {
        const openvdb::Vec3s& key = mKeys[iIndex];
        if (HasNaN(key)) return kNoSlot;
        const std::uint64_t hash = Hash(key);
        const std::uint64_t tag = hash >> 32;
        const std::uint64_t mine = (tag << 32) | (static_cast<std::uint64_t>(iIndex) + 1);
        for (std::size_t i = hash & mMask;; i = (i + 1) & mMask) {
            std::uint64_t slot = mSlots[i].load(std::memory_order_acquire);
            if (slot == 0) {
                if (mSlots[i].compare_exchange_strong(slot, mine, std::memory_order_acq_rel))
                    return static_cast<std::uint32_t>(i);
                // Another thread took the slot first: look at what it put.
            }
            if ((slot >> 32) != tag || !SameKey(mKeys[IndexOf(slot)], key)) continue;
            // The same key: keep the smaller index (the index of a slot only
            // ever decreases, its key never changes).
            while (IndexOf(slot) > iIndex &&
                   !mSlots[i].compare_exchange_weak(slot, mine, std::memory_order_acq_rel)) {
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
        return IndexOf(mSlots[iSlot].load(std::memory_order_relaxed));
    }

    static constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();

private:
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
        // coordinates are highly regular, so every bit is mixed.
        std::uint64_t h = (Bits(iKey[0]) << 32 | Bits(iKey[1])) * 0x9e3779b97f4a7c15ULL;
        h ^= (h >> 29) ^ (Bits(iKey[2]) * 0xc2b2ae3d27d4eb4fULL);
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 32;
        // The tag (high half) must not be 0 for an occupied slot to differ
        // from an empty one; index + 1 in the low half already ensures that.
        return h;
    }

    const std::vector<openvdb::Vec3s>& mKeys;
    std::unique_ptr<std::atomic<std::uint64_t>[]> mSlots;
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

void AddHostTriangles(ZelIPolyMesh& ioMesh, const HostTriangles& iTriangles)
{
    if (iTriangles.count < 0) throw std::out_of_range("mesher index beyond the points");
    for (int k = 0; k < iTriangles.count; ++k) {
        int id = 0;
        ioMesh.AddTriangle(iTriangles.v[k][0], iTriangles.v[k][1], iTriangles.v[k][2], id);
    }
}

/// What the filling knows about the mesher points once they are merged.
struct MergedPoints {
    const std::vector<openvdb::Vec3s>& points;
    std::vector<std::uint32_t> first; // per point: the first point with its key
    std::vector<int> remap;           // per point: 0-based merged index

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

void QuadToHost(const MergedPoints& iMerged, const openvdb::Vec4I& iQuad, HostTriangles& oOut)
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
    SplitByNormals(v[0], v[1], v[2], v[3], iMerged.Position(corner[0]), iMerged.Position(corner[1]),
                   iMerged.Position(corner[2]), iMerged.Position(corner[3]), oOut);
}

/// Merges the points and adds one host vertex per merge key, in order of the
/// key's first point: the keys and each key's first point are found in
/// parallel, the vertices are then added on the caller's thread in point
/// order, with one look-up per point.
void AddMergedVertices(MergedPoints& ioMerged, double iMergeTolerance, ZelIPolyMesh& ioMesh)
{
    const std::vector<openvdb::Vec3s>& points = ioMerged.points;
    const std::size_t n = points.size();
    const bool snap = iMergeTolerance > 0.0;
    ioMerged.first.resize(n);
    ioMerged.remap.resize(n);
    {
        std::vector<openvdb::Vec3s> keys(n);
        const auto forAll = [n](auto&& iBody) {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 4096),
                              [&](const tbb::blocked_range<std::size_t>& r) {
                                  for (std::size_t i = r.begin(); i < r.end(); ++i) iBody(i);
                              });
        };
        forAll([&](std::size_t i) {
            openvdb::Vec3s key = points[i];
            if (snap)
                for (int c = 0; c < 3; ++c) key[c] = SnapCoordinate(key[c], iMergeTolerance);
            keys[i] = key;
        });
        FirstOccurrenceTable table(keys);
        // The slot of each point's key goes to first[] for a moment.
        std::vector<std::uint32_t>& first = ioMerged.first;
        forAll([&](std::size_t i) { first[i] = table.Insert(static_cast<std::uint32_t>(i)); });
        forAll([&](std::size_t i) { first[i] = table.First(static_cast<std::uint32_t>(i), first[i]); });
    }

    std::int64_t vertexCount = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (ioMerged.first[i] != i) continue;
        // The vertex number index + 1 must fit the host's int.
        CheckedHostCount(vertexCount + 1);
        ioMerged.remap[i] = static_cast<int>(vertexCount++);
        // Triangles refer to vertices by the number the host gives in order
        // of addition: a vertex the host refuses (a non-finite point) would
        // shift every later number.
        const openvdb::Vec3s& p = points[i];
        int id = 0;
        if (ioMesh.AddVertex(ZelMathPoint(p.x(), p.y(), p.z()), id) < 0)
            throw std::invalid_argument("the host mesh refused a mesher point");
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i) ioMerged.remap[i] = ioMerged.remap[ioMerged.first[i]];
    });
}

/// Converts the items in parallel and adds their host triangles in item order.
template <typename Item, typename Convert>
void AddInOrder(const std::vector<Item>& iItems, Convert&& iConvert, ZelIPolyMesh& ioMesh)
{
    std::vector<HostTriangles> made[2];
    for (std::vector<HostTriangles>& buffer : made) buffer.resize(std::min(iItems.size(), kBlock));
    ComputeThenReplayInBlocks(
        iItems.size(),
        [&](int iBuffer, std::size_t iBegin, std::size_t iEnd) {
            for (std::size_t i = iBegin; i < iEnd; ++i) iConvert(iItems[i], made[iBuffer][i % kBlock]);
        },
        [&](int iBuffer, std::size_t iBegin, std::size_t iEnd) {
            for (std::size_t i = iBegin; i < iEnd; ++i) AddHostTriangles(ioMesh, made[iBuffer][i % kBlock]);
        });
}

} // namespace

void SplitQuadByNormals(int iA, int iB, int iC, int iD, const openvdb::Vec3s& iPosA, const openvdb::Vec3s& iPosB,
                        const openvdb::Vec3s& iPosC, const openvdb::Vec3s& iPosD, ZelIPolyMesh& ioMesh)
{
    HostTriangles split;
    SplitByNormals(iA, iB, iC, iD, iPosA, iPosB, iPosC, iPosD, split);
    AddHostTriangles(ioMesh, split);
}

void FillPolyMeshFromVolumeMesh(const MeshBuffers& iBuffers, ZelIPolyMesh& ioMesh,
                                const std::vector<openvdb::Vec4I>& iQuads, double iMergeTolerance,
                                VolumeProgressCallbackAdapter& ioProgress)
{
    // Vertices: one per snapped key, at the first point that made it.
    MergedPoints merged{iBuffers.points, {}, {}};
    AddMergedVertices(merged, iMergeTolerance, ioMesh);

    if (ioProgress.wasInterrupted(28)) return;

    AddInOrder(
        iBuffers.triangles,
        [&](const openvdb::Vec3I& iTri, HostTriangles& oOut) { TriangleToHost(merged, iTri, oOut); }, ioMesh);

    if (ioProgress.wasInterrupted(34)) return;

    AddInOrder(
        iQuads, [&](const openvdb::Vec4I& iQuad, HostTriangles& oOut) { QuadToHost(merged, iQuad, oOut); },
        ioMesh);
}
