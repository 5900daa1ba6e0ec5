// Connected components of the volume-to-mesh operator's mesh, one body face each.
#include "modelling/ConvertToMeshImpl.h"

#include "framework/VolumeProgressCallbackAdapter.h"

#include <host/Body.h>
#include <host/Collections.h>
#include <host/Mesh.h>

#include <set>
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
    const ZelPolyMeshImpl* impl =
        mNeighborhood ? nullptr : ZelPolyMeshImpl::Cast(static_cast<const ZelIPolySurface*>(&mesh));

    ZelRawCollint labels(0);
    for (int t = 1; t <= n; ++t) labels.Append(0);

    // Flood each component from its smallest unlabelled triangle, always
    // taking the smallest discovered triangle next.
    std::int64_t visits = 0;
    int component = 1;
    std::set<int> frontier;
    for (int seed = 1; seed <= n; ++seed) {
        if (labels[seed] != 0) continue;
        frontier.insert(seed);
        while (!frontier.empty()) {
            const int u = *frontier.begin();
            frontier.erase(frontier.begin());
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
                if (nb != -1 && labels[nb] == 0) frontier.insert(nb);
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
