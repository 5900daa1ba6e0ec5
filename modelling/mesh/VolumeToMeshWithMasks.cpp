#include "modelling/mesh/VolumeToMeshWithMasks.h"

#include <openvdb/tools/VolumeToMesh.h>

void VolumeToMeshWithMasks(openvdb::FloatGrid::ConstPtr iGrid,
                           std::vector<openvdb::Vec3s>& oPoints,
                           std::vector<openvdb::Vec3I>& oTriangles,
                           std::vector<openvdb::Vec4I>& oQuads,
                           double iIsoValue, double iAdaptivity,
                           const openvdb::BoolGrid::Ptr& iAdaptivityMask,
                           const openvdb::BoolGrid::Ptr& iSurfaceMask)
{
    openvdb::tools::VolumeToMesh mesher(iIsoValue, iAdaptivity, /*relaxDisorientedTriangles=*/true);
    if (iAdaptivityMask) mesher.setAdaptivityMask(iAdaptivityMask->baseTreePtr());
    // copyGrid: a new grid object sharing the mask's tree and transform.
    if (iSurfaceMask) mesher.setSurfaceMask(iSurfaceMask->copyGrid(), /*invertMask=*/false);
    mesher(*iGrid);

    const size_t nbPoints = mesher.pointListSize();
    oPoints.clear();
    oPoints.resize(nbPoints);
    const openvdb::tools::PointList& points = mesher.pointList();
    for (size_t i = 0; i < nbPoints; ++i) oPoints[i] = points[i];

    const openvdb::tools::PolygonPoolList& pools = mesher.polygonPoolList();
    const size_t nbPools = mesher.polygonPoolListSize();
    size_t nbQuads = 0, nbTriangles = 0;
    for (size_t n = 0; n < nbPools; ++n) {
        nbQuads += pools[n].numQuads();
        nbTriangles += pools[n].numTriangles();
    }
    oTriangles.clear();
    oTriangles.resize(nbTriangles);
    oQuads.clear();
    oQuads.resize(nbQuads);

    size_t q = 0, t = 0;
    for (size_t n = 0; n < nbPools; ++n) {
        const openvdb::tools::PolygonPool& pool = pools[n];
        for (size_t i = 0, N = pool.numQuads(); i < N; ++i) oQuads[q++] = pool.quad(i);
        for (size_t i = 0, N = pool.numTriangles(); i < N; ++i) oTriangles[t++] = pool.triangle(i);
    }
}
