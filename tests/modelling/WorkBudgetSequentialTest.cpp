// The memory estimates' leaf counts against plain one-range-at-a-time forms
// of the same rules, kept here: the mesh band and seed counts on the sample
// meshes and on randomised triangle soups, the transform cover on level sets,
// fog volumes with tiles and randomised maps. Every count must be equal.
#include "modelling/TransformFloatGrid.h"
#include "modelling/WorkBudget.h"

#include "support/SampleMeshes.h"

#include <host/Math.h>

#include <openvdb/math/Proximity.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/LevelSetUtil.h>
#include <openvdb/tools/MeshToVolume.h>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace plain {

constexpr double kPi = 3.14159265358979323846;

// Voxels along a leaf node's edge, and the distance from a leaf's centre to
// its farthest voxel centre and to its farthest corner.
constexpr double kLeafDim = 8.0;
const double kLeafCentreToVoxel = 3.5 * std::sqrt(3.0);
const double kLeafCentreToCorner = 4.0 * std::sqrt(3.0);
// The mean, over all directions, of half a leaf's extent along a direction.
constexpr double kLeafMeanHalfExtent = 6.0;
// Tests of a triangle against a leaf that a rasterisation may spend (a few
// seconds on all cores) before it falls back on a bound.
constexpr double kMaxRasterTests = double(1 << 30);
// OpenVDB's voxeliser takes a voxel as crossed by a triangle within this
// distance (a squared distance of 0.75 voxels).
const double kVoxeliserReach = std::sqrt(0.75);

// Steiner's formula for a flat triangle dilated by a ball of radius r: both
// faces, half cylinders along the edges, the ball itself.
double DilatedVolume(const openvdb::Vec3d& iA, const openvdb::Vec3d& iB, const openvdb::Vec3d& iC, double iR)
{
    const double area = 0.5 * (iB - iA).cross(iC - iA).length();
    const double perimeter = (iB - iA).length() + (iC - iB).length() + (iA - iC).length();
    return 2.0 * iR * area + 0.5 * kPi * iR * iR * perimeter + 4.0 / 3.0 * kPi * iR * iR * iR;
}

// A tree of cells at leaf resolution for the rasterisations: small internal
// nodes, as each worker range fills a tree of its own and a mask tree's
// upper nodes would cost more to clear than the cells to set.
using CellTree = openvdb::tree::Tree4<openvdb::ValueMask, 3, 3, 3>::Type;

// Marks in ioLeaves (a tree at leaf resolution) the leaves whose centre c
// meets one of the triangles iFrom .. iTo by iMeets(a, b, c), looking up to
// iReach beyond each triangle's bounding box. Positions are in leaf units,
// leaf centres at integer coordinates.
template <typename MeetsT>
void RasteriseTriangles(const std::vector<openvdb::Vec3d>& iPoints, const std::vector<openvdb::Vec3I>& iTriangles,
                        std::size_t iFrom, std::size_t iTo, double iReach, const MeetsT& iMeets,
                        CellTree& ioLeaves)
{
    openvdb::tree::ValueAccessor<CellTree> acc(ioLeaves);
    for (std::size_t t = iFrom; t < iTo; ++t) {
        const openvdb::Vec3I& tri = iTriangles[t];
        const openvdb::Vec3d &a = iPoints[tri[0]], &b = iPoints[tri[1]], &c = iPoints[tri[2]];
        const openvdb::Vec3d lo = openvdb::math::minComponent(a, openvdb::math::minComponent(b, c));
        const openvdb::Vec3d hi = openvdb::math::maxComponent(a, openvdb::math::maxComponent(b, c));
        const openvdb::Coord from = openvdb::Coord::ceil(lo - openvdb::Vec3d(iReach));
        const openvdb::Coord to = openvdb::Coord::floor(hi + openvdb::Vec3d(iReach));
        for (int x = from.x(); x <= to.x(); ++x)
            for (int y = from.y(); y <= to.y(); ++y)
                for (int z = from.z(); z <= to.z(); ++z) {
                    const openvdb::Coord ijk(x, y, z);
                    if (!acc.isValueOn(ijk) && iMeets(a, b, c, openvdb::Vec3d(x, y, z))) acc.setValueOn(ijk);
                }
    }
}

