/*
 * Finds a voxel size for a triangle mesh when none was given, converts the mesh to a level set at
 * that size and masks its voxels by curvature. The estimate has to come first, because both the
 * conversion and the curvature threshold are derived from mVoxelSize. A missing mesh, unusable
 * edge lengths or a conversion without a model are reported through CheckHResult, while a model
 * that holds no float grid raises an exception.
 */
#include "analysis/SegmentMeshImpl.h"

#include <volumemodeler/ModelCreate.h>

#include <host/Mesh.h>
#include <host/Tevnull.h>

#include "analysis/CurvatureEngine.h"
#include "framework/VolumeModelImpl.h"

#include <openvdb/openvdb.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

double Distance(const ZelMathPoint& iA, const ZelMathPoint& iB)
{
    const double dx = iA.x - iB.x, dy = iA.y - iB.y, dz = iA.z - iB.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

void ZelVolumeSegmentMeshImpl::EstimateSegmentVoxelSize()
{
    // A size given by the caller or found by an earlier run is kept; zero, negative and NaN sizes
    // fail this test and are replaced by an estimate.
    if (mVoxelSize > 0.0) return;
    if (!mMesh) {
        CheckHResult(E_FAIL);
        return;
    }
    ZelIPolyTriangleVerticesIterator* rawTriangles = nullptr;
    ZelIPolyVertexPositions* rawPositions = nullptr;
    mMesh->GetTriangleVerticesIterator(rawTriangles);
    const ZelTevSharedPtr<ZelIPolyTriangleVerticesIterator> triangles(rawTriangles);
    mMesh->GetVertexPositions(rawPositions);
    const ZelTevSharedPtr<ZelIPolyVertexPositions> positions(rawPositions);
    if (!triangles || !positions) {
        CheckHResult(E_FAIL);
        return;
    }
    try {
        std::vector<double> lengths;
        for (triangles->Reset(); !triangles->AtEnd(); triangles->Next()) {
            int ids[3] = {0, 0, 0};
            triangles->Get(ids);
            ZelMathPoint p, q, r;
            positions->GetPosition(ids[0], p);
            positions->GetPosition(ids[1], q);
            positions->GetPosition(ids[2], r);
            // Edges are collected per triangle, so an edge shared by two triangles enters twice
            // and weighs double in the selection below.
            lengths.push_back(Distance(p, q));
            lengths.push_back(Distance(q, r));
            lengths.push_back(Distance(r, p));
        }
        // Selecting among NaN lengths has no defined order: a mesh with a
        // vertex that is not finite has no estimate.
        if (lengths.empty() ||
            std::any_of(lengths.begin(), lengths.end(), [](double l) { return std::isnan(l); })) {
            CheckHResult(E_FAIL);
            return;
        }
        // Takes the length a tenth of the way up the sorted order, so that a few very short edges
        // do not set the size. Four triangles give 12 lengths and 12 / 10 = 1, the second
        // shortest; fewer than 10 lengths give index 0, the shortest.
        const auto nth = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 10);
        std::nth_element(lengths.begin(), nth, lengths.end());
        mVoxelSize = *nth;
    } catch (...) {
        CheckHResult(E_FAIL);
    }
}

openvdb::BoolGrid::Ptr ZelVolumeSegmentMeshImpl::ComputeSegmentMask()
{
    ZelTevSharedPtr<ZelVolumeModelCreate> toVolume(ZelVolumeModelCreate::Create(*mMesh));
    toVolume->SetVoxelSize(mVoxelSize);
    toVolume->Run(); // a failed run is noticed through the missing model

    const ZelTevSharedPtr<ZelVolumeModel> model = ZelTevSharedPtr<ZelVolumeModel>::Share(toVolume->GetResult());
    if (!model) {
        CheckHResult(E_FAIL);
        return nullptr;
    }
    const ZelVolumeModelImpl* impl = model->GetImpl();
    if (!impl) throw std::invalid_argument("Null ZelVolumeModelImpl.");
    const openvdb::FloatGrid::ConstPtr levelSet = openvdb::gridPtrCast<openvdb::FloatGrid>(impl->GetGrid());
    if (!levelSet) throw std::invalid_argument("Null ZelVolumeModelImpl.");

    // The curvature of a bend with a radius of two voxels: a voxel size of 0.01 gives a threshold
    // of 50.
    const double threshold = 1.0 / (mVoxelSize + mVoxelSize);
    return ComputeCurvatureMask(*levelSet, threshold, /*threaded=*/true);
}

ZelVolumeSegmentMesh* ZelVolumeSegmentMesh::Create(ZelIPolyMesh& iMesh, double iVoxelSize)
{
    return new ZelVolumeSegmentMeshImpl(iMesh, iVoxelSize);
}

ZelVolumeSegmentMesh::ZelVolumeSegmentMesh() = default;
ZelVolumeSegmentMesh::ZelVolumeSegmentMesh(const ZelVolumeSegmentMesh& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeSegmentMesh::ZelVolumeSegmentMesh(ZelVolumeSegmentMesh&& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeSegmentMesh::~ZelVolumeSegmentMesh() = default;
