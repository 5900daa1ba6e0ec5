#include "modelling/mesh/MeshNeighborhood.h"

#include "modelling/mesh/ParallelRank.h"

#include <host/Mesh.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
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
                                                       Table<int>&& iTriangles, bool iEveryAnswerMutual)
    : mNeighbours(std::move(iNeighbours)), mVertexCount(iOffsets.empty() ? 0 : iOffsets.size() - 1),
      mEveryAnswerMutual(iEveryAnswerMutual), mListOffsets(std::move(iOffsets)), mListTriangles(std::move(iTriangles))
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

/// The 0-based triangle of corner index iCorner (3 t + k, never negative).
inline int TriangleOf(int iCorner) noexcept
{
    return static_cast<int>(static_cast<unsigned>(iCorner) / 3u);
}

/// For the edges of this library's own triangle table that start at one
/// vertex: iList is the vertex's ascending list of its corners, as indices
/// into the table (corner k of triangle t at 3 t + k), each triangle once
/// (its three vertices differ); iNext and iPrev hold, beside each listed
/// corner, the corners after and before it in its triangle, and may be read
/// up to 8 entries from their start. The triangle across the edge (a, b) of
/// triangle t is the smallest other triangle holding both a and b: for the
/// edge that starts at a, the first other triangle of a's list that has b as
/// a corner. Writes the triple entry of that edge of each listed triangle;
/// returns true when one of these edges has three triangles or more.
bool EdgesFromVertex(const int* iList, const int* iNext, const int* iPrev, std::size_t iCount,
                     FastAccessMeshNeighborhood::Triple* oTriples)
{
    bool crowded = false;
#if defined(__SSE2__)
    if (iCount <= 8) {
        // The corners after and before the vertex, four listed triangles per
        // comparison; lanes beyond the list are masked off.
        const __m128i n0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iNext));
        const __m128i n1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iNext + 4));
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iPrev));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iPrev + 4));
        const unsigned listed = (1u << iCount) - 1;
        for (std::size_t i = 0; i < iCount; ++i) {
            const __m128i b = _mm_set1_epi32(iNext[i]);
            const __m128i low = _mm_or_si128(_mm_cmpeq_epi32(n0, b), _mm_cmpeq_epi32(p0, b));
            const __m128i high = _mm_or_si128(_mm_cmpeq_epi32(n1, b), _mm_cmpeq_epi32(p1, b));
            unsigned holders = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(low))) |
                               static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(high))) << 4;
            holders &= listed & ~(1u << i);
            const int across = TriangleOf(holders != 0 ? iList[__builtin_ctz(holders)] : iList[i]) + 1;
            crowded = crowded || (holders & (holders - 1)) != 0;
            oTriples[TriangleOf(iList[i])][static_cast<unsigned>(iList[i]) % 3u] = across;
        }
        return crowded;
    }
#endif
    for (std::size_t i = 0; i < iCount; ++i) {
        const int b = iNext[i];
        int across = TriangleOf(iList[i]) + 1;
        std::size_t j = 0;
        for (; j < iCount; ++j) {
            if (j != i && (iNext[j] == b || iPrev[j] == b)) {
                across = TriangleOf(iList[j]) + 1;
                break;
            }
        }
        // A second other triangle on the edge?
        for (++j; j < iCount && !crowded; ++j) crowded = j != i && (iNext[j] == b || iPrev[j] == b);
        oTriples[TriangleOf(iList[i])][static_cast<unsigned>(iList[i]) % 3u] = across;
    }
    return crowded;
}

