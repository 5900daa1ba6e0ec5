// Peak memory of one operator run against the memory budget's estimate of
// it. One request per process, so that each run's peak resident memory is its
// own: the program builds the input, resets the process's peak (Linux's
// clear_refs), runs the operator once with the budget out of the way and
// prints the run's peak resident memory over its start, the estimate, their
// ratio and the seconds of the estimate and of the run. bench/budget_peak.sh drives it over the sample meshes and the
// built-in shapes.
//
//   bench_budget_peak stl MESH RESOLUTION
//   bench_budget_peak udf MESH RESOLUTION BAND          (unsigned, host mesh)
//   bench_budget_peak sphere RADIUS_VOXELS
//   bench_budget_peak plane U_VOXELS V_VOXELS TILT_DEGREES
//   bench_budget_peak offset MESH RESOLUTION DISTANCE_VOXELS
//   bench_budget_peak boolean RADIUS_VOXELS RATIO       (B at voxel 1, A at 1/RATIO)
//   bench_budget_peak transform MESH RESOLUTION SCALE
//
// MESH is a file name in VM_MESH_DIR.
#include "BenchMeshes.h"
#include "framework/GridAccessors.h"
#include "framework/VolumeModelImpl.h"
#include "modelling/TransformFloatGrid.h"
#include "modelling/WorkBudget.h"

#include <volumemodeler/CreateFromSTL.h>
#include <volumemodeler/LevelSetFilter.h>
#include <volumemodeler/MemoryBudget.h>
#include <volumemodeler/ModelBoolean.h>
#include <volumemodeler/ModelCreate.h>
#include <volumemodeler/ModelTransform.h>
#include <volumemodeler/Primitives.h>

#include <host/Math.h>
#include <host/Mesh.h>
#include <host/UnicodeString.h>

#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/MeshToVolume.h>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds since iStart.
double Since(Clock::time_point iStart) { return std::chrono::duration<double>(Clock::now() - iStart).count(); }

// Seconds of the last estimate and of the last run.
double gEstimateSeconds = 0.0, gRunSeconds = 0.0;

long StatusKilobytes(const char* iField)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string field = std::string(iField) + ":";
    while (std::getline(in, line))
        if (line.compare(0, field.size(), field) == 0) return std::atol(line.c_str() + field.size());
    return -1;
}

// Runs iRun with the process's peak reset first; the peak resident bytes over
// the resident bytes at its start.
double PeakOver(const std::function<void()>& iRun)
{
    // Memory freed while the input was built would otherwise serve the run
    // without showing in its peak.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long start = StatusKilobytes("VmRSS");
    const Clock::time_point from = Clock::now();
    iRun();
    gRunSeconds = Since(from);
    return double(StatusKilobytes("VmHWM") - start) * 1024.0;
}

// The voxel size the STL operator derives: iResolution voxels along the
// diagonal of a cube of the points' bounding box.
double VoxelFor(const std::vector<openvdb::Vec3s>& iPoints, double iResolution)
{
    openvdb::Vec3s lo = iPoints.front(), hi = lo;
    for (const openvdb::Vec3s& p : iPoints) {
        lo = openvdb::math::minComponent(lo, p);
        hi = openvdb::math::maxComponent(hi, p);
    }
    return float((hi - lo).length() / float(iResolution * 1.73205080757));
}

struct Mesh {
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec3I> triangles;
    double voxel = 0.0;
};

Mesh LoadMesh(const std::string& iName, double iResolution)
{
    Mesh m;
    if (!ReadStl(MeshFolder() + "/" + iName, m.points, m.triangles) || m.points.empty()) {
        std::fprintf(stderr, "cannot read %s\n", iName.c_str());
        std::exit(2);
    }
    m.voxel = VoxelFor(m.points, iResolution);
    return m;
}

openvdb::FloatGrid::Ptr LevelSetOf(const Mesh& iMesh)
{
    auto transform = openvdb::math::Transform::createLinearTransform(iMesh.voxel);
    return openvdb::tools::meshToLevelSet<openvdb::FloatGrid>(*transform, iMesh.points, iMesh.triangles, 3.0f);
}

void Report(const std::string& iRequest, double iUnits, double iEstimate, double iPeak, HRESULT iHr, double iVoxels,
            double iMoreUnits = 0.0)
{
    std::printf("%s\t%.0f\t%.0f\t%.0f\t%.3f\t%s\t%.0f\t%.0f\t%.4f\t%.3f\n", iRequest.c_str(), iUnits, iEstimate,
                iPeak, iEstimate / iPeak, iHr == S_OK ? "ok" : "failed", iVoxels, iMoreUnits, gEstimateSeconds,
                gRunSeconds);
}

