/*
 * Turns a volume's float grid into a host mesh and then into a host body. The Create functions
 * hand the grid to the implementation, the setters only store values, and RunImpl does the work
 * when the base class runs the operator. A run meshes the grid into plain point, triangle and quad
 * lists, optionally snaps the points, fills a host mesh, obtains a neighbourhood for the compact
 * kind, repairs facets when adaptivity was used, and builds the body last. Settings and masks stay
 * in the operator between runs, while the mesh and neighbourhood are replaced as a run proceeds.
 */
#include "modelling/ConvertToMeshImpl.h"

#include "framework/GridAccessors.h"
#include "framework/VolumeProgressCallbackAdapter.h"
#include "modelling/mesh/FeatureMaskEngine.h"
#include "modelling/mesh/FeatureVertexSnapper.h"
#include "modelling/mesh/FillPolyMesh.h"
#include "modelling/mesh/FlippedFacetRepair.h"
#include "modelling/mesh/VolumeToMeshWithMasks.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <vector>

ZelVolumeModelConvertToMesh* ZelVolumeModelConvertToMesh::Create(const ZelVolumeModel& iModel)
{
    return ZelVolumeModelConvertToMeshDev::Create(iModel);
}

ZelVolumeModelConvertToMesh::ZelVolumeModelConvertToMesh() = default;
ZelVolumeModelConvertToMesh::ZelVolumeModelConvertToMesh(const ZelVolumeModelConvertToMesh& iOther)
    : ZelVolumeOperator(iOther)
{
}
// The named parameter is an lvalue, so this selects the base's copy constructor: the source keeps
// its own progress record and callback reference.
ZelVolumeModelConvertToMesh::ZelVolumeModelConvertToMesh(ZelVolumeModelConvertToMesh&& iOther)
    : ZelVolumeOperator(iOther)
{
}
ZelVolumeModelConvertToMesh::~ZelVolumeModelConvertToMesh() = default;

ZelVolumeModelConvertToMeshDev* ZelVolumeModelConvertToMeshDev::Create(const ZelVolumeModel& iModel)
{
    // Read the grid first: a model without implementation throws before
    // anything is allocated.
    openvdb::FloatGrid::ConstPtr grid = GetFloatGrid(iModel);
    return new ZelVolumeModelConvertToMeshImpl(std::move(grid));
}

ZelVolumeModelConvertToMeshDev::ZelVolumeModelConvertToMeshDev() = default;
ZelVolumeModelConvertToMeshDev::ZelVolumeModelConvertToMeshDev(const ZelVolumeModelConvertToMeshDev& iOther)
    : ZelVolumeModelConvertToMesh(iOther)
{
}
ZelVolumeModelConvertToMeshDev::ZelVolumeModelConvertToMeshDev(ZelVolumeModelConvertToMeshDev&& iOther)
    : ZelVolumeModelConvertToMesh(iOther)
{
}
ZelVolumeModelConvertToMeshDev::~ZelVolumeModelConvertToMeshDev() = default;

// A null grid is accepted here and only becomes a failure in RunImpl. With the default adaptivity
// of 0.0 the facet repair is skipped.
ZelVolumeModelConvertToMeshImpl::ZelVolumeModelConvertToMeshImpl(openvdb::FloatGrid::ConstPtr iGrid)
    : mMeshType(compact_mesh), mInputGrid(std::move(iGrid)), mAdaptivity(0.0), mIsoValue(0.0),
      mSnapToFeaturePoints(false), mMergeTolerance(1e-6)
{
}

ZelVolumeModelConvertToMeshImpl::~ZelVolumeModelConvertToMeshImpl() = default;

void ZelVolumeModelConvertToMeshImpl::SetAdaptivity(double iAdaptivity) { mAdaptivity = iAdaptivity; }
double ZelVolumeModelConvertToMeshImpl::GetAdaptivity() const { return mAdaptivity; }
void ZelVolumeModelConvertToMeshImpl::SetIsoValue(double iIsoValue) { mIsoValue = iIsoValue; }

// The stored value reaches the mesher and the snapper unscaled; only this getter multiplies it by
// the voxel's x edge. With a voxel size of 0.5, setting 2.0 reads back as 1.0, and without a grid
// as 2.0.
double ZelVolumeModelConvertToMeshImpl::GetIsoValue() const
{
    if (!mInputGrid) return mIsoValue;
    return mIsoValue * mInputGrid->transform().voxelSize()[0];
}

ZelPolyBody* ZelVolumeModelConvertToMeshImpl::GetResult() const { return mBody.get(); }

void ZelVolumeModelConvertToMeshImpl::SetSnapToFeaturePoints(bool iSnap) { mSnapToFeaturePoints = iSnap; }

// The mask has two uses: the mesher receives it, and with snapping on it also replaces the
// computed feature mask.
void ZelVolumeModelConvertToMeshImpl::SetAdaptivityMask(const ZelVolumeModel& iMask)
{
    mAdaptivityMask = GetBoolGrid(iMask);
}

void ZelVolumeModelConvertToMeshImpl::SetAdaptivityMask(ZelVolumeModel& iMask)
{
    // The cast selects the const overload; without it this function would call itself endlessly.
    SetAdaptivityMask(static_cast<const ZelVolumeModel&>(iMask));
}

void ZelVolumeModelConvertToMeshImpl::SetSurfaceMask(const ZelVolumeModel& iMask)
{
    mSurfaceMask = GetBoolGrid(iMask);
}

