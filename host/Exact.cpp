// Exact triangle-triangle intersection. The result of a pair and whether it
// meets only at common vertices are decided by exact predicates on the double
// inputs (filtered: evaluated in floating point with a certified error bound,
// exactly only when that bound cannot tell the sign); the intersection points
// come from exact constructions, made only when they are read. The double
// inputs convert exactly, so touching, sharing and crossing are told apart
// without rounding, also on near-coplanar pairs.
#include "Exact.h"

// The kernel's filtered predicates trip GCC's flow analysis with false
// "may be used uninitialized" reports when inlined under the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/intersections.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Point = Kernel::Point_3;
using Segment = Kernel::Segment_3;
using Triangle = Kernel::Triangle_3;
using Vector = Kernel::Vector_3;
using FT = Kernel::FT;

// Gathers the corner points of whatever an intersection gives.
struct PointCollector : public boost::static_visitor<void> {
    std::vector<Point>* points;
    void operator()(const Point& iPoint) const { points->push_back(iPoint); }
    void operator()(const Segment& iSegment) const
    {
        points->push_back(iSegment.source());
        points->push_back(iSegment.target());
    }
    void operator()(const Triangle& iTriangle) const
    {
        for (int k = 0; k < 3; ++k) points->push_back(iTriangle.vertex(k));
    }
    void operator()(const std::vector<Point>& iPolygon) const
    {
        points->insert(points->end(), iPolygon.begin(), iPolygon.end());
    }
};

template <typename Result>
void Collect(const Result& iResult, std::vector<Point>& oPoints)
{
    if (!iResult) return;
    PointCollector collector;
    collector.points = &oPoints;
    boost::apply_visitor(collector, *iResult);
}

// A closed triangle that may be degenerate: a proper triangle, a segment (its
// longest side) or a single point.
struct Shape {
    Point corners[3];
    enum Kind { PointShape, SegmentShape, TriangleShape } kind;
    Segment segment; // for SegmentShape

    explicit Shape(const Point (&iCorners)[3])
        : corners{iCorners[0], iCorners[1], iCorners[2]}
    {
        const Point& a = corners[0];
        const Point& b = corners[1];
        const Point& c = corners[2];
        if (!CGAL::collinear(a, b, c)) {
            kind = TriangleShape;
        } else if (a == b && b == c) {
            kind = PointShape;
        } else {
            kind = SegmentShape;
            // The segment spanning the three collinear corners: the pair at
            // the largest distance.
            const FT ab = CGAL::squared_distance(a, b), bc = CGAL::squared_distance(b, c),
                     ca = CGAL::squared_distance(c, a);
            if (ab >= bc && ab >= ca)
                segment = Segment(a, b);
            else if (bc >= ca)
                segment = Segment(b, c);
            else
                segment = Segment(c, a);
        }
    }
    Triangle triangle() const { return Triangle(corners[0], corners[1], corners[2]); }
};

bool HasOn(const Shape& iShape, const Point& iPoint)
{
    switch (iShape.kind) {
    case Shape::PointShape: return iShape.corners[0] == iPoint;
    case Shape::SegmentShape: return iShape.segment.has_on(iPoint);
    default: return iShape.triangle().has_on(iPoint);
    }
}

// The points that describe the intersection of two closed shapes.
void IntersectShapes(const Shape& iA, const Shape& iB, std::vector<Point>& oPoints)
{
    if (iA.kind == Shape::PointShape) {
        if (HasOn(iB, iA.corners[0])) oPoints.push_back(iA.corners[0]);
        return;
    }
    if (iB.kind == Shape::PointShape) {
        if (HasOn(iA, iB.corners[0])) oPoints.push_back(iB.corners[0]);
        return;
    }
    if (iA.kind == Shape::SegmentShape && iB.kind == Shape::SegmentShape) {
        Collect(CGAL::intersection(iA.segment, iB.segment), oPoints);
    } else if (iA.kind == Shape::SegmentShape) {
        Collect(CGAL::intersection(iA.segment, iB.triangle()), oPoints);
    } else if (iB.kind == Shape::SegmentShape) {
        Collect(CGAL::intersection(iA.triangle(), iB.segment), oPoints);
    } else {
        Collect(CGAL::intersection(iA.triangle(), iB.triangle()), oPoints);
    }
}

