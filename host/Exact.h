// The host's exact-geometry library: exact triangle-triangle intersection and
// a map keyed by float triples for merging vertices.
#pragma once

#include "HostExport.h"
#include "Math.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/// An exact-arithmetic context. The intersector evaluates every predicate and
/// construction exactly on the double inputs, whatever the mode.
class ZELHOST_API ZelPolyExactArithmetic {
public:
    /// iMode: the host's arithmetic mode (2 for exact rationals); kept, not
    /// otherwise used.
    explicit ZelPolyExactArithmetic(int iMode) noexcept : mMode(iMode) {}
    ~ZelPolyExactArithmetic();

    int GetMode() const noexcept { return mMode; }

private:
    int mMode;
};

/// One point of a triangle-triangle intersection.
///
/// Location codes, for each triangle: 0 in the interior, 1 at a vertex, 2 on
/// an edge (between its end vertices). A point coded 1 on both triangles is a
/// vertex of both.
struct ZELHOST_API ZelPolyIntersectionPoint {
    /// Which element of the first / second triangle the point lies on: the
    /// vertex index 0..2 (code 1), the edge index 0..2 of edge (k, k+1 mod 3)
    /// (code 2), -1 in the interior.
    std::int32_t elementOnFirst;
    std::int32_t elementOnSecond;
    /// Location codes on the first and the second triangle.
    std::int32_t locationOnFirst;
    std::int32_t locationOnSecond;
    /// The point, rounded to doubles.
    double x, y, z;
    /// Its coordinates (u, v) on each triangle: P0 + u (P1 - P0) + v (P2 - P0),
    /// rounded to doubles.
    double uOnFirst, vOnFirst;
    double uOnSecond, vOnSecond;
};
static_assert(sizeof(ZelPolyIntersectionPoint) == 72, "intersection record is 72 bytes");
static_assert(offsetof(ZelPolyIntersectionPoint, locationOnFirst) == 8, "first code at byte 8");
static_assert(offsetof(ZelPolyIntersectionPoint, locationOnSecond) == 12, "second code at byte 12");

/// Exact intersection of two closed triangles given by double corners.
///
/// Intersect decides its result, and whether the triangles meet only at
/// common vertices, with exact predicates on the input doubles (no point is
/// constructed for that, except for a degenerate triangle); the intersection
/// points themselves are built, exactly, only when GetIntersectionPoints asks
/// for them. Not safe to use from two threads at once; separate intersectors
/// are independent.
class ZELHOST_API ZelPolyTriangleIntersector {
public:
    explicit ZelPolyTriangleIntersector(ZelPolyExactArithmetic& iArithmetic) noexcept;
    ~ZelPolyTriangleIntersector();

    /// Intersects the triangles (iP0, iP1, iP2) and (iQ0, iQ1, iQ2), exactly.
    /// Returns 0 when they do not meet, 1 when they meet and are not coplanar
    /// (the points are the end points of the common segment, one point when it
    /// degenerates), 2 when they are coplanar and meet (the points are the
    /// corners of the common convex polygon, or the end points of a common
    /// segment, or the common point). A degenerate (collinear) triangle is
    /// handled as the segment or point it covers. Non-finite input: 0.
    int Intersect(const ZelMathPoint& iP0, const ZelMathPoint& iP1, const ZelMathPoint& iP2, const ZelMathPoint& iQ0,
                  const ZelMathPoint& iQ1, const ZelMathPoint& iQ2);
    /// True when the last Intersect found the triangles meeting and every
    /// point of it is a vertex of both (location code 1 on each triangle);
    /// false when they do not meet or some point lies elsewhere on either
    /// (another code on either side). Builds no point.
    bool MeetOnlyAtCommonVertices() const noexcept { return mOnlyCommonVertices; }
    /// The points of the last Intersect: oCount consecutive records (0 and
    /// possibly null before any meeting), built on the first call after that
    /// Intersect. Valid until the next Intersect. Throws std::bad_alloc when
    /// memory runs out while the points are built.
    const ZelPolyIntersectionPoint* GetIntersectionPoints(int& oCount) const;

private:
    ZelPolyExactArithmetic* mArithmetic;
    ZelMathPoint mCorners[6];     // the last Intersect's input
    bool mOnlyCommonVertices = false;
    mutable bool mPointsBuilt = true; // nothing to build before the first meeting
    mutable std::vector<ZelPolyIntersectionPoint> mPoints;
};

/// Comparison of float points; no implementation here (callers pass null).
class ZelCompareFloatPoints;

/// Hash map from float triples to ints, comparing keys by value: -0 equals
/// +0, and a key with a NaN coordinate is never found. One hash lookup per
/// Locate or Insert.
class ZELHOST_API ZelMapOfFloatsToInt {
public:
    /// iCompare: must be null (value comparison is always used).
    explicit ZelMapOfFloatsToInt(ZelCompareFloatPoints* iCompare = nullptr);
    ~ZelMapOfFloatsToInt();
    ZelMapOfFloatsToInt(const ZelMapOfFloatsToInt&) = delete;
    ZelMapOfFloatsToInt& operator=(const ZelMapOfFloatsToInt&) = delete;

    /// Non-zero, with oValue set, when the key was inserted before; 0 and
    /// oValue untouched otherwise.
    unsigned char Locate(float iX, float iY, float iZ, int& oValue) const noexcept;
    /// Inserts the key with iValue; an existing key keeps its first value.
    /// Returns 1 when inserted, 0 when the key was there already or has a NaN
    /// coordinate (never stored).
    unsigned char Insert(float iX, float iY, float iZ, int iValue);
    /// Number of keys stored.
    std::size_t Size() const noexcept { return mSize; }
    /// Capacity hint: makes room for iCount keys, so that inserting up to that
    /// many rehashes nothing. Stored keys and values are unchanged; a hint too
    /// large to allocate is ignored.
    void Reserve(std::size_t iCount) noexcept;

private:
    // 16 bytes; an empty slot holds a NaN pattern in key[0], which no stored
    // key can have.
    struct Slot {
        std::uint32_t key[3];
        int value;
    };
    void Grow();
    void Rehash(std::size_t iSlotCount);

    // Power-of-two number of slots, linear probing. Large tables come from
    // the large-block allocator (see LargeAllocator.h).
    Slot* mSlots = nullptr;
    std::size_t mSlotCount = 0;
    std::size_t mSize = 0;
};
