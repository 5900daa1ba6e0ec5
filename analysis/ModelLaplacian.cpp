#include <volumemodeler/LocalProperties.h>

#include "analysis/LocalPropertyOperator.h"

#include <openvdb/tools/GridOperators.h>

namespace {

struct LaplacianConverter {
    static ZelVolumeModelLaplacian::Result Convert(const openvdb::Coord& ijk, float iValue, double iVoxelSize)
    {
        ZelVolumeModelLaplacian::Result r;
        IndexToPosition(ijk, iVoxelSize, r.position);
        r.laplacian = static_cast<double>(iValue);
        return r;
    }
};

class ZelVolumeModelLaplacianImpl final : public LocalPropertyOperator<ZelVolumeModelLaplacian> {
public:
    using LocalPropertyOperator::LocalPropertyOperator;

protected:
    void RunImpl() override
    {
        const openvdb::FloatGrid* input = InputOrFail();
        if (!input) return;
        // OpenVDB gives no grid for a transform whose map it does not handle.
        StoreResults<LaplacianConverter>(openvdb::tools::laplacian(*input, /*threaded=*/true));
    }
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
