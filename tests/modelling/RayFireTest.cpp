/*
 * Fires rays at level set models and checks the status of Run and the record behind GetResult:
 * element 0 is the distance along the ray, elements 1 to 3 the hit point. The usual order is
 * Create on a model, SetRay, Run, GetResult, Release. SetRay puts the distance back to the largest
 * double and Run lowers it on a hit, so a miss is S_OK with that value still there, while a ray or
 * model that cannot be used gives E_FAIL. The fixture owns one sphere for most tests; the boolean
 * test builds its own pair to see a shared grid change under the ray operator.
 */
#include "LevelSetTestUtil.h"

#include <volumemodeler/ModelBoolean.h>
#include <volumemodeler/RayFire.h>

#include <host/Math.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>


namespace {

// Compared with EXPECT_EQ, since the value is stored as it is and not computed.
const double kNoHit = std::numeric_limits<double>::max();

// Radius 5 at the origin, voxel 0.25.
class RayFireTest : public ::testing::Test {
protected:
    void SetUp() override { mSphere = testutil::SphereModel(5.0f, 0.25f); }
    // Gives up only the fixture's reference. A test must release its ray operators itself, as they
    // hold the model too.
    void TearDown() override { mSphere->Release(); }
    ZelVolumeModelImpl* mSphere = nullptr;
};

} // namespace

TEST_F(RayFireTest, HitGivesTheDistanceToTheSurfaceWhateverTheDirectionLength)
{
    ZelVolumeModelRayFire* ray = ZelVolumeModelRayFire::Create(*mSphere);
    const double origin[3] = {-20.0, 0.0, 0.0};
    // The parameter must be a length, not a multiple of the direction: from x = -20 to x = -5 it
    // is 15 for length 7 as well, not 15 / 7.
    for (double length : {1.0, 7.0, 1e-3, 1e6}) {
        SCOPED_TRACE(length);
        const double direction[3] = {length, 0.0, 0.0};
        ray->SetRay(origin, direction);
        ASSERT_EQ(ray->Run(), S_OK);
        const double* r = ray->GetResult();
        EXPECT_NEAR(r[0], 15.0, 0.01);
        EXPECT_NEAR(r[1], -5.0, 0.01);
        // The ray runs along the x axis, so the error of the sampled surface shows only in x; y
        // and z can be held to a far tighter bound.
        EXPECT_NEAR(r[2], 0.0, 1e-9);
        EXPECT_NEAR(r[3], 0.0, 1e-9);
    }
    // An oblique ray through the point form.
    ray->SetRay(ZelMathPoint(10.0, 10.0, 0.0), ZelMathVector(-1.0, -1.0, 0.0));
    ASSERT_EQ(ray->Run(), S_OK);
    // The origin is sqrt(200) = 14.142 from the centre, so the ray travels 9.142 and meets the
    // sphere at x = y = 3.536.
    EXPECT_NEAR(ray->GetResult()[0], std::sqrt(200.0) - 5.0, 0.01);
    EXPECT_NEAR(ray->GetResult()[1], 5.0 / std::sqrt(2.0), 0.01);
    ray->Release();
}

TEST_F(RayFireTest, MissLeavesTheLargestDoubleAndSucceeds)
{
    ZelVolumeModelRayFire* ray = ZelVolumeModelRayFire::Create(*mSphere);
    ray->SetRay(ZelMathPoint(-20, 0, 0), ZelMathVector(1, 0, 0));
    ASSERT_EQ(ray->Run(), S_OK);
    // Proves that a hit was recorded. Without it the reset below could pass on a record that was
    // never written.
    ASSERT_LT(ray->GetResult()[0], kNoHit);
    // A new ray resets the parameter; pointing away it stays reset.
    ray->SetRay(ZelMathPoint(-20, 0, 0), ZelMathVector(-1, 0, 0));
    // Read before Run, to show that SetRay does the reset.
    EXPECT_EQ(ray->GetResult()[0], kNoHit);
    EXPECT_EQ(ray->Run(), S_OK);
    EXPECT_EQ(ray->GetResult()[0], kNoHit);
    ray->Release();
}

TEST_F(RayFireTest, NullOriginFiresFromTheOrigin)
{
    ZelVolumeModelRayFire* ray = ZelVolumeModelRayFire::Create(*mSphere);
    const double direction[3] = {0.0, 0.0, 2.0};
    ray->SetRay(nullptr, direction);
    ASSERT_EQ(ray->Run(), S_OK);
    // The ray starts inside the sphere, and the way out counts as a hit: 5 from the centre, not
    // 2.5, although the direction has length 2.
    EXPECT_NEAR(ray->GetResult()[0], 5.0, 0.01);
    EXPECT_NEAR(ray->GetResult()[3], 5.0, 0.01);
    ray->Release();
}

