#include "analysis/CurvatureEngine.h"

#include <openvdb/math/FiniteDifference.h>
#include <openvdb/tree/LeafManager.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using FloatLeaf = openvdb::FloatTree::LeafNodeType;

constexpr float kNormalizeTolerance = 1e-7f;

// The values of one input leaf and of a two-voxel halo around it: the reach
// of every stencil of the engine (the one-sided gradient reads one voxel along
// each axis, the fourth-order second differences two voxels along each axis
// and within the three axis planes). The formulas read this block as they
// would read a read accessor, with the same values: leaf values as stored,
// tile values, the background beyond the tree.
class LeafBlock {
public:
    using ValueType = float;
    static constexpr int kHalo = 2;
    static constexpr int kLeafDim = static_cast<int>(FloatLeaf::DIM);
    static constexpr int kDim = kLeafDim + 2 * kHalo;

    // Copies the values around iLeaf, reading its neighbours through iAcc.
    void Load(const FloatLeaf& iLeaf, const FloatReadAccessor& iAcc);

    // The value at ijk, which lies within kHalo voxels of the loaded leaf.
    const float& getValue(const openvdb::Coord& ijk) const
    {
        return mValues[Index(ijk.x() - mMin.x(), ijk.y() - mMin.y(), ijk.z() - mMin.z())];
    }

private:
    static int Index(int x, int y, int z) { return (x * kDim + y) * kDim + z; }

    openvdb::Coord mMin;
    float mValues[kDim * kDim * kDim];
};

void LeafBlock::Load(const FloatLeaf& iLeaf, const FloatReadAccessor& iAcc)
{
    const openvdb::Coord origin = iLeaf.origin();
    mMin = origin.offsetBy(-kHalo);
    // The block covers parts of the leaf and of its 26 neighbours. Per axis,
    // neighbour offset -1 fills block indices [0, kHalo) from the neighbour's
    // local [kLeafDim - kHalo, kLeafDim), offset 0 fills [kHalo, kHalo +
    // kLeafDim) from [0, kLeafDim), offset +1 fills [kHalo + kLeafDim, kDim)
    // from [0, kHalo).
    const int lo[3] = {0, kHalo, kHalo + kLeafDim};
    const int hi[3] = {kHalo, kHalo + kLeafDim, kDim};
    const int local[3] = {kLeafDim - kHalo, 0, 0};
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            for (int c = 0; c < 3; ++c) {
                const openvdb::Coord neighbour =
                    origin.offsetBy((a - 1) * kLeafDim, (b - 1) * kLeafDim, (c - 1) * kLeafDim);
                const FloatLeaf* leaf = (a == 1 && b == 1 && c == 1) ? &iLeaf : iAcc.probeConstLeaf(neighbour);
                if (leaf == nullptr) {
                    // No leaf: the neighbour's whole box holds one tile or background value.
                    const float value = iAcc.getValue(neighbour);
                    for (int x = lo[a]; x < hi[a]; ++x)
                        for (int y = lo[b]; y < hi[b]; ++y)
                            std::fill_n(&mValues[Index(x, y, lo[c])], hi[c] - lo[c], value);
                    continue;
                }
                const float* data = leaf->buffer().data();
                for (int x = lo[a]; x < hi[a]; ++x) {
                    for (int y = lo[b]; y < hi[b]; ++y) {
                        const int lx = local[a] + x - lo[a], ly = local[b] + y - lo[b], lz = local[c];
                        const float* run = data + ((lx << (2 * FloatLeaf::LOG2DIM)) + (ly << FloatLeaf::LOG2DIM) + lz);
                        // Runs of a whole leaf row or of the halo: copies of a
                        // fixed size, which compile to a few moves.
                        float* to = &mValues[Index(x, y, lo[c])];
                        if (c == 1) std::memcpy(to, run, kLeafDim * sizeof(float));
                        else std::memcpy(to, run, kHalo * sizeof(float));
                    }
                }
            }
        }
    }
}

