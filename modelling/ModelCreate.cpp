#include <volumemodeler/ModelCreate.h>

#include "framework/VolumeModelImpl.h"
#include "framework/VolumeProgressCallbackAdapter.h"
#include "modelling/WorkBudget.h"
#include "modelling/mesh/MeshBuffers.h"

#include <host/Body.h>
#include <host/Mesh.h>

#include <openvdb/tools/MeshToVolume.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// OpenVDB's default half width of a level set's band, in voxels.
constexpr float kLevelSetHalfWidth = 3.0f;

// OpenVDB's conversions log and return an empty grid for a voxel size or band
// width they cannot use; here those are failures.
void RequireUsableConversion(const openvdb::math::Transform& iTransform, float iBandWidth)
{
    const float voxelSize = static_cast<float>(iTransform.voxelSize()[0]);
    if (!std::isfinite(voxelSize) || voxelSize == 0.0f)
        throw std::invalid_argument("Voxel size that is zero or not finite.");
    if (!std::isfinite(iBandWidth)) throw std::invalid_argument("Band width that is not finite.");
}

// The exterior width as the float OpenVDB takes: infinite beyond the float
// range, where a plain conversion is undefined, so that the conversion's own
// check of a width that is not finite applies.
float ExteriorWidthAsFloat(double iWidth)
{
    if (iWidth > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (iWidth < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(iWidth);
}

openvdb::FloatGrid::Ptr Convert(VolumeProgressCallbackAdapter& ioProgress, const openvdb::math::Transform& iTransform,
                                const MeshBuffers& iBuffers, bool iUnsigned, float iBandWidth)
{
    double peak = 0.0;
    if (!iBuffers.points.empty()) {
        RequireUsableConversion(iTransform, iBandWidth);
        RequirePointsInIndexRange(iBuffers.points, iBuffers.triangles, iTransform, iBandWidth);
        peak = MeshConversionBytes(iBuffers.points, iBuffers.triangles, iTransform.voxelSize()[0], iBandWidth,
                                   iUnsigned);
    }
    // Held until the conversion has handed over its grid.
    const BudgetReservation hold(peak);
    if (!iBuffers.points.empty() && iBuffers.triangles.empty()) {
        // Points without polygons: OpenVDB's conversion of no polygons,
        // reached without the wrappers, which index the first triangle.
        const openvdb::tools::QuadAndTriangleDataAdapter<openvdb::Vec3s, openvdb::Vec3I> none(
            iBuffers.points.data(), iBuffers.points.size(), nullptr, 0);
        return openvdb::tools::meshToVolume<openvdb::FloatGrid>(ioProgress, none, iTransform, iBandWidth, iBandWidth,
                                                                iUnsigned ? openvdb::tools::UNSIGNED_DISTANCE_FIELD : 0);
    }
    if (iUnsigned) {
        return openvdb::tools::meshToUnsignedDistanceField<openvdb::FloatGrid>(
            ioProgress, iTransform, iBuffers.points, iBuffers.triangles, std::vector<openvdb::Vec4I>(), iBandWidth);
    }
    return openvdb::tools::meshToLevelSet<openvdb::FloatGrid>(ioProgress, iTransform, iBuffers.points,
                                                              iBuffers.triangles, iBandWidth);
}

} // namespace

class ZelVolumeModelCreateImpl3 final : public ZelVolumeModelCreate {
public:
    explicit ZelVolumeModelCreateImpl3(const ZelIPolyMesh& iMesh) : mMesh(&iMesh)
    {
        mMesh->AddRef();
    }
    explicit ZelVolumeModelCreateImpl3(const ZelPolyBody& iBody) : mBody(&iBody)
    {
        mBody->AddRef();
    }

    ~ZelVolumeModelCreateImpl3() override
    {
        if (mResult) mResult->Release();
        if (mBody) mBody->Release();
        if (mMesh) mMesh->Release();
    }

    void SetVoxelSize(double iVoxelSize) override { mVoxelSize = iVoxelSize; }
    double GetVoxelSize() const override { return mVoxelSize; }
    ZelVolumeModel* GetResult() const override { return mResult; }
    void SetUnsignedDistanceField(bool iUnsigned) override { mUnsigned = iUnsigned; }
    void SetBandWidth(double iWidth) override { SetBandWidths(iWidth, iWidth); }
    void SetBandWidths(double iExterior, double iInterior) override
    {
        mExterior = iExterior;
        mInterior = iInterior;
    }
    void GetBandWidths(double& oExterior, double& oInterior) const override
    {
        oExterior = mExterior;
        oInterior = mInterior;
    }

protected:
    void RunImpl() override
    {
        const openvdb::math::Transform::Ptr transform = openvdb::math::Transform::createLinearTransform(mVoxelSize);
        MeshBuffers buffers;
        if (mMesh) {
            AppendPolyMeshToBuffers(buffers, *mMesh);
        } else if (mBody) {
            AppendPolyBodyToBuffers(buffers, *mBody);
        } else {
            CheckHResult(E_FAIL);
        }

        // The signed conversion always uses OpenVDB's default band; the
        // unsigned one takes the exterior width.
        const float bandWidth = mUnsigned ? ExteriorWidthAsFloat(mExterior) : kLevelSetHalfWidth;
        openvdb::FloatGrid::Ptr grid = Convert(Progress(), *transform, buffers, mUnsigned, bandWidth);

        // A stop asked for during the conversion (or before the run) fails the
        // run; the grid as far as it got is still the result.
        if (Progress().wasInterrupted(-1)) CheckHResult(E_FAIL);

        ZelVolumeModel* result = new ZelVolumeModelImpl(grid, mExterior, mInterior);
        if (mResult) mResult->Release();
        mResult = result;
    }

private:
    const ZelIPolyMesh* mMesh = nullptr;
    const ZelPolyBody* mBody = nullptr;
    ZelVolumeModel* mResult = nullptr;
    double mVoxelSize = -1.0;
    double mExterior = -1.0;
    double mInterior = -1.0;
    bool mUnsigned = false;
};

ZelVolumeModelCreate* ZelVolumeModelCreate::Create(const ZelIPolyMesh& iMesh)
{
    return new ZelVolumeModelCreateImpl3(iMesh);
}

ZelVolumeModelCreate* ZelVolumeModelCreate::Create(const ZelPolyBody& iBody)
{
    return new ZelVolumeModelCreateImpl3(iBody);
}

ZelVolumeModelCreate::ZelVolumeModelCreate() = default;
ZelVolumeModelCreate::ZelVolumeModelCreate(const ZelVolumeModelCreate& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeModelCreate::ZelVolumeModelCreate(ZelVolumeModelCreate&& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeModelCreate::~ZelVolumeModelCreate() = default;
