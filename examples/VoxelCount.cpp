/*
 * Takes the count straight from the OpenVDB grid behind the model, once both pointers are checked.
 */
#include "VoxelCount.h"

#include "framework/VolumeModelImpl.h"

std::uint64_t ActiveVoxelCount(const ZelVolumeModel& iModel)
{
    const ZelVolumeModelImpl* impl = iModel.GetImpl();
    if (!impl || !impl->GetGrid()) return 0;
    return impl->GetGrid()->activeVoxelCount();
}
