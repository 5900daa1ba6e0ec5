// Where the tests find the public sample meshes (binary STL files).
#pragma once

#include <openvdb/openvdb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

/// The folder of the public sample meshes: $VM_MESH_DIR when set, else the
/// folder the download script scripts/meshes.sh fills by default
/// ($TMPDIR/meshes, or /tmp/meshes). The folder may not exist: a test that
/// needs the meshes checks for its file and skips without it.
inline std::string SampleMeshFolder()
{
    const char* dir = std::getenv("VM_MESH_DIR");
    if (dir && *dir) return dir;
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/meshes";
}

// The facets of a binary STL file as unmerged points and triangles.
inline bool ReadStl(const std::string& iPath, std::vector<openvdb::Vec3s>& oPoints, std::vector<openvdb::Vec3I>& oTriangles)
{
    std::ifstream in(iPath, std::ios::binary);
    char header[84];
    if (!in.read(header, sizeof header)) return false;
    std::uint32_t count = 0;
    std::memcpy(&count, header + 80, 4);
    char facet[50];
    for (std::uint32_t f = 0; f < count && in.read(facet, sizeof facet); ++f) {
        for (int k = 0; k < 3; ++k) {
            oPoints.emplace_back();
            std::memcpy(&oPoints.back(), facet + 12 + 12 * k, 12);
        }
        oTriangles.emplace_back(3 * f, 3 * f + 1, 3 * f + 2);
    }
    return in && oTriangles.size() == count;
}

/// The paths of the sample meshes found in SampleMeshFolder().
inline std::vector<std::string> SampleMeshFiles()
{
    std::vector<std::string> files;
    const std::string folder = SampleMeshFolder();
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".stl") == 0) files.push_back(folder + "/" + name);
        }
        closedir(dir);
    }
    return files;
}
