#include "modelling/mesh/MeshBuffers.h"

#include <host/Body.h>
#include <host/Mesh.h>
#include <host/Tevnull.h>

#include <openvdb/math/Transform.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

void RequirePointsInIndexRange(const std::vector<openvdb::Vec3s>& iPoints,
                               const openvdb::math::Transform& iTransform, double iBandWidth)
{
    // Room for the band and for the cells around each triangle's bounds that
    // the voxelizer visits.
    const double margin = std::max(iBandWidth, 0.0) + 2.0;
    const double limit = static_cast<double>(std::numeric_limits<std::int32_t>::max()) - margin;
    for (const openvdb::Vec3s& p : iPoints) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            throw std::invalid_argument("Point with a coordinate that is not finite.");
        const openvdb::Vec3d index = iTransform.worldToIndex(openvdb::Vec3d(p));
        for (int axis = 0; axis < 3; ++axis) {
            if (!(std::abs(index[axis]) < limit))
                throw std::invalid_argument("Point outside the index range of the voxel size.");
        }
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
            triangle[corner] = static_cast<std::uint32_t>(index) + iOffset;
        }
        ioBuffers.triangles.push_back(triangle);
    }
}

// Appends the mesh's vertex positions in vertex-iterator order.
void AppendPoints(MeshBuffers& ioBuffers, const ZelIPolyMesh& iMesh)
{
    const int count = iMesh.GetVertexCount();
    ioBuffers.vertexCount += count;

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
    const auto offset = static_cast<std::uint32_t>(ioBuffers.points.size());
    AppendTriangles(ioBuffers, iMesh, offset);
    AppendPoints(ioBuffers, iMesh);

    // OpenVDB reads the points at these indices unchecked: a mesh whose
    // mapper gives an index for a vertex its iterator did not visit must not
    // make it read past the points.
    const std::size_t pointCount = ioBuffers.points.size();
    for (std::size_t t = firstTriangle; t < ioBuffers.triangles.size(); ++t) {
        const openvdb::Vec3I& triangle = ioBuffers.triangles[t];
        if (triangle[0] >= pointCount || triangle[1] >= pointCount || triangle[2] >= pointCount)
            throw std::logic_error("Triangle refers to a vertex the mesh did not give.");
    }
}

void AppendPolyBodyToBuffers(MeshBuffers& ioBuffers, const ZelPolyBody& iBody)
{
    const int faceCount = iBody.GetFaceCount();
    for (int i = 1; i <= faceCount; ++i) {
        const ZelPolyFace* face = iBody.GetFace(i);
        if (!face) continue;
        ZelIPolySurface* surface = face->GetSurface();
        ZelIPolyMesh* mesh = surface ? surface->CastAsPolyMesh() : nullptr;
        if (mesh) AppendPolyMeshToBuffers(ioBuffers, *mesh);
    }
}
