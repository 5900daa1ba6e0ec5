/*
 * Runs the model transform on small float grids and checks the HRESULT, the result grid and the
 * reference counts. Tests that look at one run go through Apply, which hands back just the code
 * and the grid; tests that compare runs drive Create, Run and GetResult themselves. The operator
 * keeps its result between runs, so that result needs a reference of its own to outlive the next
 * successful Run or the final Release.
 */
#include "LevelSetTestUtil.h"

#include <volumemodeler/LevelSetFilter.h>
#include <volumemodeler/ModelTransform.h>

#include <host/Math.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using testutil::SameActiveValues;


namespace {

ZelMathTransformation Linear(double a00, double a11, double a22, ZelMathVector t = ZelMathVector())
{
    return ZelMathTransformation(ZelMath3x3Matrix(a00, 0, 0, 0, a11, 0, 0, 0, a22), t);
}

// Runs a transform with the given code and returns its HRESULT; oGrid
// receives the result's grid (empty when there is none).
HRESULT Apply(const ZelMathTransformation& iT, ZelVolumeModel& iModel, int iCode, openvdb::FloatGrid::Ptr* oGrid)
{
    ZelVolumeModelTransform* op = ZelVolumeModelTransform::Create(iT, iModel);
    op->SetInterpolation(iCode);
    const HRESULT hr = op->Run();
    // The grid must be fetched before Release, which gives up the operator and the result it
    // holds. The grid itself is held by a shared pointer and outlives both.
    if (oGrid) *oGrid = op->GetResult() ? GetFloatGrid(*op->GetResult()) : nullptr;
    op->Release();
    return hr;
}

} // namespace

TEST(ModelTransform, IdentityAndOneVoxelTranslationCarryTheActiveValues)
{
    ZelVolumeModelImpl* sphere = testutil::SphereModel(3.0f, 0.5f);
    auto input = GetFloatGrid(*sphere);
    for (int code : {ZelVolumeModelTransform::default_interpolation, ZelVolumeModelTransform::nearest_nbr_interpolation}) {
        SCOPED_TRACE(code);
        openvdb::FloatGrid::Ptr same, moved;
        ASSERT_EQ(Apply(ZelMathTransformation(), *sphere, code, &same), S_OK);
        EXPECT_TRUE(SameActiveValues(*same, *input));
        EXPECT_EQ(same->transform(), input->transform());
        EXPECT_EQ(same->background(), input->background());
        EXPECT_NE(same->getGridClass(), openvdb::GRID_LEVEL_SET);

        // A shift of 0.5 is one whole voxel here, so the samples fall on voxel centres and the
        // values must match exactly.
        ASSERT_EQ(Apply(ZelMathTransformation::Translation(ZelMathVector(0.5, 0, 0)), *sphere, code, &moved), S_OK);
        // The loop below would miss extra active voxels in the result; the equal counts rule them
        // out.
        EXPECT_EQ(moved->activeVoxelCount(), input->activeVoxelCount());
        auto acc = moved->getConstAccessor();
        for (auto it = input->cbeginValueOn(); it; ++it) {
            const openvdb::Coord q = it.getCoord().offsetBy(1, 0, 0);
            ASSERT_TRUE(acc.isValueOn(q));
            ASSERT_EQ(acc.getValue(q), *it);
        }
    }
    sphere->Release();
}

TEST(ModelTransform, RotationFollowsTheHostMatrix)
{
    // A quarter turn about z maps (x, y, z) to (-y, x, z): a transposed matrix
    // would send the voxel to (0, -2, 0) instead.
    auto grid = openvdb::FloatGrid::create(0.0f);
    grid->tree().setValue(openvdb::Coord(2, 0, 0), 5.0f);
    ZelVolumeModelImpl* model = new ZelVolumeModelImpl(grid);
    openvdb::FloatGrid::Ptr out;
    // Code 1 takes the nearest voxel: rounding in the sine and cosine of the quarter turn then
    // cannot blend 5 with the background, and exactly one active voxel is left.
    ASSERT_EQ(Apply(ZelMathTransformation::Rotation(ZelMathPoint(), ZelMathVector(0, 0, 1), std::acos(-1.0) / 2), *model,
                    1, &out),
              S_OK);
    EXPECT_EQ(out->activeVoxelCount(), 1u);
    EXPECT_EQ(out->tree().getValue(openvdb::Coord(0, 2, 0)), 5.0f);
    model->Release();
}