// The unit normal and the Hessian at ijk: see ComputeNormalAndHessian.
template <typename AccessorT>
inline bool NormalAndHessianAt(const openvdb::Coord& ijk, const AccessorT& iAcc, double iInvVoxelSizeSq,
                               openvdb::Vec3f& oNormal, openvdb::Mat3s& oHessian)
{
    oNormal = ComputeOneSidedGradient(ijk, iAcc);
    oNormal.normalize(kNormalizeTolerance);
    // A normalised vector has length 1; an unchanged one has length <= 1e-7.
    if (0.1 > static_cast<double>(oNormal.lengthSqr())) return false;

    using D2 = openvdb::math::D2<openvdb::math::CD_FOURTH>;
    const auto scaled = [iInvVoxelSizeSq](float d) {
        return static_cast<float>(static_cast<double>(d) * iInvVoxelSizeSq);
    };
    const float xx = scaled(D2::inX(iAcc, ijk));
    const float yy = scaled(D2::inY(iAcc, ijk));
    const float zz = scaled(D2::inZ(iAcc, ijk));
    const float xy = scaled(D2::inXandY(iAcc, ijk));
    const float xz = scaled(D2::inXandZ(iAcc, ijk));
    const float yz = scaled(D2::inYandZ(iAcc, ijk));
    oHessian = openvdb::Mat3s(xx, xy, xz, xy, yy, yz, xz, yz, zz);
    return true;
}

// From a dense block everything is inlined (the differences' first-difference
// parts included), so that the values the stencils share are loaded once; the
// arithmetic is unchanged. A tree accessor's lookups stay calls.
__attribute__((flatten)) bool NormalAndHessianAt(const openvdb::Coord& ijk, const LeafBlock& iBlock,
                                                 double iInvVoxelSizeSq, openvdb::Vec3f& oNormal,
                                                 openvdb::Mat3s& oHessian)
{
    return NormalAndHessianAt<LeafBlock>(ijk, iBlock, iInvVoxelSizeSq, oNormal, oHessian);
}

// A new output leaf at iOrigin, every voxel iBackground and inactive.
template <typename LeafT>
std::unique_ptr<LeafT> NewLeaf(const openvdb::Coord& iOrigin, const typename LeafT::ValueType& iBackground)
{
    return std::unique_ptr<LeafT>(new LeafT(iOrigin, iBackground, false));
}

// A leaf of records over the default record: its buffer, allocated without
// the fill, is default-constructed and so already holds that background, which
// halves the writes of a 22 KB leaf.
template <>
std::unique_ptr<PrincipalCurvatureTree::LeafNodeType> NewLeaf(const openvdb::Coord& iOrigin,
                                                              const PrincipalCurvatureData& iBackground)
{
    using LeafT = PrincipalCurvatureTree::LeafNodeType;
    const PrincipalCurvatureData byDefault;
    if (std::memcmp(&iBackground, &byDefault, sizeof(PrincipalCurvatureData)) != 0)
        return std::unique_ptr<LeafT>(new LeafT(iOrigin, iBackground, false));
    std::unique_ptr<LeafT> leaf(new LeafT(openvdb::PartialCreate(), iOrigin, iBackground, false));
    leaf->buffer().allocate();
    return leaf;
}

} // namespace

openvdb::Vec3f PerpendicularUnitVector(const openvdb::Vec3f& n)
{
    if (std::abs(n.x()) >= std::abs(n.y())) {
        const float s = n.x() * n.x() + n.z() * n.z();
        const float inv = static_cast<float>(1.0 / std::sqrt(static_cast<double>(s)));
        return openvdb::Vec3f(-n.z() * inv, 0.0f, n.x() * inv);
    }
    const float s = n.y() * n.y() + n.z() * n.z();
    const float inv = static_cast<float>(1.0 / std::sqrt(static_cast<double>(s)));
    return openvdb::Vec3f(0.0f, n.z() * inv, -n.y() * inv);
}

