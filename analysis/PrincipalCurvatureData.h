// PrincipalCurvatureData: the per-voxel value of curvature grids, and
// PrincipalCurvatureGrid, the OpenVDB grid type over it.
#pragma once

#include <openvdb/openvdb.h>

#include <cfloat>
#include <iosfwd>

/// The principal curvatures of the level set through one voxel, their
/// principal directions and the surface normal: eleven floats.
///
/// Vectors have their components along the grid's index axes. A surface that
/// bends around the inside of a level set (negative inside) has positive
/// curvatures; k1 <= k2, in reciprocal model units.
///
/// The default record (k1 = k2 = FLT_MAX, directions and normal zero) is the
/// background of every curvature grid and marks a voxel without computed
/// curvature. The directions and the normal are zeroed so that OpenVDB's
/// comparisons with the background, and its copies of it into new nodes,
/// never read indeterminate values.
struct PrincipalCurvatureData {
    openvdb::Vec3f direction1{0.0f, 0.0f, 0.0f}; ///< unit principal direction in the tangent plane
    openvdb::Vec3f direction2{0.0f, 0.0f, 0.0f}; ///< cross(normal, direction1), normalised
    float k1 = FLT_MAX;                          ///< the smaller principal curvature
    float k2 = FLT_MAX;                          ///< the larger principal curvature
    openvdb::Vec3f normal{0.0f, 0.0f, 0.0f};     ///< unit normal towards increasing values

    /// Arrays of records (the buffers of curvature grid leaves, 22.5 kB each)
    /// are cut from 2 MB blocks of the library's large-block allocator, so
    /// that a new grid's leaves do not fault at all when the block was used
    /// before. A block goes
    /// back to that allocator once none of its arrays is in use. Safe from
    /// several threads at once; throws std::bad_alloc.
    static void* operator new[](std::size_t iBytes);
    static void operator delete[](void* iArray) noexcept;
};
static_assert(sizeof(PrincipalCurvatureData) == 11 * sizeof(float), "eleven floats and nothing else");

/// Exact equality of k1, k2 and the six direction components (a NaN field
/// makes records unequal; +0 equals -0). The normal takes no part.
inline bool operator==(const PrincipalCurvatureData& a, const PrincipalCurvatureData& b)
{
    return a.k1 == b.k1 && a.k2 == b.k2 && a.direction1[0] == b.direction1[0] &&
           a.direction1[1] == b.direction1[1] && a.direction1[2] == b.direction1[2] &&
           a.direction2[0] == b.direction2[0] && a.direction2[1] == b.direction2[1] &&
           a.direction2[2] == b.direction2[2];
}

inline bool operator!=(const PrincipalCurvatureData& a, const PrincipalCurvatureData& b)
{
    return !(a == b);
}

/// Lexicographic order of (k1, k2); directions and normal take no part.
inline bool operator<(const PrincipalCurvatureData& a, const PrincipalCurvatureData& b)
{
    if (a.k1 < b.k1) return true;
    if (b.k1 < a.k1) return false;
    return a.k2 < b.k2;
}

/// The reverse of operator<; OpenVDB's min/max evaluation uses both.
inline bool operator>(const PrincipalCurvatureData& a, const PrincipalCurvatureData& b) { return b < a; }

/// OpenVDB's generic tree code adds a tolerance to a value (Grid::pruneGrid)
/// and negates values (leaf-buffer reading). A record has no magnitude or sign
/// of its own: both give the record unchanged, so a pruning tolerance plays no
/// part and pruning collapses only exactly equal records.
inline PrincipalCurvatureData operator+(const PrincipalCurvatureData& a, float) { return a; }
inline PrincipalCurvatureData operator-(const PrincipalCurvatureData& a) { return a; }

/// Writes direction1, direction2, k1 and k2, each followed by one space, as in
/// "[1, 0, 0] [0, 1, 0] 0.5 2 ". The normal is not written.
std::ostream& operator<<(std::ostream& os, const PrincipalCurvatureData& iData);

namespace openvdb {
OPENVDB_USE_VERSION_NAMESPACE
namespace OPENVDB_VERSION_NAME {

/// OpenVDB's zero of the record is the default record: trees that OpenVDB
/// creates without a background (for instance per-thread output trees) get
/// the curvature background.
template <>
inline PrincipalCurvatureData zeroVal<PrincipalCurvatureData>()
{
    return PrincipalCurvatureData();
}

namespace math {

/// Approximate equality of records is exact equality: the tolerance plays no
/// part. Explicit specialisations, so that OpenVDB's tree templates find them.
template <>
inline bool isApproxEqual<PrincipalCurvatureData>(const PrincipalCurvatureData& a,
                                                  const PrincipalCurvatureData& b)
{
    return a == b;
}
template <>
inline bool isApproxEqual<PrincipalCurvatureData>(const PrincipalCurvatureData& a,
                                                  const PrincipalCurvatureData& b,
                                                  const PrincipalCurvatureData&)
{
    return a == b;
}

} // namespace math
} // namespace OPENVDB_VERSION_NAME
} // namespace openvdb

/// Tree and grid of records, in OpenVDB's standard 5, 4, 3 configuration.
using PrincipalCurvatureTree = openvdb::tree::Tree4<PrincipalCurvatureData, 5, 4, 3>::Type;
using PrincipalCurvatureGrid = openvdb::Grid<PrincipalCurvatureTree>;
