#include <volumemodeler/Primitives.h>

#include "framework/VolumeModelImpl.h"
#include "modelling/WorkBudget.h"

#include <host/Math.h>

#include <openvdb/tools/LevelSetSphere.h>

#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace {

constexpr float kHalfWidth = 3.0f; // narrow band, voxels on each side

// OpenVDB rasterises the sphere with 32-bit loop counters over the index box
// centre +- (radius / voxel + band), computed in float, and leapfrogs along
// the last axis by up to the distance to the sphere (at most about 2.5 times
// that extent past the box). Values for which that walk could leave the
// 32-bit range, or that are not finite, are refused.
void CheckSphere(const openvdb::Vec3f& iCentre, float iRadius, float iVoxelSize)
{
    if (!std::isfinite(iRadius) || !std::isfinite(iVoxelSize))
        throw std::invalid_argument("Sphere radius and voxel size must be finite.");
    if (!(iRadius > 0.0f) || !(iVoxelSize > 0.0f)) return; // OpenVDB refuses these itself
    const float extent = iRadius / iVoxelSize + kHalfWidth;
    const double limit = std::ldexp(1.0, 31);
    for (int a = 0; a < 3; ++a) {
        const float c = iCentre[a] / iVoxelSize;
        if (!std::isfinite(c) || !std::isfinite(extent) || std::abs(double(c)) + 4.0 * double(extent) + 2.0 >= limit)
            throw std::out_of_range("Sphere does not fit the index range.");
    }
}

float NarrowCoordinate(double iValue)
{
    if (!(std::abs(iValue) <= double(FLT_MAX))) throw std::invalid_argument("Sphere centre is not finite.");
    return static_cast<float>(iValue);
}

} // namespace

class ZelVolumeLevelSetSphereImpl final : public ZelVolumeLevelSetSphere {
public:
    ZelVolumeLevelSetSphereImpl(const ZelMathPoint& iCentre, float iRadius, float iVoxelSize)
        : mCentre{iCentre.x, iCentre.y, iCentre.z}, mRadius(iRadius), mVoxelSize(iVoxelSize)
    {
    }

    ~ZelVolumeLevelSetSphereImpl() override
    {
        if (mResult) mResult->Release();
    }

    ZelVolumeModel* GetResult() const override { return mResult; }

protected:
    void RunImpl() override
    {
        const openvdb::Vec3f centre(NarrowCoordinate(mCentre[0]), NarrowCoordinate(mCentre[1]),
                                    NarrowCoordinate(mCentre[2]));
        CheckSphere(centre, mRadius, mVoxelSize);
        const BudgetReservation hold(SphereBytes(double(mRadius) / double(mVoxelSize), kHalfWidth));
        openvdb::tools::LevelSetSphere<openvdb::FloatGrid> sphere(mRadius, centre);
        openvdb::FloatGrid::Ptr grid = sphere.getLevelSet(mVoxelSize, kHalfWidth, /*threaded=*/true);
        ZelVolumeModel* next = new ZelVolumeModelImpl(grid);
        if (mResult) mResult->Release();
        mResult = next;
    }

private:
    ZelVolumeModel* mResult = nullptr;
    double mCentre[3];
    float mRadius;
    float mVoxelSize;
};

ZelVolumeLevelSetSphere* ZelVolumeLevelSetSphere::Create(const ZelMathPoint& iCentre, float iRadius, float iVoxelSize)
{
    return new ZelVolumeLevelSetSphereImpl(iCentre, iRadius, iVoxelSize);
}

ZelVolumeLevelSetSphere::ZelVolumeLevelSetSphere() = default;
ZelVolumeLevelSetSphere::ZelVolumeLevelSetSphere(const ZelVolumeLevelSetSphere& iOther) = default;
ZelVolumeLevelSetSphere::ZelVolumeLevelSetSphere(ZelVolumeLevelSetSphere&& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeLevelSetSphere::~ZelVolumeLevelSetSphere() = default;
