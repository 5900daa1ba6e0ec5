#include <host/Exact.h>

#include "support/ReferenceIntersector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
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

// ---- the intersector against its plain exact form ---------------------------

/// Random pairs rich in the degenerate configurations a mesh gives: corners
/// on a coarse lattice (coplanar, collinear, touching and overlapping pairs),
/// shared vertices and edges, repeated and collinear corners, the same
/// triangle again, coordinates one ulp off, float coordinates, far from the
/// origin.
class PairCorpus {
public:
    explicit PairCorpus(unsigned iSeed) : mRandom(iSeed) {}

    void Next(ZelMathPoint (&oCorners)[6])
    {
        const int scale = Pick(4);
        const double unit = scale == 0 ? 1.0 : (scale == 1 ? 0.5 : (scale == 2 ? 0.1 : 1.0 / 3));
        const double origin = Pick(3) == 0 ? 1.0e6 : 0.0;
        const int lattice = 1 + Pick(4);
        const auto corner = [&] {
            if (Pick(5) == 0) { // a float of a mesher's point
                std::uniform_real_distribution<float> u(-2.0f, 2.0f);
                return ZelMathPoint(origin + u(mRandom), origin + u(mRandom), origin + u(mRandom));
            }
            return ZelMathPoint(origin + unit * Pick(lattice + 1), origin + unit * Pick(lattice + 1),
                                origin + unit * Pick(lattice + 1));
        };
        for (ZelMathPoint& c : oCorners) c = corner();
        ZelMathPoint* p = oCorners;
        ZelMathPoint* q = oCorners + 3;
        switch (Pick(8)) {
        case 0: break; // independent
        case 1: q[Pick(3)] = p[Pick(3)]; break; // a shared vertex
        case 2:
        case 3: { // a shared edge, in either direction
            const int k = Pick(3), l = Pick(3);
            q[l] = p[k];
            q[(l + 1 + Pick(2)) % 3] = p[(k + 1) % 3];
            break;
        }
        case 4: // the same corners in another order
            for (int l = 0; l < 3; ++l) q[l] = p[(l + Pick(3)) % 3];
            break;
        case 5: { // a corner at the midpoint of an edge of the other
            const int k = Pick(3);
            const ZelMathPoint& a = p[k];
            const ZelMathPoint& b = p[(k + 1) % 3];
            q[Pick(3)] = ZelMathPoint(0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z));
            if (Pick(2)) q[(Pick(3))] = p[(k + 2) % 3];
            break;
        }
        case 6: { // a degenerate triangle: a repeated corner or a collinear one
            ZelMathPoint* t = Pick(2) ? p : q;
            const int k = Pick(3);
            if (Pick(2)) {
                t[k] = t[(k + 1) % 3];
            } else {
                const ZelMathPoint& a = t[(k + 1) % 3];
                const ZelMathPoint& b = t[(k + 2) % 3];
                t[k] = ZelMathPoint(2 * a.x - b.x, 2 * a.y - b.y, 2 * a.z - b.z);
            }
            if (Pick(2)) q[Pick(3)] = p[Pick(3)];
            break;
        }
        default: { // a shared edge with the apex in the other's plane
            const int k = Pick(3);
            q[0] = p[k];
            q[1] = p[(k + 1) % 3];
            const ZelMathPoint& c = p[(k + 2) % 3];
            const double s = (Pick(5) - 2) * 0.5, t = (Pick(5) - 2) * 0.5;
            q[2] = ZelMathPoint(c.x + s * (q[1].x - q[0].x) + t * (c.x - q[0].x),
                                c.y + s * (q[1].y - q[0].y) + t * (c.y - q[0].y),
                                c.z + s * (q[1].z - q[0].z) + t * (c.z - q[0].z));
            break;
        }
        }
        // One ulp off, up or down, on some coordinate.
        if (Pick(3) == 0) {
            double* coordinate = &(oCorners[Pick(6)].x) + Pick(3);
            *coordinate = std::nextafter(*coordinate, Pick(2) ? HUGE_VAL : -HUGE_VAL);
        }
        if (Pick(2)) std::swap_ranges(p, p + 3, q);
    }

