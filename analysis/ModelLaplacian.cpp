/*
 * Computes the Laplacian of a model's float grid and offers it as a sequence of positions and
 * values. The operator base holds the input grid from Create on, calls the policy's Compute at
 * each run and its Convert whenever a value is read from the iterator.
 */
#include <volumemodeler/LocalProperties.h>

#include "analysis/LocalPropertyOperator.h"

#include <openvdb/tools/GridOperators.h>

namespace {

struct LaplacianPolicy {
    /// OpenVDB's Laplacian; no grid for a transform whose map it does not handle.
    static openvdb::FloatGrid::Ptr Compute(const openvdb::FloatGrid& iInput)
    {
        return openvdb::tools::laplacian(iInput, /*threaded=*/true);
    }

    static ZelVolumeModelLaplacian::Result Convert(const openvdb::Coord& ijk, float iValue, double iVoxelSize)
    {
        ZelVolumeModelLaplacian::Result r;
        // Voxel (2, -1, 0) at voxel size 0.5 gives (1.0, -0.5, 0.0); a translation in the grid's
        // transform does not enter.
        IndexToPosition(ijk, iVoxelSize, r.position);
        r.laplacian = static_cast<double>(iValue);
        return r;
    }
};

class ZelVolumeModelLaplacianImpl final : public LocalPropertyOperator<ZelVolumeModelLaplacian, LaplacianPolicy> {
public:
    using LocalPropertyOperator::LocalPropertyOperator;
};

} // namespace

ZelVolumeModelLaplacian* ZelVolumeModelLaplacian::Create(const ZelVolumeModel& iModel)
{
    return new ZelVolumeModelLaplacianImpl(iModel);
}

ZelVolumeModelLaplacian::ZelVolumeModelLaplacian() = default;
ZelVolumeModelLaplacian::ZelVolumeModelLaplacian(const ZelVolumeModelLaplacian& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeModelLaplacian::ZelVolumeModelLaplacian(ZelVolumeModelLaplacian&& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeModelLaplacian::~ZelVolumeModelLaplacian() = default;
