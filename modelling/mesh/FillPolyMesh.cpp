#include "modelling/mesh/FillPolyMesh.h"

#include "framework/VolumeProgressCallbackAdapter.h"

#include <host/Exact.h>
#include <host/Mesh.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

int CheckedHostCount(std::int64_t iCount)
{
    if (iCount > std::numeric_limits<int>::max() || iCount < std::numeric_limits<int>::min())
        throw std::length_error("count beyond the 32-bit range");
    return static_cast<int>(iCount);
}

namespace {

/// The merge key of one coordinate: the nearest multiple of the tolerance, or
/// the coordinate itself where that is not finite (a tolerance so small that
/// c / t overflows would otherwise send every point to the same infinite key).
float SnapCoordinate(float iC, double iTolerance)
{
    const double scaled = static_cast<double>(iC) / iTolerance;
    const double snapped = std::floor(scaled + 0.5) * iTolerance;
    if (!std::isfinite(scaled) || !std::isfinite(snapped)) return iC;
    return static_cast<float>(snapped);
}

int Remapped(const std::vector<int>& iRemap, unsigned iIndex)
{
    if (iIndex >= iRemap.size()) throw std::out_of_range("mesher index beyond the points");
    return iRemap[iIndex] + 1;
}

void AddHostTriangle(ZelIPolyMesh& ioMesh, int iV0, int iV1, int iV2)
{
    int id = 0;
    ioMesh.AddTriangle(iV0, iV1, iV2, id);
}

} // namespace

void SplitQuadByNormals(int iA, int iB, int iC, int iD, const openvdb::Vec3s& iPosA, const openvdb::Vec3s& iPosB,
                        const openvdb::Vec3s& iPosC, const openvdb::Vec3s& iPosD, ZelIPolyMesh& ioMesh)
{
    // Normals of the triangles on either side of each diagonal.
    openvdb::Vec3s n1 = (iPosB - iPosA).cross(iPosC - iPosA);
    openvdb::Vec3s n2 = (iPosC - iPosA).cross(iPosD - iPosA);
    openvdb::Vec3s n3 = (iPosB - iPosA).cross(iPosD - iPosA);
    openvdb::Vec3s n4 = (iPosC - iPosB).cross(iPosD - iPosB);
    n1.normalize(1e-7f);
    n2.normalize(1e-7f);
    n3.normalize(1e-7f);
    n4.normalize(1e-7f);
    const float d1 = n2.dot(n1);
    const float d2 = n4.dot(n3);
    if (static_cast<double>(d2) > static_cast<double>(d1)) {
        AddHostTriangle(ioMesh, iA, iB, iD);
        AddHostTriangle(ioMesh, iD, iB, iC);
    } else {
        AddHostTriangle(ioMesh, iA, iB, iC);
        AddHostTriangle(ioMesh, iA, iC, iD);
    }
}

void FillPolyMeshFromVolumeMesh(const MeshBuffers& iBuffers, ZelIPolyMesh& ioMesh,
                                const std::vector<openvdb::Vec4I>& iQuads, double iMergeTolerance,
                                VolumeProgressCallbackAdapter& ioProgress)
{
    const std::vector<openvdb::Vec3s>& points = iBuffers.points;
    const std::vector<openvdb::Vec3I>& triangles = iBuffers.triangles;
    const bool snap = iMergeTolerance > 0.0;

    // Vertices: one per snapped key, at the first point that made it.
    std::vector<int> remap;
    remap.reserve(points.size());
    std::vector<openvdb::Vec3s> positions;
    positions.reserve(points.size());
    {
        ZelMapOfFloatsToInt merged(nullptr);
        // At most one key per point: sized once, the map never rehashes.
        merged.Reserve(points.size());
        std::int64_t vertexCount = 0;
        // Points go in batches: the whole batch is looked up first, so that
        // the cache misses of these independent probes overlap. A key found
        // then was inserted before the batch and keeps its value; any other
        // key is looked up again in point order, after the batch's earlier
        // insertions, so the result is that of one point after the other.
        constexpr std::size_t kBatch = 16;
        float keys[kBatch][3];
        int indices[kBatch];
        bool known[kBatch];
        for (std::size_t first = 0; first < points.size(); first += kBatch) {
            const std::size_t count = std::min(kBatch, points.size() - first);
            for (std::size_t k = 0; k < count; ++k) {
                const openvdb::Vec3s& p = points[first + k];
                float* key = keys[k];
                key[0] = p.x();
                key[1] = p.y();
                key[2] = p.z();
                if (snap)
                    for (int c = 0; c < 3; ++c) key[c] = SnapCoordinate(key[c], iMergeTolerance);
                indices[k] = 0;
                known[k] = merged.Locate(key[0], key[1], key[2], indices[k]) != 0;
            }
            for (std::size_t k = 0; k < count; ++k) {
                const openvdb::Vec3s& p = points[first + k];
                const float* key = keys[k];
                int index = indices[k];
                if (!known[k] && !merged.Locate(key[0], key[1], key[2], index)) {
                    // The vertex number index + 1 must fit the host's int.
                    CheckedHostCount(vertexCount + 1);
                    index = static_cast<int>(vertexCount++);
                    merged.Insert(key[0], key[1], key[2], index);
                    // Triangles refer to vertices by the number the host gives
                    // in order of addition: a vertex the host refuses (a
                    // non-finite point) would shift every later number.
                    int id = 0;
                    if (ioMesh.AddVertex(ZelMathPoint(p.x(), p.y(), p.z()), id) < 0)
                        throw std::invalid_argument("the host mesh refused a mesher point");
                    positions.push_back(p);
                }
                remap.push_back(index);
            }
        }
    }

    if (ioProgress.wasInterrupted(28)) return;

    // Triangles, winding reversed; those that lost a vertex are dropped.
    for (const openvdb::Vec3I& tri : triangles) {
        const int a = Remapped(remap, tri[0]), b = Remapped(remap, tri[2]), c = Remapped(remap, tri[1]);
        if (a == b || b == c || a == c) continue;
        AddHostTriangle(ioMesh, a, b, c);
    }

    if (ioProgress.wasInterrupted(34)) return;

    // Quads, winding reversed.
    for (const openvdb::Vec4I& quad : iQuads) {
        int v[4] = {Remapped(remap, quad[0]), Remapped(remap, quad[3]), Remapped(remap, quad[2]),
                    Remapped(remap, quad[1])};
        if (v[0] == v[2] || v[1] == v[3]) continue; // a diagonal collapsed
        // With both diagonals intact, two distinct vertices means two
        // opposite edges collapsed.
        if ((v[0] == v[1] && v[2] == v[3]) || (v[1] == v[2] && v[3] == v[0])) continue;

        bool added = false;
        for (int attempt = 0; attempt < 4 && !added; ++attempt) {
            if (v[0] == v[1] && v[1] != v[2] && v[2] != v[3] && v[1] != v[3]) {
                AddHostTriangle(ioMesh, v[1], v[2], v[3]);
                added = true;
            } else {
                const int first = v[0];
                v[0] = v[1];
                v[1] = v[2];
                v[2] = v[3];
                v[3] = first;
            }
        }
        if (added) continue;
        // Four distinct vertices (four rotations restored the order).
        SplitQuadByNormals(v[0], v[1], v[2], v[3], positions[static_cast<std::size_t>(v[0]) - 1],
                           positions[static_cast<std::size_t>(v[1]) - 1], positions[static_cast<std::size_t>(v[2]) - 1],
                           positions[static_cast<std::size_t>(v[3]) - 1], ioMesh);
    }
}
