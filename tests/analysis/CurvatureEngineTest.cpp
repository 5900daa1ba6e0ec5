#include "analysis/CurvatureEngine.h"

#include "LevelSetFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using openvdb::Coord;

template <typename GridT>
void ExpectIdenticalGrids(const GridT& a, const GridT& b)
{
    ASSERT_EQ(a.activeVoxelCount(), b.activeVoxelCount());
    auto acc = b.getConstAccessor();
    for (auto it = a.cbeginValueOn(); it; ++it) {
        ASSERT_TRUE(acc.isValueOn(it.getCoord())) << it.getCoord();
        ASSERT_TRUE(*it == acc.getValue(it.getCoord())) << it.getCoord();
    }
}

} // namespace

TEST(OneSidedGradient, DifferenceTowardsTheLargerNeighbourForwardOnATie)
{
    struct Case {
        float m, c, p, expected;
    } const cases[] = {
        {1.0f, 0.0f, 1.0f, 1.0f},   // tie: forward difference p - c
        {3.0f, 0.0f, 1.0f, -3.0f},  // backward neighbour larger: c - m
        {-1.0f, 0.5f, 2.0f, 1.5f},  // forward neighbour larger: p - c
        {2.0f, 2.0f, 2.0f, 0.0f},   // flat
    };
    for (int axis = 0; axis < 3; ++axis) {
        for (const Case& tc : cases) {
            openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(0.0f);
            Coord e(0, 0, 0);
            e[axis] = 1;
            auto acc = grid->getAccessor();
            acc.setValueOff(Coord(0) - e, tc.m);
            acc.setValueOn(Coord(0), tc.c);
            acc.setValueOff(Coord(0) + e, tc.p);
            const FloatReadAccessor read(grid->tree());
            const openvdb::Vec3f g = ComputeOneSidedGradient(Coord(0), read);
            EXPECT_EQ(g[axis], tc.expected) << "axis " << axis << " m " << tc.m << " p " << tc.p;
            // The other axes read the background 0 on both sides: a tie.
            EXPECT_EQ(g[(axis + 1) % 3], -tc.c);
        }
    }
}

TEST(PrincipalCurvatureEngine, PlaneIsFlatWithUnitNormalInsideTheBand)
{
    const double h = 0.5;
    openvdb::FloatGrid::Ptr plane = fixtures::Plane(h);
    PrincipalCurvatureGrid::Ptr records = ComputePrincipalCurvatureGrid(*plane, true);

    // Records only at |value| <= h: the layers k = -1, 0, 1 (|value| = h is kept).
    EXPECT_EQ(records->activeVoxelCount(), 9u * 9u * 3u);
    EXPECT_EQ(records->tree().activeTileCount(), 0u);
    for (auto it = records->cbeginValueOn(); it; ++it) {
        EXPECT_LE(std::abs(it.getCoord().z()), 1);
        EXPECT_EQ(it->normal, openvdb::Vec3f(0.0f, 0.0f, 1.0f));
        EXPECT_NEAR(it->k1, 0.0f, 1e-5f);
        EXPECT_NEAR(it->k2, 0.0f, 1e-5f);
        EXPECT_NEAR(std::abs(it->direction1.dot(it->direction2)), 0.0f, 1e-6f);
        EXPECT_NEAR(it->direction1.dot(it->normal), 0.0f, 1e-6f);
    }

    for (double threshold : {0.0, 1e-3, 1.0}) {
        EXPECT_EQ(ComputeCurvatureMagnitudeGrid(*plane, threshold, true)->activeVoxelCount(), 0u) << threshold;
        EXPECT_EQ(ComputeCurvatureMask(*plane, threshold, true)->activeVoxelCount(), 0u) << threshold;
    }
    // With threshold -1 every active voxel with a normal gets magnitude 0: the whole band.
    openvdb::FloatGrid::Ptr all = ComputeCurvatureMagnitudeGrid(*plane, -1.0, true);
    EXPECT_EQ(all->activeVoxelCount(), plane->activeVoxelCount());
    for (auto it = all->cbeginValueOn(); it; ++it) EXPECT_EQ(*it, 0.0f) << it.getCoord();
    EXPECT_EQ(ComputeCurvatureMask(*plane, -1.0, true)->activeVoxelCount(), plane->activeVoxelCount());
}

