/*
 * Checks the classifier on a closed box, whose six flat faces have known sizes and places, and on
 * models that give it nothing to classify. The box tests vary the minimum voxel count to choose
 * which faces qualify, then compare the masks with the box's geometry and with the class grid. The
 * remaining tests cover how the result list is refilled, how references are counted and how
 * failure shows.
 */
#include "analysis/CanonicClassifierImpl.h"

#include "analysis/ModelFixtures.h"
#include "framework/GridAccessors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>

namespace {

using openvdb::Coord;

// A reference cast throws std::bad_cast for another implementation, so a test stops there instead
// of reading a wrong object.
ZelVolumeCanonicClassifierImpl& Impl(ZelVolumeCanonicClassifier& iClassifier)
{
    return dynamic_cast<ZelVolumeCanonicClassifierImpl&>(iClassifier);
}

// The host list counts from 1, the vector from 0. No reference is taken here, so the pointers are
// good only while something else holds the models.
std::vector<ZelVolumeModel*> Results(ZelVolumeCanonicClassifier& iClassifier)
{
    ZelListPtrZelVolumeModel list;
    iClassifier.GetResults(list);
    std::vector<ZelVolumeModel*> out;
    for (int i = 1; i <= list.Size(); ++i)
        out.push_back(list[i]);
    return out;
}

// A closed box 4 x 6 x 8 at voxel size 0.05, its faces through voxel centres:
// the faces hold about 80 x 120 (z), 80 x 160 (y) and 120 x 160 (x) voxels
// within one voxel size of the surface.
class CanonicClassifierTest : public ::testing::Test {
protected:
    // Built once for the suite and shared, so a test must not change the grid.
    static void SetUpTestSuite() { box = BoxLevelSet(half, 0.05); }
    static void TearDownTestSuite() { box.reset(); }
    static inline const openvdb::Vec3d half{2.0, 3.0, 4.0};
    static openvdb::FloatGrid::Ptr box;
};
openvdb::FloatGrid::Ptr CanonicClassifierTest::box;

TEST_F(CanonicClassifierTest, ClosedBoxGivesOneMaskPerFace)
{
    Owned<ZelVolumeModel> model(new ZelVolumeModelImpl(box));
    Owned<ZelVolumeCanonicClassifier> classifier(ZelVolumeCanonicClassifier::Create(*model));
    const PlanarRegionSettings& s = Impl(*classifier).GetSettings();
    EXPECT_EQ(s.curvatureTolerance, 0.04);
    EXPECT_EQ(s.angleTolerance, 0.0349066);
    EXPECT_EQ(s.slabThickness, 2);
    EXPECT_EQ(s.minVoxelCount, 5000);

    ASSERT_EQ(classifier->Run(), S_OK);
    EXPECT_EQ(classifier->GetResult(), nullptr);
    const std::vector<ZelVolumeModel*> results = Results(*classifier);
    // Even the smallest faces, with about 80 x 120 = 9600 voxels, pass the default minimum of
    // 5000.
    ASSERT_EQ(results.size(), 6u);

    // Each mask is one face: disjoint, all its voxels on one side of the box.
    std::set<Coord> seen;
    std::size_t claimed = 0;
    for (ZelVolumeModel* result : results) {
        const openvdb::BoolGrid::Ptr mask = GetBoolGrid(*result);
        ASSERT_TRUE(mask);
        EXPECT_FALSE(mask->background());
        EXPECT_EQ(mask->transform(), box->transform());
        EXPECT_GE(mask->activeVoxelCount(), 5000u);
        // Thin along one axis (at most the slab thickness), on that axis's face.
        const openvdb::CoordBBox bbox = mask->evalActiveVoxelBoundingBox();
        // The shortest side of the bounding box is the direction the face looks in, so it picks
        // the axis to test.
        const int axis = static_cast<int>(bbox.minExtent());
        // dim() counts both end voxels: indices 39 to 41 give 3, a span of 2 voxel steps.
        EXPECT_LE(bbox.dim()[axis], 3) << bbox;
        // The absolute value lets either of two opposite faces match. 0.06 leaves room for a
        // corner one voxel (0.05) off the face.
        EXPECT_NEAR(std::abs(box->indexToWorld(bbox.min())[axis]), half[axis], 0.06) << bbox;
        for (auto it = mask->cbeginValueOn(); it; ++it) {
            EXPECT_TRUE(*it);
            EXPECT_TRUE(seen.insert(it.getCoord()).second) << "voxel in two masks";
            EXPECT_TRUE(Impl(*classifier).GetClassGrid()->tree().isValueOn(it.getCoord()));
        }
        claimed += mask->activeVoxelCount();
    }
    // Together with the checks above, equal counts mean the class grid's active voxels are exactly
    // the union of the masks.
    EXPECT_EQ(Impl(*classifier).GetClassGrid()->activeVoxelCount(), claimed);
}

TEST_F(CanonicClassifierTest, LaterRunsAppendBesideEarlierResultsWhichStayValid)
{
    Owned<ZelVolumeModel> model(new ZelVolumeModelImpl(box));
    // Held as a plain pointer because the test has to release the classifier midway and look at a
    // model afterwards.
    ZelVolumeCanonicClassifier* classifier = ZelVolumeCanonicClassifier::Create(*model);
    // The two z faces, at about 9600 voxels, fall below this limit; the next larger ones have
    // about 80 x 160 = 12800.
    classifier->SetMinVoxelCount(10000); // only the four larger faces
    ASSERT_EQ(classifier->Run(), S_OK);
    const std::vector<ZelVolumeModel*> first = Results(*classifier);
    ASSERT_EQ(first.size(), 4u);
    ZelVolumeModel* kept = first[0];
    kept->AddRef();
    const openvdb::Index64 keptVoxels = GetBoolGrid(*kept)->activeVoxelCount();

    ASSERT_EQ(classifier->Run(), S_OK);
    // Compares pointers, so the run must keep the same model objects in the same order, not equal
    // copies.
    EXPECT_EQ(Results(*classifier), first) << "claimed voxels give no new masks";

    classifier->SetMinVoxelCount(5000);
    ASSERT_EQ(classifier->Run(), S_OK);
    const std::vector<ZelVolumeModel*> second = Results(*classifier);
    ASSERT_EQ(second.size(), 6u);
    EXPECT_EQ(std::vector<ZelVolumeModel*>(second.begin(), second.begin() + 4), first);
    for (std::size_t i = 4; i < 6; ++i) {
        for (auto it = GetBoolGrid(*second[i])->cbeginValueOn(); it; ++it) {
            // The faces left over lie at z = -4 and z = 4; 3.9 allows two voxels of depth inwards.
            ASSERT_GT(std::abs(box->indexToWorld(it.getCoord()).z()), 3.9) << "the two small faces are new";
        }
    }

    // One reference is the classifier's, the other was taken above by this test.
    EXPECT_EQ(kept->GetRefCount(), 2);
    classifier->Release();
    ASSERT_EQ(kept->GetRefCount(), 1) << "a model the host referenced survives the classifier";
    EXPECT_EQ(GetBoolGrid(*kept)->activeVoxelCount(), keptVoxels);
    kept->Release();
}

TEST(CanonicClassifier, GetResultsEmptiesTheCallersListFirst)
{
    Owned<ZelVolumeModel> empty(new ZelVolumeModelImpl(openvdb::FloatGrid::create(0.15f)));
    Owned<ZelVolumeCanonicClassifier> classifier(ZelVolumeCanonicClassifier::Create(*empty));
    ZelListPtrZelVolumeModel list;
    list.Append(empty.p);
    classifier->GetResults(list);
    EXPECT_EQ(list.Size(), 0) << "before any run";

    EXPECT_EQ(classifier->Run(), S_OK) << "a grid without active voxels is no failure";
    // Filled again so that the second check, too, starts from a list with something to remove.
    list.Append(empty.p);
    classifier->GetResults(list);
    EXPECT_EQ(list.Size(), 0);
}

TEST(CanonicClassifier, ModelsWithoutFloatGridFail)
{
    SwitchableModel host(openvdb::FloatGrid::create());
    host.missing = true;
    // Here creation itself throws, whereas the models below get a classifier and fail only in Run.
    EXPECT_THROW(ZelVolumeCanonicClassifier::Create(host), std::invalid_argument);

    // A mask and a model holding no grid: a classifier that only fails.
    for (openvdb::GridBase::Ptr grid :
         {openvdb::GridBase::Ptr(openvdb::BoolGrid::create()), openvdb::GridBase::Ptr()}) {
        Owned<ZelVolumeModel> model(new ZelVolumeModelImpl(grid));
        Owned<ZelVolumeCanonicClassifier> classifier(ZelVolumeCanonicClassifier::Create(*model));
        // With no minimum size, the empty results can't be put down to regions being too small.
        classifier->SetMinVoxelCount(0);
        EXPECT_EQ(classifier->Run(), E_FAIL);
        // The second run shows that a failure repeats and leaves no masks behind.
        EXPECT_EQ(classifier->Run(), E_FAIL);
        EXPECT_TRUE(Results(*classifier).empty());
        EXPECT_TRUE(Impl(*classifier).GetMasks().empty());
    }
}

} // namespace
