// Volume from a host mesh or the mesh faces of a host body.
#pragma once

#include "Export.h"
#include "VolumeModel.h"
#include "VolumeOperator.h"

class ZelIPolyMesh;
class ZelPolyBody;

/// Converts a host mesh, or every mesh face of a host body, into a float grid:
/// a signed narrow-band level set of 3 voxels of half width on each side (the
/// default), or an unsigned distance field whose band is the exterior band
/// width. Lengths are in model units, band widths in voxels.
///
/// The input is read at each run, so changes made to it between runs are
/// seen. The conversion reports progress to an attached callback, which can
/// stop it: the run then records E_FAIL and the grid built so far still
/// becomes the result. The result records the band widths as they were set
/// (-1.0 each when never set), also when the signed conversion used 3.
/// An empty mesh gives an empty grid of background 3.0 (signed) or the
/// exterior width (unsigned), voxel size 1 and grid class unknown.
///
/// Run() records E_FAIL and keeps the previous result when the voxel size is
/// 0, tiny or not finite, when the unsigned band width is not finite or
/// beyond the float range, when a vertex that a triangle uses is not finite
/// or lies outside the index range for the voxel size (its float index
/// position plus the band plus 2 voxels must stay below 2^31 - 4096 in
/// magnitude; vertices that no triangle uses are not looked at), and when
/// the mesh cannot be read. Without mesh or body it records
/// E_FAIL and stores the empty grid.
class VM_API ZelVolumeModelCreate : public ZelVolumeOperator {
public:
    /// New operator on iMesh (one reference taken, released with the operator).
    static ZelVolumeModelCreate* Create(const ZelIPolyMesh& iMesh);
    /// New operator on the mesh faces of iBody (one reference taken).
    static ZelVolumeModelCreate* Create(const ZelPolyBody& iBody);

    ZelVolumeModelCreate();
    ZelVolumeModelCreate(const ZelVolumeModelCreate& iOther);
    ZelVolumeModelCreate(ZelVolumeModelCreate&& iOther);
    ~ZelVolumeModelCreate() override;

    /// Edge of a cubic voxel in model units (-1.0 until set; not checked here).
    virtual void SetVoxelSize(double iVoxelSize) = 0;
    virtual double GetVoxelSize() const = 0;
    /// The model of the last run, or null; no reference is added.
    virtual ZelVolumeModel* GetResult() const = 0;
    /// Builds an unsigned distance field instead of a level set.
    virtual void SetUnsignedDistanceField(bool iUnsigned) = 0;
    /// Sets the exterior and interior band widths to iWidth, in voxels.
    virtual void SetBandWidth(double iWidth) = 0;
    /// Sets the exterior and interior band widths, in voxels (not checked).
    virtual void SetBandWidths(double iExterior, double iInterior) = 0;
    /// The band widths as set (-1.0 each when never set).
    virtual void GetBandWidths(double& oExterior, double& oInterior) const = 0;
};
