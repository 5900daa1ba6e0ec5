/*
 * Checks the iterator that turns active grid voxels into results, then the three operators that
 * hand out such results for a volume model. Control runs the same way in the operator tests: build
 * a model around a grid, pass it to Create, call Run, take the iterator from GetResults and Reset
 * it before reading. The operator holds one reference to its current iterator and drops it at the
 * next Run, so a caller that keeps one must AddRef it first. The numeric tests compare the results
 * with planes and spheres, whose normals, Laplacian and curvatures are known in closed form.
 */
#include <volumemodeler/LocalProperties.h>

#include "analysis/GridToIteratorAdaptor.h"
#include "framework/VolumeModelImpl.h"
#include "support/ModelWithoutImpl.h"

#include "LevelSetFixtures.h"

#include <gtest/gtest.h>

#include <openvdb/tools/ValueTransformer.h>

#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using openvdb::Coord;

template <typename T>
using Ref = ZelTevSharedPtr<T>;

template <typename Result>
std::vector<Result> Drain(ZelVMIterator<Result>& it)
{
    // Results are copied out by value, so they can still be compared after the iterator is reset.
    // The leading Reset lets this start from whatever state the iterator is in, and it is left at
    // its end.
    std::vector<Result> out;
    for (it.Reset(); !it.AtEnd(); it.Next()) out.push_back(it.Get());
    return out;
}

using Position = std::tuple<double, double, double>;
template <typename Result>
Position PositionOf(const Result& r)
{
    // A tuple compares element by element, which the plain position array would not do. The
    // comparison is exact, so the tests use it where the expected products have no rounding.
    return Position(r.position[0], r.position[1], r.position[2]);
}

// Identity of the value converter for the adaptor tests.
struct LaplacianLike {
    // Passes the stored value through as the Laplacian, so a test can read back which voxel the
    // adaptor visited.
    static ZelVolumeModelLaplacian::Result Convert(const Coord& ijk, float v, double h)
    {
        ZelVolumeModelLaplacian::Result r;
        IndexToPosition(ijk, h, r.position);
        r.laplacian = v;
        return r;
    }
};
using FloatAdaptor = GridToIteratorAdaptor<openvdb::FloatGrid, ZelVolumeModelLaplacian::Result, LaplacianLike>;

} // namespace

// ---- iterator --------------------------------------------------------------

TEST(GridToIteratorAdaptor, PositionsAreIndexTimesVoxelSize)
{
    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(0.0f);
    // With this transform the voxel (2, -3, 0) would lie at (6, -9, 0). The adaptor must use the
    // 0.5 from its constructor and give (1, -1.5, 0).
    grid->setTransform(openvdb::math::Transform::createLinearTransform(3.0)); // ignored
    grid->tree().setValueOn(Coord(2, -3, 0), 7.5f);
    Ref<FloatAdaptor> it(new FloatAdaptor(grid, 0.5));
    const auto all = Drain(*it.get());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(PositionOf(all[0]), Position(1.0, -1.5, 0.0));
    EXPECT_EQ(all[0].laplacian, 7.5);
}

