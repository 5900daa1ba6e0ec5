/*
 * Checks how flat voxels of a curvature grid are gathered into planar regions. Voxels pass a
 * filter, are grouped by normal direction, and each group is cut into slabs along its normal; a
 * slab with enough voxels becomes a boolean mask and its voxels are marked in the class grid. The
 * first two tests take the slab cutting and the grouping alone, and the fixture tests run the
 * whole detection. The class grid carries state from one detection to the next, which is why
 * several tests call Detect twice.
 */
#include "analysis/PlanarRegions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace {

using openvdb::Coord;
using openvdb::Vec3f;

// The bounds are end indices, one past the last member of each slab, and the offsets are given in
// ascending order. For 0 to 5 with thickness 2, offset 3 is more than 2 from 0, so the first slab
// ends at index 3; the next is measured from 3, takes 4 and 5, and ends at 6.
TEST(SlabBoundaries, SlabsAreMeasuredFromTheirFirstMember)
{
    struct Case {
        std::vector<double> offsets;
        std::int32_t thickness;
        std::vector<std::int32_t> bounds;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, 2, {3, 4}},       // {0, 1, 2} and {3}, not one chain
        {{0, 1, 2, 3, 4, 5}, 2, {3, 6}}, // the second slab starts at 3
        {{0, 0, 1, 1}, 0, {2, 4}},       // thickness 0: equal offsets only
        {{0, 0, 0}, -1, {1, 2, 3}},      // negative: every voxel alone
        {{-2.5, -0.5, 0.5}, 2, {2, 3}},  // exactly the thickness away stays
        {{7}, 2, {1}},
        {{}, 2, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SlabBoundaries(c.offsets, c.thickness), c.bounds)
            << "first offset count " << c.offsets.size();
    }
}

TEST(NormalGroups, FirstMatchingGroupTakesTheVoxelAndOppositesShare)
{
    const double tol = 0.0349066;
    // Unit normals tilted from +z towards +x by about iAngle radians.
    const auto tilted = [](float iAngle) { return Vec3f(iAngle, 0.0f, 1.0f).unit(); };
    NormalGroups groups;
    groups.Add(Coord(0, 0, 0), Vec3f(0, 0, 1), tol);
    groups.Add(Coord(1, 0, 0), Vec3f(0, 0, -1), tol); // opposite: same group
    groups.Add(Coord(2, 0, 0), Vec3f(1, 0, 0), tol);  // new group
    groups.Add(Coord(3, 0, 0), tilted(0.03f), tol);   // within the tolerance of +z
    // This normal is only about 0.03 from that of the voxel before it, which is within the
    // tolerance. It still opens a group, because the comparison is with the normal that opened the
    // group, not with later members.
    groups.Add(Coord(4, 0, 0), tilted(0.06f), tol);   // too far from +z: new group
    groups.Add(Coord(5, 0, 0), tilted(0.033f), tol);  // near both, closer to the last: the first wins
    groups.Add(Coord(6, 0, 0), tilted(0.045f), tol);  // only near the last

    ASSERT_EQ(groups.directions.size(), 3u);
    EXPECT_EQ(groups.directions[0], Vec3f(0, 0, 1));
    EXPECT_EQ(groups.directions[2], tilted(0.06f)) << "a group keeps the normal that opened it";
    EXPECT_EQ(groups.members[0], (std::vector<Coord>{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {5, 0, 0}}));
    EXPECT_EQ(groups.members[1], (std::vector<Coord>{{2, 0, 0}}));
    EXPECT_EQ(groups.members[2], (std::vector<Coord>{{4, 0, 0}, {6, 0, 0}}));

    NormalGroups none;
    none.Add(Coord(0, 0, 0), Vec3f(0, 0, 1), 0.0);
    // Even an identical normal does not join, so the angle has to be strictly smaller than the
    // tolerance.
    none.Add(Coord(1, 0, 0), Vec3f(0, 0, 1), 0.0);
    EXPECT_EQ(none.directions.size(), 2u) << "a tolerance of 0 lets nothing join";
}