TEST(PrincipalCurvatureEngine, SphereAndCavityCurvaturesFollowTheLevelSetRadius)
{
    const float R = 20.0f, h = 0.5f;
    struct Case {
        const char* what;
        openvdb::FloatGrid::Ptr grid;
        float sign; // curvature sign; the level set through distance d has radius R + sign * d
    } const cases[] = {
        {"sphere", fixtures::Sphere(R, h), 1.0f},
        {"cavity", fixtures::HollowSphere(R, h), -1.0f},
    };
    for (const Case& c : cases) {
        PrincipalCurvatureGrid::Ptr records = ComputePrincipalCurvatureGrid(*c.grid, true);
        ASSERT_GT(records->activeVoxelCount(), 1000u) << c.what;
        auto in = c.grid->getConstAccessor();
        for (auto it = records->cbeginValueOn(); it; ++it) {
            const float d = in.getValue(it.getCoord());
            ASSERT_LE(std::abs(d), h) << c.what;
            const double expected = c.sign / (R + c.sign * d);
            ASSERT_NEAR(it->k1, expected, 0.01 * std::abs(expected)) << c.what << " at " << it.getCoord();
            ASSERT_NEAR(it->k2, expected, 0.01 * std::abs(expected)) << c.what << " at " << it.getCoord();
            ASSERT_LE(it->k1, it->k2);
            // The normal points towards increasing values: outwards for the
            // sphere, towards the centre for the cavity.
            const openvdb::Vec3f radial = c.grid->indexToWorld(it.getCoord()).unitSafe();
            ASSERT_GT(it->normal.dot(radial) * c.sign, 0.99f) << c.what;
            ASSERT_NEAR(it->direction1.length(), 1.0f, 1e-5f);
            ASSERT_NEAR(it->direction2.length(), 1.0f, 1e-5f);
            ASSERT_NEAR(it->direction1.dot(it->normal), 0.0f, 1e-5f);
            ASSERT_NEAR(it->direction2.dot(it->direction1), 0.0f, 1e-5f);
        }
    }
}

TEST(PrincipalCurvatureEngine, CoupledTangentAxesGiveDirection1AlongTheLargerCurvature)
{
    // A cylinder along a diagonal axis: k1 = 0 along the axis, k2 = 1 / (R + d)
    // around it, and the tangent axes built from the normal are coupled, so
    // direction1 is the direction of k2 and direction2 runs along the axis.
    const float R = 8.0f, h = 0.5f;
    const openvdb::Vec3d axis = openvdb::Vec3d(1.0, 2.0, 3.0).unit();
    openvdb::FloatGrid::Ptr cylinder = fixtures::Cylinder(R, axis, h, 24);
    PrincipalCurvatureGrid::Ptr records = ComputePrincipalCurvatureGrid(*cylinder, true);
    ASSERT_GT(records->activeVoxelCount(), 500u);
    auto in = cylinder->getConstAccessor();
    size_t alongAxis = 0;
    for (auto it = records->cbeginValueOn(); it; ++it) {
        const float d = in.getValue(it.getCoord());
        ASSERT_NEAR(it->k1, 0.0, 0.01 / R) << it.getCoord();
        ASSERT_NEAR(it->k2, 1.0 / (R + d), 0.01 / R) << it.getCoord();
        if (std::abs(it->direction2.dot(openvdb::Vec3f(axis))) > 0.99f &&
            std::abs(it->direction1.dot(openvdb::Vec3f(axis))) < 0.1f)
            ++alongAxis;
    }
    EXPECT_GE(alongAxis, records->activeVoxelCount() * 99 / 100);
}

TEST(PrincipalCurvatureEngine, MagnitudeEqualToTheThresholdIsNotWritten)
{
    openvdb::FloatGrid::Ptr sphere = fixtures::Sphere(5.0f, 0.5f);
    openvdb::FloatGrid::Ptr all = ComputeCurvatureMagnitudeGrid(*sphere, -1.0, false);
    ASSERT_GT(all->activeVoxelCount(), 0u);
    auto first = all->cbeginValueOn();
    const Coord ijk = first.getCoord();
    const float m = *first;
    ASSERT_GT(m, 0.0f);

    const double justBelow = std::nextafter(static_cast<double>(m), 0.0);
    EXPECT_TRUE(ComputeCurvatureMagnitudeGrid(*sphere, justBelow, false)->tree().isValueOn(ijk));
    EXPECT_TRUE(ComputeCurvatureMask(*sphere, justBelow, false)->tree().isValueOn(ijk));
    EXPECT_FALSE(ComputeCurvatureMagnitudeGrid(*sphere, m, false)->tree().isValueOn(ijk));
    EXPECT_FALSE(ComputeCurvatureMask(*sphere, m, false)->tree().isValueOn(ijk));
}

