// ZelVolumeSegmentMesh: the curvature mask of a host mesh's level set.
#pragma once

#include "Export.h"
#include "VolumeModel.h"
#include "VolumeOperator.h"

class ZelIPolyMesh;

/// Converts a host mesh into a level set and computes the mask of its voxels
/// whose larger principal curvature magnitude exceeds half the reciprocal of
/// the voxel size. The voxel size is the one given to Create when it is
/// greater than 0; otherwise the first run estimates it from the mesh's edge
/// lengths (the length of rank n / 10 among the n edge lengths, every triangle
/// contributing its three edges) and keeps it for later runs. The run's only
/// outcome is its HRESULT: the result list stays empty.
///
/// Failures (Run() returns E_FAIL): a size to estimate and a mesh that hands
/// out no triangles, no triangle iterator or no vertex positions, or whose
/// edge lengths are not numbers; a level set that cannot be built; any
/// exception of OpenVDB or allocation.
class VM_API ZelVolumeSegmentMesh : public ZelVolumeOperator {
public:
    /// A new operator on iMesh (referenced until the operator is destroyed)
    /// with voxel size iVoxelSize in model units (0 or less: estimate). The
    /// caller owns its one reference.
    static ZelVolumeSegmentMesh* Create(ZelIPolyMesh& iMesh, double iVoxelSize);

    ZelVolumeSegmentMesh();
    /// Copies the operator base (own progress record).
    ZelVolumeSegmentMesh(const ZelVolumeSegmentMesh& iOther);
    /// Same as the copy; the source is unchanged.
    ZelVolumeSegmentMesh(ZelVolumeSegmentMesh&& iOther);
    ~ZelVolumeSegmentMesh() override;

    /// Number of result models (always 0).
    virtual int GetResultCount() = 0;
    /// Result iIndex (0-based) without an added reference; for an index
    /// outside 0..GetResultCount()-1, calls ZelTevnull() and returns null.
    virtual ZelVolumeModel* GetResult(int iIndex) = 0;
};
