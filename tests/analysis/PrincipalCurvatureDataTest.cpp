/*
 * Checks the curvature record as a plain value and then as the value type of an OpenVDB grid.
 * Equality, ordering and text output come first, because pruning, value comparison and printing of
 * the grid depend on them. Most tests build their input with Record, which fixes the directions
 * and the normal so that two records differ only where a test changes them. The last test leaves
 * the grid aside and stresses array allocation from four threads, with a release order unlike the
 * order of creation.
 */
#include "analysis/PrincipalCurvatureData.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

PrincipalCurvatureData Record(float k1, float k2)
{
    PrincipalCurvatureData r;
    r.direction1 = openvdb::Vec3f(1.0f, 0.0f, 0.0f);
    r.direction2 = openvdb::Vec3f(0.0f, 1.0f, 0.0f);
    r.k1 = k1;
    r.k2 = k2;
    r.normal = openvdb::Vec3f(0.0f, 0.0f, 1.0f);
    return r;
}

} // namespace

TEST(PrincipalCurvatureData, TextHoldsDirectionsAndCurvaturesOnly)
{
    std::ostringstream os;
    os << Record(0.5f, 2.0f);
    // The normal (0, 0, 1) must not appear, and the trailing blank is part of the format. Both
    // curvatures are exact in binary, so they print as 0.5 and 2 without rounding digits.
    EXPECT_EQ(os.str(), "[1, 0, 0] [0, 1, 0] 0.5 2 ");
}

TEST(PrincipalCurvatureData, DefaultRecordIsTheFullyInitialisedBackground)
{
    const PrincipalCurvatureData d;
    EXPECT_EQ(d.k1, FLT_MAX);
    EXPECT_EQ(d.k2, FLT_MAX);
    EXPECT_EQ(d.direction1, openvdb::Vec3f(0.0f));
    EXPECT_EQ(d.direction2, openvdb::Vec3f(0.0f));
    EXPECT_EQ(d.normal, openvdb::Vec3f(0.0f));
    EXPECT_TRUE(d == PrincipalCurvatureData());
    EXPECT_TRUE(openvdb::zeroVal<PrincipalCurvatureData>() == d);
    // Needs a check of its own, because the equality used just above does not look at the normal.
    EXPECT_EQ(openvdb::zeroVal<PrincipalCurvatureData>().normal, openvdb::Vec3f(0.0f));
}

TEST(PrincipalCurvatureData, EqualityIgnoresTheNormalOnly)
{
    const PrincipalCurvatureData a = Record(1.0f, 2.0f);
    PrincipalCurvatureData b = a;
    b.normal = openvdb::Vec3f(0.0f, 1.0f, 0.0f);
    EXPECT_TRUE(a == b);

    struct Case {
        const char* what;
        void (*change)(PrincipalCurvatureData&);
    };
    // The 1e-30 changes show that directions are compared exactly: any tolerance, however small in
    // practice, would swallow them. The NaN case must differ because NaN is unequal to every
    // number.
    const Case cases[] = {
        {"k1", [](PrincipalCurvatureData& r) { r.k1 = 1.5f; }},
        {"k2", [](PrincipalCurvatureData& r) { r.k2 = 2.5f; }},
        {"direction1.z", [](PrincipalCurvatureData& r) { r.direction1[2] = 1e-30f; }},
        {"direction2.x", [](PrincipalCurvatureData& r) { r.direction2[0] = 1e-30f; }},
        {"NaN k1", [](PrincipalCurvatureData& r) { r.k1 = std::nanf(""); }},
    };
    for (const Case& c : cases) {
        PrincipalCurvatureData changed = a;
        c.change(changed);
        EXPECT_FALSE(a == changed) << c.what;
        // Even a tolerance record of 1e9 does not make different records approximately equal, so
        // the tolerance has no effect on the outcome. Pruning relies on this further down.
        EXPECT_FALSE(openvdb::math::isApproxEqual(a, changed, Record(1e9f, 1e9f))) << c.what;
    }
    // Comparison is by value and not by bits: -0.0 and 0.0 differ in the sign bit but compare
    // equal.
    PrincipalCurvatureData negZero = Record(0.0f, 2.0f);
    negZero.k1 = -0.0f;
    EXPECT_TRUE(negZero == Record(0.0f, 2.0f));
}

TEST(PrincipalCurvatureData, OrderIsLexicographicOnK1ThenK2)
{
    EXPECT_TRUE(Record(1, 5) < Record(1, 6));
    // k1 decides alone when it differs: 1 < 2 settles it although k2 is 5 against 0.
    EXPECT_TRUE(Record(1, 5) < Record(2, 0));
    EXPECT_FALSE(Record(1, 5) < Record(1, 5));
    EXPECT_FALSE(Record(2, 0) < Record(1, 5));
    EXPECT_TRUE(Record(2, 0) > Record(1, 5));
    // The default record has FLT_MAX in both curvatures, so it sorts after records with a smaller
    // k1, whatever their k2.
    EXPECT_TRUE(Record(FLT_MAX * 0.5f, FLT_MAX) < PrincipalCurvatureData());
    EXPECT_TRUE(Record(1, 1e30f) < PrincipalCurvatureData());
}

