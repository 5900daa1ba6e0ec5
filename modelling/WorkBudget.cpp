#include "modelling/WorkBudget.h"

#include "modelling/TransformFloatGrid.h"

#include <volumemodeler/MemoryBudget.h>

#include <openvdb/math/Proximity.h>
#include <openvdb/tools/Morphology.h>

#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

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

// 0 while the host has set no budget.
std::atomic<std::uint64_t> gBudget{0};
// What all runs of the process hold.
std::atomic<std::uint64_t> gReserved{0};

// A limit in bytes read from a cgroup file; 0 for none ("max", a missing
// file, a value beyond what the machine could have).
std::uint64_t ReadLimit(const std::string& iPath)
{
    std::ifstream in(iPath);
    std::string word;
    if (!(in >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos) return 0;
    if (word.size() > 19) return 0;
    const unsigned long long value = std::stoull(word);
    // Version 1 writes a page-rounded 2^63 when no limit is set.
    return value >= (std::uint64_t(1) << 62) ? 0 : value;
}

} // namespace

std::uint64_t CgroupMemoryLimit(const std::string& iCgroupList, const std::string& iMountRoot)
{
    std::ifstream in(iCgroupList);
    std::string line;
    std::uint64_t limit = 0;
    auto take = [&limit](std::uint64_t iValue) {
        if (iValue && (!limit || iValue < limit)) limit = iValue;
    };
    while (std::getline(in, line)) {
        // hierarchy-id:controllers:path
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        // A cgroup outside the reader's namespace shows as a climb above
        // the namespace's root, which is all the reader sees.
        if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos) path = "/";
        std::string root, file;
        if (controllers.empty()) {
            root = iMountRoot;
            file = "/memory.max";
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            root = iMountRoot + "/memory";
            file = "/memory.limit_in_bytes";
        } else {
            continue;
        }
        // Each ancestor's limit holds too; a path outside the mount (a
        // cgroup namespace) reaches its root.
        while (true) {
            take(ReadLimit(root + (path == "/" ? "" : path) + file));
            if (path.empty() || path == "/") break;
            const std::size_t slash = path.find_last_of('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    }
    return limit;
}

namespace {

std::uint64_t DefaultBudget()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    std::uint64_t memory = pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
    auto take = [&memory](std::uint64_t iValue) {
        if (iValue && (!memory || iValue < memory)) memory = iValue;
    };
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) take(limit.rlim_cur);
    take(CgroupMemoryLimit("/proc/self/cgroup", "/sys/fs/cgroup"));
    // Without any figure from the system, one gigabyte.
    return memory ? memory / 2 : (std::uint64_t(1) << 30);
}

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
        // No point of the triangle is nearer than its plane: a centre well
        // beyond the reach of the plane (a margin far above rounding) is
        // beyond that of the triangle.
        const openvdb::Vec3d normal = (iB - iA).cross(iC - iA);
        const double offPlane = normal.dot(iCentre - iA);
        if (offPlane * offPlane > reach2 * normal.lengthSqr() * (1.0 + 1e-9)) return false;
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

// Runs iBody over the range 0 .. iCount: in the calling thread when the range
// is short, where waking the workers would cost more than the work.
template <typename BodyT>
void ForRange(std::size_t iCount, const BodyT& iBody)
{
    constexpr std::size_t kSerialBelow = std::size_t(1) << 17;
    if (iCount < kSerialBelow) {
        iBody(tbb::blocked_range<std::size_t>(0, iCount));
    } else {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, iCount), iBody);
    }
}

// Unites the trees in place, pairwise in parallel rounds: after round r,
// ioTrees[i] for i a multiple of 2^r holds the union of the 2^r trees from i,
// and iUnited(i) has been called on it in the worker that built it. Stops
// after the round at which iEnough(step) (step = 2^r, the stride of the
// trees that hold the unions) is true; ioTrees.front() holds the union of all
// the trees after the last round.
template <typename TreeT, typename UnitedT, typename EnoughT>
void UniteInRounds(std::vector<TreeT*>& ioTrees, const UnitedT& iUnited, const EnoughT& iEnough)
{
    const std::size_t count = ioTrees.size();
    for (std::size_t step = 1; step < count; step *= 2) {
        tbb::parallel_for(std::size_t(0), (count + 2 * step - 1) / (2 * step), [&](std::size_t pair) {
            const std::size_t i = 2 * step * pair;
            if (i + step < count) ioTrees[i]->topologyUnion(*ioTrees[i + step]);
            iUnited(i);
        });
        if (iEnough(2 * step)) return;
    }
}

