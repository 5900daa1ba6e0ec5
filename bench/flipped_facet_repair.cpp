// The folded-facet repair on OpenVDB's mesher output of the sample meshes at
// resolution 300, adaptivity 0.1 and 0.3:
// - BM_PairTests: the repair's pair tests (the pairs around each suspect
//   triangle, read from the mesh), one thread: the plain exact intersection
//   and the host's intersector, interleaved in blocks on the same pairs, with
//   the count and the microseconds per test of each;
// - BM_Repair: the whole repair on the filled host mesh;
// - BM_OperatorOverMesher: the volume-to-mesh operator and raw volumeToMesh
//   on the same grid, interleaved, with their ratio.
// The volumes are those the example program converts with its defaults.
// The meshes are read from $VM_MESH_DIR (default: $TMPDIR/meshes, where the
// download script puts them); missing ones are left out.
#include "framework/GridAccessors.h"
#include "framework/VolumeModelImpl.h"
#include "framework/VolumeProgressCallbackAdapter.h"
#include "modelling/mesh/FillPolyMesh.h"
#include "modelling/mesh/FlippedFacetRepair.h"
#include "modelling/mesh/MeshBuffers.h"
#include "modelling/mesh/MeshNeighborhood.h"
#include "support/ReferenceFacetRepair.h"
#include "support/ReferenceIntersector.h"

#include "HostMeshes.h"

#include <volumemodeler/VolumeModeler.h>

#include <host/Body.h>
#include <host/Exact.h>
#include <host/Mesh.h>

#include <openvdb/openvdb.h>
#include <openvdb/tools/VolumeToMesh.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

const char* const kMeshes[] = {"turbine", "rotor_small", "couplingdown", "anchor_dense",
                               "cheese",  "blade",       "femur",        "camel",
                               "bear",    "elephant-with-holes", "holes", "blobby"};
const int kResolution = 300;

std::string MeshPath(const std::string& iName)
{
    const char* dir = std::getenv("VM_MESH_DIR");
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = dir && *dir ? dir : std::string(tmp && *tmp ? tmp : "/tmp") + "/meshes";
    return folder + "/" + iName + ".stl";
}

/// The volume of a sample mesh that the example program converts with its
/// defaults: the mesh to a level set of `resolution` voxels along the diagonal
/// of a cube the size of its box, united with a sphere over the box's upper
/// corner, grown by one voxel. Made once per mesh.
openvdb::FloatGrid::ConstPtr Volume(const std::string& iName)
{
    static std::map<std::string, openvdb::FloatGrid::ConstPtr> volumes;
    auto found = volumes.find(iName);
    if (found != volumes.end()) return found->second;
    openvdb::FloatGrid::ConstPtr& grid = volumes[iName];
    InitializeVolumeModeler();
    std::string error;
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = ReadBinaryStl(MeshPath(iName), error);
    ZelMathPoint low, high;
    if (!mesh || !BoundingBox(*mesh, low, high)) return grid;
    const double extent[3] = {high.x - low.x, high.y - low.y, high.z - low.z};
    const double diagonal = std::sqrt(extent[0] * extent[0] + extent[1] * extent[1] + extent[2] * extent[2]);
    const double voxelSize = diagonal / (kResolution * std::sqrt(3.0));

    ZelVolumeModelCreate* toVolume = ZelVolumeModelCreate::Create(*mesh);
    toVolume->SetVoxelSize(voxelSize);
    const ZelMathPoint centre(low.x + 0.85 * extent[0], low.y + 0.85 * extent[1], low.z + 0.85 * extent[2]);
    const float radius = static_cast<float>(0.25 * std::max({extent[0], extent[1], extent[2]}));
    ZelVolumeLevelSetSphere* sphere = ZelVolumeLevelSetSphere::Create(centre, radius, float(voxelSize));
    if (toVolume->Run() == S_OK && sphere->Run() == S_OK) {
        ZelVolumeModelBoolean* unite = ZelVolumeModelBoolean::Create(*toVolume->GetResult(), *sphere->GetResult());
        unite->SetOperation(ZelVolumeModelBoolean::unite);
        if (unite->Run() == S_OK) {
            ZelVolumeModelOffset* offset = ZelVolumeModelOffset::Create(*unite->GetResult(), voxelSize);
            if (offset->Run() == S_OK) grid = GetFloatGrid(static_cast<const ZelVolumeModel&>(*offset->GetResult()));
            offset->Release();
        }
        unite->Release();
    }
    sphere->Release();
    toVolume->Release();
    return grid;
}

