/*
 * Makes, reads, copies, measures and writes triangle meshes. Whatever builds a mesh here goes
 * through AddFacet, which gives each facet three vertices of its own, so n facets make 3n vertices
 * and no corners are shared. Whatever reads a mesh walks it with ForEachTriangle. The STL reader
 * and writer put words together byte by byte, lowest first, whatever the machine's byte order. On
 * failure the reader returns an empty pointer and the writer -1, each with a text in oError, which
 * is left untouched on success.
 */
#include "HostMeshes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace {

// Adds a triangle over three new vertices; false when the mesh refuses it.
bool AddFacet(ZelIPolyMesh& ioMesh, const ZelMathPoint iCorners[3])
{
    // Nothing is rolled back: vertices added before a refusal stay in the mesh.
    int v[3];
    for (int i = 0; i < 3; ++i)
        if (ioMesh.AddVertex(iCorners[i], v[i]) < 0) return false;
    int t = 0;
    return ioMesh.AddTriangle(v[0], v[1], v[2], t) >= 0;
}

// The lowest byte comes first: 16, 39, 0, 0 gives 16 + 39 * 256 = 10000. Each byte is widened
// before its shift, so the top one cannot run into the sign bit of an int.
std::uint32_t ReadWord(const unsigned char* iBytes)
{
    return std::uint32_t(iBytes[0]) | std::uint32_t(iBytes[1]) << 8 | std::uint32_t(iBytes[2]) << 16 |
           std::uint32_t(iBytes[3]) << 24;
}

void WriteWord(std::uint32_t iWord, unsigned char* oBytes)
{
    for (int k = 0; k < 4; ++k) oBytes[k] = static_cast<unsigned char>(iWord >> (8 * k));
}

void WriteFloat(double iValue, unsigned char* oBytes)
{
    const float f = static_cast<float>(iValue);
    std::uint32_t w;
    // Copies the bit pattern; reading the float through a pointer of another type would be
    // undefined.
    std::memcpy(&w, &f, sizeof w);
    WriteWord(w, oBytes);
}

// Calls iVisit(t) for every triangle number of iMesh; false without iterator.
template <typename Visit>
bool ForEachTriangle(const ZelIPolyMesh& iMesh, Visit iVisit)
{
    // Starts null so that the check below can tell whether the mesh supplied an iterator.
    ZelIPolyIndexIterator* it = nullptr;
    iMesh.GetTriangleIterator(it);
    if (!it) return false;
    for (it->Reset(); !it->AtEnd(); it->Next()) iVisit(it->Get());
    // The iterator is handed over with a use that has to be given back here.
    it->Release();
    return true;
}

} // namespace

ZelTevSharedPtr<ZelPolyCompactMesh> BuiltInMesh()
{
    // Three axes, two sides and four facets each make 24 facets, with 72 vertices of their own.
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = ZelPolyCompactMesh::New(72, 24, 0, 0);
    for (int axis = 0; axis < 3; ++axis) {
        for (double side : {-1.0, 1.0}) {
            // Taken cyclically, so that u, w and the axis form a right-handed system: for axis 1,
            // u is 2 and w is 0.
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            // Face corners counter-clockwise seen from outside.
            double corners[4][3];
            const double us[4] = {-1, 1, 1, -1}, ws[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; ++k) {
                corners[k][axis] = side;
                corners[k][u] = us[k];
                // Seen from the negative side the same round would run clockwise; mirroring w
                // turns it back.
                corners[k][w] = side > 0 ? ws[k] : -ws[k];
            }
            double tip[3] = {0, 0, 0};
            // Each face of the cube from -1 to 1 is replaced by a pyramid with its tip at distance
            // 2. At that height the two facets that meet at a cube edge lie in one plane, such as
            // x + y = 2.
            tip[axis] = 2.0 * side;
            for (int k = 0; k < 4; ++k) {
                const double* a = corners[k];
                // The remainder closes the round: the fourth facet joins corner 3 to corner 0.
                const double* b = corners[(k + 1) % 4];
                const ZelMathPoint facet[3] = {ZelMathPoint(a[0], a[1], a[2]), ZelMathPoint(b[0], b[1], b[2]),
                                               ZelMathPoint(tip[0], tip[1], tip[2])};
                AddFacet(*mesh, facet);
            }
        }
    }
    return mesh;
}

ZelTevSharedPtr<ZelPolyCompactMesh> ReadBinaryStl(const std::string& iPath, std::string& oError)
{
    std::ifstream file(iPath, std::ios::binary);
    if (!file) {
        oError = "cannot open '" + iPath + "': " + std::strerror(errno);
        return {};
    }
    // A binary STL file starts with 80 free bytes and a four-byte facet count.
    std::vector<unsigned char> header(84);
    if (!file.read(reinterpret_cast<char*>(header.data()), 84)) {
        oError = "'" + iPath + "' is too short for a binary STL file";
        return {};
    }
    // Held in 64 bits, so that 3 * count cannot wrap below.
    const std::uint64_t count = ReadWord(&header[80]);
    // Three new vertices per facet must fit the host's int numbers.
    if (count > static_cast<std::uint64_t>(std::numeric_limits<int>::max() / 3)) {
        oError = "'" + iPath + "' claims more facets than a host mesh can hold";
        return {};
    }
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh =
        ZelPolyCompactMesh::New(static_cast<int>(3 * count), static_cast<int>(count), 0, 0);
    // One facet record: 12 bytes of normal, 36 of corners and 2 of attributes. Normal and
    // attributes are ignored.
    unsigned char facetBytes[50];
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!file.read(reinterpret_cast<char*>(facetBytes), 50)) {
            oError = "'" + iPath + "' is shorter than its facet count promises (" + std::to_string(count) +
                     " facets)";
            return {};
        }
        ZelMathPoint facet[3];
        for (int v = 0; v < 3; ++v) {
            float xyz[3];
            for (int k = 0; k < 3; ++k) {
                // The first 12 skips the normal. The y of the last corner, v = 2 and k = 1, sits
                // at 12 + 24 + 4 = 40.
                const std::uint32_t w = ReadWord(facetBytes + 12 + 12 * v + 4 * k);
                std::memcpy(&xyz[k], &w, sizeof w);
                // Refuses NaN and infinities before they reach the mesh; the part read so far is
                // dropped with the local pointer.
                if (!std::isfinite(xyz[k])) {
                    oError = "'" + iPath + "' holds a vertex that is not a finite number";
                    return {};
                }
            }
            facet[v] = ZelMathPoint(xyz[0], xyz[1], xyz[2]);
        }
        if (!AddFacet(*mesh, facet)) {
            oError = "the host mesh refused a facet of '" + iPath + "'";
            return {};
        }
    }
    return mesh;
}

