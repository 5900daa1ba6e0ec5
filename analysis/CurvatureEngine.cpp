#include "analysis/CurvatureEngine.h"

#include <openvdb/math/FiniteDifference.h>
#include <openvdb/tools/ValueTransformer.h>

#include <cmath>

namespace {

constexpr float kNormalizeTolerance = 1e-7f;

// Runs the engine's functor over the active values of iLevelSet into a new
// grid with background iBackground and OpenVDB's default transform.
template <typename GridT>
typename GridT::Ptr RunEngine(const openvdb::FloatGrid& iLevelSet,
                              const typename GridT::ValueType& iBackground, double iThreshold,
                              bool iThreaded)
{
    typename GridT::Ptr out = GridT::create(iBackground);
    const transform_SDF_to_PrincipalCurvatureGrid op(&iLevelSet, iThreshold);
    openvdb::tools::transformValues(iLevelSet.tree().cbeginValueOn(), *out, op, iThreaded,
                                    /*shareOp=*/true, openvdb::MERGE_ACTIVE_STATES);
    return out;
}

} // namespace

openvdb::FloatGrid::Ptr ComputeCurvatureMagnitudeGrid(const openvdb::FloatGrid& iLevelSet,
                                                      double iThreshold, bool iThreaded)
{
    return RunEngine<openvdb::FloatGrid>(iLevelSet, 0.0f, iThreshold, iThreaded);
}

openvdb::BoolGrid::Ptr ComputeCurvatureMask(const openvdb::FloatGrid& iLevelSet, double iThreshold,
                                            bool iThreaded)
{
    return RunEngine<openvdb::BoolGrid>(iLevelSet, false, iThreshold, iThreaded);
}

PrincipalCurvatureGrid::Ptr ComputePrincipalCurvatureGrid(const openvdb::FloatGrid& iLevelSet,
                                                          bool iThreaded)
{
    return RunEngine<PrincipalCurvatureGrid>(iLevelSet, PrincipalCurvatureData(), 0.0, iThreaded);
}

openvdb::Vec3f PerpendicularUnitVector(const openvdb::Vec3f& n)
{
    if (std::abs(n.x()) >= std::abs(n.y())) {
        const float s = n.x() * n.x() + n.z() * n.z();
        const float inv = static_cast<float>(1.0 / std::sqrt(static_cast<double>(s)));
        return openvdb::Vec3f(-n.z() * inv, 0.0f, n.x() * inv);
    }
    const float s = n.y() * n.y() + n.z() * n.z();
    const float inv = static_cast<float>(1.0 / std::sqrt(static_cast<double>(s)));
    return openvdb::Vec3f(0.0f, n.z() * inv, -n.y() * inv);
}

PrincipalCurvatureData SolvePrincipalCurvatures(const openvdb::Vec3f& n, const openvdb::Mat3s& H)
{
    // Tangent basis and the shape matrix (H restricted to the tangent plane).
    const openvdb::Vec3f t1 = PerpendicularUnitVector(n);
    openvdb::Vec3f t2 = n.cross(t1);
    t2.normalize(kNormalizeTolerance);

    const float a11 = t1.dot(H * t1);
    const float a12 = t1.dot(H * t2);
    const float a22 = t2.dot(H * t2);

    // Eigenvalues of the symmetric 2x2 shape matrix. The absolute value of the
    // discriminant (rather than a clamp at zero) absorbs rounding below zero.
    const float det = a11 * a22 - a12 * a12;
    const float b = -a11 - a22;
    const float s = std::sqrt(std::abs(b * b - 4.0f * det));

    PrincipalCurvatureData data;
    data.k1 = static_cast<float>(0.5 * static_cast<double>(-b - s));
    data.k2 = static_cast<float>(0.5 * static_cast<double>(-b + s));

    // Without a coupling term the tangent axes are the principal directions;
    // otherwise ((a11 - k1), a12) in the tangent basis is the eigenvector of k2
    // and cannot vanish since |a12| >= 1e-6.
    if (std::abs(static_cast<double>(a12)) < 1e-6) {
        data.direction1 = t1;
    } else {
        data.direction1 = (a11 - data.k1) * t1 + a12 * t2;
        data.direction1.normalize(kNormalizeTolerance);
    }
    data.direction2 = n.cross(data.direction1);
    data.direction2.normalize(kNormalizeTolerance);

    data.normal = n;
    data.normal.normalize(kNormalizeTolerance);
    return data;
}

