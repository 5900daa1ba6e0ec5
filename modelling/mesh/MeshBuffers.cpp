/*
 * Gathers host meshes into one flat point and triangle list, and checks that such lists fit
 * OpenVDB's index space before they are voxelized. A body is read face by face, and each mesh
 * found goes through the same steps: triangles first, then points, then a bounds check of the new
 * triangles. Appending works on buffers that already hold data, because new indices are shifted by
 * the number of points present at the start. The range check is separate and works on plain arrays
 * with a transform, so a caller has to run it itself.
 */
#include "modelling/mesh/MeshBuffers.h"

#include "modelling/mesh/FillPolyMesh.h" // CheckedHostCount

#include <host/Body.h>
#include <host/Mesh.h>
#include <host/Tevnull.h>

#include <openvdb/math/Transform.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

bool IsInIndexRange(const openvdb::Vec3d& iIndex, double iMargin)
{
    // OpenVDB's Coord arithmetic adds node extents of up to 4096 voxels.
    constexpr double kLimit = 2147483648.0 - 4096.0;
    // Both tests are written as a negated "less than", so a NaN, for which each comparison is
    // false, is refused as well.
    for (int axis = 0; axis < 3; ++axis) {
        // Below 2^31 the rounding to float is defined; it may round up to a
        // value that the second test then refuses.
        if (!(std::abs(iIndex[axis]) < 2147483648.0)) return false;
        // The rounded value is what counts. Near 2^31 floats lie 128 apart, so with a margin of 5
        // the index 2147479500 rounds up to 2147479552, which equals the limit and is refused,
        // though the unrounded sum would have passed.
        const double rounded = static_cast<double>(static_cast<float>(iIndex[axis]));
        if (!(std::abs(rounded) + iMargin < kLimit)) return false;
    }
    return true;
}

void RequirePointsInIndexRange(const std::vector<openvdb::Vec3s>& iPoints,
                               const std::vector<openvdb::Vec3I>& iTriangles,
                               const openvdb::math::Transform& iTransform, double iBandWidth)
{
    std::vector<char> used(iPoints.size(), 0);
    for (const openvdb::Vec3I& triangle : iTriangles) {
        for (int corner = 0; corner < 3; ++corner) {
            // Must come before the write below, which indexes the flags unchecked.
            if (triangle[corner] >= iPoints.size())
                throw std::invalid_argument("Triangle index beyond the points.");
            used[triangle[corner]] = 1;
        }
    }
    // Room for the band and for the cells around each triangle's bounds that
    // the voxelizer visits.
    const double margin = std::max(iBandWidth, 0.0) + 2.0;
    // A band width of 3 gives a margin of 5 voxels; a negative one counts as 0 and leaves 2.
    for (std::size_t i = 0; i < iPoints.size(); ++i) {
        if (!used[i]) continue;
        const openvdb::Vec3s& p = iPoints[i];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            throw std::invalid_argument("Point with a coordinate that is not finite.");
        if (!IsInIndexRange(iTransform.worldToIndex(openvdb::Vec3d(p)), margin))
            throw std::invalid_argument("Point outside the index range of the voxel size.");
    }
}

