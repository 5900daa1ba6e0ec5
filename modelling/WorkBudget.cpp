#include "modelling/WorkBudget.h"

#include <volumemodeler/MemoryBudget.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

namespace {

constexpr double kPi = 3.14159265358979323846;

// 0 while the host has set no budget.
std::atomic<std::uint64_t> gBudget{0};

std::uint64_t DefaultBudget()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    std::uint64_t memory = pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        memory = memory ? std::min<std::uint64_t>(memory, limit.rlim_cur) : limit.rlim_cur;
    // Without any figure from the system, one gigabyte.
    return memory ? memory / 2 : (std::uint64_t(1) << 30);
}

} // namespace

void SetVolumeModelerMemoryBudget(std::uint64_t iBytes) { gBudget.store(iBytes, std::memory_order_relaxed); }

std::uint64_t GetVolumeModelerMemoryBudget()
{
    const std::uint64_t budget = gBudget.load(std::memory_order_relaxed);
    return budget ? budget : DefaultBudget();
}

void RequireVoxelsWithinBudget(double iVoxels)
{
    if (!(iVoxels * kBytesPerBandVoxel <= double(GetVolumeModelerMemoryBudget())))
        throw std::length_error("The volume would exceed the memory budget.");
}

double MeshBandVoxels(const std::vector<openvdb::Vec3s>& iPoints, const std::vector<openvdb::Vec3I>& iTriangles,
                      double iVoxelSize, double iBandVoxels)
{
    if (iTriangles.empty()) return 0.0;
    // One voxel more than the band for the rounding of positions to voxels.
    const double r = std::max(iBandVoxels, 0.0) + 1.0;
    const double scale = 1.0 / std::abs(iVoxelSize);
    openvdb::Vec3d lo(iPoints[iTriangles.front()[0]]), hi = lo;
    double dilated = 0.0;
    for (const openvdb::Vec3I& t : iTriangles) {
        const openvdb::Vec3d a(iPoints[t[0]]), b(iPoints[t[1]]), c(iPoints[t[2]]);
        for (const openvdb::Vec3d* p : {&a, &b, &c}) {
            lo = openvdb::math::minComponent(lo, *p);
            hi = openvdb::math::maxComponent(hi, *p);
        }
        // Steiner's formula for a flat triangle dilated by a ball of radius
        // r: both faces, half cylinders along the edges, the ball itself.
        const double area = 0.5 * (b - a).cross(c - a).length() * scale * scale;
        const double perimeter = ((b - a).length() + (c - b).length() + (a - c).length()) * scale;
        dilated += 2.0 * r * area + 0.5 * kPi * r * r * perimeter + 4.0 / 3.0 * kPi * r * r * r;
    }
    double box = 1.0;
    for (int axis = 0; axis < 3; ++axis) box *= (hi[axis] - lo[axis]) * scale + 2.0 * r + 1.0;
    return std::min(box, dilated);
}

double SphereBandVoxels(double iRadius, double iHalfWidth)
{
    const double outer = std::abs(iRadius) + iHalfWidth + 1.0;
    const double inner = std::max(std::abs(iRadius) - iHalfWidth - 1.0, 0.0);
    return 4.0 / 3.0 * kPi * (outer * outer * outer - inner * inner * inner);
}

double OffsetBandVoxels(double iActiveVoxels, const double iExtent[3], double iHalfWidth, double iDistance)
{
    // A distance that is not a number moves nothing.
    const double k = std::isnan(iDistance) ? 0.0 : std::abs(iDistance);
    const double grow = iDistance > 0.0 ? k : 0.0;
    const double pad = 2.0 * (std::max(iHalfWidth, 0.0) + 1.0);
    double box = 1.0;
    for (int axis = 0; axis < 3; ++axis) box *= iExtent[axis] + 2.0 * grow + pad;
    // The surface of a convex body grows by its mean-width integral times k
    // plus 4 pi k^2; that of its bounding box bounds the first term.
    const double thickness = pad;
    const double meanWidth = kPi * (iExtent[0] + iExtent[1] + iExtent[2]);
    const double band = iActiveVoxels + thickness * (meanWidth * k + 4.0 * kPi * k * k);
    return std::min(box, band);
}
