// Connected components of the volume-to-mesh operator's mesh, one body face each.
#include "modelling/ConvertToMeshImpl.h"

#include "framework/VolumeProgressCallbackAdapter.h"
#include "modelling/mesh/ParallelRank.h"

#include <host/Body.h>
#include <host/Collections.h>
#include <host/LargeAllocator.h>
#include <host/Mesh.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

/// A set of ints in 0..iMax that hands out its smallest element first: one
/// bit per value, with a summary level above every 64 words, so that
/// insertion and removal of the minimum cost a few word operations per level.
class MinIntSet {
public:
    explicit MinIntSet(int iMax)
    {
        std::size_t count = static_cast<std::size_t>(iMax > 0 ? iMax : 0) + 1;
        do {
            count = (count + 63) / 64;
            mLevels.emplace_back(count, 0);
        } while (count > 1);
    }
    bool Empty() const noexcept { return mLevels.back()[0] == 0; }
    /// Adds iValue (0..iMax); a value already present stays once.
    void Insert(int iValue) noexcept
    {
        std::size_t index = static_cast<std::size_t>(iValue);
        for (std::vector<std::uint64_t>& level : mLevels) {
            std::uint64_t& word = level[index >> 6];
            const std::uint64_t bit = std::uint64_t(1) << (index & 63);
            const bool wasEmpty = word == 0;
            word |= bit;
            if (!wasEmpty) return; // the levels above already mark this word
            index >>= 6;
        }
    }
    /// Removes and returns the smallest element; the set must not be empty.
    int PopMin() noexcept
    {
        std::size_t index = 0;
        for (std::size_t l = mLevels.size(); l-- > 0;)
            index = (index << 6) | static_cast<std::size_t>(__builtin_ctzll(mLevels[l][index]));
        const int value = static_cast<int>(index);
        for (std::vector<std::uint64_t>& level : mLevels) {
            std::uint64_t& word = level[index >> 6];
            word &= ~(std::uint64_t(1) << (index & 63));
            if (word != 0) break;
            index >>= 6;
        }
        return value;
    }

private:
    std::vector<std::vector<std::uint64_t>> mLevels; // finest first; the last has one word
};


/// Component labels by triangle number (entry 0 unused): large blocks, and
/// entries left unset by resize, since the parallel labelling writes each.
typedef std::vector<int, ZelLargeRawAllocator<int>> Labels;

template <typename Body>
void ParallelFor(int iFirst, int iLast, const Body& iBody)
{
    if (iFirst > iLast) return;
    tbb::parallel_for(tbb::blocked_range<int>(iFirst, iLast + 1, 2048), [&](const tbb::blocked_range<int>& r) {
        for (int i = r.begin(); i < r.end(); ++i) iBody(i);
    });
}

/// Disjoint sets of triangle numbers, joined from several threads at once;
/// a set's representative is its smallest member. Each entry starts unset:
/// SetParent gives it a parent no larger than itself (itself for a
/// representative), on any thread, before the first Find or Unite.
class ConcurrentUnionFind {
public:
    explicit ConcurrentUnionFind(int iN) : mParent(static_cast<std::size_t>(iN) + 1) {}
    void SetParent(int iX, int iParent) noexcept { mParent[static_cast<std::size_t>(iX)] = iParent; }
    /// True when iX represents its set (valid once every union is done).
    bool IsRepresentative(int iX) const noexcept { return Parent(iX) == iX; }
    int Find(int iX) noexcept
    {
        for (;;) {
            int parent = Parent(iX);
            if (parent == iX) return iX;
            const int grand = Parent(parent);
            // Path halving; losing the race leaves another ancestor, as good.
            if (grand != parent)
                __atomic_compare_exchange_n(&mParent[static_cast<std::size_t>(iX)], &parent, grand, true,
                                            __ATOMIC_RELAXED, __ATOMIC_RELAXED);
            iX = grand;
        }
    }
    /// The representative of iX without shortening its path: for reads from
    /// many threads once every union is done (no entry is written, so no
    /// cache line goes from thread to thread).
    int Root(int iX) const noexcept
    {
        for (int parent = Parent(iX); parent != iX; parent = Parent(iX)) iX = parent;
        return iX;
    }
    void Unite(int iA, int iB) noexcept
    {
        for (;;) {
            int a = Find(iA), b = Find(iB);
            if (a == b) return;
            if (a > b) std::swap(a, b);
            // The larger representative goes under the smaller one.
            int expected = b;
            if (__atomic_compare_exchange_n(&mParent[static_cast<std::size_t>(b)], &expected, a, false,
                                            __ATOMIC_RELAXED, __ATOMIC_RELAXED))
                return;
        }
    }

private:
    int Parent(int iX) const noexcept
    {
        return __atomic_load_n(&mParent[static_cast<std::size_t>(iX)], __ATOMIC_RELAXED);
    }

