#include <host/Math.h>
#include <host/Tevnull.h>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

void ExpectNear(const ZelMathPoint& iActual, const ZelMathPoint& iExpected, double iTolerance = 1e-12)
{
    EXPECT_NEAR(iActual.x, iExpected.x, iTolerance);
    EXPECT_NEAR(iActual.y, iExpected.y, iTolerance);
    EXPECT_NEAR(iActual.z, iExpected.z, iTolerance);
}

// The nine coefficients as the library reads them: M[i][k] = c(3k + i), the
// row-vector form p' = p M of the transformation's linear part.
struct RowVectorMatrix {
    double m[3][3];
    explicit RowVectorMatrix(const ZelMathTransformation& iTransformation)
    {
        ZelMath3x3Matrix matrix;
        iTransformation.GetMatrix(matrix);
        double c[9];
        matrix.GetCoef(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]);
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) m[i][k] = c[3 * k + i];
    }
    ZelMathPoint Apply(const ZelMathPoint& iP) const
    {
        const double p[3] = {iP.x, iP.y, iP.z};
        double r[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) r[k] += p[i] * m[i][k];
        return ZelMathPoint(r[0], r[1], r[2]);
    }
};

TEST(Transformation, FromTwoAxesMapsLocalCoordinates)
{
    // Identity axes give the identity.
    const ZelMathTransformation identity{ZelMathAxis(), ZelMathAxis()};
    ExpectNear(identity * ZelMathPoint(3, -2, 5), ZelMathPoint(3, -2, 5));

    // (x, y, z) of the canonical system goes to O + x d1 + y d2 + z (d1 x d2).
    const ZelMathPoint o(1, 2, 3);
    const ZelMathVector d1(0, 2, 0), d2(0, 0, 3);
    const ZelMathTransformation t{ZelMathAxis(), ZelMathAxis(o, d1, d2)};
    ExpectNear(t * ZelMathPoint(1, 0, 0), o + d1);
    ExpectNear(t * ZelMathPoint(0, 1, 0), o + d2);
    ExpectNear(t * ZelMathPoint(0, 0, 1), o + d1.Cross(d2));
    ZelMathVector translation;
    t.GetVector(translation);
    EXPECT_EQ(translation, ZelMathVector(1, 2, 3));

    // From a moved system: its origin goes to the target's origin.
    const ZelMathAxis from(ZelMathPoint(5, 5, 5), ZelMathVector(0, 1, 0), ZelMathVector(-1, 0, 0));
    const ZelMathTransformation back{from, ZelMathAxis()};
    ExpectNear(back * ZelMathPoint(5, 5, 5), ZelMathPoint(0, 0, 0));
    ExpectNear(back * ZelMathPoint(5, 6, 5), ZelMathPoint(1, 0, 0));
}

TEST(Transformation, CoefficientsComeRowByRow)
{
    // 90 degrees about z maps x to y; read through the nine coefficients in
    // the row-vector form it must do the same (a transposed read maps x to -y).
    const ZelMathTransformation r = ZelMathTransformation::Rotation(ZelMathPoint(), ZelMathVector(0, 0, 1), M_PI / 2);
    ExpectNear(RowVectorMatrix(r).Apply(ZelMathPoint(1, 0, 0)), ZelMathPoint(0, 1, 0));
    ExpectNear(r * ZelMathPoint(1, 0, 0), ZelMathPoint(0, 1, 0));

    const ZelMath3x3Matrix m(1, 2, 3, 4, 5, 6, 7, 8, 10);
    double c[9];
    m.GetCoef(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]);
    EXPECT_EQ(c[1], 2.0);
    EXPECT_EQ(c[3], 4.0);
    EXPECT_EQ(m(1, 0), 4.0);
    ZelMath3x3Matrix inverse;
    ASSERT_EQ(m.Inverse(inverse), S_OK);
    const ZelMath3x3Matrix product = m * inverse;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(product(i, j), i == j ? 1.0 : 0.0, 1e-12);
}

TEST(Transformation, ParallelEdgesGiveSingularLinearPart)
{
    const ZelMathAxis flat(ZelMathPoint(), ZelMathVector(1, 0, 0), ZelMathVector(2, 0, 0));
    ZelMath3x3Matrix linear;
    ZelMathTransformation{ZelMathAxis(), flat}.GetMatrix(linear);
    EXPECT_EQ(linear.Determinant(), 0.0);
    ZelMath3x3Matrix untouched(2, 0, 0, 0, 2, 0, 0, 0, 2);
    EXPECT_EQ(linear.Inverse(untouched), E_FAIL);
    EXPECT_EQ(untouched(0, 0), 2.0);

    // A degenerate source system: linear part zero, everything maps to the target origin.
    const ZelMathTransformation collapse{flat, ZelMathAxis(ZelMathPoint(1, 1, 1), ZelMathVector(1, 0, 0),
                                                           ZelMathVector(0, 1, 0))};
    ExpectNear(collapse * ZelMathPoint(7, 8, 9), ZelMathPoint(1, 1, 1));
}

