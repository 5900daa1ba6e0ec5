// Volume models for the shape-analysis tests.
#pragma once

#include <volumemodeler/VolumeModel.h>

#include "framework/VolumeModelImpl.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/SignedFloodFill.h>

#include <algorithm>
#include <cmath>

/// A host-side model that hands out the library model it wraps, or no
/// implementation at all while iMissing is set.
class SwitchableModel : public ZelVolumeModel {
public:
    explicit SwitchableModel(openvdb::GridBase::Ptr iGrid) : mInner(new ZelVolumeModelImpl(iGrid)) {}
    ~SwitchableModel() override { mInner->Release(); }

    ZelVolumeModel* Clone() const override { return mInner->Clone(); }
    const ZelVolumeModelImpl* GetImpl() const override { return missing ? nullptr : mInner; }
    ZelVolumeModelImpl* GetImpl() override { return missing ? nullptr : mInner; }

    bool missing = false;

private:
    ZelVolumeModelImpl* mInner;
};

/// Releases a counted object at scope exit.
template <typename T> struct Owned {
    T* p;
    explicit Owned(T* iP) : p(iP) {}
    Owned(const Owned&) = delete;
    ~Owned()
    {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    T& operator*() const { return *p; }
};

/// The exact signed distance to the axis-aligned box with corners -iHalf and
/// +iHalf (model units), as a level set of voxel size iVoxel holding the
/// voxels within 3 voxels of the surface (background 3 voxels, negative inside).
inline openvdb::FloatGrid::Ptr BoxLevelSet(const openvdb::Vec3d& iHalf, double iVoxel)
{
    const float band = static_cast<float>(3.0 * iVoxel);
    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(band);
    grid->setTransform(openvdb::math::Transform::createLinearTransform(iVoxel));
    grid->setGridClass(openvdb::GRID_LEVEL_SET);
    openvdb::FloatGrid::Accessor acc = grid->getAccessor();
    const openvdb::Coord hi(static_cast<int>(std::ceil(iHalf.x() / iVoxel)) + 4,
                            static_cast<int>(std::ceil(iHalf.y() / iVoxel)) + 4,
                            static_cast<int>(std::ceil(iHalf.z() / iVoxel)) + 4);
    for (int i = -hi.x(); i <= hi.x(); ++i)
        for (int j = -hi.y(); j <= hi.y(); ++j)
            for (int k = -hi.z(); k <= hi.z(); ++k) {
                const openvdb::Vec3d q(std::abs(i * iVoxel) - iHalf.x(), std::abs(j * iVoxel) - iHalf.y(),
                                       std::abs(k * iVoxel) - iHalf.z());
                const openvdb::Vec3d outside(std::max(q.x(), 0.0), std::max(q.y(), 0.0), std::max(q.z(), 0.0));
                const double d = outside.length() + std::min(std::max(q.x(), std::max(q.y(), q.z())), 0.0);
                if (std::abs(d) <= 1.0001 * band) acc.setValue(openvdb::Coord(i, j, k), static_cast<float>(d));
            }
    openvdb::tools::signedFloodFill(grid->tree());
    return grid;
}