// Marks the leaves whose centres lie within iReach of one of the triangles
// iFrom .. iTo.
void RasteriseBands(const std::vector<openvdb::Vec3d>& iPoints, const std::vector<openvdb::Vec3I>& iTriangles,
                    std::size_t iFrom, std::size_t iTo, double iReach, CellTree& ioLeaves)
{
    const double reach2 = iReach * iReach;
    auto within = [reach2](const openvdb::Vec3d& iA, const openvdb::Vec3d& iB, const openvdb::Vec3d& iC,
                           const openvdb::Vec3d& iCentre) {
        openvdb::Vec3d uvw;
        const openvdb::Vec3d q = openvdb::math::closestPointOnTriangleToPoint(iA, iB, iC, iCentre, uvw);
        return (q - iCentre).lengthSqr() <= reach2;
    };
    RasteriseTriangles(iPoints, iTriangles, iFrom, iTo, iReach, within, ioLeaves);
}

// Whether the triangle a, b, c (positions relative to a box's centre) meets
// the axis-aligned cube of half edge iHalf: the separating-axis test of the
// box's axes, the triangle's normal and the nine edge cross products.
bool TriangleMeetsCube(const openvdb::Vec3d& iA, const openvdb::Vec3d& iB, const openvdb::Vec3d& iC, double iHalf)
{
    auto separates = [&](const openvdb::Vec3d& iAxis) {
        const double a = iAxis.dot(iA), b = iAxis.dot(iB), c = iAxis.dot(iC);
        const double r = iHalf * (std::abs(iAxis.x()) + std::abs(iAxis.y()) + std::abs(iAxis.z()));
        return std::min(a, std::min(b, c)) > r || std::max(a, std::max(b, c)) < -r;
    };
    const openvdb::Vec3d edges[3] = {iB - iA, iC - iB, iA - iC};
    // The plane first: it rejects most of the boxes a large triangle spans.
    if (separates(edges[0].cross(edges[1]))) return false;
    for (int axis = 0; axis < 3; ++axis) {
        openvdb::Vec3d unit(0.0);
        unit[axis] = 1.0;
        if (separates(unit)) return false;
        for (const openvdb::Vec3d& edge : edges)
            if (separates(unit.cross(edge))) return false;
    }
    return true;
}

// Marks the leaves whose centred cube of half edge iHalf (leaf units) meets
// one of the triangles iFrom .. iTo.
void RasteriseSeeds(const std::vector<openvdb::Vec3d>& iPoints, const std::vector<openvdb::Vec3I>& iTriangles,
                    std::size_t iFrom, std::size_t iTo, double iHalf, CellTree& ioLeaves)
{
    auto meets = [iHalf](const openvdb::Vec3d& iA, const openvdb::Vec3d& iB, const openvdb::Vec3d& iC,
                         const openvdb::Vec3d& iCentre) {
        return TriangleMeetsCube(iA - iCentre, iB - iCentre, iC - iCentre, iHalf);
    };
    RasteriseTriangles(iPoints, iTriangles, iFrom, iTo, iHalf, meets, ioLeaves);
}

// The leaves that OpenVDB's voxelising workers hold, summed over the
// workers. The voxeliser is a parallel loop over the triangles in their order
// with TBB's automatic partitioner: it splits the triangles into about four
// ranges per worker and splits those again when workers steal them, and each
// worker writes into trees of its own. So the sum over eight ranges per
// worker, each counted alone, and at most every worker holding every leaf
// that any triangle writes. iHalf as for RasteriseSeeds.
double SeedLeaves(const std::vector<openvdb::Vec3d>& iPoints, const std::vector<openvdb::Vec3I>& iTriangles,
                  double iHalf, int iWorkers)
{
    const std::size_t workers = std::size_t(std::max(iWorkers, 1));
    std::vector<CellTree> parts(8 * workers);
    const std::size_t n = iTriangles.size(), count = parts.size();
    tbb::parallel_for(std::size_t(0), count, [&](std::size_t i) {
        RasteriseSeeds(iPoints, iTriangles, n * i / count, n * (i + 1) / count, iHalf, parts[i]);
    });
    double sum = 0.0;
    for (const CellTree& part : parts) sum += double(part.activeVoxelCount());
    for (std::size_t i = 1; i < count; ++i) parts.front().topologyUnion(parts[i]);
    return std::min(sum, double(workers) * double(parts.front().activeVoxelCount()));
}

