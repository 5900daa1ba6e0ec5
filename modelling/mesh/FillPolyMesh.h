// Writing OpenVDB's volume-to-mesh output into a new host mesh.
#pragma once

#include "modelling/mesh/MeshBuffers.h"
#include "modelling/mesh/MeshNeighborhood.h"
#include "modelling/mesh/MesherOutput.h"

#include <openvdb/Types.h>

#include <cstdint>
#include <exception>
#include <vector>

class ZelIPolyMesh;
class VolumeProgressCallbackAdapter;

/// iCount as an int for the host's count and number parameters. Throws
/// std::length_error when it does not fit in 32 bits, rather than wrapping.
int CheckedHostCount(std::int64_t iCount);

/// A neighbourhood built by the filling beside its triangle hand-over.
struct PrebuiltNeighborhood {
    bool built = false;
    ZelTevSharedPtr<FastAccessMeshNeighborhood> neighborhood; // when built without failure
    std::exception_ptr failure;                               // what the build threw
};

/// Fills the empty host mesh ioMesh from mesher output (the points and
/// triangles of iBuffers and the quads, indexing the points from 0; the
/// buffers' vertex count is not used):
/// - points whose coordinates snap to the same multiple of iMergeTolerance
///   become one vertex, placed at the first such point (a tolerance of 0,
///   below 0 or NaN merges only equal points);
/// - every triangle and quad is added with its winding reversed; triangles
///   that lost a vertex to merging are dropped, quads that lost one edge
///   become one triangle, quads that lost a diagonal or two edges are
///   dropped, every other quad is split by SplitQuadByNormals.
/// Checks ioProgress at 28 percent after the vertices and at 34 percent after
/// the triangles, and stops there when it answers true (the mesh keeps what
/// was added). Keys, first occurrences and quad splits are computed on the
/// worker threads. An empty compact or general mesh of this library (exactly
/// that class) is written in bulk by the worker threads and ends as the calls
/// below leave it; any other mesh receives every vertex and triangle through
/// AddVertex and AddTriangle on the calling thread, in point order and then
/// in triangle and quad order. Throws std::out_of_range for an index beyond
/// the points, std::length_error when the vertex numbers do not fit in an
/// int, std::invalid_argument when the host mesh refuses a point (a
/// non-finite one); host exceptions pass through.
///
/// With oNeighborhood, and when ioMesh is an empty compact or general mesh
/// of this library, the filling also builds the neighbourhood of the filled
/// mesh from its triangle table, with one vertex list per mesher point: what
/// BuildFastAccessMeshNeighborhood(ioMesh, point count) answers once the
/// filling is done. oNeighborhood->built tells whether it did (not after a
/// stop or an exception); a failure of that build is kept in
/// oNeighborhood->failure for the caller to raise where it would have built
/// the neighbourhood itself.
void FillPolyMeshFromVolumeMesh(const MeshBuffers& iBuffers, ZelIPolyMesh& ioMesh,
                                const std::vector<openvdb::Vec4I>& iQuads, double iMergeTolerance,
                                VolumeProgressCallbackAdapter& ioProgress,
                                PrebuiltNeighborhood* oNeighborhood = nullptr);

/// FillPolyMeshFromVolumeMesh above on the points, triangles and quads of
/// iOutput.
void FillPolyMeshFromVolumeMesh(const MesherOutput& iOutput, ZelIPolyMesh& ioMesh, double iMergeTolerance,
                                VolumeProgressCallbackAdapter& ioProgress,
                                PrebuiltNeighborhood* oNeighborhood = nullptr);

/// Adds the quad (a, b, c, d) of 1-based vertex numbers at positions iA..iD
/// as two triangles, cut along the diagonal whose two triangle normals agree
/// best: (a, b, d), (d, b, c) when diagonal b-d wins strictly, else (a, b, c),
/// (a, c, d). Single-precision arithmetic.
void SplitQuadByNormals(int iA, int iB, int iC, int iD, const openvdb::Vec3s& iPosA, const openvdb::Vec3s& iPosB,
                        const openvdb::Vec3s& iPosC, const openvdb::Vec3s& iPosD, ZelIPolyMesh& ioMesh);