TEST(Vector, NormalizeFailsOnZeroAndNonFinite)
{
    const ZelMathVector bad[] = {ZelMathVector(0, 0, 0), ZelMathVector(NAN, 1, 0), ZelMathVector(INFINITY, 0, 0)};
    for (ZelMathVector v : bad) {
        const ZelMathVector before = v;
        EXPECT_EQ(v.Normalize(), E_FAIL);
        EXPECT_TRUE(v == before || std::isnan(v.x));
    }
    ZelMathVector v(3, 0, 4);
    EXPECT_EQ(v.Normalize(), S_OK);
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.Norm(), 1.0);
    // Very large components do not overflow the length.
    ZelMathVector huge(1e300, 1e300, 0);
    EXPECT_EQ(huge.Normalize(), S_OK);
    EXPECT_NEAR(huge.x, std::sqrt(0.5), 1e-15);
}

TEST(PlaneAndLine, SetProjectionAndIntersection)
{
    ZelMathPlane plane;
    EXPECT_EQ(plane.Set(ZelMathPoint(0, 0, 1), ZelMathPoint(1, 0, 1), ZelMathPoint(0, 1, 1)), S_OK);
    const ZelMathVector n(plane.GetNormal());
    EXPECT_EQ(n, ZelMathVector(0, 0, 1));
    ExpectNear(Projection(ZelMathPoint(3, 4, 7), plane), ZelMathPoint(3, 4, 1));

    // Collinear points: E_FAIL, the plane stays as it was.
    EXPECT_EQ(plane.Set(ZelMathPoint(0, 0, 0), ZelMathPoint(1, 1, 1), ZelMathPoint(2, 2, 2)), E_FAIL);
    EXPECT_EQ(plane.Set(ZelMathPoint(0, 0, 0), ZelMathPoint(0, 0, 0), ZelMathPoint(0, 1, 0)), E_FAIL);
    EXPECT_EQ(plane.GetOrigin(), ZelMathPoint(0, 0, 1));

    const double tol = ZelGetDefaultTolerance().distance;
    ZelMathLine line;
    ASSERT_EQ(line.Set(ZelMathPoint(1, 2, 3), ZelMathPoint(1, 2, 7)), S_OK);
    double t = -1.0, u = 0, v = 0;
    EXPECT_EQ(plane.Intersect(line, t, u, v, tol), 1);
    EXPECT_DOUBLE_EQ(t, -0.5); // z = 3 + 4t = 1
    ZelMathPoint hit;
    line.EvalPoint(t, hit);
    EXPECT_NEAR(plane.Distance(hit), 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(u, 1.0);
    EXPECT_DOUBLE_EQ(v, 2.0);

    // Parallel and off the plane: 0; in the plane: 2; the parameter untouched.
    ASSERT_EQ(line.Set(ZelMathPoint(0, 0, 2), ZelMathPoint(1, 1, 2)), S_OK);
    t = -1.0;
    EXPECT_EQ(plane.Intersect(line, t, u, v, tol), 0);
    ASSERT_EQ(line.Set(ZelMathPoint(0, 0, 1), ZelMathPoint(1, 1, 1)), S_OK);
    EXPECT_EQ(plane.Intersect(line, t, u, v, tol), 2);
    EXPECT_EQ(t, -1.0);
    // A line that was never set meets nothing.
    EXPECT_EQ(plane.Intersect(ZelMathLine(), t, u, v, tol), 0);
    // Setting a line through one point fails and keeps the line.
    EXPECT_EQ(line.Set(ZelMathPoint(4, 4, 4), ZelMathPoint(4, 4, 4)), E_FAIL);
    EXPECT_EQ(line.GetOrigin(), ZelMathPoint(0, 0, 1));

    // The plane spanned by two vectors: unit normal of their cross product.
    const ZelMathPlane spanned(ZelMathPoint(1, 1, 1), ZelMathVector(2, 0, 0), ZelMathVector(0, 0, 5));
    EXPECT_EQ(ZelMathVector(spanned.GetNormal()), ZelMathVector(0, -1, 0));
}

TEST(ValueLists, AreOneBasedAndGuarded)
{
    ZelListValZelMathPoint points;
    points.Append(ZelMathPoint(1, 2, 3));
    points.Append(ZelMathPoint(4, 5, 6));
    ASSERT_EQ(points.Size(), 2);
    EXPECT_EQ(points[1].x, 1.0);
    EXPECT_EQ(points[2].z, 6.0);
    ZelTevnullReset();
    EXPECT_THROW(points[0], std::out_of_range);
    EXPECT_THROW(points[3], std::out_of_range);
    EXPECT_EQ(ZelTevnullCallCount(), 2);
    const ZelListValZelMathVector normals({ZelMathVector(0, 0, 1)});
    EXPECT_EQ(normals[1].z, 1.0);
}

} // namespace