// A hand-made curvature grid over an input grid of voxel size 0.5 (so that
// the band of 0.5 model units is one voxel), with an all-unclaimed class grid.
class PlanarRegionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        input->setTransform(openvdb::math::Transform::createLinearTransform(0.5));
        // A copy, so the two grids agree on the voxel size without sharing one transform object.
        classGrid->setTransform(input->transform().copy());
    }

    // Writes the curvature and the input value at the same coordinate, since detection needs both.
    // The defaults describe a flat voxel exactly on the surface, and the class grid is left alone,
    // so the voxel starts unclaimed.
    void Add(const Coord& iP, const Vec3f& iNormal, float iPhi = 0.0f, float iK1 = 0.0f, float iK2 = 0.0f)
    {
        PrincipalCurvatureData r;
        r.k1 = iK1;
        r.k2 = iK2;
        r.normal = iNormal;
        curvature->tree().setValueOn(iP, r);
        input->tree().setValueOn(iP, iPhi);
    }
    // A square n x n of voxels at height z.
    void AddSquare(int iN, int iZ, const Vec3f& iNormal)
    {
        for (int x = 0; x < iN; ++x)
            for (int y = 0; y < iN; ++y)
                Add(Coord(x, y, iZ), iNormal);
    }
    std::size_t Detect(double iCurvatureTol, std::int32_t iThickness, std::int32_t iMinCount)
    {
        // Detection appends to masks, so the difference in size is what this call found, and
        // earlier masks keep their indices.
        const std::size_t before = masks.size();
        DetectPlanarRegions(*curvature, *input, *classGrid, {iCurvatureTol, 0.0349066, iThickness, iMinCount},
                            masks);
        return masks.size() - before;
    }
    static std::set<Coord> On(const openvdb::BoolGrid& iMask)
    {
        std::set<Coord> out;
        // Active voxels must also hold true, so a mask that marks its voxels by active state alone
        // would fail here.
        for (auto it = iMask.cbeginValueOn(); it; ++it) {
            EXPECT_TRUE(*it);
            out.insert(it.getCoord());
        }
        return out;
    }
    openvdb::BoolGrid::Ptr Mask(std::size_t i) const
    {
        // The cast gives null for a grid of another type, and at() throws for an index that was
        // never filled.
        return openvdb::gridPtrCast<openvdb::BoolGrid>(masks.at(i));
    }

    PrincipalCurvatureGrid::Ptr curvature = PrincipalCurvatureGrid::create();
    openvdb::FloatGrid::Ptr input = openvdb::FloatGrid::create(3.0f);
    // The background 1 means unclaimed. Detection writes an active 0 for each voxel it puts into a
    // mask.
    openvdb::FloatGrid::Ptr classGrid = openvdb::FloatGrid::create(1.0f);
    std::vector<openvdb::GridBase::Ptr> masks;
};

TEST_F(PlanarRegionsTest, PlateFacesBecomeTwoSlabsWhenFurtherApartThanTheThickness)
{
    // Opposite normals put both faces into one group, so only the slab cutting can separate them.
    // Thickness counts voxels: the faces are 3 voxels apart, more than 2, though just 1.5 model
    // units. Each face has exactly the 16 voxels asked for, so the minimum is inclusive.
    AddSquare(4, 0, Vec3f(0, 0, 1));
    AddSquare(4, 3, Vec3f(0, 0, -1));
    ASSERT_EQ(Detect(0.04, 2, 16), 2u);

    for (std::size_t i = 0; i < 2; ++i) {
        const openvdb::BoolGrid::Ptr mask = Mask(i);
        ASSERT_TRUE(mask);
        EXPECT_FALSE(mask->background());
        EXPECT_EQ(mask->transform(), input->transform());
        EXPECT_NE(&mask->transform(), &input->transform());
        const std::set<Coord> on = On(*mask);
        ASSERT_EQ(on.size(), 16u);
        // Ascending offset along the first voxel's normal (+z): bottom face first.
        for (const Coord& p : on)
            EXPECT_EQ(p.z(), i == 0 ? 0 : 3);
    }
    EXPECT_EQ(classGrid->activeVoxelCount(), 32u);
    for (auto it = classGrid->cbeginValueOn(); it; ++it)
        EXPECT_EQ(*it, 0.0f);

    // The minimum count is down to 1, so nothing but the claims from the first call can hold the
    // voxels back.
    EXPECT_EQ(Detect(0.04, 2, 1), 0u) << "claimed voxels are never used again";
}

TEST_F(PlanarRegionsTest, PlateFacesWithinTheThicknessShareOneSlab)
{
    // The gap equals the thickness of 2, which still counts as the same slab, so the mask holds 16
    // + 16 voxels.
    AddSquare(4, 0, Vec3f(0, 0, 1));
    AddSquare(4, 2, Vec3f(0, 0, -1));
    ASSERT_EQ(Detect(0.04, 2, 16), 1u);
    EXPECT_EQ(On(*Mask(0)).size(), 32u);
}