TEST(PrincipalCurvatureEngine, ThreadedAndSerialRunsGiveIdenticalGrids)
{
    openvdb::FloatGrid::Ptr sphere = fixtures::Sphere(12.0f, 0.25f);
    const double threshold = 1.0 / 12.0;

    PrincipalCurvatureGrid::Ptr serial = ComputePrincipalCurvatureGrid(*sphere, false);
    PrincipalCurvatureGrid::Ptr threaded = ComputePrincipalCurvatureGrid(*sphere, true);
    ExpectIdenticalGrids(*serial, *threaded);
    auto acc = threaded->getConstAccessor();
    for (auto it = serial->cbeginValueOn(); it; ++it)
        ASSERT_EQ(it->normal, acc.getValue(it.getCoord()).normal) << "normals differ";

    openvdb::FloatGrid::Ptr magSerial = ComputeCurvatureMagnitudeGrid(*sphere, threshold, false);
    ASSERT_GT(magSerial->activeVoxelCount(), 0u);
    ASSERT_LT(magSerial->activeVoxelCount(), sphere->activeVoxelCount());
    ExpectIdenticalGrids(*magSerial, *ComputeCurvatureMagnitudeGrid(*sphere, threshold, true));
    ExpectIdenticalGrids(*ComputeCurvatureMask(*sphere, threshold, false),
                         *ComputeCurvatureMask(*sphere, threshold, true));
}

TEST(PrincipalCurvatureEngine, OutputsKeepIndexCoordinatesAndTheDefaultTransform)
{
    openvdb::FloatGrid::Ptr sphere = fixtures::Sphere(6.0f, 0.25f);
    const openvdb::GridBase::Ptr outputs[] = {
        ComputePrincipalCurvatureGrid(*sphere, true),
        ComputeCurvatureMagnitudeGrid(*sphere, -1.0, true),
        ComputeCurvatureMask(*sphere, -1.0, true),
    };
    for (const auto& out : outputs) {
        EXPECT_EQ(out->transform(), openvdb::math::Transform()) << out->type();
        EXPECT_EQ(out->voxelSize(), openvdb::Vec3d(1.0));
        EXPECT_EQ(out->getGridClass(), openvdb::GRID_UNKNOWN);
    }
    // Magnitude and mask cover every active voxel of the band at threshold -1.
    EXPECT_EQ(outputs[1]->activeVoxelCount(), sphere->activeVoxelCount());
    auto mag = openvdb::gridPtrCast<openvdb::FloatGrid>(outputs[1]);
    for (auto it = mag->cbeginValueOn(); it; ++it) ASSERT_TRUE(sphere->tree().isValueOn(it.getCoord()));
}

TEST(PrincipalCurvatureEngine, ConstantRegionHasNoNormalAndNoOutput)
{
    openvdb::FloatGrid::Ptr flat = openvdb::FloatGrid::create(0.25f);
    flat->tree().fill(openvdb::CoordBBox(Coord(-10), Coord(10)), 0.25f, true);
    flat->tree().voxelizeActiveTiles();
    EXPECT_EQ(ComputePrincipalCurvatureGrid(*flat, true)->activeVoxelCount(), 0u);
    EXPECT_EQ(ComputeCurvatureMagnitudeGrid(*flat, -1.0, true)->activeVoxelCount(), 0u);
    EXPECT_EQ(ComputeCurvatureMask(*flat, -1.0, true)->activeVoxelCount(), 0u);
}

TEST(PrincipalCurvatureEngine, ActiveTileIsVisitedOnceAtItsOrigin)
{
    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(0.0f);
    // An active leaf-sized tile of zeros at the origin, and a rising field
    // towards -x, so that the tile's origin has a usable normal.
    grid->tree().addTile(1, Coord(0), 0.0f, true);
    grid->tree().setValueOff(Coord(-1, 0, 0), 1.0f);
    grid->tree().setValueOff(Coord(-2, 0, 0), 2.0f);
    ASSERT_EQ(grid->tree().activeTileCount(), 1u);

    PrincipalCurvatureGrid::Ptr records = ComputePrincipalCurvatureGrid(*grid, true);
    EXPECT_EQ(records->activeVoxelCount(), 1u);
    EXPECT_EQ(records->tree().activeTileCount(), 0u);
    EXPECT_TRUE(records->tree().isValueOn(Coord(0)));
    EXPECT_EQ(records->tree().getValue(Coord(0)).normal, openvdb::Vec3f(-1.0f, 0.0f, 0.0f));
}

TEST(PrincipalCurvatureEngine, EmptyInputGivesEmptyOutputs)
{
    const openvdb::FloatGrid empty(3.0f);
    EXPECT_TRUE(ComputePrincipalCurvatureGrid(empty, true)->empty());
    EXPECT_TRUE(ComputeCurvatureMagnitudeGrid(empty, 0.0, true)->empty());
    EXPECT_TRUE(ComputeCurvatureMask(empty, 0.0, true)->empty());
}
