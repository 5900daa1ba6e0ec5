#include <volumemodeler/RayFire.h>

#include "framework/GridAccessors.h"
#include "framework/VolumeModelImpl.h"

#include <cstdint>

class ZelVolumeModelTopologicalIntersectionImpl final : public ZelVolumeModelTopologicalIntersection {
public:
    ZelVolumeModelTopologicalIntersectionImpl() = default;

    ~ZelVolumeModelTopologicalIntersectionImpl() override
    {
        if (mResult) mResult->Release();
    }

    // Read after construction, so that Create can release the operator when
    // an accessor throws.
    void Capture(const ZelVolumeModel& iA, const ZelVolumeModel& iB)
    {
        mA = GetFloatGrid(iA);
        mB = GetFloatGrid(iB);
    }

    ZelVolumeModel* GetResult() const override { return mResult; }

protected:
    void RunImpl() override
    {
        if (!mA || !mB) {
            CheckHResult(E_FAIL);
            return;
        }
        // The smaller grid is copied (B on a tie); the comparison is made on
        // the low 32 bits of the counts.
        const auto nA = static_cast<std::int32_t>(mA->activeVoxelCount());
        const auto nB = static_cast<std::int32_t>(mB->activeVoxelCount());
        const bool copyA = nA < nB;
        openvdb::FloatGrid::Ptr copy = copyA ? mA->deepCopy() : mB->deepCopy();
        const openvdb::FloatGrid& other = copyA ? *mB : *mA;
        copy->tree().topologyIntersection(other.tree());
        if (!copyA) {
            // Active values, voxels and tiles, take A's value; a tile still
            // active lies inside an active tile of A, so one lookup suffices.
            openvdb::FloatGrid::ConstAccessor a = mA->getConstAccessor();
            for (auto it = copy->tree().beginValueOn(); it; ++it) it.setValue(a.getValue(it.getCoord()));
        }
        ZelVolumeModel* next = new ZelVolumeModelImpl(copy);
        if (mResult) mResult->Release();
        mResult = next;
    }

private:
    ZelVolumeModel* mResult = nullptr;
    openvdb::FloatGrid::ConstPtr mA;
    openvdb::FloatGrid::ConstPtr mB;
};

ZelVolumeModelTopologicalIntersection* ZelVolumeModelTopologicalIntersection::Create(const ZelVolumeModel& iA,
                                                                                    const ZelVolumeModel& iB)
{
    auto* op = new ZelVolumeModelTopologicalIntersectionImpl;
    try {
        op->Capture(iA, iB);
    } catch (...) {
        op->Release();
        throw;
    }
    return op;
}

ZelVolumeModelTopologicalIntersection::ZelVolumeModelTopologicalIntersection() = default;
ZelVolumeModelTopologicalIntersection::ZelVolumeModelTopologicalIntersection(
    const ZelVolumeModelTopologicalIntersection& iOther) = default;
ZelVolumeModelTopologicalIntersection::ZelVolumeModelTopologicalIntersection(
    ZelVolumeModelTopologicalIntersection&& iOther)
    : ZelVolumeOperator(iOther)
{
}
ZelVolumeModelTopologicalIntersection::~ZelVolumeModelTopologicalIntersection() = default;
