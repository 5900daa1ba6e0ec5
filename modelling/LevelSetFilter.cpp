#include <volumemodeler/LevelSetFilter.h>

#include "framework/GridAccessors.h"
#include "framework/VolumeModelImpl.h"

#include <openvdb/tools/GridOperators.h>
#include <openvdb/tools/LevelSetFilter.h>
#include <openvdb/tools/ValueTransformer.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

using FilterT = openvdb::tools::LevelSetFilter<openvdb::FloatGrid, openvdb::FloatGrid>;

// The box kernel of OpenVDB's mean and Gaussian flows sums over
// [c - w, c + w] with 32-bit coordinates and divides by 2w + 1 computed in
// 32 bits. A width for which either leaves the 32-bit range (or makes the
// loop's upper bound the largest coordinate, where its increment would wrap)
// is refused.
bool BoxWidthFits(const openvdb::FloatGrid& iGrid, int iWidth)
{
    const std::int64_t w = iWidth < 1 ? 1 : iWidth;
    const std::int64_t maxInt = std::numeric_limits<std::int32_t>::max();
    const std::int64_t minInt = std::numeric_limits<std::int32_t>::min();
    if (2 * w + 1 > maxInt) return false;
    const openvdb::CoordBBox box = iGrid.evalActiveVoxelBoundingBox();
    if (box.empty()) return true;
    for (int axis = 0; axis < 3; ++axis) {
        if (std::int64_t(box.max()[axis]) + w >= maxInt) return false;
        if (std::int64_t(box.min()[axis]) - w < minInt) return false;
    }
    return true;
}

} // namespace

class ZelVolumeLevelSetFilterImpl final : public ZelVolumeLevelSetFilter {
public:
    /// Turns the visited values of a float grid into filter weights: 0.0
    /// where the bool grid is on at the same index coordinate, 1.0 elsewhere.
    /// Shared by all threads of tools::foreach: it holds only the grid and
    /// makes a read accessor per call, one not registered with the tree (a
    /// registered one would lock the tree's accessor registry twice per voxel).
    class AlphaMaskFromBoolGrid {
    public:
        explicit AlphaMaskFromBoolGrid(openvdb::BoolGrid::ConstPtr iBool) : mBool(std::move(iBool)) {}
        void operator()(const openvdb::FloatGrid::ValueOnIter& iIter) const
        {
            const openvdb::tree::ValueAccessor<const openvdb::BoolTree, false> acc(mBool->tree());
            iIter.setValue(acc.getValue(iIter.getCoord()) ? 0.0f : 1.0f);
        }

    private:
        openvdb::BoolGrid::ConstPtr mBool;
    };

    explicit ZelVolumeLevelSetFilterImpl(const ZelVolumeModel& iInput) : mWorking(iInput.Clone()) {}

    ~ZelVolumeLevelSetFilterImpl() override
    {
        mMask.reset();
        if (mWorking) mWorking->Release();
    }

    void SetMask(const ZelVolumeModel& iMask) override
    {
        openvdb::BoolGrid::Ptr boolGrid = GetBoolGrid(iMask);
        openvdb::FloatGrid::Ptr mask;
        if (boolGrid) {
            // Weights live in the working grid's index space and topology:
            // its active voxels get weight 0 where the bool grid is on and
            // full weight elsewhere.
            if (openvdb::FloatGrid::Ptr working = GetFloatGrid(*mWorking)) {
                mask = working->deepCopy();
                openvdb::tools::foreach(mask->beginValueOn(), AlphaMaskFromBoolGrid(boolGrid),
                                        /*threaded=*/true, /*shareOp=*/true);
            }
        } else {
            // Shared, not copied: later changes of that grid reach the filter.
            mask = openvdb::ConstPtrCast<openvdb::FloatGrid>(GetFloatGrid(iMask));
        }
        mMask = std::move(mask);
        mMaskSet = true;
    }

    void SetFilterType(int iType) override { mType = iType; }
    void SetFilterWidth(int iWidth) override { mWidth = iWidth; }
    ZelVolumeModel* GetResult() const override { return mWorking; }

protected:
    void RunImpl() override
    {
        openvdb::FloatGrid::Ptr grid = GetFloatGrid(*mWorking);
        // Only level sets with uniform voxels can be filtered, whatever the
        // type. Checked here rather than left to the filter's constructor,
        // which leaks its leaf manager when it throws.
        if (!grid || grid->getGridClass() != openvdb::GRID_LEVEL_SET || !grid->hasUniformVoxels()) {
            CheckHResult(E_FAIL);
            return;
        }
        FilterT filter(*grid);
        if (!mMaskSet) {
            mMask = openvdb::FloatGrid::create(1.0f);
            mMaskSet = true;
        }
        const openvdb::FloatGrid* mask = mMask.get();
        switch (mType) {
        case 0:
        case 3:
            if (!BoxWidthFits(*grid, mWidth)) {
                CheckHResult(E_FAIL);
                return;
            }
            if (mType == 0) filter.gaussian(mWidth, mask);
            else filter.mean(mWidth, mask);
            break;
        case 1: filter.laplacian(mask); break;
        case 2: filter.meanCurvature(mask); break;
        case 4: filter.offset(-mOffsetStep); break;
        case 5: ReplaceByLaplacian(*grid); break;
        default: break;
        }
    }

private:
    void ReplaceByLaplacian(const openvdb::FloatGrid& iGrid)
    {
        // The Laplacian of a level set without active voxels is an empty field
        // and is stored like any other; only a missing field keeps the
        // working model and fails.
        openvdb::FloatGrid::Ptr field = openvdb::tools::laplacian(iGrid, /*threaded=*/true);
        if (!field) {
            CheckHResult(E_FAIL);
            return;
        }
        ZelVolumeModel* next = new ZelVolumeModelImpl(field);
        mWorking->Release();
        mWorking = next;
    }

    ZelVolumeModel* mWorking;
    openvdb::FloatGrid::Ptr mMask;
    std::int32_t mWidth = 1;
    std::int32_t mType = 0;
    float mOffsetStep = 1.0f;
    bool mMaskSet = false;
};

ZelVolumeLevelSetFilter* ZelVolumeLevelSetFilter::Create(const ZelVolumeModel& iInput)
{
    return new ZelVolumeLevelSetFilterImpl(iInput);
}

ZelVolumeLevelSetFilter::ZelVolumeLevelSetFilter() = default;
ZelVolumeLevelSetFilter::ZelVolumeLevelSetFilter(const ZelVolumeLevelSetFilter& iOther) = default;
ZelVolumeLevelSetFilter::ZelVolumeLevelSetFilter(ZelVolumeLevelSetFilter&& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeLevelSetFilter::~ZelVolumeLevelSetFilter() = default;
