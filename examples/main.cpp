// A small host program: turns a closed mesh into a level set with a progress
// bar on stderr, and prints the voxel size and the time taken.
//
//   volumemodeler_example [mesh.stl]
//
// Without an argument it builds a closed mesh in code (a cube with a
// tetrahedral spike on each face); with one it reads the facets of a binary
// STL file into a host mesh. The voxel size is a hundredth of the mesh's
// longest bounding-box edge.
#include <volumemodeler/VolumeModeler.h>

#include <host/Mesh.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class ProgressBar : public ZelProgressCallback {
public:
    bool ReportProgress(double iValue) override
    {
        const int width = 40;
        const int filled = std::clamp(static_cast<int>(iValue / 100.0 * width + 0.5), 0, width);
        std::fprintf(stderr, "\r[");
        for (int i = 0; i < width; ++i) std::fputc(i < filled ? '#' : '.', stderr);
        std::fprintf(stderr, "] %5.1f%%", iValue);
        return true;
    }
};

// Adds a triangle over three new vertices; false when the mesh refuses it.
bool AddFacet(ZelIPolyMesh& ioMesh, const ZelMathPoint iCorners[3])
{
    int v[3];
    for (int i = 0; i < 3; ++i)
        if (ioMesh.AddVertex(iCorners[i], v[i]) < 0) return false;
    int t = 0;
    return ioMesh.AddTriangle(v[0], v[1], v[2], t) >= 0;
}

// A closed mesh: the cube [-1, 1]^3 with a spike of height 1 on each face,
// each face replaced by four triangles meeting at the spike's tip.
ZelTevSharedPtr<ZelPolyCompactMesh> BuiltInMesh()
{
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = ZelPolyCompactMesh::New(0, 24, 0, 0);
    for (int axis = 0; axis < 3; ++axis) {
        for (double side : {-1.0, 1.0}) {
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            // Face corners counter-clockwise seen from outside.
            double corners[4][3];
            const double us[4] = {-1, 1, 1, -1}, ws[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; ++k) {
                corners[k][axis] = side;
                corners[k][u] = us[k];
                corners[k][w] = side > 0 ? ws[k] : -ws[k];
            }
            double tip[3] = {0, 0, 0};
            tip[axis] = 2.0 * side;
            for (int k = 0; k < 4; ++k) {
                const double* a = corners[k];
                const double* b = corners[(k + 1) % 4];
                const ZelMathPoint facet[3] = {ZelMathPoint(a[0], a[1], a[2]), ZelMathPoint(b[0], b[1], b[2]),
                                               ZelMathPoint(tip[0], tip[1], tip[2])};
                AddFacet(*mesh, facet);
            }
        }
    }
    return mesh;
}

std::uint32_t Word(const unsigned char* iBytes)
{
    return std::uint32_t(iBytes[0]) | std::uint32_t(iBytes[1]) << 8 | std::uint32_t(iBytes[2]) << 16 |
           std::uint32_t(iBytes[3]) << 24;
}

// The facets of a binary STL file as a host mesh; an empty handle when the
// file cannot be read or is shorter than its facet count promises.
ZelTevSharedPtr<ZelPolyCompactMesh> ReadStl(const char* iPath)
{
    std::ifstream file(iPath, std::ios::binary);
    if (!file) return ZelTevSharedPtr<ZelPolyCompactMesh>();
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 84) return ZelTevSharedPtr<ZelPolyCompactMesh>();
    const std::uint64_t count = Word(&bytes[80]);
    if (84 + 50 * count > bytes.size()) return ZelTevSharedPtr<ZelPolyCompactMesh>();

    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = ZelPolyCompactMesh::New(0, static_cast<int>(count), 0, 0);
    for (std::uint64_t i = 0; i < count; ++i) {
        const unsigned char* vertices = &bytes[84 + 50 * i + 12];
        ZelMathPoint facet[3];
        for (int v = 0; v < 3; ++v) {
            float xyz[3];
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t w = Word(vertices + 12 * v + 4 * k);
                std::memcpy(&xyz[k], &w, sizeof w);
            }
            facet[v] = ZelMathPoint(xyz[0], xyz[1], xyz[2]);
        }
        if (!AddFacet(*mesh, facet)) return ZelTevSharedPtr<ZelPolyCompactMesh>();
    }
    return mesh;
}

// A hundredth of the longest edge of the mesh's bounding box (1 for no extent).
double ChooseVoxelSize(const ZelIPolyMesh& iMesh)
{
    ZelIPolyIndexIterator* vertices = nullptr;
    ZelIPolyVertexPositions* positions = nullptr;
    iMesh.GetVertexIterator(vertices);
    iMesh.GetVertexPositions(positions);
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool first = true;
    if (vertices && positions) {
        for (vertices->Reset(); !vertices->AtEnd(); vertices->Next()) {
            ZelMathPoint p;
            positions->GetPosition(vertices->Get(), p);
            const double c[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = first ? c[k] : std::min(lo[k], c[k]);
                hi[k] = first ? c[k] : std::max(hi[k], c[k]);
            }
            first = false;
        }
    }
    if (vertices) vertices->Release();
    if (positions) positions->Release();
    const double longest = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    return longest > 0 ? longest / 100.0 : 1.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [mesh.stl]\n", argv[0]);
        return 2;
    }
    InitializeVolumeModeler();

    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = argc == 2 ? ReadStl(argv[1]) : BuiltInMesh();
    if (!mesh) {
        std::fprintf(stderr, "cannot read %s as a binary STL file\n", argv[1]);
        return 1;
    }
    std::printf("mesh: %s, %d vertices, %d triangles\n", argc == 2 ? argv[1] : "built-in", mesh->GetVertexCount(),
                mesh->GetTriangleCount());

    ZelVolumeModelCreate* op = ZelVolumeModelCreate::Create(*mesh);
    op->SetVoxelSize(ChooseVoxelSize(*mesh));
    ProgressBar* bar = new ProgressBar;
    op->SetProgressCallback(bar, 0, 100);
    bar->Release(); // the operator holds its own reference

    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = op->Run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fputc('\n', stderr);

    std::printf("HRESULT 0x%08x\n", static_cast<unsigned>(hr));
    std::printf("voxel size: %.9g\n", op->GetVoxelSize());
    std::printf("result model: %s\n", op->GetResult() ? "yes" : "none");
    std::printf("time: %.3f s\n", seconds);
    op->Release();
    return hr < 0 ? 1 : 0;
}