TEST(ModelTransform, InterpolationCodeChoosesTheSampler)
{
    // A ramp of value 2x, moved by a quarter voxel: voxel 1 samples the input
    // at 0.75, nearest voxel 1 (value 2), linear and quadratic 1.5.
    auto grid = openvdb::FloatGrid::create(0.0f);
    for (int x = -4; x <= 6; ++x)
        for (int y = -2; y <= 2; ++y)
            for (int z = -2; z <= 2; ++z) grid->tree().setValue(openvdb::Coord(x, y, z), 2.0f * x);
    ZelVolumeModelImpl* model = new ZelVolumeModelImpl(grid);
    const auto shift = ZelMathTransformation::Translation(ZelMathVector(0.25, 0, 0));
    struct Case { int code; float value; };
    // Linear gives 0.25 * 0 + 0.75 * 2 = 1.5 from voxels 0 and 1, and a quadratic through points
    // on a straight ramp gives the same.
    for (const Case c : {Case{0, 2.0f}, Case{1, 2.0f}, Case{2, 1.5f}, Case{3, 1.5f}}) {
        SCOPED_TRACE(c.code);
        openvdb::FloatGrid::Ptr out;
        ASSERT_EQ(Apply(shift, *model, c.code, &out), S_OK);
        EXPECT_NEAR(out->tree().getValue(openvdb::Coord(1, 0, 0)), c.value, 1e-5);
    }
    // A code outside 0 to 3 is no error: the run succeeds with a grid that has no active voxel but
    // keeps the input's background and transform.
    for (int code : {4, -1}) {
        SCOPED_TRACE(code);
        openvdb::FloatGrid::Ptr out;
        ASSERT_EQ(Apply(shift, *model, code, &out), S_OK);
        EXPECT_EQ(out->activeVoxelCount(), 0u);
        EXPECT_EQ(out->background(), 0.0f);
        EXPECT_EQ(out->transform(), grid->transform());
    }
    model->Release();
}

TEST(ModelTransform, HostileTransformationsFail)
{
    ZelVolumeModelImpl* sphere = testutil::SphereModel(3.0f, 0.5f);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { const char* name; ZelMathTransformation t; };
    // With voxels of 0.5, a translation of 2^31 is 2^32 in index space, past a 32-bit coordinate;
    // a scale of 1e9 takes index 3 to 3e9, also past it. The singular matrix has finite entries
    // and a nonzero diagonal, but two equal rows make its determinant 1 * 1 - 1 * 1 = 0.
    const Case cases[] = {
        {"zero scale", Linear(0.0, 1.0, 1.0)},
        {"scale below 2^-30", Linear(1.0, std::ldexp(1.0, -32), 1.0)},
        {"NaN coefficient", Linear(nan, 1.0, 1.0)},
        {"infinite translation", Linear(1.0, 1.0, 1.0, ZelMathVector(inf, 0, 0))},
        {"translation past the index range", Linear(1.0, 1.0, 1.0, ZelMathVector(0, std::ldexp(1.0, 31), 0))},
        {"scale past the index range", Linear(1e9, 1.0, 1.0)},
        {"singular", ZelMathTransformation(ZelMath3x3Matrix(1, 1, 0, 1, 1, 0, 0, 0, 1), ZelMathVector())},
    };
    for (const Case& c : cases) {
        for (int code : {0, 1, 2, 3}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", code " << code);
            openvdb::FloatGrid::Ptr out;
            EXPECT_EQ(Apply(c.t, *sphere, code, &out), E_FAIL);
            EXPECT_FALSE(out);
        }
    }
    sphere->Release();
}

