// The host's geometry library: points, vectors, directions, 3x3 matrices, axis
// systems, affine transformations, planes and lines, and 1-based value lists.
//
// Every point or vector holds three doubles x, y, z (public members).
#pragma once

#include "HResult.h"
#include "HostExport.h"

#include <cstddef>
#include <utility>
#include <vector>

class ZelMathVector;
class ZelMathDirection;

/// A point of space. Default-constructed at the origin.
class ZELHOST_API ZelMathPoint {
public:
    ZelMathPoint() noexcept : x(0.0), y(0.0), z(0.0) {}
    ZelMathPoint(double iX, double iY, double iZ) noexcept : x(iX), y(iY), z(iZ) {}

    void Set(double iX, double iY, double iZ) noexcept { x = iX; y = iY; z = iZ; }

    bool operator==(const ZelMathPoint& iOther) const noexcept
    {
        return x == iOther.x && y == iOther.y && z == iOther.z;
    }
    bool operator!=(const ZelMathPoint& iOther) const noexcept { return !(*this == iOther); }

    double x, y, z;
};

/// A free vector. Default-constructed to zero.
class ZELHOST_API ZelMathVector {
public:
    ZelMathVector() noexcept : x(0.0), y(0.0), z(0.0) {}
    ZelMathVector(double iX, double iY, double iZ) noexcept : x(iX), y(iY), z(iZ) {}
    /// The direction's three coordinates.
    ZelMathVector(const ZelMathDirection& iDirection) noexcept;
    ZelMathVector& operator=(const ZelMathDirection& iDirection) noexcept;

    void Set(double iX, double iY, double iZ) noexcept { x = iX; y = iY; z = iZ; }

    /// Scales the vector to unit length. Returns E_FAIL and leaves the vector
    /// unchanged when its length is zero or any coordinate is not finite.
    HRESULT Normalize() noexcept;
    /// Euclidean length.
    double Norm() const noexcept;
    double SquaredNorm() const noexcept { return x * x + y * y + z * z; }
    double Dot(const ZelMathVector& iOther) const noexcept { return x * iOther.x + y * iOther.y + z * iOther.z; }
    /// Cross product this x iOther.
    ZelMathVector Cross(const ZelMathVector& iOther) const noexcept
    {
        return ZelMathVector(y * iOther.z - z * iOther.y, z * iOther.x - x * iOther.z, x * iOther.y - y * iOther.x);
    }

    ZelMathVector operator+(const ZelMathVector& iOther) const noexcept
    {
        return ZelMathVector(x + iOther.x, y + iOther.y, z + iOther.z);
    }
    ZelMathVector operator-(const ZelMathVector& iOther) const noexcept
    {
        return ZelMathVector(x - iOther.x, y - iOther.y, z - iOther.z);
    }
    ZelMathVector operator-() const noexcept { return ZelMathVector(-x, -y, -z); }
    ZelMathVector operator*(double iFactor) const noexcept { return ZelMathVector(x * iFactor, y * iFactor, z * iFactor); }
    bool operator==(const ZelMathVector& iOther) const noexcept
    {
        return x == iOther.x && y == iOther.y && z == iOther.z;
    }
    bool operator!=(const ZelMathVector& iOther) const noexcept { return !(*this == iOther); }

    double x, y, z;
};

inline ZelMathVector operator*(double iFactor, const ZelMathVector& iVector) noexcept { return iVector * iFactor; }
inline ZelMathVector operator-(const ZelMathPoint& iA, const ZelMathPoint& iB) noexcept
{
    return ZelMathVector(iA.x - iB.x, iA.y - iB.y, iA.z - iB.z);
}
inline ZelMathPoint operator+(const ZelMathPoint& iP, const ZelMathVector& iV) noexcept
{
    return ZelMathPoint(iP.x + iV.x, iP.y + iV.y, iP.z + iV.z);
}
inline ZelMathPoint operator-(const ZelMathPoint& iP, const ZelMathVector& iV) noexcept
{
    return ZelMathPoint(iP.x - iV.x, iP.y - iV.y, iP.z - iV.z);
}

/// A unit vector, or the zero vector where no direction could be formed.
/// Default-constructed to zero.
class ZELHOST_API ZelMathDirection {
public:
    ZelMathDirection() noexcept : x(0.0), y(0.0), z(0.0) {}
    /// The vector scaled to unit length; zero when it cannot be normalised.
    explicit ZelMathDirection(const ZelMathVector& iVector) noexcept;
    ZelMathDirection(double iX, double iY, double iZ) noexcept;

    double x, y, z;
};

