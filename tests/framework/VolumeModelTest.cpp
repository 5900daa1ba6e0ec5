/*
 * Pins down how a volume model wraps an OpenVDB grid: what Clone carries over, what the typed
 * accessors return for matching, mismatched and absent grids, and how the one-based pointer list
 * treats its entries. Models made with new start with one reference, which each test gives back
 * through Release. The list stores bare pointers, so emptying it leaves that duty with the test.
 */
#include <framework/GridAccessors.h>
#include <framework/VolumeModelImpl.h>
#include "support/ModelWithoutImpl.h"
#include <volumemodeler/ModelList.h>

#include <openvdb/tools/LevelSetSphere.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Radius 2 at voxel size 0.5 puts the surface 4 voxels from the origin, so index (4, 0, 0) lies on
// it.
openvdb::FloatGrid::Ptr SmallSphere()
{
    return openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(2.0f, openvdb::Vec3f(0.0f), 0.5f);
}

} // namespace

TEST(VolumeModel, BandWidths)
{
    ZelVolumeModelImpl plain(SmallSphere());
    double ext = 0, in = 0;
    plain.GetBandWidths(ext, in);
    // A width that was not given to the constructor reads as -1.
    EXPECT_EQ(ext, -1.0);
    EXPECT_EQ(in, -1.0);

    auto* recorded = new ZelVolumeModelImpl(SmallSphere(), 2.5, 1.5);
    recorded->GetBandWidths(ext, in);
    EXPECT_EQ(ext, 2.5);
    EXPECT_EQ(in, 1.5);

    ZelVolumeModel* clone = recorded->Clone();
    clone->GetImpl()->GetBandWidths(ext, in);
    EXPECT_EQ(ext, -1.0) << "the clone does not copy the recorded widths";
    EXPECT_EQ(in, -1.0);
    clone->Release();
    recorded->Release();
}

TEST(VolumeModel, CloneIsADeepCopy)
{
    auto* model = new ZelVolumeModelImpl(SmallSphere());
    ZelVolumeModel* clone = model->Clone();
    auto source = GetFloatGrid(*static_cast<ZelVolumeModel*>(model));
    auto copy = GetFloatGrid(*clone);
    ASSERT_TRUE(source && copy);
    EXPECT_NE(source.get(), copy.get());
    EXPECT_EQ(copy->activeVoxelCount(), source->activeVoxelCount());
    EXPECT_EQ(copy->getGridClass(), openvdb::GRID_LEVEL_SET);
    EXPECT_DOUBLE_EQ(copy->voxelSize()[0], 0.5);

    const openvdb::Coord ijk(4, 0, 0);
    const float before = copy->tree().getValue(ijk);
    // The distances stored around this sphere stay far below 42, so reading 42 anywhere can only
    // come from this write.
    source->tree().setValue(ijk, 42.0f);
    EXPECT_EQ(copy->tree().getValue(ijk), before) << "a change to the source does not show in the clone";
    EXPECT_EQ(GetFloatGrid(*static_cast<const ZelVolumeModel*>(model))->tree().getValue(ijk), 42.0f)
        << "the accessor shares the model's grid";
    clone->Release();
    model->Release();
}

TEST(VolumeModel, AccessorsByGridKind)
{
    auto* boolModel = new ZelVolumeModelImpl(openvdb::BoolGrid::create(false));
    // A grid of another value type gives a null pointer, not an exception. The model with a null
    // grid below behaves the same way; only a model without an implementation makes the accessors
    // throw.
    EXPECT_FALSE(GetFloatGrid(*static_cast<ZelVolumeModel*>(boolModel)));
    EXPECT_FALSE(GetFloatGrid(*static_cast<const ZelVolumeModel*>(boolModel)));
    EXPECT_EQ(GetBoolGrid(*boolModel), boolModel->GetGrid());

    auto* empty = new ZelVolumeModelImpl(nullptr);
    EXPECT_FALSE(GetFloatGrid(*static_cast<ZelVolumeModel*>(empty)));
    EXPECT_FALSE(GetBoolGrid(*empty));
    ZelVolumeModel* emptyClone = empty->Clone();
    EXPECT_FALSE(emptyClone->GetImpl()->GetGrid());
    emptyClone->Release();
    empty->Release();
    boolModel->Release();
}