TEST(GridToIteratorAdaptor, NoCurrentValueBeforeResetAndPastTheEnd)
{
    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(0.0f);
    // The first two voxels share an 8 x 8 x 8 leaf while x = 9 falls into another, so a full pass
    // has to cross from one leaf to the next.
    grid->tree().setValueOn(Coord(1, 1, 1), 2.0f);
    grid->tree().setValueOn(Coord(1, 1, 2), 3.0f);
    grid->tree().setValueOn(Coord(9, 0, 0), 4.0f);
    Ref<FloatAdaptor> it(new FloatAdaptor(grid, 1.0));

    // Until the first Reset the iterator counts as being at its end: Next does nothing and Get
    // returns a zeroed result instead of reading a voxel.
    EXPECT_TRUE(it->AtEnd());
    it->Next();
    EXPECT_TRUE(it->AtEnd());
    const auto none = it->Get();
    EXPECT_EQ(PositionOf(none), Position(0.0, 0.0, 0.0));
    EXPECT_EQ(none.laplacian, 0.0);

    const auto first = Drain(*it.get());
    ASSERT_EQ(first.size(), 3u);
    EXPECT_TRUE(it->AtEnd());
    it->Next();
    EXPECT_TRUE(it->AtEnd());
    EXPECT_EQ(it->Get().laplacian, 0.0);

    // A finished iterator can be run again and must give the same voxels in the same order.
    const auto second = Drain(*it.get());
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(PositionOf(second[i]), PositionOf(first[i]));
        EXPECT_EQ(second[i].laplacian, first[i].laplacian);
    }
    // Reset in the middle restarts.
    it->Reset();
    it->Next();
    it->Reset();
    EXPECT_EQ(PositionOf(it->Get()), PositionOf(first[0]));

    // An empty grid and a null grid pointer both give an iterator that can be Reset and is at its
    // end at once.
    Ref<FloatAdaptor> empty(new FloatAdaptor(openvdb::FloatGrid::create(0.0f), 1.0));
    empty->Reset();
    EXPECT_TRUE(empty->AtEnd());
    Ref<FloatAdaptor> noGrid(new FloatAdaptor(nullptr, 1.0));
    noGrid->Reset();
    EXPECT_TRUE(noGrid->AtEnd());
}

// ---- the frame shared by the three operators -------------------------------

template <typename OperatorT>
class LocalPropertyOperator : public ::testing::Test {};
using Operators = ::testing::Types<ZelVolumeModelNormals, ZelVolumeModelLaplacian, ZelVolumeModelPrincipalCurvatures>;
// Each typed test below runs once for every operator in the list, so it may use only what the
// three have in common.
TYPED_TEST_SUITE(LocalPropertyOperator, Operators);

TYPED_TEST(LocalPropertyOperator, ModelWithoutImplementationIsRejectedAtCreate)
{
    // Held by a raw pointer, so the reference has to be given back by hand after the try block,
    // whether Create threw the expected exception or returned.
    ModelWithoutImpl* model = new ModelWithoutImpl;
    try {
        TypeParam::Create(*model);
        ADD_FAILURE() << "Create accepted a model without implementation";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Null ZelVolumeModelImpl.");
    }
    model->Release();
}

TYPED_TEST(LocalPropertyOperator, ModelWithoutFloatGridFailsEveryRun)
{
    // Create accepts this model because it has an implementation. The missing float grid shows up
    // only in Run, and the second Run checks that a failure is repeated and still leaves no
    // results.
    openvdb::BoolGrid::Ptr mask = openvdb::BoolGrid::create(false);
    mask->tree().setValueOn(Coord(0), true);
    Ref<ZelVolumeModelImpl> model(new ZelVolumeModelImpl(mask));
    Ref<TypeParam> op(TypeParam::Create(*model.get()));
    EXPECT_EQ(op->GetResults(), nullptr);
    EXPECT_EQ(op->Run(), E_FAIL);
    EXPECT_EQ(op->GetResults(), nullptr);
    EXPECT_EQ(op->Run(), E_FAIL);
}

TYPED_TEST(LocalPropertyOperator, EmptyGridGivesAnIteratorAtItsEnd)
{
    Ref<ZelVolumeModelImpl> model(new ZelVolumeModelImpl(openvdb::FloatGrid::create(3.0f)));
    Ref<TypeParam> op(TypeParam::Create(*model.get()));
    EXPECT_EQ(op->GetResults(), nullptr);
    // Nothing to visit is a success, unlike a missing float grid: the caller gets S_OK and a
    // non-null iterator that is already at its end.
    ASSERT_EQ(op->Run(), S_OK);
    ASSERT_NE(op->GetResults(), nullptr);
    op->GetResults()->Reset();
    EXPECT_TRUE(op->GetResults()->AtEnd());
}

