// The process-wide memory budget and the estimates of each growing
// operator's peak memory, checked and reserved before anything is allocated.
#pragma once

#include <openvdb/openvdb.h>

#include <cstdint>
#include <string>
#include <vector>

/// A share of the memory budget held for one operator run: the constructor
/// adds iBytes (an estimate of the run's peak memory, possibly infinite or
/// NaN) to what all runs of the process hold, the destructor gives it back.
/// Throws std::length_error, reserving nothing, when iBytes does not fit
/// beside what other runs hold. The count is atomic; no lock is held while
/// the run works. OpenVDB cannot be left to fail the allocation itself: a tree
/// destroyed while std::bad_alloc unwinds allocates again in its clear(), and
/// the process terminates.
class BudgetReservation {
public:
    explicit BudgetReservation(double iBytes);
    ~BudgetReservation();
    BudgetReservation(const BudgetReservation&) = delete;
    BudgetReservation& operator=(const BudgetReservation&) = delete;

private:
    std::uint64_t mBytes = 0;
};

/// The smallest memory limit, in bytes, of a process's cgroup and its
/// ancestors, read from its cgroup list (as /proc/self/cgroup) and the
/// cgroup file systems mounted at iMountRoot (as /sys/fs/cgroup): version 2's
/// memory.max and version 1's memory/memory.limit_in_bytes. 0 when none is
/// set or none can be read.
std::uint64_t CgroupMemoryLimit(const std::string& iCgroupList, const std::string& iMountRoot);

/// Bytes that runs of the process hold now.
std::uint64_t ReservedBudgetBytes();

/// Bytes of the budget left beside what runs hold now (0 when none is
/// left); the estimates below stop refining once they pass it.
double FreeBudgetBytes();

// Peak memory over the run's start, in bytes per counted leaf node (8^3
// voxels), measured over whole runs on sample meshes and built-in shapes at
// resolutions 300 to 2000 (bench/budget_peak.cpp).

/// Mesh, body and STL conversion: a run's fixed cost (the workers' own
/// heaps), each leaf of the band (distance, index and mask trees) and each
/// leaf a worker seeds, up to kMeshSeedsPerBandLeaf times the band's leaves:
/// measured peaks stop growing with the workers' duplicate leaves beyond
/// that, as the run's peak then comes after they are merged.
constexpr double kMeshRunBytes = 120e6;
constexpr double kMeshBytesPerLeaf = 5000.0;
constexpr double kMeshBytesPerSeedLeaf = 3600.0;
constexpr double kMeshSeedsPerBandLeaf = 4.0;
/// The same for an unsigned distance field, whose peak is the larger of the
/// workers' seeded trees and the grown band: the workers' leaves move into
/// the band, and their memory serves its growth.
constexpr double kUnsignedMeshRunBytes = 48e6;
constexpr double kUnsignedMeshBytesPerLeaf = 5000.0;
constexpr double kUnsignedMeshBytesPerSeedLeaf = 6700.0;
/// Sphere rasterisation: a run's fixed cost and each leaf of the band.
constexpr double kSphereRunBytes = 6.5e6;
constexpr double kSphereBytesPerLeaf = 2360.0;
/// Plane: a run's fixed cost and each leaf of the slab and its resampled
/// copy.
constexpr double kPlaneRunBytes = 34e6;
constexpr double kPlaneBytesPerLeaf = 3440.0;
/// Offset: a run's fixed cost, which grows with the band's leaves up to that
/// of a run that keeps every worker busy, and each leaf of the band before or
/// after the move, whichever holds more (the tracker's buffers and its
/// dilations).
constexpr double kOffsetRunBytes = 22e6;
constexpr double kOffsetRunBytesPerInputLeaf = 6000.0;
constexpr double kOffsetBytesPerLeaf = 7100.0;
/// Transform: a run's fixed cost, each leaf that the sampled voxels reach and,
/// below half scale, each leaf of the first, partly scaled copy that the
/// transformer halves. The fixed cost is that of a small run and grows with
/// the input's leaves up to that of a run that keeps every worker busy: the
/// workers' heaps are touched only by the leaves handed to them.
constexpr double kTransformRunBytes = 56e6;
constexpr double kTransformSmallRunBytes = 14e6;
constexpr double kTransformRunBytesPerInputLeaf = 8000.0;
constexpr double kTransformBytesPerLeaf = 2800.0;
constexpr double kTransformBytesPerHalvedLeaf = 3400.0;
/// Resampled Boolean operand: a run's fixed cost, each leaf of the rebuilt
/// band and each leaf of the operand (its meshing).
constexpr double kRebuildRunBytes = 80e6;
constexpr double kRebuildBytesPerLeaf = 4600.0;
constexpr double kRemeshBytesPerLeaf = 3300.0;

