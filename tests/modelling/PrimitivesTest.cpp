/*
 * Runs the plane and sphere creators and checks the grids they make, down to single voxels. The
 * plane is given its rectangle through setters after Create and fills seven layers whose values
 * count voxels along the normal; the sphere takes its inputs in Create and gives a narrow band of
 * signed distances. Both report bad input as E_FAIL from Run, and a successful Run replaces the
 * result held by the operator.
 */
#include "LevelSetTestUtil.h"

#include <volumemodeler/LevelSetFilter.h>
#include <volumemodeler/Primitives.h>

#include <host/Math.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

openvdb::FloatGrid::Ptr ResultGrid(ZelVolumeModel* iModel) { return iModel ? GetFloatGrid(*iModel) : nullptr; }

// Returns an operator that is set up but has not run; the caller must Release it. The edges are
// vectors from the origin, not corner points.
ZelVolumeCreatePlane* Plane(double iVoxel, ZelMathPoint iOrigin, ZelMathVector iFirst, ZelMathVector iSecond)
{
    ZelVolumeCreatePlane* plane = ZelVolumeCreatePlane::Create(iVoxel);
    plane->SetOrigin(iOrigin);
    plane->SetFirstEdge(iFirst);
    plane->SetSecondEdge(iSecond);
    return plane;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

} // namespace

// ---------------------------------------------------------------- plane

TEST(CreatePlane, SevenLayersOverTheRectangle)
{
    ZelVolumeCreatePlane* plane = Plane(1.0, ZelMathPoint(), ZelMathVector(10, 0, 0), ZelMathVector(0, 5, 0));
    ASSERT_EQ(plane->Run(), S_OK);
    auto grid = ResultGrid(plane->GetResult());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->activeVoxelCount(), 350u);
    EXPECT_EQ(grid->background(), 3.0f);
    EXPECT_EQ(grid->getGridClass(), openvdb::GRID_UNKNOWN);
    // The box checked here has 10 * 5 * 7 = 350 cells, so its bounds and the count above together
    // show that it is filled without gaps.
    for (auto it = grid->cbeginValueOn(); it; ++it) {
        const openvdb::Coord c = it.getCoord();
        ASSERT_TRUE(c.x() >= 0 && c.x() <= 9 && c.y() >= 0 && c.y() <= 4 && c.z() >= -3 && c.z() <= 3) << c;
        ASSERT_EQ(*it, float(c.z()));
    }
    plane->Release();
}

TEST(CreatePlane, SidesGetCeilOfTheirVoxelLength)
{
    struct Case { double voxel; double first; double second; openvdb::Index64 count; };
    // 10.5 voxels round up to 11, and 0.1 / 0.5 = 0.2 of a voxel to 1, so a short edge still gets
    // one row. The count 0 marks the case that must fail.
    for (const Case c : {Case{1.0, 10.5, 5.0, 7u * 11 * 5}, Case{0.5, 1.0, 0.1, 7u * 2 * 1}, Case{2.0, 0.0, 4.0, 0u}}) {
        SCOPED_TRACE(c.first);
        ZelVolumeCreatePlane* plane =
            Plane(c.voxel, ZelMathPoint(), ZelMathVector(c.first, 0, 0), ZelMathVector(0, c.second, 0));
        if (c.count == 0) {
            // A zero edge has no direction: the placement is singular.
            EXPECT_EQ(plane->Run(), E_FAIL);
        } else {
            ASSERT_EQ(plane->Run(), S_OK);
            EXPECT_EQ(ResultGrid(plane->GetResult())->activeVoxelCount(), c.count);
        }
        plane->Release();
    }
}

TEST(CreatePlane, LayersFollowTheRectangleNormal)
{
    // Edges along y and z: the normal is +x, the corner at index (1, 2, 3).
    ZelVolumeCreatePlane* plane = Plane(0.5, ZelMathPoint(0.5, 1.0, 1.5), ZelMathVector(0, 2, 0), ZelMathVector(0, 0, 1));
    ASSERT_EQ(plane->Run(), S_OK);
    auto grid = ResultGrid(plane->GetResult());
    EXPECT_EQ(grid->activeVoxelCount(), 7u * 4 * 2);
    auto acc = grid->getConstAccessor();
    for (int k = -3; k <= 3; ++k) {
        EXPECT_TRUE(acc.isValueOn(openvdb::Coord(1 + k, 2, 3)));
        // (5, 4) is the far corner in y and z: the edges are 2 / 0.5 = 4 voxels from 2 and 1 / 0.5
        // = 2 voxels from 3. The value is k and not k * 0.5, so distances are in voxels.
        EXPECT_EQ(acc.getValue(openvdb::Coord(1 + k, 5, 4)), float(k));
    }
    plane->Release();
}

