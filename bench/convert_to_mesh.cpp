// Volume to mesh: OpenVDB's mesher alone against the whole operator (mesher,
// host mesh filling, neighbourhood, orientation repair, components into a
// body), at adaptivity 0 and at a positive adaptivity. The breakdown
// benchmark times each step of the road on the same volume and reports, in
// milliseconds per iteration, where the time beyond the mesher goes, and the
// ratio of the whole operator to the mesher alone.
#include <benchmark/benchmark.h>

#include "framework/VolumeModelImpl.h"
#include "framework/VolumeProgressCallbackAdapter.h"
#include "modelling/ConvertToMeshImpl.h"
#include "modelling/mesh/FillPolyMesh.h"
#include "modelling/mesh/FlippedFacetRepair.h"
#include "modelling/mesh/MeshBuffers.h"
#include "modelling/mesh/MeshNeighborhood.h"

#include <host/Body.h>
#include <host/Mesh.h>

#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/VolumeToMesh.h>

#include <chrono>
#include <vector>

namespace {

// A sphere of radius 200 voxels with a band of 3 voxels on each side: about
// three million active voxels and half a million surface quads.
const openvdb::FloatGrid::Ptr& Volume()
{
    static const openvdb::FloatGrid::Ptr grid = [] {
        openvdb::initialize();
        return openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(20.0f, openvdb::Vec3f(0.3f), 0.1f, 3.0f);
    }();
    return grid;
}

double Adaptivity(const benchmark::State& iState) { return static_cast<double>(iState.range(0)) / 100.0; }

struct MesherOutput {
    MeshBuffers buffers; // points and triangles
    std::vector<openvdb::Vec4I> quads;
};

void RunMesher(double iAdaptivity, MesherOutput& oOut)
{
    openvdb::tools::volumeToMesh(*Volume(), oOut.buffers.points, oOut.buffers.triangles, oOut.quads, 0.0,
                                 iAdaptivity, true);
}

void SetVolumeCounters(benchmark::State& ioState)
{
    ioState.counters["active_voxels"] = static_cast<double>(Volume()->activeVoxelCount());
}

void BM_MesherAlone(benchmark::State& state)
{
    const double adaptivity = Adaptivity(state);
    for (auto _ : state) {
        MesherOutput out;
        RunMesher(adaptivity, out);
        benchmark::DoNotOptimize(out.buffers.points.data());
    }
    SetVolumeCounters(state);
}

void BM_WholeOperator(benchmark::State& state)
{
    const double adaptivity = Adaptivity(state);
    ZelVolumeModelImpl* model = new ZelVolumeModelImpl(Volume());
    for (auto _ : state) {
        ZelVolumeModelConvertToMesh* op = ZelVolumeModelConvertToMesh::Create(*model);
        op->SetAdaptivity(adaptivity);
        if (op->Run() != S_OK) state.SkipWithError("run failed");
        state.PauseTiming();
        op->Release(); // destroying the mesh is not part of the conversion
        state.ResumeTiming();
    }
    model->Release();
    SetVolumeCounters(state);
}

using Clock = std::chrono::steady_clock;
double Millis(Clock::time_point iFrom, Clock::time_point iTo)
{
    return std::chrono::duration<double, std::milli>(iTo - iFrom).count();
}

// Each step of the operator's road, timed on its own, and the whole operator.
void BM_Breakdown(benchmark::State& state)
{
    const double adaptivity = Adaptivity(state);
    ZelVolumeModelImpl* model = new ZelVolumeModelImpl(Volume());
    double mesher = 0, fill = 0, neighbourhood = 0, repair = 0, components = 0, whole = 0;
    double triangles = 0;
    for (auto _ : state) {
        auto* op = static_cast<ZelVolumeModelConvertToMeshImpl*>(ZelVolumeModelConvertToMeshDev::Create(*model));
        VolumeProgressCallbackAdapter progress;

        const auto t0 = Clock::now();
        MesherOutput out;
        RunMesher(adaptivity, out);
        const auto t1 = Clock::now();
        ZelTevSharedPtr<ZelIPolyMesh> mesh(
            ZelPolyCompactMesh::New(static_cast<int>(out.buffers.points.size()),
                                    static_cast<int>(2 * out.quads.size() + out.buffers.triangles.size()), 1, 0)
                .detach());
        FillPolyMeshFromVolumeMesh(out.buffers, *mesh, out.quads, 1e-6, progress);
        const auto t2 = Clock::now();
        ZelTevSharedPtr<FastAccessMeshNeighborhood> nbhd =
            BuildFastAccessMeshNeighborhood(*mesh, static_cast<int>(out.buffers.points.size()));
        const auto t3 = Clock::now();
        if (adaptivity > 1e-10) {
            FlippedFacetRepair fix(mesh, progress);
            fix.SetNeighborhood(nbhd);
            fix.Run();
        }
        const auto t4 = Clock::now();
        op->SetMesh(mesh);
        op->SetNeighborhood(nbhd);
        op->BuildBodyFromComponents();
        const auto t5 = Clock::now();

        op->SetAdaptivity(adaptivity);
        const auto t6 = Clock::now();
        if (op->Run() != S_OK) state.SkipWithError("run failed");
        const auto t7 = Clock::now();

        mesher += Millis(t0, t1);
        fill += Millis(t1, t2);
        neighbourhood += Millis(t2, t3);
        repair += Millis(t3, t4);
        components += Millis(t4, t5);
        whole += Millis(t6, t7);
        triangles = mesh->GetTriangleCount();

        state.PauseTiming();
        op->Release();
        state.ResumeTiming();
    }
    model->Release();
    const double n = static_cast<double>(state.iterations());
    state.counters["mesher_ms"] = mesher / n;
    state.counters["fill_ms"] = fill / n;
    state.counters["neighbourhood_ms"] = neighbourhood / n;
    state.counters["repair_ms"] = repair / n;
    state.counters["components_ms"] = components / n;
    state.counters["operator_ms"] = whole / n;
    state.counters["operator_per_mesher"] = whole / mesher;
    state.counters["host_triangles"] = triangles;
    SetVolumeCounters(state);
}

} // namespace

// Argument: adaptivity in hundredths.
BENCHMARK(BM_MesherAlone)->Arg(0)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeOperator)->Arg(0)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Breakdown)->Arg(0)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
