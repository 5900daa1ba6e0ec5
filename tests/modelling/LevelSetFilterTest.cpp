/*
 * These tests drive ZelVolumeLevelSetFilter and ZelVolumeModelOffset through one sequence: create
 * the object from an input model, set its options, call Run, then read GetResult. The object works
 * on its own copy of the input, so the tests compare grids before and after a run to tell a
 * changed result from a refused one. Models and filters are reference counted and end with
 * Release, while the pointer from GetResult is borrowed and is released only where a test took its
 * own reference. Failures show up in the code returned by Run, apart from one mask model that
 * makes SetMask throw.
 */
#include "LevelSetTestUtil.h"

#include <volumemodeler/LevelSetFilter.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>

using testutil::SameActiveValues;
using testutil::SphereModel;
using testutil::SurfaceAlongX;


namespace {

// The pointer shares the model's grid instead of copying it, so writing through it edits the model
// itself. It must not be called with a null model, and the result should be checked before use
// where the model may hold no float grid.
openvdb::FloatGrid::Ptr Grid(ZelVolumeModel* iModel) { return GetFloatGrid(*iModel); }

// A sphere whose grid class was cleared: holds a signed distance, but is not
// marked as a level set.
ZelVolumeModelImpl* UnclassedSphere()
{
    auto grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(4.0f, openvdb::Vec3f(0.0f), 0.5f);
    grid->setGridClass(openvdb::GRID_UNKNOWN);
    return new ZelVolumeModelImpl(grid);
}

// A level set whose voxels are stretched along y.
ZelVolumeModelImpl* StretchedSphere()
{
    // Radius 4 at voxel size 0.5 gives a sphere of 8 voxels. The caller owns the returned model
    // and has to release it.
    auto grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(4.0f, openvdb::Vec3f(0.0f), 0.5f);
    // Only the transform is replaced: the stored values and the level set class stay as they were.
    // The model can therefore be refused only for its non-uniform voxel size, not for its class.
    grid->setTransform(openvdb::math::Transform::createLinearTransform(
        openvdb::math::scale<openvdb::Mat4d>(openvdb::Vec3d(0.5, 1.0, 0.5))));
    return new ZelVolumeModelImpl(grid);
}

ZelVolumeModelImpl* BoolModel()
{
    // The background is false and the origin is the one active voxel. Tests that need an exact
    // mask have to account for that voxel.
    auto grid = openvdb::BoolGrid::create(false);
    grid->tree().setValue(openvdb::Coord(0, 0, 0), true);
    return new ZelVolumeModelImpl(grid);
}

} // namespace

// ---------------------------------------------------------------- filter

TEST(LevelSetFilter, ResultIsAWorkingCloneAndTheInputStaysUnchanged)
{
    ZelVolumeModelImpl* input = SphereModel(3.0f, 0.25f);
    // A deep copy is needed because the input's own grid would change along with any faulty write
    // to it, and the comparison would then prove nothing.
    const openvdb::FloatGrid::Ptr before = Grid(input)->deepCopy();
    ZelVolumeLevelSetFilter* filter = ZelVolumeLevelSetFilter::Create(*input);
    ZelVolumeModel* result = filter->GetResult();
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, input);
    EXPECT_NE(Grid(result).get(), Grid(input).get());
    // Before the first Run the working model already equals the input, so a caller may read
    // GetResult without running anything.
    EXPECT_TRUE(SameActiveValues(*Grid(result), *before));

    filter->SetFilterType(0);
    EXPECT_EQ(filter->Run(), S_OK);
    EXPECT_EQ(filter->GetResult(), result) << "types 0 to 4 change the working model in place";
    EXPECT_FALSE(SameActiveValues(*Grid(result), *before));
    EXPECT_TRUE(SameActiveValues(*Grid(input), *before)) << "the input is never changed";
    filter->Release();
    input->Release();
}