bool AllCoplanar(const Shape& iA, const Shape& iB)
{
    const Shape* proper = iA.kind == Shape::TriangleShape ? &iA : (iB.kind == Shape::TriangleShape ? &iB : nullptr);
    if (!proper) return true; // two meeting segments or points always share a plane
    const Shape& other = proper == &iA ? iB : iA;
    for (const Point& p : other.corners)
        if (CGAL::orientation(proper->corners[0], proper->corners[1], proper->corners[2], p) != CGAL::COPLANAR)
            return false;
    return true;
}

// Location of a point of the triangle on it: vertex (1), edge (2), interior (0).
void Locate(const Point (&iCorners)[3], const Point& iPoint, std::int32_t& oCode, std::int32_t& oElement)
{
    for (int k = 0; k < 3; ++k) {
        if (iCorners[k] == iPoint) {
            oCode = 1;
            oElement = k;
            return;
        }
    }
    for (int k = 0; k < 3; ++k) {
        const Point& a = iCorners[k];
        const Point& b = iCorners[(k + 1) % 3];
        if (a != b && Segment(a, b).has_on(iPoint)) {
            oCode = 2;
            oElement = k;
            return;
        }
    }
    oCode = 0;
    oElement = -1;
}

// (u, v) with iPoint = P0 + u (P1 - P0) + v (P2 - P0); zero for a degenerate triangle.
void Barycentric(const Point (&iCorners)[3], const Point& iPoint, double& oU, double& oV)
{
    const Vector e1 = iCorners[1] - iCorners[0], e2 = iCorners[2] - iCorners[0], w = iPoint - iCorners[0];
    const Vector n = CGAL::cross_product(e1, e2);
    const FT nn = n.squared_length();
    if (CGAL::is_zero(nn)) {
        oU = oV = 0.0;
        return;
    }
    oU = CGAL::to_double(CGAL::cross_product(w, e2) * n / nn);
    oV = CGAL::to_double(CGAL::cross_product(e1, w) * n / nn);
}

bool Finite(const ZelMathPoint& iP) { return std::isfinite(iP.x) && std::isfinite(iP.y) && std::isfinite(iP.z); }

// The intersection of the two triangles iCorners[0..2] and iCorners[3..5]
// (finite corners) on the exact kernel: the Intersect result, and the distinct
// points in the order the kernel gives them.
int ExactIntersection(const ZelMathPoint (&iCorners)[6], std::vector<ZelPolyIntersectionPoint>& oPoints)
{
    oPoints.clear();
    Point p[3], q[3];
    for (int k = 0; k < 3; ++k) {
        p[k] = Point(iCorners[k].x, iCorners[k].y, iCorners[k].z);
        q[k] = Point(iCorners[k + 3].x, iCorners[k + 3].y, iCorners[k + 3].z);
    }
    const Shape first(p), second(q);

    std::vector<Point> points;
    IntersectShapes(first, second, points);
    // Distinct points only, in the order found.
    std::vector<Point> distinct;
    for (const Point& x : points) {
        bool seen = false;
        for (const Point& y : distinct) seen = seen || (x == y);
        if (!seen) distinct.push_back(x);
    }
    if (distinct.empty()) return 0;

    oPoints.reserve(distinct.size());
    for (const Point& x : distinct) {
        ZelPolyIntersectionPoint record{};
        Locate(p, x, record.locationOnFirst, record.elementOnFirst);
        Locate(q, x, record.locationOnSecond, record.elementOnSecond);
        record.x = CGAL::to_double(x.x());
        record.y = CGAL::to_double(x.y());
        record.z = CGAL::to_double(x.z());
        Barycentric(p, x, record.uOnFirst, record.vOnFirst);
        Barycentric(q, x, record.uOnSecond, record.vOnSecond);
        oPoints.push_back(record);
    }
    return AllCoplanar(first, second) ? 2 : 1;
}

