/*
 * Finds flat patches of a level set and gives each a Boolean mask. A parallel filter first copies
 * the curvature records of flat, unclaimed voxels to a temporary grid; serial code then groups
 * these by normal and cuts each group into slabs. The class grid links successive calls: the
 * filter reads it, and cutting marks the voxels of accepted slabs in it. That writing starts only
 * after the filter has finished, so the workers never see it change.
 */
#include "analysis/PlanarRegions.h"

#include "analysis/CurvatureEngine.h"

#include <openvdb/tools/ValueTransformer.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

/// Keeps the records of unclaimed flat voxels near the surface. Shared by all
/// workers: it is never written after construction, and every call reads the
/// grids through accessors of its own.
struct CurvatureFilter {
    double curvatureTolerance;
    const openvdb::FloatGrid* classGrid;
    const openvdb::FloatGrid* inputGrid;
    float band; // in the input's value units (model units)

    template <typename IterT, typename AccessorT> void operator()(const IterT& iIter, AccessorT& ioOut) const
    {
        // A tile stands for many voxels but has one record, so it cannot count as a single flat
        // voxel.
        if (!iIter.isVoxelValue()) return;
        const PrincipalCurvatureData& record = *iIter;
        const openvdb::Coord p = iIter.getCoord();

        FloatReadAccessor classAcc(classGrid->tree());
        FloatReadAccessor inputAcc(inputGrid->tree());
        // The background 1.0 gives 0 and passes the test below; a claimed voxel holds 0.0, gives 1
        // and is rejected.
        const float claimed = 1.0f - classAcc.getValue(p);
        const float phi = inputAcc.getValue(p);
        if (std::fabs(phi) > band) return;
        if (!(0.1 > static_cast<double>(claimed))) return;
        const double k1 = static_cast<double>(std::fabs(record.k1));
        const double k2 = static_cast<double>(std::fabs(record.k2));
        // The negated form also rejects NaN curvatures, for which both comparisons are false. With
        // tolerance 0.1, k1 = 0.05 and k2 = -0.2 fail because of k2.
        if (!(curvatureTolerance > k1 && curvatureTolerance > k2)) return;
        ioOut.setValueOn(p, record);
    }
};

