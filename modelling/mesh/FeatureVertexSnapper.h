// Moves mesher vertices onto the sharp features of the surface they came from.
#pragma once

#include <openvdb/openvdb.h>

#include <cstddef>
#include <vector>

/// A voxel cell given by two opposite corners in index space. The second
/// corner differs from the first by +1 or -1 on every axis, so the first need
/// not be the smallest. The visited flags (one per corner, in the numbering of
/// CellCornerIterator) serve the feature-point search and start false.
class CellBox {
public:
    CellBox(const openvdb::Coord& iFirst, const openvdb::Coord& iSecond) : mFirst(iFirst), mSecond(iSecond) {}

    const openvdb::Coord& First() const { return mFirst; }
    const openvdb::Coord& Second() const { return mSecond; }

    /// True when iPoint (world space) lies strictly inside the world box of
    /// the two corners widened by 1e-15 world units on every side. Throws
    /// std::logic_error "Round trip transform failed." when a corner does not
    /// map back to itself through iTransform.
    bool Contains(const openvdb::Vec3d& iPoint, const openvdb::math::Transform& iTransform) const;

    bool visited[8] = {false, false, false, false, false, false, false, false};

private:
    openvdb::Coord mFirst;
    openvdb::Coord mSecond;
};

/// Names the eight corners of a CellBox, with a the first corner, b the second
/// and d = b - a: 0 a, 1 a+(dx,0,0), 2 a+(0,dy,0), 3 a+(0,0,dz), 4 a+(0,dy,dz),
/// 5 a+(dx,dy,0), 6 a+(dx,0,dz), 7 b. The user sets `index` (-1 when made)
/// before reading Corner().
class CellCornerIterator {
public:
    explicit CellCornerIterator(const CellBox& iBox);

    /// The corner at `index`; throws std::logic_error "Index out of range."
    /// outside 0..7.
    openvdb::Coord Corner() const;

    int index = -1;

private:
    const CellBox& mBox;
    openvdb::Coord mExtent;
};

/// The feature-vertex post-pass. For each vertex of the mesher's point list
/// that lies in a voxel active in `mask` (when `useMask`), it gathers Hermite
/// samples (crossing point and gradient) on the edges of the vertex's cell
/// that the iso-surface crosses, reachable from the cell's nearest corner
/// outside the surface, and moves the vertex to openvdb::tools::
/// findFeaturePoint of those samples when that point lies inside the cell.
/// Only positions change; the number and order of the vertices stay.
///
/// Runs on the caller's thread, one vertex after the other, with one cached
/// accessor on the grid and one on the mask. The grid and the mask must not
/// change during the pass.
class FeatureVertexSnapper {
public:
    /// Keeps the address of the points ioPoints holds now (changed in place by
    /// SnapPoints; the list must not be resized before) and shares iGrid, a
    /// level set in world units.
    FeatureVertexSnapper(std::vector<openvdb::Vec3s>& ioPoints, openvdb::FloatGrid::ConstPtr iGrid);
    /// The same for the iCount points at ioPoints, in any container.
    FeatureVertexSnapper(openvdb::Vec3s* ioPoints, std::size_t iCount, openvdb::FloatGrid::ConstPtr iGrid);

    /// The pass over all vertices, in list order. Does nothing while `enabled`
    /// is false, or when `useMask` is true and `mask` is empty or not a bool
    /// grid. The mask is looked up at the grid's index coordinates (its own
    /// transform is ignored). Throws std::logic_error "Voxels aren't uniformly
    /// sized.", "Round trip transform failed." or "voxel does not contain
    /// point."; vertices moved before stay moved.
    void SnapPoints();

    /// Moves ioVertex to the feature point of iCell, searching from the cell's
    /// first corner (which must lie outside the surface), or leaves it.
    void SnapVertex(CellBox& iCell, openvdb::Vec3s& ioVertex);

    /// The Hermite sample of the cell edge iC0-iC1: the world position where
    /// the values cross `isoValue` (linear interpolation) and the gradient
    /// interpolated there (not normalised). Throws std::logic_error "Voxels
    /// aren't uniformly sized." for a transform without uniform scale.
    void SampleEdge(const openvdb::Coord& iC0, const openvdb::Coord& iC1,
                    openvdb::Vec3d& oPosition, openvdb::Vec3d& oNormal);

    bool enabled = false;
    bool useMask = false;
    openvdb::GridBase::Ptr mask;
    double isoValue = 0.0;

private:
    double Value(const openvdb::Coord& iCoord) { return static_cast<double>(mAccessor.getValue(iCoord)); }

    openvdb::Vec3s* mPoints;
    std::size_t mCount;
    openvdb::FloatGrid::ConstPtr mGrid;
    const openvdb::math::Transform& mTransform;
    openvdb::FloatGrid::ConstAccessor mAccessor;
};