/// The vertex lists as a flat table, by counting sort: each vertex's run
/// holds the triangles that use it in iteration order, a triangle naming the
/// vertex twice appearing twice. Throws std::out_of_range "invalid vector
/// subscript" for a vertex number outside 1..iVertexCount. With oTriples
/// (only for this library's own table, numbered 1..N, see EdgesFromVertex),
/// the triples are found from each vertex's run as it is made, and the
/// answer tells whether some edge has three triangles or more (false
/// without oTriples).
bool SortIntoVertexLists(const TrianglePass& iPass, std::size_t iVertexCount,
                         FastAccessMeshNeighborhood::Table<int>& oOffsets,
                         FastAccessMeshNeighborhood::Table<int>& oTriangles,
                         FastAccessMeshNeighborhood::Triple* oTriples = nullptr)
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
    // On one thread the counting and placing run as plain loops, one corner
    // at a time, without atomic steps (which would keep the misses of the
    // next steps from overlapping) and without the tallies they need.
    const bool single = SingleWorker();
    const auto addTo = [](int& ioCount, int iAdd) { return __atomic_fetch_add(&ioCount, iAdd, __ATOMIC_RELAXED); };
    const auto overCorners = [corners](const auto& iBody) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, corners, BlockSizeFor(corners, 1 << 12)), iBody);
    };
    std::atomic<bool> valid{true};
    // With several threads: each corner's rank among its vertex's corners.
    ZelLargeArray<int> rankOf(single ? 0 : corners);
    if (single) {
        // Counted one by one: no other thread, no tally needed.
        const int* const cornerOf = iPass.corners;
        int* const counts = &cursor[0];
        for (std::size_t c = 0; c < corners; ++c) {
            const int v = cornerOf[c];
            if (v < 1 || static_cast<std::size_t>(v) > iVertexCount)
                throw std::out_of_range("invalid vector subscript");
            ++counts[static_cast<std::size_t>(v) - 1];
        }
    } else {
        overCorners([&](const tbb::blocked_range<std::size_t>& r) {
            // A vertex's corners lie close together in a table made from a
            // mesher's cells: they are gathered here first, and each batch is
            // counted with one atomic step, whose answer ranks the batch's
            // corners among their vertex's (in no fixed order; the runs are
            // sorted afterwards).
            constexpr std::size_t kTally = 256, kPending = 8;
            int vertex[kTally], count[kTally], pending[kTally][kPending];
            for (std::size_t k = 0; k < kTally; ++k) vertex[k] = 0, count[k] = 0;
            // Kept in locals: the stores below would otherwise make the
            // compiler read them again and again.
            const int* const cornerOf = iPass.corners;
            int* const counts = &cursor[0];
            int* const ranks = &rankOf[0];
            const std::size_t vertexCount = iVertexCount;
            const auto flush = [&](std::size_t k) {
                if (count[k] == 0) return;
                const int first = addTo(counts[static_cast<std::size_t>(vertex[k]) - 1], count[k]);
                for (int j = 0; j < count[k]; ++j) ranks[pending[k][j]] = first + j;
            };
            for (std::size_t c = r.begin(); c < r.end(); ++c) {
                const int v = cornerOf[c];
                if (v < 1 || static_cast<std::size_t>(v) > vertexCount) {
                    valid.store(false, std::memory_order_relaxed);
                    continue;
                }
                const std::size_t k = static_cast<std::size_t>(v) % kTally;
                if (vertex[k] != v || count[k] == static_cast<int>(kPending)) {
                    flush(k);
                    vertex[k] = v;
                    count[k] = 0;
                }
                pending[k][count[k]++] = static_cast<int>(c);
            }
            for (std::size_t k = 0; k < kTally; ++k) flush(k);
        });
    }
    if (!valid.load()) throw std::out_of_range("invalid vector subscript");
    oOffsets.resize(iVertexCount + 1);
    // Each run starts at the count of the corners before it (below the int
    // range, checked above); the cursor of each vertex starts there too.
    const std::int64_t sum = PlaceAndWeigh(
        iVertexCount, [&](std::size_t v) -> std::int64_t { return cursor[v]; },
        [&](std::size_t v, std::int64_t iAt) -> std::int64_t {
            const int count = cursor[v];
            oOffsets[v] = static_cast<int>(iAt);
            cursor[v] = static_cast<int>(iAt);
            return count;
        });
    oOffsets[iVertexCount] = static_cast<int>(sum);

    // Each corner drops its own index (3 times its triangle's iteration
    // position, plus its place in the triangle) into its vertex's run; the
    // runs are then put back in iteration order, the triples found from the
    // corner indices, and these replaced by triangle numbers.
    oTriangles.resize(corners);
    // With oTriples, beside each placed corner: the corners after and before
    // it in its triangle, read here where the table is read in order rather
    // than later from each listed triangle; 8 entries more, which
    // EdgesFromVertex may read past a run's end.
    ZelLargeArray<int> nextOf(oTriples ? corners + 8 : 0), prevOf(oTriples ? corners + 8 : 0);
    if (oTriples)
        for (std::size_t k = corners; k < corners + 8; ++k) nextOf[k] = 0, prevOf[k] = 0;
    static constexpr std::ptrdiff_t kNext[3] = {1, 1, -2}, kPrev[3] = {2, -1, -1};
    if (single) {
        // Placed one by one, in order: each run comes out ascending.
        const int* const cornerOf = iPass.corners;
        int* const counts = &cursor[0];
        int* const lists = oTriangles.data();
        for (std::size_t c = 0; c < corners; ++c) {
            const std::size_t slot = static_cast<std::size_t>(counts[static_cast<std::size_t>(cornerOf[c]) - 1]++);
            lists[slot] = static_cast<int>(c);
            if (!oTriples) continue;
            nextOf[slot] = cornerOf[static_cast<std::ptrdiff_t>(c) + kNext[c % 3]];
            prevOf[slot] = cornerOf[static_cast<std::ptrdiff_t>(c) + kPrev[c % 3]];
        }
    } else {
        // Each corner at its rank in its vertex's run: no atomic step.
        overCorners([&](const tbb::blocked_range<std::size_t>& r) {
            const int* const cornerOf = iPass.corners;
            const int* const ranks = &rankOf[0];
            const int* const starts = oOffsets.data();
            int* const lists = oTriangles.data();
            int* const nexts = oTriples ? &nextOf[0] : nullptr;
            int* const prevs = oTriples ? &prevOf[0] : nullptr;
            for (std::size_t c = r.begin(); c < r.end(); ++c) {
                const std::size_t slot = static_cast<std::size_t>(starts[static_cast<std::size_t>(cornerOf[c]) - 1]) +
                                         static_cast<std::size_t>(ranks[c]);
                lists[slot] = static_cast<int>(c);
                if (!nexts) continue;
                nexts[slot] = cornerOf[static_cast<std::ptrdiff_t>(c) + kNext[c % 3]];
                prevs[slot] = cornerOf[static_cast<std::ptrdiff_t>(c) + kPrev[c % 3]];
            }
        });
    }
    std::atomic<bool> crowded{false};
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, iVertexCount, BlockSizeFor(iVertexCount, 1 << 11, 1 << 8)),
                      [&](const tbb::blocked_range<std::size_t>& r) {
        bool crowdedHere = false;
        for (std::size_t v = r.begin(); v < r.end(); ++v) {
            int* first = oTriangles.data() + oOffsets[v];
            int* last = oTriangles.data() + oOffsets[v + 1];
            // An unused vertex has an empty run; stepping past its start could
            // leave the table (or step from null when no triangle exists).
            if (first == last) continue;
            // Runs are short (the valence): insertion sort, the corners
            // beside each entry moved with it.
            const std::size_t at = static_cast<std::size_t>(oOffsets[v]);
            const std::size_t count = static_cast<std::size_t>(last - first);
            for (std::size_t i = 1; i < count; ++i) {
                if (first[i - 1] < first[i]) continue;
                const int value = first[i];
                std::size_t j = i;
                if (!oTriples) {
                    for (; j > 0 && first[j - 1] > value; --j) first[j] = first[j - 1];
                    first[j] = value;
                    continue;
                }
                const int next = nextOf[at + i], prev = prevOf[at + i];
                for (; j > 0 && first[j - 1] > value; --j) {
                    first[j] = first[j - 1];
                    nextOf[at + j] = nextOf[at + j - 1];
                    prevOf[at + j] = prevOf[at + j - 1];
                }
                first[j] = value;
                nextOf[at + j] = next;
                prevOf[at + j] = prev;
            }
            if (oTriples && EdgesFromVertex(first, &nextOf[at], &prevOf[at], count, oTriples)) crowdedHere = true;
            for (int* i = first; i < last; ++i) *i = iPass.Number(static_cast<std::size_t>(*i) / 3);
        }
        if (crowdedHere) crowded.store(true, std::memory_order_relaxed);
    });
    return crowded.load();
}

