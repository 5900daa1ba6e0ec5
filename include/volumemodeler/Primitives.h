// Volumes built from primitives: a thin slab over a rectangle, and a sphere.
#pragma once

#include "Export.h"
#include "VolumeOperator.h"

class ZelMathPoint;
class ZelMathVector;
class ZelVolumeModel;

/// Builds a slab of seven voxel layers over the rectangle spanned by two edge
/// vectors from a corner point (model units).
///
/// Each side gets ceil(|edge| / voxel size) voxels; the layers -3 to 3 lie
/// along the rectangle's normal (first edge x second edge), layer 0 through
/// the rectangle, and hold their layer number as value (voxel units, not
/// scaled by the voxel size). The grid has background 3.0, a linear transform
/// of the voxel size and no grid class, so it is no level set. Each run builds
/// a new volume from the current settings and replaces the result.
///
/// Run() records E_FAIL, keeping the previous result, when a setter was never
/// called, the voxel size is zero, an edge over the voxel size is not finite
/// or exceeds the 32-bit index range, or the edges are zero or parallel. No
/// progress is reported and the run cannot be cancelled.
class VM_API ZelVolumeCreatePlane : public ZelVolumeOperator {
public:
    /// A new operator with the voxel size (model units, stored unchecked);
    /// the caller holds the first reference.
    static ZelVolumeCreatePlane* Create(double iVoxelSize);

    ZelVolumeCreatePlane();
    ZelVolumeCreatePlane(const ZelVolumeCreatePlane& iOther);  ///< copies the base: a progress record of its own
    ZelVolumeCreatePlane(ZelVolumeCreatePlane&& iOther);       ///< the same as the copy; the source is unchanged
    ~ZelVolumeCreatePlane() override;

    /// The rectangle's corner.
    virtual void SetOrigin(const ZelMathPoint& iOrigin) = 0;
    virtual void SetOrigin(const ZelMathVector& iOrigin) = 0;
    /// The first side, from the corner; its length is the side's length.
    virtual void SetFirstEdge(const ZelMathVector& iEdge) = 0;
    virtual void SetFirstEdge(const ZelMathPoint& iEdge) = 0;
    /// The second side, from the corner.
    virtual void SetSecondEdge(const ZelMathVector& iEdge) = 0;
    virtual void SetSecondEdge(const ZelMathPoint& iEdge) = 0;
    /// The last run's model (null before the first), without an added
    /// reference.
    virtual ZelVolumeModel* GetResult() const = 0;
};

/// Builds the narrow-band level set of a sphere: signed distances in model
/// units in a band of 3 voxels on each side, background 3 voxel sizes, grid
/// class level set. A radius below 1.5 voxel sizes gives a level set without
/// active voxels. Each run builds a new volume and replaces the result.
///
/// Run() records E_FAIL, keeping the previous result, when the radius or the
/// voxel size is not positive, any value is not finite, or the sphere's index
/// extent leaves the 32-bit range. No progress is reported and the run cannot
/// be cancelled.
class VM_API ZelVolumeLevelSetSphere : public ZelVolumeOperator {
public:
    /// A new operator for the sphere of centre iCentre and radius iRadius at
    /// voxel size iVoxelSize (model units, stored unchecked); the caller holds
    /// the first reference.
    static ZelVolumeLevelSetSphere* Create(const ZelMathPoint& iCentre, float iRadius, float iVoxelSize);

    ZelVolumeLevelSetSphere();
    ZelVolumeLevelSetSphere(const ZelVolumeLevelSetSphere& iOther);  ///< copies the base: a progress record of its own
    ZelVolumeLevelSetSphere(ZelVolumeLevelSetSphere&& iOther);       ///< the same as the copy; the source is unchanged
    ~ZelVolumeLevelSetSphere() override;

    /// The last run's model (null before the first), without an added
    /// reference.
    virtual ZelVolumeModel* GetResult() const = 0;
};
