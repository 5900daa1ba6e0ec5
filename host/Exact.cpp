#include "Exact.h"

ZelPolyExactArithmetic::~ZelPolyExactArithmetic() = default;

ZelPolyTriangleIntersector::ZelPolyTriangleIntersector(ZelPolyExactArithmetic& iArithmetic) noexcept
    : mArithmetic(&iArithmetic)
{
}

ZelPolyTriangleIntersector::~ZelPolyTriangleIntersector() = default;

int ZelPolyTriangleIntersector::Intersect(const ZelMathPoint&, const ZelMathPoint&, const ZelMathPoint&,
                                          const ZelMathPoint&, const ZelMathPoint&, const ZelMathPoint&)
{
    mPoints.clear();
    return 0;
}

const ZelPolyIntersectionPoint* ZelPolyTriangleIntersector::GetIntersectionPoints(int& oCount) const noexcept
{
    oCount = static_cast<int>(mPoints.size());
    return mPoints.data();
}