// ---- classification by exact predicates -----------------------------------

using FastKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using FastPoint = FastKernel::Point_3;
using FastSegment = FastKernel::Segment_3;
using FastTriangle = FastKernel::Triangle_3;

// What the predicates decide about a pair: its Intersect result and whether
// every intersection point is a vertex of both triangles.
struct Classification {
    bool decided;
    int result;
    bool onlyCommonVertices;
};

// True when the boxes of the two triangles are apart along some axis.
bool BoxesApart(const ZelMathPoint (&iCorners)[6])
{
    const double ZelMathPoint::*axes[3] = {&ZelMathPoint::x, &ZelMathPoint::y, &ZelMathPoint::z};
    for (const auto axis : axes) {
        const double p0 = iCorners[0].*axis, p1 = iCorners[1].*axis, p2 = iCorners[2].*axis;
        const double q0 = iCorners[3].*axis, q1 = iCorners[4].*axis, q2 = iCorners[5].*axis;
        const double pMin = std::min({p0, p1, p2}), pMax = std::max({p0, p1, p2});
        const double qMin = std::min({q0, q1, q2}), qMax = std::max({q0, q1, q2});
        if (pMax < qMin || qMax < pMin) return true;
    }
    return false;
}

// Decides the pair from orientation predicates alone; undecided for a
// degenerate (collinear) triangle, which the exact construction handles.
//
// For two proper triangles the intersection is convex, and its points (the
// corners of the polygon, segment or point) all lie at common vertices
// exactly when it is the hull of the common vertices:
// - no common vertex: no point can be coded 1 on both sides, so the pair
//   only has to meet;
// - one common vertex V: the intersection is more than V exactly when the
//   edge opposite V in one triangle meets the other triangle (any further
//   corner is a vertex of one triangle inside the other, a crossing of
//   such an opposite edge, or the end of a shorter edge from V lying on a
//   longer one);
// - two common vertices A, B: off the common plane the triangles meet in
//   the edge AB alone; in it, only when the third corners lie on opposite
//   sides of AB;
// - three: the same triangle.
Classification Classify(const ZelMathPoint (&iCorners)[6])
{
    if (BoxesApart(iCorners)) return {true, 0, false};
    FastPoint p[3], q[3];
    for (int k = 0; k < 3; ++k) {
        p[k] = FastPoint(iCorners[k].x, iCorners[k].y, iCorners[k].z);
        q[k] = FastPoint(iCorners[k + 3].x, iCorners[k + 3].y, iCorners[k + 3].z);
    }
    if (CGAL::collinear(p[0], p[1], p[2]) || CGAL::collinear(q[0], q[1], q[2])) return {false, 0, false};

    // Corners of the first triangle equal to one of the second (a proper
    // triangle has distinct corners, so each matches at most one).
    int common = 0;
    int onFirst[3] = {-1, -1, -1}, onSecond[3] = {-1, -1, -1};
    for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
            if (iCorners[k] == iCorners[l + 3]) {
                onFirst[common] = k;
                onSecond[common] = l;
                ++common;
            }
    // Sides of the second triangle's corners on the first one's plane; a
    // common corner lies on it (known without evaluating: an exact zero is
    // the slowest case of a filtered predicate).
    CGAL::Orientation sideOfQ[3] = {CGAL::COPLANAR, CGAL::COPLANAR, CGAL::COPLANAR};
    bool coplanar = true;
    for (int l = 0; l < 3; ++l) {
        if (std::find(onSecond, onSecond + common, l) != onSecond + common) continue;
        sideOfQ[l] = CGAL::orientation(p[0], p[1], p[2], q[l]);
        coplanar = coplanar && sideOfQ[l] == CGAL::COPLANAR;
    }
    const int meeting = coplanar ? 2 : 1;

    switch (common) {
    case 0: {
        const bool meet = CGAL::do_intersect(FastTriangle(p[0], p[1], p[2]), FastTriangle(q[0], q[1], q[2]));
        return {true, meet ? meeting : 0, false};
    }
    case 1: {
        const int k = onFirst[0], l = onSecond[0];
        // The other two corners of either triangle strictly on one side of the
        // other's plane: that triangle meets the plane at the common vertex
        // alone.
        const CGAL::Orientation qa = sideOfQ[(l + 1) % 3], qb = sideOfQ[(l + 2) % 3];
        if (qa != CGAL::COPLANAR && qa == qb) return {true, 1, true};
        if (!coplanar) {
            const CGAL::Orientation pa = CGAL::orientation(q[0], q[1], q[2], p[(k + 1) % 3]);
            if (pa != CGAL::COPLANAR && pa == CGAL::orientation(q[0], q[1], q[2], p[(k + 2) % 3]))
                return {true, 1, true};
        }
        const bool beyond =
            CGAL::do_intersect(FastSegment(p[(k + 1) % 3], p[(k + 2) % 3]), FastTriangle(q[0], q[1], q[2])) ||
            CGAL::do_intersect(FastSegment(q[(l + 1) % 3], q[(l + 2) % 3]), FastTriangle(p[0], p[1], p[2]));
        return {true, meeting, !beyond};
    }
    case 2: {
        if (!coplanar) return {true, 1, true};
        const FastPoint& a = p[onFirst[0]];
        const FastPoint& b = p[onFirst[1]];
        const FastPoint& c = p[3 - onFirst[0] - onFirst[1]];
        const FastPoint& d = q[3 - onSecond[0] - onSecond[1]];
        return {true, 2, CGAL::coplanar_orientation(a, b, c, d) == CGAL::NEGATIVE};
    }
    default: return {true, 2, true};
    }
}

} // namespace