/// Leaf nodes (8^3 voxels) that a conversion of triangles to a band holds.
struct MeshLeaves {
    /// Leaves within the band of some triangle.
    double band = 0.0;
    /// Leaves that the conversion's workers seed, summed over the workers:
    /// each voxelises its share of the triangles into trees of its own.
    double seeds = 0.0;
};

/// The leaves of voxel edge iVoxelSize within iBandVoxels (voxels) of the
/// triangles, counted from above by a rasterisation of each triangle's band
/// at leaf resolution; points in model units. Where that rasterisation would
/// cost more than a few seconds, the smaller of the padded bounding box's and
/// the dilated triangles' leaves; once a single triangle's band passes
/// iStopLeaves, that band.
MeshLeaves MeshBandLeaves(const std::vector<openvdb::Vec3s>& iPoints, const std::vector<openvdb::Vec3I>& iTriangles,
                          double iVoxelSize, double iBandVoxels, double iStopLeaves);

/// Peak bytes of a conversion of the triangles to a level set, or to an
/// unsigned distance field, with a band of iBandVoxels.
double MeshConversionBytes(const std::vector<openvdb::Vec3s>& iPoints, const std::vector<openvdb::Vec3I>& iTriangles,
                           double iVoxelSize, double iBandVoxels, bool iUnsigned);

/// Leaf nodes of the band of iHalfWidth voxels on each side of a sphere of
/// radius iRadius voxels.
double SphereBandLeaves(double iRadius, double iHalfWidth);

/// Peak bytes of a sphere's rasterisation.
double SphereBytes(double iRadius, double iHalfWidth);

/// Leaf nodes of a plane of iU x iV voxels and seven layers: the slab laid out
/// in index space and its copy resampled onto a plane of unit normal iNormal.
double PlaneLeaves(double iU, double iV, const openvdb::Vec3d& iNormal);

/// Peak bytes of building such a plane.
double PlaneBytes(double iU, double iV, const openvdb::Vec3d& iNormal);

/// Leaf nodes of a level set's band after moving its surface outward by
/// iDistance voxels (inward when negative), from the band's leaves today
/// scaled at leaf resolution: outward, by the growth of the cells just outside
/// the band and the inside, once for each side of the surface that faces out
/// (one for a closed body, two for a sheet); inward, by the shrinking of the
/// boundary of the inside. Stops refining (and gives a lower bound) once the
/// count passes iStopLeaves.
double OffsetBandLeaves(const openvdb::FloatGrid& iGrid, double iDistance, double iStopLeaves);

/// Peak bytes of an offset of iGrid by iDistance voxels.
double OffsetBytes(const openvdb::FloatGrid& iGrid, double iDistance);

/// Leaf nodes of iGrid resampled by OpenVDB's grid transformer under the
/// index-space map iMap (row vectors, as OpenVDB's matrices), with a sampler
/// of iRadius voxels: the leaves that the images of the sampler's reach
/// around each voxel that is active or not background cover (and for grids
/// other than level sets, around each carried tile). Stops refining (and gives
/// a lower bound) once the count passes iStopLeaves.
double TransformLeaves(const openvdb::FloatGrid& iGrid, const openvdb::math::Mat4d& iMap, int iRadius,
                       double iStopLeaves);

/// The two covers that resampling iGrid under iMap holds at its peak, in leaf
/// nodes: `map`, TransformLeaves of iMap; `first`, when an axis of iMap scales
/// below 1/2, TransformLeaves of the transformer's first copy, which scales
/// each such axis by what is left over after halvings (between 1/2 and 1),
/// else 0. Both come from one scan of iGrid and equal the counts of
/// TransformLeaves with the same iStopLeaves.
struct TransformCovers {
    double map = 0.0;
    double first = 0.0;
};
TransformCovers TransformLeavesWithFirstCopy(const openvdb::FloatGrid& iGrid, const openvdb::math::Mat4d& iMap,
                                             int iRadius, double iStopLeaves);

/// Peak bytes of resampling iGrid under the index-space map iMap.
double TransformBytes(const openvdb::FloatGrid& iGrid, const openvdb::math::Mat4d& iMap, int iRadius);

/// Leaf nodes of iGrid's level set rebuilt in iTarget's index space with a
/// band of iGrid's background, in iTarget's voxels, on each side: the
/// surface's area (from the band's voxels) carried to iTarget's voxels times
/// the band's thickness.
double RebuildBandLeaves(const openvdb::FloatGrid& iGrid, const openvdb::math::Transform& iTarget);

/// Peak bytes of OpenVDB's resampleToMatch of iGrid onto iTarget with a box
/// sampler into a grid carrying iGrid's class and background: a tree copy for
/// equal transforms, a level set rebuilt (meshed, then converted with a band
/// of iGrid's background in iTarget's voxels) for a level set, a grid
/// transformer's output otherwise.
double ResampleToMatchBytes(const openvdb::FloatGrid& iGrid, const openvdb::math::Transform& iTarget);
