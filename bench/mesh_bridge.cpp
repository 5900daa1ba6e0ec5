// The mesh bridge back (filling a host mesh, its neighbourhood, its connected
// components) on OpenVDB's mesher output of a sphere, beside the mesher itself.
#include "framework/VolumeProgressCallbackAdapter.h"
#include "modelling/ConvertToMeshImpl.h"
#include "modelling/mesh/FillPolyMesh.h"
#include "modelling/mesh/MeshNeighborhood.h"

#include <host/Body.h>
#include <host/Mesh.h>

#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/VolumeToMesh.h>

#include <benchmark/benchmark.h>

namespace {

/// Mesher output of a sphere of radius 150 voxels (about 280 000 quads).
struct SphereMesh {
    openvdb::FloatGrid::Ptr grid;
    MeshBuffers buffers;
    std::vector<openvdb::Vec4I> quads;

    // Runs once, from the static in Sphere(), so neither the level set nor this first meshing is
    // part of a measured time.
    SphereMesh()
    {
        openvdb::initialize();
        grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(150.0f, openvdb::Vec3f(0.0f), 1.0f, 3.0f);
        // Isovalue 0 and adaptivity 0 ask for the surface at uniform resolution, which comes out
        // as quads; merging into larger polygons needs an adaptivity above 0.
        openvdb::tools::volumeToMesh(*grid, buffers.points, buffers.triangles, quads, 0.0, 0.0, true);
    }
};

// Built on the first call and shared by all the benchmarks, which must therefore call it before
// their timed loop starts.
const SphereMesh& Sphere()
{
    static const SphereMesh sphere;
    return sphere;
}

// Gives each caller a mesh of its own. The mesh is sized for two triangles per quad plus the
// mesher's own triangles, so 280 000 quads ask for 560 000.
ZelTevSharedPtr<ZelIPolyMesh> FilledMesh()
{
    const SphereMesh& s = Sphere();
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = ZelPolyCompactMesh::New(
        static_cast<int>(s.buffers.points.size()), static_cast<int>(2 * s.quads.size() + s.buffers.triangles.size()),
        1, 0);
    VolumeProgressCallbackAdapter progress;
    FillPolyMeshFromVolumeMesh(s.buffers, *mesh, s.quads, 1e-6, progress);
    // Detaching hands the mesh over to the returned pointer, so it survives the end of the local
    // one.
    return ZelTevSharedPtr<ZelIPolyMesh>(mesh.detach());
}

void SetCounters(benchmark::State& ioState)
{
    ioState.counters["quads"] = static_cast<double>(Sphere().quads.size());
    ioState.counters["points"] = static_cast<double>(Sphere().buffers.points.size());
}

void BM_Mesher(benchmark::State& ioState)
{
    const SphereMesh& s = Sphere();
    for (auto _ : ioState) {
        // Declared inside the loop, so each iteration starts with empty vectors and pays for their
        // allocation and release.
        std::vector<openvdb::Vec3s> points;
        std::vector<openvdb::Vec3I> triangles;
        std::vector<openvdb::Vec4I> quads;
        openvdb::tools::volumeToMesh(*s.grid, points, triangles, quads, 0.0, 0.0, true);
        benchmark::DoNotOptimize(quads.data());
    }
    SetCounters(ioState);
}

void BM_Fill(benchmark::State& ioState)
{
    // Builds the sphere ahead of the loop; otherwise the first iteration would time the level set
    // and the mesher too.
    Sphere();
    // The temporary pointer lives to the end of the full expression, so the mesh is destroyed
    // within the timed iteration.
    for (auto _ : ioState) benchmark::DoNotOptimize(FilledMesh().get());
    SetCounters(ioState);
}

void BM_Neighborhood(benchmark::State& ioState)
{
    ZelTevSharedPtr<ZelIPolyMesh> mesh = FilledMesh();
    const int vertices = static_cast<int>(Sphere().buffers.points.size());
    for (auto _ : ioState) benchmark::DoNotOptimize(BuildFastAccessMeshNeighborhood(*mesh, vertices).get());
    SetCounters(ioState);
}

void BM_Components(benchmark::State& ioState)
{
    ZelTevSharedPtr<ZelIPolyMesh> mesh = FilledMesh();
    ZelTevSharedPtr<FastAccessMeshNeighborhood> nbd =
        BuildFastAccessMeshNeighborhood(*mesh, static_cast<int>(Sphere().buffers.points.size()));
    ZelTevSharedPtr<ZelVolumeModelConvertToMeshImpl> op(new ZelVolumeModelConvertToMeshImpl(Sphere().grid));
    op->SetMesh(mesh);
    op->SetNeighborhood(nbd);
    // Repeats on one operator with the same mesh and neighbourhood, so every iteration after the
    // first runs on an operator that has already built a body.
    for (auto _ : ioState) {
        op->BuildBodyFromComponents();
        benchmark::DoNotOptimize(op->GetResult());
    }
    SetCounters(ioState);
}

/// The three steps together, as the operator's run makes them.
void BM_BridgeTotal(benchmark::State& ioState)
{
    Sphere();
    ZelTevSharedPtr<ZelVolumeModelConvertToMeshImpl> op(new ZelVolumeModelConvertToMeshImpl(Sphere().grid));
    for (auto _ : ioState) {
        // The mesh comes first because the neighbourhood is built from it, and the operator needs
        // both from the same mesh before it builds the body. All of this is made anew per
        // iteration; only the operator is reused.
        ZelTevSharedPtr<ZelIPolyMesh> mesh = FilledMesh();
        op->SetNeighborhood(BuildFastAccessMeshNeighborhood(*mesh, static_cast<int>(Sphere().buffers.points.size())));
        op->SetMesh(mesh);
        op->BuildBodyFromComponents();
        benchmark::DoNotOptimize(op->GetResult());
    }
    SetCounters(ioState);
}

} // namespace

BENCHMARK(BM_Mesher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Neighborhood)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Components)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeTotal)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
