// Level-set filtering and offsetting of a volume.
#pragma once

#include "Export.h"
#include "VolumeOperator.h"

class ZelVolumeModel;

/// Applies one level-set flow, a fixed outward step or a Laplacian field to a
/// copy of a volume.
///
/// Create() clones the input model; the clone is the working model and also
/// the result, and every Run() changes it again (runs accumulate). The input
/// is never changed. Filter types, applied once per run:
///   0  Gaussian flow with the filter width (masked)
///   1  one step of Laplacian flow (masked)
///   2  one step of mean-curvature flow (masked)
///   3  mean-value (box) flow with the filter width (masked)
///   4  moves the surface outward by 1.0 model unit (never masked)
///   5  replaces the working model by a new model holding the Laplacian
///      field of the working grid (not a level set: later runs fail)
///   other values: nothing, the run succeeds.
///
/// Failures (Run() records E_FAIL and the working model is unchanged): the
/// working model holds no float grid, its grid is not of class level set or
/// has non-uniform voxels, a filter width whose kernel leaves the 32-bit index
/// range, or a Laplacian that OpenVDB does not produce. The Laplacian of a
/// level set without active voxels is an empty field, stored like any
/// other. No progress is reported and
/// the run cannot be cancelled.
class VM_API ZelVolumeLevelSetFilter : public ZelVolumeOperator {
public:
    /// A new filter over a clone of iInput (filter type 0, width 1, no mask).
    /// The caller holds the first reference.
    static ZelVolumeLevelSetFilter* Create(const ZelVolumeModel& iInput);

    ZelVolumeLevelSetFilter();
    ZelVolumeLevelSetFilter(const ZelVolumeLevelSetFilter& iOther);  ///< copies the base: a progress record of its own
    ZelVolumeLevelSetFilter(ZelVolumeLevelSetFilter&& iOther);       ///< the same as the copy; the source is unchanged
    ~ZelVolumeLevelSetFilter() override;

    /// Sets the weights of the masked flows (types 0 to 3). A mask model
    /// holding a bool grid gives weight 0 to the voxels whose index coordinate
    /// is on in it (the weights are built from the working model as it is
    /// now); a model holding a float grid is used itself as the alpha mask
    /// (values mapped smoothly from 0..1 to weight 0..1, shared, not copied);
    /// a model holding neither filters without mask. Without any SetMask every
    /// voxel gets full weight. Throws std::invalid_argument
    /// "Null ZelVolumeModelImpl." for a model without implementation.
    virtual void SetMask(const ZelVolumeModel& iMask) = 0;
    /// The filter type (see the class comment); stored unchecked.
    virtual void SetFilterType(int iType) = 0;
    /// Kernel half-width in voxels of types 0 and 3; values below 1 act as 1.
    virtual void SetFilterWidth(int iWidth) = 0;
    /// The working model (never null), without an added reference.
    virtual ZelVolumeModel* GetResult() const = 0;
};

/// Moves the surface of a level-set volume by a signed distance.
///
/// Create() clones the input; the clone is the working model and the result,
/// and every Run() offsets it again by the distance (in model units; positive
/// grows the volume, negative shrinks it). Run() records E_FAIL, leaving the
/// working model unchanged, when it holds no float grid, its grid is not a
/// level set with uniform voxels, or the distance is infinite or more than
/// 2^23 half voxel edges. A NaN distance changes nothing. No progress is
/// reported and the run cannot be cancelled.
class VM_API ZelVolumeModelOffset : public ZelVolumeOperator {
public:
    /// A new offset operator over a clone of iInput; the caller holds the
    /// first reference.
    static ZelVolumeModelOffset* Create(const ZelVolumeModel& iInput, double iDistance);

    ZelVolumeModelOffset();
    ZelVolumeModelOffset(const ZelVolumeModelOffset& iOther);  ///< copies the base: a progress record of its own
    ZelVolumeModelOffset(ZelVolumeModelOffset&& iOther);       ///< the same as the copy; the source is unchanged
    ~ZelVolumeModelOffset() override;

    /// The working model (never null), without an added reference.
    virtual ZelVolumeModel* GetResult() const = 0;
};
