/*
 * Runs two boolean operators on level-set models, one combining a pair of volumes and one uniting
 * a list, and judges the outcome by the sign of the field at points on the x axis. A typical test
 * builds spheres, creates an operator, picks an operation if it has one, calls Run and then reads
 * GetResult. Results are borrowed pointers, so a test that needs one beyond the next Run takes its
 * own reference. Failure tests compare pointers, voxel counts and list sizes to show that nothing
 * changed.
 */
#include <volumemodeler/ModelBoolean.h>

#include "ModellingTestSupport.h"

#include <limits>
#include <stdexcept>

namespace {

// Unit sphere at the origin (A) and unit sphere at x = 1 (B), voxel size 0.1.
struct TwoSpheres {
    // On the x axis A covers -1 to 1 and B covers 0 to 2, so they overlap from 0 to 1. The sample
    // points used below follow from this: -0.7 lies in A alone, 0.5 in both, 1.7 in B alone and
    // 2.5 in neither.
    Ref<ZelVolumeModel> a = MakeModel(Sphere(1.0f, openvdb::Vec3f(0, 0, 0), 0.1f));
    Ref<ZelVolumeModel> b = MakeModel(Sphere(1.0f, openvdb::Vec3f(1, 0, 0), 0.1f));
};

bool Inside(const ZelVolumeModel* iModel, double iX)
{
    // Distances are negative inside, and the strict comparison counts a point exactly on the
    // surface as outside.
    return ValueAt(*FloatGridOf(iModel), openvdb::Vec3d(iX, 0, 0)) < 0.0f;
}

} // namespace

TEST(ModelBoolean, ConstantsCanBeBoundToReferences)
{
    // Binding a reference to a static data member odr-uses it, which needs a definition to link
    // against; using the plain value may not.
    const int& unite = ZelVolumeModelBoolean::unite;
    const int& subtract = ZelVolumeModelBoolean::subtract;
    const int& intersect = ZelVolumeModelBoolean::intersect;
    EXPECT_EQ(unite, 1);
    EXPECT_EQ(subtract, 2);
    EXPECT_EQ(intersect, 3);
}

