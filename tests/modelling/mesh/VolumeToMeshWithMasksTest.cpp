/*
 * Compares the lists from VolumeToMeshWithMasks with those of OpenVDB's own mesher, element by
 * element and in the same order. Without masks the expected lists come from
 * openvdb::tools::volumeToMesh; that function takes no masks, so for masked runs CopiedOneByOne
 * drives the VolumeToMesh functor itself. Further tests check what each mask does to the surface
 * by counts and positions, and that output lists already in use are replaced. Masks work in index
 * coordinates, so a mask meant to cover part of a grid is built from that grid's active voxels.
 */
#include "modelling/mesh/VolumeToMeshWithMasks.h"

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <algorithm>
#include <vector>

#include <openvdb/tools/LevelSetPlatonic.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/VolumeToMesh.h>

namespace {

typedef MesherOutput Mesh;

/// The lists as OpenVDB's volumeToMesh gives them.
struct Lists {
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec3I> triangles;
    std::vector<openvdb::Vec4I> quads;
};

/// The mesher's lists copied one element after the other, pool by pool (the
/// plain form of the library's copy), with the masks that are set.
Lists CopiedOneByOne(const openvdb::FloatGrid& iGrid, double iIso, double iAdaptivity,
                     const openvdb::BoolGrid::Ptr& iAdaptivityMask, const openvdb::BoolGrid::Ptr& iSurfaceMask)
{
    openvdb::tools::VolumeToMesh mesher(iIso, iAdaptivity, true);
    if (iAdaptivityMask) mesher.setAdaptivityMask(iAdaptivityMask->baseTreePtr());
    // copyGrid makes a second grid object over the same tree, so no voxels are copied; false means
    // that the mask is not inverted.
    if (iSurfaceMask) mesher.setSurfaceMask(iSurfaceMask->copyGrid(), false);
    mesher(iGrid);
    Lists lists;
    for (std::size_t i = 0; i < mesher.pointListSize(); ++i) lists.points.push_back(mesher.pointList()[i]);
    // The pool order, and the order inside each pool, fix the order of the expected lists.
    // ExpectSame depends on it, since it does not sort.
    for (std::size_t n = 0; n < mesher.polygonPoolListSize(); ++n) {
        const openvdb::tools::PolygonPool& pool = mesher.polygonPoolList()[n];
        for (std::size_t i = 0; i < pool.numQuads(); ++i) lists.quads.push_back(pool.quad(i));
        for (std::size_t i = 0; i < pool.numTriangles(); ++i) lists.triangles.push_back(pool.triangle(i));
    }
    return lists;
}

template <typename A, typename B>
bool Same(const A& iA, const B& iB)
{
    // The sizes are compared first because this form of std::equal reads as many elements from iB
    // as iA has. Points must match exactly, without a tolerance.
    return iA.size() == iB.size() && std::equal(iA.begin(), iA.end(), iB.begin());
}

void ExpectSame(const Mesh& iGot, const Lists& iExpected)
{
    EXPECT_TRUE(Same(iGot.points, iExpected.points));
    EXPECT_TRUE(Same(iGot.triangles, iExpected.triangles));
    EXPECT_TRUE(Same(iGot.quads, iExpected.quads));
}

openvdb::FloatGrid::Ptr Sphere()
{
    return openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.0f), 0.05f);
}

Mesh Masked(const openvdb::FloatGrid::Ptr& iGrid, double iIso, double iAdaptivity,
            const openvdb::BoolGrid::Ptr& iAdaptivityMask, const openvdb::BoolGrid::Ptr& iSurfaceMask)
{
    Mesh m;
    VolumeToMeshWithMasks(*iGrid, m, iIso, iAdaptivity, iAdaptivityMask, iSurfaceMask);
    return m;
}

} // namespace