// The leaves within iReach of the triangles, rasterised in parallel over
// ranges of the triangles and united.
double BandLeaves(const std::vector<openvdb::Vec3d>& iPoints, const std::vector<openvdb::Vec3I>& iTriangles,
                  double iReach, int iWorkers)
{
    std::vector<CellTree> parts(std::size_t(std::max(iWorkers, 1)));
    const std::size_t n = iTriangles.size(), count = parts.size();
    tbb::parallel_for(std::size_t(0), count, [&](std::size_t i) {
        RasteriseBands(iPoints, iTriangles, n * i / count, n * (i + 1) / count, iReach, parts[i]);
    });
    for (std::size_t i = 1; i < count; ++i) parts.front().topologyUnion(parts[i]);
    return double(parts.front().activeVoxelCount());
}

// The bounding box of the images under iMap of the voxel centres of iBox.
using ImageBox = std::pair<openvdb::Vec3d, openvdb::Vec3d>;
ImageBox ImageOf(const openvdb::math::Mat4d& iMap, const openvdb::CoordBBox& iBox)
{
    openvdb::Vec3d lo(std::numeric_limits<double>::max()), hi(-std::numeric_limits<double>::max());
    for (int corner = 0; corner < 8; ++corner) {
        const openvdb::Vec3d p(corner & 1 ? iBox.max().x() : iBox.min().x(), corner & 2 ? iBox.max().y() : iBox.min().y(),
                               corner & 4 ? iBox.max().z() : iBox.min().z());
        const openvdb::Vec3d q = iMap.transform(p);
        lo = openvdb::math::minComponent(lo, q);
        hi = openvdb::math::maxComponent(hi, q);
    }
    return {lo, hi};
}


