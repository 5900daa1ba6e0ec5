// Planar-region detection: flat voxels of a level set grouped by normal
// direction and cut into thin slabs, each large slab a Boolean mask.
#pragma once

#include "analysis/PrincipalCurvatureData.h"

#include <openvdb/openvdb.h>

#include <cstdint>
#include <vector>

/// The four settings of the detection.
struct PlanarRegionSettings {
    /// Both principal curvatures of a flat voxel are below this in magnitude
    /// (strictly), in inverse model units.
    double curvatureTolerance;
    /// A voxel joins the first group whose direction (or its opposite) lies
    /// within this chord length of its normal (strictly; about radians).
    double angleTolerance;
    /// Largest offset, in voxels along the group direction, between the first
    /// member of a slab and any other member.
    std::int32_t slabThickness;
    /// Least number of voxels of a direction group and of a slab.
    std::int32_t minVoxelCount;
};

/// Finds the planar regions of a level set.
///
/// A voxel of iCurvature is flat when it is a voxel (not a tile), lies within
/// 0.5 model units of the surface (|iInput value| <= 0.5), is unclaimed in
/// ioClass (value 1.0, the background) and both its principal curvatures are
/// smaller in magnitude than the curvature tolerance. Flat voxels are grouped
/// by normal direction in value-iteration order (opposite normals share a
/// group); every group of at least the minimum voxel count is cut into slabs
/// across its direction, and every slab of at least that count becomes a new
/// BoolGrid (background false, true and active at the slab's voxels, a copy of
/// iInput's transform) appended to ioMasks; its voxels are claimed in ioClass
/// (active 0.0), so that no later call uses them again. All grids share
/// iInput's index space. The filter runs on oneTBB workers; grouping and
/// cutting are serial, and their cost grows with flat voxels times groups.
/// Exceptions of OpenVDB and std::bad_alloc propagate; masks already appended
/// and claims already made then stay.
void DetectPlanarRegions(const PrincipalCurvatureGrid& iCurvature, const openvdb::FloatGrid& iInput,
                         openvdb::FloatGrid& ioClass, const PlanarRegionSettings& iSettings,
                         std::vector<openvdb::GridBase::Ptr>& ioMasks);

/// Voxels grouped by the direction of their normals. A group's direction is
/// the normal of the voxel that opened it.
struct NormalGroups {
    std::vector<openvdb::Vec3f> directions;
    std::vector<std::vector<openvdb::Coord>> members;

    /// Appends iVoxel to the first group, in creation order, whose direction d
    /// gives sqrt(|2 (1 - |n.d|)|) < iAngleTolerance; opens a new group with
    /// direction iNormal when none does.
    void Add(const openvdb::Coord& iVoxel, const openvdb::Vec3f& iNormal, double iAngleTolerance);
};

/// Cuts ascending offsets into slabs: a slab starts at its first member and
/// takes every following offset within iThickness of that start (|s - start|
/// <= iThickness). Returns the end of each slab as an index into the offsets
/// (the last is their count); empty for no offsets.
std::vector<std::int32_t> SlabBoundaries(const std::vector<double>& iSortedOffsets, std::int32_t iThickness);
