// Estimates of the voxels an operation is about to build, checked against the
// memory budget before anything is allocated.
#pragma once

#include <openvdb/Types.h>

#include <vector>

/// Bytes a voxel of a narrow band costs at the peak of the conversions that
/// build one (the grid, OpenVDB's intermediate grids and node overhead).
constexpr double kBytesPerBandVoxel = 40.0;

/// Throws std::length_error when iVoxels voxels (an estimate, possibly
/// infinite or NaN) cost more than the memory budget. OpenVDB cannot be left
/// to fail the allocation itself: a tree destroyed while std::bad_alloc
/// unwinds allocates again in its clear(), and the process terminates.
void RequireVoxelsWithinBudget(double iVoxels);

/// Upper estimate of the voxels within iBandVoxels (in voxels) of the
/// triangles, with points in model units and voxels of edge iVoxelSize: the
/// smaller of the triangles' padded index bounding box and the sum of each
/// triangle's dilation by the band.
double MeshBandVoxels(const std::vector<openvdb::Vec3s>& iPoints, const std::vector<openvdb::Vec3I>& iTriangles,
                      double iVoxelSize, double iBandVoxels);

/// Voxels of the band of iHalfWidth voxels on each side of a sphere of
/// radius iRadius voxels.
double SphereBandVoxels(double iRadius, double iHalfWidth);

/// Voxels of a level set's band after moving its surface by iDistance voxels
/// (positive outward), from its active voxel count, the extents of its active
/// bounding box (voxels) and its band's half width (voxels): the padded box
/// after the move, or the band over the grown surface when that is smaller.
double OffsetBandVoxels(double iActiveVoxels, const double iExtent[3], double iHalfWidth, double iDistance);
