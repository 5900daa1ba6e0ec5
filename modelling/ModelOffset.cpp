#include <volumemodeler/LevelSetFilter.h>

#include "framework/GridAccessors.h"
#include "framework/VolumeModelImpl.h"
#include "modelling/WorkBudget.h"

#include <openvdb/tools/LevelSetFilter.h>

#include <cmath>
#include <stdexcept>

namespace {

// OpenVDB offsets in steps of half a voxel edge, accumulated in float: beyond
// 2^23 steps a step no longer advances the sum and the loop never ends.
// Checked in double, before the distance is narrowed to float.
bool OffsetFits(double iDistance, double iVoxelSize)
{
    if (std::isnan(iDistance)) return true; // the loop does not start: a no-op
    if (!std::isfinite(iDistance)) return false;
    const double halfVoxel = 0.5 * static_cast<float>(iVoxelSize);
    return std::abs(iDistance) <= std::ldexp(halfVoxel, 23);
}

} // namespace

class ZelVolumeModelOffsetImpl final : public ZelVolumeModelOffset {
public:
    ZelVolumeModelOffsetImpl(const ZelVolumeModel& iInput, double iDistance)
        : mDistance(iDistance), mWorking(iInput.Clone())
    {
    }

    ~ZelVolumeModelOffsetImpl() override
    {
        if (mWorking) mWorking->Release();
    }

    ZelVolumeModel* GetResult() const override { return mWorking; }

protected:
    void RunImpl() override
    {
        if (!mWorking->GetImpl()) throw std::invalid_argument("Null ZelVolumeModelImpl.");
        openvdb::FloatGrid::Ptr grid = GetFloatGrid(*mWorking);
        // Only level sets with uniform voxels can be offset. Checked here
        // rather than left to the filter's constructor, which leaks its leaf
        // manager when it throws.
        if (!grid || grid->getGridClass() != openvdb::GRID_LEVEL_SET || !grid->hasUniformVoxels()) {
            CheckHResult(E_FAIL);
            return;
        }
        openvdb::tools::LevelSetFilter<openvdb::FloatGrid, openvdb::FloatGrid> filter(*grid);
        if (!OffsetFits(mDistance, grid->voxelSize()[0])) {
            CheckHResult(E_FAIL);
            return;
        }
        const BudgetReservation hold(OffsetBytes(*grid, mDistance / grid->voxelSize()[0]));
        // OpenVDB's offset adds to the distance values: negate so that a
        // positive distance moves the surface outward.
        filter.offset(-static_cast<float>(mDistance));
    }

private:
    double mDistance;
    ZelVolumeModel* mWorking;
};

ZelVolumeModelOffset* ZelVolumeModelOffset::Create(const ZelVolumeModel& iInput, double iDistance)
{
    return new ZelVolumeModelOffsetImpl(iInput, iDistance);
}

ZelVolumeModelOffset::ZelVolumeModelOffset() = default;
ZelVolumeModelOffset::ZelVolumeModelOffset(const ZelVolumeModelOffset& iOther) = default;
ZelVolumeModelOffset::ZelVolumeModelOffset(ZelVolumeModelOffset&& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeModelOffset::~ZelVolumeModelOffset() = default;