/// The host mesh as the operator fills it, with its neighbourhood.
struct Filled {
    ZelTevSharedPtr<ZelIPolyMesh> mesh;
    ZelTevSharedPtr<FastAccessMeshNeighborhood> neighborhood;
};

Filled Fill(const openvdb::FloatGrid& iGrid, double iAdaptivity)
{
    MeshBuffers buffers;
    std::vector<openvdb::Vec4I> quads;
    openvdb::tools::volumeToMesh(iGrid, buffers.points, buffers.triangles, quads, 0.0, iAdaptivity, true);
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = ZelPolyCompactMesh::New(
        static_cast<int>(buffers.points.size()), static_cast<int>(2 * quads.size() + buffers.triangles.size()), 1, 0);
    VolumeProgressCallbackAdapter progress;
    FillPolyMeshFromVolumeMesh(buffers, *mesh, quads, 1e-6, progress);
    Filled f;
    f.neighborhood = BuildFastAccessMeshNeighborhood(*mesh, static_cast<int>(buffers.points.size()));
    f.mesh = ZelTevSharedPtr<ZelIPolyMesh>(mesh.detach());
    return f;
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point iFrom) { return std::chrono::duration<double>(Clock::now() - iFrom).count(); }

struct Corners {
    ZelMathPoint p[3], q[3];
};

void BM_PairTests(benchmark::State& ioState, std::string iName, double iAdaptivity)
{
    const openvdb::FloatGrid::ConstPtr grid = Volume(iName);
    if (!grid) {
        ioState.SkipWithError("mesh not found");
        return;
    }
    const Filled f = Fill(*grid, iAdaptivity);
    const ReferencePairList tested = ReferenceTestedPairs(*f.mesh, f.neighborhood.get());
    std::vector<Corners> pairs(tested.size());
    const auto read = [&](int iTriangle, ZelMathPoint* oCorners) {
        int v[3] = {0, 0, 0};
        f.mesh->GetTriangleVertices(iTriangle, v);
        for (int k = 0; k < 3; ++k) f.mesh->GetVertexPosition(v[k], oCorners[k]);
    };
    for (std::size_t i = 0; i < tested.size(); ++i) {
        read(tested[i].first, pairs[i].p);
        read(tested[i].second, pairs[i].q);
    }
    // The plain form takes tens of microseconds a pair: it runs on every
    // pair up to a limit, evenly spread, interleaved with the intersector.
    const std::size_t step = std::max<std::size_t>(1, pairs.size() / 20000);
    double plain = 0.0, fast = 0.0, fastAll = 0.0;
    std::size_t sampled = 0, cutsPlain = 0, cutsFast = 0;
    ZelPolyExactArithmetic arithmetic(2);
    ZelPolyTriangleIntersector intersector(arithmetic);
    const auto cutsWithIntersector = [&](const Corners& c) {
        return intersector.Intersect(c.p[0], c.p[1], c.p[2], c.q[0], c.q[1], c.q[2]) != 0 &&
               !intersector.MeetOnlyAtCommonVertices();
    };
    for (auto _ : ioState) {
        const std::size_t block = 256;
        for (std::size_t begin = 0; begin < pairs.size(); begin += block * step) {
            const std::size_t end = std::min(pairs.size(), begin + block * step);
            auto t = Clock::now();
            for (std::size_t i = begin; i < end; i += step) {
                const Corners& c = pairs[i];
                const ReferenceIntersection x = ReferenceIntersect(c.p[0], c.p[1], c.p[2], c.q[0], c.q[1], c.q[2]);
                bool cut = false;
                for (const auto& point : x.points) cut = cut || point.locationOnFirst != 1 || point.locationOnSecond != 1;
                cutsPlain += cut;
                ++sampled;
            }
            plain += Seconds(t);
            t = Clock::now();
            for (std::size_t i = begin; i < end; i += step) cutsFast += cutsWithIntersector(pairs[i]);
            fast += Seconds(t);
        }
        const auto t = Clock::now();
        std::size_t cuts = 0;
        for (const Corners& c : pairs) cuts += cutsWithIntersector(c);
        fastAll += Seconds(t);
        benchmark::DoNotOptimize(cuts);
    }
    if (cutsPlain != cutsFast) ioState.SkipWithError("the intersector and the plain form disagree");
    const double n = static_cast<double>(ioState.iterations());
    ioState.counters["pair_tests"] = static_cast<double>(pairs.size());
    ioState.counters["sampled"] = static_cast<double>(sampled) / n;
    ioState.counters["plain_us"] = 1e6 * plain / static_cast<double>(sampled);
    ioState.counters["intersector_us"] = 1e6 * fast / static_cast<double>(sampled);
    ioState.counters["intersector_all_us"] = 1e6 * fastAll / (n * static_cast<double>(std::max<std::size_t>(1, pairs.size())));
    ioState.counters["plain_over_intersector"] = plain / fast;
}

