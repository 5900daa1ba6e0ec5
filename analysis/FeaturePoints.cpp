#include <volumemodeler/FeaturePoints.h>

#include <volumemodeler/ModelCreate.h>

#include <host/Mesh.h>

#include "analysis/CurvatureEngine.h"
#include "framework/VolumeModelImpl.h"
#include "modelling/mesh/MeshBuffers.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/VolumeToMesh.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

/// The voxel whose centre is nearest to an index-space position, or false when
/// a coordinate is not finite or lies where no grid of the library stores a
/// voxel (outside the index range that the mesh conversion accepts).
bool NearestVoxel(const openvdb::Vec3d& iIndex, openvdb::Coord& oVoxel)
{
    if (!IsInIndexRange(iIndex, 1.0)) return false;
    openvdb::Coord::ValueType c[3];
    for (int a = 0; a < 3; ++a) c[a] = static_cast<openvdb::Coord::ValueType>(std::floor(iIndex[a] + 0.5));
    oVoxel.reset(c[0], c[1], c[2]);
    return true;
}

} // namespace

ZelMathPoint ZelFindFeaturePoint(const ZelListValZelMathPoint& iPoints, const ZelListValZelMathVector& iNormals)
{
    ZelMathPoint result(0.0, 0.0, 0.0);
    try {
        if (iPoints.Size() != iNormals.Size()) {
            throw std::invalid_argument("iPoints and iNormals have different lengths.");
        }
        std::vector<openvdb::Vec3d> points, normals;
        points.reserve(static_cast<std::size_t>(iPoints.Size()));
        normals.reserve(static_cast<std::size_t>(iNormals.Size()));
        for (int i = 1; i <= iPoints.Size(); ++i) {
            const ZelMathPoint& p = iPoints[i];
            const ZelMathVector& n = iNormals[i];
            points.emplace_back(p.x, p.y, p.z);
            normals.emplace_back(n.x, n.y, n.z);
        }
        const openvdb::Vec3d feature = openvdb::tools::findFeaturePoint(points, normals);
        result.Set(feature.x(), feature.y(), feature.z());
    } catch (...) {
        // Any failure gives the origin.
    }
    return result;
}

std::vector<std::pair<int, double>> ZelIPolyMeshGetFeaturePoints(ZelIPolyMesh& iMesh, double iVoxelSize)
{
    std::vector<std::pair<int, double>> result;

    ZelTevSharedPtr<ZelVolumeModelCreate> toVolume(ZelVolumeModelCreate::Create(iMesh));
    toVolume->SetVoxelSize(iVoxelSize);
    toVolume->SetBandWidths(4.0, 4.0);
    toVolume->Run(); // a failed run is noticed through the missing model

    const ZelTevSharedPtr<ZelVolumeModel> model = ZelTevSharedPtr<ZelVolumeModel>::Share(toVolume->GetResult());
    if (!model) throw std::invalid_argument("Null ZelVolumeModelImpl.");
    const ZelVolumeModelImpl* impl = model->GetImpl();
    if (!impl) throw std::invalid_argument("Null ZelVolumeModelImpl.");
    const openvdb::FloatGrid::ConstPtr levelSet = openvdb::gridPtrCast<openvdb::FloatGrid>(impl->GetGrid());
    if (!levelSet) throw std::invalid_argument("Null ZelVolumeModelImpl.");

    // A voxel size without finite reciprocal (0, NaN, infinite, subnormal)
    // gives no usable threshold and no usable index positions: a failure as
    // soon as there is a vertex to place, none for a mesh without vertices.
    const double threshold = 1.0 / iVoxelSize;
    const bool usable = std::isfinite(threshold) && std::isfinite(levelSet->transform().voxelSize()[0]);
    const openvdb::FloatGrid::Ptr curvature = usable
        ? ComputeCurvatureMagnitudeGrid(*levelSet, threshold, /*threaded=*/true)
        : openvdb::FloatGrid::create(0.0f);
    const openvdb::FloatGrid::ConstAccessor acc = curvature->getConstAccessor();
    const openvdb::math::Transform& xform = levelSet->transform();

    ZelIPolyIndexIterator* rawIterator = nullptr;
    iMesh.GetVertexIterator(rawIterator);
    const ZelTevSharedPtr<ZelIPolyIndexIterator> vertices(rawIterator);
    if (!vertices) return result;

    for (vertices->Reset(); !vertices->AtEnd(); vertices->Next()) {
        if (!usable) throw std::invalid_argument("Null ZelVolumeModelImpl.");
        const int id = vertices->Get();
        ZelMathPoint p(0.0, 0.0, 0.0);
        iMesh.GetVertexPosition(id, p);
        openvdb::Coord ijk;
        if (!NearestVoxel(xform.worldToIndex(openvdb::Vec3d(p.x, p.y, p.z)), ijk)) continue;
        const float value = acc.getValue(ijk);
        if (static_cast<double>(value) > threshold) result.emplace_back(id, static_cast<double>(value));
    }
    return result;
}
