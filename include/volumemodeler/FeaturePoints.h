// Feature points: of a set of surface samples, and of the strongly curved
// vertices of a host mesh.
#pragma once

#include "Export.h"

#include <host/Math.h>

#include <utility>
#include <vector>

class ZelIPolyMesh;

/// The point that best fits all the tangent planes through the samples (point
/// i with normal i, normals used as given, of any length), in the samples'
/// units. Never throws: lists of different lengths, empty lists and any error
/// give the origin (0, 0, 0).
VM_API ZelMathPoint ZelFindFeaturePoint(const ZelListValZelMathPoint& iPoints,
                                        const ZelListValZelMathVector& iNormals);

/// The vertices of iMesh that lie in strongly curved regions of its surface.
///
/// The mesh is turned into a level set of voxel size iVoxelSize (model units,
/// band 4 voxels each side); every vertex whose nearest voxel holds a
/// curvature magnitude max(|k1|, |k2|) strictly greater than 1 / iVoxelSize is
/// reported as (vertex id as the mesh's vertex iterator gives it, magnitude in
/// inverse model units), in iterator order. A vertex whose position maps
/// outside the grid's index range (or to no number) is skipped.
///
/// Throws std::invalid_argument "Null ZelVolumeModelImpl." when the level set
/// cannot be built (for instance a voxel size of 0), or when the voxel size
/// is not finite and the mesh has a vertex to place (a mesh without vertices
/// gives an empty result whatever the voxel size); exceptions
/// of OpenVDB and std::bad_alloc pass through. Everything acquired is released
/// first.
VM_API std::vector<std::pair<int, double>> ZelIPolyMeshGetFeaturePoints(ZelIPolyMesh& iMesh, double iVoxelSize);
