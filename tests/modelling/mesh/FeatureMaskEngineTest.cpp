/*
 * Checks which voxels FeatureMaskEngine turns on when the mean curvature of a level set is held
 * against a threshold. Each test builds a box, a sphere or an empty grid, sets threshold, calls
 * Compute and reads the mask through MaskOf. A voxel counts only when its curvature is strictly
 * above the threshold. The mask lives as long as the engine and gathers the results of repeated
 * Compute calls, so the tests that need a fresh mask make a new engine.
 */
#include "modelling/mesh/FeatureMaskEngine.h"

#include <gtest/gtest.h>

#include <openvdb/tools/GridOperators.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/MeshToVolume.h>

namespace {

openvdb::FloatGrid::Ptr MakeBox()
{
    // A 2 x 2 x 2 box at voxel size 0.1, band of 3 voxels each side.
    return openvdb::tools::createLevelSetBox<openvdb::FloatGrid>(
        openvdb::BBoxd(openvdb::Vec3d(-1.0), openvdb::Vec3d(1.0)), *openvdb::math::Transform::createLinearTransform(0.1));
}

// The cast shares the grid instead of copying it, and gives null if the mask is not a BoolGrid.
openvdb::BoolGrid::Ptr MaskOf(const FeatureMaskEngine& iEngine)
{
    return openvdb::gridPtrCast<openvdb::BoolGrid>(iEngine.GetMask());
}

} // namespace

TEST(FeatureMaskEngine, ThresholdOneMarksCornersNotFaces)
{
    const auto box = MakeBox();
    FeatureMaskEngine engine(box);
    engine.threshold = 1.0;
    engine.Compute();
    const auto mask = MaskOf(engine);
    // Voxel (11, 11, 11) lies one voxel beyond the corner (10, 10, 10) on each axis, about 0.17
    // away from it.
    ASSERT_TRUE(mask);
    // Just outside a corner the distance field is spherical with a small radius.
    const openvdb::Coord corner = box->transform().worldToIndexCellCentered(openvdb::Vec3d(1.1));
    EXPECT_TRUE(mask->tree().isValueOn(corner));
    EXPECT_TRUE(mask->tree().getValue(corner));
    // The middle of a face is flat.
    const openvdb::Coord face = box->transform().worldToIndexCellCentered(openvdb::Vec3d(1.0, 0.0, 0.0));
    EXPECT_FALSE(mask->tree().isValueOn(face));
    // The mask is read through the input's transform.
    EXPECT_EQ(mask->transform(), box->transform());
}

TEST(FeatureMaskEngine, ValueEqualToThresholdStaysOff)
{
    const auto sphere = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.0f), 0.1f);
    const auto curvature = openvdb::tools::meanCurvature(*sphere);
    // At voxel size 0.1 this is the point (1, 0, 0), on the surface of the sphere and so within
    // its band.
    const openvdb::Coord ijk(10, 0, 0);
    ASSERT_TRUE(curvature->tree().isValueOn(ijk));
    // Taken from the same operator rather than from the radius, since the test needs the exact
    // value, rounding included.
    const double value = curvature->tree().getValue(ijk);

    FeatureMaskEngine atValue(sphere);
    atValue.threshold = value;
    atValue.Compute();
    EXPECT_FALSE(MaskOf(atValue)->tree().isValueOn(ijk));

    FeatureMaskEngine below(sphere);
    // The next double below the value. Rounding the threshold to float would make the two equal
    // again and leave the voxel off.
    below.threshold = std::nextafter(value, -1e9);
    below.Compute();
    EXPECT_TRUE(MaskOf(below)->tree().isValueOn(ijk));
}

TEST(FeatureMaskEngine, NegativeThresholdMarksFlatRegions)
{
    const auto box = MakeBox();
    FeatureMaskEngine engine(box);
    engine.threshold = -1.0;
    engine.Compute();
    const openvdb::Coord face = box->transform().worldToIndexCellCentered(openvdb::Vec3d(1.0, 0.0, 0.0));
    // A flat face has a curvature of about 0, which is above -1.
    EXPECT_TRUE(MaskOf(engine)->tree().isValueOn(face));
}

TEST(FeatureMaskEngine, EmptyMaskBeforeComputeAndForEmptyInput)
{
    const auto empty = openvdb::FloatGrid::create(0.3f);
    empty->setTransform(openvdb::math::Transform::createLinearTransform(0.25));

    FeatureMaskEngine engine(empty);
    const auto before = MaskOf(engine);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->activeVoxelCount(), 0u);
    EXPECT_FALSE(before->background());
    // Until Compute runs, the mask has the default voxel size of 1; afterwards it has the input's
    // 0.25, even though no voxel was marked.
    EXPECT_DOUBLE_EQ(before->voxelSize()[0], 1.0);

    engine.Compute();
    const auto after = MaskOf(engine);
    EXPECT_EQ(after->activeVoxelCount(), 0u);
    EXPECT_DOUBLE_EQ(after->voxelSize()[0], 0.25);
}

TEST(FeatureMaskEngine, SecondComputeAddsAndNeverRemoves)
{
    // A voxel above 10 is also above 1, so the union of both runs equals the loose result alone,
    // whichever threshold comes first.
    const auto box = MakeBox();
    FeatureMaskEngine strictFirst(box);
    strictFirst.threshold = 10.0;
    strictFirst.Compute();
    const auto strictCount = MaskOf(strictFirst)->activeVoxelCount();
    strictFirst.threshold = 1.0;
    strictFirst.Compute();
    const auto unionCount = MaskOf(strictFirst)->activeVoxelCount();
    EXPECT_GT(unionCount, strictCount);

    FeatureMaskEngine looseFirst(box);
    looseFirst.threshold = 1.0;
    looseFirst.Compute();
    const auto mask = MaskOf(looseFirst); // shares the tree
    const auto looseCount = mask->activeVoxelCount();
    looseFirst.threshold = 10.0;
    looseFirst.Compute();
    EXPECT_EQ(mask->activeVoxelCount(), looseCount);
    EXPECT_EQ(looseCount, unionCount);
}
