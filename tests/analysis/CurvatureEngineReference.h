// The principal-curvature engine in its plain per-voxel form: one shared
// functor run by openvdb::tools::transformValues over the input's active
// values, a read accessor per voxel. The library's engine must give grids
// identical to these bit for bit.
#pragma once

#include "analysis/CurvatureEngine.h"

#include <openvdb/math/FiniteDifference.h>
#include <openvdb/tools/ValueTransformer.h>

#include <cmath>

namespace reference {

// Keeps only three numbers and a pointer after construction, and its call operators are const, so
// one instance can serve several threads at once. The output accessor's tree type picks the
// overload: magnitudes, mask or full records.
class CurvatureOp {
public:
    // Only the x voxel size is read, so the voxels must be cubes. A size of 0.5 gives an inverse
    // square of 4. The member order matters, because mInvVoxelSizeSq is computed from mVoxelSize.
    CurvatureOp(const openvdb::FloatGrid& iLevelSet, double iThreshold)
        : mVoxelSize(iLevelSet.transform().voxelSize()[0]),
          mInvVoxelSizeSq((1.0 / mVoxelSize) * (1.0 / mVoxelSize)), mThreshold(iThreshold), mLevelSet(&iLevelSet)
    {
    }

    void operator()(const openvdb::FloatTree::ValueOnCIter& iIter,
                    openvdb::tree::ValueAccessor<openvdb::FloatTree>& oOut) const
    {
        float m;
        if (Magnitude(iIter, m)) oOut.setValue(iIter.getCoord(), m);
    }
    void operator()(const openvdb::FloatTree::ValueOnCIter& iIter,
                    openvdb::tree::ValueAccessor<openvdb::BoolTree>& oOut) const
    {
        float m;
        if (Magnitude(iIter, m)) oOut.setValue(iIter.getCoord(), true);
    }
    void operator()(const openvdb::FloatTree::ValueOnCIter& iIter,
                    openvdb::tree::ValueAccessor<PrincipalCurvatureTree>& oOut) const
    {
        // Records stay within one voxel size of the surface, limit included: at size 0.5 a value
        // of 0.5 is kept and 0.6 skipped. A NaN value passes this test and goes on to Solve.
        if (static_cast<double>(std::abs(*iIter)) > mVoxelSize) return;
        PrincipalCurvatureData data;
        if (Solve(iIter, data)) oOut.setValue(iIter.getCoord(), data);
    }

private:
    bool Solve(const openvdb::FloatTree::ValueOnCIter& iIter, PrincipalCurvatureData& oData) const
    {
        // The accessor caches the nodes it visits, so it is local to the call; as a member of the
        // shared functor it would be raced on by the threads.
        const FloatReadAccessor acc(mLevelSet->tree());
        const openvdb::Coord ijk = iIter.getCoord();
        openvdb::Vec3f n;
        const float c = acc.getValue(ijk);
        for (int a = 0; a < 3; ++a) {
            openvdb::Coord e(0, 0, 0);
            e[a] = 1;
            const float p = acc.getValue(ijk + e);
            const float m = acc.getValue(ijk - e);
            // Takes the difference on the side of the larger neighbour, forward on a tie: m = 3, c
            // = 0, p = 1 gives -3. There is no division by the voxel size, since only the
            // direction survives normalisation.
            n[a] = (m > p) ? c - m : p - c;
        }
        n.normalize(1e-7f);
        // A gradient shorter than the tolerance is left unnormalised, so its squared length stays
        // far below 0.1, while a normalised one is about 1. NaN fails the comparison and continues
        // to the solver.
        if (0.1 > static_cast<double>(n.lengthSqr())) return false;

        using D2 = openvdb::math::D2<openvdb::math::CD_FOURTH>;
        // The stencils differentiate in index space. The product is formed in double and rounded
        // to float once; another order could change the last bit.
        const auto scaled = [this](float d) { return static_cast<float>(static_cast<double>(d) * mInvVoxelSizeSq); };
        const float xx = scaled(D2::inX(acc, ijk));
        const float yy = scaled(D2::inY(acc, ijk));
        const float zz = scaled(D2::inZ(acc, ijk));
        const float xy = scaled(D2::inXandY(acc, ijk));
        const float xz = scaled(D2::inXandZ(acc, ijk));
        const float yz = scaled(D2::inYandZ(acc, ijk));
        oData = SolvePrincipalCurvatures(n, openvdb::Mat3s(xx, xy, xz, xy, yy, yz, xz, yz, zz));
        return true;
    }

    bool Magnitude(const openvdb::FloatTree::ValueOnCIter& iIter, float& oMagnitude) const
    {
        PrincipalCurvatureData data;
        if (!Solve(iIter, data)) return false;
        const float a1 = std::abs(data.k1);
        const float a2 = std::abs(data.k2);
        oMagnitude = (a2 > a1) ? a2 : a1;
        // Strictly greater: k1 = -0.5 and k2 = 0.25 give 0.5, which a threshold of 0.5 rejects. A
        // false return may still have set oMagnitude.
        return static_cast<double>(oMagnitude) > mThreshold;
    }

    double mVoxelSize;
    double mInvVoxelSizeSq;
    double mThreshold;
    // Not owned; the grid must outlive the functor.
    const openvdb::FloatGrid* mLevelSet;
};

template <typename GridT>
typename GridT::Ptr Run(const openvdb::FloatGrid& iLevelSet, const typename GridT::ValueType& iBackground,
                        double iThreshold, bool iThreaded)
{
    // The output keeps the default transform, so its voxels match the input by index coordinate,
    // not by world position.
    typename GridT::Ptr out = GridT::create(iBackground);
    const CurvatureOp op(iLevelSet, iThreshold);
    // An active tile is one iterator step, so it yields at most one voxel, at the tile's origin.
    openvdb::tools::transformValues(iLevelSet.tree().cbeginValueOn(), *out, op, iThreaded, /*shareOp=*/true,
                                    openvdb::MERGE_ACTIVE_STATES);
    return out;
}

inline openvdb::FloatGrid::Ptr CurvatureMagnitudeGrid(const openvdb::FloatGrid& iLevelSet, double iThreshold,
                                                      bool iThreaded)
{
    return Run<openvdb::FloatGrid>(iLevelSet, 0.0f, iThreshold, iThreaded);
}

inline openvdb::BoolGrid::Ptr CurvatureMask(const openvdb::FloatGrid& iLevelSet, double iThreshold, bool iThreaded)
{
    return Run<openvdb::BoolGrid>(iLevelSet, false, iThreshold, iThreaded);
}

inline PrincipalCurvatureGrid::Ptr PrincipalCurvatures(const openvdb::FloatGrid& iLevelSet, bool iThreaded)
{
    // The record overload never reads the threshold, so the 0.0 has no effect.
    return Run<PrincipalCurvatureGrid>(iLevelSet, PrincipalCurvatureData(), 0.0, iThreaded);
}

} // namespace reference