TEST(PrincipalCurvatureData, GridOfRecordsStoresPrunesAndPrints)
{
    PrincipalCurvatureGrid::Ptr grid = PrincipalCurvatureGrid::create(PrincipalCurvatureData());
    auto acc = grid->getAccessor();
    acc.setValue(openvdb::Coord(1, 2, 3), Record(-0.5f, 0.25f));
    acc.setValue(openvdb::Coord(100, 0, -7), Record(3.0f, 4.0f));
    EXPECT_EQ(grid->activeVoxelCount(), 2u);
    EXPECT_TRUE(acc.getValue(openvdb::Coord(0, 0, 0)) == PrincipalCurvatureData());
    EXPECT_EQ(acc.getValue(openvdb::Coord(1, 2, 3)).k1, -0.5f);

    // A node filled with slightly different records must not collapse.
    PrincipalCurvatureGrid::Ptr filled = PrincipalCurvatureGrid::create(PrincipalCurvatureData());
    filled->tree().fill(openvdb::CoordBBox(openvdb::Coord(0), openvdb::Coord(7)), Record(1, 1), true);
    // The smallest float step above 1 in a single voxel. It is far below the prune tolerance of
    // 1.0, yet the leaf must stay, since records match only when equal.
    filled->tree().setValueOn(openvdb::Coord(3, 3, 3), Record(1, 1.0000001f));
    filled->pruneGrid(1.0f);
    EXPECT_EQ(filled->tree().leafCount(), 1u);
    // With this voxel back at (1, 1) the 8 x 8 x 8 leaf is uniform again, and pruning can replace
    // it with a tile.
    filled->tree().setValueOn(openvdb::Coord(3, 3, 3), Record(1, 1));
    filled->pruneGrid();
    EXPECT_EQ(filled->tree().leafCount(), 0u);

    PrincipalCurvatureGrid::Ptr copy = openvdb::gridPtrCast<PrincipalCurvatureGrid>(grid->deepCopyGrid());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->tree().getValue(openvdb::Coord(100, 0, -7)) == Record(3.0f, 4.0f));

    std::ostringstream os;
    grid->print(os, 4);
    // This is the smaller of the two active records in the k1-then-k2 order, as -0.5 < 3.
    EXPECT_NE(os.str().find("[1, 0, 0] [0, 1, 0] -0.5 0.25 "), std::string::npos) << os.str();
}

namespace {

// Record arrays of leaf size and of other sizes, made and freed from several
// threads in interleaved order (a block's arrays outliving the thread that
// cut them): each array holds default records and keeps what is written to
// it while the others come and go.
TEST(PrincipalCurvatureData, ArraysKeepTheirRecordsWhateverTheOrderOfRelease)
{
    constexpr std::size_t kLeaf = PrincipalCurvatureTree::LeafNodeType::SIZE;
    const std::size_t sizes[] = {kLeaf, 1, 3, kLeaf, 50000, kLeaf};
    std::vector<std::pair<PrincipalCurvatureData*, std::size_t>> arrays[4];
    std::vector<std::thread> threads;
    // One flag and one vector per thread, each touched only by its owner until the joins, so no
    // lock is needed.
    bool intact[4] = {true, true, true, true};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 600; ++k) {
                // The shift by t makes the threads ask for different sizes at the same step: at k
                // = 0 they take kLeaf, 1, 3 and kLeaf.
                const std::size_t n = sizes[(k + t) % (sizeof sizes / sizeof sizes[0])];
                PrincipalCurvatureData* records = new PrincipalCurvatureData[n];
                if (records[n - 1].k1 != FLT_MAX || records[0].normal != openvdb::Vec3f(0.0f)) intact[t] = false;
                // Marks both ends of the array with one number that no other array shares: k stays
                // below 600, so thread 2 at step 5 writes 2005. With n = 1 both marks sit in the
                // same record.
                records[0].k1 = records[n - 1].k2 = static_cast<float>(t * 1000 + k);
                arrays[t].emplace_back(records, n);
                // Every third array goes at once, the others at the end.
                if (k % 3 == 0) {
                    delete[] arrays[t].back().first;
                    arrays[t].pop_back();
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_TRUE(intact[t]) << "thread " << t;
        for (std::size_t i = 0; i < arrays[t].size(); ++i) {
            // Of 600 arrays per thread 400 are left, and they are freed here by the main thread
            // after their makers have ended.
            const auto& array = arrays[t][arrays[t].size() - 1 - i]; // released last first
            EXPECT_EQ(array.first[0].k1, array.first[array.second - 1].k2);
            delete[] array.first;
        }
    }
}

} // namespace
