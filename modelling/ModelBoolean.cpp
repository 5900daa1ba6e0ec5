#include <volumemodeler/ModelBoolean.h>

#include "framework/GridAccessors.h"
#include "framework/VolumeModelImpl.h"
#include "modelling/WorkBudget.h"

#include <openvdb/tools/Composite.h>
#include <openvdb/tools/GridTransformer.h>
#include <openvdb/util/NullInterrupter.h>

#include <cstdint>

// Definitions of the in-class constants, so that a host can take their address
// or bind them to a const reference.
const int ZelVolumeModelBoolean::unite;
const int ZelVolumeModelBoolean::subtract;
const int ZelVolumeModelBoolean::intersect;

namespace {

class ZelVolumeModelBooleanImpl final : public ZelVolumeModelBoolean {
public:
    ZelVolumeModelBooleanImpl(const ZelVolumeModel& iA, const ZelVolumeModel& iB)
        : mA(GetFloatGrid(iA)), mB(GetFloatGrid(iB))
    {
        if (mA) mWorking = mA->deepCopy();
    }

    ~ZelVolumeModelBooleanImpl() override
    {
        if (mResult) mResult->Release();
    }

    void SetOperation(int iOperation) override { mOperation = iOperation; }
    ZelVolumeModel* GetResult() const override { return mResult; }

protected:
    void RunImpl() override
    {
        // Exactly 1, 2 and 3 pass: 0 and negative values wrap to large ones
        // in unsigned arithmetic (signed, the lowest int minus 1 overflows).
        if (static_cast<std::uint32_t>(mOperation) - 1u > 2u || !mWorking || !mB) {
            CheckHResult(E_FAIL);
            return;
        }

        // B in A's index space. The copy starts from an empty tree: the
        // resampler writes into the tree it is given, so starting from a copy
        // of B's voxels would keep them beside the resampled ones.
        openvdb::FloatGrid::Ptr second = mB->copyWithNewTree();
        second->setTransform(mWorking->transformPtr());
        // A level set resampled onto a finer transform keeps its band's width
        // in model units: in A's voxels the band can hold far more voxels
        // than either operand.
        const BudgetReservation hold(ResampleToMatchBytes(*mB, mWorking->transform()));
        openvdb::util::NullInterrupter interrupter;
        openvdb::tools::resampleToMatch<openvdb::tools::BoxSampler>(*mB, *second, interrupter);

        // The CSG operations validate both backgrounds before touching the
        // working grid, so a failure leaves it as it was. They consume B's copy.
        if (mOperation == unite) {
            openvdb::tools::csgUnion(*mWorking, *second, true);
        } else if (mOperation == subtract) {
            openvdb::tools::csgDifference(*mWorking, *second, true);
        } else {
            openvdb::tools::csgIntersection(*mWorking, *second, true);
        }

        ZelVolumeModel* result = new ZelVolumeModelImpl(mWorking);
        if (mResult) mResult->Release();
        mResult = result;
    }

private:
    openvdb::FloatGrid::ConstPtr mA;
    openvdb::FloatGrid::ConstPtr mB;
    ZelVolumeModel* mResult = nullptr;
    openvdb::FloatGrid::Ptr mWorking;
    std::int32_t mOperation = 0;
};

} // namespace

ZelVolumeModelBoolean* ZelVolumeModelBoolean::Create(const ZelVolumeModel& iA, const ZelVolumeModel& iB)
{
    return new ZelVolumeModelBooleanImpl(iA, iB);
}

ZelVolumeModelBoolean::ZelVolumeModelBoolean() = default;
ZelVolumeModelBoolean::ZelVolumeModelBoolean(const ZelVolumeModelBoolean& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeModelBoolean::ZelVolumeModelBoolean(ZelVolumeModelBoolean&& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeModelBoolean::~ZelVolumeModelBoolean() = default;