TEST(VolumeModel, AccessorsRejectAModelWithoutImplementation)
{
    auto* host = new ModelWithoutImpl;
    // ADD_FAILURE is reached only when the selected accessor returns normally. An exception of
    // another type passes the catch and fails the test.
    for (int which = 0; which < 3; ++which) {
        try {
            if (which == 0) GetFloatGrid(*static_cast<ZelVolumeModel*>(host));
            if (which == 1) GetFloatGrid(*static_cast<const ZelVolumeModel*>(host));
            if (which == 2) GetBoolGrid(*host);
            ADD_FAILURE() << "accessor " << which << " did not throw";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "Null ZelVolumeModelImpl.");
        }
    }
    host->Release();
}

TEST(VolumeModel, InitializeTwice)
{
    InitializeVolumeModeler();
    InitializeVolumeModeler();
    EXPECT_TRUE(openvdb::FloatGrid::isRegistered());
}

TEST(ModelList, OneBasedPointerList)
{
    ZelListPtrZelVolumeModel list;
    EXPECT_EQ(list.Size(), 0);
    // Size with an argument resizes the list and fills the new slots with null.
    list.Size(3);
    ASSERT_EQ(list.Size(), 3);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(list[i], nullptr);

    auto* a = new ZelVolumeModelImpl(nullptr);
    auto* b = new ZelVolumeModelImpl(nullptr);
    list[2] = a;
    // Append goes behind the null slots instead of filling one: the list is now null, a, null, b,
    // so b has index 4.
    list.Append(b);
    EXPECT_EQ(list.Size(), 4);
    EXPECT_EQ(list[4], b);
    EXPECT_EQ(a->GetRefCount(), 1) << "the list takes no reference";
    EXPECT_EQ(list.Locate(a), 2);

    const ZelListPtrZelVolumeModel& self = list;
    list = self;
    EXPECT_EQ(list.Size(), 4) << "self-assignment leaves the list unchanged";

    ZelListPtrZelVolumeModel copy(list);
    EXPECT_EQ(copy == list, 1);
    EXPECT_EQ(copy != list, 0);
    copy.RemoveValue(b);
    EXPECT_EQ(copy == list, 0);
    EXPECT_EQ(copy != list, 1);

    // Slots 1 and 3 go, and a and b close up to 1 and 2, which makes index 3 out of range.
    EXPECT_EQ(list.RemoveNulls(), 2);
    EXPECT_EQ(list.Size(), 2);
    EXPECT_THROW(list[3], std::out_of_range);
    list.RemoveAll(ZelCollec::KeepMemory);
    EXPECT_EQ(list.Size(), 0);
    a->Release();
    b->Release();
}

TEST(ModelList, SortWithTypedComparison)
{
    ZelVolumeModelImpl* m[3] = {new ZelVolumeModelImpl(nullptr), new ZelVolumeModelImpl(nullptr),
                                new ZelVolumeModelImpl(nullptr)};
    ZelVolumeModel* arr[3] = {m[2], m[0], m[1]};
    ZelListPtrZelVolumeModel list(arr, 3);
    // The comparison receives the elements themselves, not pointers to them as with qsort, and
    // answers negative, zero or positive.
    list.QuickSort([](ZelVolumeModel* x, ZelVolumeModel* y) { return x < y ? -1 : (x > y ? 1 : 0); });
    EXPECT_LT(list[1], list[2]);
    EXPECT_LT(list[2], list[3]);
    for (auto* p : m) p->Release();
}