void BM_Repair(benchmark::State& ioState, std::string iName, double iAdaptivity)
{
    const openvdb::FloatGrid::ConstPtr grid = Volume(iName);
    if (!grid) {
        ioState.SkipWithError("mesh not found");
        return;
    }
    double triangles = 0.0;
    Filled f;
    for (auto _ : ioState) {
        ioState.PauseTiming();
        f = Filled(); // the previous mesh is destroyed outside the timing
        f = Fill(*grid, iAdaptivity);
        triangles = f.mesh->GetTriangleCount();
        VolumeProgressCallbackAdapter progress;
        ioState.ResumeTiming();
        FlippedFacetRepair repair(f.mesh, progress);
        repair.SetNeighborhood(f.neighborhood);
        benchmark::DoNotOptimize(repair.Run());
    }
    ioState.counters["triangles"] = triangles;
}

void BM_OperatorOverMesher(benchmark::State& ioState, std::string iName, double iAdaptivity)
{
    const openvdb::FloatGrid::ConstPtr grid = Volume(iName);
    if (!grid) {
        ioState.SkipWithError("mesh not found");
        return;
    }
    ZelVolumeModelImpl* model = new ZelVolumeModelImpl(openvdb::ConstPtrCast<openvdb::FloatGrid>(grid));
    double mesher = 0.0, whole = 0.0;
    for (auto _ : ioState) {
        auto t = Clock::now();
        {
            std::vector<openvdb::Vec3s> points;
            std::vector<openvdb::Vec3I> triangles;
            std::vector<openvdb::Vec4I> quads;
            openvdb::tools::volumeToMesh(*grid, points, triangles, quads, 0.0, iAdaptivity, true);
            benchmark::DoNotOptimize(quads.data());
        }
        mesher += Seconds(t);
        ZelVolumeModelConvertToMesh* op = ZelVolumeModelConvertToMesh::Create(*model);
        op->SetAdaptivity(iAdaptivity);
        t = Clock::now();
        if (op->Run() != S_OK) ioState.SkipWithError("run failed");
        whole += Seconds(t);
        op->Release(); // destroying the result is not part of the conversion
    }
    model->Release();
    const double n = static_cast<double>(ioState.iterations());
    ioState.counters["mesher_ms"] = 1e3 * mesher / n;
    ioState.counters["operator_ms"] = 1e3 * whole / n;
    ioState.counters["operator_over_mesher"] = whole / mesher;
}

int Register()
{
    for (const char* name : kMeshes) {
        if (!std::ifstream(MeshPath(name)).good()) continue;
        for (double adaptivity : {0.1, 0.3}) {
            const std::string suffix = std::string(name) + "/" + (adaptivity < 0.2 ? "0.1" : "0.3");
            benchmark::RegisterBenchmark(("BM_PairTests/" + suffix).c_str(), BM_PairTests, name, adaptivity)
                ->Unit(benchmark::kMillisecond)->Iterations(1);
            benchmark::RegisterBenchmark(("BM_Repair/" + suffix).c_str(), BM_Repair, name, adaptivity)
                ->Unit(benchmark::kMillisecond)->Iterations(3);
            benchmark::RegisterBenchmark(("BM_OperatorOverMesher/" + suffix).c_str(), BM_OperatorOverMesher, name,
                                         adaptivity)
                ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
        }
    }
    return 0;
}
const int kRegistered = Register();

} // namespace

BENCHMARK_MAIN();
