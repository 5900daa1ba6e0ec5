// Flat point and triangle buffers for OpenVDB's mesh conversions, and the
// readers that fill them from host meshes and bodies.
#pragma once

#include <openvdb/Types.h>

#include <cstdint>
#include <vector>

class ZelIPolyMesh;
class ZelPolyBody;

namespace openvdb { OPENVDB_USE_VERSION_NAMESPACE namespace OPENVDB_VERSION_NAME { namespace math {
class Transform;
} } }

/// A triangle mesh as OpenVDB takes it: points as three floats in model
/// units, triangles as three 0-based indices into points in the triangle's
/// own vertex order, and the sum of the host vertex counts of the meshes
/// appended.
struct MeshBuffers {
    std::vector<openvdb::Vec3I> triangles;
    std::vector<openvdb::Vec3s> points;
    std::int32_t vertexCount = 0;
};

/// Appends the mesh's triangles (in triangle-iterator order, vertices mapped
/// to compact indices behind the points already held) and its points (in
/// vertex-iterator order, coordinates rounded to float). Nothing is merged,
/// dropped or reoriented.
/// Throws std::logic_error when the mesh hands out no triangle iterator,
/// vertex-position object or vertex iterator (after calling ZelTevnull()), and
/// when an appended triangle refers to a point that the mesh did not give;
/// triangles appended before the failure stay in the buffers.
void AppendPolyMeshToBuffers(MeshBuffers& ioBuffers, const ZelIPolyMesh& iMesh);

/// Appends every face of the body whose surface is a mesh, in face order, as
/// AppendPolyMeshToBuffers does; other faces are skipped. Throws as
/// AppendPolyMeshToBuffers does.
void AppendPolyBodyToBuffers(MeshBuffers& ioBuffers, const ZelPolyBody& iBody);

/// Throws std::invalid_argument unless every point is finite and lies, in the
/// index space of iTransform, far enough inside the 32-bit coordinate range
/// that a narrow band of iBandWidth voxels around it stays inside as well.
/// OpenVDB's conversions turn index-space positions into 32-bit coordinates
/// without checking them.
void RequirePointsInIndexRange(const std::vector<openvdb::Vec3s>& iPoints,
                               const openvdb::math::Transform& iTransform, double iBandWidth);