/// A 3x3 matrix of doubles, indexed (row, column) from 0. Default-constructed
/// to the identity.
class ZELHOST_API ZelMath3x3Matrix {
public:
    ZelMath3x3Matrix() noexcept;
    /// The matrix with the nine coefficients given row by row.
    ZelMath3x3Matrix(double i00, double i01, double i02, double i10, double i11, double i12, double i20, double i21,
                     double i22) noexcept;

    /// Hands out the nine coefficients row by row: c0..c2 are row 0, c3..c5
    /// row 1, c6..c8 row 2.
    void GetCoef(double& o00, double& o01, double& o02, double& o10, double& o11, double& o12, double& o20,
                 double& o21, double& o22) const noexcept;
    /// Sets the nine coefficients, row by row.
    void SetCoef(double i00, double i01, double i02, double i10, double i11, double i12, double i20, double i21,
                 double i22) noexcept;

    double operator()(int iRow, int iColumn) const noexcept { return mCoef[iRow][iColumn]; }
    double& operator()(int iRow, int iColumn) noexcept { return mCoef[iRow][iColumn]; }

    double Determinant() const noexcept;
    /// Writes the inverse into oInverse. E_FAIL, oInverse untouched, when the
    /// matrix is singular (zero or non-finite determinant).
    HRESULT Inverse(ZelMath3x3Matrix& oInverse) const noexcept;

    ZelMath3x3Matrix operator*(const ZelMath3x3Matrix& iOther) const noexcept;
    ZelMathVector operator*(const ZelMathVector& iVector) const noexcept;

private:
    double mCoef[3][3];
};

/// An axis system: an origin and three directions. The first two are kept as
/// given (neither normalised nor orthogonalised); the third is their cross
/// product, so parallel or zero directions give a degenerate system.
class ZELHOST_API ZelMathAxis {
public:
    /// The canonical system: origin (0,0,0), directions x, y, z.
    ZelMathAxis() noexcept;
    ZelMathAxis(const ZelMathPoint& iOrigin, const ZelMathVector& iFirst, const ZelMathVector& iSecond) noexcept;

    const ZelMathPoint& GetOrigin() const noexcept { return mOrigin; }
    const ZelMathVector& GetFirstDirection() const noexcept { return mFirst; }
    const ZelMathVector& GetSecondDirection() const noexcept { return mSecond; }
    const ZelMathVector& GetThirdDirection() const noexcept { return mThird; }
    /// The matrix whose columns are the three directions.
    ZelMath3x3Matrix GetMatrix() const noexcept;

private:
    ZelMathPoint mOrigin;
    ZelMathVector mFirst, mSecond, mThird;
};

/// An affine map p -> L p + t of points (vectors map by L alone).
class ZELHOST_API ZelMathTransformation {
public:
    /// The identity.
    ZelMathTransformation() noexcept;
    /// The map that takes the point of local coordinates (x, y, z) in iFrom to
    /// origin + x d1 + y d2 + z d3 of iTo. When iFrom is degenerate (singular
    /// direction matrix) the linear part is zero and the translation is iTo's
    /// origin; when iTo is degenerate the linear part is singular.
    ZelMathTransformation(const ZelMathAxis& iFrom, const ZelMathAxis& iTo) noexcept;
    /// The map p -> iLinear p + iTranslation.
    ZelMathTransformation(const ZelMath3x3Matrix& iLinear, const ZelMathVector& iTranslation) noexcept;

    /// Translation by iVector.
    static ZelMathTransformation Translation(const ZelMathVector& iVector) noexcept;
    /// Uniform scaling by iFactor about iCenter.
    static ZelMathTransformation Scaling(double iFactor, const ZelMathPoint& iCenter = ZelMathPoint()) noexcept;
    /// Rotation by iAngle radians about the line through iCenter along iAxis
    /// (right-hand rule). A zero axis gives the identity.
    static ZelMathTransformation Rotation(const ZelMathPoint& iCenter, const ZelMathVector& iAxis,
                                          double iAngle) noexcept;

    /// Writes the linear part L into oMatrix.
    void GetMatrix(ZelMath3x3Matrix& oMatrix) const noexcept;
    /// Writes the translation t into oVector.
    void GetVector(ZelMathVector& oVector) const noexcept;

    /// L p + t.
    ZelMathPoint operator*(const ZelMathPoint& iPoint) const noexcept;
    /// L v.
    ZelMathVector operator*(const ZelMathVector& iVector) const noexcept;

private:
    ZelMath3x3Matrix mLinear;
    ZelMathVector mTranslation;
};

/// The host's default tolerances.
struct ZELHOST_API ZelMathTolerance {
    /// Distances at or below this are taken as zero (model units).
    double distance;
};

/// The process-wide default tolerance: distance 1e-10.
ZELHOST_API const ZelMathTolerance& ZelGetDefaultTolerance() noexcept;

