/*
 * Runs the feature mask operator on small analytic level sets and checks which voxels it marks,
 * how its result is reference counted and how it fails. Each test creates the operator on a model,
 * calls Run and then reads GetResult, which is null until a run succeeds. The result belongs to
 * the operator, so a test that needs it after another run or after the operator's end takes its
 * own reference. MaskOf turns a result into the Boolean grid that the voxel checks read.
 */
#include <volumemodeler/FeatureMask.h>

#include "analysis/ModelFixtures.h"
#include "framework/GridAccessors.h"

#include <openvdb/tools/LevelSetPlatonic.h>
#include <openvdb/tools/LevelSetSphere.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

openvdb::BoolGrid::Ptr MaskOf(ZelVolumeModel* iModel)
{
    // A non-fatal check, because the fatal gtest assertions only compile in functions returning
    // void. The null grid returned instead is left for the caller to assert on.
    EXPECT_NE(iModel, nullptr);
    return iModel ? GetBoolGrid(*iModel) : nullptr;
}

TEST(FeatureMask, DefaultThresholdIsMinusOneNotTen)
{
    // Radius 2: mean curvature about 0.5 everywhere, between -1 and 10.
    Owned<ZelVolumeModel> sphere(
        new ZelVolumeModelImpl(openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(2.0f, {}, 0.1f)));
    Owned<ZelVolumeModelGetFeatureMask> op(ZelVolumeModelGetFeatureMask::Create(*sphere));
    EXPECT_EQ(op->GetResult(), nullptr);
    ASSERT_EQ(op->Run(), S_OK);

    const openvdb::BoolGrid::Ptr mask = MaskOf(op->GetResult());
    ASSERT_TRUE(mask);
    EXPECT_GT(mask->activeVoxelCount(), 0u);
    EXPECT_FALSE(mask->background());
    EXPECT_EQ(mask->transform(), GetFloatGrid(*static_cast<const ZelVolumeModel*>(sphere.p))->transform());
    double exterior = 0, interior = 0;
    op->GetResult()->GetImpl()->GetBandWidths(exterior, interior);
    // A mask holds no distances, so both band widths are reported as -1.
    EXPECT_EQ(exterior, -1.0);
    EXPECT_EQ(interior, -1.0);

    // The same operator is run again, so the new threshold must replace the old one. Marking
    // nothing still counts as success, with an empty mask as the result.
    op->SetCurvatureThreshold(10.0);
    ASSERT_EQ(op->Run(), S_OK);
    EXPECT_EQ(MaskOf(op->GetResult())->activeVoxelCount(), 0u);
}

TEST(FeatureMask, BoxMaskMarksEdgesAndCornersOnly)
{
    const float h = 0.05f;
    const openvdb::FloatGrid::Ptr box = openvdb::tools::createLevelSetCube<openvdb::FloatGrid>(2.0f, {}, h);
    Owned<ZelVolumeModel> model(new ZelVolumeModelImpl(box));
    Owned<ZelVolumeModelGetFeatureMask> op(ZelVolumeModelGetFeatureMask::Create(*model));
    op->SetCurvatureThreshold(1.0);
    ASSERT_EQ(op->Run(), S_OK);
    const openvdb::BoolGrid::Ptr mask = MaskOf(op->GetResult());
    ASSERT_TRUE(mask);
    ASSERT_GT(mask->activeVoxelCount(), 0u);

    // Flat faces (mean curvature 0) stay off; every marked voxel lies near an
    // edge, where at least two coordinates are close to the half side 1.
    for (auto it = mask->cbeginValueOn(); it; ++it) {
        EXPECT_TRUE(*it);
        const openvdb::Vec3d p = box->indexToWorld(it.getCoord());
        // Adds up three comparisons as 0 or 1. The margin of 0.2 is four voxels of 0.05: a point
        // (1, 0.9, 0) near an edge counts 2, a face centre (0, 0, 1) only 1.
        const int nearFaces = (std::abs(p.x()) > 0.8) + (std::abs(p.y()) > 0.8) + (std::abs(p.z()) > 0.8);
        EXPECT_GE(nearFaces, 2) << p;
    }
    for (const openvdb::Vec3d& faceCentre : {openvdb::Vec3d(0, 0, 1), openvdb::Vec3d(-1, 0, 0)}) {
        // Rounds to the nearest voxel: the face centre (0, 0, 1) becomes index (0, 0, 20).
        EXPECT_FALSE(mask->tree().isValueOn(box->transform().worldToIndexCellCentered(faceCentre)));
    }
}

TEST(FeatureMask, SecondRunReplacesAndReleasesTheFirstResult)
{
    Owned<ZelVolumeModel> sphere(
        new ZelVolumeModelImpl(openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, {}, 0.1f)));
    // Taken before any operator exists, as the baseline for the last check on the input.
    const int inputRefs = sphere->GetRefCount();
    ZelVolumeModel* first = nullptr;
    {
        Owned<ZelVolumeModelGetFeatureMask> op(ZelVolumeModelGetFeatureMask::Create(*sphere));
        ASSERT_EQ(op->Run(), S_OK);
        first = op->GetResult();
        // This extra reference keeps the first result alive through the second run. Without it the
        // count could not be read afterwards, and a new model might reuse the same address and
        // defeat the pointer comparison.
        first->AddRef();
        ASSERT_EQ(op->Run(), S_OK);
        EXPECT_NE(op->GetResult(), first);
        EXPECT_EQ(first->GetRefCount(), 1) << "the operator dropped its reference on the first result";
        // The second result is held the same way before the first is let go, so that it outlives
        // the operator at the end of this block and its count can drop from 2 to 1.
        op->GetResult()->AddRef();
        first->Release();
        first = op->GetResult();
    }
    EXPECT_EQ(first->GetRefCount(), 1) << "releasing the operator released its result";
    EXPECT_EQ(sphere->GetRefCount(), inputRefs) << "the input is never referenced nor released";
    first->Release();
}

TEST(FeatureMask, InputsWithoutFloatGridFailAndKeepThePreviousResult)
{
    // A model that loses its implementation after a successful run.
    SwitchableModel host(openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, {}, 0.1f));
    // The operator is created while the model still has its grid. The later failure shows that Run
    // looks at the model again each time.
    Owned<ZelVolumeModelGetFeatureMask> op(ZelVolumeModelGetFeatureMask::Create(host));
    ASSERT_EQ(op->Run(), S_OK);
    ZelVolumeModel* kept = op->GetResult();
    host.missing = true;
    EXPECT_EQ(op->Run(), E_FAIL);
    // Only the pointer is compared: a failed run must leave the earlier result in place, not clear
    // it.
    EXPECT_EQ(op->GetResult(), kept);

    // A mask (this operator's own result) and a model holding no grid.
    for (ZelVolumeModel* input : {kept, static_cast<ZelVolumeModel*>(new ZelVolumeModelImpl(nullptr))}) {
        Owned<ZelVolumeModelGetFeatureMask> other(ZelVolumeModelGetFeatureMask::Create(*input));
        EXPECT_EQ(other->Run(), E_FAIL);
        EXPECT_EQ(other->GetResult(), nullptr);
        // The model made in the loop list has no other owner and is released here, whereas kept
        // belongs to op.
        if (input != kept) input->Release();
    }
}

} // namespace
