#include "modelling/mesh/FeatureMaskEngine.h"

#include <openvdb/tools/GridOperators.h>
#include <openvdb/tools/ValueTransformer.h>

namespace {

// Threshold test applied to each active value of the curvature grid; one
// instance is shared by all worker threads, so it is only read.
struct Curvature {
    double threshold;

    void operator()(const openvdb::FloatGrid::ValueOnCIter& iIter,
                    openvdb::BoolGrid::Accessor& ioMask) const
    {
        if (!iIter.isVoxelValue()) return;
        // NaN compares false and so marks nothing.
        if (static_cast<double>(*iIter) > threshold) ioMask.setValue(iIter.getCoord(), true);
    }
};

} // namespace

FeatureMaskEngine::FeatureMaskEngine(openvdb::FloatGrid::ConstPtr iInput)
    : mInput(std::move(iInput)), mMask(openvdb::BoolGrid::create(false))
{
}

void FeatureMaskEngine::Compute()
{
    if (!mComputed) {
        mCurvature = openvdb::tools::meanCurvature(*mInput, /*threaded=*/true);
        mComputed = true;
    }
    const Curvature test{threshold};
    openvdb::tools::transformValues(mCurvature->cbeginValueOn(), *mMask, test,
                                    /*threaded=*/true, /*shareOp=*/true, openvdb::MERGE_ACTIVE_STATES);
    mMask->setTransform(mInput->transform().copy());
}

openvdb::GridBase::Ptr FeatureMaskEngine::GetMask() const
{
    return mMask->copyGrid();
}
