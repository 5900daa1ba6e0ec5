// The library's main road: host mesh to volume, union with a second volume,
// and back to a host body.
#include "ConvertToMeshTestSupport.h"
#include "MeshFixtures.h"

#include <volumemodeler/ModelBoolean.h>
#include <volumemodeler/ModelCreate.h>
#include <volumemodeler/Primitives.h>

#include <gtest/gtest.h>

using namespace convert_test;

// Each operator reads the result of the one before, so each Run must succeed before the next
// Create.
TEST(ConvertToMeshRoad, MeshToVolumeUniteAndBackGivesOneFacePerComponent)
{
    // The sphere has radius 1. Centred at x = 0.9 it reaches into the cube and the union is one
    // piece; centred at 4.0 it starts at x = 3 and stays separate.
    const struct { const char* name; ZelMathPoint sphereCentre; int faces; } cases[] = {
        {"overlapping", ZelMathPoint(0.9, 0.0, 0.0), 1},
        {"apart", ZelMathPoint(4.0, 0.0, 0.0), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZelTevSharedPtr<ZelPolyCompactMesh> cube = CubeMesh(ZelMathPoint(0.0, 0.0, 0.0), 2.0);

        Held<ZelVolumeModelCreate> toVolume(ZelVolumeModelCreate::Create(*cube));
        // The same voxel size as the sphere's below.
        toVolume->SetVoxelSize(0.05);
        ASSERT_EQ(toVolume->Run(), S_OK);
        Held<ZelVolumeLevelSetSphere> sphere(ZelVolumeLevelSetSphere::Create(c.sphereCentre, 1.0f, 0.05f));
        ASSERT_EQ(sphere->Run(), S_OK);

        Held<ZelVolumeModelBoolean> unite(
            ZelVolumeModelBoolean::Create(*toVolume->GetResult(), *sphere->GetResult()));
        unite->SetOperation(ZelVolumeModelBoolean::unite);
        ASSERT_EQ(unite->Run(), S_OK);

        Held<ZelVolumeModelConvertToMesh> toMesh(ZelVolumeModelConvertToMesh::Create(*unite->GetResult()));
        toMesh->SetAdaptivity(0.2);
        toMesh->SetIsoValue(0.02);
        ASSERT_EQ(toMesh->Run(), S_OK);

        // The host keeps the body past the operators' life.
        ZelPolyBody* body = toMesh->GetResult();
        ASSERT_NE(body, nullptr);
        // GetResult adds no reference for the caller, so the body needs one before the operator
        // goes. The Release at the end of the loop balances it.
        body->AddRef();
        // Has to be fetched while the operator still exists.
        const ZelTevSharedPtr<ZelIPolyMesh> mesh = Impl(*toMesh).GetMesh();
        toMesh.reset();
        unite.reset();
        sphere.reset();
        toVolume.reset();

        ASSERT_EQ(body->GetFaceCount(), c.faces);
        if (c.faces == 1) {
            // A single component gets the whole mesh as its surface. Several components get one
            // sub-mesh each.
            EXPECT_EQ(body->GetFace(1)->GetSurface(), mesh.get());
            EXPECT_TRUE(IsClosedAndOriented(*mesh));
        } else {
            size_t triangles = 0;
            for (int f = 1; f <= c.faces; ++f) {
                const auto* part = dynamic_cast<const ZelPolySubMesh*>(body->GetFace(f)->GetSurface());
                ASSERT_NE(part, nullptr);
                // A sub-mesh lists its triangles by the numbers of the whole mesh, so closedness
                // can be checked there.
                EXPECT_TRUE(IsClosedAndOriented(*mesh, part->GetParentTriangles())) << "face " << f;
                triangles += part->GetParentTriangles().size();
            }
            EXPECT_EQ(triangles, static_cast<size_t>(mesh->GetTriangleCount()));
            // Components follow their smallest triangle: the cube, lower in
            // x, comes first in the mesher's order.
            ZelMathPoint p;
            int v[3] = {0, 0, 0};
            const auto* first = dynamic_cast<const ZelPolySubMesh*>(body->GetFace(1)->GetSurface());
            mesh->GetTriangleVertices(first->GetParentTriangles().front(), v);
            mesh->GetVertexPosition(v[0], p);
            // The sphere starts at x = 3, so a vertex below 2 belongs to the cube.
            EXPECT_LT(p.x, 2.0);
        }
        body->Release();
    }
}