    ZelLargeArray<int> mParent; // read and written with atomic operations
};

/// Disjoint sets of the offsets 0..n-1 of one block of triangles, for one
/// thread: union by smaller representative, path halving.
class LocalUnionFind {
public:
    void Reset(int iCount)
    {
        mParent.resize(static_cast<std::size_t>(iCount));
        for (int i = 0; i < iCount; ++i) mParent[static_cast<std::size_t>(i)] = i;
    }
    int Find(int iX) noexcept
    {
        int* parent = mParent.data();
        while (parent[iX] != iX) {
            parent[iX] = parent[parent[iX]];
            iX = parent[iX];
        }
        return iX;
    }
    void Unite(int iA, int iB) noexcept
    {
        const int a = Find(iA), b = Find(iB);
        if (a < b)
            mParent[static_cast<std::size_t>(b)] = a;
        else if (b < a)
            mParent[static_cast<std::size_t>(a)] = b;
    }

private:
    std::vector<int> mParent;
};

/// Whether triangle iN answers iU across one of its edges.
bool AnswersBack(const FastAccessMeshNeighborhood& iNbd, int iN, int iU) noexcept
{
    int back[3];
    iNbd.GetNeighbours(iN, back);
    return back[0] == iU || back[1] == iU || back[2] == iU;
}