TEST(CreatePlane, MissingSettersFail)
{
    for (int missing = 0; missing < 3; ++missing) {
        SCOPED_TRACE(missing);
        ZelVolumeCreatePlane* plane = ZelVolumeCreatePlane::Create(1.0);
        // One setter is left out in turn. The origin has no usable default either: even (0, 0, 0)
        // must be set.
        if (missing != 0) plane->SetOrigin(ZelMathVector(0, 0, 0));
        if (missing != 1) plane->SetFirstEdge(ZelMathPoint(4, 0, 0));
        if (missing != 2) plane->SetSecondEdge(ZelMathPoint(0, 4, 0));
        EXPECT_EQ(plane->Run(), E_FAIL);
        EXPECT_EQ(plane->GetResult(), nullptr);
        plane->Release();
    }
}

TEST(CreatePlane, HostileParametersFailAndKeepThePreviousResult)
{
    struct Case { const char* name; double voxel; ZelMathPoint origin; ZelMathVector first, second; };
    // An edge of 3e7 at voxel size 0.01 is 3e9 voxels, past the 32-bit range, and so is an origin
    // at 3e9 with voxel size 1. The parallel edges are finite and not zero but span no plane, so
    // they have no normal.
    const Case cases[] = {
        {"zero voxel", 0.0, ZelMathPoint(), ZelMathVector(4, 0, 0), ZelMathVector(0, 4, 0)},
        {"NaN voxel", kNaN, ZelMathPoint(), ZelMathVector(4, 0, 0), ZelMathVector(0, 4, 0)},
        {"infinite edge", 1.0, ZelMathPoint(), ZelMathVector(kInf, 0, 0), ZelMathVector(0, 4, 0)},
        {"NaN edge", 1.0, ZelMathPoint(), ZelMathVector(4, 0, 0), ZelMathVector(0, kNaN, 0)},
        {"edge past 32 bits", 0.01, ZelMathPoint(), ZelMathVector(3e7, 0, 0), ZelMathVector(0, 0.01, 0)},
        {"parallel edges", 1.0, ZelMathPoint(), ZelMathVector(4, 0, 0), ZelMathVector(2, 0, 0)},
        {"NaN origin", 1.0, ZelMathPoint(kNaN, 0, 0), ZelMathVector(4, 0, 0), ZelMathVector(0, 4, 0)},
        {"origin past 32 bits", 1.0, ZelMathPoint(0, 0, 3e9), ZelMathVector(4, 0, 0), ZelMathVector(0, 4, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZelVolumeCreatePlane* plane = Plane(c.voxel, ZelMathPoint(), ZelMathVector(1, 0, 0), ZelMathVector(0, 1, 0));
        // The voxel size is fixed at Create, so an operator with a bad one cannot make a first
        // result, and previous is then null. NaN needs its own test because NaN != 0.0 is true.
        if (c.voxel != 0.0 && !std::isnan(c.voxel)) {
            ASSERT_EQ(plane->Run(), S_OK);
        }
        ZelVolumeModel* previous = plane->GetResult();
        plane->SetOrigin(c.origin);
        plane->SetFirstEdge(c.first);
        plane->SetSecondEdge(c.second);
        EXPECT_EQ(plane->Run(), E_FAIL);
        EXPECT_EQ(plane->GetResult(), previous);
        plane->Release();
    }
}

TEST(CreatePlane, ResultIsNoLevelSetAndRunsReplaceIt)
{
    ZelVolumeCreatePlane* plane = Plane(1.0, ZelMathPoint(), ZelMathVector(4, 0, 0), ZelMathVector(0, 4, 0));
    ASSERT_EQ(plane->Run(), S_OK);
    ZelVolumeModel* first = plane->GetResult();
    // Held so that the first model outlives the second run and its address cannot go to the new
    // result; the filter and the offset below use it after the plane has let go of it.
    first->AddRef();
    ASSERT_EQ(plane->Run(), S_OK);
    EXPECT_NE(plane->GetResult(), first);
    EXPECT_EQ(first->GetRefCount(), 1);

    ZelVolumeLevelSetFilter* filter = ZelVolumeLevelSetFilter::Create(*first);
    filter->SetFilterType(4);
    EXPECT_EQ(filter->Run(), E_FAIL);
    ZelVolumeModelOffset* offset = ZelVolumeModelOffset::Create(*first, 1.0);
    EXPECT_EQ(offset->Run(), E_FAIL);
    offset->Release();
    filter->Release();
    first->Release();
    plane->Release();
}

// ---------------------------------------------------------------- sphere

TEST(LevelSetSphere, NarrowBandOfSignedDistances)
{
    ZelVolumeLevelSetSphere* sphere = ZelVolumeLevelSetSphere::Create(ZelMathPoint(), 10.0f, 1.0f);
    ASSERT_EQ(sphere->Run(), S_OK);
    auto grid = ResultGrid(sphere->GetResult());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->getGridClass(), openvdb::GRID_LEVEL_SET);
    EXPECT_EQ(grid->background(), 3.0f);
    auto acc = grid->getConstAccessor();
    EXPECT_TRUE(acc.isValueOn(openvdb::Coord(10, 0, 0)));
    EXPECT_NEAR(acc.getValue(openvdb::Coord(10, 0, 0)), 0.0f, 1e-6);
    EXPECT_TRUE(acc.isValueOn(openvdb::Coord(12, 0, 0)));
    EXPECT_NEAR(acc.getValue(openvdb::Coord(12, 0, 0)), 2.0f, 1e-6);
    // Index 13 is 3 voxels outside the surface, exactly the width of the band, and a voxel at that
    // distance is no longer active. Farther out, reads give the background.
    EXPECT_FALSE(acc.isValueOn(openvdb::Coord(13, 0, 0)));
    EXPECT_EQ(acc.getValue(openvdb::Coord(20, 0, 0)), 3.0f);
    sphere->Release();

    // The centre and voxel size are used: radius 2 at (1, 0, 0), voxel 0.5.
    sphere = ZelVolumeLevelSetSphere::Create(ZelMathPoint(1.0, 0.0, 0.0), 2.0f, 0.5f);
    // In index space the centre is at 1 / 0.5 = 2 and the radius is 2 / 0.5 = 4, so the surface
    // crosses the x axis at 6 and -2.
    ASSERT_EQ(sphere->Run(), S_OK);
    grid = ResultGrid(sphere->GetResult());
    EXPECT_DOUBLE_EQ(grid->voxelSize()[0], 0.5);
    EXPECT_NEAR(grid->tree().getValue(openvdb::Coord(6, 0, 0)), 0.0f, 1e-6);
    EXPECT_NEAR(grid->tree().getValue(openvdb::Coord(-2, 0, 0)), 0.0f, 1e-6);
    sphere->Release();
}

TEST(LevelSetSphere, RadiusBelowOneAndAHalfVoxelsHasNoActiveVoxel)
{
    ZelVolumeLevelSetSphere* sphere = ZelVolumeLevelSetSphere::Create(ZelMathPoint(), 1.0f, 1.0f);
    // A radius this small is no error: Run succeeds with an empty grid, while a radius of zero or
    // less fails.
    ASSERT_EQ(sphere->Run(), S_OK);
    EXPECT_EQ(ResultGrid(sphere->GetResult())->activeVoxelCount(), 0u);
    sphere->Release();
}

TEST(LevelSetSphere, HostileParametersFail)
{
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const float finf = std::numeric_limits<float>::infinity();
    struct Case { const char* name; ZelMathPoint centre; float radius; float voxel; };
    // 1e300 is finite as a double but beyond the largest float, about 3.4e38. The voxel size 1e-30
    // is finite and positive, so a check of its sign would let it through, yet the radius would be
    // 1e30 voxels.
    const Case cases[] = {
        {"zero radius", ZelMathPoint(), 0.0f, 1.0f},
        {"negative radius", ZelMathPoint(), -1.0f, 1.0f},
        {"NaN radius", ZelMathPoint(), fnan, 1.0f},
        {"infinite radius", ZelMathPoint(), finf, 1.0f},
        {"zero voxel", ZelMathPoint(), 1.0f, 0.0f},
        {"negative voxel", ZelMathPoint(), 1.0f, -1.0f},
        {"NaN voxel", ZelMathPoint(), 1.0f, fnan},
        {"infinite voxel", ZelMathPoint(), 1.0f, finf},
        {"NaN centre", ZelMathPoint(0, kNaN, 0), 1.0f, 1.0f},
        {"infinite centre", ZelMathPoint(0, 0, kInf), 1.0f, 1.0f},
        {"centre beyond float", ZelMathPoint(1e300, 0, 0), 1.0f, 1.0f},
        {"centre past 32 bits", ZelMathPoint(3e9, 0, 0), 2.0f, 1.0f},
        {"radius past 32 bits", ZelMathPoint(), 1e9f, 1.0f},
        {"tiny voxel", ZelMathPoint(), 1.0f, 1e-30f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZelVolumeLevelSetSphere* sphere = ZelVolumeLevelSetSphere::Create(c.centre, c.radius, c.voxel);
        EXPECT_EQ(sphere->Run(), E_FAIL);
        EXPECT_EQ(sphere->GetResult(), nullptr);
        sphere->Release();
    }
}

TEST(LevelSetSphere, RunsReplaceTheResult)
{
    ZelVolumeLevelSetSphere* sphere = ZelVolumeLevelSetSphere::Create(ZelMathPoint(), 3.0f, 1.0f);
    ASSERT_EQ(sphere->Run(), S_OK);
    ZelVolumeModel* first = sphere->GetResult();
    // Without this reference the second run could free the first model, and the two pointers could
    // then be equal by chance.
    first->AddRef();
    ASSERT_EQ(sphere->Run(), S_OK);
    EXPECT_NE(sphere->GetResult(), first);
    EXPECT_EQ(first->GetRefCount(), 1);
    first->Release();
    sphere->Release();
}
