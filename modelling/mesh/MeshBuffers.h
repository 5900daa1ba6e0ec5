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
/// throws std::length_error when the vertex count would leave the host's int.
/// Triangles appended before the failure stay in the buffers.
void AppendPolyMeshToBuffers(MeshBuffers& ioBuffers, const ZelIPolyMesh& iMesh);

/// Appends every face of the body whose surface is a mesh, in face order, as
/// AppendPolyMeshToBuffers does; other faces are skipped. Throws as
/// AppendPolyMeshToBuffers does.
void AppendPolyBodyToBuffers(MeshBuffers& ioBuffers, const ZelPolyBody& iBody);

/// Whether an index-space position, as OpenVDB holds it (each coordinate
/// rounded to float), lies with iMargin voxels around it inside the part of
/// the 32-bit coordinate range that OpenVDB's node arithmetic can use: the
/// magnitude of every rounded coordinate plus iMargin stays below
/// 2^31 - 4096 (OpenVDB adds node extents of up to 4096 voxels to
/// coordinates). False for a coordinate that is not finite.
bool IsInIndexRange(const openvdb::Vec3d& iIndex, double iMargin);

/// Throws std::invalid_argument unless every point that a triangle uses is
/// finite and lies, in the index space of iTransform, in the range of
/// IsInIndexRange with a margin of iBandWidth (at least 0) plus 2 voxels, the
/// room the voxelizer needs around a triangle's bounds; also for a triangle
/// index beyond the points. Points that no triangle uses are not looked at:
/// OpenVDB's conversions never rasterise them.
void RequirePointsInIndexRange(const std::vector<openvdb::Vec3s>& iPoints,
                               const std::vector<openvdb::Vec3I>& iTriangles,
                               const openvdb::math::Transform& iTransform, double iBandWidth);
