/*
 * Estimates surface normals as one-sided gradients of a level set in a thin band around the
 * surface. A run visits the active input values in parallel and writes the gradients to a sparse
 * vector grid, which the operator base then hands out through its iterator. Values become result
 * records only when they are read.
 */
#include <volumemodeler/LocalProperties.h>

#include "analysis/CurvatureEngine.h"
#include "analysis/LocalPropertyOperator.h"

#include <openvdb/tools/ValueTransformer.h>

#include <cmath>

namespace {

// Writes the one-sided gradient at every active value within 1.0 model unit
// of the surface. Shared by all workers: only reads the input, through a read
// accessor of its own per call.
class OneSidedGradientOp {
public:
    explicit OneSidedGradientOp(const openvdb::FloatTree& iTree) : mTree(&iTree) {}

    void operator()(const openvdb::FloatTree::ValueOnCIter& iIter,
                    openvdb::tree::ValueAccessor<openvdb::Vec3fTree>& oOut) const
    {
        // A value of exactly 1.0 still passes. A voxel skipped here is never set in the output, so
        // it stays inactive and the result iterator does not visit it.
        if (std::abs(*iIter) > 1.0f) return;
        // An accessor caches the tree nodes it visits, so threads sharing this functor must not
        // share one.
        const FloatReadAccessor acc(*mTree);
        oOut.setValue(iIter.getCoord(), ComputeOneSidedGradient(iIter.getCoord(), acc));
    }

private:
    const openvdb::FloatTree* mTree;
};

struct NormalsPolicy {
    static openvdb::Vec3fGrid::Ptr Compute(const openvdb::FloatGrid& iInput)
    {
        // This grid keeps its default transform, because positions are later derived from the
        // input's voxel size.
        openvdb::Vec3fGrid::Ptr normals = openvdb::Vec3fGrid::create(openvdb::Vec3f(0.0f, 0.0f, 0.0f));
        const OneSidedGradientOp op(iInput.tree());
        // Workers fill separate trees that are merged by active state; each input value writes at
        // its own coordinate, so the merge meets no conflicts.
        openvdb::tools::transformValues(iInput.tree().cbeginValueOn(), *normals, op, /*threaded=*/true,
                                        /*shareOp=*/true, openvdb::MERGE_ACTIVE_STATES);
        return normals;
    }

    static ZelVolumeModelNormals::Result Convert(const openvdb::Coord& ijk, const openvdb::Vec3f& iValue,
                                                 double iVoxelSize)
    {
        ZelVolumeModelNormals::Result r;
        IndexToPosition(ijk, iVoxelSize, r.position);
        for (int a = 0; a < 3; ++a) r.normal[a] = static_cast<double>(iValue[a]);
        return r;
    }
};

class ZelVolumeModelNormalsImpl final : public LocalPropertyOperator<ZelVolumeModelNormals, NormalsPolicy> {
public:
    using LocalPropertyOperator::LocalPropertyOperator;
};

} // namespace

ZelVolumeModelNormals* ZelVolumeModelNormals::Create(const ZelVolumeModel& iModel)
{
    return new ZelVolumeModelNormalsImpl(iModel);
}

ZelVolumeModelNormals::ZelVolumeModelNormals() = default;
ZelVolumeModelNormals::ZelVolumeModelNormals(const ZelVolumeModelNormals& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeModelNormals::ZelVolumeModelNormals(ZelVolumeModelNormals&& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeModelNormals::~ZelVolumeModelNormals() = default;
