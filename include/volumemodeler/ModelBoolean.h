// Boolean combination of level-set volumes: two volumes (unite, subtract,
// intersect) and a whole list of volumes (union).
#pragma once

#include "Export.h"
#include "ModelList.h"
#include "VolumeModel.h"
#include "VolumeOperator.h"

/// Combines the level set of a second model B into a working copy of a first
/// model A. The working copy is made once, at Create; every run resamples a
/// fresh copy of B onto A's transform (box sampler; a level-set B is rebuilt
/// in A's index space) and combines it into the working copy, so a run after a
/// change of operation combines with the previous outcome. Every result model
/// of one operator wraps that same working copy and shows later runs' changes.
/// The result carries A's transform, grid class, background and metadata.
/// Reports no progress and cannot be cancelled.
class VM_API ZelVolumeModelBoolean : public ZelVolumeOperator {
public:
    /// Operation codes for SetOperation.
    static const int unite = 1;     ///< A united with B
    static const int subtract = 2;  ///< A minus B
    static const int intersect = 3; ///< A intersected with B

    /// New operator on iA and iB. Shares both models' float grids and makes
    /// the working copy of iA's grid. A model whose grid is not a float grid
    /// is accepted here and fails the run. Throws std::invalid_argument
    /// "Null ZelVolumeModelImpl." for a model without implementation.
    static ZelVolumeModelBoolean* Create(const ZelVolumeModel& iA, const ZelVolumeModel& iB);

    ZelVolumeModelBoolean();
    ZelVolumeModelBoolean(const ZelVolumeModelBoolean& iOther);
    ZelVolumeModelBoolean(ZelVolumeModelBoolean&& iOther);
    ~ZelVolumeModelBoolean() override;

    /// Stores the operation (unite, subtract or intersect). Any other value,
    /// or none, makes Run() record E_FAIL without doing any work.
    virtual void SetOperation(int iOperation) = 0;
    /// The model of the last successful run, or null; no reference is added.
    /// Run() fails with E_FAIL when a grid is not a float grid, when B cannot
    /// be resampled, or when a level set's background is not positive; the
    /// working copy and result then stay as they were.
    virtual ZelVolumeModel* GetResult() const = 0;
};

/// Unites the volumes of a list of models, index by index, without
/// resampling: the models are expected to share one transform. The result is
/// a new model in element 1's transform, grid class, background and metadata;
/// the input models stay unchanged. A successful run empties the list.
/// The list is kept by address and read only at Run(): the caller keeps it and
/// its models alive until then. Run() records E_FAIL for an empty list, a null
/// element, an element without implementation or without a float grid, and
/// for a level set whose background is not positive; a failed run leaves the
/// list and the previous result as they were. Reports no progress.
class VM_API ZelVolumeManyBooleans : public ZelVolumeOperator {
public:
    static ZelVolumeManyBooleans* Create(ZelListPtrZelVolumeModel& iModels);

    ZelVolumeManyBooleans();
    ZelVolumeManyBooleans(const ZelVolumeManyBooleans& iOther);
    ZelVolumeManyBooleans(ZelVolumeManyBooleans&& iOther);
    ~ZelVolumeManyBooleans() override;

    /// The model of the last successful run, or null; no reference is added.
    virtual ZelVolumeModel* GetResult() const = 0;
};