// Unites the trees into ioTrees.front().
template <typename TreeT>
void UniteInRounds(std::vector<TreeT*>& ioTrees)
{
    UniteInRounds(ioTrees, [](std::size_t) {}, [](std::size_t) { return false; });
}

// Frees the trees' nodes in parallel.
template <typename TreeT>
void ClearInParallel(std::vector<TreeT>& ioTrees)
{
    tbb::parallel_for(std::size_t(0), ioTrees.size(), [&](std::size_t i) { ioTrees[i].clear(); });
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
    std::vector<double> cells(count);
    tbb::parallel_for(std::size_t(0), count, [&](std::size_t i) {
        RasteriseSeeds(iPoints, iTriangles, n * i / count, n * (i + 1) / count, iHalf, parts[i]);
        cells[i] = double(parts[i].activeVoxelCount());
    });
    double sum = 0.0;
    for (const double c : cells) sum += c;
    // The union is needed only while the workers' bound may be the smaller:
    // any part's union is a lower bound of the whole union, so once the
    // workers times one passes the sum, the sum is the count.
    std::vector<CellTree*> trees(count);
    for (std::size_t i = 0; i < count; ++i) trees[i] = &parts[i];
    double most = *std::max_element(cells.begin(), cells.end());
    double result = sum;
    if (!(sum <= double(workers) * most)) {
        bool enough = false;
        // cells[i] counts trees[i] as it is after each round.
        UniteInRounds(
            trees, [&](std::size_t i) { cells[i] = double(trees[i]->activeVoxelCount()); },
            [&](std::size_t iStep) {
                for (std::size_t i = 0; i < count; i += iStep) most = std::max(most, cells[i]);
                enough = sum <= double(workers) * most;
                return enough;
            });
        if (!enough) result = std::min(sum, double(workers) * double(parts.front().activeVoxelCount()));
    }
    ClearInParallel(parts);
    return result;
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
    std::vector<CellTree*> trees(count);
    for (std::size_t i = 0; i < count; ++i) trees[i] = &parts[i];
    UniteInRounds(trees);
    const double result = double(parts.front().activeVoxelCount());
    ClearInParallel(parts);
    return result;
}

// The index box of a tree's leaf or tile at leaf resolution.
openvdb::CoordBBox LeafBox(const openvdb::CoordBBox& iBox)
{
    return openvdb::CoordBBox(iBox.min() >> 3, iBox.max() >> 3);
}

// Cells of iInside (a tree at leaf resolution) within one cell of its
// boundary, on either side: the leaves a thin band around its surface holds.
double BoundaryCells(const openvdb::MaskTree& iInside)
{
    openvdb::MaskTree outer(iInside), inner(iInside);
    openvdb::tools::dilateActiveValues(outer, 1, openvdb::tools::NN_FACE_EDGE_VERTEX, openvdb::tools::EXPAND_TILES);
    openvdb::tools::erodeActiveValues(inner, 1, openvdb::tools::NN_FACE, openvdb::tools::EXPAND_TILES);
    return double(outer.activeVoxelCount()) - double(inner.activeVoxelCount());
}

// Cells next to iBody (a tree at leaf resolution) outside it: the leaves
// just beyond its surface, one layer for each side of the surface that faces
// out.
double OuterCells(const openvdb::MaskTree& iBody)
{
    openvdb::MaskTree grown(iBody);
    openvdb::tools::dilateActiveValues(grown, 1, openvdb::tools::NN_FACE_EDGE_VERTEX, openvdb::tools::EXPAND_TILES);
    return double(grown.activeVoxelCount()) - double(iBody.activeVoxelCount());
}

// Adds a level set's interior tiles to iInside (a tree at leaf resolution).
void AddInteriorTiles(const openvdb::FloatGrid& iGrid, openvdb::MaskTree& ioInside)
{
    auto tile = iGrid.tree().cbeginValueAll();
    tile.setMaxDepth(tile.getLeafDepth() - 1);
    for (; tile; ++tile) {
        if (!tile.isTileValue() || !(*tile < 0.0f)) continue;
        openvdb::CoordBBox box;
        tile.getBoundingBox(box);
        ioInside.fill(LeafBox(box), true, true);
    }
}

