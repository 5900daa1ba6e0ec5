/*
 * Implements the double-precision geometry behind the host's vectors, matrices, axis systems,
 * affine maps, lines and planes. Directions and plane normals get their unit length from
 * ZelMathVector::Normalize, and a failure there leaves a zero vector that later steps test for.
 * Transformations are built from the matrix product and inverse, while plane intersection and
 * projection rest on the unit normal. Bad input is reported through E_FAIL, a zero count or a
 * neutral result; only the list range error throws.
 */
#include "Math.h"

#include "Tevnull.h"

#include <cmath>
#include <stdexcept>

namespace {

// False for NaN as well as for either infinity.
bool Finite(double iX, double iY, double iZ) { return std::isfinite(iX) && std::isfinite(iY) && std::isfinite(iZ); }

bool Finite(const ZelMathPoint& iP) { return Finite(iP.x, iP.y, iP.z); }

} // namespace

// ---- vectors and directions ---------------------------------------------------

ZelMathVector::ZelMathVector(const ZelMathDirection& iDirection) noexcept
    : x(iDirection.x), y(iDirection.y), z(iDirection.z)
{
}

ZelMathVector& ZelMathVector::operator=(const ZelMathDirection& iDirection) noexcept
{
    Set(iDirection.x, iDirection.y, iDirection.z);
    return *this;
}

// The three-argument hypot avoids overflow in the squares: (1e200, 0, 0) gives 1e200, where
// SquaredNorm gives infinity.
double ZelMathVector::Norm() const noexcept { return std::hypot(x, y, z); }

HRESULT ZelMathVector::Normalize() noexcept
{
    if (!Finite(x, y, z)) return E_FAIL;
    const double length = Norm();
    // Finite coordinates near the top of the double range can still have an infinite length, and
    // dividing by it would turn the vector into zero while reporting success.
    if (!(length > 0.0) || !std::isfinite(length)) return E_FAIL;
    x /= length;
    y /= length;
    z /= length;
    return S_OK;
}

ZelMathDirection::ZelMathDirection(const ZelMathVector& iVector) noexcept : x(0.0), y(0.0), z(0.0)
{
    // Normalises a copy; if that fails, the zeros set by the initialiser list remain.
    ZelMathVector unit(iVector);
    if (unit.Normalize() == S_OK) {
        x = unit.x;
        y = unit.y;
        z = unit.z;
    }
}

ZelMathDirection::ZelMathDirection(double iX, double iY, double iZ) noexcept
    : ZelMathDirection(ZelMathVector(iX, iY, iZ))
{
}

// ---- matrices -----------------------------------------------------------------

ZelMath3x3Matrix::ZelMath3x3Matrix() noexcept : ZelMath3x3Matrix(1, 0, 0, 0, 1, 0, 0, 0, 1) {}

ZelMath3x3Matrix::ZelMath3x3Matrix(double i00, double i01, double i02, double i10, double i11, double i12, double i20,
                                   double i21, double i22) noexcept
{
    SetCoef(i00, i01, i02, i10, i11, i12, i20, i21, i22);
}

void ZelMath3x3Matrix::GetCoef(double& o00, double& o01, double& o02, double& o10, double& o11, double& o12,
                               double& o20, double& o21, double& o22) const noexcept
{
    o00 = mCoef[0][0];
    o01 = mCoef[0][1];
    o02 = mCoef[0][2];
    o10 = mCoef[1][0];
    o11 = mCoef[1][1];
    o12 = mCoef[1][2];
    o20 = mCoef[2][0];
    o21 = mCoef[2][1];
    o22 = mCoef[2][2];
}

void ZelMath3x3Matrix::SetCoef(double i00, double i01, double i02, double i10, double i11, double i12, double i20,
                               double i21, double i22) noexcept
{
    mCoef[0][0] = i00;
    mCoef[0][1] = i01;
    mCoef[0][2] = i02;
    mCoef[1][0] = i10;
    mCoef[1][1] = i11;
    mCoef[1][2] = i12;
    mCoef[2][0] = i20;
    mCoef[2][1] = i21;
    mCoef[2][2] = i22;
}