PrincipalCurvatureData SolvePrincipalCurvatures(const openvdb::Vec3f& n, const openvdb::Mat3s& H)
{
    // Tangent basis and the shape matrix (H restricted to the tangent plane).
    const openvdb::Vec3f t1 = PerpendicularUnitVector(n);
    openvdb::Vec3f t2 = n.cross(t1);
    t2.normalize(kNormalizeTolerance);

    const float a11 = t1.dot(H * t1);
    const float a12 = t1.dot(H * t2);
    const float a22 = t2.dot(H * t2);

    // Eigenvalues of the symmetric 2x2 shape matrix. The absolute value of the
    // discriminant (rather than a clamp at zero) absorbs rounding below zero.
    const float det = a11 * a22 - a12 * a12;
    const float b = -a11 - a22;
    const float s = std::sqrt(std::abs(b * b - 4.0f * det));

    PrincipalCurvatureData data;
    data.k1 = static_cast<float>(0.5 * static_cast<double>(-b - s));
    data.k2 = static_cast<float>(0.5 * static_cast<double>(-b + s));

    // Without a coupling term the tangent axes are the principal directions;
    // otherwise ((a11 - k1), a12) in the tangent basis is the eigenvector of k2
    // and cannot vanish since |a12| >= 1e-6.
    if (std::abs(static_cast<double>(a12)) < 1e-6) {
        data.direction1 = t1;
    } else {
        data.direction1 = (a11 - data.k1) * t1 + a12 * t2;
        data.direction1.normalize(kNormalizeTolerance);
    }
    data.direction2 = n.cross(data.direction1);
    data.direction2.normalize(kNormalizeTolerance);

    data.normal = n;
    data.normal.normalize(kNormalizeTolerance);
    return data;
}

