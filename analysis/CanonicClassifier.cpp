#include "analysis/CanonicClassifierImpl.h"

#include "analysis/CurvatureEngine.h"
#include "framework/GridAccessors.h"
#include "framework/VolumeModelImpl.h"

#include <stdexcept>

ZelVolumeCanonicClassifier* ZelVolumeCanonicClassifier::Create(const ZelVolumeModel& iModel)
{
    return new ZelVolumeCanonicClassifierImpl(iModel);
}

ZelVolumeCanonicClassifier::ZelVolumeCanonicClassifier() = default;
ZelVolumeCanonicClassifier::ZelVolumeCanonicClassifier(const ZelVolumeCanonicClassifier& iOther)
    : ZelVolumeOperator(iOther)
{
}
ZelVolumeCanonicClassifier::ZelVolumeCanonicClassifier(ZelVolumeCanonicClassifier&& iOther)
    : ZelVolumeOperator(iOther)
{
}
ZelVolumeCanonicClassifier::~ZelVolumeCanonicClassifier() = default;

ZelVolumeCanonicClassifierImpl::ZelVolumeCanonicClassifierImpl(const ZelVolumeModel& iModel)
    : mInput(GetFloatGrid(iModel)), mSettings{0.04, 0.0349066, 2, 5000}
{
    // A model without a float grid leaves the grids empty; the run fails then.
    if (!mInput) return;
    mWorkingCopy = openvdb::gridPtrCast<openvdb::FloatGrid>(mInput->deepCopyGrid());
    mClassGrid = openvdb::FloatGrid::create(1.0f);
    mClassGrid->setTransform(mInput->transform().copy());
}

ZelVolumeCanonicClassifierImpl::~ZelVolumeCanonicClassifierImpl()
{
    for (int i = 1; i <= mResults.Size(); ++i) {
        if (mResults[i]) mResults[i]->Release();
    }
}

void ZelVolumeCanonicClassifierImpl::GetResults(ZelListPtrZelVolumeModel& oList)
{
    oList.RemoveAll(static_cast<ZelCollec::MemoryHandling>(1));
    for (int i = 1; i <= mResults.Size(); ++i)
        oList.Append(mResults[i]);
}

void ZelVolumeCanonicClassifierImpl::DetectPlanarRegions()
{
    ::DetectPlanarRegions(*mCurvature, *mInput, *mClassGrid, mSettings, mMasks);
}

void ZelVolumeCanonicClassifierImpl::RunImpl()
{
    if (!mInput || !mWorkingCopy || !mClassGrid) {
        CheckHResult(E_FAIL);
        return;
    }
    mCurvature = ComputePrincipalCurvatureGrid(*mWorkingCopy, /*threaded=*/false);
    DetectPlanarRegions();

    // One result model per mask: wrap the masks that have none yet (those of
    // this run, and those a failed earlier run left unwrapped). Earlier models
    // stay: the host may hold pointers to them.
    for (std::size_t i = static_cast<std::size_t>(mResults.Size()); i < mMasks.size(); ++i) {
        ZelVolumeModel* model = new ZelVolumeModelImpl(mMasks[i]);
        try {
            mResults.Append(model);
        } catch (...) {
            model->Release();
            throw;
        }
    }
}
