/*
 * Offers the principal curvatures and their directions near a level set as a sequence of result
 * records. The curvature engine does the computing over the whole grid at each run, while the
 * conversion to doubles and positions waits until the iterator is read.
 */
#include <volumemodeler/LocalProperties.h>

#include "analysis/CurvatureEngine.h"
#include "analysis/LocalPropertyOperator.h"

namespace {

struct PrincipalCurvaturesPolicy {
    static PrincipalCurvatureGrid::Ptr Compute(const openvdb::FloatGrid& iInput)
    {
        // A null grid from here makes the base report E_FAIL and keep its previous iterator.
        return ComputePrincipalCurvatureGrid(iInput, /*threaded=*/true);
    }

    static ZelVolumeModelPrincipalCurvatures::Result Convert(const openvdb::Coord& ijk,
                                                             const PrincipalCurvatureData& iValue,
                                                             double iVoxelSize)
    {
        ZelVolumeModelPrincipalCurvatures::Result r;
        // Positions come from the input grid's voxel size, not from a transform of the curvature
        // grid.
        IndexToPosition(ijk, iVoxelSize, r.position);
        r.k1 = static_cast<double>(iValue.k1);
        r.k2 = static_cast<double>(iValue.k2);
        const openvdb::Vec3f& d1 = iValue.direction1;
        const openvdb::Vec3f& d2 = iValue.direction2;
        // The directions are copied component by component with no scaling. The record's normal is
        // not passed on; it serves the planar-region detection.
        r.direction1.Set(d1.x(), d1.y(), d1.z());
        r.direction2.Set(d2.x(), d2.y(), d2.z());
        return r;
    }
};

class ZelVolumeModelPrincipalCurvaturesImpl final
    : public LocalPropertyOperator<ZelVolumeModelPrincipalCurvatures, PrincipalCurvaturesPolicy> {
public:
    using LocalPropertyOperator::LocalPropertyOperator;
};

} // namespace

ZelVolumeModelPrincipalCurvatures* ZelVolumeModelPrincipalCurvatures::Create(const ZelVolumeModel& iModel)
{
    return new ZelVolumeModelPrincipalCurvaturesImpl(iModel);
}

ZelVolumeModelPrincipalCurvatures::ZelVolumeModelPrincipalCurvatures() = default;
ZelVolumeModelPrincipalCurvatures::ZelVolumeModelPrincipalCurvatures(
    const ZelVolumeModelPrincipalCurvatures& iOther)
    : ZelVolumeOperator(iOther)
{
}
ZelVolumeModelPrincipalCurvatures::ZelVolumeModelPrincipalCurvatures(ZelVolumeModelPrincipalCurvatures&& iOther)
    : ZelVolumeOperator(iOther)
{
}
ZelVolumeModelPrincipalCurvatures::~ZelVolumeModelPrincipalCurvatures() = default;
