// Connected components of the volume-to-mesh operator's mesh, one body face each.
#include "modelling/ConvertToMeshImpl.h"

#include "framework/VolumeProgressCallbackAdapter.h"

#include <host/Body.h>
#include <host/Collections.h>
#include <host/Mesh.h>

#include <cstdint>
#include <stdexcept>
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
    const ZelPolyMeshImpl* impl =
        mNeighborhood ? nullptr : ZelPolyMeshImpl::Cast(static_cast<const ZelIPolySurface*>(&mesh));

    // Labels by triangle number (entry 0 unused). A neighbour number outside
    // 1..n is looked up in an empty host list instead, which fails as an
    // out-of-range look-up of the host's label list does.
    std::vector<int> labels(static_cast<std::size_t>(n > 0 ? n : 0) + 1, 0);
    const auto label = [&](int iTriangle) -> int {
        if (iTriangle < 1 || iTriangle > n) {
            const ZelRawCollint none(0);
            return none[iTriangle];
        }
        return labels[static_cast<std::size_t>(iTriangle)];
    };

    // Flood each component from its smallest unlabelled triangle, always
    // taking the smallest discovered triangle next. The frontier is the set
    // of discovered, unlabelled triangles.
    std::int64_t visits = 0;
    int component = 1;
    MinIntSet frontier(n);
    for (int seed = 1; seed <= n; ++seed) {
        if (labels[static_cast<std::size_t>(seed)] != 0) continue;
        frontier.Insert(seed);
        while (!frontier.Empty()) {
            const int u = frontier.PopMin();
            if (labels[static_cast<std::size_t>(u)] != 0) {
                CheckHResult(E_FAIL);
                return;
            }
            labels[static_cast<std::size_t>(u)] = component;

            int neighbours[3] = {0, 0, 0};
            if (mNeighborhood) {
                mNeighborhood->GetNeighbours(u, neighbours);
            } else {
                if (!impl) throw std::logic_error("not implemented with other mesh types without fast nbd");
                impl->GetTriangleNeighbours(u, neighbours);
            }
            for (int k = 0; k < 3; ++k) {
                const int nb = neighbours[k];
                if (nb != -1 && label(nb) == 0) frontier.Insert(nb);
            }

            ++visits;
            if (visits - 1 > 2 * static_cast<std::int64_t>(n)) {
                CheckHResult(E_FAIL);
                return;
            }
            if (visits % 100 == 0) {
                const int percent = static_cast<int>(65.0 + 35.0 * (static_cast<double>(visits) / n));
                if (Progress().wasInterrupted(percent)) {
                    CheckHResult(E_FAIL);
                    return;
                }
            }
        }
        ++component;
    }

    // The new body replaces the result only once it is complete: when the
    // host hands out no body or no sub-mesh, the previous body stays.
    ZelTevSharedPtr<ZelPolyBody> body = ZelPolyCreatePolyBodyForNativePolyhedralObjects();
    if (!body) {
        CheckHResult(E_FAIL);
        return;
    }
    const int components = component - 1;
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
        for (int t = 1; t <= n; ++t) parts[static_cast<std::size_t>(labels[static_cast<std::size_t>(t)]) - 1]->AddParentTriangle(t);
        for (ZelTevSharedPtr<ZelPolySubMesh>& part : parts) {
            body->MakeFace(*part);
            part.reset();
        }
    }
    mBody = std::move(body);
}
