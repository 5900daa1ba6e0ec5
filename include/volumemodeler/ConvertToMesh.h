// Volume to mesh: a float level set turned into a host body over a new host mesh.
#pragma once

#include "Export.h"
#include "VolumeOperator.h"

class ZelPolyBody;
class ZelVolumeModel;

/// Extracts the iso-surface of a float level-set model with OpenVDB's mesher,
/// fills a new host mesh with merged vertices, repairs folded facets when the
/// mesher was adaptive, and builds a host body with one face per connected
/// component of that mesh.
///
/// Run() fails with E_FAIL when the model holds no float grid, when the host
/// hands out no mesh, when the host asks to stop, or on any OpenVDB error; the
/// body of an earlier run then stays the result.
class VM_API ZelVolumeModelConvertToMesh : public ZelVolumeOperator {
public:
    /// A new operator on iModel's float grid (shared, not copied; the model
    /// itself may be released afterwards). Throws std::invalid_argument
    /// "Null ZelVolumeModelImpl." for a model without implementation. A model
    /// holding no float grid gives an operator whose every run fails.
    static ZelVolumeModelConvertToMesh* Create(const ZelVolumeModel& iModel);

    ZelVolumeModelConvertToMesh();
    /// Copies the base (a progress record of its own, the HRESULT).
    ZelVolumeModelConvertToMesh(const ZelVolumeModelConvertToMesh& iOther);
    /// Same as the copy; the source is unchanged.
    ZelVolumeModelConvertToMesh(ZelVolumeModelConvertToMesh&& iOther);
    ~ZelVolumeModelConvertToMesh() override;

    /// Mesher adaptivity: 0 (the default) keeps every voxel-sized polygon,
    /// larger values merge polygons in flat regions. Above 1e-10 the run also
    /// repairs folded facets.
    virtual void SetAdaptivity(double iAdaptivity) = 0;
    virtual double GetAdaptivity() const = 0;
    /// Iso-value of the surface, in the grid's value units (0 by default).
    virtual void SetIsoValue(double iIsoValue) = 0;
    /// The stored iso-value times the x voxel size of the input grid (equal
    /// to the value set only for a voxel size of 1); the stored value itself
    /// when the model held no float grid.
    virtual double GetIsoValue() const = 0;
    /// The body of the last run that completed, or null. No reference is
    /// added: it stays valid while the operator holds it (until a later run
    /// replaces it or the operator is destroyed).
    virtual ZelPolyBody* GetResult() const = 0;
};

/// The volume-to-mesh operator with its development settings: feature
/// snapping, adaptivity and surface masks, merge tolerance and mesh kind.
class VM_API ZelVolumeModelConvertToMeshDev : public ZelVolumeModelConvertToMesh {
public:
    /// Kind of host mesh the run creates.
    enum MeshType : int {
        compact_mesh = 0, ///< a compact host mesh (with the library's own neighbourhood)
        mesh_impl = 1     ///< a general host mesh
    };

    /// As ZelVolumeModelConvertToMesh::Create; the same implementation.
    static ZelVolumeModelConvertToMeshDev* Create(const ZelVolumeModel& iModel);

    ZelVolumeModelConvertToMeshDev();
    ZelVolumeModelConvertToMeshDev(const ZelVolumeModelConvertToMeshDev& iOther);
    ZelVolumeModelConvertToMeshDev(ZelVolumeModelConvertToMeshDev&& iOther);
    ~ZelVolumeModelConvertToMeshDev() override;

    /// Moves mesher points onto sharp features before the host mesh is filled.
    virtual void SetSnapToFeaturePoints(bool iSnap) = 0;
    /// Shares iMask's bool grid as the adaptivity mask (and the mask of the
    /// feature snapping); a model holding no bool grid clears the mask.
    /// Throws std::invalid_argument "Null ZelVolumeModelImpl." for a model
    /// without implementation, leaving the mask unchanged.
    virtual void SetAdaptivityMask(const ZelVolumeModel& iMask) = 0;
    /// Same as the const form.
    virtual void SetAdaptivityMask(ZelVolumeModel& iMask) = 0;
    /// Shares iMask's bool grid as the mesher's surface mask; same rules as
    /// SetAdaptivityMask.
    virtual void SetSurfaceMask(const ZelVolumeModel& iMask) = 0;
    /// Snapping step, in model units, for merging mesher points into one host
    /// vertex (1e-6 by default); 0, a negative value or NaN merges only equal
    /// points.
    virtual void SetMergeTolerance(double iTolerance) = 0;
    /// Kind of host mesh; a value other than compact_mesh and mesh_impl makes
    /// every run fail.
    virtual void SetMeshType(MeshType iType) = 0;
};