namespace {

typedef ZelTevSharedPtr<ZelIPolyIndexIterator> IteratorHandle;
typedef ZelTevSharedPtr<ZelIPolyVertexPositions> PositionsHandle;

// Appends the mesh's triangles, as compact vertex indices behind iOffset.
void AppendTriangles(MeshBuffers& ioBuffers, const ZelIPolyMesh& iMesh, std::uint32_t iOffset)
{
    const ZelPolySurfaceCompactVertexIndexMapper mapper(iMesh);
    const int count = iMesh.GetTriangleCount();
    // The count only sizes the reservation; the iterator decides how many triangles are appended.
    if (count > 0) ioBuffers.triangles.reserve(ioBuffers.triangles.size() + static_cast<std::size_t>(count));

    ZelIPolyIndexIterator* raw = nullptr;
    iMesh.GetTriangleIterator(raw);
    IteratorHandle triangles(raw);
    if (!triangles) {
        ZelTevnull();
        throw std::logic_error("Mesh without triangle iterator.");
    }
    for (triangles->Reset(); !triangles->AtEnd(); triangles->Next()) {
        int ids[3] = {0, 0, 0};
        iMesh.GetTriangleVertices(triangles->Get(), ids);
        openvdb::Vec3I triangle;
        for (int corner = 0; corner < 3; ++corner) {
            int index = 0;
            mapper.Map(ids[corner], index);
            // With 100 points already held, compact index 4 becomes 104.
            triangle[corner] = static_cast<std::uint32_t>(index) + iOffset;
        }
        ioBuffers.triangles.push_back(triangle);
    }
}

// Appends the mesh's vertex positions in vertex-iterator order.
void AppendPoints(MeshBuffers& ioBuffers, const ZelIPolyMesh& iMesh)
{
    const int count = iMesh.GetVertexCount();
    // Added in 64 bits so that the sum cannot overflow before it is checked. A throw here comes
    // before any point of this mesh is added.
    ioBuffers.vertexCount = CheckedHostCount(std::int64_t(ioBuffers.vertexCount) + count);

    ZelIPolyVertexPositions* rawPositions = nullptr;
    iMesh.GetVertexPositions(rawPositions);
    PositionsHandle positions(rawPositions);
    if (!positions) ZelTevnull();
    ZelIPolyIndexIterator* rawVertices = nullptr;
    iMesh.GetVertexIterator(rawVertices);
    IteratorHandle vertices(rawVertices);
    if (!vertices) ZelTevnull();
    if (!positions || !vertices) throw std::logic_error("Mesh without vertex positions or vertex iterator.");

    if (count > 0) ioBuffers.points.reserve(ioBuffers.points.size() + static_cast<std::size_t>(count));
    // The visiting order gives each point its index: the k-th vertex visited, from 0, lands at the
    // offset plus k, which is where the mapper's compact indices must point.
    for (vertices->Reset(); !vertices->AtEnd(); vertices->Next()) {
        ZelMathPoint position(0.0, 0.0, 0.0);
        positions->GetPosition(vertices->Get(), position);
        ioBuffers.points.emplace_back(static_cast<float>(position.x), static_cast<float>(position.y),
                                      static_cast<float>(position.z));
    }
}

} // namespace

void AppendPolyMeshToBuffers(MeshBuffers& ioBuffers, const ZelIPolyMesh& iMesh)
{
    const std::size_t firstTriangle = ioBuffers.triangles.size();
    // Taken before anything is appended, since it is the index of this mesh's first point.
    const auto offset = static_cast<std::uint32_t>(ioBuffers.points.size());
    AppendTriangles(ioBuffers, iMesh, offset);
    AppendPoints(ioBuffers, iMesh);

    // OpenVDB reads the points at these indices unchecked: a mesh whose
    // mapper gives an index for a vertex its iterator did not visit must not
    // make it read past the points.
    const std::size_t pointCount = ioBuffers.points.size();
    // Runs only once the points are in, as the bound is the final point count; triangles of
    // earlier appends are not checked again.
    for (std::size_t t = firstTriangle; t < ioBuffers.triangles.size(); ++t) {
        const openvdb::Vec3I& triangle = ioBuffers.triangles[t];
        if (triangle[0] >= pointCount || triangle[1] >= pointCount || triangle[2] >= pointCount)
            throw std::logic_error("Triangle refers to a vertex the mesh did not give.");
    }
}

void AppendPolyBodyToBuffers(MeshBuffers& ioBuffers, const ZelPolyBody& iBody)
{
    const int faceCount = iBody.GetFaceCount();
    // The host numbers faces from 1. Each face brings its own points, so vertices are not shared
    // between faces in the buffers.
    for (int i = 1; i <= faceCount; ++i) {
        const ZelPolyFace* face = iBody.GetFace(i);
        if (!face) continue;
        ZelIPolySurface* surface = face->GetSurface();
        ZelIPolyMesh* mesh = surface ? surface->CastAsPolyMesh() : nullptr;
        if (mesh) AppendPolyMeshToBuffers(ioBuffers, *mesh);
    }
}
