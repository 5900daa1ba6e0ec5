// Small level-set fixtures shared by the modelling tests.
#pragma once

#include <framework/GridAccessors.h>
#include <framework/VolumeModelImpl.h>
#include "support/ModelWithoutImpl.h"

#include <openvdb/tools/LevelSetSphere.h>

#include <cmath>
#include <limits>

namespace testutil {

/// A model around a level-set sphere at the origin (radius and voxel size in
/// model units, band of 3 voxels each side).
inline ZelVolumeModelImpl* SphereModel(float iRadius, float iVoxelSize)
{
    return new ZelVolumeModelImpl(
        openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(iRadius, openvdb::Vec3f(0.0f), iVoxelSize));
}

/// The surface's distance from the origin along +x, in model units: the first
/// sign change of the values along the x axis, linearly interpolated.
inline double SurfaceAlongX(const openvdb::FloatGrid& iGrid)
{
    auto acc = iGrid.getConstAccessor();
    const double h = iGrid.voxelSize()[0];
    for (int i = 0; i < 100000; ++i) {
        const double a = acc.getValue(openvdb::Coord(i, 0, 0));
        const double b = acc.getValue(openvdb::Coord(i + 1, 0, 0));
        if (a <= 0.0 && b > 0.0) return (i + a / (a - b)) * h;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

/// True when both grids have the same active voxels with the same values.
inline bool SameActiveValues(const openvdb::FloatGrid& iA, const openvdb::FloatGrid& iB)
{
    if (iA.activeVoxelCount() != iB.activeVoxelCount()) return false;
    auto b = iB.getConstAccessor();
    for (auto it = iA.cbeginValueOn(); it; ++it) {
        float v = 0.0f;
        if (!b.probeValue(it.getCoord(), v) || v != *it) return false;
    }
    return true;
}

} // namespace testutil