// The band's leaves after an outward move of iSteps leaves. Each side of the
// surface that faces out grows a band of its own: a closed body's surface has
// one such side (half the band's active values are positive), a sheet's, all
// of whose active values are positive, two. The leaves the band holds per
// cell just outside it and the inside, times those cells once that body has
// grown at leaf resolution, counted for each outward side.
double OutwardBandLeaves(const openvdb::FloatGrid& iGrid, int iSteps)
{
    openvdb::MaskTree body;
    double positive = 0.0, active = 0.0;
    for (auto leaf = iGrid.tree().cbeginLeaf(); leaf; ++leaf) {
        body.setValueOn(leaf->origin() >> 3);
        const float* values = leaf->buffer().data();
        for (auto on = leaf->getValueMask().beginOn(); on; ++on) {
            active += 1.0;
            if (values[on.pos()] > 0.0f) positive += 1.0;
        }
    }
    AddInteriorTiles(iGrid, body);
    const double now = OuterCells(body);
    if (now == 0.0 || active == 0.0) return double(iGrid.tree().leafCount());
    const double sides = 2.0 * positive / active;
    openvdb::tools::dilateActiveValues(body, iSteps, openvdb::tools::NN_FACE_EDGE, openvdb::tools::EXPAND_TILES);
    return double(iGrid.tree().leafCount()) * sides * OuterCells(body) / now;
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

// std::floor and std::ceil of the components of iV, each within the range of
// a 32-bit integer: a truncation and a step, which the compiler keeps inline.
openvdb::Coord FloorOf(const openvdb::Vec3d& iV)
{
    openvdb::Coord ijk;
    for (int axis = 0; axis < 3; ++axis) {
        const int truncated = int(iV[axis]);
        ijk[axis] = double(truncated) > iV[axis] ? truncated - 1 : truncated;
    }
    return ijk;
}
openvdb::Coord CeilOf(const openvdb::Vec3d& iV)
{
    openvdb::Coord ijk;
    for (int axis = 0; axis < 3; ++axis) {
        const int truncated = int(iV[axis]);
        ijk[axis] = double(truncated) < iV[axis] ? truncated + 1 : truncated;
    }
    return ijk;
}

// Activates the leaves of iCells (at most 64) whose bits are set in iBits,
// bit (x * dim.y + y) * dim.z + z for the leaf at offset (x, y, z).
void SetBits(const openvdb::CoordBBox& iCells, std::uint64_t iBits,
             openvdb::tree::ValueAccessor<CellTree>& ioAcc)
{
    const openvdb::Coord dim = iCells.dim();
    for (int bit = 0; iBits; ++bit, iBits >>= 1) {
        if (!(iBits & 1)) continue;
        const int z = bit % dim.z(), y = (bit / dim.z()) % dim.y(), x = bit / (dim.z() * dim.y());
        ioAcc.setValueOn(iCells.min().offsetBy(x, y, z));
    }
}

// Marks, by iMark(ioAcc, lo, hi), the leaves of the output voxels within
// iHalf of the images under iMap of the voxels iCarried, whose images' boxes
// lie within iBlockLo .. iBlockHi (ioScratch: a list to reuse). The leaves of that box are first gathered
// in a bit set, so that each is marked once: many voxels reach the same few
// leaves. A voxel whose leaves fall outside the box (rounding), or a box of
// more than 64 leaves or beyond iLimit, is marked voxel by voxel. iSeparable:
// iMap scales and moves along the axes only; iFrom: the block's first voxel.
template <typename MarkT>
void MarkVoxels(const openvdb::math::Mat4d& iMap, bool iSeparable, const openvdb::Coord& iFrom,
                const openvdb::Vec3d& iHalf, double iLimit,
                const openvdb::Vec3d& iBlockLo, const openvdb::Vec3d& iBlockHi,
                std::uint64_t iCarried, std::vector<openvdb::Coord>& ioScratch,
                openvdb::tree::ValueAccessor<CellTree>& ioAcc, const MarkT& iMark, std::atomic<bool>& ioOutside)
{
    // The carried voxels, bit 16x + 4y + z for the block's voxel (x, y, z).
    std::vector<openvdb::Coord>& carried = ioScratch;
    carried.clear();
    auto listCarried = [&] {
        for (std::uint64_t left = iCarried; left; left &= left - 1) {
            const int at = __builtin_ctzll(left);
            carried.push_back(iFrom.offsetBy(at >> 4, (at >> 2) & 3, at & 3));
        }
    };
    bool inside = true;
    for (int axis = 0; axis < 3; ++axis)
        inside = inside && std::abs(iBlockLo[axis]) <= iLimit && std::abs(iBlockHi[axis]) <= iLimit;
    const openvdb::CoordBBox cells = inside ? openvdb::CoordBBox(openvdb::Coord::floor(iBlockLo) >> 3,
                                                                 openvdb::Coord::ceil(iBlockHi) >> 3)
                                            : openvdb::CoordBBox();
    if (!inside || cells.volume() > 64) {
        listCarried();
        for (const openvdb::Coord& ijk : carried) {
            const openvdb::Vec3d q = iMap.transform(ijk.asVec3d());
            iMark(ioAcc, q - iHalf, q + iHalf);
        }
        return;
    }
    const openvdb::Coord dim = cells.dim();
    // The bit of leaf (x, y, z) of the box, from its offsets in the box.
    auto bitOf = [&dim](int iX, int iY, int iZ) { return (iX * dim.y() + iY) * dim.z() + iZ; };
    std::uint64_t bits = 0;
    if (iSeparable) {
        // Each image coordinate then depends on one voxel coordinate alone,
        // bit for bit (the other products are zeros): the leaves a voxel
        // reaches are those of its three rows, gathered once per block.
        std::uint64_t rows[3][4] = {};
        bool rowsInside = true;
        for (int axis = 0; axis < 3 && rowsInside; ++axis) {
            for (int k = 0; k < 4 && rowsInside; ++k) {
                openvdb::Vec3d p = iFrom.asVec3d();
                p[axis] += double(k);
                const double q = iMap.transform(p)[axis];
                const double lo = q - iHalf[axis], hi = q + iHalf[axis];
                if (!(std::abs(lo) <= iLimit && std::abs(hi) <= iLimit)) {
                    rowsInside = false;
                    break;
                }
                const int first = (FloorOf(openvdb::Vec3d(lo))[0] >> 3) - cells.min()[axis];
                const int last = (CeilOf(openvdb::Vec3d(hi))[0] >> 3) - cells.min()[axis];
                if (first < 0 || last >= dim[axis]) {
                    rowsInside = false;
                    break;
                }
                for (int x = 0; x < dim.x(); ++x)
                    for (int y = 0; y < dim.y(); ++y)
                        for (int z = 0; z < dim.z(); ++z) {
                            const int at = axis == 0 ? x : axis == 1 ? y : z;
                            if (at >= first && at <= last) rows[axis][k] |= std::uint64_t(1) << bitOf(x, y, z);
                        }
            }
        }
        if (rowsInside) {
            // The leaves of the z rows of each set of carried voxels along z.
            std::uint64_t alongZ[16];
            for (int nibble = 0; nibble < 16; ++nibble) {
                alongZ[nibble] = 0;
                for (int z = 0; z < 4; ++z)
                    if (nibble >> z & 1) alongZ[nibble] |= rows[2][z];
            }
            for (int x = 0; x < 4; ++x)
                for (int y = 0; y < 4; ++y) {
                    const int nibble = int(iCarried >> (16 * x + 4 * y) & 15);
                    if (nibble) bits |= rows[0][x] & rows[1][y] & alongZ[nibble];
                }
            SetBits(cells, bits, ioAcc);
            return;
        }
    }
    listCarried();
    for (const openvdb::Coord& ijk : carried) {
        const openvdb::Vec3d q = iMap.transform(ijk.asVec3d());
        const openvdb::Vec3d lo = q - iHalf, hi = q + iHalf;
        bool within = true;
        for (int axis = 0; axis < 3; ++axis)
            within = within && std::abs(lo[axis]) <= iLimit && std::abs(hi[axis]) <= iLimit;
        if (!within) {
            ioOutside = true;
            return;
        }
        const openvdb::CoordBBox reached(FloorOf(lo) >> 3, CeilOf(hi) >> 3);
        if (!cells.isInside(reached)) {
            iMark(ioAcc, lo, hi);
            continue;
        }
        for (int x = reached.min().x(); x <= reached.max().x(); ++x)
            for (int y = reached.min().y(); y <= reached.max().y(); ++y)
                for (int z = reached.min().z(); z <= reached.max().z(); ++z) {
                    bits |= std::uint64_t(1)
                            << bitOf(x - cells.min().x(), y - cells.min().y(), z - cells.min().z());
                }
    }
    SetBits(cells, bits, ioAcc);
}

} // namespace

