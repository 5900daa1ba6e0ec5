// Reading host meshes back in tests.
#pragma once

#include <host/Math.h>
#include <host/Mesh.h>

#include <array>
#include <vector>

typedef std::array<int, 3> Tri;

/// The vertex triples of triangles 1..GetTriangleCount().
inline std::vector<Tri> TrianglesOf(const ZelIPolyMesh& iMesh)
{
    std::vector<Tri> result;
    for (int t = 1; t <= iMesh.GetTriangleCount(); ++t) {
        Tri v{0, 0, 0};
        iMesh.GetTriangleVertices(t, v.data());
        result.push_back(v);
    }
    return result;
}

/// The positions of vertices 1..GetVertexCount().
inline std::vector<ZelMathPoint> PositionsOf(const ZelIPolyMesh& iMesh)
{
    std::vector<ZelMathPoint> result;
    for (int v = 1; v <= iMesh.GetVertexCount(); ++v) {
        ZelMathPoint p;
        iMesh.GetVertexPosition(v, p);
        result.push_back(p);
    }
    return result;
}
