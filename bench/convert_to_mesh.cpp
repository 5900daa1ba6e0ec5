// Volume to mesh: the whole operator (mesher, host mesh filling,
// neighbourhood, orientation repair, components into a body) against
// OpenVDB's volumeToMesh alone on the same volume, run interleaved in one
// process so that the ratio holds on a shared machine. Inputs: built-in
// shapes and the binary STL meshes of a folder (environment variable
// VM_MESH_DIR, default $TMPDIR/meshes or /tmp/meshes, where
// shared/meshes/get.sh puts them), each as a level set whose bounding cube
// has `resolution` voxels along its diagonal. Adaptivity 0, 0.1 and 0.3 at
// resolution 300, and adaptivity 0 at resolution 800 on the sphere.
//
// Counters: mesher_ms and operator_ms per run, operator_per_mesher (the
// ratio of their sums), host_triangles, and the bytes per host triangle of
// the host mesh and neighbourhood that the operator holds (array capacities)
// against the bytes of the mesher's own output per triangle it makes. The
// breakdown benchmark times each step of the road on its own, and the
// filling with the neighbourhood built from the filled mesh's triangle
// table, as the operator runs them.
#include <benchmark/benchmark.h>

#include "BenchMeshes.h"
#include "framework/VolumeModelImpl.h"
#include "framework/VolumeProgressCallbackAdapter.h"
#include "modelling/ConvertToMeshImpl.h"
#include "modelling/mesh/FillPolyMesh.h"
#include "modelling/mesh/FlippedFacetRepair.h"
#include "modelling/mesh/MeshNeighborhood.h"
#include "modelling/mesh/VolumeToMeshWithMasks.h"

#include <host/Body.h>
#include <host/Mesh.h>

#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetPlatonic.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/VolumeToMesh.h>

#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Millis(Clock::time_point iFrom, Clock::time_point iTo)
{
    return std::chrono::duration<double, std::milli>(iTo - iFrom).count();
}

/// A level set of the mesh whose bounding cube has iResolution voxels along
/// its diagonal, band 3 voxels.
openvdb::FloatGrid::Ptr MeshVolume(const std::string& iPath, double iResolution)
{
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec3I> triangles;
    if (!ReadStl(iPath, points, triangles) || points.empty()) return nullptr;
    openvdb::Vec3s low = points[0], high = points[0];
    for (const openvdb::Vec3s& p : points) {
        low = openvdb::math::minComponent(low, p);
        high = openvdb::math::maxComponent(high, p);
    }
    const double voxel = (high - low).length() / (iResolution * std::sqrt(3.0));
    auto transform = openvdb::math::Transform::createLinearTransform(voxel);
    return openvdb::tools::meshToLevelSet<openvdb::FloatGrid>(*transform, points, triangles, 3.0f);
}

/// Built-in shapes whose bounding cube (edge about 2 / sqrt(3), diagonal 2)
/// has iResolution voxels along its diagonal.
openvdb::FloatGrid::Ptr ShapeVolume(const std::string& iShape, double iResolution)
{
    const float voxel = static_cast<float>(2.0 / iResolution);
    if (iShape == "sphere") return openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(0.577f, openvdb::Vec3f(0.1f), voxel, 3.0f);
    if (iShape == "cube") return openvdb::tools::createLevelSetCube<openvdb::FloatGrid>(1.15f, openvdb::Vec3f(0.1f), voxel, 3.0f);
    if (iShape == "dodecahedron")
        return openvdb::tools::createLevelSetDodecahedron<openvdb::FloatGrid>(0.9f, openvdb::Vec3f(0.1f), voxel, 3.0f);
    return nullptr;
}

struct Input {
    std::string name;
    std::function<openvdb::FloatGrid::Ptr()> make;
};

const openvdb::FloatGrid::Ptr& Volume(const Input& iInput)
{
    static std::map<std::string, openvdb::FloatGrid::Ptr> cache;
    auto it = cache.find(iInput.name);
    if (it == cache.end()) it = cache.emplace(iInput.name, iInput.make()).first;
    return it->second;
}

/// Bytes of the host mesh and the neighbourhood that the operator holds.
std::size_t ResultBytes(const ZelVolumeModelConvertToMeshImpl& iOperator)
{
    std::size_t bytes = 0;
    if (const auto* storage = dynamic_cast<const ZelPolyMeshStorage*>(iOperator.GetMesh().get()))
        bytes += storage->GetMemoryBytes();
    if (iOperator.GetNeighborhood()) bytes += iOperator.GetNeighborhood()->GetMemoryBytes();
    return bytes;
}

