#include "modelling/mesh/MeshNeighborhood.h"

#include <host/Mesh.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

FastAccessMeshNeighborhood::FastAccessMeshNeighborhood(int iTriangleCount,
                                                       std::vector<std::vector<int>>&& iVertexTriangles)
    : mVertexCount(iVertexTriangles.size()), mVertexTriangles(std::move(iVertexTriangles))
{
    if (iTriangleCount > 0) mNeighbours.reserve(static_cast<std::size_t>(iTriangleCount));
    std::call_once(mListsMade, [] {}); // the lists are there already
}

FastAccessMeshNeighborhood::FastAccessMeshNeighborhood(Table<Triple>&& iNeighbours, Table<int>&& iOffsets,
                                                       Table<int>&& iTriangles)
    : mNeighbours(std::move(iNeighbours)), mVertexCount(iOffsets.empty() ? 0 : iOffsets.size() - 1),
      mListOffsets(std::move(iOffsets)), mListTriangles(std::move(iTriangles))
{
}

FastAccessMeshNeighborhood::~FastAccessMeshNeighborhood() = default;

void FastAccessMeshNeighborhood::MakeVertexLists() const
{
    // One thread only: a parallel loop here could run, on this thread, a
    // task that itself waits for these lists.
    mVertexTriangles.resize(mVertexCount);
    for (std::size_t v = 0; v < mVertexCount; ++v)
        mVertexTriangles[v].assign(mListTriangles.begin() + mListOffsets[v],
                                   mListTriangles.begin() + mListOffsets[v + 1]);
    Table<int>().swap(mListOffsets);
    Table<int>().swap(mListTriangles);
}

std::size_t FastAccessMeshNeighborhood::GetMemoryBytes() const noexcept
{
    std::size_t bytes = mNeighbours.capacity() * sizeof(Triple) + mListOffsets.capacity() * sizeof(int) +
                        mListTriangles.capacity() * sizeof(int) +
                        mVertexTriangles.capacity() * sizeof(std::vector<int>);
    for (const std::vector<int>& list : mVertexTriangles) bytes += list.capacity() * sizeof(int);
    return bytes;
}

namespace {

/// The merge walk of EdgeNeighbour over [iA, iA + iNa) and [iB, iB + iNb):
/// the smaller side advances, both on a common number. The steps are computed
/// rather than branched on, since which side is smaller changes unpredictably
/// from step to step.
inline int MergeWalk(int iTriangle, const int* iA, std::size_t iNa, const int* iB, std::size_t iNb) noexcept
{
    std::size_t i = 0, j = 0;
    while (i < iNa && j < iNb) {
        const int x = iA[i], y = iB[j];
        if (x == y && x != iTriangle) return x;
        i += static_cast<std::size_t>(x <= y);
        j += static_cast<std::size_t>(y <= x);
    }
    return iTriangle;
}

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

/// The triangles of a mesh as the two passes of the build see them: per pass,
/// in iteration order, each triangle's number and its three vertex numbers.
struct TrianglePass {
    const int* corners = nullptr; // three vertex numbers per triangle
    std::size_t count = 0;
    std::vector<int> numbers; // the triangle numbers; empty when they are 1, 2, 3, ...
    std::vector<int> cornerStore;

    int Number(std::size_t iPosition) const noexcept
    {
        return numbers.empty() ? static_cast<int>(iPosition) + 1 : numbers[iPosition];
    }
};

/// One pass of the facet iterator: for each triangle, its vertices read with
/// GetTriangleVertices (output preset to 0) and checked against the lists.
void ReadPass(const ZelIPolyMesh& iMesh, ZelIPolyIndexIterator& ioIterator, std::size_t iVertexCount,
              TrianglePass& oPass)
{
    for (ioIterator.Reset(); !ioIterator.AtEnd(); ioIterator.Next()) {
        const int t = ioIterator.Get();
        int v[3] = {0, 0, 0};
        iMesh.GetTriangleVertices(t, v);
        for (int k = 0; k < 3; ++k) CheckVertex(v[k], iVertexCount);
        oPass.numbers.push_back(t);
        oPass.cornerStore.insert(oPass.cornerStore.end(), v, v + 3);
    }
    oPass.corners = oPass.cornerStore.data();
    oPass.count = oPass.numbers.size();
}

template <typename Body>
void ParallelFor(std::size_t iCount, std::size_t iGrain, const Body& iBody)
{
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, iCount, iGrain),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i < r.end(); ++i) iBody(i);
                      });
}

