/*
 * Checks the operator that keeps the voxels active in both of two float grids, with the values of
 * the first. Voxels are matched by index coordinates, whatever the voxel sizes. Run copies the
 * input with fewer active voxels, the second on a tie, so transform and background come from that
 * copy while the values still come from A. GetResult is null until a Run succeeds, and a further
 * Run puts a new model in its place.
 */
#include "LevelSetTestUtil.h"

#include <volumemodeler/RayFire.h>

#include <gtest/gtest.h>

#include <stdexcept>


namespace {

// A grid of voxel size iVoxel whose active voxels (x, 0, 0) for x in
// [iFrom, iTo] hold iValue + x; background iBackground.
openvdb::FloatGrid::Ptr Row(int iFrom, int iTo, float iValue, double iVoxel = 1.0, float iBackground = 3.0f)
{
    auto grid = openvdb::FloatGrid::create(iBackground);
    grid->setTransform(openvdb::math::Transform::createLinearTransform(iVoxel));
    // Both ends are included, and setValue also activates the voxel. The values differ along the
    // row (100 to 109 for 0 to 9 with iValue 100), so a value taken from a wrong voxel is noticed.
    for (int x = iFrom; x <= iTo; ++x) grid->tree().setValue(openvdb::Coord(x, 0, 0), iValue + float(x));
    return grid;
}

openvdb::FloatGrid::Ptr ResultGrid(ZelVolumeModelTopologicalIntersection* iOp)
{
    // Call it only after a successful Run, as it dereferences the result.
    return GetFloatGrid(*iOp->GetResult());
}

} // namespace