void SetCounters(benchmark::State& ioState, std::initializer_list<std::pair<const char*, double>> iCounters)
{
    for (const auto& counter : iCounters) ioState.counters[counter.first] = counter.second;
}


/// The operator and the raw mesher on one volume, one after the other in
/// each iteration.
void OperatorAgainstMesher(benchmark::State& ioState, const Input& iInput, double iAdaptivity)
{
    const openvdb::FloatGrid::Ptr& grid = Volume(iInput);
    if (!grid) {
        ioState.SkipWithError("no volume (mesh folder missing?)");
        return;
    }
    ZelVolumeModelImpl* model = new ZelVolumeModelImpl(grid);
    double mesher = 0, whole = 0, triangles = 0, held = 0, mesherBytes = 0;
    for (auto _ : ioState) {
        const auto t0 = Clock::now();
        std::vector<openvdb::Vec3s> points;
        std::vector<openvdb::Vec3I> tris;
        std::vector<openvdb::Vec4I> quads;
        openvdb::tools::volumeToMesh(*grid, points, tris, quads, 0.0, iAdaptivity, true);
        const auto t1 = Clock::now();
        const double made = static_cast<double>(tris.size() + 2 * quads.size());
        mesherBytes = made > 0 ? (points.size() * 12.0 + tris.size() * 12.0 + quads.size() * 16.0) / made : 0;
        points = {};
        tris = {};
        quads = {};

        ZelVolumeModelConvertToMesh* op = ZelVolumeModelConvertToMesh::Create(*model);
        op->SetAdaptivity(iAdaptivity);
        const auto t2 = Clock::now();
        if (op->Run() != S_OK) ioState.SkipWithError("run failed");
        const auto t3 = Clock::now();
        triangles = 0;
        if (const ZelPolyBody* body = op->GetResult()) {
            for (int f = 1; f <= body->GetFaceCount(); ++f)
                if (const ZelIPolyMesh* m = body->GetFace(f)->GetSurface()->CastAsPolyMesh())
                    triangles += m->GetTriangleCount();
        }
        held = triangles > 0 ? static_cast<double>(ResultBytes(*static_cast<ZelVolumeModelConvertToMeshImpl*>(op))) / triangles
                             : 0;
        op->Release();

        mesher += Millis(t0, t1);
        whole += Millis(t2, t3);
        ioState.SetIterationTime(std::chrono::duration<double>(t3 - t2).count());
    }
    model->Release();
    const double n = static_cast<double>(ioState.iterations());
    SetCounters(ioState, {{"mesher_ms", mesher / n},
                          {"operator_ms", whole / n},
                          {"operator_per_mesher", whole / mesher},
                          {"host_triangles", triangles},
                          {"held_B_per_tri", held},
                          {"mesher_B_per_tri", mesherBytes}});
}

