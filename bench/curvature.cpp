// Principal curvatures over the band of a level set (|value| <= h): the
// engine (normal, Hessian, curvatures and directions) against OpenVDB's
// CurvatureStencil::principalCurvatures over the same voxels, writing (k1, k2,
// 0), one stencil per task range under tools::transformValues. Each iteration
// runs both, in alternating order, in this one process, and the "ratio"
// counter is the engine's time over the stencil's (below 1: the engine is the
// faster). The argument is 1 for oneTBB's default thread count, 0 for serial.
//
// Inputs: a sphere of radius 200 voxels (three voxels of half width), and the
// public sample meshes at resolution 300 through the STL operator when
// VM_MESH_DIR names the folder that the meshes' download script wrote.
#include "analysis/CurvatureEngine.h"
#include "framework/GridAccessors.h"

#include <volumemodeler/CreateFromSTL.h>

#include <openvdb/math/Stencils.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/ValueTransformer.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

namespace {

openvdb::FloatGrid::ConstPtr Sphere()
{
    static const openvdb::FloatGrid::ConstPtr grid = [] {
        openvdb::initialize();
        return openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(100.0f, openvdb::Vec3f(0.0f), 0.5f, 3.0f);
    }();
    return grid;
}

// The level set of a sample mesh at resolution 300, built once; null when the
// file cannot be read.
openvdb::FloatGrid::ConstPtr MeshLevelSet(const std::string& iName)
{
    static std::map<std::string, openvdb::FloatGrid::ConstPtr> cache;
    auto found = cache.find(iName);
    if (found != cache.end()) return found->second;
    openvdb::FloatGrid::ConstPtr grid;
    if (const char* dir = std::getenv("VM_MESH_DIR")) {
        ZelVolumeCreateFromSTL* op =
            ZelVolumeCreateFromSTL::Create(ZelUnicodeString((std::string(dir) + "/" + iName + ".stl").c_str()));
        op->SetResolution(300);
        if (op->Run() == S_OK) grid = GetFloatGrid(*static_cast<const ZelVolumeModel*>(op->GetResult()));
        op->Release();
    }
    return cache[iName] = grid;
}

// OpenVDB's curvature stencil writing (k1, k2, 0) at the voxels the record
// output processes.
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

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point iFrom, Clock::time_point iTo)
{
    return std::chrono::duration<double>(iTo - iFrom).count();
}

double TimeEngine(const openvdb::FloatGrid& iGrid, bool iThreaded)
{
    const auto t0 = Clock::now();
    PrincipalCurvatureGrid::Ptr out = ComputePrincipalCurvatureGrid(iGrid, iThreaded);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(out.get());
    return Seconds(t0, t1);
}

double TimeStencil(const openvdb::FloatGrid& iGrid, bool iThreaded)
{
    const auto t0 = Clock::now();
    openvdb::Vec3fGrid::Ptr out = openvdb::Vec3fGrid::create(openvdb::Vec3f(0.0f));
    StencilOp op(iGrid);
    openvdb::tools::transformValues(iGrid.tree().cbeginValueOn(), *out, op, iThreaded, /*shareOp=*/false);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(out.get());
    return Seconds(t0, t1);
}

// Engine and stencil interleaved on iGrid; the iteration's time is the sum.
void RunInterleaved(benchmark::State& state, const openvdb::FloatGrid::ConstPtr& iGrid)
{
    if (!iGrid) {
        state.SkipWithError("no level set: set VM_MESH_DIR to the folder of the sample meshes");
        return;
    }
    const bool threaded = state.range(0) != 0;
    double engine = 0.0, stencil = 0.0;
    bool engineFirst = true;
    for (auto _ : state) {
        double e, s;
        if (engineFirst) {
            e = TimeEngine(*iGrid, threaded);
            s = TimeStencil(*iGrid, threaded);
        } else {
            s = TimeStencil(*iGrid, threaded);
            e = TimeEngine(*iGrid, threaded);
        }
        engineFirst = !engineFirst;
        engine += e;
        stencil += s;
        state.SetIterationTime(e + s);
    }
    size_t band = 0;
    const double h = iGrid->voxelSize()[0];
    for (auto it = iGrid->cbeginValueOn(); it; ++it)
        if (static_cast<double>(std::abs(*it)) <= h) ++band;
    const double n = static_cast<double>(state.iterations());
    state.counters["band"] = static_cast<double>(band);
    state.counters["engine_ms"] = 1e3 * engine / n;
    state.counters["stencil_ms"] = 1e3 * stencil / n;
    state.counters["ratio"] = engine / stencil;
}

void BM_Sphere(benchmark::State& state) { RunInterleaved(state, Sphere()); }

void BM_Mesh(benchmark::State& state, const char* iName) { RunInterleaved(state, MeshLevelSet(iName)); }

} // namespace

BENCHMARK(BM_Sphere)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Mesh, femur, "femur")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Mesh, elephant_with_holes, "elephant-with-holes")
    ->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Mesh, turbine, "turbine")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