MeshLeaves MeshBandLeaves(const std::vector<openvdb::Vec3s>& iPoints, const std::vector<openvdb::Vec3I>& iTriangles,
                          double iVoxelSize, double iBandVoxels, double iStopLeaves)
{
    MeshLeaves counts;
    if (iTriangles.empty()) return counts;
    const double band = std::max(iBandVoxels, 0.0);
    // A voxel within the band (one voxel more for the rounding of positions
    // to voxels) lies in a leaf whose centre is within this reach.
    const double reach = band + 1.0 + kLeafCentreToVoxel;
    // The voxeliser walks the voxels within its reach of a triangle and
    // writes each of their 26 neighbours: it writes a leaf when the triangle
    // meets the box of the leaf's voxel centres widened by one voxel and by
    // that reach, or from above the cube of this half edge (leaf units).
    const double seedHalf = (0.5 * (kLeafDim - 1.0) + 1.0 + kVoxeliserReach) / kLeafDim;
    const double scale = 1.0 / std::abs(iVoxelSize);

    // Leaf units: leaf (i, j, k) spans the voxels 8i .. 8i + 7, centre 8i + 3.5.
    std::vector<openvdb::Vec3d> points(iPoints.size());
    for (std::size_t i = 0; i < iPoints.size(); ++i)
        points[i] = (openvdb::Vec3d(iPoints[i]) * scale - openvdb::Vec3d(3.5)) / kLeafDim;

    // Bounds first: the padded bounding box and the dilated triangles from
    // above (a leaf lies within its corner distance of its centre), the
    // largest triangle's band from below, and the rasterisation's work.
    const double r = (reach + kLeafCentreToCorner) / kLeafDim;
    openvdb::Vec3d lo = points[iTriangles.front()[0]], hi = lo;
    double dilated = 0.0, largest = 0.0, tests = 0.0, seedTests = 0.0;
    for (const openvdb::Vec3I& t : iTriangles) {
        const openvdb::Vec3d &a = points[t[0]], &b = points[t[1]], &c = points[t[2]];
        const openvdb::Vec3d tlo = openvdb::math::minComponent(a, openvdb::math::minComponent(b, c));
        const openvdb::Vec3d thi = openvdb::math::maxComponent(a, openvdb::math::maxComponent(b, c));
        lo = openvdb::math::minComponent(lo, tlo);
        hi = openvdb::math::maxComponent(hi, thi);
        dilated += DilatedVolume(a, b, c, r);
        largest = std::max(largest, DilatedVolume(a, b, c, band / kLeafDim));
        double cells = 1.0, seedCells = 1.0;
        for (int axis = 0; axis < 3; ++axis) {
            cells *= thi[axis] - tlo[axis] + 2.0 * reach / kLeafDim + 1.0;
            seedCells *= thi[axis] - tlo[axis] + 2.0 * seedHalf + 1.0;
        }
        tests += cells;
        seedTests += seedCells;
    }
    double box = 1.0;
    for (int axis = 0; axis < 3; ++axis) box *= hi[axis] - lo[axis] + 2.0 * reach / kLeafDim + 1.0;
    const double above = std::min(box, dilated);
    counts.band = counts.seeds = above;
    if (!(largest <= iStopLeaves)) {
        counts.band = counts.seeds = largest;
        return counts;
    }
    if (!(seedTests <= kMaxRasterTests)) return counts;

    const int workers = tbb::this_task_arena::max_concurrency();
    counts.seeds = SeedLeaves(points, iTriangles, seedHalf, workers);
    if (!(tests <= kMaxRasterTests)) return counts;
    counts.band = std::min(BandLeaves(points, iTriangles, reach / kLeafDim, workers), above);
    return counts;
}

