// ZelVolumeModelGetFeatureMask: the strongly curved voxels of a level set as a mask.
#pragma once

#include "Export.h"
#include "VolumeModel.h"
#include "VolumeOperator.h"

/// Marks the voxels of a level-set volume whose mean curvature (inverse model
/// units) is strictly greater than a threshold. The result is a new volume
/// model around a Boolean grid (background false, the input's transform), true
/// and active at the marked voxels; it records no band widths.
///
/// The input model is held by address without a reference and read only when
/// the operator runs: the caller keeps it alive until the last Run(). The run
/// reports no progress and cannot be cancelled.
///
/// Failures (Run() returns E_FAIL, the previous result stays): a model
/// without implementation, a model whose grid is not a float grid (a mask, no
/// grid), an exception of OpenVDB or a failed allocation.
class VM_API ZelVolumeModelGetFeatureMask : public ZelVolumeOperator {
public:
    /// A new operator on iModel with threshold -1.0 and no result. Reads
    /// nothing of the model, so it never throws for a bad model. The caller
    /// owns its one reference.
    static ZelVolumeModelGetFeatureMask* Create(ZelVolumeModel& iModel);

    ZelVolumeModelGetFeatureMask();
    /// Copies the operator base (own progress record).
    ZelVolumeModelGetFeatureMask(const ZelVolumeModelGetFeatureMask& iOther);
    /// Same as the copy; the source is unchanged.
    ZelVolumeModelGetFeatureMask(ZelVolumeModelGetFeatureMask&& iOther);
    ~ZelVolumeModelGetFeatureMask() override;

    /// The mean-curvature threshold of the next run, in inverse model units
    /// (default -1.0). Voxels whose mean curvature equals it stay off.
    virtual void SetCurvatureThreshold(double iThreshold) = 0;
    /// The mask model of the last successful run, or null; no reference is
    /// added. It is released by the next successful run and by the operator's
    /// destruction.
    virtual ZelVolumeModel* GetResult() = 0;
};
