/*
 * The accessors share one null check and then use gridPtrCast(), which compares the grid's type
 * before it casts.
 */
#include "GridAccessors.h"

#include "VolumeModelImpl.h"

#include <stdexcept>

namespace {
// A template, so that const and non-const implementation pointers share the check and each keeps
// its constness.
template <typename ImplT>
ImplT& RequireImpl(ImplT* iImpl)
{
    if (!iImpl) throw std::invalid_argument("Null ZelVolumeModelImpl.");
    return *iImpl;
}
} // namespace

openvdb::FloatGrid::Ptr GetFloatGrid(ZelVolumeModel& iModel)
{
    return openvdb::gridPtrCast<openvdb::FloatGrid>(RequireImpl(iModel.GetImpl()).GetGrid());
}

openvdb::FloatGrid::ConstPtr GetFloatGrid(const ZelVolumeModel& iModel)
{
    return openvdb::gridPtrCast<openvdb::FloatGrid>(RequireImpl(iModel.GetImpl()).GetGrid());
}

openvdb::BoolGrid::Ptr GetBoolGrid(const ZelVolumeModel& iModel)
{
    return openvdb::gridPtrCast<openvdb::BoolGrid>(RequireImpl(iModel.GetImpl()).GetGrid());
}