TEST(LevelSetFilter, OffsetStepMovesTheSurfaceOneModelUnitWhateverTheVoxelSizeAndMask)
{
    struct Case { float voxel; float radius; };
    // One model unit is ten voxels in the first case and half a voxel in the second. A step
    // counted in voxels would miss the expected distance in both.
    for (const Case c : {Case{0.1f, 2.0f}, Case{2.0f, 20.0f}}) {
        SCOPED_TRACE(c.voxel);
        ZelVolumeModelImpl* input = SphereModel(c.radius, c.voxel);
        ZelVolumeModelImpl* mask = BoolModel();
        // Mark every active voxel: a mask that the flows would obey freezes
        // the whole volume.
        for (auto it = Grid(input)->cbeginValueOn(); it; ++it)
            GetBoolGrid(*mask)->tree().setValueOn(it.getCoord(), true);
        const double r0 = SurfaceAlongX(*Grid(input));

        ZelVolumeLevelSetFilter* filter = ZelVolumeLevelSetFilter::Create(*input);
        filter->SetMask(*mask);
        filter->SetFilterType(4);
        EXPECT_EQ(filter->Run(), S_OK);
        // The tolerance scales with the voxel: 0.002 for size 0.1 and 0.04 for size 2. Reaching
        // 1.0 with every active voxel marked shows that type 4 ignores the mask.
        EXPECT_NEAR(SurfaceAlongX(*Grid(filter->GetResult())) - r0, 1.0, 0.02 * c.voxel);
        filter->Release();
        mask->Release();
        input->Release();
    }
}

TEST(LevelSetFilter, UnknownTypesChangeNothing)
{
    ZelVolumeModelImpl* input = SphereModel(3.0f, 0.25f);
    // The values lie on both sides of the known range 0 to 5, including its direct neighbours -1
    // and 6. Run still reports success for them.
    for (int type : {7, -1, 6, INT_MIN}) {
        SCOPED_TRACE(type);
        ZelVolumeLevelSetFilter* filter = ZelVolumeLevelSetFilter::Create(*input);
        filter->SetFilterType(type);
        EXPECT_EQ(filter->Run(), S_OK);
        EXPECT_TRUE(SameActiveValues(*Grid(filter->GetResult()), *Grid(input)));
        filter->Release();
    }
    input->Release();
}

TEST(LevelSetFilter, LaplacianReplacesTheWorkingModelAndLaterRunsFail)
{
    const float radius = 4.0f;
    ZelVolumeModelImpl* input = SphereModel(radius, 0.25f);
    ZelVolumeLevelSetFilter* filter = ZelVolumeLevelSetFilter::Create(*input);
    ZelVolumeModel* first = filter->GetResult();
    // The extra reference keeps the old working model alive after the filter drops it. Without it,
    // the later reads through this pointer would touch a freed object, and the count of 1 checked
    // below could not be observed.
    first->AddRef();
    filter->SetFilterType(5);
    EXPECT_EQ(filter->Run(), S_OK);

    ZelVolumeModel* field = filter->GetResult();
    ASSERT_NE(field, first);
    EXPECT_EQ(first->GetRefCount(), 1) << "the operator released the previous working model";
    auto grid = Grid(field);
    ASSERT_TRUE(grid);
    EXPECT_NE(grid->getGridClass(), openvdb::GRID_LEVEL_SET);
    EXPECT_EQ(grid->activeVoxelCount(), Grid(first)->activeVoxelCount());
    // Radius 4 divided by voxel size 0.25 puts the surface at index 16 on the x axis, where the
    // expected value is 2 / 4 = 0.5.
    EXPECT_NEAR(grid->tree().getValue(openvdb::Coord(16, 0, 0)), 2.0 / radius, 0.05)
        << "the Laplacian of a sphere's distance is 2 / r at its surface";

    EXPECT_LT(filter->Run(), 0) << "a Laplacian field is no level set";
    // The failed run leaves the field in place, so its result can still be read.
    EXPECT_EQ(filter->GetResult(), field);
    first->Release();
    filter->Release();
    input->Release();
}

TEST(LevelSetFilter, LaplacianOfAnEmptyLevelSetIsAnEmptyField)
{
    // A sphere below 1.5 voxels is a valid level set without active voxels.
    ZelVolumeModelImpl* input = SphereModel(1.0f, 1.0f);
    ZelVolumeLevelSetFilter* filter = ZelVolumeLevelSetFilter::Create(*input);
    ZelVolumeModel* before = filter->GetResult();
    ASSERT_EQ(Grid(before)->activeVoxelCount(), 0u);
    filter->SetFilterType(5);
    EXPECT_EQ(filter->Run(), S_OK);
    ASSERT_NE(filter->GetResult(), before);
    auto field = Grid(filter->GetResult());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->activeVoxelCount(), 0u);
    EXPECT_NE(field->getGridClass(), openvdb::GRID_LEVEL_SET);
    filter->Release();
    input->Release();
}

