// The triangle-triangle intersection in its plain form: every test and
// construction on the exact kernel, all points built at once.
#include "support/ReferenceIntersector.h"

// The kernel's filtered predicates trip GCC's flow analysis with false
// "may be used uninitialized" reports when inlined under the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/intersections.h>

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

} // namespace

ReferenceIntersection ReferenceIntersect(const ZelMathPoint& iP0, const ZelMathPoint& iP1, const ZelMathPoint& iP2,
                                         const ZelMathPoint& iQ0, const ZelMathPoint& iQ1, const ZelMathPoint& iQ2)
{
    ReferenceIntersection out{0, {}};
    const ZelMathPoint* inputs[6] = {&iP0, &iP1, &iP2, &iQ0, &iQ1, &iQ2};
    for (const ZelMathPoint* p : inputs)
        if (!Finite(*p)) return out;

    const Point p[3] = {Point(iP0.x, iP0.y, iP0.z), Point(iP1.x, iP1.y, iP1.z), Point(iP2.x, iP2.y, iP2.z)};
    const Point q[3] = {Point(iQ0.x, iQ0.y, iQ0.z), Point(iQ1.x, iQ1.y, iQ1.z), Point(iQ2.x, iQ2.y, iQ2.z)};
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
    if (distinct.empty()) return out;

    for (const Point& x : distinct) {
        ZelPolyIntersectionPoint record{};
        Locate(p, x, record.locationOnFirst, record.elementOnFirst);
        Locate(q, x, record.locationOnSecond, record.elementOnSecond);
        record.x = CGAL::to_double(x.x());
        record.y = CGAL::to_double(x.y());
        record.z = CGAL::to_double(x.z());
        Barycentric(p, x, record.uOnFirst, record.vOnFirst);
        Barycentric(q, x, record.uOnSecond, record.vOnSecond);
        out.points.push_back(record);
    }
    out.result = AllCoplanar(first, second) ? 2 : 1;
    return out;
}
