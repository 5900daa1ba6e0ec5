/*
 * Unites the float grids of a caller's list of models into one new model. A run deep-copies the
 * first grid as accumulator and merges a copy of each further grid into it, so the input grids
 * stay unchanged. The list is held by pointer and emptied on success, so it must outlive the runs.
 */
#include <volumemodeler/ModelBoolean.h>

#include "framework/GridAccessors.h"
#include "framework/VolumeModelImpl.h"

#include <openvdb/tools/Composite.h>

#include <stdexcept>

namespace {

// Element iPosition's float grid; a null element or a grid of another type
// fails the run.
openvdb::FloatGrid::ConstPtr RequireFloatGrid(const ZelListPtrZelVolumeModel& iModels, int iPosition)
{
    // Positions start at 1, as the caller's loop up to and including Size() shows.
    const ZelVolumeModel* model = iModels[iPosition];
    if (!model) throw std::invalid_argument("Null model in the list.");
    openvdb::FloatGrid::ConstPtr grid = GetFloatGrid(*model);
    if (!grid) throw std::invalid_argument("Model without float grid in the list.");
    return grid;
}

class ZelVolumeManyBooleansImpl final : public ZelVolumeManyBooleans {
public:
    explicit ZelVolumeManyBooleansImpl(ZelListPtrZelVolumeModel& iModels) : mModels(&iModels) {}

    ~ZelVolumeManyBooleansImpl() override
    {
        if (mResult) mResult->Release();
    }

    ZelVolumeModel* GetResult() const override { return mResult; }

protected:
    void RunImpl() override
    {
        ZelListPtrZelVolumeModel& models = *mModels;
        // An empty list, which is also what a successful run leaves behind, records the failure
        // and keeps the earlier result.
        if (models.Size() == 0) {
            CheckHResult(E_FAIL);
            return;
        }
        // Grids are combined index by index; each copy is consumed by its
        // union before the next one is made.
        openvdb::FloatGrid::Ptr accumulator = RequireFloatGrid(models, 1)->deepCopy();
        // With a single model the loop does not run and the result is a plain copy of its grid.
        for (int i = 2; i <= models.Size(); ++i) {
            openvdb::FloatGrid::Ptr copy = RequireFloatGrid(models, i)->deepCopy();
            openvdb::tools::csgUnion(*accumulator, *copy, true);
        }
        ZelVolumeModel* result = new ZelVolumeModelImpl(accumulator);
        // Emptied only after every union has succeeded: a null element at position 3 throws before
        // this, leaving both the list and the previous result as they were.
        models.RemoveAll(ZelCollec::KeepMemory);
        if (mResult) mResult->Release();
        mResult = result;
    }

private:
    ZelListPtrZelVolumeModel* mModels;
    ZelVolumeModel* mResult = nullptr;
};

} // namespace

ZelVolumeManyBooleans* ZelVolumeManyBooleans::Create(ZelListPtrZelVolumeModel& iModels)
{
    return new ZelVolumeManyBooleansImpl(iModels);
}

ZelVolumeManyBooleans::ZelVolumeManyBooleans() = default;
ZelVolumeManyBooleans::ZelVolumeManyBooleans(const ZelVolumeManyBooleans& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeManyBooleans::ZelVolumeManyBooleans(ZelVolumeManyBooleans&& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeManyBooleans::~ZelVolumeManyBooleans() = default;