namespace {

// The lane form of the solve works on kLanes voxels at once, each lane with
// exactly the operations, in the same order and precision, of the one-voxel
// form above (so every value but which NaN comes out is the same): the lanes
// are independent chains of divisions and square roots, which the processor
// overlaps, where one voxel after the other would wait on each. Every choice between two results is made per lane after both are
// computed, so that the lanes run without branches; the result not chosen is
// discarded (divisions by zero in it raise no trap: the floating-point
// exceptions stay masked).
constexpr int kLanes = kPrincipalCurvatureLanes;

// Vec3f::normalize(1e-7) per lane: unchanged when the length is at most the
// tolerance (or NaN), else each component times 1 / length.
template <int N>
inline void NormalizeLanes(float (&x)[N], float (&y)[N], float (&z)[N])
{
    for (int l = 0; l < N; ++l) {
        const float d = static_cast<float>(std::sqrt(static_cast<double>(x[l] * x[l] + y[l] * y[l] + z[l] * z[l])));
        const bool keep = !(std::abs(d) > kNormalizeTolerance);
        const float inv = 1.0f / d;
        x[l] = keep ? x[l] : x[l] * inv;
        y[l] = keep ? y[l] : y[l] * inv;
        z[l] = keep ? z[l] : z[l] * inv;
    }
}

// The unit vector perpendicular to n: see PerpendicularUnitVector.
template <int N>
inline void PerpendicularLanes(const float (&nx)[N], const float (&ny)[N], const float (&nz)[N], float (&tx)[N],
                               float (&ty)[N], float (&tz)[N])
{
    for (int l = 0; l < N; ++l) {
        const bool alongX = std::abs(nx[l]) >= std::abs(ny[l]);
        const float a = alongX ? nx[l] : ny[l];
        const float s = a * a + nz[l] * nz[l];
        const float inv = static_cast<float>(1.0 / std::sqrt(static_cast<double>(s)));
        tx[l] = alongX ? -nz[l] * inv : 0.0f;
        ty[l] = alongX ? 0.0f : nz[l] * inv;
        tz[l] = alongX ? nx[l] * inv : -ny[l] * inv;
    }
}

// cross(a, b) per lane.
template <int N>
inline void CrossLanes(const float (&ax)[N], const float (&ay)[N], const float (&az)[N], const float (&bx)[N],
                       const float (&by)[N], const float (&bz)[N], float (&cx)[N], float (&cy)[N], float (&cz)[N])
{
    for (int l = 0; l < N; ++l) {
        cx[l] = ay[l] * bz[l] - az[l] * by[l];
        cy[l] = az[l] * bx[l] - ax[l] * bz[l];
        cz[l] = ax[l] * by[l] - ay[l] * bx[l];
    }
}

// u . (H v) per lane, H row-major as Mat3s stores it.
template <int N>
inline void FormLanes(const float (&h)[9][N], const float (&ux)[N], const float (&uy)[N], const float (&uz)[N],
                      const float (&vx)[N], const float (&vy)[N], const float (&vz)[N], float (&out)[N])
{
    for (int l = 0; l < N; ++l) {
        const float hx = vx[l] * h[0][l] + vy[l] * h[1][l] + vz[l] * h[2][l];
        const float hy = vx[l] * h[3][l] + vy[l] * h[4][l] + vz[l] * h[5][l];
        const float hz = vx[l] * h[6][l] + vy[l] * h[7][l] + vz[l] * h[8][l];
        out[l] = ux[l] * hx + uy[l] * hy + uz[l] * hz;
    }
}

// SolvePrincipalCurvatures for N voxels at once, NaN fields aside (see
// SolvePrincipalCurvatureLanes); oNaN[l] tells whether lane l has one.
template <int N>
void SolveLanes(const openvdb::Vec3f* iNormals, const openvdb::Mat3s* iHessians, PrincipalCurvatureData* oData,
                bool (&oNaN)[N])
{
    float nx[N], ny[N], nz[N], h[9][N];
    for (int l = 0; l < N; ++l) {
        nx[l] = iNormals[l][0];
        ny[l] = iNormals[l][1];
        nz[l] = iNormals[l][2];
        for (int k = 0; k < 9; ++k) h[k][l] = iHessians[l].asPointer()[k];
    }

    // Tangent basis and the shape matrix (H restricted to the tangent plane).
    float t1x[N], t1y[N], t1z[N], t2x[N], t2y[N], t2z[N];
    PerpendicularLanes(nx, ny, nz, t1x, t1y, t1z);
    CrossLanes(nx, ny, nz, t1x, t1y, t1z, t2x, t2y, t2z);
    NormalizeLanes(t2x, t2y, t2z);
    float a11[N], a12[N], a22[N];
    FormLanes(h, t1x, t1y, t1z, t1x, t1y, t1z, a11);
    FormLanes(h, t1x, t1y, t1z, t2x, t2y, t2z, a12);
    FormLanes(h, t2x, t2y, t2z, t2x, t2y, t2z, a22);

    // Eigenvalues of the symmetric 2x2 shape matrix. The absolute value of the
    // discriminant (rather than a clamp at zero) absorbs rounding below zero.
    float k1[N], k2[N];
    for (int l = 0; l < N; ++l) {
        const float det = a11[l] * a22[l] - a12[l] * a12[l];
        const float b = -a11[l] - a22[l];
        const float s = std::sqrt(std::abs(b * b - 4.0f * det));
        k1[l] = static_cast<float>(0.5 * static_cast<double>(-b - s));
        k2[l] = static_cast<float>(0.5 * static_cast<double>(-b + s));
    }

    // Without a coupling term the tangent axes are the principal directions;
    // otherwise ((a11 - k1), a12) in the tangent basis is the eigenvector of k2
    // and cannot vanish since |a12| >= 1e-6.
    float d1x[N], d1y[N], d1z[N];
    for (int l = 0; l < N; ++l) {
        const float c = a11[l] - k1[l];
        d1x[l] = t1x[l] * c + t2x[l] * a12[l];
        d1y[l] = t1y[l] * c + t2y[l] * a12[l];
        d1z[l] = t1z[l] * c + t2z[l] * a12[l];
    }
    NormalizeLanes(d1x, d1y, d1z);
    for (int l = 0; l < N; ++l) {
        const bool uncoupled = std::abs(static_cast<double>(a12[l])) < 1e-6;
        d1x[l] = uncoupled ? t1x[l] : d1x[l];
        d1y[l] = uncoupled ? t1y[l] : d1y[l];
        d1z[l] = uncoupled ? t1z[l] : d1z[l];
    }
    float d2x[N], d2y[N], d2z[N];
    CrossLanes(nx, ny, nz, d1x, d1y, d1z, d2x, d2y, d2z);
    NormalizeLanes(d2x, d2y, d2z);
    NormalizeLanes(nx, ny, nz);

    // Which lanes hold a NaN field (x != x only for NaN).
    for (int l = 0; l < N; ++l) {
        oNaN[l] = (d1x[l] != d1x[l]) | (d1y[l] != d1y[l]) | (d1z[l] != d1z[l]) | (d2x[l] != d2x[l]) |
                  (d2y[l] != d2y[l]) | (d2z[l] != d2z[l]) | (k1[l] != k1[l]) | (k2[l] != k2[l]) |
                  (nx[l] != nx[l]) | (ny[l] != ny[l]) | (nz[l] != nz[l]);
    }
    for (int l = 0; l < N; ++l) {
        PrincipalCurvatureData& data = oData[l];
        data.direction1 = openvdb::Vec3f(d1x[l], d1y[l], d1z[l]);
        data.direction2 = openvdb::Vec3f(d2x[l], d2y[l], d2z[l]);
        data.k1 = k1[l];
        data.k2 = k2[l];
        data.normal = openvdb::Vec3f(nx[l], ny[l], nz[l]);
    }
}

} // namespace

