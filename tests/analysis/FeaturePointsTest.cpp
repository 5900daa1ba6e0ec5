#include <volumemodeler/FeaturePoints.h>

#include "analysis/ModelFixtures.h"

#include <openvdb/tools/VolumeToMesh.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

ZelListValZelMathPoint Points(std::vector<ZelMathPoint> iPoints)
{
    return ZelListValZelMathPoint(std::move(iPoints));
}
ZelListValZelMathVector Normals(std::vector<ZelMathVector> iNormals)
{
    return ZelListValZelMathVector(std::move(iNormals));
}

TEST(FindFeaturePoint, CornerOfThreeFacesAndTheOriginOnBadInput)
{
    // Samples on the three faces meeting at the corner (1, 2, 3).
    const ZelListValZelMathPoint points = Points({{1, 0, 0}, {1, 5, -1}, {-2, 2, 0}, {0, 2, 7}, {4, 4, 3}});
    const ZelListValZelMathVector normals = Normals({{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}});
    const ZelMathPoint corner = ZelFindFeaturePoint(points, normals);
    EXPECT_NEAR(corner.x, 1.0, 1e-9);
    EXPECT_NEAR(corner.y, 2.0, 1e-9);
    EXPECT_NEAR(corner.z, 3.0, 1e-9);

    EXPECT_EQ(ZelFindFeaturePoint(points, Normals({{1, 0, 0}})), ZelMathPoint(0, 0, 0)) << "different lengths";
    EXPECT_EQ(ZelFindFeaturePoint(Points({}), Normals({})), ZelMathPoint(0, 0, 0));
}

TEST(FindFeaturePoint, NormalsArePassedOnUnnormalised)
{
    // Inconsistent samples: the least-squares answer depends on the normals' lengths.
    const std::vector<openvdb::Vec3d> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 0.5, 1}};
    const std::vector<openvdb::Vec3d> n = {{3, 0, 0}, {0, 0.5, 0}, {0, 0, 2}, {1, 1, 1}};
    const openvdb::Vec3d expected = openvdb::tools::findFeaturePoint(p, n);
    std::vector<ZelMathPoint> hostP;
    std::vector<ZelMathVector> hostN;
    for (std::size_t i = 0; i < p.size(); ++i) {
        hostP.emplace_back(p[i].x(), p[i].y(), p[i].z());
        hostN.emplace_back(n[i].x(), n[i].y(), n[i].z());
    }
    const ZelMathPoint got = ZelFindFeaturePoint(Points(hostP), Normals(hostN));
    EXPECT_EQ(got, ZelMathPoint(expected.x(), expected.y(), expected.z()));
}

TEST(MeshFeaturePoints, CubeMeshGivesItsCornersOnly)
{
    // Face centres are flat: only the eight corners are reported.
    ZelTevSharedPtr<ZelPolyCompactMesh> cube = CubeMesh(1.0, /*faceCentres=*/true);
    const double voxel = 0.1;
    const std::vector<std::pair<int, double>> found = ZelIPolyMeshGetFeaturePoints(*cube, voxel);
    ASSERT_EQ(found.size(), 8u);
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].first, static_cast<int>(i) + 1) << "ids in iterator order";
        EXPECT_GT(found[i].second, 1.0 / voxel);
    }
    EXPECT_EQ(cube->GetRefCount(), 1) << "the internal operator released the mesh";
}

TEST(MeshFeaturePoints, MeshesWithoutLevelSetThrowAndReleaseTheMesh)
{
    // Voxel sizes that make no level set of a mesh with vertices.
    ZelTevSharedPtr<ZelPolyCompactMesh> cube = CubeMesh(1.0, false);
    for (double voxel : {0.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(ZelIPolyMeshGetFeaturePoints(*cube, voxel), std::invalid_argument) << voxel;
        EXPECT_EQ(cube->GetRefCount(), 1);
    }
}

TEST(MeshFeaturePoints, OnlyVerticesToPlaceNeedAUsableVolume)
{
    // A vertex far beyond the 32-bit index range that no triangle uses is
    // never rasterised and lies in no voxel: the cube's corners only.
    ZelTevSharedPtr<ZelPolyCompactMesh> far = CubeMesh(1.0, /*faceCentres=*/true);
    int id = 0;
    far->AddVertex(ZelMathPoint(1e12, -1e12, 0.0), id);
    const std::vector<std::pair<int, double>> found = ZelIPolyMeshGetFeaturePoints(*far, 0.1);
    ASSERT_EQ(found.size(), 8u);
    EXPECT_EQ(found.back().first, 8);

    // Without vertices there is nothing to place, also at a voxel size that is
    // not finite.
    ZelTevSharedPtr<ZelPolyCompactMesh> empty = ZelPolyCompactMesh::New(0, 0, 0, 0);
    for (double voxel : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EXPECT_TRUE(ZelIPolyMeshGetFeaturePoints(*empty, voxel).empty()) << voxel;
        EXPECT_EQ(empty->GetRefCount(), 1);
    }
}

} // namespace
