#include "modelling/mesh/VolumeToMeshWithMasks.h"

#include <gtest/gtest.h>

#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/VolumeToMesh.h>

namespace {

struct Mesh {
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec3I> triangles;
    std::vector<openvdb::Vec4I> quads;
};

openvdb::FloatGrid::Ptr Sphere()
{
    return openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.0f), 0.05f);
}

Mesh Masked(const openvdb::FloatGrid::Ptr& iGrid, double iIso, double iAdaptivity,
            const openvdb::BoolGrid::Ptr& iAdaptivityMask, const openvdb::BoolGrid::Ptr& iSurfaceMask)
{
    Mesh m;
    VolumeToMeshWithMasks(iGrid, m.points, m.triangles, m.quads, iIso, iAdaptivity, iAdaptivityMask, iSurfaceMask);
    return m;
}

} // namespace

TEST(VolumeToMeshWithMasks, WithoutMasksEqualsOpenVdbMesher)
{
    const auto sphere = Sphere();
    const struct { double iso, adaptivity; } cases[] = {{0.0, 0.0}, {0.02, 0.0}, {0.0, 0.5}, {0.0, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "iso " << c.iso << " adaptivity " << c.adaptivity);
        Mesh expected;
        openvdb::tools::volumeToMesh(*sphere, expected.points, expected.triangles, expected.quads, c.iso, c.adaptivity,
                                     true);
        const Mesh got = Masked(sphere, c.iso, c.adaptivity, nullptr, nullptr);
        ASSERT_FALSE(got.quads.empty());
        EXPECT_EQ(got.points, expected.points);
        EXPECT_EQ(got.triangles, expected.triangles);
        EXPECT_EQ(got.quads, expected.quads);
    }
}

TEST(VolumeToMeshWithMasks, SurfaceMaskMeshesOnlyItsRegion)
{
    const auto sphere = Sphere();
    // Mask the half x > 0.
    auto mask = openvdb::BoolGrid::create(false);
    mask->setTransform(sphere->transform().copy());
    for (auto it = sphere->cbeginValueOn(); it; ++it)
        if (it.getCoord().x() > 0) mask->tree().setValueOn(it.getCoord(), true);

    const Mesh full = Masked(sphere, 0.0, 0.0, nullptr, nullptr);
    const Mesh half = Masked(sphere, 0.0, 0.0, nullptr, mask);
    ASSERT_FALSE(half.quads.empty());
    EXPECT_LT(half.quads.size(), full.quads.size() * 3 / 4);
    for (const openvdb::Vec4I& q : half.quads)
        for (int k = 0; k < 4; ++k) EXPECT_GT(half.points[q[k]].x(), -0.1f);
}

TEST(VolumeToMeshWithMasks, AdaptivityMaskKeepsMaskedRegionFine)
{
    const auto sphere = Sphere();
    auto everywhere = openvdb::BoolGrid::create(false);
    everywhere->tree().topologyUnion(sphere->tree());

    const Mesh adaptive = Masked(sphere, 0.0, 1.0, nullptr, nullptr);
    const Mesh masked = Masked(sphere, 0.0, 1.0, everywhere, nullptr);
    const Mesh uniform = Masked(sphere, 0.0, 0.0, nullptr, nullptr);
    EXPECT_LT(adaptive.points.size(), uniform.points.size() / 2);
    EXPECT_GT(masked.points.size(), adaptive.points.size() * 3 / 2);
}

TEST(VolumeToMeshWithMasks, ReplacesEarlierContentOfTheLists)
{
    const auto sphere = Sphere();
    const Mesh expected = Masked(sphere, 0.0, 0.5, nullptr, nullptr);
    Mesh m;
    m.points.assign(7, openvdb::Vec3s(9.0f));
    m.triangles.assign(100000, openvdb::Vec3I(1, 2, 3));
    m.quads.assign(3, openvdb::Vec4I(1, 2, 3, 4));
    VolumeToMeshWithMasks(sphere, m.points, m.triangles, m.quads, 0.0, 0.5, nullptr, nullptr);
    EXPECT_EQ(m.points, expected.points);
    EXPECT_EQ(m.triangles, expected.triangles);
    EXPECT_EQ(m.quads, expected.quads);
}
