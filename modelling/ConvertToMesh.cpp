#include "modelling/ConvertToMeshImpl.h"

#include "framework/GridAccessors.h"

ZelVolumeModelConvertToMesh* ZelVolumeModelConvertToMesh::Create(const ZelVolumeModel& iModel)
{
    return ZelVolumeModelConvertToMeshDev::Create(iModel);
}

ZelVolumeModelConvertToMesh::ZelVolumeModelConvertToMesh() = default;
ZelVolumeModelConvertToMesh::ZelVolumeModelConvertToMesh(const ZelVolumeModelConvertToMesh& iOther)
    : ZelVolumeOperator(iOther)
{
}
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

ZelVolumeModelConvertToMeshImpl::ZelVolumeModelConvertToMeshImpl(openvdb::FloatGrid::ConstPtr iGrid)
    : mMeshType(compact_mesh), mInputGrid(std::move(iGrid)), mAdaptivity(0.0), mIsoValue(0.0),
      mSnapToFeaturePoints(false), mMergeTolerance(1e-6)
{
}

ZelVolumeModelConvertToMeshImpl::~ZelVolumeModelConvertToMeshImpl() = default;

void ZelVolumeModelConvertToMeshImpl::SetAdaptivity(double iAdaptivity) { mAdaptivity = iAdaptivity; }
double ZelVolumeModelConvertToMeshImpl::GetAdaptivity() const { return mAdaptivity; }
void ZelVolumeModelConvertToMeshImpl::SetIsoValue(double iIsoValue) { mIsoValue = iIsoValue; }

double ZelVolumeModelConvertToMeshImpl::GetIsoValue() const
{
    if (!mInputGrid) return mIsoValue;
    return mIsoValue * mInputGrid->transform().voxelSize()[0];
}

ZelPolyBody* ZelVolumeModelConvertToMeshImpl::GetResult() const { return mBody.get(); }

void ZelVolumeModelConvertToMeshImpl::SetSnapToFeaturePoints(bool iSnap) { mSnapToFeaturePoints = iSnap; }

void ZelVolumeModelConvertToMeshImpl::SetAdaptivityMask(const ZelVolumeModel& iMask)
{
    mAdaptivityMask = GetBoolGrid(iMask);
}

void ZelVolumeModelConvertToMeshImpl::SetAdaptivityMask(ZelVolumeModel& iMask)
{
    SetAdaptivityMask(static_cast<const ZelVolumeModel&>(iMask));
}

void ZelVolumeModelConvertToMeshImpl::SetSurfaceMask(const ZelVolumeModel& iMask)
{
    mSurfaceMask = GetBoolGrid(iMask);
}

void ZelVolumeModelConvertToMeshImpl::SetMergeTolerance(double iTolerance) { mMergeTolerance = iTolerance; }
void ZelVolumeModelConvertToMeshImpl::SetMeshType(MeshType iType) { mMeshType = iType; }

void ZelVolumeModelConvertToMeshImpl::RunImpl() {}