transform_SDF_to_PrincipalCurvatureGrid::transform_SDF_to_PrincipalCurvatureGrid(
    const openvdb::FloatGrid* iLevelSet, double iThreshold)
    : mVoxelSize(iLevelSet->transform().voxelSize()[0]),
      mInvVoxelSizeSq((1.0 / mVoxelSize) * (1.0 / mVoxelSize)), mThreshold(iThreshold),
      mLevelSet(iLevelSet)
{
}

bool transform_SDF_to_PrincipalCurvatureGrid::ComputeNormalAndHessian(const openvdb::Coord& ijk,
                                                                      const FloatReadAccessor& iAcc,
                                                                      openvdb::Vec3f& oNormal,
                                                                      openvdb::Mat3s& oHessian) const
{
    oNormal = ComputeOneSidedGradient(ijk, iAcc);
    oNormal.normalize(kNormalizeTolerance);
    // A normalised vector has length 1; an unchanged one has length <= 1e-7.
    if (0.1 > static_cast<double>(oNormal.lengthSqr())) return false;

    using D2 = openvdb::math::D2<openvdb::math::CD_FOURTH>;
    const auto scaled = [this](float d) { return static_cast<float>(static_cast<double>(d) * mInvVoxelSizeSq); };
    const float xx = scaled(D2::inX(iAcc, ijk));
    const float yy = scaled(D2::inY(iAcc, ijk));
    const float zz = scaled(D2::inZ(iAcc, ijk));
    const float xy = scaled(D2::inXandY(iAcc, ijk));
    const float xz = scaled(D2::inXandZ(iAcc, ijk));
    const float yz = scaled(D2::inYandZ(iAcc, ijk));
    oHessian = openvdb::Mat3s(xx, xy, xz, xy, yy, yz, xz, yz, zz);
    return true;
}

bool transform_SDF_to_PrincipalCurvatureGrid::Solve(const openvdb::FloatTree::ValueOnCIter& iIter,
                                                    PrincipalCurvatureData& oData) const
{
    const FloatReadAccessor acc(mLevelSet->tree());
    openvdb::Vec3f normal;
    openvdb::Mat3s hessian;
    if (!ComputeNormalAndHessian(iIter.getCoord(), acc, normal, hessian)) return false;
    oData = SolvePrincipalCurvatures(normal, hessian);
    return true;
}

bool transform_SDF_to_PrincipalCurvatureGrid::MagnitudeAboveThreshold(
    const openvdb::FloatTree::ValueOnCIter& iIter, float& oMagnitude) const
{
    PrincipalCurvatureData data;
    if (!Solve(iIter, data)) return false;
    const float a1 = std::abs(data.k1);
    const float a2 = std::abs(data.k2);
    oMagnitude = (a2 > a1) ? a2 : a1;
    return static_cast<double>(oMagnitude) > mThreshold;
}

void transform_SDF_to_PrincipalCurvatureGrid::operator()(
    const openvdb::FloatTree::ValueOnCIter& iIter,
    openvdb::tree::ValueAccessor<openvdb::FloatTree>& oOut) const
{
    float magnitude;
    if (MagnitudeAboveThreshold(iIter, magnitude)) oOut.setValue(iIter.getCoord(), magnitude);
}

void transform_SDF_to_PrincipalCurvatureGrid::operator()(
    const openvdb::FloatTree::ValueOnCIter& iIter,
    openvdb::tree::ValueAccessor<openvdb::BoolTree>& oOut) const
{
    float magnitude;
    if (MagnitudeAboveThreshold(iIter, magnitude)) oOut.setValue(iIter.getCoord(), true);
}

void transform_SDF_to_PrincipalCurvatureGrid::operator()(
    const openvdb::FloatTree::ValueOnCIter& iIter,
    openvdb::tree::ValueAccessor<PrincipalCurvatureTree>& oOut) const
{
    // Records are kept within one voxel size of the surface only.
    if (static_cast<double>(std::abs(*iIter)) > mVoxelSize) return;
    PrincipalCurvatureData data;
    if (Solve(iIter, data)) oOut.setValue(iIter.getCoord(), data);
}
