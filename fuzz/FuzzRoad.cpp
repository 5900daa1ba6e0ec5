// Fuzzes the library's main road: a small host mesh decoded from the input
// bytes goes through the mesh-to-volume operator and back through the
// volume-to-mesh operator, at a decoded voxel size, adaptivity, iso-value
// and set of volume-to-mesh options.
//
// Input layout (missing bytes read as 0):
//   0  adaptivity = byte / 200 (0 .. 1.275)
//   1  voxel size = 0.25 + byte / 128
//   2  iso-value = signed byte / 64
//   3  flags: bit 0 host mesh kind of the result, bit 1 feature snapping,
//      bit 2 unsigned distance field, bit 3 adaptivity mask, bit 4 surface
//      mask, bits 5-6 merge tolerance (1e-6, 1e-4, 1e-2, 0), bit 7 the mesh
//      given as the face of a body
//   4  masks: on where the voxel's x index is below this signed byte;
//      unsigned band width = 1 + (byte % 4), left unset when byte % 5 == 0
//   5  vertex count = 3 + byte % 14
//   then three signed bytes per vertex, coordinate = byte / 64 (model units),
//   then three bytes per triangle (vertex numbers modulo the count), at most
//   32 triangles. Triangles with a repeated vertex are skipped.
// Coordinates stay within 2 units, at most 16 voxels, so that every grid stays
// small and one run takes milliseconds.
#include "FuzzSupport.h"

#include <volumemodeler/ConvertToMesh.h>
#include <volumemodeler/ModelCreate.h>

#include "framework/GridAccessors.h"
#include "framework/VolumeModelImpl.h"

#include <host/Body.h>
#include <host/Mesh.h>

#include <openvdb/openvdb.h>

namespace {

constexpr int kMaxTriangles = 32;

struct Options {
    double adaptivity, voxelSize, isoValue;
    bool meshImpl, snap, unsignedField, adaptivityMask, surfaceMask, body;
    double mergeTolerance;
    int maskBelowX;
    double bandWidth; // negative: not set
};

Options DecodeOptions(fuzz::ByteReader& ioBytes)
{
    Options o;
    o.adaptivity = ioBytes.U8() / 200.0;
    o.voxelSize = 0.25 + ioBytes.U8() / 128.0;
    o.isoValue = ioBytes.I8() / 64.0;
    const std::uint8_t flags = ioBytes.U8();
    o.meshImpl = flags & 1;
    o.snap = flags & 2;
    o.unsignedField = flags & 4;
    o.adaptivityMask = flags & 8;
    o.surfaceMask = flags & 16;
    static const double tolerances[4] = {1e-6, 1e-4, 1e-2, 0.0};
    o.mergeTolerance = tolerances[(flags >> 5) & 3];
    o.body = flags & 128;
    const std::uint8_t mask = ioBytes.U8();
    o.maskBelowX = static_cast<std::int8_t>(mask);
    o.bandWidth = mask % 5 == 0 ? -1.0 : 1.0 + mask % 4;
    return o;
}

ZelTevSharedPtr<ZelPolyCompactMesh> DecodeMesh(fuzz::ByteReader& ioBytes)
{
    const int vertexCount = 3 + ioBytes.U8() % 14;
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = ZelPolyCompactMesh::New(vertexCount, kMaxTriangles, 0, 0);
    int vertices[16];
    for (int i = 0; i < vertexCount; ++i) {
        const double x = ioBytes.I8() / 64.0, y = ioBytes.I8() / 64.0, z = ioBytes.I8() / 64.0;
        mesh->AddVertex(ZelMathPoint(x, y, z), vertices[i]);
    }
    for (int t = 0; t < kMaxTriangles && ioBytes.Remaining() >= 3; ++t) {
        const int a = ioBytes.U8() % vertexCount, b = ioBytes.U8() % vertexCount, c = ioBytes.U8() % vertexCount;
        int triangle = 0;
        if (a != b && b != c && a != c) mesh->AddTriangle(vertices[a], vertices[b], vertices[c], triangle);
    }
    return mesh;
}

// A bool mask over the grid's active voxels whose x index is below iBelowX.
ZelVolumeModel* MaskModel(const openvdb::FloatGrid& iGrid, int iBelowX)
{
    const openvdb::BoolGrid::Ptr mask = openvdb::BoolGrid::create(false);
    mask->setTransform(iGrid.transform().copy());
    for (auto voxel = iGrid.cbeginValueOn(); voxel; ++voxel) {
        if (voxel.isVoxelValue() && voxel.getCoord().x() < iBelowX) mask->tree().setValue(voxel.getCoord(), true);
    }
    return new ZelVolumeModelImpl(mask);
}

// The input bytes for a shape with the given option bytes.
std::vector<std::uint8_t> RoadBytes(const std::vector<std::uint8_t>& iOptions, const fuzz::Shape& iShape)
{
    std::vector<std::uint8_t> bytes = iOptions;
    bytes.push_back(static_cast<std::uint8_t>(iShape.corners.size() - 3));
    for (const auto& corner : iShape.corners)
        for (float c : corner) bytes.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(c * 64.0f)));
    for (const auto& triangle : iShape.triangles)
        for (int v : triangle) bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

