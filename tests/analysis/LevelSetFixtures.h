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

/// The signed distance to an infinite cylinder of radius iRadius around the
/// axis through the origin along iAxis (a unit vector), voxel size iVoxelSize.
/// Active within iBand voxels of the surface and iHalfExtent voxels of the
/// origin on every axis; values are stored three voxels further out.
inline openvdb::FloatGrid::Ptr Cylinder(float iRadius, const openvdb::Vec3d& iAxis, float iVoxelSize, int iHalfExtent,
                                        float iBand = 3.0f)
{
    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(iBand * iVoxelSize);
    grid->setTransform(openvdb::math::Transform::createLinearTransform(iVoxelSize));
    auto acc = grid->getAccessor();
    const int e = iHalfExtent + 3;
    for (int i = -e; i <= e; ++i)
        for (int j = -e; j <= e; ++j)
            for (int k = -e; k <= e; ++k) {
                const openvdb::Vec3d p = grid->indexToWorld(openvdb::Coord(i, j, k));
                const double d = (p - iAxis * p.dot(iAxis)).length() - iRadius;
                if (std::abs(d) > (iBand + 3.0) * iVoxelSize) continue;
                const bool active = std::abs(d) <= iBand * iVoxelSize && std::abs(i) <= iHalfExtent &&
                                    std::abs(j) <= iHalfExtent && std::abs(k) <= iHalfExtent;
                if (active) acc.setValueOn(openvdb::Coord(i, j, k), static_cast<float>(d));
                else acc.setValueOff(openvdb::Coord(i, j, k), static_cast<float>(d));
            }
    return grid;
}

} // namespace fixtures