double ZelMath3x3Matrix::Determinant() const noexcept
{
    // Expands along the first row.
    const auto& m = mCoef;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

HRESULT ZelMath3x3Matrix::Inverse(ZelMath3x3Matrix& oInverse) const noexcept
{
    const double det = Determinant();
    // Only an exact zero counts as singular, with no tolerance: a uniform scale of 1e-5 has a
    // determinant near 1e-15 and is still inverted. NaN does not compare equal to zero, so it
    // needs the second test.
    if (det == 0.0 || !std::isfinite(det)) return E_FAIL;
    const auto& m = mCoef;
    const double s = 1.0 / det;
    // The transposed cofactors divided by the determinant. They are gathered in a separate matrix,
    // so oInverse may be the very matrix being inverted.
    ZelMath3x3Matrix r((m[1][1] * m[2][2] - m[1][2] * m[2][1]) * s, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * s,
                       (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * s, (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * s,
                       (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * s, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * s,
                       (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * s, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * s,
                       (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * s);
    oInverse = r;
    return S_OK;
}

// Rows of this matrix times columns of iOther, so the product applied to a vector acts with iOther
// first.
ZelMath3x3Matrix ZelMath3x3Matrix::operator*(const ZelMath3x3Matrix& iOther) const noexcept
{
    ZelMath3x3Matrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.mCoef[i][j] =
                mCoef[i][0] * iOther.mCoef[0][j] + mCoef[i][1] * iOther.mCoef[1][j] + mCoef[i][2] * iOther.mCoef[2][j];
    return r;
}

ZelMathVector ZelMath3x3Matrix::operator*(const ZelMathVector& iV) const noexcept
{
    return ZelMathVector(mCoef[0][0] * iV.x + mCoef[0][1] * iV.y + mCoef[0][2] * iV.z,
                         mCoef[1][0] * iV.x + mCoef[1][1] * iV.y + mCoef[1][2] * iV.z,
                         mCoef[2][0] * iV.x + mCoef[2][1] * iV.y + mCoef[2][2] * iV.z);
}

// ---- axis systems and transformations -----------------------------------------

ZelMathAxis::ZelMathAxis() noexcept : mFirst(1, 0, 0), mSecond(0, 1, 0), mThird(0, 0, 1) {}

// The third direction is not normalised either: (2, 0, 0) and (0, 3, 0) give (0, 0, 6).
ZelMathAxis::ZelMathAxis(const ZelMathPoint& iOrigin, const ZelMathVector& iFirst,
                         const ZelMathVector& iSecond) noexcept
    : mOrigin(iOrigin), mFirst(iFirst), mSecond(iSecond), mThird(iFirst.Cross(iSecond))
{
}

// With the directions as columns, the matrix times local coordinates (x, y, z) gives x first + y
// second + z third, which the map between two axis systems relies on.
ZelMath3x3Matrix ZelMathAxis::GetMatrix() const noexcept
{
    return ZelMath3x3Matrix(mFirst.x, mSecond.x, mThird.x, mFirst.y, mSecond.y, mThird.y, mFirst.z, mSecond.z,
                            mThird.z);
}

ZelMathTransformation::ZelMathTransformation() noexcept = default;

// The linear part undoes the directions of iFrom and then applies those of iTo. The translation is
// chosen last, from the finished linear part, so that the origin of iFrom lands on that of iTo:
// with equal directions and origins (1, 0, 0) and (5, 0, 0) it is (4, 0, 0).
ZelMathTransformation::ZelMathTransformation(const ZelMathAxis& iFrom, const ZelMathAxis& iTo) noexcept
{
    ZelMath3x3Matrix fromInverse;
    if (iFrom.GetMatrix().Inverse(fromInverse) == S_OK) {
        mLinear = iTo.GetMatrix() * fromInverse;
    } else {
        // A default matrix is the identity, so the zero map has to be set explicitly.
        mLinear.SetCoef(0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    const ZelMathPoint& from = iFrom.GetOrigin();
    const ZelMathVector mapped = mLinear * ZelMathVector(from.x, from.y, from.z);
    const ZelMathPoint& to = iTo.GetOrigin();
    mTranslation = ZelMathVector(to.x, to.y, to.z) - mapped;
}

ZelMathTransformation::ZelMathTransformation(const ZelMath3x3Matrix& iLinear,
                                             const ZelMathVector& iTranslation) noexcept
    : mLinear(iLinear), mTranslation(iTranslation)
{
}

ZelMathTransformation ZelMathTransformation::Translation(const ZelMathVector& iVector) noexcept
{
    return ZelMathTransformation(ZelMath3x3Matrix(), iVector);
}

ZelMathTransformation ZelMathTransformation::Scaling(double iFactor, const ZelMathPoint& iCenter) noexcept
{
    const ZelMathVector c(iCenter.x, iCenter.y, iCenter.z);
    // The translation c - c * factor keeps the centre fixed: for factor 2 about (1, 0, 0) it is
    // (-1, 0, 0), and 2 * 1 - 1 is 1 again.
    return ZelMathTransformation(ZelMath3x3Matrix(iFactor, 0, 0, 0, iFactor, 0, 0, 0, iFactor), c - c * iFactor);
}

ZelMathTransformation ZelMathTransformation::Rotation(const ZelMathPoint& iCenter, const ZelMathVector& iAxis,
                                                      double iAngle) noexcept
{
    ZelMathVector a(iAxis);
    if (a.Normalize() != S_OK) return ZelMathTransformation();
    const double c = std::cos(iAngle), s = std::sin(iAngle), t = 1.0 - c;
    // Rodrigues' rotation formula, which holds only for a unit axis, hence the normalised copy. A
    // quarter turn about z has c = 0, s = 1, t = 1 and takes x to y.
    const ZelMath3x3Matrix r(t * a.x * a.x + c, t * a.x * a.y - s * a.z, t * a.x * a.z + s * a.y,
                             t * a.x * a.y + s * a.z, t * a.y * a.y + c, t * a.y * a.z - s * a.x,
                             t * a.x * a.z - s * a.y, t * a.y * a.z + s * a.x, t * a.z * a.z + c);
    const ZelMathVector center(iCenter.x, iCenter.y, iCenter.z);
    // Points on the axis stay where they are, because the translation makes up for what the
    // rotation does to the centre.
    return ZelMathTransformation(r, center - r * center);
}

void ZelMathTransformation::GetMatrix(ZelMath3x3Matrix& oMatrix) const noexcept { oMatrix = mLinear; }

void ZelMathTransformation::GetVector(ZelMathVector& oVector) const noexcept { oVector = mTranslation; }

ZelMathPoint ZelMathTransformation::operator*(const ZelMathPoint& iPoint) const noexcept
{
    const ZelMathVector v = mLinear * ZelMathVector(iPoint.x, iPoint.y, iPoint.z) + mTranslation;
    return ZelMathPoint(v.x, v.y, v.z);
}

ZelMathVector ZelMathTransformation::operator*(const ZelMathVector& iVector) const noexcept
{
    // A vector is a difference of two points, in which the translation cancels.
    return mLinear * iVector;
}

// ---- tolerance, lines and planes ----------------------------------------------

const ZelMathTolerance& ZelGetDefaultTolerance() noexcept
{
    static const ZelMathTolerance tolerance{1e-10};
    return tolerance;
}

ZelMathLine::~ZelMathLine() = default;

HRESULT ZelMathLine::Set(const ZelMathPoint& iA, const ZelMathPoint& iB) noexcept
{
    // The points are compared exactly, so two that differ by less than the default tolerance still
    // define a line.
    if (!Finite(iA) || !Finite(iB) || iA == iB) return E_FAIL;
    mOrigin = iA;
    // Left unnormalised so that parameter 1 falls on iB; a parameter from ZelMathPlane::Intersect
    // is then a fraction of the way from iA to iB.
    mDirection = iB - iA;
    return S_OK;
}

void ZelMathLine::EvalPoint(double iT, ZelMathPoint& oPoint) const noexcept { oPoint = mOrigin + mDirection * iT; }

ZelMathPlane::ZelMathPlane() noexcept : mFirst(1, 0, 0), mSecond(0, 1, 0), mNormal(0, 0, 1) {}

ZelMathPlane::ZelMathPlane(const ZelMathPoint& iOrigin, const ZelMathVector& iFirst,
                           const ZelMathVector& iSecond) noexcept
    : mOrigin(iOrigin), mFirst(iFirst), mSecond(iSecond), mNormal(iFirst.Cross(iSecond))
{
}

HRESULT ZelMathPlane::Set(const ZelMathPoint& iP0, const ZelMathPoint& iP1, const ZelMathPoint& iP2) noexcept
{
    if (!Finite(iP0) || !Finite(iP1) || !Finite(iP2)) return E_FAIL;
    const ZelMathVector u = iP1 - iP0, v = iP2 - iP0;
    // The cross product's length is twice the triangle's area: edges (4, 0, 0) and (0, 3, 0) give
    // 12, and 12 / 4 = 3 is the height held against the tolerance.
    const double area2 = u.Cross(v).Norm();
    const double longest = std::max(u.Norm(), v.Norm());
    // area2 / longest is the triangle's smallest height (times one): at or
    // below the distance tolerance the three points are taken as collinear.
    if (!(longest > 0.0) || !(area2 > ZelGetDefaultTolerance().distance * longest)) return E_FAIL;
    *this = ZelMathPlane(iP0, u, v);
    return S_OK;
}

double ZelMathPlane::Distance(const ZelMathPoint& iPoint) const noexcept
{
    // The normal has unit length, so the dot product is a distance: for the plane z = 0, the point
    // (3, 4, -5) gives -5. A zero normal gives 0.
    return (iPoint - mOrigin).Dot(ZelMathVector(mNormal));
}

// Solves for the parameter at which the line's offset from the plane vanishes, then expresses the
// hit in the plane's own basis. For the plane z = 0 and a line from (1, 2, 4) along (0, 0, -2),
// the offset is -4, the denominator -2 and t = 2, so the hit is (1, 2, 0) with u = 1 and v = 2.
int ZelMathPlane::Intersect(const ZelMathLine& iLine, double& oT, double& oU, double& oV,
                            double iTolerance) const noexcept
{
    const ZelMathVector n(mNormal);
    const ZelMathVector& d = iLine.GetDirection();
    const double length = d.Norm();
    if (n.SquaredNorm() == 0.0 || !(length > 0.0)) return 0;
    const double denominator = d.Dot(n);
    const double offset = (mOrigin - iLine.GetOrigin()).Dot(n);
    // Scaling the tolerance by the direction's length makes the parallel test depend on the angle
    // alone, not on how far apart the line's two points were. It also keeps the division below
    // away from zero.
    if (std::fabs(denominator) <= iTolerance * length) return std::fabs(offset) <= iTolerance ? 2 : 0;
    const double t = offset / denominator;
    ZelMathPoint hit;
    iLine.EvalPoint(t, hit);
    // Plane coordinates: solve hit - origin = u first + v second by the Gram system.
    const ZelMathVector w = hit - mOrigin;
    // The spanning vectors need not be perpendicular or of unit length, so plain dot products
    // would not do. With first (1, 0, 0), second (1, 1, 0) and w = (3, 2, 0), p = 3, q = 5 and det
    // = 1 give u = 1 and v = 2.
    const double a = mFirst.Dot(mFirst), b = mFirst.Dot(mSecond), c = mSecond.Dot(mSecond);
    const double p = w.Dot(mFirst), q = w.Dot(mSecond);
    const double det = a * c - b * b;
    oT = t;
    if (det != 0.0) {
        oU = (p * c - q * b) / det;
        oV = (q * a - p * b) / det;
    }
    return 1;
}

ZelMathPoint Projection(const ZelMathPoint& iPoint, const ZelMathPlane& iPlane) noexcept
{
    const ZelMathVector n(iPlane.GetNormal());
    if (n.SquaredNorm() == 0.0) return iPoint;
    // The signed distance moves the point back from either side: (3, 4, -5) goes to (3, 4, 0) on
    // the plane z = 0.
    return iPoint - n * iPlane.Distance(iPoint);
}

// Must not return: CheckedIndex would go on to subtract 1 from the bad position, and position 0
// would become a huge unsigned index.
void ZelListValOutOfRange()
{
    ZelTevnull();
    throw std::out_of_range("List position out of range.");
}