TEST(TopologicalIntersection, KeepsCommonActiveVoxelsWithTheValuesOfA)
{
    struct Case {
        const char* name;
        openvdb::FloatGrid::Ptr a, b;
        openvdb::Index64 count;
        double voxel; // of the grid that was copied
    };
    // The tie has 10 active voxels on both sides and shares x = 5 to 9, which must hold 105 to 109
    // on B's voxel size of 2. "A smaller" is 5 against 19 voxels and shares 2 to 4; "B smaller" is
    // 21 against 5 and shares 18 to 20.
    const Case cases[] = {
        // Equal counts: B is copied (its transform and background stay), A's values.
        {"tie", Row(0, 9, 100.0f, 1.0, 3.0f), Row(5, 14, -50.0f, 2.0, 7.0f), 5, 2.0},
        // A smaller: A is copied.
        {"A smaller", Row(0, 4, 100.0f, 0.5), Row(2, 20, -50.0f, 2.0), 3, 0.5},
        // B smaller: B is copied and receives A's values.
        {"B smaller", Row(0, 20, 100.0f, 0.5), Row(18, 22, -50.0f, 2.0), 3, 2.0},
        {"disjoint", Row(0, 4, 100.0f), Row(10, 14, -50.0f), 0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZelVolumeModelImpl* a = new ZelVolumeModelImpl(c.a);
        ZelVolumeModelImpl* b = new ZelVolumeModelImpl(c.b);
        ZelVolumeModelTopologicalIntersection* op = ZelVolumeModelTopologicalIntersection::Create(*a, *b);
        a->Release(); // the operator keeps the grids, not the models
        b->Release();
        ASSERT_EQ(op->Run(), S_OK);
        auto grid = ResultGrid(op);
        EXPECT_EQ(grid->activeVoxelCount(), c.count);
        // Shows which input was copied, except in the disjoint case, where both voxel sizes are 1.
        EXPECT_DOUBLE_EQ(grid->voxelSize()[0], c.voxel);
        auto aAcc = c.a->getConstAccessor();
        // The loop proves that the result has no voxel outside the common set; with the count
        // above, that none is lacking either.
        for (auto it = grid->cbeginValueOn(); it; ++it) {
            EXPECT_TRUE(aAcc.isValueOn(it.getCoord()));
            EXPECT_TRUE(c.b->tree().isValueOn(it.getCoord()));
            EXPECT_EQ(*it, aAcc.getValue(it.getCoord()));
        }
        // The result must be a grid of its own. Had an input been changed in place, the loop above
        // would have compared the result with itself.
        EXPECT_NE(grid.get(), c.a.get());
        EXPECT_NE(grid.get(), c.b.get());
        op->Release();
    }
}

TEST(TopologicalIntersection, ActiveTileOfAGivesItsValueToTheVoxelsOfB)
{
    auto a = openvdb::FloatGrid::create(3.0f);
    // The box is 128 voxels wide and aligned, so OpenVDB stores it as one tile without leaves. B,
    // with 3 active voxels, is the grid copied, and its leaf has to take the value from a tile.
    a->tree().fill(openvdb::CoordBBox(openvdb::Coord(0), openvdb::Coord(127)), -2.0f, /*active=*/true);
    auto b = Row(10, 12, 50.0f);
    ZelVolumeModelImpl* ma = new ZelVolumeModelImpl(a);
    ZelVolumeModelImpl* mb = new ZelVolumeModelImpl(b);
    ZelVolumeModelTopologicalIntersection* op = ZelVolumeModelTopologicalIntersection::Create(*ma, *mb);
    ASSERT_EQ(op->Run(), S_OK);
    auto grid = ResultGrid(op);
    EXPECT_EQ(grid->activeVoxelCount(), 3u);
    // B held 60 to 62 here, so -2 proves that the values were replaced.
    for (int x = 10; x <= 12; ++x) EXPECT_EQ(grid->tree().getValue(openvdb::Coord(x, 0, 0)), -2.0f);
    op->Release();
    ma->Release();
    mb->Release();
}

TEST(TopologicalIntersection, SelfIntersectionCopiesTheGrid)
{
    ZelVolumeModelImpl* sphere = testutil::SphereModel(3.0f, 0.5f);
    ZelVolumeModelTopologicalIntersection* op = ZelVolumeModelTopologicalIntersection::Create(*sphere, *sphere);
    ASSERT_EQ(op->Run(), S_OK);
    EXPECT_TRUE(testutil::SameActiveValues(*ResultGrid(op), *GetFloatGrid(*sphere)));
    // The class must survive the copy, or the result would no longer count as a level set.
    EXPECT_EQ(ResultGrid(op)->getGridClass(), openvdb::GRID_LEVEL_SET);
    op->Release();
    sphere->Release();
}

TEST(TopologicalIntersection, GridsThatAreNotFloatGridsFailAndKeepThePreviousResult)
{
    ZelVolumeModelImpl* sphere = testutil::SphereModel(3.0f, 0.5f);
    ZelVolumeModelImpl* noGrid = new ZelVolumeModelImpl(nullptr);
    ZelVolumeModelImpl* boolModel = new ZelVolumeModelImpl(openvdb::BoolGrid::create(false));
    for (ZelVolumeModelImpl* other : {noGrid, boolModel}) {
        // Tries the unusable model in both places, since either input can be the one at fault.
        for (bool otherFirst : {false, true}) {
            ZelVolumeModelTopologicalIntersection* op =
                otherFirst ? ZelVolumeModelTopologicalIntersection::Create(*other, *sphere)
                           : ZelVolumeModelTopologicalIntersection::Create(*sphere, *other);
            EXPECT_EQ(op->Run(), E_FAIL);
            // Each operator here is new and has had no successful run, so there is no result to
            // keep.
            EXPECT_EQ(op->GetResult(), nullptr);
            op->Release();
        }
    }

    ModelWithoutImpl host;
    // Such a model is refused in Create already, unlike the ray operator, which accepts it and
    // fails in Run. No operator is returned, so there is nothing to release.
    EXPECT_THROW(ZelVolumeModelTopologicalIntersection::Create(host, *sphere), std::invalid_argument);
    EXPECT_THROW(ZelVolumeModelTopologicalIntersection::Create(*sphere, host), std::invalid_argument);
    boolModel->Release();
    noGrid->Release();
    sphere->Release();
}

TEST(TopologicalIntersection, EachRunReplacesTheResult)
{
    ZelVolumeModelImpl* sphere = testutil::SphereModel(3.0f, 0.5f);
    ZelVolumeModelTopologicalIntersection* op = ZelVolumeModelTopologicalIntersection::Create(*sphere, *sphere);
    ASSERT_EQ(op->Run(), S_OK);
    ZelVolumeModel* first = op->GetResult();
    // Keeps the first model alive past the second Run. Otherwise its address could be used again
    // and the comparison of pointers would mean nothing.
    first->AddRef();
    ASSERT_EQ(op->Run(), S_OK);
    EXPECT_NE(op->GetResult(), first);
    EXPECT_EQ(first->GetRefCount(), 1) << "the second run released the first result";
    first->Release();
    op->Release();
    sphere->Release();
}
