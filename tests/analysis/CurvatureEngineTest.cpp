#include "analysis/CurvatureEngine.h"

#include "CurvatureEngineReference.h"
#include "LevelSetFixtures.h"
#include "modelling/ModellingTestSupport.h"
#include "support/SampleMeshes.h"

#include <volumemodeler/CreateFromSTL.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>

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

// Bitwise equality of two values of a grid (records: all eleven floats).
template <typename T>
bool SameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
bool SameBits(bool a, bool b) { return a == b; }

// The two grids are the same bit for bit: background, transform, class, the
// same nodes at the same places and every value, active state and tile.
template <typename GridT>
void ExpectBitIdentical(const GridT& iActual, const GridT& iExpected)
{
    EXPECT_TRUE(SameBits(iActual.background(), iExpected.background()));
    EXPECT_EQ(iActual.transform(), iExpected.transform());
    EXPECT_EQ(iActual.getGridClass(), iExpected.getGridClass());
    const auto& a = iActual.tree();
    const auto& b = iExpected.tree();
    EXPECT_EQ(a.activeVoxelCount(), b.activeVoxelCount());
    EXPECT_EQ(a.leafCount(), b.leafCount());
    EXPECT_EQ(a.nonLeafCount(), b.nonLeafCount());
    EXPECT_EQ(a.activeTileCount(), b.activeTileCount());
    EXPECT_EQ(a.root().getTableSize(), b.root().getTableSize());
    auto na = a.cbeginNode();
    auto nb = b.cbeginNode();
    for (; na && nb; ++na, ++nb) {
        ASSERT_EQ(na.getDepth(), nb.getDepth());
        ASSERT_EQ(na.getCoord(), nb.getCoord());
    }
    EXPECT_FALSE(na || nb) << "node counts differ";
    auto va = a.cbeginValueAll();
    auto vb = b.cbeginValueAll();
    for (; va && vb; ++va, ++vb) {
        ASSERT_EQ(va.getCoord(), vb.getCoord());
        ASSERT_EQ(va.getDepth(), vb.getDepth()) << va.getCoord();
        ASSERT_EQ(va.isValueOn(), vb.isValueOn()) << va.getCoord();
        ASSERT_TRUE(SameBits(*va, *vb)) << va.getCoord();
    }
    EXPECT_FALSE(va || vb) << "value counts differ";
}

// Every entry point, threaded and serial, against the plain per-voxel engine,
// at threshold -1 (every voxel with a normal), 0 and iThreshold.
void ExpectEngineMatchesReference(const openvdb::FloatGrid& iLevelSet, double iThreshold)
{
    for (bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "threaded" : "serial");
        {
            SCOPED_TRACE("records");
            ExpectBitIdentical(*ComputePrincipalCurvatureGrid(iLevelSet, threaded),
                               *reference::PrincipalCurvatures(iLevelSet, threaded));
        }
        for (double threshold : {-1.0, 0.0, iThreshold}) {
            SCOPED_TRACE("threshold " + std::to_string(threshold));
            ExpectBitIdentical(*ComputeCurvatureMagnitudeGrid(iLevelSet, threshold, threaded),
                               *reference::CurvatureMagnitudeGrid(iLevelSet, threshold, threaded));
            ExpectBitIdentical(*ComputeCurvatureMask(iLevelSet, threshold, threaded),
                               *reference::CurvatureMask(iLevelSet, threshold, threaded));
        }
    }
}