TYPED_TEST(LocalPropertyOperator, KeptIteratorOutlivesTheNextRunWithItsOwnValues)
{
    // The grid is shared with the model: a change to it shows in the next run only.
    openvdb::FloatGrid::Ptr sphere = fixtures::Sphere(4.0f, 0.5f);
    Ref<ZelVolumeModelImpl> model(new ZelVolumeModelImpl(sphere));
    Ref<TypeParam> op(TypeParam::Create(*model.get()));
    ASSERT_EQ(op->Run(), S_OK);
    auto* first = op->GetResults();
    ASSERT_NE(first, nullptr);
    // Without this reference the second Run would destroy the iterator and leave first dangling.
    // It is also the single reference that the count of 1 below refers to.
    first->AddRef();
    const auto before = Drain(*first);
    ASSERT_FALSE(before.empty());

    // Halves the active values in place and leaves the set of active voxels alone. The first
    // iterator must not notice, as its results have to be independent of the live grid.
    openvdb::tools::foreach(sphere->beginValueOn(), [](const openvdb::FloatGrid::ValueOnIter& it) {
        it.setValue(*it * 0.5f);
    });
    ASSERT_EQ(op->Run(), S_OK);
    auto* second = op->GetResults();
    EXPECT_NE(second, first);
    EXPECT_EQ(first->GetRefCount(), 1) << "the operator released the first iterator";

    const auto again = Drain(*first);
    ASSERT_EQ(again.size(), before.size());
    // Comparing the raw bytes works for all three result types without naming their fields, and
    // demands identical bits rather than close values.
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ(std::memcmp(&again[i], &before[i], sizeof(before[i])), 0) << i;
    first->Release();
}

// ---- normals ---------------------------------------------------------------

TEST(ZelVolumeModelNormals, PlaneGradientIsVoxelSizeLongAlongZ)
{
    // One index step along z changes the field by h, and the gradient is expected per index step.
    // The normal is therefore 0.25 long here, not 1.
    const double h = 0.25;
    openvdb::FloatGrid::Ptr plane = fixtures::Plane(h, 3);
    Ref<ZelVolumeModelImpl> model(new ZelVolumeModelImpl(plane));
    Ref<ZelVolumeModelNormals> op(ZelVolumeModelNormals::Create(*model.get()));
    ASSERT_EQ(op->Run(), S_OK);
    const auto all = Drain(*op->GetResults());
    // Every active value lies within 1.0 of the surface (|k h| <= 0.75).
    EXPECT_EQ(all.size(), plane->activeVoxelCount());
    for (const auto& r : all) {
        EXPECT_EQ(r.normal[0], 0.0);
        EXPECT_EQ(r.normal[1], 0.0);
        EXPECT_EQ(r.normal[2], h);
        EXPECT_LE(std::abs(r.position[2]), 0.75);
    }
}

TEST(ZelVolumeModelNormals, BandIsOneModelUnitInclusive)
{
    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(5.0f);
    grid->setTransform(openvdb::math::Transform::createLinearTransform(0.5));
    const float above = std::nextafter(1.0f, 2.0f); // 1.0000001
    // The voxel size is 0.5, so a band of 1.0 model units is two voxels wide. The values sit on
    // both limits and one float step beyond them, on either side of the surface.
    const std::map<int, float> values = {{0, 1.0f}, {10, above}, {20, -1.0f}, {30, -above}, {40, 0.0f}};
    for (const auto& [x, v] : values) grid->tree().setValueOn(Coord(x, 0, 0), v);

    Ref<ZelVolumeModelImpl> model(new ZelVolumeModelImpl(grid));
    Ref<ZelVolumeModelNormals> op(ZelVolumeModelNormals::Create(*model.get()));
    ASSERT_EQ(op->Run(), S_OK);
    std::vector<double> visited;
    // The expected numbers are positions, not map keys: x = 0, 20 and 40 pass and lie at 0, 10 and
    // 20. The voxels x = 10 and x = 30 are just outside the band and would have shown up as 5 and
    // 15.
    for (const auto& r : Drain(*op->GetResults())) visited.push_back(r.position[0]);
    EXPECT_EQ(visited, (std::vector<double>{0.0, 10.0, 20.0})) << "positions are x * 0.5";
}

// ---- Laplacian ---------------------------------------------------------------

