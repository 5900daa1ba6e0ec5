#include "analysis/PrincipalCurvatureData.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <sstream>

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
        EXPECT_FALSE(openvdb::math::isApproxEqual(a, changed, Record(1e9f, 1e9f))) << c.what;
    }
    PrincipalCurvatureData negZero = Record(0.0f, 2.0f);
    negZero.k1 = -0.0f;
    EXPECT_TRUE(negZero == Record(0.0f, 2.0f));
}

TEST(PrincipalCurvatureData, OrderIsLexicographicOnK1ThenK2)
{
    EXPECT_TRUE(Record(1, 5) < Record(1, 6));
    EXPECT_TRUE(Record(1, 5) < Record(2, 0));
    EXPECT_FALSE(Record(1, 5) < Record(1, 5));
    EXPECT_FALSE(Record(2, 0) < Record(1, 5));
    EXPECT_TRUE(Record(2, 0) > Record(1, 5));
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
    filled->tree().setValueOn(openvdb::Coord(3, 3, 3), Record(1, 1.0000001f));
    filled->pruneGrid(1.0f);
    EXPECT_EQ(filled->tree().leafCount(), 1u);
    filled->tree().setValueOn(openvdb::Coord(3, 3, 3), Record(1, 1));
    filled->pruneGrid();
    EXPECT_EQ(filled->tree().leafCount(), 0u);

    PrincipalCurvatureGrid::Ptr copy = openvdb::gridPtrCast<PrincipalCurvatureGrid>(grid->deepCopyGrid());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->tree().getValue(openvdb::Coord(100, 0, -7)) == Record(3.0f, 4.0f));

    std::ostringstream os;
    grid->print(os, 4);
    EXPECT_NE(os.str().find("[1, 0, 0] [0, 1, 0] -0.5 0.25 "), std::string::npos) << os.str();
}