void SetVolumeModelerMemoryBudget(std::uint64_t iBytes) { gBudget.store(iBytes, std::memory_order_relaxed); }

std::uint64_t GetVolumeModelerMemoryBudget()
{
    const std::uint64_t budget = gBudget.load(std::memory_order_relaxed);
    return budget ? budget : DefaultBudget();
}

BudgetReservation::BudgetReservation(double iBytes)
{
    const std::uint64_t budget = GetVolumeModelerMemoryBudget();
    if (!(std::max(iBytes, 0.0) <= double(budget))) throw std::length_error("The run would exceed the memory budget.");
    const std::uint64_t bytes = std::uint64_t(std::ceil(std::max(iBytes, 0.0)));
    std::uint64_t held = gReserved.load(std::memory_order_relaxed);
    do {
        if (held > budget || bytes > budget - held)
            throw std::length_error("The run would exceed the memory budget beside the runs under way.");
    } while (!gReserved.compare_exchange_weak(held, held + bytes, std::memory_order_acq_rel));
    mBytes = bytes;
}

BudgetReservation::~BudgetReservation() { gReserved.fetch_sub(mBytes, std::memory_order_acq_rel); }

std::uint64_t ReservedBudgetBytes() { return gReserved.load(std::memory_order_acquire); }

double FreeBudgetBytes()
{
    const double budget = double(GetVolumeModelerMemoryBudget());
    return std::max(budget - double(ReservedBudgetBytes()), 0.0);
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
    ForRange(iPoints.size(), [&](const tbb::blocked_range<std::size_t>& iRange) {
        for (std::size_t i = iRange.begin(); i < iRange.end(); ++i)
            points[i] = (openvdb::Vec3d(iPoints[i]) * scale - openvdb::Vec3d(3.5)) / kLeafDim;
    });

    // Bounds first: the padded bounding box and the dilated triangles from
    // above (a leaf lies within its corner distance of its centre), the
    // largest triangle's band from below, and the rasterisation's work.
    const double r = (reach + kLeafCentreToCorner) / kLeafDim;
    openvdb::Vec3d lo = points[iTriangles.front()[0]], hi = lo;
    // The dilations in parallel; their sum in the triangles' order.
    std::vector<double> dilations(iTriangles.size());
    tbb::combinable<double> largestOf([] { return 0.0; });
    ForRange(iTriangles.size(), [&](const tbb::blocked_range<std::size_t>& iRange) {
        double& most = largestOf.local();
        for (std::size_t i = iRange.begin(); i < iRange.end(); ++i) {
            const openvdb::Vec3I& t = iTriangles[i];
            const openvdb::Vec3d &a = points[t[0]], &b = points[t[1]], &c = points[t[2]];
            dilations[i] = DilatedVolume(a, b, c, r);
            most = std::max(most, DilatedVolume(a, b, c, band / kLeafDim));
        }
    });
    double dilated = 0.0, tests = 0.0, seedTests = 0.0;
    const double largest = largestOf.combine([](double iA, double iB) { return std::max(iA, iB); });
    for (std::size_t i = 0; i < iTriangles.size(); ++i) {
        const openvdb::Vec3I& t = iTriangles[i];
        const openvdb::Vec3d &a = points[t[0]], &b = points[t[1]], &c = points[t[2]];
        const openvdb::Vec3d tlo = openvdb::math::minComponent(a, openvdb::math::minComponent(b, c));
        const openvdb::Vec3d thi = openvdb::math::maxComponent(a, openvdb::math::maxComponent(b, c));
        lo = openvdb::math::minComponent(lo, tlo);
        hi = openvdb::math::maxComponent(hi, thi);
        dilated += dilations[i];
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

double MeshConversionBytes(const std::vector<openvdb::Vec3s>& iPoints, const std::vector<openvdb::Vec3I>& iTriangles,
                           double iVoxelSize, double iBandVoxels, bool iUnsigned)
{
    const double perLeaf = iUnsigned ? kUnsignedMeshBytesPerLeaf : kMeshBytesPerLeaf;
    const MeshLeaves leaves = MeshBandLeaves(iPoints, iTriangles, iVoxelSize, iBandVoxels, FreeBudgetBytes() / perLeaf);
    // The conversion also copies the points into index space.
    const double points = double(iPoints.size()) * sizeof(openvdb::Vec3s);
    if (iUnsigned) {
        return kUnsignedMeshRunBytes +
               std::max(leaves.band * kUnsignedMeshBytesPerLeaf, leaves.seeds * kUnsignedMeshBytesPerSeedLeaf) + points;
    }
    return kMeshRunBytes + leaves.band * kMeshBytesPerLeaf +
           std::min(leaves.seeds, kMeshSeedsPerBandLeaf * leaves.band) * kMeshBytesPerSeedLeaf + points;
}

double SphereBandLeaves(double iRadius, double iHalfWidth)
{
    // The leaves whose centres lie within the band widened by half a leaf's
    // mean extent, a shell.
    const double pad = std::max(iHalfWidth, 0.0) + kLeafMeanHalfExtent;
    const double outer = std::abs(iRadius) + pad;
    const double inner = std::max(std::abs(iRadius) - pad, 0.0);
    return 4.0 / 3.0 * kPi * (outer * outer * outer - inner * inner * inner) / (kLeafDim * kLeafDim * kLeafDim);
}

double SphereBytes(double iRadius, double iHalfWidth)
{
    return kSphereRunBytes + kSphereBytesPerLeaf * SphereBandLeaves(iRadius, iHalfWidth);
}

double PlaneLeaves(double iU, double iV, const openvdb::Vec3d& iNormal)
{
    const double u = std::max(std::ceil(iU), 0.0), v = std::max(std::ceil(iV), 0.0);
    // The slab's seven layers run from -3 to 3: two layers of leaves.
    const double slab = std::ceil(u / kLeafDim) * std::ceil(v / kLeafDim) * 2.0;
    // Its resampled copy: the leaves that meet a slab of seven layers across
    // the normal, widened by a leaf's extent along that normal.
    const double across = std::abs(iNormal.x()) + std::abs(iNormal.y()) + std::abs(iNormal.z());
    const double copy = (u + kLeafDim) * (v + kLeafDim) * (7.0 + kLeafDim * across) /
                        (kLeafDim * kLeafDim * kLeafDim);
    return slab + copy;
}

double PlaneBytes(double iU, double iV, const openvdb::Vec3d& iNormal)
{
    return kPlaneRunBytes + kPlaneBytesPerLeaf * PlaneLeaves(iU, iV, iNormal);
}

double OffsetBandLeaves(const openvdb::FloatGrid& iGrid, double iDistance, double iStopLeaves)
{
    const double leaves = double(iGrid.tree().leafCount());
    const double k = std::isnan(iDistance) ? 0.0 : iDistance;
    const int steps = int(std::min(std::abs(k) / kLeafDim + 0.5, 1e9));
    if (k == 0.0 || leaves == 0.0) return leaves;
    const double halfWidth = double(iGrid.background()) / iGrid.voxelSize()[0];
    if (k > 0.0) {
        // Any body grown by k holds a ball of radius k: its surface has at
        // least the sphere's area.
        const double lower = 4.0 * kPi * k * k * 2.0 * halfWidth / (kLeafDim * kLeafDim * kLeafDim);
        if (!(lower <= iStopLeaves)) return lower;
        return OutwardBandLeaves(iGrid, steps);
    }
    if (steps == 0) return leaves;

    // The inside at leaf resolution: leaves holding a negative value and the
    // interior tiles.
    openvdb::MaskTree inside;
    for (auto leaf = iGrid.tree().cbeginLeaf(); leaf; ++leaf) {
        const float* values = leaf->buffer().data();
        if (std::any_of(values, values + openvdb::FloatTree::LeafNodeType::SIZE, [](float v) { return v < 0.0f; }))
            inside.setValueOn(leaf->origin() >> 3);
    }
    AddInteriorTiles(iGrid, inside);
    const double now = BoundaryCells(inside);
    if (now == 0.0) return leaves;
    // Erosion past half the inside's extent leaves nothing.
    openvdb::Coord extent;
    inside.evalActiveVoxelDim(extent);
    const int erodible = std::max(extent.x(), std::max(extent.y(), extent.z())) / 2 + 1;

    // The shrunk inside; the ratio of its boundary to today's corrects the
    // coarse count to the band's real leaves.
    openvdb::tools::erodeActiveValues(inside, std::min(steps, erodible), openvdb::tools::NN_FACE_EDGE,
                                      openvdb::tools::EXPAND_TILES);
    return leaves * BoundaryCells(inside) / now;
}

double OffsetBytes(const openvdb::FloatGrid& iGrid, double iDistance)
{
    const double leaves = double(iGrid.tree().leafCount());
    const double stop = FreeBudgetBytes() / kOffsetBytesPerLeaf;
    // The band moves in steps; at the peak it spans the more of its leaves
    // before and after the move.
    const double run = std::min(kOffsetRunBytes, kOffsetRunBytesPerInputLeaf * leaves);
    return run + std::max(OffsetBandLeaves(iGrid, iDistance, stop), leaves) * kOffsetBytesPerLeaf;
}

namespace {

// One map's cover as the scan gathers it: the map, the sampler's reach in the
// output, and the leaves marked per thread.
struct Cover {
    openvdb::math::Mat4d map;
    openvdb::Vec3d half{0.0};
    bool separable = false;
    std::atomic<bool> outside{false};
    tbb::enumerable_thread_specific<CellTree> covered;
};

// The leaf counts of the covers of iCount (1 or 2) maps, each as
// TransformLeaves gives it, from one scan of iGrid: each block's carried
// voxels are gathered once and marked in every cover.
void TransformCoverLeaves(const openvdb::FloatGrid& iGrid, const openvdb::math::Mat4d* iMaps, int iCount,
                          int iRadius, double iStopLeaves, double* oLeaves)
{
    // Images beyond the index range that the transformer can walk make the
    // count infinite: such a request cannot run.
    const double limit = std::ldexp(1.0, 31) - 16.0;
    Cover covers[2];
    int scanned[2];
    int count = 0;
    for (int c = 0; c < iCount; ++c) {
        const double det = std::abs(iMaps[c].getMat3().det());
        const double lower = det * double(iGrid.activeVoxelCount()) / (kLeafDim * kLeafDim * kLeafDim);
        oLeaves[c] = lower;
        if (!(lower <= iStopLeaves)) continue;
        Cover& cover = covers[count];
        scanned[count++] = c;
        cover.map = iMaps[c];
        // The sampler reads an input voxel for the output voxels whose images
        // in the input lie within this distance of it along each axis
        // (nearest neighbour, trilinear, triquadratic); the output voxels it
        // can write non-background values to are those in the image of that
        // box.
        const double support = 0.5 * (1.0 + double(std::max(iRadius, 0)));
        for (int out = 0; out < 3; ++out)
            for (int in = 0; in < 3; ++in) cover.half[out] += support * std::abs(cover.map[in][out]);
        const openvdb::math::Mat3d linear = cover.map.getMat3();
        cover.separable = linear[0][1] == 0.0 && linear[0][2] == 0.0 && linear[1][0] == 0.0 &&
                          linear[1][2] == 0.0 && linear[2][0] == 0.0 && linear[2][1] == 0.0;
    }
    if (count == 0) return;
    // Marks the leaves of the output voxels within the box lo .. hi.
    auto markIn = [limit](Cover& ioCover) {
        return [limit, &ioCover](openvdb::tree::ValueAccessor<CellTree>& ioAcc, const openvdb::Vec3d& iLo,
                                 const openvdb::Vec3d& iHi) {
            for (int axis = 0; axis < 3; ++axis) {
                if (!(std::abs(iLo[axis]) <= limit && std::abs(iHi[axis]) <= limit)) {
                    ioCover.outside = true;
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
    };
    auto allOutside = [&] {
        for (int c = 0; c < count; ++c)
            if (!covers[c].outside) return false;
        return true;
    };

    // Every voxel that is active or holds a value other than the background:
    // the samples near any other voxel are background and allocate nothing.
    std::vector<const openvdb::FloatTree::LeafNodeType*> leaves;
    leaves.reserve(iGrid.tree().leafCount());
    iGrid.tree().getNodes(leaves);
    const float background = iGrid.background();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, leaves.size()), [&](const tbb::blocked_range<std::size_t>& r) {
        std::optional<openvdb::tree::ValueAccessor<CellTree>> accs[2];
        for (int c = 0; c < count; ++c) accs[c].emplace(covers[c].covered.local());
        std::vector<openvdb::Coord> carried;
        for (std::size_t i = r.begin(); i < r.end() && !allOutside(); ++i) {
            const openvdb::FloatTree::LeafNodeType& leaf = *leaves[i];
            const float* values = leaf.buffer().data();
            // In blocks of 4^3 voxels: a block whose voxels are all carried
            // reaches the box of its corners' images, any other block its
            // carried voxels' boxes.
            for (int block = 0; block < 8; ++block) {
                const int bx = block & 1 ? 4 : 0, by = block & 2 ? 4 : 0, bz = block & 4 ? 4 : 0;
                const openvdb::Coord from = leaf.origin().offsetBy(bx, by, bz);
                const openvdb::CoordBBox box(from, from.offsetBy(3));
                // Bit 16x + 4y + z for the block's voxel (x, y, z), gathered
                // without branches: which voxels are carried is hard to predict.
                std::uint64_t carriedBits = 0;
                int bit = 0;
                for (int x = bx; x < bx + 4; ++x)
                    for (int y = by; y < by + 4; ++y)
                        for (int z = bz; z < bz + 4; ++z, ++bit) {
                            const openvdb::Index n = openvdb::Index((x << 6) | (y << 3) | z);
                            const bool on = leaf.isValueOn(n) | !openvdb::math::isApproxEqual(values[n], background);
                            carriedBits |= std::uint64_t(on) << bit;
                        }
                if (!carriedBits) continue;
                for (int c = 0; c < count; ++c) {
                    Cover& cover = covers[c];
                    if (cover.outside) continue;
                    const auto mark = markIn(cover);
                    const ImageBox image = ImageOf(cover.map, box);
                    if (carriedBits == ~std::uint64_t(0)) {
                        mark(*accs[c], image.first - cover.half, image.second + cover.half);
                    } else {
                        MarkVoxels(cover.map, cover.separable, from, cover.half, limit, image.first - cover.half,
                                   image.second + cover.half, carriedBits, carried, *accs[c], mark, cover.outside);
                    }
                }
            }
        }
    });
    for (int c = 0; c < count; ++c) {
        Cover& cover = covers[c];
        // The transformer leaves a level set's tiles to a flood fill; any
        // other grid's tiles it samples voxel by voxel.
        if (iGrid.getGridClass() != openvdb::GRID_LEVEL_SET) {
            openvdb::tree::ValueAccessor<CellTree> acc(cover.covered.local());
            const auto mark = markIn(cover);
            ForEachCarriedTile(iGrid, [&](const openvdb::CoordBBox& iBox) {
                const ImageBox image = ImageOf(cover.map, iBox);
                mark(acc, image.first - cover.half, image.second + cover.half);
            });
        }
        std::vector<CellTree*> parts;
        for (CellTree& part : cover.covered) parts.push_back(&part);
        double result = std::numeric_limits<double>::infinity();
        if (!cover.outside) {
            UniteInRounds(parts);
            result = parts.empty() ? 0.0 : double(parts.front()->activeVoxelCount());
        }
        tbb::parallel_for(std::size_t(0), parts.size(), [&](std::size_t i) { parts[i]->clear(); });
        oLeaves[scanned[c]] = result;
    }
}

} // namespace

double TransformLeaves(const openvdb::FloatGrid& iGrid, const openvdb::math::Mat4d& iMap, int iRadius,
                       double iStopLeaves)
{
    double leaves = 0.0;
    TransformCoverLeaves(iGrid, &iMap, 1, iRadius, iStopLeaves, &leaves);
    return leaves;
}

TransformCovers TransformLeavesWithFirstCopy(const openvdb::FloatGrid& iGrid, const openvdb::math::Mat4d& iMap,
                                             int iRadius, double iStopLeaves)
{
    // Along an axis scaled below 1/2 the transformer first scales the input
    // by what is left over after halvings (between 1/2 and 1), then halves
    // it: that first copy is held beside the halved ones.
    openvdb::math::Mat4d maps[2] = {iMap, openvdb::math::Mat4d::identity()};
    bool halves = false;
    for (int axis = 0; axis < 3; ++axis) {
        const openvdb::Vec3d row(iMap[axis][0], iMap[axis][1], iMap[axis][2]);
        double scale = 1.0;
        if (row.length() < 0.5 && row.length() > 0.0) {
            halves = true;
            scale = std::exp2(std::floor(-std::log2(row.length())));
        }
        for (int k = 0; k < 3; ++k) maps[1][axis][k] = row[k] * scale;
    }
    double leaves[2] = {0.0, 0.0};
    TransformCoverLeaves(iGrid, maps, halves ? 2 : 1, iRadius, iStopLeaves, leaves);
    return TransformCovers{leaves[0], leaves[1]};
}

double TransformBytes(const openvdb::FloatGrid& iGrid, const openvdb::math::Mat4d& iMap, int iRadius)
{
    const double stop = FreeBudgetBytes() / kTransformBytesPerLeaf;
    const double run = std::min(kTransformRunBytes, kTransformSmallRunBytes + kTransformRunBytesPerInputLeaf *
                                                                              double(iGrid.tree().leafCount()));
    const TransformCovers covers = TransformLeavesWithFirstCopy(iGrid, iMap, iRadius, stop);
    double bytes = run + covers.map * kTransformBytesPerLeaf;
    if (covers.first > 0.0) bytes += covers.first * kTransformBytesPerHalvedLeaf;
    return bytes;
}

double RebuildBandLeaves(const openvdb::FloatGrid& iGrid, const openvdb::math::Transform& iTarget)
{
    const double from = iGrid.voxelSize()[0];
    const openvdb::Vec3d to3 = iTarget.voxelSize();
    const double to = std::cbrt(std::abs(to3[0] * to3[1] * to3[2]));
    const double background = std::abs(double(iGrid.background()));
    const double halfFrom = background / from, halfTo = background / to;
    if (!(halfFrom > 0.0)) return double(iGrid.tree().leafCount());
    const double s = from / to;
    const double area = double(iGrid.activeVoxelCount()) / (2.0 * halfFrom) * s * s;
    return area * (2.0 * halfTo + 2.0 * kLeafMeanHalfExtent) / (kLeafDim * kLeafDim * kLeafDim);
}

double ResampleToMatchBytes(const openvdb::FloatGrid& iGrid, const openvdb::math::Transform& iTarget)
{
    if (iGrid.constTransform() == iTarget) return double(iGrid.tree().memUsage());
    if (iGrid.getGridClass() == openvdb::GRID_LEVEL_SET) {
        return kRebuildRunBytes + RebuildBandLeaves(iGrid, iTarget) * kRebuildBytesPerLeaf +
               double(iGrid.tree().leafCount()) * kRemeshBytesPerLeaf;
    }
    const openvdb::math::Mat4d map = iGrid.constTransform().baseMap()->getAffineMap()->getMat4() *
                                     iTarget.baseMap()->getAffineMap()->getMat4().inverse();
    return TransformBytes(iGrid, map, 1);
}