TEST(ModelTransform, FailureKeepsThePreviousResult)
{
    // The input grid is read at each run: empty, it transforms; with a voxel
    // that the translation carries out of the index range, it fails.
    auto grid = openvdb::FloatGrid::create(0.0f);
    ZelVolumeModelImpl* model = new ZelVolumeModelImpl(grid);
    // 3e9 is past the largest 32-bit index, 2147483647, but without an active voxel there is
    // nothing to move out of range.
    ZelVolumeModelTransform* op =
        ZelVolumeModelTransform::Create(ZelMathTransformation::Translation(ZelMathVector(3e9, 0, 0)), *model);
    ASSERT_EQ(op->Run(), S_OK);
    ZelVolumeModel* first = op->GetResult();
    ASSERT_NE(first, nullptr);
    // The model shares this grid with the test, so the next run sees the voxel without a new model
    // or operator.
    grid->tree().setValue(openvdb::Coord(0), 1.0f);
    EXPECT_EQ(op->Run(), E_FAIL);
    EXPECT_EQ(op->GetResult(), first);
    EXPECT_EQ(GetFloatGrid(*first)->activeVoxelCount(), 0u);
    op->Release();
    model->Release();
}

TEST(ModelTransform, RunsReplaceTheResult)
{
    ZelVolumeModelImpl* sphere = testutil::SphereModel(3.0f, 0.5f);
    ZelVolumeModelTransform* op = ZelVolumeModelTransform::Create(ZelMathTransformation(), *sphere);
    ASSERT_EQ(op->Run(), S_OK);
    ZelVolumeModel* first = op->GetResult();
    // The extra reference keeps the first model alive through the second run. Without it the model
    // could be freed and its address used again, which would make the pointer comparison
    // meaningless. A count of 1 afterwards shows that the operator gave up its own reference.
    first->AddRef();
    ASSERT_EQ(op->Run(), S_OK);
    EXPECT_NE(op->GetResult(), first);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_TRUE(SameActiveValues(*GetFloatGrid(*first), *GetFloatGrid(*op->GetResult())));
    first->Release();
    op->Release();
    sphere->Release();
}

TEST(ModelTransform, ResultIsNoLevelSetForFilterOrOffset)
{
    ZelVolumeModelImpl* sphere = testutil::SphereModel(3.0f, 0.5f);
    ZelVolumeModelTransform* op = ZelVolumeModelTransform::Create(ZelMathTransformation(), *sphere);
    ASSERT_EQ(op->Run(), S_OK);
    // The identity leaves the sphere's active values as they were; what sets the result apart from
    // the input is its grid class. Create accepts such a model, and it is Run that fails.
    ZelVolumeLevelSetFilter* filter = ZelVolumeLevelSetFilter::Create(*op->GetResult());
    filter->SetFilterType(1);
    EXPECT_EQ(filter->Run(), E_FAIL);
    ZelVolumeModelOffset* offset = ZelVolumeModelOffset::Create(*op->GetResult(), 0.5);
    EXPECT_EQ(offset->Run(), E_FAIL);
    offset->Release();
    filter->Release();
    op->Release();
    sphere->Release();
}

TEST(ModelTransform, ModelsWithoutFloatGrid)
{
    ModelWithoutImpl host;
    // This model is refused already in Create, while a bool grid or a null grid gets past Create
    // and fails in Run.
    EXPECT_THROW(ZelVolumeModelTransform::Create(ZelMathTransformation(), host), std::invalid_argument);
    ZelVolumeModelImpl* boolModel = new ZelVolumeModelImpl(openvdb::BoolGrid::create(false));
    ZelVolumeModelImpl* noGrid = new ZelVolumeModelImpl(nullptr);
    for (ZelVolumeModelImpl* model : {boolModel, noGrid}) {
        openvdb::FloatGrid::Ptr out;
        EXPECT_EQ(Apply(ZelMathTransformation(), *model, 1, &out), E_FAIL);
        EXPECT_FALSE(out);
    }
    noGrid->Release();
    boolModel->Release();
}