/// The labels of the component flood, computed in parallel: component c is
/// everything reached from its seed (the smallest triangle no earlier
/// component holds) along neighbour answers through triangles of no earlier
/// component. Where u answers n and n answers u, u and n always fall into
/// the same component: such pairs are joined into classes by a concurrent
/// union-find, and only the one-way answers (on edges of more than two
/// triangles) are followed between classes, class by class in seed order.
/// Returns false, with nothing labelled, when a neighbour answer is neither
/// -1 nor a triangle number in 1..iN; else true, with the number of
/// components in oComponents and, when there are several, the component of
/// t in oLabels[t].
bool LabelByClasses(const FastAccessMeshNeighborhood& iNbd, int iN, Labels& oLabels, int& oComponents)
{
    ConcurrentUnionFind sets(iN);
    ZelLargeArray<unsigned char> oneWay(static_cast<std::size_t>(iN) + 1); // bit k: answer k is one-way
    std::atomic<bool> anyOneWay{false}, inRange{true};
    // Where the builder saw no edge of three triangles, every answer is
    // known to come back.
    const bool mutual = iNbd.EveryAnswerIsMutual();
    // Triangles numbered close together mostly answer each other: each block
    // of numbers is joined on its own thread first, without atomics, and
    // only the pairs that leave their block are joined across blocks after.
    const int block = static_cast<int>(BlockSizeFor(static_cast<std::size_t>(iN > 0 ? iN : 0)));
    const int blocks = iN > 0 ? (iN - 1) / block + 1 : 0;
    std::vector<std::vector<std::pair<int, int>>> leaving(static_cast<std::size_t>(blocks));
    tbb::parallel_for(tbb::blocked_range<int>(0, blocks, 1), [&](const tbb::blocked_range<int>& r) {
        LocalUnionFind local;
        for (int b = r.begin(); b < r.end(); ++b) {
            const int first = 1 + b * block;
            const int end = static_cast<int>(std::min<std::int64_t>(iN, std::int64_t(first) + block - 1) + 1);
            local.Reset(end - first);
            std::vector<std::pair<int, int>>& out = leaving[static_cast<std::size_t>(b)];
            bool blockOneWay = false;
            for (int u = first; u < end; ++u) {
                int nb[3];
                iNbd.GetNeighbours(u, nb);
                unsigned char bits = 0;
                for (int k = 0; k < 3; ++k) {
                    const int n = nb[k];
                    if (n == -1 || n == u) continue;
                    if (n < 1 || n > iN) {
                        inRange.store(false, std::memory_order_relaxed);
                        continue;
                    }
                    if (mutual || AnswersBack(iNbd, n, u)) {
                        if (u < n) {
                            if (n < end)
                                local.Unite(u - first, n - first);
                            else
                                out.emplace_back(u, n);
                        }
                    } else {
                        bits |= static_cast<unsigned char>(1u << k);
                    }
                }
                oneWay[static_cast<std::size_t>(u)] = bits;
                blockOneWay = blockOneWay || bits != 0;
            }
            if (blockOneWay) anyOneWay.store(true, std::memory_order_relaxed);
            for (int u = first; u < end; ++u) sets.SetParent(u, first + local.Find(u - first));
        }
    });
    tbb::parallel_for(tbb::blocked_range<int>(0, blocks, 1), [&](const tbb::blocked_range<int>& r) {
        for (int b = r.begin(); b < r.end(); ++b)
            for (const std::pair<int, int>& pair : leaving[static_cast<std::size_t>(b)])
                sets.Unite(pair.first, pair.second);
    });
    if (!inRange.load()) return false;

    // Component number by representative, representatives in ascending order
    // (only the representatives' entries are read).
    ZelLargeArray<int> classLabel(static_cast<std::size_t>(iN) + 1);
    int component = 0;
    if (!anyOneWay.load()) {
        // Representative t (1-based) is the one at index t - 1.
        component = static_cast<int>(RankSelected(
            static_cast<std::size_t>(iN), [&](std::size_t i) { return sets.IsRepresentative(static_cast<int>(i) + 1); },
            [&](std::size_t i, std::int64_t iRank) { classLabel[i + 1] = static_cast<int>(iRank) + 1; }));
    } else {
        for (int t = 1; t <= iN; ++t) classLabel[static_cast<std::size_t>(t)] = 0;
        // One-way answers between classes, grouped by the class they leave.
        std::vector<std::pair<int, int>> edges;
        for (int u = 1; u <= iN; ++u) {
            const unsigned char bits = oneWay[static_cast<std::size_t>(u)];
            if (!bits) continue;
            int nb[3];
            iNbd.GetNeighbours(u, nb);
            for (int k = 0; k < 3; ++k) {
                if (!(bits & (1u << k))) continue;
                const int from = sets.Find(u), to = sets.Find(nb[k]);
                if (from != to) edges.emplace_back(from, to);
            }
        }
        std::sort(edges.begin(), edges.end());
        std::vector<int> stack;
        for (int t = 1; t <= iN; ++t) {
            if (!sets.IsRepresentative(t) || classLabel[static_cast<std::size_t>(t)] != 0) continue;
            classLabel[static_cast<std::size_t>(t)] = ++component;
            stack.assign(1, t);
            while (!stack.empty()) {
                const int from = stack.back();
                stack.pop_back();
                auto it = std::lower_bound(edges.begin(), edges.end(), std::make_pair(from, 0));
                for (; it != edges.end() && it->first == from; ++it) {
                    int& label = classLabel[static_cast<std::size_t>(it->second)];
                    if (label == 0) {
                        label = component;
                        stack.push_back(it->second);
                    }
                }
            }
        }
    }
    // A single component needs no labels: its face lies on the whole mesh.
    oLabels.clear();
    if (component > 1) {
        // Entries 1..N are written below; entry 0 is not used.
        oLabels.resize(static_cast<std::size_t>(iN) + 1);
        oLabels[0] = 0;
        ParallelFor(1, iN, [&](int t) {
            oLabels[static_cast<std::size_t>(t)] = classLabel[static_cast<std::size_t>(sets.Root(t))];
        });
    }
    oComponents = component;
    return true;
}

