// FeatureMaskEngine: marks the strongly curved voxels of a level set.
#pragma once

#include <openvdb/openvdb.h>

/// A value object that computes the mean curvature of a float grid once and
/// turns it into a bool mask: a mask voxel is on (value true) wherever the
/// curvature grid holds an active voxel value strictly greater than
/// `threshold`. Active tiles of the curvature grid and NaN values mark
/// nothing. The test is signed: a negative threshold also marks flat regions.
///
/// Usage: construct on the stack, set `threshold`, call Compute(), take
/// GetMask(), discard. The mask is never cleared: a second Compute() reuses
/// the curvature computed by the first and adds the voxels that pass its
/// threshold to those already on.
///
/// The input must be a float grid with a uniform-scale transform (what
/// openvdb::tools::meanCurvature accepts); OpenVDB's exceptions and
/// allocation failures propagate to the caller. Compute() runs its two passes
/// (curvature, threshold test) on oneTBB workers and returns when both end;
/// the engine itself is used by one thread.
class FeatureMaskEngine {
public:
    /// Shares iInput (no copy). The mask starts empty, background false, with
    /// OpenVDB's default (unit) transform.
    explicit FeatureMaskEngine(openvdb::FloatGrid::ConstPtr iInput);

    /// Computes the curvature on the first call, then sets on every mask voxel
    /// whose curvature exceeds `threshold`; the mask's transform becomes a
    /// copy of the input's.
    void Compute();

    /// A new grid object sharing the mask's tree (valid after the engine is
    /// gone). Before Compute(): an empty mask with the default transform.
    openvdb::GridBase::Ptr GetMask() const;

    /// Mean-curvature threshold, in inverse world units; 10.0 unless the caller
    /// sets it before Compute().
    double threshold = 10.0;

private:
    openvdb::FloatGrid::ConstPtr mInput;
    bool mComputed = false;
    openvdb::FloatGrid::Ptr mCurvature;
    openvdb::BoolGrid::Ptr mMask;
};