void SolvePrincipalCurvatureLanes(const openvdb::Vec3f* iNormals, const openvdb::Mat3s* iHessians,
                                  PrincipalCurvatureData* oData)
{
    bool nan[kLanes];
    SolveLanes<kLanes>(iNormals, iHessians, oData, nan);
    // A NaN field comes out of NaN or infinite inputs or of an overflow. Its
    // value is the same in both forms, but which NaN, of which sign, depends
    // on the order in which the compiler placed the operands of each
    // operation of that form; such a voxel is solved again one at a time.
    for (int l = 0; l < kLanes; ++l) {
        if (nan[l]) oData[l] = SolvePrincipalCurvatures(iNormals[l], iHessians[l]);
    }
}

transform_SDF_to_PrincipalCurvatureGrid::transform_SDF_to_PrincipalCurvatureGrid(
    const openvdb::FloatGrid* iLevelSet, double iThreshold)
    : mVoxelSize(iLevelSet->transform().voxelSize()[0]),
      mInvVoxelSizeSq((1.0 / mVoxelSize) * (1.0 / mVoxelSize)), mThreshold(iThreshold),
      mLevelSet(iLevelSet)
{
}

bool transform_SDF_to_PrincipalCurvatureGrid::ComputeNormalAndHessian(const openvdb::Coord& ijk,
                                                                      const FloatReadAccessor& iAcc,
                                                                      openvdb::Vec3f& oNormal,
                                                                      openvdb::Mat3s& oHessian) const
{
    return NormalAndHessianAt(ijk, iAcc, mInvVoxelSizeSq, oNormal, oHessian);
}

bool transform_SDF_to_PrincipalCurvatureGrid::Visits(float iPhi, const PrincipalCurvatureData&) const
{
    // Records are kept within one voxel size of the surface only.
    return !(static_cast<double>(std::abs(iPhi)) > mVoxelSize);
}

bool transform_SDF_to_PrincipalCurvatureGrid::Finish(const PrincipalCurvatureData& iData,
                                                     PrincipalCurvatureData& oData) const
{
    oData = iData;
    return true;
}

bool transform_SDF_to_PrincipalCurvatureGrid::Finish(const PrincipalCurvatureData& iData, float& oMagnitude) const
{
    const float a1 = std::abs(iData.k1);
    const float a2 = std::abs(iData.k2);
    oMagnitude = (a2 > a1) ? a2 : a1;
    return static_cast<double>(oMagnitude) > mThreshold;
}

bool transform_SDF_to_PrincipalCurvatureGrid::Finish(const PrincipalCurvatureData& iData, bool& oMask) const
{
    float magnitude;
    oMask = true;
    return Finish(iData, magnitude);
}