// Shared corners are split up: a cube of 8 vertices and 12 triangles is copied with 36 vertices.
// Without an iterator the copy stays empty.
ZelTevSharedPtr<ZelPolyCompactMesh> ShiftedCopy(const ZelIPolyMesh& iMesh, const ZelMathPoint& iShift)
{
    ZelTevSharedPtr<ZelPolyCompactMesh> copy =
        ZelPolyCompactMesh::New(iMesh.GetVertexCount(), iMesh.GetTriangleCount(), 0, 0);
    ForEachTriangle(iMesh, [&](int t) {
        int v[3] = {0, 0, 0};
        iMesh.GetTriangleVertices(t, v);
        ZelMathPoint corners[3];
        for (int k = 0; k < 3; ++k) {
            iMesh.GetVertexPosition(v[k], corners[k]);
            corners[k] = ZelMathPoint(corners[k].x + iShift.x, corners[k].y + iShift.y, corners[k].z + iShift.z);
        }
        AddFacet(*copy, corners);
    });
    return copy;
}

// Only vertices used by a triangle count. With no triangle the result is false and both corners
// keep their old values.
bool BoundingBox(const ZelIPolyMesh& iMesh, ZelMathPoint& oLow, ZelMathPoint& oHigh)
{
    bool any = false;
    ForEachTriangle(iMesh, [&](int t) {
        int v[3] = {0, 0, 0};
        iMesh.GetTriangleVertices(t, v);
        for (int k = 0; k < 3; ++k) {
            ZelMathPoint p;
            iMesh.GetVertexPosition(v[k], p);
            // The first vertex sets both corners, so whatever the caller passed in has no
            // influence.
            if (!any) oLow = oHigh = p;
            oLow = ZelMathPoint(std::min(oLow.x, p.x), std::min(oLow.y, p.y), std::min(oLow.z, p.z));
            oHigh = ZelMathPoint(std::max(oHigh.x, p.x), std::max(oHigh.y, p.y), std::max(oHigh.z, p.z));
            any = true;
        }
    });
    return any;
}

std::int64_t WriteBinaryStl(const ZelPolyBody& iBody, const std::string& iPath, std::string& oError)
{
    // Room for the header and the count, which is known only after all faces have been walked and
    // is written in at byte 80.
    std::vector<unsigned char> bytes(84, 0);
    const char title[] = "volumemodeler example";
    std::memcpy(bytes.data(), title, sizeof title - 1);
    std::int64_t facets = 0;
    for (int f = 1; f <= iBody.GetFaceCount(); ++f) {
        const ZelIPolyMesh* mesh = iBody.GetFace(f)->GetSurface()->CastAsPolyMesh();
        // Faces without a mesh as surface are left out and do not enter the count.
        if (!mesh) continue;
        ForEachTriangle(*mesh, [&](int t) {
            int v[3] = {0, 0, 0};
            mesh->GetTriangleVertices(t, v);
            ZelMathPoint p[3];
            for (int k = 0; k < 3; ++k) mesh->GetVertexPosition(v[k], p[k]);
            const double u[3] = {p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
            const double w[3] = {p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
            // The cross product of two edges, pointing to the side from which the corners run
            // counter-clockwise: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1).
            double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // A facet without area has length 0 and gets a zero normal instead of a division by
            // zero.
            for (double& c : n) c = len > 0.0 ? c / len : 0.0;
            // Zeroed, so the two attribute bytes at 48 and 49, which nothing below writes, are 0.
            unsigned char facet[50] = {};
            for (int k = 0; k < 3; ++k) WriteFloat(n[k], facet + 4 * k);
            for (int k = 0; k < 3; ++k) {
                WriteFloat(p[k].x, facet + 12 + 12 * k);
                WriteFloat(p[k].y, facet + 16 + 12 * k);
                WriteFloat(p[k].z, facet + 20 + 12 * k);
            }
            bytes.insert(bytes.end(), facet, facet + 50);
            ++facets;
        });
    }
    // Checked before the file is opened, so an existing file is not truncated for a mesh that
    // cannot be written.
    if (facets > std::numeric_limits<std::uint32_t>::max()) {
        oError = "too many facets for a binary STL file";
        return -1;
    }
    WriteWord(static_cast<std::uint32_t>(facets), &bytes[80]);
    std::ofstream file(iPath, std::ios::binary | std::ios::trunc);
    // The flush belongs to the test because a write may only fill the stream's buffer, and a full
    // disk would show up later.
    if (!file || !file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) ||
        !file.flush()) {
        oError = "cannot write '" + iPath + "': " + std::strerror(errno);
        return -1;
    }
    return facets;
}
