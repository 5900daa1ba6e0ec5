// Small level sets for the curvature and local-property tests.
#pragma once

#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>

#include <cstdlib>

namespace fixtures {

/// The field value(i, j, k) = k * h with voxel size h: the signed distance to
/// the plane z = 0. Active where |i|, |j| <= iHalfExtent and |k| <= iBand;
/// values are also stored (inactive) two voxels further out on every side, so
/// that every active voxel's stencil reads exact distances.
inline openvdb::FloatGrid::Ptr Plane(double iVoxelSize, int iBand = 3, int iHalfExtent = 4)
{
    const float h = static_cast<float>(iVoxelSize);
    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(static_cast<float>(iBand + 3) * h);
    grid->setTransform(openvdb::math::Transform::createLinearTransform(iVoxelSize));
    auto acc = grid->getAccessor();
    const int e = iHalfExtent + 2, b = iBand + 2;
    for (int i = -e; i <= e; ++i)
        for (int j = -e; j <= e; ++j)
            for (int k = -b; k <= b; ++k) {
                const openvdb::Coord ijk(i, j, k);
                const bool active = std::abs(i) <= iHalfExtent && std::abs(j) <= iHalfExtent && std::abs(k) <= iBand;
                if (active) acc.setValueOn(ijk, static_cast<float>(k) * h);
                else acc.setValueOff(ijk, static_cast<float>(k) * h);
            }
    return grid;
}

/// OpenVDB's narrow-band sphere level set centred at the origin.
inline openvdb::FloatGrid::Ptr Sphere(float iRadius, float iVoxelSize, float iHalfWidth = 4.0f)
{
    return openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(iRadius, openvdb::Vec3f(0.0f), iVoxelSize,
                                                                   iHalfWidth);
}

/// A spherical cavity: the sphere's field negated (negative outside the ball).
inline openvdb::FloatGrid::Ptr HollowSphere(float iRadius, float iVoxelSize, float iHalfWidth = 4.0f)
{
    openvdb::FloatGrid::Ptr grid = Sphere(iRadius, iVoxelSize, iHalfWidth);
    for (auto it = grid->tree().beginValueAll(); it; ++it) it.setValue(-*it);
    return grid;
}

} // namespace fixtures