double TransformLeaves(const openvdb::FloatGrid& iGrid, const openvdb::math::Mat4d& iMap, int iRadius,
                       double iStopLeaves)
{
    const double det = std::abs(iMap.getMat3().det());
    const double lower = det * double(iGrid.activeVoxelCount()) / (kLeafDim * kLeafDim * kLeafDim);
    if (!(lower <= iStopLeaves)) return lower;

    // The sampler reads an input voxel for the output voxels whose images in
    // the input lie within this distance of it along each axis (nearest
    // neighbour, trilinear, triquadratic); the output voxels it can write
    // non-background values to are those in the image of that box.
    const double support = 0.5 * (1.0 + double(std::max(iRadius, 0)));
    openvdb::Vec3d half(0.0);
    for (int out = 0; out < 3; ++out)
        for (int in = 0; in < 3; ++in) half[out] += support * std::abs(iMap[in][out]);
    // Images beyond the index range that the transformer can walk make the
    // count infinite: such a request cannot run.
    const double limit = std::ldexp(1.0, 31) - 16.0;
    std::atomic<bool> outside{false};
    tbb::enumerable_thread_specific<openvdb::MaskTree> covered;
    // Marks the leaves of the output voxels within the box lo .. hi.
    auto mark = [&](openvdb::tree::ValueAccessor<openvdb::MaskTree>& ioAcc, const openvdb::Vec3d& iLo,
                    const openvdb::Vec3d& iHi) {
        for (int axis = 0; axis < 3; ++axis) {
            if (!(std::abs(iLo[axis]) <= limit && std::abs(iHi[axis]) <= limit)) {
                outside = true;
                return;
            }
        }
        const openvdb::CoordBBox cells(openvdb::Coord::floor(iLo) >> 3, openvdb::Coord::ceil(iHi) >> 3);
        if (cells.volume() > 64) {
            // A large box (a tile's image) is filled as tiles.
            ioAcc.tree().fill(cells, true, true);
            ioAcc.clear();
            return;
        }
        for (auto ijk = cells.begin(); ijk; ++ijk) ioAcc.setValueOn(*ijk);
    };

    // Every voxel that is active or holds a value other than the background:
    // the samples near any other voxel are background and allocate nothing.
    std::vector<const openvdb::FloatTree::LeafNodeType*> leaves;
    leaves.reserve(iGrid.tree().leafCount());
    iGrid.tree().getNodes(leaves);
    const float background = iGrid.background();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, leaves.size()), [&](const tbb::blocked_range<std::size_t>& r) {
        openvdb::tree::ValueAccessor<openvdb::MaskTree> acc(covered.local());
        std::vector<openvdb::Coord> carried;
        for (std::size_t i = r.begin(); i < r.end() && !outside; ++i) {
            const openvdb::FloatTree::LeafNodeType& leaf = *leaves[i];
            const float* values = leaf.buffer().data();
            // In blocks of 4^3 voxels: a block whose voxels are all carried
            // reaches the box of its corners' images, any other block its
            // carried voxels' boxes.
            for (int block = 0; block < 8; ++block) {
                const openvdb::Coord from = leaf.origin().offsetBy(block & 1 ? 4 : 0, block & 2 ? 4 : 0,
                                                                   block & 4 ? 4 : 0);
                const openvdb::CoordBBox box(from, from.offsetBy(3));
                carried.clear();
                for (auto ijk = box.begin(); ijk; ++ijk) {
                    const openvdb::Index n = leaf.coordToOffset(*ijk);
                    if (leaf.isValueOn(n) || !openvdb::math::isApproxEqual(values[n], background))
                        carried.push_back(*ijk);
                }
                if (carried.size() == box.volume()) {
                    const ImageBox image = ImageOf(iMap, box);
                    mark(acc, image.first - half, image.second + half);
                } else {
                    for (const openvdb::Coord& ijk : carried) {
                        const openvdb::Vec3d q = iMap.transform(ijk.asVec3d());
                        mark(acc, q - half, q + half);
                    }
                }
            }
        }
    });
    // The transformer leaves a level set's tiles to a flood fill; any other
    // grid's tiles it samples voxel by voxel.
    if (iGrid.getGridClass() != openvdb::GRID_LEVEL_SET) {
        openvdb::tree::ValueAccessor<openvdb::MaskTree> acc(covered.local());
        ForEachCarriedTile(iGrid, [&](const openvdb::CoordBBox& iBox) {
            const ImageBox image = ImageOf(iMap, iBox);
            mark(acc, image.first - half, image.second + half);
        });
    }
    if (outside) return std::numeric_limits<double>::infinity();
    openvdb::MaskTree all;
    for (openvdb::MaskTree& part : covered) all.topologyUnion(part);
    return double(all.activeVoxelCount());
}

} // namespace plain

