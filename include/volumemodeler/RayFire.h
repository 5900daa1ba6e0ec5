// Ray casting against a level set, and topological intersection of two volumes.
#pragma once

#include "Export.h"
#include "VolumeOperator.h"

class ZelMathPoint;
class ZelMathVector;
class ZelVolumeModel;

/// Fires a ray at a level-set volume and finds the first crossing of its zero
/// level set.
///
/// The operator holds a reference on the model and reads its grid at every
/// run, building the intersection structure anew, so that changes made to
/// the grid between runs (a Boolean run rewrites the grid its results share)
/// are seen; the grid must not change during a run. The result is four
/// consecutive doubles: the ray parameter of the hit (the distance from the
/// origin in model units, since the direction is stored normalised; the
/// largest double when there is no hit), then x, y, z of the hit point.
///
/// An origin more than about a million voxels from the grid's bounding box
/// is moved along the ray, in double precision, to just before the box
/// before the traversal starts; the parameter stays the distance from the
/// given origin.
///
/// Run() records E_FAIL when the model has no implementation, its grid is not
/// a float grid of class level set with uniform voxels and a narrow band
/// around 0, the direction cannot be normalised (never set, zero or not
/// finite), the origin is not finite, or a far origin cannot be placed before
/// the box precisely enough; the result record is then left as it was. A miss
/// is no failure. Hits closer than 1e-9 to the origin are not seen.
class VM_API ZelVolumeModelRayFire : public ZelVolumeOperator {
public:
    /// A new operator on iModel (referenced, not read until the run); the
    /// caller holds the first reference.
    static ZelVolumeModelRayFire* Create(ZelVolumeModel& iModel);

    ZelVolumeModelRayFire();
    ZelVolumeModelRayFire(const ZelVolumeModelRayFire& iOther);  ///< copies the base: a progress record of its own
    ZelVolumeModelRayFire(ZelVolumeModelRayFire&& iOther);       ///< the same as the copy; the source is unchanged
    ~ZelVolumeModelRayFire() override;

    /// Sets the ray from three doubles each (a null pointer reads as 0, 0, 0),
    /// in world coordinates; the direction is normalised. Resets the parameter
    /// to the largest double.
    virtual void SetRay(const double* iOrigin, const double* iDirection) = 0;
    /// The same from a host point and vector.
    virtual void SetRay(const ZelMathPoint& iOrigin, const ZelMathVector& iDirection) = 0;
    /// The result record: parameter, then x, y, z of the hit point. Owned by
    /// the operator, valid while it lives, rewritten by SetRay and Run.
    virtual const double* GetResult() const = 0;
};

/// A volume whose active values are those active in both A and B (matched by
/// index coordinates), each holding A's value.
///
/// The grid with fewer active voxels (B on a tie) is copied and keeps its
/// transform, background, class and metadata in the result. Run() records
/// E_FAIL and keeps the previous result when either model holds no float grid.
class VM_API ZelVolumeModelTopologicalIntersection : public ZelVolumeOperator {
public:
    /// Shares the float grids of iA and iB (the models may be released
    /// afterwards). Throws std::invalid_argument "Null ZelVolumeModelImpl."
    /// for a model without implementation. The caller holds the first
    /// reference.
    static ZelVolumeModelTopologicalIntersection* Create(const ZelVolumeModel& iA, const ZelVolumeModel& iB);

    ZelVolumeModelTopologicalIntersection();
    ZelVolumeModelTopologicalIntersection(const ZelVolumeModelTopologicalIntersection& iOther);  ///< copies the base: a progress record of its own
    ZelVolumeModelTopologicalIntersection(ZelVolumeModelTopologicalIntersection&& iOther);       ///< the same as the copy; the source is unchanged
    ~ZelVolumeModelTopologicalIntersection() override;

    /// The last successful run's model (null before), without an added
    /// reference.
    virtual ZelVolumeModel* GetResult() const = 0;
};
