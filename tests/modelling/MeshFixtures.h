// Host meshes built in code for the mesh-reading tests.
#pragma once

#include <host/Body.h>
#include <host/Mesh.h>

#include <gtest/gtest.h>

/// Adds an axis-aligned closed cube of the given edge around iCenter to
/// iMesh (8 vertices, 12 triangles, outward orientation).
inline void AddCube(ZelIPolyMesh& iMesh, const ZelMathPoint& iCenter, double iEdge)
{
    const double h = iEdge / 2;
    int v[8];
    for (int i = 0; i < 8; ++i) {
        const ZelMathPoint p(iCenter.x + (i & 1 ? h : -h), iCenter.y + (i & 2 ? h : -h), iCenter.z + (i & 4 ? h : -h));
        ASSERT_EQ(iMesh.AddVertex(p, v[i]), S_OK);
    }
    const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                              {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& f : faces) {
        int t = 0;
        ASSERT_EQ(iMesh.AddTriangle(v[f[0]], v[f[1]], v[f[2]], t), S_OK);
    }
}

inline ZelTevSharedPtr<ZelPolyCompactMesh> CubeMesh(const ZelMathPoint& iCenter, double iEdge)
{
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = ZelPolyCompactMesh::New(8, 12, 0, 0);
    AddCube(*mesh, iCenter, iEdge);
    return mesh;
}