// Each step of the operator's road, timed on its own, at adaptivity 0, beside
// OpenVDB's volumeToMesh (mesher_ms): the operator's own run of the mesher
// into its lists (mesher_lists_ms), the filling, the neighbourhood, the
// components, and the filling with the neighbourhood built beside it.
void Breakdown(benchmark::State& ioState, const Input& iInput)
{
    const openvdb::FloatGrid::Ptr& grid = Volume(iInput);
    ZelVolumeModelImpl* model = new ZelVolumeModelImpl(grid);
    double mesher = 0, lists = 0, fill = 0, neighbourhood = 0, components = 0, fillBeside = 0;
    double meshBytes = 0, nbdBytes = 0, triangles = 0;
    for (auto _ : ioState) {
        auto* parts = static_cast<ZelVolumeModelConvertToMeshImpl*>(ZelVolumeModelConvertToMeshDev::Create(*model));
        VolumeProgressCallbackAdapter progress;
        {
            std::vector<openvdb::Vec3s> points;
            std::vector<openvdb::Vec3I> tris;
            std::vector<openvdb::Vec4I> quads;
            const auto before = Clock::now();
            openvdb::tools::volumeToMesh(*grid, points, tris, quads, 0.0, 0.0, true);
            mesher += Millis(before, Clock::now());
        }
        MesherOutput output;
        const auto t0 = Clock::now();
        VolumeToMeshWithMasks(*grid, output, 0.0, 0.0, nullptr, nullptr);
        const auto t1 = Clock::now();
        const int nbPoints = static_cast<int>(output.points.size());
        const int nbTriangles = static_cast<int>(2 * output.quads.size() + output.triangles.size());
        ZelTevSharedPtr<ZelIPolyMesh> mesh(ZelPolyCompactMesh::New(nbPoints, nbTriangles, 1, 0).detach());
        FillPolyMeshFromVolumeMesh(output, *mesh, 1e-6, progress);
        const auto t2 = Clock::now();
        ZelTevSharedPtr<FastAccessMeshNeighborhood> nbhd = BuildFastAccessMeshNeighborhood(*mesh, nbPoints);
        const auto t3 = Clock::now();
        parts->SetMesh(mesh);
        parts->SetNeighborhood(nbhd);
        parts->BuildBodyFromComponents();
        const auto t4 = Clock::now();
        // The operator's way: the neighbourhood built by the filling.
        ZelTevSharedPtr<ZelIPolyMesh> again(ZelPolyCompactMesh::New(nbPoints, nbTriangles, 1, 0).detach());
        PrebuiltNeighborhood prebuilt;
        const auto t5 = Clock::now();
        FillPolyMeshFromVolumeMesh(output, *again, 1e-6, progress, &prebuilt);
        const auto t6 = Clock::now();
        if (!prebuilt.built) ioState.SkipWithError("no neighbourhood beside the filling");

        lists += Millis(t0, t1);
        fill += Millis(t1, t2);
        neighbourhood += Millis(t2, t3);
        components += Millis(t3, t4);
        fillBeside += Millis(t5, t6);
        triangles = mesh->GetTriangleCount();
        meshBytes = static_cast<double>(dynamic_cast<const ZelPolyMeshStorage&>(*mesh).GetMemoryBytes()) / triangles;
        nbdBytes = static_cast<double>(nbhd->GetMemoryBytes()) / triangles;
        parts->Release();
    }
    model->Release();
    const double n = static_cast<double>(ioState.iterations());
    SetCounters(ioState, {{"mesher_ms", mesher / n},
                          {"mesher_lists_ms", lists / n},
                          {"fill_ms", fill / n},
                          {"neighbourhood_ms", neighbourhood / n},
                          {"components_ms", components / n},
                          {"fill_and_neighbourhood_beside_ms", fillBeside / n},
                          {"host_triangles", triangles},
                          {"mesh_B_per_tri", meshBytes},
                          {"nbd_B_per_tri", nbdBytes}});
}

std::vector<std::string> StlFiles(const std::string& iFolder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(iFolder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".stl") == 0) names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void Register(const Input& iInput, const std::vector<double>& iAdaptivities, int iIterations)
{
    for (double adaptivity : iAdaptivities) {
        char name[256];
        std::snprintf(name, sizeof name, "VolumeToMesh/%s/adaptivity:%.1f", iInput.name.c_str(), adaptivity);
        benchmark::RegisterBenchmark(name, [iInput, adaptivity](benchmark::State& s) {
            OperatorAgainstMesher(s, iInput, adaptivity);
        })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(iIterations);
    }
}

} // namespace

int main(int argc, char** argv)
{
    openvdb::initialize();
    std::unique_ptr<tbb::global_control> threads;
    if (const char* limit = std::getenv("VM_THREADS"))
        threads.reset(new tbb::global_control(tbb::global_control::max_allowed_parallelism, std::atoi(limit)));
    const std::vector<double> adaptivities{0.0, 0.1, 0.3};
    for (const char* shape : {"sphere", "cube", "dodecahedron"}) {
        const std::string s = shape;
        Register({s + "@300", [s] { return ShapeVolume(s, 300); }}, adaptivities, 5);
    }
    const std::string folder = MeshFolder();
    const std::vector<std::string> files = StlFiles(folder);
    if (files.empty()) std::fprintf(stderr, "no binary STL meshes in %s (set VM_MESH_DIR)\n", folder.c_str());
    for (const std::string& file : files) {
        const std::string path = folder + "/" + file;
        Register({file.substr(0, file.size() - 4) + "@300", [path] { return MeshVolume(path, 300); }}, adaptivities,
                 3);
    }
    Register({"sphere@800", [] { return ShapeVolume("sphere", 800); }}, {0.0}, 3);
    for (int resolution : {300, 800}) {
        const Input sphere{"sphere@" + std::to_string(resolution),
                           [resolution] { return ShapeVolume("sphere", resolution); }};
        benchmark::RegisterBenchmark(("Breakdown/" + sphere.name + "/adaptivity:0.0").c_str(),
                                     [sphere](benchmark::State& s) { Breakdown(s, sphere); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
