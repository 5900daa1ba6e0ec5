// The example host's own mesh work: the built-in mesh, binary STL files,
// copies and bounding boxes.
#pragma once

#include <host/Body.h>
#include <host/Math.h>
#include <host/Mesh.h>

#include <cstdint>
#include <string>

/// The built-in closed mesh: the cube [-1, 1]^3 with a spike of height 1 on
/// each face (24 triangles, outward orientation).
ZelTevSharedPtr<ZelPolyCompactMesh> BuiltInMesh();

/// The facets of a binary STL file as a host mesh (three vertices per facet,
/// not merged). On failure an empty handle and oError says why.
ZelTevSharedPtr<ZelPolyCompactMesh> ReadBinaryStl(const std::string& iPath, std::string& oError);

/// A copy of iMesh with every vertex moved by iShift.
ZelTevSharedPtr<ZelPolyCompactMesh> ShiftedCopy(const ZelIPolyMesh& iMesh, const ZelMathPoint& iShift);

/// Axis-aligned bounding box of the mesh's vertices; false when it has none.
bool BoundingBox(const ZelIPolyMesh& iMesh, ZelMathPoint& oLow, ZelMathPoint& oHigh);

/// Writes every triangle of every face of iBody to a binary STL file, with
/// facet normals from the vertex order. Returns the number of facets written,
/// or -1 when the file cannot be written (oError says why).
std::int64_t WriteBinaryStl(const ZelPolyBody& iBody, const std::string& iPath, std::string& oError);
