// Fuzzes the binary STL reader: the input bytes are the file, read by
// ZelVolumeCreateFromSTL at a small resolution taken from the first header
// byte (which the reader ignores): (byte % 32) - 1, so -1 (unset) and 0 occur.
#include "FuzzSupport.h"

#include <volumemodeler/CreateFromSTL.h>

namespace {

int ResolutionOf(const std::uint8_t* iData, std::size_t iSize)
{
    return iSize ? int(iData[0] % 32) - 1 : 10;
}

// A binary STL file of the shape's triangles with iCount as the facet count
// (the real count when negative) and the resolution byte iResolution + 1.
std::vector<std::uint8_t> Stl(const std::vector<fuzz::Shape>& iShapes, int iResolution, long iCount = -1)
{
    std::vector<std::uint8_t> bytes(80, ' ');
    bytes[0] = static_cast<std::uint8_t>(iResolution + 1);
    std::uint32_t count = 0;
    for (const fuzz::Shape& shape : iShapes) count += static_cast<std::uint32_t>(shape.triangles.size());
    fuzz::PutU32(bytes, iCount < 0 ? count : static_cast<std::uint32_t>(iCount));
    for (const fuzz::Shape& shape : iShapes) {
        for (const auto& triangle : shape.triangles) {
            for (int i = 0; i < 3; ++i) fuzz::PutF32(bytes, 0.0f);
            for (int corner : triangle)
                for (float c : shape.corners[corner]) fuzz::PutF32(bytes, c);
            fuzz::PutU16(bytes, 0);
        }
    }
    return bytes;
}

std::vector<fuzz::Seed> MakeSeeds()
{
    fuzz::Shape facet = fuzz::Tetrahedron(0.0f, 1.0f);
    facet.triangles.resize(1);
    std::vector<fuzz::Seed> seeds = {
        {"cube", Stl({fuzz::Cube(0.0f, 1.0f)}, 10)},
        {"tetrahedron", Stl({fuzz::Tetrahedron(-0.5f, 2.0f)}, 4)},
        {"two-cubes", Stl({fuzz::Cube(0.0f, 1.0f), fuzz::Cube(3.0f, 0.5f)}, 16)},
        {"far-cube", Stl({fuzz::Cube(1000.0f, 1.0f)}, 20)},
        {"one-facet", Stl({facet}, 8)},
        {"no-facet", Stl({}, 10)},
        {"count-too-high", Stl({fuzz::Cube(0.0f, 1.0f)}, 10, 13)},
        {"unset-resolution", Stl({fuzz::Cube(0.0f, 1.0f)}, -1)},
        {"zero-resolution", Stl({fuzz::Cube(0.0f, 1.0f)}, 0)},
    };
    const char text[] = "solid cube\n facet normal 0 0 1\n  outer loop\n   "
                        "vertex 0 0 0\n   vertex 1 0 0\n"
                        "   vertex 0 1 0\n  endloop\n endfacet\nendsolid cube\n";
    seeds.push_back({"text", std::vector<std::uint8_t>(text, text + sizeof text - 1)});
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::Initialize(argc, argv, MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* iData, std::size_t iSize)
{
    const std::string& path = fuzz::ScratchPath("input.stl");
    fuzz::WriteFile(path, iData, iSize);

    ZelVolumeCreateFromSTL* op = ZelVolumeCreateFromSTL::Create(ZelUnicodeString(path));
    op->SetResolution(ResolutionOf(iData, iSize));
    const long hr = op->Run();
    ZelVolumeModel* result = op->GetResult();
    if ((hr >= 0) != (result != nullptr)) fuzz::Fail("STL", "the outcome and the result disagree");
    // The file is consumed by the first run: a second run keeps the outcome.
    const long again = op->Run();
    if (again != hr || op->GetResult() != result) fuzz::Fail("STL", "a second run changed the outcome");
    op->Release();
    return 0;
}