TEST(ModelBoolean, InvalidOperationFailsWithoutResult)
{
    TwoSpheres s;
    for (int operation : {0, 4, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        Ref<ZelVolumeModelBoolean> op(ZelVolumeModelBoolean::Create(*s.a, *s.b));
        // For 0 the setter is skipped, so that pass covers an operator whose operation was never
        // chosen.
        if (operation != 0) op->SetOperation(operation);
        EXPECT_EQ(op->Run(), E_FAIL) << operation;
        EXPECT_EQ(op->GetResult(), nullptr) << operation;
    }
}

TEST(ModelBoolean, OperationsCombineAIntoItsOwnSpace)
{
    // Sample points on the x axis: only in A, in both, only in B, in neither.
    struct Case {
        int operation;
        bool onlyA, both, onlyB, neither;
    };
    // Subtraction is A minus B, so the point that lies in B alone stays outside. The order of the
    // operands matters for this row and not for the other two.
    const Case cases[] = {
        {ZelVolumeModelBoolean::unite, true, true, true, false},
        {ZelVolumeModelBoolean::subtract, true, false, false, false},
        {ZelVolumeModelBoolean::intersect, false, true, false, false},
    };
    TwoSpheres s;
    for (const Case& c : cases) {
        Ref<ZelVolumeModelBoolean> op(ZelVolumeModelBoolean::Create(*s.a, *s.b));
        op->SetOperation(c.operation);
        ASSERT_EQ(op->Run(), S_OK) << c.operation;
        const ZelVolumeModel* r = op->GetResult();
        EXPECT_EQ(Inside(r, -0.7), c.onlyA) << c.operation;
        EXPECT_EQ(Inside(r, 0.5), c.both) << c.operation;
        EXPECT_EQ(Inside(r, 1.7), c.onlyB) << c.operation;
        EXPECT_EQ(Inside(r, 2.5), c.neither) << c.operation;
        EXPECT_EQ(FloatGridOf(r)->getGridClass(), openvdb::GRID_LEVEL_SET);
    }
    // The inputs are untouched.
    EXPECT_FALSE(Inside(s.a.get(), 1.7));
    // A union written into B would make -0.7 inside it, just as one written into A would make 1.7
    // inside that.
    EXPECT_FALSE(Inside(s.b.get(), -0.7));
}

TEST(ModelBoolean, SameModelTwiceGivesItsVolume)
{
    Ref<ZelVolumeModel> a = MakeModel(Sphere(1.0f, openvdb::Vec3f(0, 0, 0), 0.1f));
    // Subtraction is left out because a volume minus itself is empty and could not match the
    // source voxel for voxel.
    for (int operation : {ZelVolumeModelBoolean::unite, ZelVolumeModelBoolean::intersect}) {
        // OpenVDB's in-place CSG functions take nodes from their second grid and leave it empty,
        // so one model serving as both operands must not reach them as one shared tree.
        Ref<ZelVolumeModelBoolean> op(ZelVolumeModelBoolean::Create(*a, *a));
        op->SetOperation(operation);
        ASSERT_EQ(op->Run(), S_OK);
        const openvdb::FloatGrid::Ptr result = FloatGridOf(op->GetResult());
        const openvdb::FloatGrid::Ptr source = FloatGridOf(a.get());
        // The equal count is needed beside the loop, which visits the source's voxels alone and
        // would miss extra active ones in the result.
        EXPECT_EQ(result->activeVoxelCount(), source->activeVoxelCount());
        for (auto it = source->cbeginValueOn(); it; ++it)
            ASSERT_FLOAT_EQ(result->tree().getValue(it.getCoord()), *it);
    }
}

TEST(ModelBoolean, LaterRunsCombineWithTheWorkingCopySharedByAllResults)
{
    TwoSpheres s;
    Ref<ZelVolumeModelBoolean> op(ZelVolumeModelBoolean::Create(*s.a, *s.b));
    op->SetOperation(ZelVolumeModelBoolean::unite);
    ASSERT_EQ(op->Run(), S_OK);
    ZelVolumeModel* first = op->GetResult();
    // Ref takes over a reference without adding one, and GetResult gives none away, so one is
    // added here first. The count is then 2 until the second Run drops the operator's share, which
    // leaves the 1 checked at the end.
    first->AddRef();
    Ref<ZelVolumeModel> keep(first);

    // The point 1.7 tells the two possible behaviours apart. Starting again from A, the
    // intersection with B would leave it outside; starting from the earlier union, it stays
    // inside.
    op->SetOperation(ZelVolumeModelBoolean::intersect);
    ASSERT_EQ(op->Run(), S_OK);
    ZelVolumeModel* second = op->GetResult();
    // The model objects differ although they show the same volume, so a changed pointer does not
    // mean that the earlier result kept its old shape.
    EXPECT_NE(second, first);
    // (A united with B) intersected with B is B: the point only in A is gone,
    // from the new result and from the kept first result alike.
    for (const ZelVolumeModel* r : {second, keep.get()}) {
        EXPECT_FALSE(Inside(r, -0.7));
        EXPECT_TRUE(Inside(r, 0.5));
        EXPECT_TRUE(Inside(r, 1.7));
    }
    EXPECT_EQ(first->GetRefCount(), 1); // the operator released its reference
}

TEST(ModelBoolean, SecondVolumeIsResampledIntoTheFirstOnesSpace)
{
    Ref<ZelVolumeModel> a = MakeModel(Sphere(1.0f, openvdb::Vec3f(0, 0, 0), 0.1f));
    Ref<ZelVolumeModel> b = MakeModel(Sphere(1.0f, openvdb::Vec3f(1, 0, 0), 0.25f));
    Ref<ZelVolumeModelBoolean> op(ZelVolumeModelBoolean::Create(*a, *b));
    op->SetOperation(ZelVolumeModelBoolean::unite);
    ASSERT_EQ(op->Run(), S_OK);
    const openvdb::FloatGrid::Ptr r = FloatGridOf(op->GetResult());
    EXPECT_FLOAT_EQ(float(r->voxelSize()[0]), 0.1f);
    EXPECT_TRUE(Inside(op->GetResult(), 1.7));
    EXPECT_FALSE(Inside(op->GetResult(), 2.3));
    // The true surface lies at x = 2. The tolerance is one and a half voxels of A but less than
    // one of B's coarser voxels of 0.25.
    EXPECT_NEAR(ValueAt(*r, openvdb::Vec3d(2.0, 0, 0)), 0.0f, 0.15f);
}

TEST(ModelBoolean, ResampledFieldLeavesNoVoxelsAtItsOldIndices)
{
    // B is a distance field without level-set class, far from A and with
    // another voxel size. Its voxels' old index coordinates, read in A's
    // space, lie around x = 2 (index 20 at voxel size 0.1); nothing of B may
    // remain there.
    openvdb::FloatGrid::Ptr field = Sphere(1.0f, openvdb::Vec3f(5, 0, 0), 0.25f);
    // OpenVDB's resampling tool rebuilds grids of level-set class by a route of their own; without
    // the class the field is sampled as plain values.
    field->setGridClass(openvdb::GRID_UNKNOWN);
    Ref<ZelVolumeModel> a = MakeModel(Sphere(0.3f, openvdb::Vec3f(0, 0, 0), 0.1f));
    Ref<ZelVolumeModel> b = MakeModel(field);
    Ref<ZelVolumeModelBoolean> op(ZelVolumeModelBoolean::Create(*a, *b));
    op->SetOperation(ZelVolumeModelBoolean::unite);
    ASSERT_EQ(op->Run(), S_OK);
    const openvdb::FloatGrid::Ptr r = FloatGridOf(op->GetResult());
    EXPECT_LT(ValueAt(*r, openvdb::Vec3d(4.2, 0, 0)), 0.0f);
    // B's centre has old index 5 / 0.25 = 20 and its radius is 4 voxels, so the box allows 8
    // voxels to either side for sphere and band. A's surface ends at index 3, and B in its new
    // place begins at index 40, so neither surface enters the box.
    const openvdb::CoordBBox ghost(openvdb::Coord(12, -12, -12), openvdb::Coord(28, 12, 12));
    for (auto it = r->cbeginValueOn(); it; ++it)
        ASSERT_FALSE(ghost.isInside(it.getCoord())) << it.getCoord();
}

TEST(ModelBoolean, RejectsModelsWithoutFloatLevelSet)
{
    TwoSpheres s;
    ModelWithoutImpl noImpl;
    // A model without an implementation is refused on creation, in either position. A grid of the
    // wrong type, as below, is noticed by Run and reported as E_FAIL instead.
    EXPECT_THROW(ZelVolumeModelBoolean::Create(noImpl, *s.b), std::invalid_argument);
    EXPECT_THROW(ZelVolumeModelBoolean::Create(*s.a, noImpl), std::invalid_argument);

    Ref<ZelVolumeModel> mask = MakeModel(openvdb::BoolGrid::create(false));
    for (bool maskFirst : {true, false}) {
        Ref<ZelVolumeModelBoolean> op(maskFirst ? ZelVolumeModelBoolean::Create(*mask, *s.b)
                                                : ZelVolumeModelBoolean::Create(*s.a, *mask));
        op->SetOperation(ZelVolumeModelBoolean::unite);
        EXPECT_EQ(op->Run(), E_FAIL);
        EXPECT_EQ(op->GetResult(), nullptr);
    }

    // A background that is not positive is no level set: the run fails and
    // the earlier result keeps its volume.
    Ref<ZelVolumeModelBoolean> op(ZelVolumeModelBoolean::Create(*s.a, *s.b));
    op->SetOperation(ZelVolumeModelBoolean::subtract);
    ASSERT_EQ(op->Run(), S_OK);
    ZelVolumeModel* before = op->GetResult();
    // Results share the operator's working copy, so an unchanged pointer alone would not prove
    // that the failed run left the volume as it was. The voxel count is kept for that.
    const openvdb::Index64 voxels = FloatGridOf(before)->activeVoxelCount();
    // The false leaves the child nodes alone and changes the root's background value. The edit
    // comes after a good run, so the next Run must look at B's grid again to notice it.
    FloatGridOf(s.b.get())->tree().root().setBackground(-1.0f, false);
    EXPECT_EQ(op->Run(), E_FAIL);
    EXPECT_EQ(op->GetResult(), before);
    EXPECT_EQ(FloatGridOf(before)->activeVoxelCount(), voxels);
}

TEST(ManyBooleans, UnitesCopiesAndEmptiesTheList)
{
    TwoSpheres s;
    const openvdb::Index64 voxelsA = FloatGridOf(s.a.get())->activeVoxelCount();
    // Run empties this very list, so the operator works on the caller's object and not on a copy.
    // The list is declared before the operator and therefore outlives it.
    ZelListPtrZelVolumeModel list;
    list.Append(s.a.get());
    list.Append(s.b.get());
    list.Append(s.a.get()); // listed twice: unites with itself
    Ref<ZelVolumeManyBooleans> op(ZelVolumeManyBooleans::Create(list));
    ASSERT_EQ(op->Run(), S_OK);
    EXPECT_EQ(list.Size(), 0);
    const ZelVolumeModel* r = op->GetResult();
    EXPECT_TRUE(Inside(r, -0.7));
    EXPECT_TRUE(Inside(r, 1.7));
    EXPECT_FALSE(Inside(r, 2.5));
    // The union must not be built in the first element's own grid, or A would grow by B's volume;
    // the next two checks look at A itself.
    EXPECT_NE(FloatGridOf(r), FloatGridOf(s.a.get()));
    EXPECT_EQ(FloatGridOf(s.a.get())->activeVoxelCount(), voxelsA);
    EXPECT_FALSE(Inside(s.a.get(), 1.7));

    // The emptied list fails the next run; the result stays.
    EXPECT_EQ(op->Run(), E_FAIL);
    EXPECT_EQ(op->GetResult(), r);
}

TEST(ManyBooleans, OneModelGivesACopyOfIt)
{
    Ref<ZelVolumeModel> a = MakeModel(Sphere(1.0f, openvdb::Vec3f(0, 0, 0), 0.1f));
    ZelListPtrZelVolumeModel list;
    list.Append(a.get());
    Ref<ZelVolumeManyBooleans> op(ZelVolumeManyBooleans::Create(list));
    ASSERT_EQ(op->Run(), S_OK);
    const openvdb::FloatGrid::Ptr r = FloatGridOf(op->GetResult());
    const openvdb::FloatGrid::Ptr source = FloatGridOf(a.get());
    // With nothing to combine, handing back the source grid would look right but tie the result to
    // later changes of the model.
    EXPECT_NE(r, source);
    EXPECT_EQ(r->activeVoxelCount(), source->activeVoxelCount());
    EXPECT_EQ(r->getGridClass(), openvdb::GRID_LEVEL_SET);
}

TEST(ManyBooleans, CombinesIndexByIndexInTheFirstTransform)
{
    // Same index-space sphere, different voxel sizes: the union is the
    // sphere itself, in element 1's transform.
    Ref<ZelVolumeModel> fine = MakeModel(Sphere(1.0f, openvdb::Vec3f(0, 0, 0), 0.1f));
    // Both radii are 10 voxels (1 / 0.1 and 2 / 0.2), so the index-space surfaces coincide. Had
    // this sphere been resampled by position, as the pair operator does, its radius of 2 would put
    // the point 1.1 inside.
    Ref<ZelVolumeModel> coarse = MakeModel(Sphere(2.0f, openvdb::Vec3f(0, 0, 0), 0.2f));
    ZelListPtrZelVolumeModel list;
    list.Append(fine.get());
    list.Append(coarse.get());
    Ref<ZelVolumeManyBooleans> op(ZelVolumeManyBooleans::Create(list));
    ASSERT_EQ(op->Run(), S_OK);
    const openvdb::FloatGrid::Ptr r = FloatGridOf(op->GetResult());
    EXPECT_FLOAT_EQ(float(r->voxelSize()[0]), 0.1f);
    EXPECT_TRUE(Inside(op->GetResult(), 0.9));
    EXPECT_FALSE(Inside(op->GetResult(), 1.1));
}

TEST(ManyBooleans, BadElementsFailAndChangeNothing)
{
    Ref<ZelVolumeModel> a = MakeModel(Sphere(1.0f, openvdb::Vec3f(0, 0, 0), 0.1f));
    Ref<ZelVolumeModel> mask = MakeModel(openvdb::BoolGrid::create(false));
    Ref<ZelVolumeModel> empty = MakeModel(nullptr);
    ModelWithoutImpl noImpl;
    // The four cases are a null element, a grid of another type, a model that holds no grid and a
    // model without an implementation.
    ZelVolumeModel* const bad[] = {nullptr, mask.get(), empty.get(), &noImpl};

    ZelListPtrZelVolumeModel good;
    good.Append(a.get());
    Ref<ZelVolumeManyBooleans> op(ZelVolumeManyBooleans::Create(good));
    ASSERT_EQ(op->Run(), S_OK);
    ZelVolumeModel* previous = op->GetResult();

    for (ZelVolumeModel* element : bad) {
        // Each bad element is tried alone in the list and behind a good one, where the failure
        // must not leave the list partly consumed.
        for (bool first : {true, false}) {
            ZelListPtrZelVolumeModel list;
            if (!first) list.Append(a.get());
            list.Append(element);
            Ref<ZelVolumeManyBooleans> failing(ZelVolumeManyBooleans::Create(list));
            EXPECT_EQ(failing->Run(), E_FAIL);
            EXPECT_EQ(failing->GetResult(), nullptr);
            EXPECT_EQ(list.Size(), first ? 1 : 2);
        }
    }
    // A failing run of an operator with a result keeps it.
    good.Append(a.get());
    // The first run emptied the list, so the good model is appended again before the bad one. The
    // operator sees both because it still refers to this list.
    good.Append(mask.get());
    EXPECT_EQ(op->Run(), E_FAIL);
    EXPECT_EQ(op->GetResult(), previous);
    EXPECT_EQ(good.Size(), 2);

    ZelListPtrZelVolumeModel none;
    Ref<ZelVolumeManyBooleans> onEmpty(ZelVolumeManyBooleans::Create(none));
    EXPECT_EQ(onEmpty->Run(), E_FAIL);
    EXPECT_EQ(onEmpty->GetResult(), nullptr);
}
