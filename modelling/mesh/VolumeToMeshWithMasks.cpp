/*
 * Runs OpenVDB's mesher once and copies its private lists into the caller's flat arrays. Points go
 * first and their source is freed at once; polygons follow, pool by pool, at places fixed
 * beforehand by running sums. Because the places are known in advance, the parallel copies need no
 * locks and the order doesn't depend on the thread count.
 */
#include "modelling/mesh/VolumeToMeshWithMasks.h"

#include <openvdb/tools/VolumeToMesh.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>

void VolumeToMeshWithMasks(const openvdb::FloatGrid& iGrid, MesherOutput& oOutput, double iIsoValue,
                           double iAdaptivity, const openvdb::BoolGrid::Ptr& iAdaptivityMask,
                           const openvdb::BoolGrid::Ptr& iSurfaceMask)
{
    openvdb::tools::VolumeToMesh mesher(iIsoValue, iAdaptivity, /*relaxDisorientedTriangles=*/true);
    // Both masks have to be set before the mesher is called, since that call does the whole
    // extraction.
    if (iAdaptivityMask) mesher.setAdaptivityMask(iAdaptivityMask->baseTreePtr());
    // copyGrid: a new grid object sharing the mask's tree and transform.
    if (iSurfaceMask) mesher.setSurfaceMask(iSurfaceMask->copyGrid(), /*invertMask=*/false);
    mesher(iGrid);

    // Sized without being written first: every element is copied below.
    const std::size_t nbPoints = mesher.pointListSize();
    oOutput.points.clear();
    oOutput.points.resize(nbPoints);
    const openvdb::tools::PointList& points = mesher.pointList();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nbPoints, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
        std::copy(&points[r.begin()], &points[r.begin()] + (r.end() - r.begin()), oOutput.points.data() + r.begin());
    });
    // Frees the mesher's points before the polygon arrays are allocated, which lowers the peak
    // memory. The reference points holds nothing from here on.
    mesher.pointList().reset(nullptr);

    // Where each pool's quads and triangles start in the lists.
    const openvdb::tools::PolygonPoolList& pools = mesher.polygonPoolList();
    const std::size_t nbPools = mesher.polygonPoolListSize();
    // Pools with 3, 0 and 2 quads give the starts 0, 3, 3, 5: the third pool fills places 3 and 4,
    // and the last entry is the total.
    std::vector<std::size_t> quadStart(nbPools + 1, 0), triangleStart(nbPools + 1, 0);
    for (std::size_t n = 0; n < nbPools; ++n) {
        quadStart[n + 1] = quadStart[n] + pools[n].numQuads();
        triangleStart[n + 1] = triangleStart[n] + pools[n].numTriangles();
    }
    oOutput.triangles.clear();
    oOutput.triangles.resize(triangleStart[nbPools]);
    oOutput.quads.clear();
    oOutput.quads.resize(quadStart[nbPools]);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nbPools, 16), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t n = r.begin(); n < r.end(); ++n) {
            const openvdb::tools::PolygonPool& pool = pools[n];
            for (std::size_t i = 0, N = pool.numQuads(); i < N; ++i) oOutput.quads[quadStart[n] + i] = pool.quad(i);
            for (std::size_t i = 0, N = pool.numTriangles(); i < N; ++i)
                oOutput.triangles[triangleStart[n] + i] = pool.triangle(i);
        }
    });
}
