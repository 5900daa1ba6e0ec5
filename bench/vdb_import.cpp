// The VDB import (which checks every tree before OpenVDB's reader reads it)
// against a plain read of the same file through OpenVDB's io::Stream without
// delayed loading, interleaved in one process so that the ratio holds on a
// shared machine. Inputs: level sets of the binary STL meshes of a folder
// (environment variable VM_MESH_DIR, default $TMPDIR/meshes or /tmp/meshes)
// at resolution 300, each written in every compression: none, zip, blosc,
// each with and without mask compression, and half floats (zip with mask
// compression, as a level set's default).
//
// Counters: import_ms and plain_ms per run, import_per_plain (the ratio of
// their sums) and the file's size in MB.
#include <volumemodeler/CreateFromSTL.h>
#include <volumemodeler/VolumeFiles.h>

#include "framework/VolumeModelImpl.h"

#include <host/UnicodeString.h>

#include <openvdb/io/Stream.h>
#include <openvdb/openvdb.h>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Millis(Clock::time_point iFrom) { return std::chrono::duration<double, std::milli>(Clock::now() - iFrom).count(); }

std::string MeshFolder()
{
    if (const char* dir = std::getenv("VM_MESH_DIR")) return dir;
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/meshes";
}

std::vector<std::string> StlFiles(const std::string& iFolder)
{
    std::vector<std::string> files;
    if (DIR* dir = opendir(iFolder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".stl") files.push_back(name);
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Compression {
    const char* name;
    std::uint32_t flags;
    bool half;
};

const Compression kCompressions[] = {
    {"none", openvdb::io::COMPRESS_NONE, false},
    {"mask", openvdb::io::COMPRESS_ACTIVE_MASK, false},
    {"zip", openvdb::io::COMPRESS_ZIP, false},
    {"zip+mask", openvdb::io::COMPRESS_ZIP | openvdb::io::COMPRESS_ACTIVE_MASK, false},
    {"blosc", openvdb::io::COMPRESS_BLOSC, false},
    {"blosc+mask", openvdb::io::COMPRESS_BLOSC | openvdb::io::COMPRESS_ACTIVE_MASK, false},
    {"half", openvdb::io::COMPRESS_ZIP | openvdb::io::COMPRESS_ACTIVE_MASK, true},
};

// The level set of the mesh at iPath at resolution 300, made once.
openvdb::FloatGrid::Ptr MeshLevelSet(const std::string& iPath)
{
    static std::map<std::string, openvdb::FloatGrid::Ptr> made;
    openvdb::FloatGrid::Ptr& grid = made[iPath];
    if (!grid) {
        ZelVolumeCreateFromSTL* op = ZelVolumeCreateFromSTL::Create(ZelUnicodeString(iPath.c_str()));
        op->SetResolution(300);
        if (op->Run() == S_OK && op->GetResult() && op->GetResult()->GetImpl())
            grid = openvdb::gridPtrCast<openvdb::FloatGrid>(op->GetResult()->GetImpl()->GetGrid());
        if (grid) grid = grid->deepCopy();
        op->Release();
    }
    return grid;
}

void Import(benchmark::State& ioState, const std::string& iMesh, const Compression& iCompression)
{
    openvdb::FloatGrid::Ptr grid = MeshLevelSet(iMesh);
    if (!grid) {
        ioState.SkipWithError("the mesh gives no level set");
        return;
    }
    grid = grid->deepCopy();
    // (A level set's zip compression is dropped by the writer: without
    // class, the grid keeps the compression asked for.)
    grid->setGridClass(openvdb::GRID_UNKNOWN);
    grid->setSaveFloatAsHalf(iCompression.half);
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vm_bench_import_" +
                             std::to_string(getpid()) + ".vdb";
    {
        std::ofstream out(path, std::ios::binary);
        openvdb::io::Stream stream(out);
        stream.setCompression(iCompression.flags);
        stream.write({grid});
    }
    std::ifstream sized(path, std::ios::binary | std::ios::ate);
    const double megabytes = double(sized.tellg()) / 1e6;

    ZelVolumeImport* import = ZelVolumeImport::Create(ZelUnicodeString(path.c_str()));
    double library = 0.0, plain = 0.0;
    for (auto _ : ioState) {
        Clock::time_point start = Clock::now();
        if (import->Run() != S_OK) {
            ioState.SkipWithError("the import failed");
            break;
        }
        library += Millis(start);

        start = Clock::now();
        {
            std::ifstream in(path, std::ios::binary);
            openvdb::GridPtrVecPtr grids = openvdb::io::Stream(in, /*delayLoad=*/false).getGrids();
            benchmark::DoNotOptimize(grids->front().get());
        }
        plain += Millis(start);
    }
    import->Release();
    std::remove(path.c_str());
    const double n = double(std::max<benchmark::IterationCount>(ioState.iterations(), 1));
    ioState.counters["import_ms"] = library / n;
    ioState.counters["plain_ms"] = plain / n;
    ioState.counters["import_per_plain"] = plain > 0 ? library / plain : 0.0;
    ioState.counters["file_MB"] = megabytes;
}

} // namespace

int main(int argc, char** argv)
{
    openvdb::initialize();
    const std::string folder = MeshFolder();
    const std::vector<std::string> files = StlFiles(folder);
    if (files.empty()) std::fprintf(stderr, "no binary STL meshes in %s (set VM_MESH_DIR)\n", folder.c_str());
    for (const std::string& file : files)
        for (const Compression& c : kCompressions) {
            const std::string path = folder + "/" + file;
            benchmark::RegisterBenchmark(("Import/" + file.substr(0, file.size() - 4) + "@300/" + c.name).c_str(),
                                         [path, c](benchmark::State& s) { Import(s, path, c); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(10);
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