// A sphere of random radius, centre and voxel size whose stored values,
// active or not, carry noise of up to a fifth of a voxel size; some voxels
// switched off, some set equal to a neighbour (ties of the one-sided
// gradient), small flat patches (no usable normal), and tiles, inactive and
// active, at leaf and larger sizes next to the band, so that stencils read
// voxels, tiles and the background.
openvdb::FloatGrid::Ptr RandomLevelSet(unsigned iSeed)
{
    std::mt19937 rng(iSeed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float h = 0.05f + 0.3f * unit(rng);
    const float radius = h * (6.0f + 30.0f * unit(rng));
    const openvdb::Vec3f centre(4.0f * unit(rng) - 2.0f, 4.0f * unit(rng) - 2.0f, 4.0f * unit(rng) - 2.0f);
    openvdb::FloatGrid::Ptr grid = fixtures::Sphere(radius, h, 2.0f + 2.0f * unit(rng));
    grid->transform().postTranslate(openvdb::Vec3d(centre));

    for (auto it = grid->tree().beginValueAll(); it; ++it) {
        if (!it.isVoxelValue()) continue;
        it.setValue(*it + 0.2f * h * (unit(rng) - 0.5f));
        if (unit(rng) < 0.02f) it.setValueOff();
    }
    std::vector<Coord> band;
    for (auto it = grid->cbeginValueOn(); it; ++it) band.push_back(it.getCoord());
    auto acc = grid->getAccessor();
    std::uniform_int_distribution<size_t> pick(0, band.size() - 1);
    for (int i = 0; i < 200; ++i) {
        const Coord ijk = band[pick(rng)];
        const Coord e(i % 3 == 0, i % 3 == 1, i % 3 == 2);
        acc.setValueOnly(ijk + e, acc.getValue(ijk - e));
    }
    for (int i = 0; i < 5; ++i) {
        const Coord ijk = band[pick(rng)];
        const float v = acc.getValue(ijk);
        for (const Coord& e : {Coord(0), Coord(1, 0, 0), Coord(-1, 0, 0), Coord(0, 1, 0), Coord(0, -1, 0),
                               Coord(0, 0, 1), Coord(0, 0, -1)})
            acc.setValueOnly(ijk + e, v);
    }
    // Leaf-sized tiles just beside band leaves, a larger one and one at the root.
    for (int i = 0; i < 12; ++i) {
        const Coord ijk = band[pick(rng)].offsetBy(i % 2 ? 8 : -8, 0, i % 3 ? 8 : 0);
        if (grid->tree().probeConstLeaf(ijk)) continue;
        grid->tree().addTile(1, ijk, radius * (unit(rng) - 0.5f), i % 4 == 0);
    }
    grid->tree().addTile(2, Coord(1024, 0, 0), 0.5f * h, true);
    grid->tree().addTile(3, Coord(-4096, 0, 0), -h, true);
    return grid;
}

// The folder of the public sample meshes; empty when it does not hold them.
std::string MeshFolder()
{
    const std::string folder = SampleMeshFolder();
    return std::ifstream(folder + "/holes.stl") ? folder : std::string();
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

TEST(PrincipalCurvatureEngine, LaneSolveEqualsTheOneVoxelFormBitForBit)
{
    // Random unit and non-unit normals and symmetric Hessians, then the cases
    // where the solve chooses: |x| = |y| and |x| < |y| (the tangent axis),
    // zero and tiny vectors (left unnormalised), a coupling term on either
    // side of 1e-6, and NaN and infinite inputs.
    std::vector<std::pair<openvdb::Vec3f, openvdb::Mat3s>> cases;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        openvdb::Vec3f n(u(rng), u(rng), u(rng));
        if (i % 2 == 0) n.normalize();
        const float xy = i % 5 == 0 ? 0.0f : u(rng), xz = i % 7 == 0 ? 0.0f : u(rng), yz = u(rng);
        cases.emplace_back(n, openvdb::Mat3s(u(rng), xy, xz, xy, u(rng), yz, xz, yz, u(rng)));
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const openvdb::Mat3s H(0.5f, 0.2f, -0.1f, 0.2f, -0.3f, 0.05f, -0.1f, 0.05f, 0.25f);
    for (const openvdb::Vec3f& n :
         {openvdb::Vec3f(0.6f, 0.6f, 0.52915f), openvdb::Vec3f(-0.6f, 0.6f, 0.0f), openvdb::Vec3f(0.1f, -0.9f, 0.3f),
          openvdb::Vec3f(0.0f), openvdb::Vec3f(0.0f, 0.0f, 1.0f), openvdb::Vec3f(1e-8f, 0.0f, 0.0f),
          openvdb::Vec3f(0.0f, 0.0f, 1e-8f), openvdb::Vec3f(nan, 0.5f, 0.5f), openvdb::Vec3f(0.5f, nan, 0.5f),
          openvdb::Vec3f(inf, 0.0f, 0.0f), openvdb::Vec3f(1.0f, -inf, 0.0f)}) {
        cases.emplace_back(n, H);
        cases.emplace_back(n, openvdb::Mat3s(1.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 3.0f));
    }
    // Tangent axes of the normal z: t1 = x, t2 = y, so the coupling term is
    // the xy entry.
    for (float xy : {0.0f, 9.9e-7f, 1e-6f, 1.01e-6f, -9.9e-7f, -1.01e-6f, nan})
        cases.emplace_back(openvdb::Vec3f(0.0f, 0.0f, 1.0f),
                           openvdb::Mat3s(0.3f, xy, 0.0f, xy, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f));
    cases.emplace_back(openvdb::Vec3f(0.0f, 0.6f, 0.8f), openvdb::Mat3s(nan, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f));
    cases.emplace_back(openvdb::Vec3f(0.0f, 0.6f, 0.8f), openvdb::Mat3s(inf, 0.0f, 0.0f, 0.0f, -inf, 0.0f, 0.0f, 0.0f, 1.0f));

    // Every case in every lane, beside three others.
    constexpr int kLanes = kPrincipalCurvatureLanes;
    for (size_t first = 0; first < cases.size(); ++first) {
        openvdb::Vec3f normals[kLanes];
        openvdb::Mat3s hessians[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            normals[l] = cases[(first + l) % cases.size()].first;
            hessians[l] = cases[(first + l) % cases.size()].second;
        }
        PrincipalCurvatureData actual[kLanes];
        SolvePrincipalCurvatureLanes(normals, hessians, actual);
        for (int l = 0; l < kLanes; ++l) {
            const PrincipalCurvatureData expected = SolvePrincipalCurvatures(normals[l], hessians[l]);
            ASSERT_TRUE(SameBits(actual[l], expected))
                << "case " << (first + l) % cases.size() << ": " << actual[l] << "instead of " << expected;
        }
    }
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

TEST(PrincipalCurvatureEngine, GridsEqualThePlainPerVoxelEngineOnRandomisedLevelSets)
{
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        openvdb::FloatGrid::Ptr grid = RandomLevelSet(seed);
        ASSERT_GT(grid->tree().activeTileCount(), 1u);
        ExpectEngineMatchesReference(*grid, 0.9 / (grid->voxelSize()[0] * 8.0));
    }
}

TEST(PrincipalCurvatureEngine, GridsEqualThePlainPerVoxelEngineOnFixtures)
{
    const openvdb::FloatGrid empty(3.0f);
    openvdb::FloatGrid::Ptr translatedEmpty = openvdb::FloatGrid::create(1.0f);
    translatedEmpty->setTransform(openvdb::math::Transform::createLinearTransform(0.3));
    struct Case {
        const char* what;
        const openvdb::FloatGrid* grid;
        double threshold;
    };
    openvdb::FloatGrid::Ptr plane = fixtures::Plane(0.5);
    openvdb::FloatGrid::Ptr cavity = fixtures::HollowSphere(6.0f, 0.25f);
    openvdb::FloatGrid::Ptr cylinder = fixtures::Cylinder(4.0f, openvdb::Vec3d(1.0, 2.0, 3.0).unit(), 0.5f, 16);
    // An active 8^3 tile whose box touches band leaves on one side: the
    // leaves' stencils read the tile's value, the tile gives one voxel.
    openvdb::FloatGrid::Ptr tiled = fixtures::Sphere(3.0f, 0.25f);
    tiled->tree().addTile(1, Coord(16, 0, 0), 0.5f, true);
    tiled->tree().addTile(1, Coord(-24, 0, 0), -0.1f, false);
    // NaN and infinite values in the band and beside it: every lane of the
    // solve meets them, in leaves with any number of usable normals.
    openvdb::FloatGrid::Ptr nonFinite = fixtures::Sphere(6.0f, 0.25f);
    {
        std::vector<Coord> band;
        for (auto it = nonFinite->cbeginValueOn(); it; ++it)
            if (std::abs(*it) <= 0.25f) band.push_back(it.getCoord());
        auto acc = nonFinite->getAccessor();
        const float special[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
        for (size_t i = 0; i < band.size(); i += 37)
            acc.setValueOnly(band[i].offsetBy(static_cast<int>(i % 3) - 1, 0, 0), special[i % 3]);
    }
    const Case cases[] = {
        {"empty", &empty, 0.0},
        {"empty with a transform", translatedEmpty.get(), 0.0},
        {"plane", plane.get(), 1e-3},
        {"cavity", cavity.get(), 1.0 / 6.0},
        {"cylinder", cylinder.get(), 0.2},
        {"sphere with tiles", tiled.get(), 1.0 / 3.0},
        {"sphere with non-finite values", nonFinite.get(), 1.0 / 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectEngineMatchesReference(*c.grid, c.threshold);
    }
}

TEST(PrincipalCurvatureEngine, GridsEqualThePlainPerVoxelEngineOnMeshLevelSets)
{
    const std::string folder = MeshFolder();
    if (folder.empty()) GTEST_SKIP() << "no sample meshes: set VM_MESH_DIR to the folder of the download script";
    for (const char* name : {"elephant-with-holes", "femur"}) {
        SCOPED_TRACE(name);
        Ref<ZelVolumeCreateFromSTL> op(ZelVolumeCreateFromSTL::Create(ZelUnicodeString((folder + "/" + name + ".stl").c_str())));
        op->SetResolution(80);
        ASSERT_EQ(op->Run(), S_OK);
        const openvdb::FloatGrid::Ptr grid = FloatGridOf(op->GetResult());
        ASSERT_TRUE(grid);
        ASSERT_GT(grid->activeVoxelCount(), 10000u);
        ExpectEngineMatchesReference(*grid, 1.0 / grid->voxelSize()[0]);
    }
}
