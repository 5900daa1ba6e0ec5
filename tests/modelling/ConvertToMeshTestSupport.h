// Helpers shared by the volume-to-mesh operator tests.
#pragma once

#include <volumemodeler/ConvertToMesh.h>

#include "framework/VolumeModelImpl.h"
#include "modelling/ConvertToMeshImpl.h"

#include <host/Body.h>
#include <host/Math.h>
#include <host/Mesh.h>
#include <host/ProgressCallback.h>

#include <openvdb/openvdb.h>

#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace convert_test {

struct Releaser {
    template <typename T>
    void operator()(T* iObject) const
    {
        if (iObject) iObject->Release();
    }
};
template <typename T>
using Held = std::unique_ptr<T, Releaser>;

/// A new volume-to-mesh operator on iGrid; the model is released at once (the
/// operator shares only its grid).
inline Held<ZelVolumeModelConvertToMeshDev> MakeOperator(openvdb::GridBase::Ptr iGrid)
{
    Held<ZelVolumeModel> model(new ZelVolumeModelImpl(std::move(iGrid)));
    return Held<ZelVolumeModelConvertToMeshDev>(ZelVolumeModelConvertToMeshDev::Create(*model));
}

inline ZelVolumeModelConvertToMeshImpl& Impl(ZelVolumeModelConvertToMesh& iOp)
{
    return static_cast<ZelVolumeModelConvertToMeshImpl&>(iOp);
}

/// The operator's host mesh (it must hold one).
inline const ZelIPolyMesh& MeshOf(ZelVolumeModelConvertToMesh& iOp) { return *Impl(iOp).GetMesh(); }

/// Records every report; answers false once a value reaches iStopAt.
class StopAtValue : public ZelProgressCallback {
public:
    explicit StopAtValue(double iStopAt = std::numeric_limits<double>::infinity()) : mStopAt(iStopAt) {}
    bool ReportProgress(double iValue) override
    {
        mReports.push_back(iValue);
        return iValue < mStopAt;
    }
    const std::vector<double>& Reports() const { return mReports; }
    bool Saw(double iValue) const
    {
        for (double v : mReports)
            if (v == iValue) return true;
        return false;
    }

private:
    ~StopAtValue() override = default;
    double mStopAt;
    std::vector<double> mReports;
};

/// True when every edge of the given triangles of iMesh is shared by exactly
/// two of them, used once in each direction (a closed, consistently oriented
/// surface).
inline bool IsClosedAndOriented(const ZelIPolyMesh& iMesh, const std::vector<int>& iTriangles)
{
    std::map<std::pair<int, int>, int> edges;
    for (int t : iTriangles) {
        int v[3] = {0, 0, 0};
        iMesh.GetTriangleVertices(t, v);
        for (int k = 0; k < 3; ++k) ++edges[{v[k], v[(k + 1) % 3]}];
    }
    if (edges.empty()) return false;
    for (const auto& e : edges) {
        if (e.second != 1) return false;
        const auto back = edges.find({e.first.second, e.first.first});
        if (back == edges.end() || back->second != 1) return false;
    }
    return true;
}

/// The same over all triangles of the mesh.
inline bool IsClosedAndOriented(const ZelIPolyMesh& iMesh)
{
    std::vector<int> all(static_cast<size_t>(iMesh.GetTriangleCount()));
    for (int t = 1; t <= iMesh.GetTriangleCount(); ++t) all[t - 1] = t;
    return IsClosedAndOriented(iMesh, all);
}

inline std::vector<ZelMathPoint> Vertices(const ZelIPolyMesh& iMesh)
{
    std::vector<ZelMathPoint> out(static_cast<size_t>(iMesh.GetVertexCount()));
    for (int v = 1; v <= iMesh.GetVertexCount(); ++v) iMesh.GetVertexPosition(v, out[v - 1]);
    return out;
}

} // namespace convert_test