TEST(VolumeToMeshWithMasks, WithoutMasksEqualsOpenVdbMesher)
{
    // A sphere, and a cube whose many pools hold triangles beside quads.
    const openvdb::FloatGrid::Ptr grids[] = {
        Sphere(), openvdb::tools::createLevelSetCube<openvdb::FloatGrid>(2.0f, openvdb::Vec3f(0.1f), 0.02f)};
    // An iso value of 0.02 moves the surface outwards, to a radius of 1.02 for the sphere. It must
    // stay inside the narrow band of both grids, and adaptivity runs from none (0) to full (1).
    const struct { double iso, adaptivity; } cases[] = {{0.0, 0.0}, {0.02, 0.0}, {0.0, 0.3}, {0.0, 0.5}, {0.0, 1.0}};
    for (const auto& grid : grids) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "iso " << c.iso << " adaptivity " << c.adaptivity);
            Lists expected;
            openvdb::tools::volumeToMesh(*grid, expected.points, expected.triangles, expected.quads, c.iso,
                                         c.adaptivity, true);
            const Mesh got = Masked(grid, c.iso, c.adaptivity, nullptr, nullptr);
            // Two empty meshes would compare equal, so a run that yields nothing has to fail here.
            ASSERT_FALSE(got.quads.empty());
            ExpectSame(got, expected);
            // On one thread too.
            tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
            // The limit holds until the end of this pass of the loop, so the first run of the next
            // case is parallel again. Equal lists in both runs show that the element order does
            // not depend on the number of threads.
            ExpectSame(Masked(grid, c.iso, c.adaptivity, nullptr, nullptr), expected);
        }
    }
}

TEST(VolumeToMeshWithMasks, WithMasksEqualsTheListsCopiedOneByOne)
{
    const auto sphere = Sphere();
    auto half = openvdb::BoolGrid::create(false);
    // A new grid has a voxel size of 1. Without the sphere's transform, the same indices would lie
    // 20 times farther out in world space than the sphere's 0.05 voxels.
    half->setTransform(sphere->transform().copy());
    // The first voxel layer taken is y = 4, at 0.2 in world space, so the mask is a cap that
    // leaves out the middle of the sphere.
    for (auto it = sphere->cbeginValueOn(); it; ++it)
        if (it.getCoord().y() > 3) half->tree().setValueOn(it.getCoord(), true);
    for (double adaptivity : {0.0, 0.6}) {
        SCOPED_TRACE(adaptivity);
        ExpectSame(Masked(sphere, 0.0, adaptivity, half, nullptr), CopiedOneByOne(*sphere, 0.0, adaptivity, half, nullptr));
        ExpectSame(Masked(sphere, 0.0, adaptivity, nullptr, half), CopiedOneByOne(*sphere, 0.0, adaptivity, nullptr, half));
        ExpectSame(Masked(sphere, 0.0, adaptivity, half, half), CopiedOneByOne(*sphere, 0.0, adaptivity, half, half));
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
    // About half of the quads should remain; the bound of three quarters leaves room for cells
    // along the cut. Multiplying before dividing keeps the integer rounding small.
    EXPECT_LT(half.quads.size(), full.quads.size() * 3 / 4);
    // Quads hold 0-based indices into points, which are in world space. The bound of -0.1 allows
    // two voxels of 0.05 beyond the mask's edge.
    for (const openvdb::Vec4I& q : half.quads)
        for (int k = 0; k < 4; ++k) EXPECT_GT(half.points[q[k]].x(), -0.1f);
}

TEST(VolumeToMeshWithMasks, AdaptivityMaskKeepsMaskedRegionFine)
{
    const auto sphere = Sphere();
    auto everywhere = openvdb::BoolGrid::create(false);
    // topologyUnion makes the sphere's voxels active but leaves their values at false, so the mask
    // works here through its active states alone.
    everywhere->tree().topologyUnion(sphere->tree());

    const Mesh adaptive = Masked(sphere, 0.0, 1.0, nullptr, nullptr);
    const Mesh masked = Masked(sphere, 0.0, 1.0, everywhere, nullptr);
    const Mesh uniform = Masked(sphere, 0.0, 0.0, nullptr, nullptr);
    // Full adaptivity has to merge away more than half of the points first; otherwise the next
    // check would say little about the mask.
    EXPECT_LT(adaptive.points.size(), uniform.points.size() / 2);
    EXPECT_GT(masked.points.size(), adaptive.points.size() * 3 / 2);
}

TEST(VolumeToMeshWithMasks, ReplacesEarlierContentOfTheLists)
{
    const auto sphere = Sphere();
    const Mesh expected = Masked(sphere, 0.0, 0.5, nullptr, nullptr);
    Mesh m;
    m.points.assign(7, openvdb::Vec3s(9.0f));
    // The triangles start far longer than this sphere's result and the points far shorter, so both
    // shrinking and growing are covered. Any old element left in place would break the comparison.
    m.triangles.assign(100000, openvdb::Vec3I(1, 2, 3));
    m.quads.assign(3, openvdb::Vec4I(1, 2, 3, 4));
    VolumeToMeshWithMasks(*sphere, m, 0.0, 0.5, nullptr, nullptr);
    EXPECT_TRUE(Same(m.points, expected.points));
    EXPECT_TRUE(Same(m.triangles, expected.triangles));
    EXPECT_TRUE(Same(m.quads, expected.quads));
}
