// The one implementation behind both volume-to-mesh operator classes.
#pragma once

#include <volumemodeler/ConvertToMesh.h>

#include "modelling/mesh/MeshNeighborhood.h"

#include <host/Body.h>
#include <host/Mesh.h>
#include <host/RefCounted.h>

#include <openvdb/openvdb.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class ZelVolumeModelConvertToMeshImpl final : public ZelVolumeModelConvertToMeshDev {
public:
    /// iGrid: the input model's float grid, shared; may be empty (every run
    /// then fails).
    explicit ZelVolumeModelConvertToMeshImpl(openvdb::FloatGrid::ConstPtr iGrid);
    ~ZelVolumeModelConvertToMeshImpl() override;

    void SetAdaptivity(double iAdaptivity) override;
    double GetAdaptivity() const override;
    void SetIsoValue(double iIsoValue) override;
    double GetIsoValue() const override;
    ZelPolyBody* GetResult() const override;

    void SetSnapToFeaturePoints(bool iSnap) override;
    void SetAdaptivityMask(const ZelVolumeModel& iMask) override;
    void SetAdaptivityMask(ZelVolumeModel& iMask) override;
    void SetSurfaceMask(const ZelVolumeModel& iMask) override;
    void SetMergeTolerance(double iTolerance) override;
    void SetMeshType(MeshType iType) override;

    /// Labels the triangles of the operator's mesh by connected component
    /// (triangles sharing an edge belong together) and replaces the result
    /// body by a new body with one face per component: the mesh itself for a
    /// single component, one sub-mesh per component otherwise, in the order
    /// of each component's smallest triangle number. Neighbours come from the
    /// neighbourhood when the operator holds one, else from the host mesh.
    /// Checks progress every hundredth triangle (65 to 100 percent). Records
    /// E_FAIL (and keeps the previous body) when there is no mesh or the host
    /// asks to stop; throws std::logic_error without neighbourhood on a mesh
    /// that is not a general host mesh.
    void BuildBodyFromComponents();

    /// The status recorded so far, read without running the operator again.
    HRESULT GetStatus() const noexcept { return GetHResult(); }

    /// The host mesh of the last run that created one (empty before).
    const ZelTevSharedPtr<ZelIPolyMesh>& GetMesh() const { return mMesh; }
    void SetMesh(ZelTevSharedPtr<ZelIPolyMesh> iMesh) { mMesh = std::move(iMesh); }
    /// The neighbourhood of the current mesh (empty for a general host mesh).
    const ZelTevSharedPtr<FastAccessMeshNeighborhood>& GetNeighborhood() const { return mNeighborhood; }
    void SetNeighborhood(ZelTevSharedPtr<FastAccessMeshNeighborhood> iNeighborhood)
    {
        mNeighborhood = std::move(iNeighborhood);
    }

protected:
    /// Meshes the input grid, optionally snaps to feature points, fills a new
    /// host mesh, builds its neighbourhood (compact meshes), repairs folded
    /// facets (adaptivity above 1e-10) and builds the body.
    void RunImpl() override;

private:
    /// The feature-vertex post-pass on the mesher's points, under the
    /// adaptivity mask or else the feature mask of curvature above 1.0.
    void SnapFeaturePoints(openvdb::Vec3s* ioPoints, std::size_t iCount) const;
    /// A new empty host mesh of the chosen kind (a compact one sized for the
    /// mesher output); throws std::logic_error "unknown enum value" for
    /// another kind. May be empty when the host hands out no mesh.
    ZelTevSharedPtr<ZelIPolyMesh> NewHostMesh(std::int64_t iNbPoints, std::int64_t iNbTriangles,
                                              std::int64_t iNbQuads) const;

    // Members are destroyed in reverse order: neighbourhood, surface mask,
    // adaptivity mask, body, mesh, input grid.
    MeshType mMeshType;
    openvdb::FloatGrid::ConstPtr mInputGrid;
    double mAdaptivity;
    double mIsoValue;
    ZelTevSharedPtr<ZelIPolyMesh> mMesh;
    ZelTevSharedPtr<ZelPolyBody> mBody;
    bool mSnapToFeaturePoints;
    openvdb::BoolGrid::Ptr mAdaptivityMask;
    openvdb::BoolGrid::Ptr mSurfaceMask;
    double mMergeTolerance;
    ZelTevSharedPtr<FastAccessMeshNeighborhood> mNeighborhood;
};
