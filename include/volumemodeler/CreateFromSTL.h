// Level set from a binary STL file.
#pragma once

#include "Export.h"
#include "VolumeModel.h"
#include "VolumeOperator.h"

#include <host/UnicodeString.h>

/// Builds a signed narrow-band level set (3 voxels of half width) from a
/// binary STL file. The voxel size is derived from the facets' bounding box:
/// the box's diagonal divided by resolution * sqrt(3), so that a cube of the
/// box's size has about `resolution` voxels along its diagonal. Shared
/// vertices are not merged; facet normals are ignored. A file of 0 facets
/// gives an empty level set of background 3.0 and voxel size 1.
///
/// The file is opened at Create and consumed by the first run; later runs
/// change nothing. A pipe or device is read facet by facet, into storage that
/// grows with what arrives. Run() records E_FAIL and makes no result for a
/// file that could not be opened, is shorter than its facet count promises
/// (for a regular file checked against its length before reading), claims a
/// negative facet count or more facets than can be indexed, holds a vertex
/// that is not finite or lies outside the index range for the derived voxel
/// size (its float index position plus 5 voxels must stay below 2^31 - 4096
/// in magnitude), or when the voxel size is not finite and positive (a
/// resolution of 0, a box of no extent). Reports no progress and cannot be
/// cancelled.
class VM_API ZelVolumeCreateFromSTL : public ZelVolumeOperator {
public:
    /// New operator on the file at iPath (opened for reading here; a failed
    /// open is reported by Run()).
    static ZelVolumeCreateFromSTL* Create(const ZelUnicodeString& iPath);

    ZelVolumeCreateFromSTL();
    ZelVolumeCreateFromSTL(const ZelVolumeCreateFromSTL& iOther);
    ZelVolumeCreateFromSTL(ZelVolumeCreateFromSTL&& iOther);
    ~ZelVolumeCreateFromSTL() override;

    /// Number of voxels along the diagonal of a cube of the box's size. Not
    /// checked here; -1 (not set) gives a mirrored transform of the same size.
    virtual void SetResolution(int iResolution) = 0;
    /// The level set of the successful run, or null; no reference is added.
    virtual ZelVolumeModel* GetResult() const = 0;
};
