#include <host/Exact.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Tri {
    ZelMathPoint a, b, c;
};

struct Outcome {
    int result;
    std::vector<ZelPolyIntersectionPoint> points;
};

Outcome IntersectPair(const Tri& iP, const Tri& iQ)
{
    ZelPolyExactArithmetic arithmetic(2);
    ZelPolyTriangleIntersector intersector(arithmetic);
    Outcome out;
    out.result = intersector.Intersect(iP.a, iP.b, iP.c, iQ.a, iQ.b, iQ.c);
    int count = 0;
    const ZelPolyIntersectionPoint* points = intersector.GetIntersectionPoints(count);
    out.points.assign(points, points + count);
    return out;
}

bool AllHarmless(const Outcome& iOutcome)
{
    for (const auto& p : iOutcome.points)
        if (p.locationOnFirst != 1 || p.locationOnSecond != 1) return false;
    return true;
}

ZelMathPoint Shift(const ZelMathPoint& iP, double iOffset)
{
    return ZelMathPoint(iP.x + iOffset, iP.y + iOffset, iP.z + iOffset);
}

Tri Shift(const Tri& iT, double iOffset) { return {Shift(iT.a, iOffset), Shift(iT.b, iOffset), Shift(iT.c, iOffset)}; }

// What a pair must give: the result, the number of points, and whether every
// point is a vertex of both triangles (a harmless touch).
struct Case {
    const char* name;
    Tri p, q;
    int result;
    int count; // -1: any positive number
    bool harmless;
};

