// The principal-curvature engine: normals, Hessians and principal curvatures
// and directions of a level set at its active voxels.
//
// Input: an openvdb::FloatGrid read as signed distances in model units
// (negative inside); its grid class is not examined. h is the x component of
// the input transform's voxelSize().
//
// Output grids keep OpenVDB's default transform (voxel size 1, no
// translation): each output voxel has the index coordinates of the input voxel
// it was computed at, so read outputs with the input's index coordinates (for
// instance through the input's transform), never through their own transform.
// Every written voxel is active, nothing else is, and no output has active
// tiles. An active input tile is visited once, at its origin.
//
// threaded = true spreads the work over oneTBB workers, false runs it on the
// calling thread; both give identical grids. The engine reports no failure of
// its own: a voxel without a usable normal, outside the record band or at or
// below a threshold simply gets no output. Exceptions of OpenVDB or oneTBB
// (allocation failures) reach the caller.
#pragma once

#include "analysis/PrincipalCurvatureData.h"

#include <openvdb/openvdb.h>

/// Read accessor on a float tree that is not registered with the tree: cheap
/// to build per voxel; the tree must not change while it is used.
using FloatReadAccessor = openvdb::tree::ValueAccessor<const openvdb::FloatTree, false>;

/// Curvature magnitude max(|k1|, |k2|) at every active voxel of iLevelSet
/// where it is strictly greater than iThreshold (reciprocal model units).
/// Background 0, default transform.
openvdb::FloatGrid::Ptr ComputeCurvatureMagnitudeGrid(const openvdb::FloatGrid& iLevelSet,
                                                      double iThreshold, bool iThreaded);

/// Mask, true and active, of the voxels where the curvature magnitude
/// max(|k1|, |k2|) is strictly greater than iThreshold. Background false,
/// default transform.
openvdb::BoolGrid::Ptr ComputeCurvatureMask(const openvdb::FloatGrid& iLevelSet, double iThreshold,
                                            bool iThreaded);

/// The full record at every active voxel with |value| <= h and a usable
/// normal: the two or three voxel layers nearest the surface. Background
/// PrincipalCurvatureData(), default transform.
PrincipalCurvatureGrid::Ptr ComputePrincipalCurvatureGrid(const openvdb::FloatGrid& iLevelSet,
                                                          bool iThreaded);

/// One-sided gradient in index units (not divided by the voxel size): per
/// axis, the difference towards the neighbour with the larger value, the
/// forward difference on a tie. Reads inactive values and the background as
/// stored.
inline openvdb::Vec3f ComputeOneSidedGradient(const openvdb::Coord& ijk, const FloatReadAccessor& iAcc)
{
    const float c = iAcc.getValue(ijk);
    openvdb::Vec3f g;
    for (int a = 0; a < 3; ++a) {
        openvdb::Coord e(0, 0, 0);
        e[a] = 1;
        const float p = iAcc.getValue(ijk + e);
        const float m = iAcc.getValue(ijk - e);
        g[a] = (m > p) ? c - m : p - c;
    }
    return g;
}

/// A unit vector perpendicular to the unit vector n, built in the plane of
/// n's larger of its x and y components and its z component.
openvdb::Vec3f PerpendicularUnitVector(const openvdb::Vec3f& n);

/// Principal curvatures and directions from the unit normal n and the Hessian
/// H (model units): k1 <= k2 are the eigenvalues of H restricted to the
/// tangent plane; direction2 = cross(n, direction1). When the off-diagonal
/// term of the tangent shape matrix is below 1e-6, direction1 is the first
/// tangent axis; otherwise it is the principal direction of k2.
PrincipalCurvatureData SolvePrincipalCurvatures(const openvdb::Vec3f& n, const openvdb::Mat3s& H);

/// The per-voxel function of the engine, run by openvdb::tools::transformValues
/// over the input's active values with one shared object (it is never written
/// after construction; each call builds its own read accessor on the input).
/// One call operator per output kind.
class transform_SDF_to_PrincipalCurvatureGrid {
public:
    /// iLevelSet is not owned and must outlive every call. iThreshold is used
    /// by the magnitude and mask outputs only.
    explicit transform_SDF_to_PrincipalCurvatureGrid(const openvdb::FloatGrid* iLevelSet,
                                                     double iThreshold = 0.0);

    /// Magnitude output: writes m = max(|k1|, |k2|) when m > threshold.
    void operator()(const openvdb::FloatTree::ValueOnCIter& iIter,
                    openvdb::tree::ValueAccessor<openvdb::FloatTree>& oOut) const;
    /// Mask output: writes true when max(|k1|, |k2|) > threshold.
    void operator()(const openvdb::FloatTree::ValueOnCIter& iIter,
                    openvdb::tree::ValueAccessor<openvdb::BoolTree>& oOut) const;
    /// Record output: writes the record when |value| <= h.
    void operator()(const openvdb::FloatTree::ValueOnCIter& iIter,
                    openvdb::tree::ValueAccessor<PrincipalCurvatureTree>& oOut) const;

    /// Unit normal (from the one-sided gradient) and Hessian in model units
    /// (fourth-order central second differences times 1 / h^2) at ijk. False
    /// when the gradient's length is at most 1e-7: no usable normal.
    bool ComputeNormalAndHessian(const openvdb::Coord& ijk, const FloatReadAccessor& iAcc,
                                 openvdb::Vec3f& oNormal, openvdb::Mat3s& oHessian) const;

private:
    /// The record at the iterator's voxel; false when the voxel has no usable
    /// normal.
    bool Solve(const openvdb::FloatTree::ValueOnCIter& iIter, PrincipalCurvatureData& oData) const;
    /// max(|k1|, |k2|) at the iterator's voxel, when it exceeds the threshold.
    bool MagnitudeAboveThreshold(const openvdb::FloatTree::ValueOnCIter& iIter, float& oMagnitude) const;

    double mVoxelSize;
    double mInvVoxelSizeSq;
    double mThreshold;
    const openvdb::FloatGrid* mLevelSet;
};
