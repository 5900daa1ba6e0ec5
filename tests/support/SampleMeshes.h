// Where the tests find the public sample meshes (binary STL files).
#pragma once

#include <cstdlib>
#include <string>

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