TEST_F(RayFireTest, DirectionsThatCannotBeNormalisedFailAndKeepTheRecord)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // With set false SetRay is not called, so Run meets the direction the operator was created
    // with.
    struct Case { const char* name; bool set; double d[3]; };
    const Case cases[] = {
        {"never set", false, {0, 0, 0}},
        {"zero", true, {0, 0, 0}},
        {"NaN", true, {nan, 1, 0}},
        {"infinite", true, {inf, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZelVolumeModelRayFire* ray = ZelVolumeModelRayFire::Create(*mSphere);
        const double origin[3] = {-20.0, 0.0, 0.0};
        if (c.set) ray->SetRay(origin, c.d);
        EXPECT_EQ(ray->Run(), E_FAIL);
        const double* r = ray->GetResult();
        EXPECT_EQ(r[0], kNoHit);
        // The hit point stays at zero as well; the origin's x of -20 must not turn up in it.
        EXPECT_EQ(r[1], 0.0);
        ray->Release();
    }
    // Passed as the origin of the ray; the direction is the null pointer.
    const double nullDirection[3] = {-20.0, 0.0, 0.0};
    ZelVolumeModelRayFire* ray = ZelVolumeModelRayFire::Create(*mSphere);
    ray->SetRay(nullDirection, nullptr);
    EXPECT_EQ(ray->Run(), E_FAIL) << "a null direction reads as zero";
    ray->Release();
}

TEST_F(RayFireTest, ModelsThatAreNotLevelSetsFail)
{
    // Holds the same values as a good sphere, so the grid class alone has to make Run fail.
    auto unclassed = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(5.0f, openvdb::Vec3f(0.0f), 0.25f);
    unclassed->setGridClass(openvdb::GRID_UNKNOWN);
    auto mask = openvdb::BoolGrid::create(false);
    mask->tree().setValue(openvdb::Coord(0), true);
    // The other three are a bool grid, no grid at all, and an empty float grid whose class was
    // never set.
    ZelVolumeModelImpl* models[] = {new ZelVolumeModelImpl(unclassed), new ZelVolumeModelImpl(mask),
                                    new ZelVolumeModelImpl(nullptr),
                                    new ZelVolumeModelImpl(openvdb::FloatGrid::create(1.0f))};
    for (ZelVolumeModelImpl* model : models) {
        ZelVolumeModelRayFire* ray = ZelVolumeModelRayFire::Create(*model);
        model->Release(); // the operator holds its own reference
        ray->SetRay(ZelMathPoint(-20, 0, 0), ZelMathVector(1, 0, 0));
        EXPECT_EQ(ray->Run(), E_FAIL);
        ray->Release();
    }
    ModelWithoutImpl* host = new ModelWithoutImpl;
    ZelVolumeModelRayFire* ray = ZelVolumeModelRayFire::Create(*host);
    // Create accepts this model and takes a reference, 1 to 2; the refusal comes only from Run,
    // and Release brings the count back to 1.
    EXPECT_EQ(host->GetRefCount(), 2);
    ray->SetRay(ZelMathPoint(-20, 0, 0), ZelMathVector(1, 0, 0));
    EXPECT_EQ(ray->Run(), E_FAIL);
    ray->Release();
    EXPECT_EQ(host->GetRefCount(), 1);
    host->Release();
}

TEST_F(RayFireTest, SeveralRaysOnOneOperator)
{
    ZelVolumeModelRayFire* ray = ZelVolumeModelRayFire::Create(*mSphere);
    ray->SetRay(ZelMathPoint(-20, 0, 0), ZelMathVector(1, 0, 0));
    ASSERT_EQ(ray->Run(), S_OK);
    ray->SetRay(ZelMathPoint(0, 20, 0), ZelMathVector(0, -1, 0));
    ASSERT_EQ(ray->Run(), S_OK);
    EXPECT_NEAR(ray->GetResult()[0], 15.0, 0.01);
    EXPECT_NEAR(ray->GetResult()[2], 5.0, 0.01);
    // The first ray hit at x = -5, so a coordinate left over from it would show here.
    EXPECT_NEAR(ray->GetResult()[1], 0.0, 1e-9);
    ray->Release();
}

TEST(RayFire, SeesTheChangesThatABooleanRunMakesToItsResult)
{
    const auto sphere = [](float x) {
        return new ZelVolumeModelImpl(
            openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(5.0f, openvdb::Vec3f(x, 0.0f, 0.0f), 0.25f));
    };
    ZelVolumeModelImpl* a = sphere(0.0f);
    // Spans x = 1 to 11 while the first sphere spans -5 to 5, so the intersection covers 1 to 5
    // and the union -5 to 11.
    ZelVolumeModelImpl* b = sphere(6.0f);
    ZelVolumeModelBoolean* boolean = ZelVolumeModelBoolean::Create(*a, *b);
    boolean->SetOperation(ZelVolumeModelBoolean::intersect);
    ASSERT_EQ(boolean->Run(), S_OK);
    // Created once and kept across the rerun below; creating it again would not test the sharing.
    ZelVolumeModelRayFire* ray = ZelVolumeModelRayFire::Create(*boolean->GetResult());
    ray->SetRay(ZelMathPoint(20, 0, 0), ZelMathVector(-1, 0, 0));
    ASSERT_EQ(ray->Run(), S_OK);
    EXPECT_NEAR(ray->GetResult()[0], 15.0, 0.01) << "the lens ends at x = 5";

    // The rerun rewrites the grid that the ray operator's model shares.
    boolean->SetOperation(ZelVolumeModelBoolean::unite);
    ASSERT_EQ(boolean->Run(), S_OK);
    // Clears the 15 of the first hit, so the 9 below (20 - 11) can only come from the second Run.
    ray->SetRay(ZelMathPoint(20, 0, 0), ZelMathVector(-1, 0, 0));
    ASSERT_EQ(ray->Run(), S_OK);
    EXPECT_NEAR(ray->GetResult()[0], 9.0, 0.01) << "the union ends at x = 11";
    EXPECT_NEAR(ray->GetResult()[1], 11.0, 0.01);

    ray->Release();
    boolean->Release();
    b->Release();
    a->Release();
}

TEST_F(RayFireTest, OriginsThatAreNotFiniteFail)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        ZelVolumeModelRayFire* ray = ZelVolumeModelRayFire::Create(*mSphere);
        // The bad value is in y, along which this ray does not move, so a check of x alone would
        // miss it.
        const double origin[3] = {-20.0, bad, 0.0};
        const double direction[3] = {1.0, 0.0, 0.0};
        ray->SetRay(origin, direction);
        EXPECT_EQ(ray->Run(), E_FAIL);
        EXPECT_EQ(ray->GetResult()[0], kNoHit);
        ray->Release();
    }
}

