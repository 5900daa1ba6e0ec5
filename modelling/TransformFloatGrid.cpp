#include "modelling/TransformFloatGrid.h"

#include <host/Math.h>

#include <openvdb/tools/GridTransformer.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

void ForEachCarriedTile(const openvdb::FloatGrid& iGrid, const std::function<void(const openvdb::CoordBBox&)>& iVisit)
{
    auto tile = iGrid.tree().cbeginValueAll();
    tile.setMaxDepth(tile.getLeafDepth() - 1);
    for (; tile; ++tile) {
        if (!tile.isTileValue()) continue;
        if (!tile.isValueOn() && openvdb::math::isApproxEqual(*tile, iGrid.background())) continue;
        openvdb::CoordBBox box;
        tile.getBoundingBox(box);
        iVisit(box);
    }
}

namespace {

using openvdb::math::Mat4d;
using openvdb::math::Vec3d;

// The host's map in OpenVDB's row-vector convention (world = p * M): the k-th
// triple that GetCoef hands out becomes column k of the linear block, the
// translation the last row.
Mat4d RowVectorMatrix(const ZelMathTransformation& iTransformation)
{
    ZelMath3x3Matrix linear;
    iTransformation.GetMatrix(linear);
    double c[9];
    linear.GetCoef(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]);
    ZelMathVector t;
    iTransformation.GetVector(t);
    Mat4d m = Mat4d::identity();
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) m[i][k] = c[3 * k + i];
    m[3][0] = t.x;
    m[3][1] = t.y;
    m[3][2] = t.z;
    return m;
}

// GridTransformer halves the grid once per power of two that an index axis
// is scaled below 1/2 and counts the halvings with a 32-bit shift: scales
// below 2^-30 overflow it.
void CheckScales(const Mat4d& iX)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isfinite(iX[i][j])) throw std::invalid_argument("Transformation is not finite.");
    for (int i = 0; i < 3; ++i) {
        const double scale = Vec3d(iX[i][0], iX[i][1], iX[i][2]).length();
        if (!(scale >= std::ldexp(1.0, -30))) throw std::invalid_argument("Transformation scale too small.");
    }
}

void Expand(openvdb::CoordBBox& ioBox, const openvdb::CoordBBox& iBox)
{
    if (!iBox.empty()) ioBox.expand(iBox);
}

// The index boxes that the resampler carries: every leaf node and every tile
// that is active or not background.
openvdb::CoordBBox ResampledBox(const openvdb::FloatGrid& iGrid)
{
    openvdb::CoordBBox box;
    for (auto leaf = iGrid.tree().cbeginLeaf(); leaf; ++leaf) Expand(box, leaf->getNodeBoundingBox());
    ForEachCarriedTile(iGrid, [&box](const openvdb::CoordBBox& iTile) { Expand(box, iTile); });
    return box;
}

// The resampler walks the output voxels of each carried box with 32-bit
// counters (up to the box's far end plus the sampler's radius): the image of
// the carried boxes must stay clear of the 32-bit limits.
void CheckIndexRange(const openvdb::FloatGrid& iGrid, const Mat4d& iX)
{
    const openvdb::CoordBBox box = ResampledBox(iGrid);
    if (box.empty()) return;
    const double limit = std::ldexp(1.0, 31) - 16.0;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3d p(corner & 1 ? box.max().x() + 1.0 : double(box.min().x()),
                      corner & 2 ? box.max().y() + 1.0 : double(box.min().y()),
                      corner & 4 ? box.max().z() + 1.0 : double(box.min().z()));
        const Vec3d q = iX.transform(p);
        for (int a = 0; a < 3; ++a)
            if (!(std::abs(q[a]) <= limit)) throw std::out_of_range("Transformed volume leaves the index range.");
    }
}

template <typename SamplerT>
void Resample(const openvdb::tools::GridTransformer& iTransformer, const openvdb::FloatGrid& iIn,
              openvdb::FloatGrid& ioOut)
{
    iTransformer.transformGrid<SamplerT>(iIn, ioOut);
}

} // namespace

Mat4d IndexSpaceMap(const openvdb::FloatGrid& iGrid, const ZelMathTransformation& iTransformation)
{
    const Mat4d a = iGrid.transform().baseMap()->getAffineMap()->getMat4();
    return a * RowVectorMatrix(iTransformation) * a.inverse(0.0);
}

int SamplerRadius(int iInterpolation)
{
    switch (iInterpolation) {
    case 0:
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    default: return -1;
    }
}

openvdb::FloatGrid::Ptr TransformFloatGrid(openvdb::FloatGrid::ConstPtr iGrid,
                                           const ZelMathTransformation& iTransformation, int iInterpolation)
{
    if (!iGrid) throw std::invalid_argument("No float grid to transform.");
    const Mat4d x = IndexSpaceMap(*iGrid, iTransformation);
    CheckScales(x);
    openvdb::tools::GridTransformer transformer(x);

    openvdb::FloatGrid::Ptr out = openvdb::FloatGrid::create(0.0f);
    out->setTransform(iGrid->transform().copy());
    const bool resamples = SamplerRadius(iInterpolation) >= 0;
    if (resamples) CheckIndexRange(*iGrid, x);
    switch (iInterpolation) {
    case 0:
    case 1: Resample<openvdb::tools::PointSampler>(transformer, *iGrid, *out); break;
    case 2: Resample<openvdb::tools::BoxSampler>(transformer, *iGrid, *out); break;
    case 3: Resample<openvdb::tools::QuadraticSampler>(transformer, *iGrid, *out); break;
    default: break;
    }
    return out;
}