ZelPolyExactArithmetic::~ZelPolyExactArithmetic() = default;

ZelPolyTriangleIntersector::ZelPolyTriangleIntersector(ZelPolyExactArithmetic& iArithmetic) noexcept
    : mArithmetic(&iArithmetic)
{
}

ZelPolyTriangleIntersector::~ZelPolyTriangleIntersector() = default;

int ZelPolyTriangleIntersector::Intersect(const ZelMathPoint& iP0, const ZelMathPoint& iP1, const ZelMathPoint& iP2,
                                          const ZelMathPoint& iQ0, const ZelMathPoint& iQ1, const ZelMathPoint& iQ2)
{
    mPoints.clear();
    mPointsBuilt = true;
    mOnlyCommonVertices = false;
    const ZelMathPoint* inputs[6] = {&iP0, &iP1, &iP2, &iQ0, &iQ1, &iQ2};
    for (int k = 0; k < 6; ++k) {
        if (!Finite(*inputs[k])) return 0;
        mCorners[k] = *inputs[k];
    }

    const Classification c = Classify(mCorners);
    if (c.decided) {
        mOnlyCommonVertices = c.onlyCommonVertices;
        mPointsBuilt = c.result == 0;
        return c.result;
    }
    const int result = ExactIntersection(mCorners, mPoints);
    mOnlyCommonVertices = !mPoints.empty();
    for (const ZelPolyIntersectionPoint& x : mPoints)
        mOnlyCommonVertices = mOnlyCommonVertices && x.locationOnFirst == 1 && x.locationOnSecond == 1;
    return result;
}

const ZelPolyIntersectionPoint* ZelPolyTriangleIntersector::GetIntersectionPoints(int& oCount) const
{
    if (!mPointsBuilt) {
        ExactIntersection(mCorners, mPoints);
        mPointsBuilt = true;
    }
    oCount = static_cast<int>(mPoints.size());
    return mPoints.data();
}