// A far origin is moved to just before the grid in double precision; the
// parameter stays the distance from the origin given. One that rounding
// cannot place near the grid fails.
TEST_F(RayFireTest, FarOriginsAreClippedToTheGrid)
{
    const double r = 1.0 / std::sqrt(2.0);
    struct Case {
        double origin[3];
        double direction[3];
        HRESULT hr;
        double t;     // expected parameter, kNoHit: a miss
        double hit[3];
    };
    // Near 1e16 neighbouring doubles are 2 apart, so 1e16 - 5 is itself rounded, and a hit point
    // computed as origin plus distance times direction could be off by whole units. The axis rays
    // still work at 1e300 because their other coordinates are exactly zero. The ray from (1e16,
    // 1e16, 0) along -x passes far above the sphere, which is a plain miss and not a failure.
    const Case cases[] = {
        {{1e16, 0, 0}, {-1, 0, 0}, S_OK, 1e16 - 5.0, {5, 0, 0}},
        {{0, -1e300, 0}, {0, 1, 0}, S_OK, 1e300, {0, -5, 0}},
        {{0, 0, 3e7}, {0, 0, -1}, S_OK, 3e7 - 5.0, {0, 0, 5}},
        {{1e9, 1e9, 0}, {-1, -1, 0}, S_OK, std::sqrt(2.0) * 1e9 - 5.0, {5 * r, 5 * r, 0}},
        {{-1e16, 0, 0}, {-1, 0, 0}, S_OK, kNoHit, {0, 0, 0}},
        {{1e16, 1e16, 0}, {-1, 0, 0}, S_OK, kNoHit, {0, 0, 0}},
        {{1e300, 1e300, 0}, {-1, -1, 0}, E_FAIL, kNoHit, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The sum differs from row to row, so it identifies the case in a failure message.
        SCOPED_TRACE(c.origin[0] + c.origin[1] + c.origin[2]);
        ZelVolumeModelRayFire* ray = ZelVolumeModelRayFire::Create(*mSphere);
        ray->SetRay(c.origin, c.direction);
        ASSERT_EQ(ray->Run(), c.hr);
        const double* result = ray->GetResult();
        // Covers the misses and the failing row; their hit column is not read.
        if (c.t == kNoHit) {
            EXPECT_EQ(result[0], kNoHit);
        } else {
            // The relative part takes over above 1e13: at 1e16 it allows 10, a few steps between
            // doubles, while at 3e7 the bound is still 0.01. The hit point below gets no such
            // allowance, however far the origin.
            EXPECT_NEAR(result[0], c.t, std::max(0.01, c.t * 1e-15));
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(result[1 + a], c.hit[a], 0.01);
        }
        ray->Release();
    }
}