/// The progress check after iVisits of iN labelled triangles (only every
/// hundredth visit checks); false when the host asks to stop.
bool ComponentProgressGoesOn(VolumeProgressCallbackAdapter& ioProgress, std::int64_t iVisits, int iN)
{
    if (iVisits % 100 != 0) return true;
    const int percent = static_cast<int>(65.0 + 35.0 * (static_cast<double>(iVisits) / iN));
    return !ioProgress.wasInterrupted(percent);
}

/// The outcome of labelling: done, or stopped with E_FAIL to record.
enum class Labelling { Done, Failed };

/// The component flood one triangle after the other: each component from its
/// smallest unlabelled triangle, always taking the smallest discovered
/// triangle next, asking iNbd or else the host mesh iImpl for neighbours.
Labelling FloodComponents(const FastAccessMeshNeighborhood* iNbd, const ZelPolyMeshImpl* iImpl, int iN,
                          VolumeProgressCallbackAdapter& ioProgress, Labels& oLabels, int& oComponents)
{
    const int n = iN;
    // A neighbour number outside 1..n is looked up in an empty host list
    // instead, which fails as an out-of-range look-up of the host's label
    // list does.
    Labels& labels = oLabels;
    labels.assign(static_cast<std::size_t>(n > 0 ? n : 0) + 1, 0);
    const auto label = [&](int iTriangle) -> int {
        if (iTriangle < 1 || iTriangle > n) {
            const ZelRawCollint none(0);
            return none[iTriangle];
        }
        return labels[static_cast<std::size_t>(iTriangle)];
    };

    // The frontier is the set of discovered, unlabelled triangles.
    std::int64_t visits = 0;
    int component = 1;
    MinIntSet frontier(n);
    for (int seed = 1; seed <= n; ++seed) {
        if (labels[static_cast<std::size_t>(seed)] != 0) continue;
        frontier.Insert(seed);
        while (!frontier.Empty()) {
            const int u = frontier.PopMin();
            if (labels[static_cast<std::size_t>(u)] != 0) return Labelling::Failed;
            labels[static_cast<std::size_t>(u)] = component;

            int neighbours[3] = {0, 0, 0};
            if (iNbd) {
                iNbd->GetNeighbours(u, neighbours);
            } else {
                if (!iImpl) throw std::logic_error("not implemented with other mesh types without fast nbd");
                iImpl->GetTriangleNeighbours(u, neighbours);
            }
            for (int k = 0; k < 3; ++k) {
                const int nb = neighbours[k];
                if (nb != -1 && label(nb) == 0) frontier.Insert(nb);
            }

            ++visits;
            if (visits - 1 > 2 * static_cast<std::int64_t>(n)) return Labelling::Failed;
            if (!ComponentProgressGoesOn(ioProgress, visits, n)) return Labelling::Failed;
        }
        ++component;
    }
    oComponents = component - 1;
    return Labelling::Done;
}

/// The triangles 1..iN of each component 1..iComponents (as iLabels gives
/// them), ascending: counted and placed block by block in parallel when
/// there are few components, else one after the other.
std::vector<std::vector<int>> MembersByComponent(const Labels& iLabels, int iN, int iComponents)
{
    const std::size_t components = static_cast<std::size_t>(iComponents);
    std::vector<std::vector<int>> members(components);
    const int block = static_cast<int>(BlockSizeFor(static_cast<std::size_t>(iN > 0 ? iN : 0)));
    const std::size_t blocks = iN > 0 ? static_cast<std::size_t>((iN - 1) / block + 1) : 0;
    const auto label = [&](int iTriangle) { return static_cast<std::size_t>(iLabels[static_cast<std::size_t>(iTriangle)]) - 1; };
    if (components * blocks > static_cast<std::size_t>(iN) || blocks < 2) {
        for (int t = 1; t <= iN; ++t) members[label(t)].push_back(t);
        return members;
    }
    // Per block and component: the count, then where the block's first
    // triangle of the component goes.
    std::vector<int> at(blocks * components, 0);
    const auto forBlocks = [&](auto&& iBody) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks, 1), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t b = r.begin(); b < r.end(); ++b) {
                const int first = 1 + static_cast<int>(b) * block;
                const int end = static_cast<int>(std::min<std::int64_t>(iN, std::int64_t(first) + block - 1) + 1);
                iBody(first, end, &at[b * components]);
            }
        });
    };
    forBlocks([&](int iFirst, int iEnd, int* oCounts) {
        for (int t = iFirst; t < iEnd; ++t) ++oCounts[label(t)];
    });
    for (std::size_t c = 0; c < components; ++c) {
        int sum = 0;
        for (std::size_t b = 0; b < blocks; ++b) {
            const int count = at[b * components + c];
            at[b * components + c] = sum;
            sum += count;
        }
        members[c].resize(static_cast<std::size_t>(sum));
    }
    forBlocks([&](int iFirst, int iEnd, int* ioAt) {
        for (int t = iFirst; t < iEnd; ++t) {
            const std::size_t c = label(t);
            members[c][static_cast<std::size_t>(ioAt[c]++)] = t;
        }
    });
    return members;
}

} // namespace

