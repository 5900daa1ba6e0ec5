// Principal curvatures of a sphere level set: the engine against OpenVDB's
// CurvatureStencil::principalCurvatures over the same voxels (|value| <= h),
// with the same thread count (oneTBB's default) and the same parallel driver
// (tools::transformValues over the active values).
//
// The decomposition variants split the engine's time: the driver alone
// (iteration, output writes and the merge of per-thread trees), and the
// engine's own per-voxel work with one read accessor per task range instead
// of one per voxel.
#include "analysis/CurvatureEngine.h"

#include <openvdb/math/Stencils.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/ValueTransformer.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr float kRadius = 100.0f;
constexpr float kVoxelSize = 0.5f;
constexpr float kHalfWidth = 3.0f;

const openvdb::FloatGrid& Sphere()
{
    static const openvdb::FloatGrid::Ptr grid = [] {
        openvdb::initialize();
        return openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(kRadius, openvdb::Vec3f(0.0f), kVoxelSize,
                                                                        kHalfWidth);
    }();
    return *grid;
}

// Number of voxels the record output processes (|value| <= h).
size_t BandVoxels()
{
    size_t n = 0;
    for (auto it = Sphere().cbeginValueOn(); it; ++it)
        if (std::abs(*it) <= kVoxelSize) ++n;
    return n;
}

void SetCounters(benchmark::State& state)
{
    state.counters["active"] = static_cast<double>(Sphere().activeVoxelCount());
    state.counters["band"] = static_cast<double>(BandVoxels());
    // Seconds per processed voxel (printed with an SI prefix: 100n = 100 ns).
    state.counters["per band voxel"] = benchmark::Counter(
        static_cast<double>(BandVoxels()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The engine: normal, Hessian, curvatures and directions; a read accessor per voxel.
void BM_Engine(benchmark::State& state)
{
    const openvdb::FloatGrid& sphere = Sphere();
    for (auto _ : state) {
        PrincipalCurvatureGrid::Ptr out = ComputePrincipalCurvatureGrid(sphere, state.range(0) != 0);
        benchmark::DoNotOptimize(out.get());
    }
    SetCounters(state);
}

// OpenVDB's curvature stencil, one stencil (and accessor) per task range,
// writing (k1, k2, 0) at the same voxels.
class StencilOp {
public:
    explicit StencilOp(const openvdb::FloatGrid& iGrid) : mStencil(iGrid), mVoxelSize(iGrid.voxelSize()[0]) {}
    void operator()(const openvdb::FloatTree::ValueOnCIter& iIter,
                    openvdb::tree::ValueAccessor<openvdb::Vec3fTree>& oOut)
    {
        if (static_cast<double>(std::abs(*iIter)) > mVoxelSize) return;
        mStencil.moveTo(iIter);
        const std::pair<float, float> k = mStencil.principalCurvatures();
        oOut.setValue(iIter.getCoord(), openvdb::Vec3f(k.first, k.second, 0.0f));
    }

private:
    openvdb::math::CurvatureStencil<openvdb::FloatGrid> mStencil;
    double mVoxelSize;
};

void BM_OpenVDBCurvatureStencil(benchmark::State& state)
{
    const openvdb::FloatGrid& sphere = Sphere();
    for (auto _ : state) {
        openvdb::Vec3fGrid::Ptr out = openvdb::Vec3fGrid::create(openvdb::Vec3f(0.0f));
        StencilOp op(sphere);
        openvdb::tools::transformValues(sphere.tree().cbeginValueOn(), *out, op, state.range(0) != 0,
                                        /*shareOp=*/false);
        benchmark::DoNotOptimize(out.get());
    }
    SetCounters(state);
}

// The driver alone: the band test and a constant value written per voxel,
// into a tree of records (the engine's output) or of Vec3f (the stencil's).
template <typename GridT>
void BM_DriverOnly(benchmark::State& state)
{
    using TreeT = typename GridT::TreeType;
    const openvdb::FloatGrid& sphere = Sphere();
    const double h = sphere.voxelSize()[0];
    const typename GridT::ValueType constant = openvdb::zeroVal<typename GridT::ValueType>();
    for (auto _ : state) {
        typename GridT::Ptr out = GridT::create(openvdb::zeroVal<typename GridT::ValueType>());
        openvdb::tools::transformValues(
            sphere.tree().cbeginValueOn(), *out,
            [&](const openvdb::FloatTree::ValueOnCIter& it, openvdb::tree::ValueAccessor<TreeT>& acc) {
                if (static_cast<double>(std::abs(*it)) <= h) acc.setValue(it.getCoord(), constant);
            },
            state.range(0) != 0, true);
        benchmark::DoNotOptimize(out.get());
    }
    SetCounters(state);
}

// The engine's per-voxel work with one read accessor per task range.
class PerRangeAccessorOp {
public:
    explicit PerRangeAccessorOp(const openvdb::FloatGrid& iGrid)
        : mEngine(&iGrid), mAcc(iGrid.tree()), mVoxelSize(iGrid.voxelSize()[0])
    {
    }
    void operator()(const openvdb::FloatTree::ValueOnCIter& iIter,
                    openvdb::tree::ValueAccessor<PrincipalCurvatureTree>& oOut)
    {
        if (static_cast<double>(std::abs(*iIter)) > mVoxelSize) return;
        openvdb::Vec3f n;
        openvdb::Mat3s H;
        if (mEngine.ComputeNormalAndHessian(iIter.getCoord(), mAcc, n, H))
            oOut.setValue(iIter.getCoord(), SolvePrincipalCurvatures(n, H));
    }

private:
    transform_SDF_to_PrincipalCurvatureGrid mEngine;
    FloatReadAccessor mAcc;
    double mVoxelSize;
};

void BM_EngineAccessorPerRange(benchmark::State& state)
{
    const openvdb::FloatGrid& sphere = Sphere();
    for (auto _ : state) {
        PrincipalCurvatureGrid::Ptr out = PrincipalCurvatureGrid::create(PrincipalCurvatureData());
        PerRangeAccessorOp op(sphere);
        openvdb::tools::transformValues(sphere.tree().cbeginValueOn(), *out, op, state.range(0) != 0,
                                        /*shareOp=*/false);
        benchmark::DoNotOptimize(out.get());
    }
    SetCounters(state);
}

} // namespace

// Argument: 1 = threaded (oneTBB's default thread count), 0 = serial.
BENCHMARK(BM_Engine)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenVDBCurvatureStencil)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_DriverOnly, PrincipalCurvatureGrid)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_DriverOnly, openvdb::Vec3fGrid)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineAccessorPerRange)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