/// The vertex lists as a flat table, by counting sort: each vertex's run
/// holds the triangles that use it in iteration order, a triangle naming the
/// vertex twice appearing twice. Throws std::out_of_range "invalid vector
/// subscript" for a vertex number outside 1..iVertexCount.
void SortIntoVertexLists(const TrianglePass& iPass, std::size_t iVertexCount,
                         FastAccessMeshNeighborhood::Table<int>& oOffsets,
                         FastAccessMeshNeighborhood::Table<int>& oTriangles)
{
    const std::size_t corners = 3 * iPass.count;
    if (corners > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::length_error("count beyond the 32-bit range");
    // Per vertex: first its count, then where its next entry goes.
    ZelLargeArray<int> cursor(iVertexCount + 1);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, iVertexCount + 1, 1 << 16),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          std::memset(&cursor[r.begin()], 0, (r.end() - r.begin()) * sizeof(int));
                      });
    std::atomic<bool> valid{true};
    ParallelFor(corners, 1 << 12, [&](std::size_t c) {
        const int v = iPass.corners[c];
        if (v < 1 || static_cast<std::size_t>(v) > iVertexCount) {
            valid.store(false, std::memory_order_relaxed);
            return;
        }
        __atomic_fetch_add(&cursor[static_cast<std::size_t>(v) - 1], 1, __ATOMIC_RELAXED);
    });
    if (!valid.load()) throw std::out_of_range("invalid vector subscript");
    oOffsets.resize(iVertexCount + 1);
    int sum = 0;
    for (std::size_t v = 0; v < iVertexCount; ++v) {
        oOffsets[v] = sum;
        sum += cursor[v];
        cursor[v] = oOffsets[v];
    }
    oOffsets[iVertexCount] = sum;

    // Each corner drops its triangle's iteration position into its vertex's
    // run; the runs are then put back in iteration order and the positions
    // replaced by triangle numbers.
    oTriangles.resize(corners);
    ParallelFor(corners, 1 << 12, [&](std::size_t c) {
        const int slot = __atomic_fetch_add(&cursor[static_cast<std::size_t>(iPass.corners[c]) - 1], 1, __ATOMIC_RELAXED);
        oTriangles[static_cast<std::size_t>(slot)] = static_cast<int>(c / 3);
    });
    ParallelFor(iVertexCount, 1 << 11, [&](std::size_t v) {
        int* first = oTriangles.data() + oOffsets[v];
        int* last = oTriangles.data() + oOffsets[v + 1];
        // An unused vertex has an empty run; stepping past its start could
        // leave the table (or step from null when no triangle exists).
        if (first == last) return;
        // Runs are short (the valence): insertion sort.
        for (int* i = first + 1; i < last; ++i) {
            const int value = *i;
            int* j = i;
            for (; j > first && *(j - 1) > value; --j) *j = *(j - 1);
            *j = value;
        }
        for (int* i = first; i < last; ++i) *i = iPass.Number(static_cast<std::size_t>(*i));
    });
}

} // namespace

int EdgeNeighbour(int iTriangle, const std::vector<int>& iA, const std::vector<int>& iB) noexcept
{
    return MergeWalk(iTriangle, iA.data(), iA.size(), iB.data(), iB.size());
}

