// Volume-to-mesh conversion under an adaptivity mask and a surface mask.
#pragma once

#include <openvdb/openvdb.h>

#include <vector>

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
/// oPoints (world space), oTriangles and oQuads (0-based indices into
/// oPoints) are cleared and refilled, each sized once. Quads and triangles
/// are appended pool by pool. OpenVDB's exceptions propagate; the lists may
/// then hold partial content. The grid and the masks are only read.
void VolumeToMeshWithMasks(openvdb::FloatGrid::ConstPtr iGrid,
                           std::vector<openvdb::Vec3s>& oPoints,
                           std::vector<openvdb::Vec3I>& oTriangles,
                           std::vector<openvdb::Vec4I>& oQuads,
                           double iIsoValue, double iAdaptivity,
                           const openvdb::BoolGrid::Ptr& iAdaptivityMask,
                           const openvdb::BoolGrid::Ptr& iSurfaceMask);
