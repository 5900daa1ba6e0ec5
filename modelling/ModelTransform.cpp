/*
 * Resamples a captured float grid through a host transformation and wraps the output as a new
 * volume model. Create builds the operator and captures the grid; SetInterpolation must precede
 * the run it is meant to affect. Each run starts again from the captured input, so repeated runs
 * do not compound the transformation.
 */
#include <volumemodeler/ModelTransform.h>

#include "framework/GridAccessors.h"
#include "framework/VolumeModelImpl.h"
#include "modelling/TransformFloatGrid.h"
#include "modelling/WorkBudget.h"

#include <host/Math.h>

#include <cstdint>

// Definitions of the class constants, so that they have an address (bound to
// references) besides their use as constant expressions.
const int ZelVolumeModelTransform::default_interpolation;
const int ZelVolumeModelTransform::nearest_nbr_interpolation;
const int ZelVolumeModelTransform::trilinear_interpolation;
const int ZelVolumeModelTransform::triquadratic_interpolation;

class ZelVolumeModelTransformImpl final : public ZelVolumeModelTransform {
public:
    explicit ZelVolumeModelTransformImpl(const ZelMathTransformation& iTransformation)
        : mTransformation(iTransformation)
    {
    }

    ~ZelVolumeModelTransformImpl() override
    {
        if (mResult) mResult->Release();
    }

    // Kept out of the constructor so that Create can release the operator when reading the grid
    // throws.
    void Capture(const ZelVolumeModel& iModel) { mInput = GetFloatGrid(iModel); }

    // Adds no reference: a caller that keeps the model past the next successful run or the
    // operator's life needs its own.
    ZelVolumeModel* GetResult() const override { return mResult; }
    // Codes 0 and 1 sample the nearest voxel, 2 is trilinear, 3 quadratic; with another code the
    // run yields an empty grid.
    void SetInterpolation(int iCode) override { mInterpolation = iCode; }

protected:
    void RunImpl() override
    {
        if (!mInput) {
            CheckHResult(E_FAIL);
            return;
        }
        // A scale grows the band in every direction: the output can hold far
        // more voxels than the input.
        const int radius = SamplerRadius(mInterpolation);
        // Doubling all three axes gives about 8 output voxels per input voxel. A negative radius
        // means nothing is resampled, so nothing is reserved.
        const BudgetReservation hold(
            radius < 0 ? 0.0 : TransformBytes(*mInput, IndexSpaceMap(*mInput, mTransformation), radius));
        // Built aside: a failure keeps the previous output and result.
        openvdb::FloatGrid::Ptr output = TransformFloatGrid(mInput, mTransformation, mInterpolation);
        // Zero tolerance collapses only nodes of identical values and states, so no sample
        // changes.
        output->tree().prune(0.0f);
        ZelVolumeModel* next = new ZelVolumeModelImpl(output);
        mOutput = output;
        if (mResult) mResult->Release();
        mResult = next;
    }

private:
    ZelMathTransformation mTransformation;
    openvdb::FloatGrid::ConstPtr mInput;
    openvdb::FloatGrid::Ptr mOutput;
    ZelVolumeModel* mResult = nullptr;
    std::int32_t mInterpolation = 0;
};

ZelVolumeModelTransform* ZelVolumeModelTransform::Create(const ZelMathTransformation& iTransformation,
                                                         const ZelVolumeModel& iModel)
{
    auto* op = new ZelVolumeModelTransformImpl(iTransformation);
    try {
        op->Capture(iModel);
    } catch (...) {
        op->Release();
        throw;
    }
    return op;
}

ZelVolumeModelTransform::ZelVolumeModelTransform() = default;
ZelVolumeModelTransform::ZelVolumeModelTransform(const ZelVolumeModelTransform& iOther) = default;
ZelVolumeModelTransform::~ZelVolumeModelTransform() = default;
