// The cost of building the ray intersector at every run. Per iteration, on
// one level-set sphere and interleaved: the library's SetRay and Run (which
// builds OpenVDB's intersector and fires), OpenVDB's intersector built once
// and only fired, and OpenVDB's intersector built and fired. The counters give
// the mean time of each in microseconds and the library's time over each raw
// form's.
#include <volumemodeler/RayFire.h>

#include "framework/VolumeModelImpl.h"

#include <host/Math.h>

#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/RayIntersector.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>

namespace {

using IntersectorT = openvdb::tools::LevelSetRayIntersector<openvdb::FloatGrid>;
using RayT = IntersectorT::RayType;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point iFrom) { return std::chrono::duration<double>(Clock::now() - iFrom).count(); }

// A sphere of the given radius in voxels (voxel 0.1), fired at along -x from
// outside.
void BM_RayFireRun(benchmark::State& state)
{
    const float voxel = 0.1f;
    const float radius = static_cast<float>(state.range(0)) * voxel;
    openvdb::FloatGrid::Ptr grid =
        openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(radius, openvdb::Vec3f(0.0f), voxel);
    ZelVolumeModelImpl* model = new ZelVolumeModelImpl(grid);
    ZelVolumeModelRayFire* ray = ZelVolumeModelRayFire::Create(*model);
    const double origin[3] = {2.0 * radius, 0.01, 0.02}, direction[3] = {-1.0, 0.0, 0.0};
    const RayT raw(RayT::Vec3Type(origin[0], origin[1], origin[2]),
                   RayT::Vec3Type(direction[0], direction[1], direction[2]), 1e-9,
                   std::numeric_limits<double>::max());
    const IntersectorT reused(*grid, 0.0f);

    double library = 0.0, fireOnly = 0.0, buildAndFire = 0.0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        ray->SetRay(origin, direction);
        benchmark::DoNotOptimize(ray->Run());
        benchmark::DoNotOptimize(ray->GetResult()[0]);
        library += Seconds(start);

        RayT::Vec3Type hit;
        double t = 0.0;
        start = Clock::now();
        benchmark::DoNotOptimize(reused.intersectsWS(raw, hit, t));
        benchmark::DoNotOptimize(t);
        fireOnly += Seconds(start);

        start = Clock::now();
        const IntersectorT built(*grid, 0.0f);
        benchmark::DoNotOptimize(built.intersectsWS(raw, hit, t));
        benchmark::DoNotOptimize(t);
        buildAndFire += Seconds(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["library_us"] = 1e6 * library / n;
    state.counters["fire_only_us"] = 1e6 * fireOnly / n;
    state.counters["build_fire_us"] = 1e6 * buildAndFire / n;
    state.counters["vs_fire_only"] = library / fireOnly;
    state.counters["vs_build_fire"] = library / buildAndFire;
    ray->Release();
    model->Release();
}

} // namespace

BENCHMARK(BM_RayFireRun)->Arg(50)->Arg(200)->Arg(800);

BENCHMARK_MAIN();
