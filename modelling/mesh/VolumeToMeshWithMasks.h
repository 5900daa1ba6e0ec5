// Volume-to-mesh conversion, with or without an adaptivity mask and a
// surface mask.
#pragma once

#include "modelling/mesh/MesherOutput.h"

#include <openvdb/openvdb.h>

/// Meshes the iso-surface iIsoValue of iGrid with OpenVDB's VolumeToMesh at
/// adaptivity iAdaptivity (relaxation of disoriented triangles on), handing it
/// the masks that are set:
/// - iAdaptivityMask: its active voxels mark where polygons may be merged
///   (the tree is shared, not copied);
/// - iSurfaceMask: its active voxels mark the region to mesh (not inverted).
/// Either mask may be empty. With both empty the result equals
/// openvdb::tools::volumeToMesh(grid, points, triangles, quads, iso,
/// adaptivity, true), in the same order.
///
/// oOutput's points (world space), triangles and quads (0-based indices into
/// the points) are replaced, each sized once and copied from the mesher's
/// lists by the worker threads. Quads and triangles follow the mesher's
/// polygon pools in pool order. OpenVDB's exceptions propagate; the lists
/// may then hold partial content. The grid and the masks are only read.
void VolumeToMeshWithMasks(const openvdb::FloatGrid& iGrid, MesherOutput& oOutput, double iIsoValue,
                           double iAdaptivity, const openvdb::BoolGrid::Ptr& iAdaptivityMask,
                           const openvdb::BoolGrid::Ptr& iSurfaceMask);