private:
    int Pick(int iCount) { return std::uniform_int_distribution<int>(0, iCount - 1)(mRandom); }
    std::mt19937 mRandom;
};

bool SameRecords(const ZelPolyIntersectionPoint* iA, int iCount, const std::vector<ZelPolyIntersectionPoint>& iB)
{
    return iCount == static_cast<int>(iB.size()) &&
           (iCount == 0 || std::memcmp(iA, iB.data(), sizeof(ZelPolyIntersectionPoint) * iB.size()) == 0);
}

TEST(Intersector, EqualsThePlainExactFormOnDegeneratePairs)
{
    ZelPolyExactArithmetic arithmetic(2);
    ZelPolyTriangleIntersector intersector(arithmetic);
    PairCorpus corpus(20270101);
    int met = 0, onlyCommon = 0, cut = 0;
    for (int n = 0; n < 25000; ++n) {
        ZelMathPoint c[6];
        corpus.Next(c);
        const ReferenceIntersection expected = ReferenceIntersect(c[0], c[1], c[2], c[3], c[4], c[5]);
        const int result = intersector.Intersect(c[0], c[1], c[2], c[3], c[4], c[5]);
        bool expectedOnly = !expected.points.empty();
        for (const auto& x : expected.points)
            expectedOnly = expectedOnly && x.locationOnFirst == 1 && x.locationOnSecond == 1;
        ASSERT_EQ(result, expected.result) << "pair " << n;
        ASSERT_EQ(intersector.MeetOnlyAtCommonVertices(), expectedOnly) << "pair " << n;
        // Every other pair: read the points (built now), twice.
        if (n % 2 == 0) {
            int count = -1;
            const ZelPolyIntersectionPoint* points = intersector.GetIntersectionPoints(count);
            ASSERT_TRUE(SameRecords(points, count, expected.points)) << "pair " << n;
            points = intersector.GetIntersectionPoints(count);
            ASSERT_TRUE(SameRecords(points, count, expected.points)) << "pair " << n;
        }
        met += result != 0;
        onlyCommon += expectedOnly;
        cut += result != 0 && !expectedOnly;
    }
    // The corpus reaches every kind of answer.
    EXPECT_GT(onlyCommon, 2500);
    EXPECT_GT(cut, 2500);
    EXPECT_GT(25000 - met, 2500);
}

TEST(Intersector, PointsBelongToTheLastPair)
{
    // Points left unread for one pair are never handed out for the next.
    ZelPolyExactArithmetic arithmetic(2);
    ZelPolyTriangleIntersector intersector(arithmetic);
    const Tri piercing{{0.25, 0.25, -1}, {0.25, 0.25, 1}, {2, 2, 0.5}};
    ASSERT_EQ(intersector.Intersect(kBase.a, kBase.b, kBase.c, piercing.a, piercing.b, piercing.c), 1);
    EXPECT_FALSE(intersector.MeetOnlyAtCommonVertices());
    const Tri sharedEdge{{1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
    ASSERT_EQ(intersector.Intersect(kBase.a, kBase.b, kBase.c, sharedEdge.a, sharedEdge.b, sharedEdge.c), 1);
    EXPECT_TRUE(intersector.MeetOnlyAtCommonVertices());
    int count = 0;
    const ZelPolyIntersectionPoint* points = intersector.GetIntersectionPoints(count);
    EXPECT_TRUE(SameRecords(points, count,
                            ReferenceIntersect(kBase.a, kBase.b, kBase.c, sharedEdge.a, sharedEdge.b, sharedEdge.c).points));
    const Tri apart{{5, 5, 5}, {6, 5, 5}, {5, 6, 5}};
    EXPECT_EQ(intersector.Intersect(kBase.a, kBase.b, kBase.c, apart.a, apart.b, apart.c), 0);
    EXPECT_FALSE(intersector.MeetOnlyAtCommonVertices());
    intersector.GetIntersectionPoints(count);
    EXPECT_EQ(count, 0);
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