/// The neighbourhood of one table numbered 1..N whose triangles have three
/// different vertices: each triple entry is found from the list of the
/// vertex its edge starts at, as that list is made.
ZelTevSharedPtr<FastAccessMeshNeighborhood> FromOwnTable(const TrianglePass& iPass, std::size_t iVertexCount)
{
    FastAccessMeshNeighborhood::Table<int> offsets, lists;
    FastAccessMeshNeighborhood::Table<FastAccessMeshNeighborhood::Triple> triples(iPass.count);
    const bool crowded = SortIntoVertexLists(iPass, iVertexCount, offsets, lists, triples.data());
    return ZelTevSharedPtr<FastAccessMeshNeighborhood>(
        new FastAccessMeshNeighborhood(std::move(triples), std::move(offsets), std::move(lists), !crowded));
}

std::size_t VertexCount(int iVertexCount) noexcept
{
    return static_cast<std::size_t>(iVertexCount > 0 ? iVertexCount : 0);
}

} // namespace

ZelTevSharedPtr<FastAccessMeshNeighborhood> BuildFastAccessMeshNeighborhood(const int* iCorners,
                                                                           std::size_t iTriangleCount,
                                                                           int iVertexCount)
{
    TrianglePass table;
    table.corners = iCorners;
    table.count = iTriangleCount;
    return FromOwnTable(table, VertexCount(iVertexCount));
}

int EdgeNeighbour(int iTriangle, const std::vector<int>& iA, const std::vector<int>& iB) noexcept
{
    return MergeWalk(iTriangle, iA.data(), iA.size(), iB.data(), iB.size());
}

ZelTevSharedPtr<FastAccessMeshNeighborhood> BuildFastAccessMeshNeighborhood(const ZelIPolyMesh& iMesh,
                                                                           int iVertexCount)
{
    const std::size_t vertexCount = VertexCount(iVertexCount);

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

    if (triplePass == listPass && listPass->numbers.empty())
        return FromOwnTable(*listPass, vertexCount);
    FastAccessMeshNeighborhood::Table<int> offsets, lists;
    FastAccessMeshNeighborhood::Table<FastAccessMeshNeighborhood::Triple> triples(triplePass->count);
    SortIntoVertexLists(*listPass, vertexCount, offsets, lists);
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
