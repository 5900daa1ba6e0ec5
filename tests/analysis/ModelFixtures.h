// Volume models for the shape-analysis tests.
#pragma once

#include <volumemodeler/VolumeModel.h>

#include "framework/VolumeModelImpl.h"

#include <host/Mesh.h>

#include <openvdb/openvdb.h>
#include <openvdb/tools/SignedFloodFill.h>

#include <algorithm>
#include <cmath>

/// A host-side model that hands out the library model it wraps, or no
/// implementation at all while iMissing is set.
class SwitchableModel : public ZelVolumeModel {
public:
    explicit SwitchableModel(openvdb::GridBase::Ptr iGrid) : mInner(new ZelVolumeModelImpl(iGrid)) {}
    ~SwitchableModel() override { mInner->Release(); }

    ZelVolumeModel* Clone() const override { return mInner->Clone(); }
    const ZelVolumeModelImpl* GetImpl() const override { return missing ? nullptr : mInner; }
    ZelVolumeModelImpl* GetImpl() override { return missing ? nullptr : mInner; }

    bool missing = false;

private:
    ZelVolumeModelImpl* mInner;
};

/// Releases a counted object at scope exit.
template <typename T> struct Owned {
    T* p;
    explicit Owned(T* iP) : p(iP) {}
    Owned(const Owned&) = delete;
    ~Owned()
    {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    T& operator*() const { return *p; }
};

/// The exact signed distance to the axis-aligned box with corners -iHalf and
/// +iHalf (model units), as a level set of voxel size iVoxel holding the
/// voxels within 3 voxels of the surface (background 3 voxels, negative inside).
inline openvdb::FloatGrid::Ptr BoxLevelSet(const openvdb::Vec3d& iHalf, double iVoxel)
{
    const float band = static_cast<float>(3.0 * iVoxel);
    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(band);
    grid->setTransform(openvdb::math::Transform::createLinearTransform(iVoxel));
    grid->setGridClass(openvdb::GRID_LEVEL_SET);
    openvdb::FloatGrid::Accessor acc = grid->getAccessor();
    const openvdb::Coord hi(static_cast<int>(std::ceil(iHalf.x() / iVoxel)) + 4,
                            static_cast<int>(std::ceil(iHalf.y() / iVoxel)) + 4,
                            static_cast<int>(std::ceil(iHalf.z() / iVoxel)) + 4);
    for (int i = -hi.x(); i <= hi.x(); ++i)
        for (int j = -hi.y(); j <= hi.y(); ++j)
            for (int k = -hi.z(); k <= hi.z(); ++k) {
                const openvdb::Vec3d q(std::abs(i * iVoxel) - iHalf.x(), std::abs(j * iVoxel) - iHalf.y(),
                                       std::abs(k * iVoxel) - iHalf.z());
                const openvdb::Vec3d outside(std::max(q.x(), 0.0), std::max(q.y(), 0.0), std::max(q.z(), 0.0));
                const double d = outside.length() + std::min(std::max(q.x(), std::max(q.y(), q.z())), 0.0);
                if (std::abs(d) <= 1.0001 * band) acc.setValue(openvdb::Coord(i, j, k), static_cast<float>(d));
            }
    openvdb::tools::signedFloodFill(grid->tree());
    return grid;
}

/// A closed host mesh of the cube [-iHalf, iHalf]^3, its faces turned
/// outwards. Vertices 1..8 are the corners (vertex 1 + x + 2y + 4z at
/// ((2x - 1) iHalf, (2y - 1) iHalf, (2z - 1) iHalf)); with iFaceCentres each
/// face is fanned around a centre vertex of its own (vertices 9..14), else it
/// is two triangles.
inline ZelTevSharedPtr<ZelPolyCompactMesh> CubeMesh(double iHalf, bool iFaceCentres)
{
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = ZelPolyCompactMesh::New(14, 24, 1, 0);
    int id = 0;
    for (int c = 0; c < 8; ++c) {
        mesh->AddVertex(
            ZelMathPoint((c & 1 ? 1 : -1) * iHalf, (c & 2 ? 1 : -1) * iHalf, (c & 4 ? 1 : -1) * iHalf), id);
    }
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (int side = 0; side < 2; ++side) {
            // The face's corners counter-clockwise seen from outside.
            int ring[4];
            const int uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int k = 0; k < 4; ++k) {
                const int* q = uv[side ? k : 3 - k];
                ring[k] = 1 + ((side << axis) | (q[0] << u) | (q[1] << v));
            }
            if (iFaceCentres) {
                double centre[3] = {0, 0, 0};
                centre[axis] = side ? iHalf : -iHalf;
                int mid = 0;
                mesh->AddVertex(ZelMathPoint(centre[0], centre[1], centre[2]), mid);
                for (int k = 0; k < 4; ++k)
                    mesh->AddTriangle(mid, ring[k], ring[(k + 1) % 4], id);
            } else {
                mesh->AddTriangle(ring[0], ring[1], ring[2], id);
                mesh->AddTriangle(ring[0], ring[2], ring[3], id);
            }
        }
    }
    return mesh;
}
