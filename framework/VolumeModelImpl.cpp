/*
 * Defines how models are built, destroyed and cloned. Constructors take over a shared grid
 * pointer, while Clone() makes an independent grid.
 */
#include "VolumeModelImpl.h"

#include <utility>

ZelVolumeModel::ZelVolumeModel() = default;
ZelVolumeModel::ZelVolumeModel(const ZelVolumeModel&) = default;
ZelVolumeModel::~ZelVolumeModel() = default;

ZelVolumeModelImpl::ZelVolumeModelImpl(openvdb::GridBase::Ptr iGrid)
    : mGrid(std::move(iGrid)), mExterior(-1.0), mInterior(-1.0)
{
}

ZelVolumeModelImpl::ZelVolumeModelImpl(openvdb::GridBase::Ptr iGrid, double iExterior, double iInterior)
    : mGrid(std::move(iGrid)), mExterior(iExterior), mInterior(iInterior)
{
}

ZelVolumeModelImpl::~ZelVolumeModelImpl() = default;

ZelVolumeModel* ZelVolumeModelImpl::Clone() const
{
    openvdb::GridBase::Ptr copy;
    // Without a grid the copy stays empty, as deepCopyGrid() needs an object to be called on.
    if (mGrid) copy = mGrid->deepCopyGrid();
    return new ZelVolumeModelImpl(std::move(copy));
}