TEST(LevelSetFilter, RefusesGridsThatAreNotLevelSetsForEveryType)
{
    ZelVolumeModelImpl* unclassed = UnclassedSphere();
    ZelVolumeModelImpl* stretched = StretchedSphere();
    ZelVolumeModelImpl* boolModel = BoolModel();
    ZelVolumeModelImpl* noGrid = new ZelVolumeModelImpl(nullptr);
    // Type 7 does nothing on a valid level set and returns S_OK, yet it must fail here: the grid
    // is checked whatever the type is.
    for (int type : {0, 1, 2, 3, 4, 5, 7}) {
        SCOPED_TRACE(type);
        for (ZelVolumeModelImpl* model : {unclassed, stretched}) {
            ZelVolumeLevelSetFilter* filter = ZelVolumeLevelSetFilter::Create(*model);
            filter->SetFilterType(type);
            EXPECT_LT(filter->Run(), 0);
            EXPECT_TRUE(SameActiveValues(*Grid(filter->GetResult()), *Grid(model)));
            filter->Release();
        }
        // These two models have no float grid, so only the return code is tested. Comparing values
        // as above would dereference a null pointer.
        for (ZelVolumeModelImpl* empty : {boolModel, noGrid}) {
            ZelVolumeLevelSetFilter* filter = ZelVolumeLevelSetFilter::Create(*empty);
            filter->SetFilterType(type);
            EXPECT_LT(filter->Run(), 0);
            filter->Release();
        }
    }
    noGrid->Release();
    boolModel->Release();
    stretched->Release();
    unclassed->Release();
}

TEST(LevelSetFilter, BoolMaskFreezesTheVoxelsItMarks)
{
    // Mean-value flow shrinks a small sphere; the half x < 0 is masked.
    ZelVolumeModelImpl* input = SphereModel(2.0f, 0.25f);
    auto original = Grid(input);
    ZelVolumeModelImpl* mask = BoolModel();
    auto boolGrid = GetBoolGrid(*mask);
    // Clearing removes the origin voxel set by BoolModel, which has x = 0 and so does not belong
    // to the masked half.
    boolGrid->clear();
    for (auto it = original->cbeginValueOn(); it; ++it)
        if (it.getCoord().x() < 0) boolGrid->tree().setValueOn(it.getCoord(), true);

    ZelVolumeLevelSetFilter* masked = ZelVolumeLevelSetFilter::Create(*input);
    masked->SetMask(*mask);
    masked->SetFilterType(3);
    masked->SetFilterWidth(2);
    ZelVolumeLevelSetFilter* plain = ZelVolumeLevelSetFilter::Create(*input);
    plain->SetFilterType(3);
    plain->SetFilterWidth(2);
    ASSERT_EQ(masked->Run(), S_OK);
    ASSERT_EQ(plain->Run(), S_OK);

    // Accessors refer to the trees without owning them, so all values have to be read before the
    // filters are released.
    auto m = Grid(masked->GetResult())->getConstAccessor();
    auto p = Grid(plain->GetResult())->getConstAccessor();
    auto o = original->getConstAccessor();
    const openvdb::Coord left(-8, 0, 0), right(8, 0, 0); // on the surface, radius 8 voxels
    // This check gives the next one its meaning: if the flow moved nothing, the masked voxel would
    // match the original even with the mask ignored.
    EXPECT_GT(std::abs(p.getValue(left) - o.getValue(left)), 0.01) << "the flow moves the surface";
    EXPECT_NEAR(m.getValue(left), o.getValue(left), 0.002) << "a marked voxel has weight 0";
    EXPECT_NEAR(m.getValue(right), p.getValue(right), 0.002) << "an unmarked voxel has full weight";
    masked->Release();
    plain->Release();
    mask->Release();
    input->Release();
}

