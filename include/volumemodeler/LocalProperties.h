// Local-property operators: per-voxel normals, Laplacian and principal
// curvatures of a volume model's level set, handed out as iterators.
//
// Each operator takes the model's float grid at Create (shared with the model,
// not copied). Every Run() recomputes from the grid's current content and
// replaces the operator's iterator; GetResults() hands that iterator out
// without a reference (null before the first successful run). A caller that
// keeps an iterator past the next Run() or the operator's life takes its own
// reference with AddRef(); it then keeps iterating its own run's values.
//
// Positions in the result records are index coordinates times the voxel size
// h of the input (the x component of its transform's voxel size): the voxel
// centre in model coordinates for a volume whose transform is a pure scaling.
// Translation, rotation and non-uniform scale of the transform play no part.
//
// Failures: Create throws std::invalid_argument "Null ZelVolumeModelImpl." for
// a model without implementation. A model whose grid is not a float grid is
// accepted by Create, and every Run() then returns E_FAIL. A failed run keeps
// the previous iterator. The runs report no progress and cannot be cancelled.
#pragma once

#include "Export.h"
#include "VMIterator.h"
#include "VolumeOperator.h"

#include <host/Math.h>

class ZelVolumeModel;

/// One-sided gradient of the distance field, in index units (neither divided
/// by the voxel size nor normalised: about h long on a signed distance field),
/// at the active voxels whose value lies in [-1.0, 1.0] model units. Per axis
/// it is the difference towards the neighbour with the larger value (the
/// forward difference on a tie).
class VM_API ZelVolumeModelNormals : public ZelVolumeOperator {
public:
    struct Result {
        double position[3] = {0.0, 0.0, 0.0}; ///< x, y, z in model units
        double normal[3] = {0.0, 0.0, 0.0};   ///< gradient as stored, index units
    };

    /// A new operator on iModel's float grid; the caller holds its first
    /// reference. Throws std::invalid_argument for a model without implementation.
    static ZelVolumeModelNormals* Create(const ZelVolumeModel& iModel);

    /// The iterator of the last successful run, without a reference; null
    /// before the first one.
    virtual ZelVMIterator<Result>* GetResults() const = 0;

protected:
    ZelVolumeModelNormals();
    ZelVolumeModelNormals(const ZelVolumeModelNormals& iOther);
    ZelVolumeModelNormals(ZelVolumeModelNormals&& iOther);
    ~ZelVolumeModelNormals() override;
};

/// OpenVDB's Laplacian of the field (second-order central differences), in
/// reciprocal model units, at every active voxel of the input.
class VM_API ZelVolumeModelLaplacian : public ZelVolumeOperator {
public:
    struct Result {
        double position[3] = {0.0, 0.0, 0.0}; ///< x, y, z in model units
        double laplacian = 0.0;               ///< reciprocal model units
    };

    /// A new operator on iModel's float grid; the caller holds its first
    /// reference. Throws std::invalid_argument for a model without implementation.
    static ZelVolumeModelLaplacian* Create(const ZelVolumeModel& iModel);

    /// The iterator of the last successful run, without a reference; null
    /// before the first one.
    virtual ZelVMIterator<Result>* GetResults() const = 0;

protected:
    ZelVolumeModelLaplacian();
    ZelVolumeModelLaplacian(const ZelVolumeModelLaplacian& iOther);
    ZelVolumeModelLaplacian(ZelVolumeModelLaplacian&& iOther);
    ~ZelVolumeModelLaplacian() override;
};

/// Principal curvatures k1 <= k2 (reciprocal model units; positive where the
/// surface bends around the inside) and principal directions (unit vectors
/// along the grid's index axes) of the level set, at the active voxels within
/// one voxel size of the surface that have a usable normal.
class VM_API ZelVolumeModelPrincipalCurvatures : public ZelVolumeOperator {
public:
    struct Result {
        double position[3] = {0.0, 0.0, 0.0}; ///< x, y, z in model units
        double k1 = 0.0;                      ///< the smaller principal curvature
        double k2 = 0.0;                      ///< the larger principal curvature
        ZelMathVector direction1;             ///< first principal direction
        ZelMathVector direction2;             ///< cross(normal, direction1)
    };

    /// A new operator on iModel's float grid; the caller holds its first
    /// reference. Throws std::invalid_argument for a model without implementation.
    static ZelVolumeModelPrincipalCurvatures* Create(const ZelVolumeModel& iModel);

    /// The iterator of the last successful run, without a reference; null
    /// before the first one.
    virtual ZelVMIterator<Result>* GetResults() const = 0;

protected:
    ZelVolumeModelPrincipalCurvatures();
    ZelVolumeModelPrincipalCurvatures(const ZelVolumeModelPrincipalCurvatures& iOther);
    ZelVolumeModelPrincipalCurvatures(ZelVolumeModelPrincipalCurvatures&& iOther);
    ~ZelVolumeModelPrincipalCurvatures() override;
};

extern template class VM_API ZelVMIterator<ZelVolumeModelNormals::Result>;
extern template class VM_API ZelVMIterator<ZelVolumeModelLaplacian::Result>;
extern template class VM_API ZelVMIterator<ZelVolumeModelPrincipalCurvatures::Result>;