/// Cuts one direction group into slabs and turns each large slab into a mask.
void CutGroup(const openvdb::Vec3f& iDirection, const std::vector<openvdb::Coord>& iMembers,
              const openvdb::FloatGrid& iInput, openvdb::FloatGrid& ioClass,
              const PlanarRegionSettings& iSettings, std::vector<openvdb::GridBase::Ptr>& ioMasks)
{
    const std::int32_t n = static_cast<std::int32_t>(iMembers.size());
    if (!(n >= iSettings.minVoxelCount)) return;

    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (const openvdb::Coord& p : iMembers) {
        sx += p.x();
        sy += p.y();
        sz += p.z();
    }
    // A group is opened with a voxel, so n is at least 1 here even when the minimum count is zero.
    const double cx = sx / double(n), cy = sy / double(n), cz = sz / double(n);
    const double dx = iDirection.x(), dy = iDirection.y(), dz = iDirection.z();

    std::vector<double> offsets(iMembers.size());
    for (std::size_t i = 0; i < iMembers.size(); ++i) {
        const openvdb::Coord& p = iMembers[i];
        // Signed distance from the centroid along the direction. For direction (0, 0, 1) and z
        // values 4, 5 and 9, cz is 6 and the offsets are -2, -1 and 3. Only differences matter to
        // the slabs, so the centroid merely keeps the numbers small.
        offsets[i] = (p.y() - cy) * dy + (p.x() - cx) * dx + (p.z() - cz) * dz;
    }
    std::vector<std::int32_t> order(iMembers.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices, so that each offset can still be traced to its voxel in iMembers.
    std::sort(order.begin(), order.end(),
              [&offsets](std::int32_t a, std::int32_t b) { return offsets[a] < offsets[b]; });

    std::vector<double> sorted(order.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        sorted[k] = offsets[order[k]];
    const std::vector<std::int32_t> bounds = SlabBoundaries(sorted, iSettings.slabThickness);

    openvdb::FloatGrid::Accessor classAcc = ioClass.getAccessor();
    std::int32_t first = 0;
    for (const std::int32_t end : bounds) {
        // Voxels of a smaller slab get no mask and stay unclaimed, so a later call can still use
        // them.
        if (end - first >= iSettings.minVoxelCount) {
            openvdb::BoolGrid::Ptr mask = openvdb::BoolGrid::create(false);
            openvdb::BoolGrid::Accessor maskAcc = mask->getAccessor();
            for (std::int32_t k = first; k < end; ++k) {
                const openvdb::Coord& p = iMembers[order[k]];
                maskAcc.setValueOn(p, true);
                classAcc.setValueOn(p, 0.0f);
            }
            // A copy, so that the mask does not share its transform with the input grid.
            mask->setTransform(iInput.transform().copy());
            ioMasks.push_back(mask);
        }
        // Moves on for rejected slabs too; otherwise their voxels would be counted in the next
        // slab.
        first = end;
    }
}

} // namespace

void NormalGroups::Add(const openvdb::Coord& iVoxel, const openvdb::Vec3f& iNormal, double iAngleTolerance)
{
    // The first match wins, not the closest, so grouping depends on the order in which voxels are
    // added.
    for (std::size_t j = 0; j < directions.size(); ++j) {
        const openvdb::Vec3f& d = directions[j];
        const float dot = (iNormal.x() * d.x() + iNormal.y() * d.y()) + iNormal.z() * d.z();
        // For unit vectors this is the distance between their tips: a dot product of 0.995 gives
        // sqrt(0.01) = 0.1. The inner fabs makes opposite normals equal; the outer one keeps the
        // root real when rounding lifts the dot product above 1.
        const double chord = std::sqrt(std::fabs(2.0 * (1.0 - static_cast<double>(std::fabs(dot)))));
        if (iAngleTolerance > chord) {
            members[j].push_back(iVoxel);
            return;
        }
    }
    // Both vectors grow together, since index j must name the same group in each.
    directions.push_back(iNormal);
    members.push_back({iVoxel});
}

std::vector<std::int32_t> SlabBoundaries(const std::vector<double>& iSortedOffsets, std::int32_t iThickness)
{
    std::vector<std::int32_t> bounds;
    if (iSortedOffsets.empty()) return bounds;
    const std::int32_t n = static_cast<std::int32_t>(iSortedOffsets.size());
    const double thickness = static_cast<double>(iThickness);
    double start = iSortedOffsets[0];
    for (std::int32_t k = 1; k < n; ++k) {
        // Measured from the slab's first offset, not the previous one, so closely spaced offsets
        // cannot chain into a thick slab. Offsets 0, 0.6, 1.2 and 1.8 with thickness 1 give the
        // bounds 2 and 4.
        if (std::fabs(iSortedOffsets[k] - start) > thickness) {
            bounds.push_back(k);
            start = iSortedOffsets[k];
        }
    }
    bounds.push_back(n);
    return bounds;
}

void DetectPlanarRegions(const PrincipalCurvatureGrid& iCurvature, const openvdb::FloatGrid& iInput,
                         openvdb::FloatGrid& ioClass, const PlanarRegionSettings& iSettings,
                         std::vector<openvdb::GridBase::Ptr>& ioMasks)
{
    // 1. Filter, in parallel.
    PrincipalCurvatureGrid filtered(PrincipalCurvatureData{});
    const CurvatureFilter filter{iSettings.curvatureTolerance, &ioClass, &iInput, 0.5f};
    openvdb::tools::transformValues(iCurvature.tree().cbeginValueOn(), filtered, filter,
                                    /*threaded=*/true, /*shareOp=*/true, openvdb::MERGE_ACTIVE_STATES);

    // 2. Group by normal direction, in value-iteration order.
    NormalGroups groups;
    // Iteration follows the tree's layout, not the timing of the workers, so the grouping is
    // repeatable.
    for (auto it = filtered.tree().cbeginValueOn(); it; ++it) {
        groups.Add(it.getCoord(), it->normal, iSettings.angleTolerance);
    }

    // 3. Cut each large group into slabs.
    for (std::size_t j = 0; j < groups.directions.size(); ++j) {
        // Masks are appended in order of group creation and, within a group, by ascending offset.
        CutGroup(groups.directions[j], groups.members[j], iInput, ioClass, iSettings, ioMasks);
    }
}
