// Triangle-triangle intersection in its plain form, for comparison with the
// host's intersector: every predicate and construction on the exact kernel,
// every point with its codes and coordinates built at once.
#pragma once

#include <host/Exact.h>

#include <vector>

struct ReferenceIntersection {
    int result; // as ZelPolyTriangleIntersector::Intersect
    std::vector<ZelPolyIntersectionPoint> points;
};

/// The intersection of (iP0, iP1, iP2) and (iQ0, iQ1, iQ2) with the meaning of
/// ZelPolyTriangleIntersector::Intersect and GetIntersectionPoints.
ReferenceIntersection ReferenceIntersect(const ZelMathPoint& iP0, const ZelMathPoint& iP1, const ZelMathPoint& iP2,
                                         const ZelMathPoint& iQ0, const ZelMathPoint& iQ1, const ZelMathPoint& iQ2);