std::vector<fuzz::Seed> MakeSeeds()
{
    const fuzz::Shape cube = fuzz::Cube(-1.0f, 2.0f), tetrahedron = fuzz::Tetrahedron(-1.5f, 3.0f);
    fuzz::Shape open = cube;
    open.triangles.resize(10);
    // Two cubes in one mesh: the second's corners follow the first's.
    fuzz::Shape two = fuzz::Cube(-1.75f, 1.5f);
    const fuzz::Shape other = fuzz::Cube(0.5f, 1.25f);
    for (const auto& corner : other.corners) two.corners.push_back(corner);
    for (const auto& triangle : other.triangles)
        two.triangles.push_back({triangle[0] + 8, triangle[1] + 8, triangle[2] + 8});
    return {
        {"cube-adaptive", RoadBytes({40, 0, 0, 0, 1}, cube)},
        {"cube-exact-impl", RoadBytes({0, 0, 0, 1 | 32, 1}, cube)},
        {"tetrahedron-snap", RoadBytes({100, 32, 8, 2, 1}, tetrahedron)},
        {"tetrahedron-masks", RoadBytes({200, 16, 0, 8 | 16, 2}, tetrahedron)},
        {"open-unsigned", RoadBytes({20, 0, 16, 4 | 64, 3}, open)},
        {"two-cubes-body", RoadBytes({60, 8, 0, 128 | 96, 1}, two)},
    };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::Initialize(argc, argv, MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* iData, std::size_t iSize)
{
    fuzz::ByteReader bytes(iData, iSize);
    const Options o = DecodeOptions(bytes);
    const ZelTevSharedPtr<ZelPolyCompactMesh> mesh = DecodeMesh(bytes);

    ZelVolumeModelCreate* toVolume;
    if (o.body) {
        const ZelTevSharedPtr<ZelPolyBody> body = ZelPolyCreatePolyBodyForNativePolyhedralObjects();
        body->MakeFace(*mesh);
        toVolume = ZelVolumeModelCreate::Create(*body);
    } else {
        toVolume = ZelVolumeModelCreate::Create(*mesh);
    }
    toVolume->SetVoxelSize(o.voxelSize);
    toVolume->SetUnsignedDistanceField(o.unsignedField);
    if (o.bandWidth > 0) toVolume->SetBandWidth(o.bandWidth);
    const long created = toVolume->Run();
    ZelVolumeModel* volume = toVolume->GetResult();
    if ((created >= 0) != (volume != nullptr)) fuzz::Fail("road", "the mesh-to-volume outcome and its result disagree");

    if (volume) {
        ZelVolumeModelConvertToMeshDev* toMesh = ZelVolumeModelConvertToMeshDev::Create(*volume);
        toMesh->SetAdaptivity(o.adaptivity);
        toMesh->SetIsoValue(o.isoValue);
        toMesh->SetMeshType(o.meshImpl ? ZelVolumeModelConvertToMeshDev::mesh_impl
                                       : ZelVolumeModelConvertToMeshDev::compact_mesh);
        toMesh->SetSnapToFeaturePoints(o.snap);
        toMesh->SetMergeTolerance(o.mergeTolerance);
        const openvdb::FloatGrid::ConstPtr grid = GetFloatGrid(*volume);
        ZelVolumeModel* adaptivityMask = o.adaptivityMask && grid ? MaskModel(*grid, o.maskBelowX) : nullptr;
        ZelVolumeModel* surfaceMask = o.surfaceMask && grid ? MaskModel(*grid, -o.maskBelowX) : nullptr;
        if (adaptivityMask) toMesh->SetAdaptivityMask(*adaptivityMask);
        if (surfaceMask) toMesh->SetSurfaceMask(*surfaceMask);

        const long converted = toMesh->Run();
        ZelPolyBody* body = toMesh->GetResult();
        if (converted >= 0) {
            if (!body) fuzz::Fail("road", "a successful volume-to-mesh run gave no body");
            for (int f = 1; f <= body->GetFaceCount(); ++f) {
                if (!body->GetFace(f) || !body->GetFace(f)->GetSurface())
                    fuzz::Fail("road", "a face of the body has no surface");
            }
        }
        toMesh->Release();
        if (surfaceMask) surfaceMask->Release();
        if (adaptivityMask) adaptivityMask->Release();
    }
    toVolume->Release();
    return 0;
}