TEST(LevelSetFilter, FloatMaskIsSharedAndUnsupportedMaskModelsFilterWithoutMask)
{
    ZelVolumeModelImpl* input = SphereModel(2.0f, 0.25f);
    // A float mask of weight 0 everywhere freezes the volume ...
    ZelVolumeModelImpl* zero = new ZelVolumeModelImpl(openvdb::FloatGrid::create(0.0f));
    ZelVolumeLevelSetFilter* filter = ZelVolumeLevelSetFilter::Create(*input);
    filter->SetMask(*zero);
    filter->SetFilterType(1);
    ASSERT_EQ(filter->Run(), S_OK);
    // The second Run continues on the same working grid, so the first result has to be copied to
    // remain available for comparison.
    auto frozen = Grid(filter->GetResult())->deepCopy();
    EXPECT_NEAR(frozen->tree().getValue(openvdb::Coord(8, 0, 0)), Grid(input)->tree().getValue(openvdb::Coord(8, 0, 0)),
                0.002);
    // ... and, being shared, a later change of that grid reaches the filter.
    Grid(zero)->tree().root().setBackground(1.0f, /*updateChildNodes=*/true);
    // SetMask is not called again. The mask grid has no voxels of its own, so changing its
    // background turns the weight from 0 to 1 everywhere, and the surface now moves.
    ASSERT_EQ(filter->Run(), S_OK);
    EXPECT_GT(std::abs(Grid(filter->GetResult())->tree().getValue(openvdb::Coord(8, 0, 0)) -
                       frozen->tree().getValue(openvdb::Coord(8, 0, 0))),
              0.005);

    // A mask model holding no grid leaves no mask: full weight, as without SetMask.
    ZelVolumeModelImpl* noGrid = new ZelVolumeModelImpl(nullptr);
    ZelVolumeLevelSetFilter* a = ZelVolumeLevelSetFilter::Create(*input);
    ZelVolumeLevelSetFilter* b = ZelVolumeLevelSetFilter::Create(*input);
    a->SetMask(*noGrid);
    a->SetFilterType(1);
    b->SetFilterType(1);
    EXPECT_EQ(a->Run(), S_OK);
    EXPECT_EQ(b->Run(), S_OK);
    EXPECT_TRUE(SameActiveValues(*Grid(a->GetResult()), *Grid(b->GetResult())));

    ModelWithoutImpl host;
    // This model is rejected by an exception, whereas the model without a grid was accepted
    // silently. Callers of SetMask have to expect both outcomes.
    EXPECT_THROW(a->SetMask(host), std::invalid_argument);
    a->Release();
    b->Release();
    noGrid->Release();
    filter->Release();
    zero->Release();
    input->Release();
}

TEST(LevelSetFilter, BoxWidthsOutsideTheIndexRangeFail)
{
    ZelVolumeModelImpl* input = SphereModel(2.0f, 0.5f);
    // A voxel near the top of the index range: a width that is harmless at the
    // origin overflows there.
    ZelVolumeModelImpl* far = SphereModel(2.0f, 0.5f);
    // The voxel has to be active to count as part of the volume the box filter visits.
    Grid(far)->tree().setValueOn(openvdb::Coord(INT_MAX - 50, 0, 0), 1.0f);

    struct Case { ZelVolumeModelImpl* model; int type; int width; HRESULT expected; };
    // INT_MAX / 2 + 1 is 1073741824, and twice that plus one is 2147483649, two above INT_MAX. The
    // far voxel sits at INT_MAX - 50: width 49 reaches INT_MAX - 1 and passes, width 50 reaches
    // INT_MAX itself and fails, and width 100 goes past it.
    const Case cases[] = {
        {input, 0, INT_MAX, E_FAIL},       // 2w + 1 overflows
        {input, 3, INT_MAX / 2 + 1, E_FAIL},
        {input, 3, INT_MAX - 5, E_FAIL},   // c + w overflows
        {far, 3, 100, E_FAIL},
        {far, 0, 50, E_FAIL},              // the loop's bound would be the largest coordinate
        {far, 3, 49, S_OK},
        {input, 3, 0, S_OK},               // widths below 1 act as 1
        {input, 3, -5, S_OK},
        {input, 1, INT_MAX, S_OK},         // the width is not used by the other types
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " width " << c.width);
        // Each case gets a new filter because a successful run changes the working model in place
        // and would alter the start of the next case.
        ZelVolumeLevelSetFilter* filter = ZelVolumeLevelSetFilter::Create(*c.model);
        filter->SetFilterType(c.type);
        filter->SetFilterWidth(c.width);
        EXPECT_EQ(filter->Run(), c.expected);
        if (c.expected == E_FAIL) {
            EXPECT_TRUE(SameActiveValues(*Grid(filter->GetResult()), *Grid(c.model)));
        }
        filter->Release();
    }

    ZelVolumeLevelSetFilter* zero = ZelVolumeLevelSetFilter::Create(*input);
    ZelVolumeLevelSetFilter* one = ZelVolumeLevelSetFilter::Create(*input);
    zero->SetFilterType(3);
    zero->SetFilterWidth(0);
    // No width is set on this filter, so the comparison also ties the default width to the result
    // of width 0.
    one->SetFilterType(3);
    EXPECT_EQ(zero->Run(), S_OK);
    EXPECT_EQ(one->Run(), S_OK);
    EXPECT_TRUE(SameActiveValues(*Grid(zero->GetResult()), *Grid(one->GetResult())));
    zero->Release();
    one->Release();
    far->Release();
    input->Release();
}

