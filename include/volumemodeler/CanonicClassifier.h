// ZelVolumeCanonicClassifier: the planar regions of a level-set volume as masks.
#pragma once

#include "Export.h"
#include "ModelList.h"
#include "VolumeModel.h"
#include "VolumeOperator.h"

/// Finds the planar regions of a level-set volume and hands each one to the
/// host as a volume model whose grid is a Boolean mask (background false, true
/// and active at the region's voxels, the input's transform).
///
/// A run computes the principal curvatures of the volume as it was at Create,
/// keeps the voxels within 0.5 model units of the surface whose two principal
/// curvatures are both smaller in magnitude than the curvature tolerance,
/// groups them by normal direction (opposite normals together), cuts each
/// group into slabs across its direction and makes a mask of every slab that
/// holds at least the minimum voxel count. A voxel that a mask claimed is
/// never used again by a later run of the same classifier; a later run adds
/// models for the masks it finds beside the earlier ones. The result models
/// live as long as the classifier. The classifier reports no progress and
/// cannot be cancelled.
///
/// Failures: Create throws std::invalid_argument for a model without
/// implementation; a model whose grid is not a float grid gives a classifier
/// whose Run() returns E_FAIL; an exception inside a run (allocation, OpenVDB)
/// makes Run() return E_FAIL.
class VM_API ZelVolumeCanonicClassifier : public ZelVolumeOperator {
public:
    /// A new classifier on iModel's grid (shared, not referenced through the
    /// model; the grid stays alive with the classifier). The caller owns its
    /// one reference. Throws std::invalid_argument "Null ZelVolumeModelImpl."
    /// for a model without implementation.
    static ZelVolumeCanonicClassifier* Create(const ZelVolumeModel& iModel);

    ZelVolumeCanonicClassifier();
    /// Copies the operator base (own progress record).
    ZelVolumeCanonicClassifier(const ZelVolumeCanonicClassifier& iOther);
    /// Same as the copy; the source is unchanged.
    ZelVolumeCanonicClassifier(ZelVolumeCanonicClassifier&& iOther);
    ~ZelVolumeCanonicClassifier() override;

    /// Empties oList, then appends every result model found so far, in the
    /// order found. No reference is added: the models stay valid while the
    /// classifier lives; a caller keeping one longer calls AddRef on it.
    virtual void GetResults(ZelListPtrZelVolumeModel& oList) = 0;
    /// Always null: the regions are handed out only by GetResults.
    virtual ZelVolumeModel* GetResult() = 0;
    /// Largest magnitude (exclusive) of both principal curvatures of a planar
    /// voxel, in inverse model units. Default 0.04.
    virtual void SetCurvatureTolerance(double iTolerance) = 0;
    /// Grouping tolerance of normal directions, as a chord length on the unit
    /// sphere (about radians). Default 0.0349066.
    virtual void SetAngleTolerance(double iTolerance) = 0;
    /// Largest distance, in voxels along the group direction, between the
    /// first voxel of a slab and any other voxel of it. Default 2.
    virtual void SetSlabThickness(int iThickness) = 0;
    /// Least number of voxels of a direction group and of a region. Default 5000.
    virtual void SetMinVoxelCount(int iCount) = 0;
};
