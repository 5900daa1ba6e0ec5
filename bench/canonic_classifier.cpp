// The canonic classifier on a cube level set of a few million active voxels,
// and how the planar-region detection's cost grows with the number of normal
// groups (its grouping compares every flat voxel with the groups so far).
#include <volumemodeler/CanonicClassifier.h>

#include "analysis/CurvatureEngine.h"
#include "analysis/PlanarRegions.h"
#include "framework/VolumeModelImpl.h"

#include <openvdb/tools/LevelSetPlatonic.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>

namespace {

constexpr float kVoxel = 0.01f;

/// A cube of side iVoxels voxels (voxel size 0.01, half width 3): about
/// 36 iVoxels^2 active voxels.
openvdb::FloatGrid::Ptr Cube(int iVoxels)
{
    static std::map<int, openvdb::FloatGrid::Ptr> cache;
    openvdb::FloatGrid::Ptr& grid = cache[iVoxels];
    if (!grid) {
        openvdb::initialize();
        grid = openvdb::tools::createLevelSetCube<openvdb::FloatGrid>(iVoxels * kVoxel, openvdb::Vec3f(0.0f),
                                                                      kVoxel);
    }
    return grid;
}

void BM_ClassifierOnCube(benchmark::State& state)
{
    const openvdb::FloatGrid::Ptr cube = Cube(static_cast<int>(state.range(0)));
    ZelVolumeModel* model = new ZelVolumeModelImpl(cube);
    std::size_t regions = 0;
    for (auto _ : state) {
        // Claims persist in a classifier: each iteration times a fresh one.
        ZelVolumeCanonicClassifier* classifier = ZelVolumeCanonicClassifier::Create(*model);
        if (classifier->Run() != S_OK) state.SkipWithError("run failed");
        ZelListPtrZelVolumeModel results;
        classifier->GetResults(results);
        regions = static_cast<std::size_t>(results.Size());
        classifier->Release();
    }
    model->Release();
    state.counters["active_voxels"] = static_cast<double>(cube->activeVoxelCount());
    state.counters["regions"] = static_cast<double>(regions);
    state.counters["ns_per_voxel"] =
        benchmark::Counter(static_cast<double>(cube->activeVoxelCount()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ClassifierOnCube)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

/// iCount unit directions on a half sphere (a Fibonacci lattice), pairwise
/// further apart than the default angle tolerance for the counts used here.
std::vector<openvdb::Vec3f> Directions(int iCount)
{
    std::vector<openvdb::Vec3f> out;
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < iCount; ++i) {
        const double z = 1.0 - (i + 0.5) / iCount; // (0, 1]: one hemisphere
        const double r = std::sqrt(1.0 - z * z);
        out.emplace_back(float(r * std::cos(golden * i)), float(r * std::sin(golden * i)), float(z));
    }
    return out;
}

/// The detection over the cube's curvature records with their normals spread
/// over state.range(0) directions, so that the flat voxels form that many
/// groups. The voxel count stays the same; the time grows with the groups.
void BM_PlanarRegionsByGroupCount(benchmark::State& state)
{
    const int groups = static_cast<int>(state.range(0));
    const openvdb::FloatGrid::Ptr cube = Cube(300);
    const PrincipalCurvatureGrid::Ptr curvature = ComputePrincipalCurvatureGrid(*cube, true);
    const std::vector<openvdb::Vec3f> directions = Directions(groups);
    std::size_t n = 0;
    for (auto it = curvature->tree().beginValueOn(); it; ++it, ++n) {
        PrincipalCurvatureData record = *it;
        record.normal = directions[(n * 2654435761u) % directions.size()];
        it.setValue(record);
    }

    PlanarRegionSettings settings{0.04, 0.0349066, 2, 5000};
    std::size_t masks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        openvdb::FloatGrid classGrid(1.0f);
        classGrid.setTransform(cube->transform().copy());
        std::vector<openvdb::GridBase::Ptr> found;
        state.ResumeTiming();
        DetectPlanarRegions(*curvature, *cube, classGrid, settings, found);
        masks = found.size();
    }
    state.counters["records"] = static_cast<double>(curvature->activeVoxelCount());
    state.counters["directions"] = groups;
    state.counters["masks"] = static_cast<double>(masks);
    state.counters["ns_per_voxel_group"] =
        benchmark::Counter(static_cast<double>(curvature->activeVoxelCount()) * groups,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlanarRegionsByGroupCount)
    ->Arg(3)
    ->Arg(30)
    ->Arg(300)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
