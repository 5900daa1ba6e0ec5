// The canonic classifier's implementation and the state its runs share.
#pragma once

#include <volumemodeler/CanonicClassifier.h>

#include "analysis/PlanarRegions.h"

#include <openvdb/openvdb.h>

#include <vector>

/// Holds the input grid, a working copy made at construction (the curvature
/// engine's input), the class grid of claimed voxels (1.0 unclaimed, active
/// 0.0 claimed), every mask found so far and one result model per mask. When
/// the input model holds no float grid the three grids stay empty and every
/// run records E_FAIL.
class ZelVolumeCanonicClassifierImpl final : public ZelVolumeCanonicClassifier {
public:
    /// Throws std::invalid_argument for a model without implementation.
    explicit ZelVolumeCanonicClassifierImpl(const ZelVolumeModel& iModel);
    ~ZelVolumeCanonicClassifierImpl() override;

    void GetResults(ZelListPtrZelVolumeModel& oList) override;
    ZelVolumeModel* GetResult() override { return nullptr; }
    void SetCurvatureTolerance(double iTolerance) override { mSettings.curvatureTolerance = iTolerance; }
    void SetAngleTolerance(double iTolerance) override { mSettings.angleTolerance = iTolerance; }
    void SetSlabThickness(int iThickness) override { mSettings.slabThickness = iThickness; }
    void SetMinVoxelCount(int iCount) override { mSettings.minVoxelCount = iCount; }

    const PlanarRegionSettings& GetSettings() const noexcept { return mSettings; }
    openvdb::FloatGrid::ConstPtr GetClassGrid() const noexcept { return mClassGrid; }
    const std::vector<openvdb::GridBase::Ptr>& GetMasks() const noexcept { return mMasks; }

protected:
    void RunImpl() override;

private:
    /// Appends the masks this run finds and claims their voxels.
    void DetectPlanarRegions();

    openvdb::FloatGrid::ConstPtr mInput;
    openvdb::FloatGrid::Ptr mWorkingCopy;
    PrincipalCurvatureGrid::Ptr mCurvature;
    PlanarRegionSettings mSettings;
    std::vector<openvdb::GridBase::Ptr> mMasks;
    openvdb::FloatGrid::Ptr mClassGrid;
    ZelListPtrZelVolumeModel mResults;
};