template <typename AccessorT, typename ValueT>
bool transform_SDF_to_PrincipalCurvatureGrid::Evaluate(const openvdb::Coord& ijk, const AccessorT& iAcc,
                                                       ValueT& oValue) const
{
    openvdb::Vec3f normal;
    openvdb::Mat3s hessian;
    if (!NormalAndHessianAt(ijk, iAcc, mInvVoxelSizeSq, normal, hessian)) return false;
    return Finish(SolvePrincipalCurvatures(normal, hessian), oValue);
}

template <typename TreeT>
void transform_SDF_to_PrincipalCurvatureGrid::EvaluateValue(const openvdb::FloatTree::ValueOnCIter& iIter,
                                                            openvdb::tree::ValueAccessor<TreeT>& oOut) const
{
    typename TreeT::ValueType value{};
    if (!Visits(*iIter, value)) return;
    const FloatReadAccessor acc(mLevelSet->tree());
    if (Evaluate(iIter.getCoord(), acc, value)) oOut.setValue(iIter.getCoord(), value);
}

void transform_SDF_to_PrincipalCurvatureGrid::operator()(
    const openvdb::FloatTree::ValueOnCIter& iIter,
    openvdb::tree::ValueAccessor<openvdb::FloatTree>& oOut) const
{
    EvaluateValue(iIter, oOut);
}

void transform_SDF_to_PrincipalCurvatureGrid::operator()(
    const openvdb::FloatTree::ValueOnCIter& iIter,
    openvdb::tree::ValueAccessor<openvdb::BoolTree>& oOut) const
{
    EvaluateValue(iIter, oOut);
}

void transform_SDF_to_PrincipalCurvatureGrid::operator()(
    const openvdb::FloatTree::ValueOnCIter& iIter,
    openvdb::tree::ValueAccessor<PrincipalCurvatureTree>& oOut) const
{
    EvaluateValue(iIter, oOut);
}

template <typename TreeT>
std::unique_ptr<typename TreeT::LeafNodeType> transform_SDF_to_PrincipalCurvatureGrid::ComputeLeaf(
    const FloatLeaf& iLeaf, const typename TreeT::ValueType& iBackground, const FloatReadAccessor& iAcc) const
{
    using LeafT = typename TreeT::LeafNodeType;
    std::unique_ptr<LeafT> out;
    // The active voxels that the output kind evaluates, in ascending order,
    // gathered first without a branch per voxel: which voxels of a leaf lie
    // in the band varies unpredictably, and each mispredicted branch would
    // stall the evaluations that overlap around it.
    openvdb::Index visited[FloatLeaf::SIZE];
    std::size_t count = 0;
    const float* values = iLeaf.buffer().data();
    const typename TreeT::ValueType probe{};
    for (auto it = iLeaf.getValueMask().beginOn(); it; ++it) {
        const openvdb::Index pos = it.pos();
        visited[count] = pos;
        count += static_cast<std::size_t>(Visits(values[pos], probe));
    }
    if (count == 0) return out;
    LeafBlock block;
    block.Load(iLeaf, iAcc);
    // The voxels with a usable normal are solved kLanes at a time; lanes
    // beyond the last voxel repeat the first one and are dropped.
    openvdb::Vec3f normals[kLanes];
    openvdb::Mat3s hessians[kLanes];
    openvdb::Index at[kLanes];
    int filled = 0;
    const auto solve = [&] {
        for (int l = filled; l < kLanes; ++l) {
            normals[l] = normals[0];
            hessians[l] = hessians[0];
        }
        PrincipalCurvatureData data[kLanes];
        SolvePrincipalCurvatureLanes(normals, hessians, data);
        for (int l = 0; l < filled; ++l) {
            typename TreeT::ValueType value{};
            if (!Finish(data[l], value)) continue;
            if (!out) out = NewLeaf<LeafT>(iLeaf.origin(), iBackground);
            out->setValueOn(at[l], value);
        }
        filled = 0;
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (!NormalAndHessianAt(iLeaf.offsetToGlobalCoord(visited[i]), block, mInvVoxelSizeSq, normals[filled],
                                hessians[filled]))
            continue;
        at[filled] = visited[i];
        if (++filled == kLanes) solve();
    }
    if (filled > 0) solve();
    return out;
}

