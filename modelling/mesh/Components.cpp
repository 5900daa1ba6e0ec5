// Connected components of the volume-to-mesh operator's mesh, one body face each.
#include "modelling/ConvertToMeshImpl.h"

#include "framework/VolumeProgressCallbackAdapter.h"

#include <host/Body.h>
#include <host/Collections.h>
#include <host/Mesh.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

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

    ZelRawCollint labels(0);
    for (int t = 1; t <= n; ++t) labels.Append(0);

    // Flood each component from its smallest unlabelled triangle, always
    // taking the smallest discovered triangle next. The frontier is an
    // ordered set of discovered, unlabelled triangles, kept as a min-heap
    // with a mark per triangle so that none enters it twice (a tree-based
    // set costs an allocation and several cache misses per triangle).
    std::int64_t visits = 0;
    int component = 1;
    std::vector<int> frontier;
    std::vector<unsigned char> inFrontier(static_cast<std::size_t>(n) + 1, 0);
    // Only numbers in 1..n reach it: the label look-up before each push
    // throws std::out_of_range for any other.
    const auto push = [&](int iTriangle) {
        if (inFrontier[static_cast<std::size_t>(iTriangle)]) return;
        inFrontier[static_cast<std::size_t>(iTriangle)] = 1;
        frontier.push_back(iTriangle);
        std::push_heap(frontier.begin(), frontier.end(), std::greater<int>());
    };
    for (int seed = 1; seed <= n; ++seed) {
        if (labels[seed] != 0) continue;
        push(seed);
        while (!frontier.empty()) {
            std::pop_heap(frontier.begin(), frontier.end(), std::greater<int>());
            const int u = frontier.back();
            frontier.pop_back();
            inFrontier[static_cast<std::size_t>(u)] = 0;
            if (labels[u] != 0) {
                CheckHResult(E_FAIL);
                return;
            }
            labels[u] = component;

            int neighbours[3] = {0, 0, 0};
            if (mNeighborhood) {
                mNeighborhood->GetNeighbours(u, neighbours);
            } else {
                if (!impl) throw std::logic_error("not implemented with other mesh types without fast nbd");
                impl->GetTriangleNeighbours(u, neighbours);
            }
            for (int k = 0; k < 3; ++k) {
                const int nb = neighbours[k];
                if (nb != -1 && labels[nb] == 0) push(nb);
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
        for (int t = 1; t <= n; ++t) parts[static_cast<std::size_t>(labels[t]) - 1]->AddParentTriangle(t);
        for (ZelTevSharedPtr<ZelPolySubMesh>& part : parts) {
            body->MakeFace(*part);
            part.reset();
        }
    }
    mBody = std::move(body);
}
