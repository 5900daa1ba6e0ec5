// ZelVolumeModelImpl: the library's volume model, holding one OpenVDB grid.
#pragma once

#include <volumemodeler/VolumeModel.h>

#include <openvdb/Grid.h>

/// Holds a shared pointer to one grid (possibly empty) and the exterior and
/// interior band widths, in voxels, that the mesh-to-volume operator recorded
/// (-1.0 when none were recorded). The grid is shared: a change made through a
/// pointer the accessors hand out changes the model.
class ZelVolumeModelImpl : public ZelVolumeModel {
public:
    explicit ZelVolumeModelImpl(openvdb::GridBase::Ptr iGrid);
    ZelVolumeModelImpl(openvdb::GridBase::Ptr iGrid, double iExterior, double iInterior);
    ~ZelVolumeModelImpl() override;

    /// A new model around a deep copy of the grid (tree, transform and
    /// metadata); its band widths are -1.0. A model without grid clones into
    /// a model without grid.
    ZelVolumeModel* Clone() const override;
    const ZelVolumeModelImpl* GetImpl() const override { return this; }
    ZelVolumeModelImpl* GetImpl() override { return this; }

    /// The grid pointer (shares the grid; empty when the model holds none).
    openvdb::GridBase::Ptr GetGrid() const { return mGrid; }
    void GetBandWidths(double& oExterior, double& oInterior) const
    {
        oExterior = mExterior;
        oInterior = mInterior;
    }

private:
    openvdb::GridBase::Ptr mGrid;
    double mExterior;
    double mInterior;
};
