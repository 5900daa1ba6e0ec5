// OpenVDB's volume-to-mesh output as the library holds it.
#pragma once

#include <host/LargeAllocator.h>

#include <openvdb/Types.h>

#include <vector>

/// The points, triangles and quads of one mesher run, in OpenVDB's order, in
/// large blocks (see ZelAllocateLarge): arrays of this size are made again
/// on every run, and reused blocks spare their page faults.
struct MesherOutput {
    template <typename T>
    using Array = std::vector<T, ZelLargeUninitAllocator<T>>;

    Array<openvdb::Vec3s> points;    // world space
    Array<openvdb::Vec3I> triangles; // 0-based indices into points
    Array<openvdb::Vec4I> quads;     // 0-based indices into points
};
