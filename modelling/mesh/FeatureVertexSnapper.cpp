/*
 * Replaces mesh vertices in place with points fitted to the surface crossings of their grid cells.
 * SnapPoints finds the cell around a vertex and the corner to search from, SnapVertex spreads from
 * that corner along the cell's edges, and SampleEdge turns a crossed edge into a position and a
 * gradient for the fit. The starting corner is handed over only as the first corner of a reordered
 * CellBox, so the corner numbering ties these steps together. Grid reads share one caching
 * accessor, so an instance must not be used by two threads at once.
 */
#include "modelling/mesh/FeatureVertexSnapper.h"

#include <openvdb/math/Operators.h>
#include <openvdb/tools/VolumeToMesh.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <limits>
#include <stdexcept>

bool CellBox::Contains(const openvdb::Vec3d& iPoint, const openvdb::math::Transform& iTransform) const
{
    const openvdb::Vec3d wa = iTransform.indexToWorld(mFirst);
    const openvdb::Vec3d wb = iTransform.indexToWorld(mSecond);
    // The cell-centred lookup rounds to the nearest index, so a corner that comes back as
    // 2.9999999 still matches 3.
    if (iTransform.worldToIndexCellCentered(wa) != mFirst || iTransform.worldToIndexCellCentered(wb) != mSecond)
        throw std::logic_error("Round trip transform failed.");
    const double tol = 1e-15;
    for (int a = 0; a < 3; ++a) {
        // The second corner may be the lower one on an axis, so the bounds are sorted per axis.
        const double lo = std::min(wa[a], wb[a]);
        const double hi = std::max(wa[a], wb[a]);
        if (!(lo - tol < iPoint[a] && iPoint[a] < hi + tol)) return false;
    }
    return true;
}

// Keeps a reference to iBox, which must outlive the iterator.
CellCornerIterator::CellCornerIterator(const CellBox& iBox)
    : mBox(iBox), mExtent(iBox.Second() - iBox.First())
{
}

// Extents carry a sign: for corners (3,5,7) and (4,4,8) the extent is (1,-1,1), and index 2 gives
// (3,4,7).
openvdb::Coord CellCornerIterator::Corner() const
{
    const openvdb::Coord& a = mBox.First();
    const int dx = mExtent.x(), dy = mExtent.y(), dz = mExtent.z();
    switch (index) {
    case 0: return a;
    case 1: return a + openvdb::Coord(dx, 0, 0);
    case 2: return a + openvdb::Coord(0, dy, 0);
    case 3: return a + openvdb::Coord(0, 0, dz);
    case 4: return a + openvdb::Coord(0, dy, dz);
    case 5: return a + openvdb::Coord(dx, dy, 0);
    case 6: return a + openvdb::Coord(dx, 0, dz);
    case 7: return mBox.Second();
    default: throw std::logic_error("Index out of range.");
    }
}

FeatureVertexSnapper::FeatureVertexSnapper(std::vector<openvdb::Vec3s>& ioPoints,
                                           openvdb::FloatGrid::ConstPtr iGrid)
    : FeatureVertexSnapper(ioPoints.data(), ioPoints.size(), std::move(iGrid))
{
}

// iGrid must not be null. The transform reference and the accessor are taken from mGrid, not from
// the moved-from argument, so mGrid has to stay declared before them.
FeatureVertexSnapper::FeatureVertexSnapper(openvdb::Vec3s* ioPoints, std::size_t iCount,
                                           openvdb::FloatGrid::ConstPtr iGrid)
    : mPoints(ioPoints), mCount(iCount), mGrid(std::move(iGrid)), mTransform(mGrid->transform()), mAccessor(mGrid->getConstAccessor())
{
}

void FeatureVertexSnapper::SnapPoints()
{
    if (!enabled) return;

    // The mask is read only when it is asked for, and only when it exists:
    // no accessor is ever built on a missing tree.
    openvdb::BoolGrid::ConstPtr boolMask;
    if (useMask) {
        boolMask = openvdb::gridConstPtrCast<openvdb::BoolGrid>(mask);
        if (!boolMask) return;
    }
    std::unique_ptr<openvdb::BoolGrid::ConstAccessor> maskAccessor;
    if (boolMask) maskAccessor.reset(new openvdb::BoolGrid::ConstAccessor(boolMask->getConstAccessor()));

    for (openvdb::Vec3s* it = mPoints; it != mPoints + mCount; ++it) {
        openvdb::Vec3s& p = *it;
        const openvdb::Vec3d pw(p);
        // Rounds down to the cell's lowest index corner: index position 2.7 gives 2, and -0.3
        // gives -1. The mask is tested at that corner alone.
        const openvdb::Coord ijk = mTransform.worldToIndexNodeCentered(pw);
        if (maskAccessor && !maskAccessor->isValueOn(ijk)) continue;

        const openvdb::Coord ijkFar = ijk.offsetBy(1);
        CellBox cell(ijk, ijkFar);
        if (!cell.Contains(pw, mTransform)) continue;

        // The nearest corner outside the surface; the first in corner order
        // wins a tie.
        double best = std::numeric_limits<double>::max();
        openvdb::Coord chosen;
        CellCornerIterator corners(cell);
        for (corners.index = 0; corners.index < 8; ++corners.index) {
            const openvdb::Coord c = corners.Corner();
            const openvdb::Vec3d w = mTransform.indexToWorld(c);
            const float dx = static_cast<float>(w.x()) - p.x();
            const float dy = static_cast<float>(w.y()) - p.y();
            const float dz = static_cast<float>(w.z()) - p.z();
            // The sum is rounded in float, which decides what counts as a tie; changing its order
            // or precision can change the chosen corner.
            const float d2f = (dy * dy + dx * dx) + dz * dz;
            const double d2 = static_cast<double>(d2f);
            if (best > d2 && Value(c) > isoValue) {
                best = d2;
                chosen = c;
            }
        }
        // No corner lies above the iso value, so chosen was never set and the vertex stays.
        if (best == std::numeric_limits<double>::max()) continue;

        // Flips every axis of chosen within the same cell: with ijk (2,0,0) and chosen (3,0,1),
        // opposite is (2,1,0).
        openvdb::Coord opposite;
        for (int a = 0; a < 3; ++a) opposite[a] = (chosen[a] == ijk[a]) ? ijk[a] + 1 : ijk[a];
        CellBox search(chosen, opposite);
        if (!search.Contains(pw, mTransform)) throw std::logic_error("voxel does not contain point.");
        SnapVertex(search, p);
    }
}

