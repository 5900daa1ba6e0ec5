// Point index grids for the VDB import's tests, built by OpenVDB from point
// positions in index space (voxel size 1).
#pragma once

#include <openvdb/openvdb.h>
#include <openvdb/tools/PointIndexGrid.h>

#include <vector>

/// The point list OpenVDB's point index builder reads.
struct TestPointList {
    using PosType = openvdb::Vec3R;
    std::vector<openvdb::Vec3R> positions;
    std::size_t size() const { return positions.size(); }
    void getPos(std::size_t iN, openvdb::Vec3R& oPosition) const { oPosition = positions[iN]; }
};

/// A point index grid of iPositions, named iName.
inline openvdb::tools::PointIndexGrid::Ptr MakePointIndexGrid(const std::vector<openvdb::Vec3R>& iPositions,
                                                              const char* iName)
{
    const openvdb::math::Transform::Ptr transform = openvdb::math::Transform::createLinearTransform(1.0);
    auto grid = openvdb::tools::createPointIndexGrid<openvdb::tools::PointIndexGrid>(TestPointList{iPositions},
                                                                                     *transform);
    grid->setName(iName);
    return grid;
}