void ZelVolumeModelConvertToMeshImpl::SetMergeTolerance(double iTolerance) { mMergeTolerance = iTolerance; }
void ZelVolumeModelConvertToMeshImpl::SetMeshType(MeshType iType) { mMeshType = iType; }

namespace {

// Above this adaptivity the mesher can fold facets over their neighbours.
constexpr double kRepairAdaptivity = 1e-10;

} // namespace

// Moves the points in place, so their count and the facet indices referring to them stay valid.
// The curvature-based engine runs only when no adaptivity mask was set.
void ZelVolumeModelConvertToMeshImpl::SnapFeaturePoints(openvdb::Vec3s* ioPoints, std::size_t iCount) const
{
    FeatureVertexSnapper snapper(ioPoints, iCount, mInputGrid);
    snapper.enabled = true;
    snapper.isoValue = mIsoValue;
    if (mAdaptivityMask) {
        snapper.mask = mAdaptivityMask;
    } else {
        FeatureMaskEngine engine(mInputGrid);
        engine.threshold = 1.0;
        engine.Compute();
        snapper.mask = engine.GetMask();
    }
    snapper.useMask = true;
    snapper.SnapPoints();
}

ZelTevSharedPtr<ZelIPolyMesh> ZelVolumeModelConvertToMeshImpl::NewHostMesh(std::int64_t iNbPoints,
                                                                          std::int64_t iNbTriangles,
                                                                          std::int64_t iNbQuads) const
{
    switch (mMeshType) {
    // The counts are combined in 64 bits before the conversion to the host's count type: 4
    // triangles and 10 quads reserve 24 triangles.
    case compact_mesh:
        // Expected sizes: each quad can become two triangles.
        return ZelTevSharedPtr<ZelIPolyMesh>(
            ZelPolyCompactMesh::New(CheckedHostCount(iNbPoints), CheckedHostCount(2 * iNbQuads + iNbTriangles), 1, 0)
                .detach());
    case mesh_impl:
        return ZelTevSharedPtr<ZelIPolyMesh>(ZelPolyMeshImpl::New(Poly::Precision0, 1, 0).detach());
    }
    // Reached only by a value outside the enumeration, which SetMeshType stores unchecked.
    throw std::logic_error("unknown enum value");
}

void ZelVolumeModelConvertToMeshImpl::RunImpl()
{
    VolumeProgressCallbackAdapter& progress = Progress();
    // A stop answered at a check records E_FAIL and ends the run there.
    auto stopped = [&](int iPercent) {
        if (!progress.wasInterrupted(iPercent)) return false;
        CheckHResult(E_FAIL);
        return true;
    };

    if (stopped(1)) return;
    if (!mInputGrid) {
        CheckHResult(E_FAIL);
        return;
    }

    // The mesher's lists, copied by the worker threads into large blocks.
    MesherOutput output;
    VolumeToMeshWithMasks(*mInputGrid, output, mIsoValue, mAdaptivity, mAdaptivityMask, mSurfaceMask);
    // Snapping has to precede the filling, which passes these points on to the host mesh.
    if (mSnapToFeaturePoints) SnapFeaturePoints(output.points.data(), output.points.size());
    if (stopped(20)) return;

    const auto nbPoints = static_cast<std::int64_t>(output.points.size());
    const auto nbQuads = static_cast<std::int64_t>(output.quads.size());
    const auto nbTriangles = static_cast<std::int64_t>(output.triangles.size());
    if (stopped(25)) return;

    // An unknown mesh kind throws before the operator's mesh is touched.
    ZelTevSharedPtr<ZelIPolyMesh> mesh = NewHostMesh(nbPoints, nbTriangles, nbQuads);
    // From here on the previous run's mesh is gone, even if a later check stops the run; the stops
    // above leave it in place.
    mMesh = std::move(mesh);
    if (!mMesh) throw std::logic_error("null mesh");

    // The compact mesh's neighbourhood is built by the filling, beside its
    // hand-over of the triangles, when the mesh is this library's own.
    PrebuiltNeighborhood prebuilt;
    FillPolyMeshFromVolumeMesh(output, *mMesh, mMergeTolerance, progress,
                               mMeshType == compact_mesh ? &prebuilt : nullptr);
    // After a stop inside the filling this answers true at once.
    if (stopped(45)) return;

    if (mMeshType == compact_mesh) {
        const int lists = CheckedHostCount(nbPoints);
        // Without a prebuilt neighbourhood it is built here from the filled mesh, with one list
        // per mesher point.
        if (!prebuilt.built) {
            mNeighborhood = BuildFastAccessMeshNeighborhood(*mMesh, lists);
        } else {
            // An error caught while prebuilding is raised only now, after the stop check, so a
            // stopped run ends as a stop and not with this exception.
            if (prebuilt.failure) std::rethrow_exception(prebuilt.failure);
            mNeighborhood = std::move(prebuilt.neighborhood);
        }
    } else {
        // Drops a neighbourhood left by an earlier compact run, which would describe another mesh.
        mNeighborhood.reset();
    }

    if (mAdaptivity > kRepairAdaptivity) {
        // The repair checks progress on its own copy of the record: a stop
        // during the repair fails the run but the body is still built.
        FlippedFacetRepair repair(mMesh, progress);
        repair.SetNeighborhood(mNeighborhood);
        // Only a negative result is recorded, and there is no return here, so control goes on to
        // the body either way.
        CheckHResult(repair.Run());
    }

    BuildBodyFromComponents();
}