// The visited flags stay set afterwards, so each call needs a fresh CellBox.
void FeatureVertexSnapper::SnapVertex(CellBox& iCell, openvdb::Vec3s& ioVertex)
{
    CellCornerIterator corner(iCell);
    openvdb::Coord coords[8];
    for (corner.index = 0; corner.index < 8; ++corner.index) coords[corner.index] = corner.Corner();
    // Corners differ by 0 or 1 per axis, so a summed difference of 1 means a shared edge: 0 and 1
    // are joined, 0 and 4 are not.
    auto edgeJoined = [&](int i, int j) {
        const openvdb::Coord d = coords[i] - coords[j];
        return std::abs(d.x()) + std::abs(d.y()) + std::abs(d.z()) == 1;
    };

    std::deque<int> queue{0};
    iCell.visited[0] = true;
    std::vector<openvdb::Vec3d> positions, normals;
    while (!queue.empty()) {
        const int c = queue.front();
        queue.pop_front();
        const double fc = Value(coords[c]);
        for (int n = 0; n < 8; ++n) {
            if (!edgeJoined(c, n) || iCell.visited[n]) continue;
            const double fn = Value(coords[n]);
            // A corner exactly at isoValue counts as being on either side, so only strictly
            // crossed edges reach SampleEdge.
            if ((isoValue >= fc && isoValue >= fn) || (fc >= isoValue && fn >= isoValue)) {
                // No crossing: the corner belongs to the same side.
                iCell.visited[n] = true;
                queue.push_back(n);
            } else {
                // The far corner is not marked visited, because other edges leading to it carry
                // crossings of their own.
                openvdb::Vec3d position, normal;
                SampleEdge(coords[c], coords[n], position, normal);
                positions.push_back(position);
                normals.push_back(normal);
            }
        }
    }

    const openvdb::Vec3d f = openvdb::tools::findFeaturePoint(positions, normals);
    // The fitted point can fall outside the cell when the sampled planes are nearly parallel; the
    // vertex then keeps its position.
    if (iCell.Contains(f, mTransform)) ioVertex = openvdb::Vec3s(f);
}

void FeatureVertexSnapper::SampleEdge(const openvdb::Coord& iC0, const openvdb::Coord& iC1,
                                      openvdb::Vec3d& oPosition, openvdb::Vec3d& oNormal)
{
    // The map below takes its spacing from the x axis alone, which holds only for uniform voxels.
    if (!mTransform.hasUniformScale()) throw std::logic_error("Voxels aren't uniformly sized.");
    const openvdb::math::UniformScaleMap map(mTransform.voxelSize()[0]);

    const openvdb::Vec3d w0 = mTransform.indexToWorld(iC0);
    const openvdb::Vec3d w1 = mTransform.indexToWorld(iC1);
    const double f0 = Value(iC0), f1 = Value(iC1), iso = isoValue;

    // Stays -1 unless the values lie strictly on both sides of iso, so callers must pass a crossed
    // edge. With iso 0, f0 = -1 and f1 = 3 give 0.75, a quarter of the way from iC0; swapped
    // values give 0.25, the same point.
    double t = -1.0; // weight of iC0
    if (iso > f0 && f1 > iso) t = 1.0 - (iso - f0) / (f1 - f0);
    else if (f0 > iso && iso > f1) t = (iso - f1) / (f0 - f1);

    using Grad = openvdb::math::Gradient<openvdb::math::UniformScaleMap, openvdb::math::CD_2ND>;
    // Central differences also read neighbours outside the cell: with voxel size 0.5, neighbours
    // 0.2 and 1.2 give a slope of 1.
    const openvdb::Vec3d g0(Grad::result(map, mAccessor, iC0));
    const openvdb::Vec3d g1(Grad::result(map, mAccessor, iC1));

    oPosition = t * w0 + (1.0 - t) * w1;
    oNormal = t * g0 + (1.0 - t) * g1;
}