template std::unique_ptr<openvdb::FloatTree::LeafNodeType>
transform_SDF_to_PrincipalCurvatureGrid::ComputeLeaf<openvdb::FloatTree>(const FloatLeaf&, const float&,
                                                                         const FloatReadAccessor&) const;
template std::unique_ptr<openvdb::BoolTree::LeafNodeType>
transform_SDF_to_PrincipalCurvatureGrid::ComputeLeaf<openvdb::BoolTree>(const FloatLeaf&, const bool&,
                                                                        const FloatReadAccessor&) const;
template std::unique_ptr<PrincipalCurvatureTree::LeafNodeType>
transform_SDF_to_PrincipalCurvatureGrid::ComputeLeaf<PrincipalCurvatureTree>(const FloatLeaf&,
                                                                             const PrincipalCurvatureData&,
                                                                             const FloatReadAccessor&) const;

namespace {

// Runs the engine over the active values of iLevelSet into a new grid with
// background iBackground and OpenVDB's default transform: every input leaf
// (in parallel when iThreaded) gives at most one output leaf, added to the
// output tree in leaf order; then each active tile gives at most one voxel at
// its origin, through the per-voxel call operator. A tile's origin never lies
// in the box of an input leaf, so the two never write the same output leaf.
template <typename GridT>
typename GridT::Ptr RunEngine(const openvdb::FloatGrid& iLevelSet,
                              const typename GridT::ValueType& iBackground, double iThreshold,
                              bool iThreaded)
{
    using TreeT = typename GridT::TreeType;
    using LeafT = typename TreeT::LeafNodeType;

    typename GridT::Ptr out = GridT::create(iBackground);
    const transform_SDF_to_PrincipalCurvatureGrid op(&iLevelSet, iThreshold);

    const openvdb::tree::LeafManager<const openvdb::FloatTree> leaves(iLevelSet.tree(), 0, !iThreaded);
    std::vector<std::unique_ptr<LeafT>> built(leaves.leafCount());
    const auto compute = [&](const tbb::blocked_range<size_t>& iRange) {
        const FloatReadAccessor acc(iLevelSet.tree());
        for (size_t i = iRange.begin(); i != iRange.end(); ++i)
            built[i] = op.ComputeLeaf<TreeT>(leaves.leaf(i), iBackground, acc);
    };
    const tbb::blocked_range<size_t> all(0, built.size());
    if (iThreaded) tbb::parallel_for(all, compute);
    else compute(all);
    // The tree links a leaf only once the nodes above it exist, so a leaf is
    // released to it after the call: an allocation failure on the way frees it.
    for (std::unique_ptr<LeafT>& leaf : built) {
        if (!leaf) continue;
        out->tree().addLeaf(leaf.get());
        leaf.release();
    }

    openvdb::tree::ValueAccessor<TreeT> outAcc(out->tree());
    openvdb::FloatTree::ValueOnCIter tile = iLevelSet.tree().cbeginValueOn();
    tile.setMaxDepth(openvdb::FloatTree::ValueOnCIter::LEAF_DEPTH - 1);
    for (; tile; ++tile) op(tile, outAcc);
    return out;
}

} // namespace

openvdb::FloatGrid::Ptr ComputeCurvatureMagnitudeGrid(const openvdb::FloatGrid& iLevelSet,
                                                      double iThreshold, bool iThreaded)
{
    return RunEngine<openvdb::FloatGrid>(iLevelSet, 0.0f, iThreshold, iThreaded);
}

openvdb::BoolGrid::Ptr ComputeCurvatureMask(const openvdb::FloatGrid& iLevelSet, double iThreshold,
                                            bool iThreaded)
{
    return RunEngine<openvdb::BoolGrid>(iLevelSet, false, iThreshold, iThreaded);
}

PrincipalCurvatureGrid::Ptr ComputePrincipalCurvatureGrid(const openvdb::FloatGrid& iLevelSet,
                                                          bool iThreaded)
{
    return RunEngine<PrincipalCurvatureGrid>(iLevelSet, PrincipalCurvatureData(), 0.0, iThreaded);
}