// ---------------------------------------------------------------- offset

TEST(ModelOffset, RunsAccumulateAndTheSignChoosesTheDirection)
{
    for (double d : {0.5, -0.5, 0.0}) {
        SCOPED_TRACE(d);
        ZelVolumeModelImpl* input = SphereModel(3.0f, 0.25f);
        const double r0 = SurfaceAlongX(*Grid(input));
        ZelVolumeModelOffset* offset = ZelVolumeModelOffset::Create(*input, d);
        // The pointer is taken before the first Run and used after both, which holds only because
        // the offset keeps the same working model.
        ZelVolumeModel* result = offset->GetResult();
        EXPECT_EQ(offset->Run(), S_OK);
        EXPECT_NEAR(SurfaceAlongX(*Grid(result)) - r0, d, 0.01);
        EXPECT_EQ(offset->Run(), S_OK);
        EXPECT_EQ(offset->GetResult(), result);
        // Each Run starts from the previous result. With d = 0.5 the radius goes from 3.0 to 3.5
        // to 4.0, with d = -0.5 to 2.5 and then 2.0.
        EXPECT_NEAR(SurfaceAlongX(*Grid(result)) - r0, 2 * d, 0.01);
        EXPECT_NEAR(SurfaceAlongX(*Grid(input)), r0, 0.0) << "the input is never changed";
        offset->Release();
        input->Release();
    }
}

TEST(ModelOffset, HostileDistancesFailAndKeepTheWorkingModel)
{
    ZelVolumeModelImpl* input = SphereModel(2.0f, 0.5f);
    const double inf = std::numeric_limits<double>::infinity();
    // 2^23 half voxels of 0.5 is 2^21; beyond it OpenVDB's float step loop stalls.
    for (double d : {inf, -inf, 1e300, 1e30, -std::ldexp(1.0, 22), std::ldexp(1.0, 21) * 1.01}) {
        SCOPED_TRACE(d);
        ZelVolumeModelOffset* offset = ZelVolumeModelOffset::Create(*input, d);
        EXPECT_EQ(offset->Run(), E_FAIL);
        EXPECT_TRUE(SameActiveValues(*Grid(offset->GetResult()), *Grid(input)));
        offset->Release();
    }
    // Unlike the infinities, NaN ends in S_OK, so the return code does not tell a caller that
    // nothing was moved.
    ZelVolumeModelOffset* nan = ZelVolumeModelOffset::Create(*input, std::nan(""));
    EXPECT_EQ(nan->Run(), S_OK) << "a NaN distance is a no-op";
    EXPECT_TRUE(SameActiveValues(*Grid(nan->GetResult()), *Grid(input)));
    nan->Release();
    input->Release();
}

TEST(ModelOffset, RefusesModelsThatAreNotLevelSets)
{
    ZelVolumeModelImpl* unclassed = UnclassedSphere();
    ZelVolumeModelImpl* stretched = StretchedSphere();
    ZelVolumeModelImpl* boolModel = BoolModel();
    ZelVolumeModelImpl* noGrid = new ZelVolumeModelImpl(nullptr);
    for (ZelVolumeModelImpl* model : {unclassed, stretched, boolModel, noGrid}) {
        ZelVolumeModelOffset* offset = ZelVolumeModelOffset::Create(*model, 0.5);
        EXPECT_EQ(offset->Run(), E_FAIL);
        offset->Release();
    }
    // The loop above tests return codes only, since two of its models have no float grid to
    // compare. This extra run checks that a refused grid keeps its values.
    ZelVolumeModelOffset* offset = ZelVolumeModelOffset::Create(*unclassed, 0.5);
    offset->Run();
    EXPECT_TRUE(SameActiveValues(*Grid(offset->GetResult()), *Grid(unclassed)));
    offset->Release();
    noGrid->Release();
    boolModel->Release();
    stretched->Release();
    unclassed->Release();
}