TEST_F(PlanarRegionsTest, SmallGroupsAndSlabsStayUnclaimedForALaterCall)
{
    // The first two squares share a normal but lie 5 voxels apart, so the minimum of 5 is applied
    // to slabs of 9 and 4, not to a group of 13.
    AddSquare(3, 0, Vec3f(0, 0, 1)); // 9 voxels
    AddSquare(2, 5, Vec3f(0, 0, 1)); // 4 voxels, a slab of its own
    AddSquare(2, 9, Vec3f(1, 0, 0)); // another group of 4
    EXPECT_EQ(Detect(0.04, 2, 5), 1u) << "only the 9-voxel slab is large enough";
    EXPECT_EQ(On(*Mask(0)).size(), 9u);
    EXPECT_EQ(classGrid->activeVoxelCount(), 9u);

    // The two squares of 4 that were left over now pass, one mask each, and the claimed voxels
    // grow from 9 to 17.
    EXPECT_EQ(Detect(0.04, 2, 0), 2u) << "the rest is considered again; a count of 0 keeps everything";
    EXPECT_EQ(classGrid->activeVoxelCount(), 17u);
}

TEST_F(PlanarRegionsTest, FilterKeepsOnlyUnclaimedFlatVoxelsNearTheSurface)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One row describes a single voxel. With a minimum count of 1, it gives one mask if the voxel
    // passes the filter and none if it is dropped.
    struct Case {
        const char* what;
        float phi, k1, k2, claim; // claim < 0: leave the class grid's background
        std::size_t masks;
    };
    // Tolerance 0.0625 (exact in float and double).
    const Case cases[] = {
        {"flat on the surface", 0.0f, 0.0f, 0.0f, -1, 1},
        {"band edge 0.5 passes", 0.5f, 0.0f, 0.0f, -1, 1},
        {"band edge -0.5 passes", -0.5f, 0.0f, 0.0f, -1, 1},
        {"beyond the band", 0.5001f, 0.0f, 0.0f, -1, 0},
        {"k1 equal to the tolerance", 0.0f, -0.0625f, 0.0f, -1, 0},
        {"k2 equal to the tolerance", 0.0f, 0.0f, 0.0625f, -1, 0},
        {"both just inside", 0.0f, -0.0624f, 0.0624f, -1, 1},
        {"curvature not a number", 0.0f, nan, 0.0f, -1, 0},
        {"claimed", 0.0f, 0.0f, 0.0f, 0.0f, 0},
        {"nearly unclaimed (1 - c < 0.1)", 0.0f, 0.0f, 0.0f, 0.95f, 1},
        {"half claimed", 0.0f, 0.0f, 0.0f, 0.85f, 0},
    };
    for (const Case& c : cases) {
        // Clearing removes the voxels but keeps the backgrounds and transforms, so each row starts
        // with an unclaimed class grid and the same voxel size.
        curvature->clear();
        input->clear();
        classGrid->clear();
        masks.clear();
        Add(Coord(1, 2, 3), Vec3f(0, 1, 0), c.phi, c.k1, c.k2);
        // A claim of 0.95 is 0.05 away from unclaimed and passes, while 0.85 is 0.15 away and
        // counts as claimed.
        if (c.claim >= 0) classGrid->tree().setValueOn(Coord(1, 2, 3), c.claim);
        EXPECT_EQ(Detect(0.0625, 2, 1), c.masks) << c.what;
    }
}

TEST_F(PlanarRegionsTest, TilesAreIgnored)
{
    PrincipalCurvatureData flat;
    flat.k1 = flat.k2 = 0.0f;
    flat.normal = Vec3f(0, 0, 1);
    // A level 1 tile stands for 8 x 8 x 8 voxels with one value. These are flat, on the surface
    // and unclaimed, and the minimum count is 0, so being stored as a tile is the only thing that
    // keeps them out.
    curvature->tree().addTile(1, Coord(0), flat, true);
    input->tree().addTile(1, Coord(0), 0.0f, true);
    EXPECT_EQ(Detect(0.04, 2, 0), 0u);
    EXPECT_EQ(classGrid->activeVoxelCount(), 0u);
}

} // namespace
