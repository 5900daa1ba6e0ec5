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
// The engine works leaf by leaf: each input leaf's values and those of a
// two-voxel halo around it (every value the stencils of its voxels read) are
// copied once into a dense block, the per-voxel formulas read that block, and
// the output leaf is built directly and then added to the output tree. The
// voxels of a leaf with a usable normal are solved kPrincipalCurvatureLanes at
// a time, side by side. The formulas, and so every output bit, are those of
// the per-voxel functor below reading through a tree accessor; active tile
// origins go through that functor.
//
// threaded = true spreads the work over oneTBB workers, false runs it on the
// calling thread; both give identical grids. The engine reports no failure of
// its own: a voxel without a usable normal, outside the record band or at or
// below a threshold simply gets no output. Exceptions of OpenVDB or oneTBB
// (allocation failures) reach the caller.
#pragma once

#include "analysis/PrincipalCurvatureData.h"

#include <openvdb/openvdb.h>

#include <memory>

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
/// stored. AccessorT is any type with getValue(const Coord&) returning the
/// tree's float values (a read accessor, or the engine's dense leaf block).
template <typename AccessorT>
inline openvdb::Vec3f ComputeOneSidedGradient(const openvdb::Coord& ijk, const AccessorT& iAcc)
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

/// How many voxels SolvePrincipalCurvatureLanes solves at once.
constexpr int kPrincipalCurvatureLanes = 8;

/// SolvePrincipalCurvatures for kPrincipalCurvatureLanes voxels at once:
/// oData[l] is SolvePrincipalCurvatures(iNormals[l], iHessians[l]) bit for
/// bit, NaN fields included, but the voxels are computed side by side, which
/// is faster than one after the other.
void SolvePrincipalCurvatureLanes(const openvdb::Vec3f* iNormals, const openvdb::Mat3s* iHessians,
                                  PrincipalCurvatureData* oData);

/// The engine's per-voxel function and its leaf-block form, shared by every
/// worker (it is never written after construction). The call operators, one
/// per output kind, evaluate one active value of the input, voxel or tile,
/// through a read accessor of their own, as openvdb::tools::transformValues
/// calls them; ComputeLeaf evaluates all active voxels of one input leaf with
/// the same formulas from a dense copy of their stencils, solving them
/// through SolvePrincipalCurvatureLanes.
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

    /// The output leaf of the active voxels of iLeaf (a leaf of the input
    /// tree), for TreeT one of openvdb::FloatTree (magnitude),
    /// openvdb::BoolTree (mask) and PrincipalCurvatureTree (records): the
    /// values the call operators would write there, active, every other voxel
    /// iBackground and inactive. Null when no voxel of the leaf gets an
    /// output. iAcc reads the input tree around the leaf; the caller keeps one
    /// per thread.
    template <typename TreeT>
    std::unique_ptr<typename TreeT::LeafNodeType> ComputeLeaf(const openvdb::FloatTree::LeafNodeType& iLeaf,
                                                              const typename TreeT::ValueType& iBackground,
                                                              const FloatReadAccessor& iAcc) const;

    /// Unit normal (from the one-sided gradient) and Hessian in model units
    /// (fourth-order central second differences times 1 / h^2) at ijk. False
    /// when the gradient's length is at most 1e-7: no usable normal.
    bool ComputeNormalAndHessian(const openvdb::Coord& ijk, const FloatReadAccessor& iAcc,
                                 openvdb::Vec3f& oNormal, openvdb::Mat3s& oHessian) const;

private:
    /// Whether an output kind evaluates an input value phi at all: the record
    /// output keeps |phi| <= h only, the others take every value.
    bool Visits(float iPhi, const PrincipalCurvatureData&) const;
    bool Visits(float, float) const { return true; }
    bool Visits(float, bool) const { return true; }
    /// The output value of a solved voxel (the record, its magnitude or the
    /// mask, after the threshold test); false when nothing is written.
    bool Finish(const PrincipalCurvatureData& iData, PrincipalCurvatureData& oData) const;
    bool Finish(const PrincipalCurvatureData& iData, float& oMagnitude) const;
    bool Finish(const PrincipalCurvatureData& iData, bool& oMask) const;
    /// The output value at ijk; false when nothing is written.
    template <typename AccessorT, typename ValueT>
    bool Evaluate(const openvdb::Coord& ijk, const AccessorT& iAcc, ValueT& oValue) const;
    /// One call operator for every output kind.
    template <typename TreeT>
    void EvaluateValue(const openvdb::FloatTree::ValueOnCIter& iIter,
                       openvdb::tree::ValueAccessor<TreeT>& oOut) const;

    double mVoxelSize;
    double mInvVoxelSizeSq;
    double mThreshold;
    const openvdb::FloatGrid* mLevelSet;
};
