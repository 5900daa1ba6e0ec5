#include "modelling/mesh/MeshBuffers.h"

#include <openvdb/math/Transform.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

void RequirePointsInIndexRange(const std::vector<openvdb::Vec3s>& iPoints,
                               const openvdb::math::Transform& iTransform, double iBandWidth)
{
    // Room for the band and for the cells around each triangle's bounds that
    // the voxelizer visits.
    const double margin = std::max(iBandWidth, 0.0) + 2.0;
    const double limit = static_cast<double>(std::numeric_limits<std::int32_t>::max()) - margin;
    for (const openvdb::Vec3s& p : iPoints) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            throw std::invalid_argument("Point with a coordinate that is not finite.");
        const openvdb::Vec3d index = iTransform.worldToIndex(openvdb::Vec3d(p));
        for (int axis = 0; axis < 3; ++axis) {
            if (!(std::abs(index[axis]) < limit))
                throw std::invalid_argument("Point outside the index range of the voxel size.");
        }
    }
}
