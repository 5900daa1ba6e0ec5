/*
 * Runs a feature-mask engine over the float grid of a volume model and wraps the resulting mask in
 * a new model. Create stores just the model's address, so each run fetches the grid afresh and
 * uses the threshold set by then. A run that fails leaves the earlier result in place.
 */
#include <volumemodeler/FeatureMask.h>

#include "framework/VolumeModelImpl.h"
#include "modelling/mesh/FeatureMaskEngine.h"

#include <openvdb/openvdb.h>

#include <stdexcept>

namespace {

class ZelVolumeModelGetFeatureMaskImpl final : public ZelVolumeModelGetFeatureMask {
public:
    explicit ZelVolumeModelGetFeatureMaskImpl(ZelVolumeModel& iModel) : mInput(&iModel) {}
    ~ZelVolumeModelGetFeatureMaskImpl() override
    {
        if (mResult) mResult->Release();
    }

    void SetCurvatureThreshold(double iThreshold) override { mThreshold = iThreshold; }
    // Null until a run succeeds. No reference is added for the caller: the next successful run or
    // the destructor releases the one held here.
    ZelVolumeModel* GetResult() override { return mResult; }

protected:
    void RunImpl() override
    {
        ZelVolumeModelImpl* impl = mInput->GetImpl();
        if (!impl) throw std::invalid_argument("Null ZelVolumeModelImpl.");
        openvdb::FloatGrid::Ptr grid = openvdb::gridPtrCast<openvdb::FloatGrid>(impl->GetGrid());
        // The cast gives null for a grid that is not a float grid; that is reported as E_FAIL,
        // whereas a missing implementation throws.
        if (!grid) {
            CheckHResult(E_FAIL);
            return;
        }

        openvdb::GridBase::Ptr mask;
        {
            FeatureMaskEngine engine(grid);
            engine.threshold = mThreshold;
            engine.Compute();
            mask = engine.GetMask();
        }
        ZelVolumeModel* result = new ZelVolumeModelImpl(mask);
        // Released only after the new model exists, so an exception above keeps the old result
        // valid.
        if (mResult) mResult->Release();
        mResult = result;
    }

private:
    ZelVolumeModel* mInput; // borrowed: no reference held
    double mThreshold = -1.0;
    ZelVolumeModel* mResult = nullptr;
};

} // namespace

ZelVolumeModelGetFeatureMask* ZelVolumeModelGetFeatureMask::Create(ZelVolumeModel& iModel)
{
    return new ZelVolumeModelGetFeatureMaskImpl(iModel);
}

ZelVolumeModelGetFeatureMask::ZelVolumeModelGetFeatureMask() = default;
ZelVolumeModelGetFeatureMask::ZelVolumeModelGetFeatureMask(const ZelVolumeModelGetFeatureMask& iOther)
    : ZelVolumeOperator(iOther)
{
}
ZelVolumeModelGetFeatureMask::ZelVolumeModelGetFeatureMask(ZelVolumeModelGetFeatureMask&& iOther)
    : ZelVolumeOperator(iOther)
{
}
ZelVolumeModelGetFeatureMask::~ZelVolumeModelGetFeatureMask() = default;