namespace {

// The voxel size that gives iResolution voxels along the diagonal of a cube
// of the points' bounding box, as the STL operator derives it.
double VoxelFor(const std::vector<openvdb::Vec3s>& iPoints, double iResolution)
{
    openvdb::Vec3s lo = iPoints.front(), hi = lo;
    for (const openvdb::Vec3s& p : iPoints) {
        lo = openvdb::math::minComponent(lo, p);
        hi = openvdb::math::maxComponent(hi, p);
    }
    return float((hi - lo).length() / float(iResolution * std::sqrt(3.0)));
}

void ExpectSameMeshCounts(const std::vector<openvdb::Vec3s>& iPoints, const std::vector<openvdb::Vec3I>& iTriangles,
                          double iVoxel, double iBand, const std::string& iWhat)
{
    const MeshLeaves plain = plain::MeshBandLeaves(iPoints, iTriangles, iVoxel, iBand, 1e30);
    const MeshLeaves fast = MeshBandLeaves(iPoints, iTriangles, iVoxel, iBand, 1e30);
    EXPECT_EQ(plain.band, fast.band) << iWhat;
    EXPECT_EQ(plain.seeds, fast.seeds) << iWhat;
}

void ExpectSameCount(double iPlain, double iFast, const std::string& iWhat)
{
    if (std::isinf(iPlain)) {
        EXPECT_TRUE(std::isinf(iFast)) << iWhat;
    } else {
        EXPECT_EQ(iPlain, iFast) << iWhat;
    }
}

// Checks iMap's cover alone and, with it, that of the transformer's first copy
// (each axis scaled below 1/2 scaled back by its halvings), which the budget
// gathers in the same scan.
void ExpectSameCover(const openvdb::FloatGrid& iGrid, const openvdb::math::Mat4d& iMap, int iRadius,
                     const std::string& iWhat)
{
    const double plain = plain::TransformLeaves(iGrid, iMap, iRadius, 1e30);
    ExpectSameCount(plain, TransformLeaves(iGrid, iMap, iRadius, 1e30), iWhat);
    // The copy's map has no translation.
    openvdb::math::Mat4d first = openvdb::math::Mat4d::identity();
    bool halves = false;
    for (int axis = 0; axis < 3; ++axis) {
        const double length = openvdb::Vec3d(iMap[axis][0], iMap[axis][1], iMap[axis][2]).length();
        double scale = 1.0;
        if (length > 0.0 && length < 0.5) {
            halves = true;
            while (length * scale * 2.0 <= 1.0) scale *= 2.0;
        }
        for (int k = 0; k < 3; ++k) first[axis][k] = iMap[axis][k] * scale;
    }
    const TransformCovers both = TransformLeavesWithFirstCopy(iGrid, iMap, iRadius, 1e30);
    ExpectSameCount(plain, both.map, iWhat + " with its first copy");
    ExpectSameCount(halves ? plain::TransformLeaves(iGrid, first, iRadius, 1e30) : 0.0, both.first,
                    iWhat + " first copy");
}

// A map of scale iScale about the grid's centre, rotated and sheared at random
// when iRng is given.
openvdb::math::Mat4d MapOf(double iScale, std::mt19937* iRng)
{
    openvdb::math::Mat4d map = openvdb::math::Mat4d::identity();
    map.preScale(openvdb::Vec3d(iScale));
    if (iRng) {
        std::uniform_real_distribution<double> angle(-3.2, 3.2), shear(-0.4, 0.4), shift(-20.0, 20.0);
        std::mt19937& rng = *iRng;
        map.postRotate(openvdb::math::X_AXIS, angle(rng));
        map.postRotate(openvdb::math::Y_AXIS, angle(rng));
        map.postRotate(openvdb::math::Z_AXIS, angle(rng));
        map.postShear(openvdb::math::X_AXIS, openvdb::math::Y_AXIS, shear(rng));
        map.postTranslate(openvdb::Vec3d(shift(rng), shift(rng), shift(rng)));
    }
    return map;
}

} // namespace

// The sample meshes at the resolutions of small and large runs, with the
// default band and with thin and wide ones.
TEST(WorkBudgetSequential, MeshCountsOfTheSampleMeshes)
{
    const std::vector<std::string> files = SampleMeshFiles();
    if (files.empty()) GTEST_SKIP() << "no sample meshes in " << SampleMeshFolder();
    for (const std::string& file : files) {
        std::vector<openvdb::Vec3s> points;
        std::vector<openvdb::Vec3I> triangles;
        ASSERT_TRUE(ReadStl(file, points, triangles)) << file;
        for (const double resolution : {300.0, 1000.0})
            ExpectSameMeshCounts(points, triangles, VoxelFor(points, resolution), 3.0, file);
        ExpectSameMeshCounts(points, triangles, VoxelFor(points, 500.0), 0.5, file);
        ExpectSameMeshCounts(points, triangles, VoxelFor(points, 200.0), 9.0, file);
    }
}