double ActiveOf(ZelVolumeModel* iModel)
{
    openvdb::FloatGrid::ConstPtr grid = iModel ? GetFloatGrid(*iModel) : nullptr;
    return grid ? double(grid->activeVoxelCount()) : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    openvdb::initialize();
    SetVolumeModelerMemoryBudget(std::uint64_t(1) << 50);
    if (argc < 3) {
        std::fprintf(stderr, "usage: see the comment at the top of budget_peak.cpp\n");
        return 2;
    }
    const std::string what = argv[1];
    std::string request = what;
    for (int i = 2; i < argc; ++i) request += std::string(" ") + argv[i];
    auto arg = [&](int i) { return i < argc ? std::atof(argv[i]) : 0.0; };

    if (what == "stl") {
        const Mesh m = LoadMesh(argv[2], arg(3));
        const MeshLeaves counts = MeshBandLeaves(m.points, m.triangles, m.voxel, 3.0, 1e30);
        const double leaves = counts.band;
        const Clock::time_point from = Clock::now();
        const double estimate = MeshConversionBytes(m.points, m.triangles, m.voxel, 3.0, false);
        gEstimateSeconds = Since(from);
        // Runs well beyond 4 GB are left out on a shared machine.
        if (leaves * 12000.0 > 3.5e9) {
            std::printf("# %s skipped: %.0f leaves\n", request.c_str(), leaves);
            return 0;
        }
        ZelVolumeCreateFromSTL* op =
            ZelVolumeCreateFromSTL::Create(ZelUnicodeString((MeshFolder() + "/" + argv[2]).c_str()));
        op->SetResolution(int(arg(3)));
        HRESULT hr = S_OK;
        const double peak = PeakOver([&] { hr = op->Run(); });
        Report(request, leaves, estimate, peak, hr, ActiveOf(op->GetResult()), counts.seeds);
        op->Release();
    } else if (what == "udf") {
        const Mesh m = LoadMesh(argv[2], arg(3));
        const double band = arg(4);
        ZelTevSharedPtr<ZelPolyCompactMesh> mesh =
            ZelPolyCompactMesh::New(int(m.points.size()), int(m.triangles.size()), 0, 0);
        std::vector<int> ids(m.points.size());
        for (std::size_t i = 0; i < m.points.size(); ++i)
            mesh->AddVertex(ZelMathPoint(m.points[i].x(), m.points[i].y(), m.points[i].z()), ids[i]);
        for (const openvdb::Vec3I& t : m.triangles) {
            int id = 0;
            mesh->AddTriangle(ids[t[0]], ids[t[1]], ids[t[2]], id);
        }
        const MeshLeaves counts = MeshBandLeaves(m.points, m.triangles, m.voxel, band, 1e30);
        const double leaves = counts.band;
        const Clock::time_point from = Clock::now();
        const double estimate = MeshConversionBytes(m.points, m.triangles, m.voxel, band, true);
        gEstimateSeconds = Since(from);
        ZelVolumeModelCreate* op = ZelVolumeModelCreate::Create(*mesh);
        op->SetVoxelSize(m.voxel);
        op->SetUnsignedDistanceField(true);
        op->SetBandWidth(band);
        HRESULT hr = S_OK;
        const double peak = PeakOver([&] { hr = op->Run(); });
        Report(request, leaves, estimate, peak, hr, ActiveOf(op->GetResult()), counts.seeds);
        op->Release();
    } else if (what == "sphere") {
        const double radius = arg(2), voxel = 0.01;
        const double leaves = SphereBandLeaves(radius, 3.0);
        ZelVolumeLevelSetSphere* op =
            ZelVolumeLevelSetSphere::Create(ZelMathPoint(0, 0, 0), float(radius * voxel), float(voxel));
        HRESULT hr = S_OK;
        const double peak = PeakOver([&] { hr = op->Run(); });
        Report(request, leaves, SphereBytes(radius, 3.0), peak, hr, ActiveOf(op->GetResult()));
        op->Release();
    } else if (what == "plane") {
        const double u = arg(2), v = arg(3), tilt = arg(4) * 3.14159265358979323846 / 180.0;
        // The second edge tilted out of the xy plane about the first.
        const ZelMathVector first(u, 0, 0), second(0, v * std::cos(tilt), v * std::sin(tilt));
        const openvdb::Vec3d normal = openvdb::Vec3d(u, 0, 0).cross(openvdb::Vec3d(0, second.y, second.z)).unit();
        const double leaves = PlaneLeaves(u, v, normal);
        ZelVolumeCreatePlane* op = ZelVolumeCreatePlane::Create(1.0);
        op->SetOrigin(ZelMathPoint(0, 0, 0));
        op->SetFirstEdge(first);
        op->SetSecondEdge(second);
        HRESULT hr = S_OK;
        const double peak = PeakOver([&] { hr = op->Run(); });
        Report(request, leaves, PlaneBytes(u, v, normal), peak, hr, ActiveOf(op->GetResult()));
        op->Release();
    } else if (what == "offset") {
        const Mesh m = LoadMesh(argv[2], arg(3));
        openvdb::FloatGrid::Ptr grid = LevelSetOf(m);
        const double k = arg(4);
        ZelVolumeModel* input = new ZelVolumeModelImpl(grid);
        ZelVolumeModelOffset* op = ZelVolumeModelOffset::Create(*input, k * m.voxel);
        const double before = double(grid->tree().leafCount());
        const double leaves = OffsetBandLeaves(*grid, k, 1e30);
        const Clock::time_point from = Clock::now();
        const double estimate = OffsetBytes(*grid, k);
        gEstimateSeconds = Since(from);
        HRESULT hr = S_OK;
        const double peak = PeakOver([&] { hr = op->Run(); });
        const double after = double(GetFloatGrid(*op->GetResult())->tree().leafCount());
        Report(request + " (leaves before " + std::to_string(long(before)) + ", after " + std::to_string(long(after)) +
                   ")",
               leaves, estimate, peak, hr, ActiveOf(op->GetResult()), before);
        op->Release();
        input->Release();
    } else if (what == "boolean") {
        const double radius = arg(2), ratio = arg(3);
        openvdb::FloatGrid::Ptr b = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(
            float(radius), openvdb::Vec3f(0), 1.0f, 3.0f);
        openvdb::FloatGrid::Ptr a = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(
            1.0f, openvdb::Vec3f(0), float(1.0 / ratio), 3.0f);
        ZelVolumeModel* ma = new ZelVolumeModelImpl(a);
        ZelVolumeModel* mb = new ZelVolumeModelImpl(b);
        const double leaves = RebuildBandLeaves(*b, a->transform());
        const double estimate = ResampleToMatchBytes(*b, a->transform());
        ZelVolumeModelBoolean* op = ZelVolumeModelBoolean::Create(*ma, *mb);
        op->SetOperation(ZelVolumeModelBoolean::unite);
        HRESULT hr = S_OK;
        const double peak = PeakOver([&] { hr = op->Run(); });
        Report(request, leaves, estimate, peak, hr, ActiveOf(op->GetResult()), double(b->tree().leafCount()));
        op->Release();
        mb->Release();
        ma->Release();
    } else if (what == "transform") {
        const Mesh m = LoadMesh(argv[2], arg(3));
        openvdb::FloatGrid::Ptr grid = LevelSetOf(m);
        const double s = arg(4);
        ZelVolumeModel* input = new ZelVolumeModelImpl(grid);
        const ZelMathTransformation scale(ZelMath3x3Matrix(s, 0, 0, 0, s, 0, 0, 0, s), ZelMathVector());
        const openvdb::math::Mat4d map = IndexSpaceMap(*grid, scale);
        const double leaves = TransformLeaves(*grid, map, 1, 1e30);
        const double before = double(grid->tree().leafCount());
        const Clock::time_point from = Clock::now();
        const double estimate = TransformBytes(*grid, map, 1);
        gEstimateSeconds = Since(from);
        if (leaves * 2000.0 > 3.5e9) {
            std::printf("# %s skipped: %.0f leaves\n", request.c_str(), leaves);
            return 0;
        }
        ZelVolumeModelTransform* op = ZelVolumeModelTransform::Create(scale, *input);
        op->SetInterpolation(ZelVolumeModelTransform::trilinear_interpolation);
        HRESULT hr = S_OK;
        const double peak = PeakOver([&] { hr = op->Run(); });
        const double after = double(GetFloatGrid(*op->GetResult())->tree().leafCount());
        Report(request + " (leaves after " + std::to_string(long(after)) + ")", leaves, estimate, peak, hr,
               ActiveOf(op->GetResult()), before);
        op->Release();
        input->Release();
    } else {
        std::fprintf(stderr, "unknown request %s\n", what.c_str());
        return 2;
    }
    return 0;
}
