// Resampling of a volume under an affine transformation.
#pragma once

#include "Export.h"
#include "VolumeOperator.h"

class ZelMathTransformation;
class ZelVolumeModel;

/// Moves, rotates, scales or shears the content of a volume by a host
/// transformation (world space, model units) and resamples it into the same
/// voxel grid: the result has the input's OpenVDB transform and background,
/// no grid class (a level-set input gives a result that is not marked as a
/// level set) and is pruned.
///
/// The input grid is shared at Create and read at each run; every run
/// resamples it afresh and replaces the result. Run() records E_FAIL, keeping
/// the previous result, when the model holds no float grid, or, for codes 0 to
/// 3, when the transformation is singular, not finite, scales an axis below
/// 2^-30 of a voxel, or carries the volume outside the 32-bit index range. An
/// unknown interpolation code is no error: the result is an empty grid with
/// background 0.0. No progress is reported and the run cannot be cancelled.
class VM_API ZelVolumeModelTransform : public ZelVolumeOperator {
public:
    /// Interpolation codes for SetInterpolation.
    static const int default_interpolation = 0;      ///< nearest voxel
    static const int nearest_nbr_interpolation = 1;  ///< nearest voxel
    static const int trilinear_interpolation = 2;
    static const int triquadratic_interpolation = 3;

    /// Copies iTransformation and shares iModel's float grid. Throws
    /// std::invalid_argument "Null ZelVolumeModelImpl." for a model without
    /// implementation. The caller holds the first reference.
    static ZelVolumeModelTransform* Create(const ZelMathTransformation& iTransformation, const ZelVolumeModel& iModel);

    ZelVolumeModelTransform();
    ZelVolumeModelTransform(const ZelVolumeModelTransform& iOther);  ///< copies the base: a progress record of its own
    ~ZelVolumeModelTransform() override;

    /// The last run's model (null before the first), without an added
    /// reference.
    virtual ZelVolumeModel* GetResult() const = 0;
    /// The interpolation code (default 0); stored unchecked.
    virtual void SetInterpolation(int iCode) = 0;
};
