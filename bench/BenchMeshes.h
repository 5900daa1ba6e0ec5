// Sample meshes for the benchmark programs: their folder and a reader of
// binary STL files.
#pragma once

#include <openvdb/Types.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

/// The folder of the sample meshes: VM_MESH_DIR, default $TMPDIR/meshes or
/// /tmp/meshes.
inline std::string MeshFolder()
{
    if (const char* dir = std::getenv("VM_MESH_DIR")) return dir;
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/meshes";
}

/// The facets of a binary STL file as unmerged points and triangles; empty
/// when the file cannot be read or its facet count does not match its size.
inline bool ReadStl(const std::string& iPath, std::vector<openvdb::Vec3s>& oPoints, std::vector<openvdb::Vec3I>& oTriangles)
{
    std::ifstream in(iPath, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 84) return false;
    in.seekg(80);
    std::uint32_t count = 0;
    in.read(reinterpret_cast<char*>(&count), 4);
    if (static_cast<std::streamoff>(count) * 50 + 84 != size) return false;
    oPoints.resize(std::size_t(count) * 3);
    oTriangles.resize(count);
    char facet[50];
    for (std::uint32_t f = 0; f < count && in.read(facet, 50); ++f) {
        for (int k = 0; k < 3; ++k) std::memcpy(&oPoints[3 * f + k], facet + 12 + 12 * k, 12);
        oTriangles[f] = openvdb::Vec3I(3 * f, 3 * f + 1, 3 * f + 2);
    }
    return static_cast<bool>(in);
}