/// A line through a point along a direction; P(t) = origin + t direction.
/// Default-constructed at the origin with a zero direction (meets no plane).
class ZELHOST_API ZelMathLine {
public:
    ZelMathLine() noexcept = default;
    ~ZelMathLine();

    /// The line through iA and iB with P(0) = iA and P(1) = iB. E_FAIL, line
    /// unchanged, when the points coincide or a coordinate is not finite.
    HRESULT Set(const ZelMathPoint& iA, const ZelMathPoint& iB) noexcept;
    /// oPoint = P(iT).
    void EvalPoint(double iT, ZelMathPoint& oPoint) const noexcept;

    const ZelMathPoint& GetOrigin() const noexcept { return mOrigin; }
    const ZelMathVector& GetDirection() const noexcept { return mDirection; }

private:
    ZelMathPoint mOrigin;
    ZelMathVector mDirection;
};

/// A plane through an origin spanned by two vectors, with its unit normal.
/// Default-constructed: the plane z = 0 (origin, x and y, normal z).
class ZELHOST_API ZelMathPlane {
public:
    ZelMathPlane() noexcept;
    /// The plane through iOrigin spanned by iFirst and iSecond; the normal is
    /// iFirst x iSecond normalised (zero when the vectors are parallel).
    ZelMathPlane(const ZelMathPoint& iOrigin, const ZelMathVector& iFirst, const ZelMathVector& iSecond) noexcept;

    /// The plane through the three points, origin iP0, spanned by iP1 - iP0
    /// and iP2 - iP0. E_FAIL, plane unchanged, when the points are collinear
    /// within the default distance tolerance (the triangle's smallest height
    /// is at or below it) or not finite.
    HRESULT Set(const ZelMathPoint& iP0, const ZelMathPoint& iP1, const ZelMathPoint& iP2) noexcept;

    /// The unit normal (zero for a degenerate plane).
    ZelMathDirection GetNormal() const noexcept { return mNormal; }
    const ZelMathPoint& GetOrigin() const noexcept { return mOrigin; }
    const ZelMathVector& GetFirstDirection() const noexcept { return mFirst; }
    const ZelMathVector& GetSecondDirection() const noexcept { return mSecond; }
    /// Signed distance of iPoint along the normal.
    double Distance(const ZelMathPoint& iPoint) const noexcept;

    /// Intersects iLine with the plane. Returns 1 when the line crosses the
    /// plane at one point: oT receives its line parameter and oU, oV its
    /// coordinates in the plane's (first, second) basis. Returns 2 when the
    /// line lies in the plane and 0 when it is parallel and off the plane (or
    /// the line or plane is degenerate); the outputs are then untouched. The
    /// line is parallel when |d . n| <= iTolerance |d|; it lies in the plane
    /// when, in addition, its origin is within iTolerance of the plane.
    int Intersect(const ZelMathLine& iLine, double& oT, double& oU, double& oV, double iTolerance) const noexcept;

private:
    ZelMathPoint mOrigin;
    ZelMathVector mFirst, mSecond;
    ZelMathDirection mNormal;
};

/// Orthogonal projection of iPoint onto iPlane (iPoint itself for a plane
/// without normal).
ZELHOST_API ZelMathPoint Projection(const ZelMathPoint& iPoint, const ZelMathPlane& iPlane) noexcept;

/// Calls ZelTevnull() and throws std::out_of_range (shared by the lists).
[[noreturn]] ZELHOST_API void ZelListValOutOfRange();

/// 1-based list of values. Access outside 1..Size() calls ZelTevnull() and
/// then throws std::out_of_range.
template <typename T>
class ZelListVal {
public:
    ZelListVal() = default;
    explicit ZelListVal(std::vector<T> iItems) : mItems(std::move(iItems)) {}

    int Size() const noexcept { return static_cast<int>(mItems.size()); }
    /// Appends one value; returns the new size.
    int Append(const T& iValue)
    {
        mItems.push_back(iValue);
        return Size();
    }
    const T& operator[](int iPosition) const { return mItems[CheckedIndex(iPosition)]; }
    T& operator[](int iPosition) { return mItems[CheckedIndex(iPosition)]; }
    void RemoveAll() noexcept { mItems.clear(); }

private:
    std::size_t CheckedIndex(int iPosition) const
    {
        if (iPosition < 1 || iPosition > Size()) ZelListValOutOfRange();
        return static_cast<std::size_t>(iPosition - 1);
    }

    std::vector<T> mItems;
};

/// 1-based list of points.
class ZELHOST_API ZelListValZelMathPoint : public ZelListVal<ZelMathPoint> {
public:
    using ZelListVal<ZelMathPoint>::ZelListVal;
};

/// 1-based list of vectors.
class ZELHOST_API ZelListValZelMathVector : public ZelListVal<ZelMathVector> {
public:
    using ZelListVal<ZelMathVector>::ZelListVal;
};