// Soups of tiny, long, large and degenerate triangles (repeated points, points
// on a line) at random voxel sizes, bands and positions far from the origin.
TEST(WorkBudgetSequential, MeshCountsOfRandomSoups)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 24; ++round) {
        const double extent = 100.0 * unit(rng) + 1.0;
        const openvdb::Vec3d origin((unit(rng) - 0.5) * 1e4, (unit(rng) - 0.5) * 1e4, (unit(rng) - 0.5) * 1e4);
        std::vector<openvdb::Vec3s> points;
        std::vector<openvdb::Vec3I> triangles;
        const int count = 1 + int(unit(rng) * 3000);
        for (int t = 0; t < count; ++t) {
            const openvdb::Vec3d a = origin + extent * openvdb::Vec3d(unit(rng), unit(rng), unit(rng));
            const double size = extent * std::pow(10.0, -3.0 * unit(rng));
            openvdb::Vec3d b = a + size * openvdb::Vec3d(unit(rng) - 0.5, unit(rng) - 0.5, unit(rng) - 0.5);
            openvdb::Vec3d c = a + size * openvdb::Vec3d(unit(rng) - 0.5, unit(rng) - 0.5, unit(rng) - 0.5);
            const int kind = int(unit(rng) * 8);
            if (kind == 0) c = b;
            if (kind == 1) c = a + 0.5 * (b - a);
            if (kind == 2) b = c = a;
            const openvdb::Index first = openvdb::Index(points.size());
            points.emplace_back(a);
            points.emplace_back(b);
            points.emplace_back(c);
            triangles.emplace_back(first, first + 1, first + 2);
        }
        const double voxel = extent / (20.0 + 400.0 * unit(rng));
        const double band = 0.5 + 6.0 * unit(rng);
        ExpectSameMeshCounts(points, triangles, voxel, band, "soup " + std::to_string(round));
    }
}

// Level sets of sample meshes and spheres, a fog volume with interior tiles,
// at the scales of small and large runs and under random maps, for each
// sampler radius.
TEST(WorkBudgetSequential, TransformCoversOfLevelSetsAndFogVolumes)
{
    std::vector<openvdb::FloatGrid::Ptr> grids;
    grids.push_back(openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(60.0f, openvdb::Vec3f(3.3f), 1.0f, 3.0f));
    openvdb::FloatGrid::Ptr fog =
        openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(80.0f, openvdb::Vec3f(0), 1.0f);
    openvdb::tools::sdfToFogVolume(*fog);
    grids.push_back(fog);
    const std::vector<std::string> files = SampleMeshFiles();
    for (std::size_t i = 0; i < files.size() && i < 3; ++i) {
        std::vector<openvdb::Vec3s> points;
        std::vector<openvdb::Vec3I> triangles;
        ASSERT_TRUE(ReadStl(files[i], points, triangles)) << files[i];
        auto transform = openvdb::math::Transform::createLinearTransform(VoxelFor(points, 300.0));
        grids.push_back(openvdb::tools::meshToLevelSet<openvdb::FloatGrid>(*transform, points, triangles, 3.0f));
    }
    std::mt19937 rng(7);
    for (std::size_t g = 0; g < grids.size(); ++g) {
        for (const double scale : {0.3, 1.0, 2.0, 4.0}) {
            const std::string what = "grid " + std::to_string(g) + " scale " + std::to_string(scale);
            ExpectSameCover(*grids[g], MapOf(scale, nullptr), 1, what);
            // Along the axes, moved by parts of a voxel and scaled unevenly.
            openvdb::math::Mat4d moved = MapOf(scale, nullptr);
            moved.preScale(openvdb::Vec3d(1.0, 0.77, 1.3));
            moved.postTranslate(openvdb::Vec3d(0.37, -5.5, 12.25));
            ExpectSameCover(*grids[g], moved, int(rng() % 3), what + " moved");
            ExpectSameCover(*grids[g], MapOf(scale, &rng), int(rng() % 3), what + " turned");
        }
    }
    // An image past the index range.
    openvdb::math::Mat4d far = openvdb::math::Mat4d::identity();
    far.setTranslation(openvdb::Vec3d(3e9, 0, 0));
    ExpectSameCover(*grids[0], far, 1, "far");
}