TEST(ZelVolumeModelLaplacian, SphereLaplacianIsTwoOverRadiusAtEveryActiveVoxel)
{
    const float R = 10.0f, h = 0.5f;
    openvdb::FloatGrid::Ptr sphere = fixtures::Sphere(R, h, 3.0f);
    Ref<ZelVolumeModelImpl> model(new ZelVolumeModelImpl(sphere));
    Ref<ZelVolumeModelLaplacian> op(ZelVolumeModelLaplacian::Create(*model.get()));
    ASSERT_EQ(op->Run(), S_OK);
    const auto all = Drain(*op->GetResults());
    // No distance band applies here: every active voxel gives a result, unlike with the normals.
    EXPECT_EQ(all.size(), sphere->activeVoxelCount());
    auto acc = sphere->getConstAccessor();
    size_t checked = 0;
    for (const auto& r : all) {
        // Undoes the index times voxel size step. Rounding is needed because a truncated quotient
        // could land one voxel off.
        const Coord ijk(static_cast<int>(std::lround(r.position[0] / h)), static_cast<int>(std::lround(r.position[1] / h)),
                        static_cast<int>(std::lround(r.position[2] / h)));
        ASSERT_TRUE(acc.isValueOn(ijk));
        const float d = acc.getValue(ijk);
        if (std::abs(d) > h) continue; // second differences near the band's edge read clamped values
        // At distance d from the surface the level set is a sphere of radius R + d. For d = 0.5
        // that gives 2 / 10.5, about 0.190, with a tolerance of 0.004.
        EXPECT_NEAR(r.laplacian, 2.0 / (R + d), 0.02 * 2.0 / R);
        ++checked;
    }
    // Keeps the test from passing because the distance check above skipped nearly everything.
    EXPECT_GT(checked, 1000u);
}

// ---- principal curvatures -----------------------------------------------------

TEST(ZelVolumeModelPrincipalCurvatures, SphereGivesEqualCurvaturesAndTangentDirections)
{
    const float R = 15.0f, h = 0.5f;
    openvdb::FloatGrid::Ptr sphere = fixtures::Sphere(R, h);
    Ref<ZelVolumeModelImpl> model(new ZelVolumeModelImpl(sphere));
    Ref<ZelVolumeModelPrincipalCurvatures> op(ZelVolumeModelPrincipalCurvatures::Create(*model.get()));
    ASSERT_EQ(op->Run(), S_OK);
    const auto all = Drain(*op->GetResults());
    ASSERT_GT(all.size(), 1000u);
    auto acc = sphere->getConstAccessor();
    for (const auto& r : all) {
        const ZelMathVector radial(r.position[0], r.position[1], r.position[2]);
        const double dist = radial.Norm();
        const Coord ijk(static_cast<int>(std::lround(r.position[0] / h)), static_cast<int>(std::lround(r.position[1] / h)),
                        static_cast<int>(std::lround(r.position[2] / h)));
        // Results come only from voxels within one voxel size of the surface, although the level
        // set itself is four voxels wide on each side.
        ASSERT_LE(std::abs(acc.getValue(ijk)), h);
        // Curvature is positive for a ball with negative values inside. It belongs to the sphere
        // through the voxel, so dist is used, not R: at dist 15 it is about 0.0667, with a
        // tolerance of about 0.0007.
        ASSERT_NEAR(r.k1, 1.0 / dist, 0.01 / R);
        ASSERT_NEAR(r.k2, 1.0 / dist, 0.01 / R);
        // On a sphere every tangent direction is a principal one, so no particular pair can be
        // expected. What must hold is unit length, a right angle between the two, and both lying
        // in the tangent plane.
        ASSERT_NEAR(r.direction1.Norm(), 1.0, 1e-5);
        ASSERT_NEAR(r.direction2.Norm(), 1.0, 1e-5);
        ASSERT_NEAR(r.direction1.Dot(r.direction2), 0.0, 1e-5);
        // Dividing by dist turns the dot product into the cosine of the angle to the radius. Below
        // 0.05 the direction is within about 3 degrees of the tangent plane.
        ASSERT_LT(std::abs(r.direction1.Dot(radial)) / dist, 0.05);
        ASSERT_LT(std::abs(r.direction2.Dot(radial)) / dist, 0.05);
    }
}