void ZelVolumeModelConvertToMeshImpl::BuildBodyFromComponents()
{
    if (!mMesh) {
        CheckHResult(E_FAIL);
        return;
    }
    ZelIPolyMesh& mesh = *mMesh;
    const int n = mesh.GetTriangleCount();
    // A neighbourhood built for another state of the mesh would be read
    // past its end.
    if (mNeighborhood && mNeighborhood->GetTripleCount() != static_cast<std::size_t>(n > 0 ? n : 0)) {
        CheckHResult(E_FAIL);
        return;
    }

    // Labels by triangle number (entry 0 unused).
    Labels labels;
    int components = 0;
    if (mNeighborhood && LabelByClasses(*mNeighborhood, n, labels, components)) {
        // The flood visits every triangle once: its checks come at the same
        // visit counts, made here once the labels are known.
        for (std::int64_t visits = 100; visits <= n; visits += 100) {
            if (!ComponentProgressGoesOn(Progress(), visits, n)) {
                CheckHResult(E_FAIL);
                return;
            }
        }
    } else {
        const ZelPolyMeshImpl* impl =
            mNeighborhood ? nullptr : ZelPolyMeshImpl::Cast(static_cast<const ZelIPolySurface*>(&mesh));
        if (FloodComponents(mNeighborhood.get(), impl, n, Progress(), labels, components) != Labelling::Done) {
            CheckHResult(E_FAIL);
            return;
        }
    }

    // The new body replaces the result only once it is complete: when the
    // host hands out no body or no sub-mesh, the previous body stays.
    ZelTevSharedPtr<ZelPolyBody> body = ZelPolyCreatePolyBodyForNativePolyhedralObjects();
    if (!body) {
        CheckHResult(E_FAIL);
        return;
    }
    if (components == 1) {
        body->MakeFace(mesh);
    } else if (components > 1) {
        std::vector<ZelTevSharedPtr<ZelPolySubMesh>> parts;
        parts.reserve(static_cast<std::size_t>(components));
        for (int c = 0; c < components; ++c) {
            parts.push_back(ZelPolySubMesh::New(mesh));
            if (!parts.back()) {
                CheckHResult(E_FAIL);
                return;
            }
        }
        // This library's own sub-meshes take their triangles in one batch
        // each, in ascending order, filled side by side: they end as one call
        // per triangle in triangle order leaves them. Any other kind gets
        // those calls.
        const bool own = std::all_of(parts.begin(), parts.end(), [](const ZelTevSharedPtr<ZelPolySubMesh>& iPart) {
            return typeid(*iPart) == typeid(ZelPolySubMesh);
        });
        if (own) {
            std::vector<std::vector<int>> members = MembersByComponent(labels, n, components);
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, parts.size(), 1),
                              [&](const tbb::blocked_range<std::size_t>& r) {
                                  for (std::size_t c = r.begin(); c < r.end(); ++c)
                                      parts[c]->AddParentTriangles(std::move(members[c]));
                              });
        } else {
            for (int t = 1; t <= n; ++t)
                parts[static_cast<std::size_t>(labels[static_cast<std::size_t>(t)]) - 1]->AddParentTriangle(t);
        }
        for (ZelTevSharedPtr<ZelPolySubMesh>& part : parts) {
            body->MakeFace(*part);
            part.reset();
        }
    }
    mBody = std::move(body);
}
