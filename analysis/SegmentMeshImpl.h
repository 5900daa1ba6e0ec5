// The segment-mesh operator's implementation.
#pragma once

#include <volumemodeler/SegmentMesh.h>

#include <host/Mesh.h>
#include <host/Tevnull.h>

#include <openvdb/openvdb.h>

#include <vector>

/// Holds a reference on the mesh and the voxel size, given or estimated once.
class ZelVolumeSegmentMeshImpl final : public ZelVolumeSegmentMesh {
public:
    // An iVoxelSize of zero or less asks for an estimate on the first run.
    ZelVolumeSegmentMeshImpl(ZelIPolyMesh& iMesh, double iVoxelSize) : mMesh(&iMesh), mVoxelSize(iVoxelSize)
    {
        // Keeps the mesh alive until the destructor releases it, since a run reads it long after
        // construction.
        mMesh->AddRef();
    }
    ~ZelVolumeSegmentMeshImpl() override
    {
        for (ZelVolumeModel* model : mResults) {
            if (model) model->Release();
        }
        if (mMesh) mMesh->Release();
    }

    int GetResultCount() override { return static_cast<int>(mResults.size()); }
    ZelVolumeModel* GetResult(int iIndex) override
    {
        if (iIndex < 0 || iIndex >= GetResultCount()) {
            ZelTevnull();
            return nullptr;
        }
        // The pointer is lent without adding a reference; the destructor releases it.
        return mResults[static_cast<std::size_t>(iIndex)];
    }

    double GetVoxelSize() const noexcept { return mVoxelSize; }

protected:
    void RunImpl() override
    {
        EstimateSegmentVoxelSize();
        // Without a positive voxel size, neither the conversion nor the threshold of the mask step
        // would be meaningful.
        if (Failed()) return;
        ComputeSegmentMask(); // the mask is not kept
    }

private:
    void EstimateSegmentVoxelSize();
    openvdb::BoolGrid::Ptr ComputeSegmentMask();

    ZelIPolyMesh* mMesh;
    // Keeps the value given to the constructor until an estimate succeeds.
    double mVoxelSize;
    std::vector<ZelVolumeModel*> mResults;
};