ZelTevSharedPtr<FastAccessMeshNeighborhood> BuildFastAccessMeshNeighborhood(const ZelIPolyMesh& iMesh,
                                                                           int iVertexCount)
{
    const std::size_t vertexCount = static_cast<std::size_t>(iVertexCount > 0 ? iVertexCount : 0);

    // The two passes over the triangles: the vertex lists come from the
    // first, the triples from the second. This library's own meshes, when no
    // triangle was removed, iterate 1..N over their triangle table, which is
    // then read directly, once for both.
    TrianglePass first, second;
    const TrianglePass* listPass = &first;
    const TrianglePass* triplePass = &second;
    const auto* storage = dynamic_cast<const ZelPolyMeshStorage*>(&iMesh);
    if (storage && storage->GetMaxTriangleId() == storage->GetTriangleCount()) {
        first.corners = storage->GetTriangleTable();
        first.count = static_cast<std::size_t>(storage->GetTriangleCount());
        triplePass = &first;
    } else {
        IteratorHolder holder{nullptr};
        iMesh.GetFacetIterator(holder.mIterator);
        if (!holder.mIterator) throw std::logic_error("null facet iterator");
        ReadPass(iMesh, *holder.mIterator, vertexCount, first);
        // The facet count is read between the passes, where the triple table
        // is reserved; the table here is sized by the second pass itself.
        (void)iMesh.GetFacetCount();
        ReadPass(iMesh, *holder.mIterator, vertexCount, second);
    }

    FastAccessMeshNeighborhood::Table<int> offsets, lists;
    SortIntoVertexLists(*listPass, vertexCount, offsets, lists);

    FastAccessMeshNeighborhood::Table<FastAccessMeshNeighborhood::Triple> triples(triplePass->count);
    if (triplePass == listPass && listPass->numbers.empty()) {
        // One table numbered 1..N: the triangle across (a, b) is the first
        // other triangle of a's ascending list that has b as a corner, which
        // is the smallest number in both lists. One scan of a's list finds
        // (a, b) and (c, a), one of b's list (b, c).
        const int* corners = triplePass->corners;
        const auto has = [corners](int iTriangle, int iVertex) {
            const int* w = corners + 3 * (static_cast<std::size_t>(iTriangle) - 1);
            return w[0] == iVertex || w[1] == iVertex || w[2] == iVertex;
        };
        ParallelFor(triplePass->count, 1 << 11, [&](std::size_t p) {
            const int t = static_cast<int>(p) + 1;
            const int* v = corners + 3 * p;
            const std::size_t a = static_cast<std::size_t>(v[0]) - 1, b = static_cast<std::size_t>(v[1]) - 1;
            int ab = t, bc = t, ca = t;
            bool abFound = false, caFound = false;
            for (int i = offsets[a]; i < offsets[a + 1] && !(abFound && caFound); ++i) {
                const int s = lists[static_cast<std::size_t>(i)];
                if (s == t) continue;
                if (!abFound && has(s, v[1])) ab = s, abFound = true;
                if (!caFound && has(s, v[2])) ca = s, caFound = true;
            }
            for (int i = offsets[b]; i < offsets[b + 1]; ++i) {
                const int s = lists[static_cast<std::size_t>(i)];
                if (s != t && has(s, v[2])) {
                    bc = s;
                    break;
                }
            }
            triples[p] = {ab, bc, ca};
        });
        return ZelTevSharedPtr<FastAccessMeshNeighborhood>(
            new FastAccessMeshNeighborhood(std::move(triples), std::move(offsets), std::move(lists)));
    }
    ParallelFor(triplePass->count, 1 << 11, [&](std::size_t p) {
        const int t = triplePass->Number(p);
        const int* v = triplePass->corners + 3 * p;
        const std::size_t a = static_cast<std::size_t>(v[0]) - 1, b = static_cast<std::size_t>(v[1]) - 1,
                          c = static_cast<std::size_t>(v[2]) - 1;
        const int* la = lists.data() + offsets[a];
        const int* lb = lists.data() + offsets[b];
        const int* lc = lists.data() + offsets[c];
        const std::size_t na = static_cast<std::size_t>(offsets[a + 1] - offsets[a]);
        const std::size_t nb = static_cast<std::size_t>(offsets[b + 1] - offsets[b]);
        const std::size_t nc = static_cast<std::size_t>(offsets[c + 1] - offsets[c]);
        triples[p] = {MergeWalk(t, la, na, lb, nb), MergeWalk(t, lb, nb, lc, nc), MergeWalk(t, lc, nc, la, na)};
    });

    return ZelTevSharedPtr<FastAccessMeshNeighborhood>(
        new FastAccessMeshNeighborhood(std::move(triples), std::move(offsets), std::move(lists)));
}