const Tri kBase{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

const Case kCases[] = {
    {"disjoint", kBase, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, 0, 0, true},
    {"coplanar disjoint", kBase, {{2, 2, 0}, {3, 2, 0}, {2, 3, 0}}, 0, 0, true},
    {"shared vertex", kBase, {{0, 0, 0}, {-1, 0, 1}, {0, -1, 1}}, 1, 1, true},
    {"shared edge dihedral", kBase, {{1, 0, 0}, {0, 1, 0}, {1, 1, 1}}, 1, 2, true},
    {"shared edge coplanar opposite sides", kBase, {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, 2, 2, true},
    {"coplanar fold over shared edge", kBase, {{1, 0, 0}, {0, 1, 0}, {0.25, 0.25, 0}}, 2, -1, false},
    {"piercing", kBase, {{0.25, 0.25, -1}, {0.25, 0.25, 1}, {2, 2, 0.5}}, 1, 2, false},
    {"vertex on interior", kBase, {{0.25, 0.25, 0}, {0.25, 0.25, 1}, {1, 1, 1}}, 1, 1, false},
    {"vertex on edge", kBase, {{0.5, 0, 0}, {0.5, -1, 1}, {0.5, 1, 1}}, 1, -1, false},
    {"coplanar overlap", kBase, {{0.1, 0.1, 0}, {2, 0.1, 0}, {0.1, 2, 0}}, 2, -1, false},
};

class IntersectorCase : public ::testing::TestWithParam<std::tuple<Case, double>> {};

TEST_P(IntersectorCase, GivesExpectedPointsAndCodes)
{
    const Case& c = std::get<0>(GetParam());
    const double offset = std::get<1>(GetParam());
    const Outcome out = IntersectPair(Shift(c.p, offset), Shift(c.q, offset));
    EXPECT_EQ(out.result, c.result);
    if (c.count >= 0) {
        EXPECT_EQ(static_cast<int>(out.points.size()), c.count);
    } else {
        EXPECT_GT(out.points.size(), 0u);
    }
    if (c.result != 0) {
        EXPECT_EQ(AllHarmless(out), c.harmless);
    }
    // The swapped pair meets in the same way.
    const Outcome swapped = IntersectPair(Shift(c.q, offset), Shift(c.p, offset));
    EXPECT_EQ(swapped.result, c.result);
    EXPECT_EQ(swapped.points.size(), out.points.size());
    if (c.result != 0) {
        EXPECT_EQ(AllHarmless(swapped), c.harmless);
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, IntersectorCase,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(0.0, 1.0e6 + 0.125)),
                         [](const ::testing::TestParamInfo<std::tuple<Case, double>>& iInfo) {
                             std::string name = std::get<0>(iInfo.param).name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name + (std::get<1>(iInfo.param) == 0.0 ? "_at_origin" : "_far");
                         });

TEST(Intersector, CodesNameTheElementTouched)
{
    // Q's vertex touches P's interior: (1, 0) with Q's vertex index.
    Outcome out = IntersectPair(kBase, {{0.5, 0.5, 1}, {0.25, 0.25, 0}, {1, 1, 1}});
    ASSERT_EQ(out.points.size(), 1u);
    EXPECT_EQ(out.points[0].locationOnFirst, 0);
    EXPECT_EQ(out.points[0].locationOnSecond, 1);
    EXPECT_EQ(out.points[0].elementOnSecond, 1);
    EXPECT_DOUBLE_EQ(out.points[0].x, 0.25);
    EXPECT_DOUBLE_EQ(out.points[0].uOnFirst, 0.25);

    // Piercing: both end points lie inside or on an edge of a triangle, never at a vertex.
    out = IntersectPair(kBase, {{0.25, 0.25, -1}, {0.25, 0.25, 1}, {2, 2, 0.5}});
    for (const auto& p : out.points) {
        EXPECT_TRUE(p.locationOnFirst == 0 || p.locationOnFirst == 2);
        EXPECT_TRUE(p.locationOnSecond == 0 || p.locationOnSecond == 2);
    }
}

TEST(Intersector, FoldLiftedByOneUlpIsNotCoplanar)
{
    // The fold over the shared edge, its apex lifted off the plane by the
    // smallest double: the triangles then meet only along the shared edge.
    const double lift = std::nextafter(0.0, 1.0);
    const Outcome out = IntersectPair(kBase, {{1, 0, 0}, {0, 1, 0}, {0.25, 0.25, lift}});
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.points.size(), 2u);
    EXPECT_TRUE(AllHarmless(out));

    // The same at large coordinates: one ulp of 1e6 off the plane.
    const double base = 1.0e6;
    const Tri p{{base, base, base}, {base + 1, base, base}, {base, base + 1, base}};
    const Outcome far =
        IntersectPair(p, {{base + 1, base, base}, {base, base + 1, base}, {base + 0.25, base + 0.25, std::nextafter(base, 2e6)}});
    EXPECT_EQ(far.result, 1);
    EXPECT_TRUE(AllHarmless(far));
}

TEST(Intersector, DegenerateAndInvalidInput)
{
    // A collinear triangle is the segment it covers: crossing P's interior.
    Outcome out = IntersectPair(kBase, {{0.25, 0.25, -1}, {0.25, 0.25, 0}, {0.25, 0.25, 1}});
    EXPECT_NE(out.result, 0);
    EXPECT_FALSE(AllHarmless(out));
    // A triangle collapsed to a point on P's vertex only touches it.
    out = IntersectPair(kBase, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(out.points.size(), 1u);
    EXPECT_TRUE(AllHarmless(out));
    // Not a number: no meeting, no points.
    out = IntersectPair(kBase, {{NAN, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(out.points.empty());
}

TEST(FloatMap, ComparesKeysByValue)
{
    ZelMapOfFloatsToInt map(nullptr);
    int value = -7;
    EXPECT_EQ(map.Locate(1.0f, 2.0f, 3.0f, value), 0);
    EXPECT_EQ(value, -7);

    map.Insert(1.0f, 2.0f, 3.0f, 11);
    map.Insert(-0.0f, 0.0f, 0.0f, 12);
    EXPECT_NE(map.Locate(1.0f, 2.0f, 3.0f, value), 0);
    EXPECT_EQ(value, 11);
    EXPECT_NE(map.Locate(0.0f, -0.0f, 0.0f, value), 0);
    EXPECT_EQ(value, 12);
    // An existing key keeps its first value.
    map.Insert(1.0f, 2.0f, 3.0f, 99);
    map.Locate(1.0f, 2.0f, 3.0f, value);
    EXPECT_EQ(value, 11);
    // The neighbouring float is another key.
    value = -7;
    EXPECT_EQ(map.Locate(std::nextafter(1.0f, 2.0f), 2.0f, 3.0f, value), 0);
    EXPECT_EQ(value, -7);
    // A NaN key is never stored nor found.
    map.Insert(NAN, 0.0f, 0.0f, 13);
    EXPECT_EQ(map.Locate(NAN, 0.0f, 0.0f, value), 0);
    EXPECT_EQ(map.Size(), 2u);
}

TEST(FloatMap, KeepsEveryKeyThroughGrowth)
{
    // A regular grid of snapped coordinates, the mesher's typical keys.
    ZelMapOfFloatsToInt map(nullptr);
    const int n = 60;
    int next = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) map.Insert(0.001f * i, 0.001f * j, -0.001f * k, next++);
    EXPECT_EQ(map.Size(), static_cast<std::size_t>(n * n * n));
    int expected = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                int value = -1;
                ASSERT_NE(map.Locate(0.001f * i, 0.001f * j, -0.001f * k, value), 0);
                ASSERT_EQ(value, expected++);
            }
}

} // namespace
