/*
 * Builds binary STL files byte by byte, feeds them to the STL-to-level-set operator and checks its
 * HRESULT, its grid and its use of the file. Facet lists from the cube builder pass through the
 * serializer to a path in the test's folder. Each operator is created on that path after the file
 * or FIFO has been made there, except where a missing file is the point, and is then given a
 * resolution and run where the test needs it. Good input must give a level set with an exact voxel
 * size, and bad input must give E_FAIL and a null result.
 */
#include <volumemodeler/CreateFromSTL.h>

#include "ModellingTestSupport.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

typedef std::array<float, 9> Facet; // three vertices, x y z each

// Appends the word lowest byte first, as binary STL stores it, whatever the host's byte order: 12
// becomes 0C 00 00 00.
void PutWord(std::string& ioBytes, std::uint32_t iWord)
{
    for (int i = 0; i < 4; ++i) ioBytes.push_back(static_cast<char>((iWord >> (8 * i)) & 0xFF));
}

// Copies the float's bit pattern rather than its value, so a NaN or a rounded coordinate reaches
// the file unchanged.
void PutFloat(std::string& ioBytes, float iValue)
{
    std::uint32_t word;
    std::memcpy(&word, &iValue, sizeof word);
    PutWord(ioBytes, word);
}

// Stands for "no count given". It lies outside the 32-bit range, so 0 and negative counts can
// still be passed explicitly.
constexpr std::int64_t kFacetCount = std::numeric_limits<std::int64_t>::min();

// A binary STL file: 80-byte header, the count (by default the number of
// facets), then the facets.
std::string Stl(const std::vector<Facet>& iFacets, std::int64_t iCount = kFacetCount)
{
    std::string bytes(80, ' ');
    // The cast wraps modulo 2^32: an explicit -5 is stored as 4294967291.
    PutWord(bytes, static_cast<std::uint32_t>(iCount == kFacetCount ? std::int64_t(iFacets.size()) : iCount));
    for (const Facet& f : iFacets) {
        for (int i = 0; i < 3; ++i) PutFloat(bytes, 0.0f); // normal, ignored
        for (float c : f) PutFloat(bytes, c);
        // These two attribute bytes bring a facet to 12 + 36 + 2 = 50 bytes, so a whole cube file
        // has 84 + 12 * 50 = 684.
        bytes.append(2, '\0');
    }
    return bytes;
}

// The 12 facets of the axis-aligned cube [0, iEdge]^3.
std::vector<Facet> Cube(float iEdge)
{
    // The bits of a corner's number choose its coordinates: bit 0 for x, bit 1 for y, bit 2 for z.
    // Corner 5 is (iEdge, 0, iEdge).
    auto corner = [iEdge](int i) {
        return std::array<float, 3>{i & 1 ? iEdge : 0.0f, i & 2 ? iEdge : 0.0f, i & 4 ? iEdge : 0.0f};
    };
    // Two triangles a face, in the order z low, z high, y low, y high, x low, x high. All are
    // wound so that their normals point outwards; keep that when editing.
    const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                              {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    std::vector<Facet> facets;
    for (const auto& face : faces) {
        Facet f;
        for (int v = 0; v < 3; ++v) {
            const auto c = corner(face[v]);
            for (int k = 0; k < 3; ++k) f[3 * v + k] = c[k];
        }
        facets.push_back(f);
    }
    return facets;
}

// Counts directory entries, which include "." and ".." and the descriptor opendir itself holds.
// Only the difference between two calls has a meaning. Gives 0 if the folder cannot be opened.
int OpenFileCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

class CreateFromSTL : public TempFolderTest {
protected:
    // Writes iBytes, runs the operator on them and returns its HRESULT.
    HRESULT RunOn(const std::string& iBytes, int iResolution, Ref<ZelVolumeCreateFromSTL>& oOp)
    {
        // The file has to exist before Create, which already opens it. Every call overwrites the
        // same path.
        WriteFile(Path("mesh.stl"), iBytes);
        oOp.reset(ZelVolumeCreateFromSTL::Create(ZelUnicodeString(Path("mesh.stl"))));
        oOp->SetResolution(iResolution);
        return oOp->Run();
    }
};

} // namespace

TEST_F(CreateFromSTL, VoxelSizeFollowsTheBoxAndResolutionInFloat)
{
    struct Case {
        float edge;
        int resolution;
        double voxelSize;
    };
    // The sizes are floats widened to double and compared exactly. For 1 / 10 the expected value
    // is the float just below 0.1f, so a size computed in double would fail.
    const Case cases[] = {{1.0f, 10, static_cast<double>(0.099999994f)}, {2.0f, 100, 0.019999999552965164}};
    for (const Case& c : cases) {
        WriteFile(Path("cube.stl"), Stl(Cube(c.edge)));
        Ref<ZelVolumeCreateFromSTL> op(ZelVolumeCreateFromSTL::Create(ZelUnicodeString(Path("cube.stl"))));
        op->SetResolution(c.resolution);
        ASSERT_EQ(op->Run(), S_OK);
        const openvdb::FloatGrid::Ptr grid = FloatGridOf(op->GetResult());
        EXPECT_EQ(grid->voxelSize()[0], c.voxelSize) << c.edge;
        EXPECT_EQ(grid->getGridClass(), openvdb::GRID_LEVEL_SET);
        EXPECT_FLOAT_EQ(grid->background(), static_cast<float>(3 * c.voxelSize));
        const float half = c.edge / 2;
        // Negative means inside. For edge 1 the probes are the centre and a point half an edge
        // outside the x = 0 face.
        EXPECT_LT(ValueAt(*grid, openvdb::Vec3d(half, half, half)), 0.0f);
        EXPECT_GT(ValueAt(*grid, openvdb::Vec3d(-half, half, half)), 0.0f);
        double exterior = 0, interior = 0;
        op->GetResult()->GetImpl()->GetBandWidths(exterior, interior);
        EXPECT_EQ(exterior, -1.0);
        EXPECT_EQ(interior, -1.0);
    }
}

TEST_F(CreateFromSTL, FileIsReadOnceAndTrailingBytesAreIgnored)
{
    WriteFile(Path("cube.stl"), Stl(Cube(1.0f)) + "trailing bytes");
    Ref<ZelVolumeCreateFromSTL> op(ZelVolumeCreateFromSTL::Create(ZelUnicodeString(Path("cube.stl"))));
    op->SetResolution(10);
    ASSERT_EQ(op->Run(), S_OK);
    ZelVolumeModel* first = op->GetResult();
    // With the name gone the second run cannot open the file again, so S_OK and the same pointer
    // show that the first result is kept.
    std::remove(Path("cube.stl").c_str());
    EXPECT_EQ(op->Run(), S_OK);
    EXPECT_EQ(op->GetResult(), first);
}

// Without facets there is no box to divide by the resolution: the voxel size is 1 and the
// background 3, although 10 was asked for.
TEST_F(CreateFromSTL, NoFacetsGiveAnEmptyLevelSet)
{
    Ref<ZelVolumeCreateFromSTL> op(nullptr);
    ASSERT_EQ(RunOn(Stl({}), 10, op), S_OK);
    const openvdb::FloatGrid::Ptr grid = FloatGridOf(op->GetResult());
    EXPECT_EQ(grid->activeVoxelCount(), 0u);
    EXPECT_EQ(grid->background(), 3.0f);
    EXPECT_EQ(grid->voxelSize()[0], 1.0);
}

TEST_F(CreateFromSTL, BadFilesFailWithoutResult)
{
    std::vector<Facet> nanCube = Cube(1.0f);
    // The y coordinate of the fourth facet's second vertex.
    nanCube[3][4] = std::numeric_limits<float>::quiet_NaN();
    std::vector<Facet> flat = Cube(1.0f);
    for (Facet& f : flat)
        for (int v = 0; v < 3; ++v) f[3 * v + 2] = 0.0f;
    std::vector<Facet> point(3, Facet{1, 1, 1, 1, 1, 1, 1, 1, 1});
    const std::vector<Facet> cube = Cube(1.0f);
    const std::vector<Facet> nine(cube.begin(), cube.begin() + 9);

    struct Case {
        const char* what;
        std::string bytes;
        int resolution;
    };
    // Three indices a facet make 1431655765 facets need 2^32 - 1 indices, which still fit 32 bits,
    // so that case must fail for its missing bytes. Nine facets give 534 bytes where ten need 584.
    // In the text file, bytes 80 to 83 are "1 0 ", which read as a count give 540024881.
    const Case cases[] = {
        {"shorter than the header", std::string(50, ' '), 10},
        {"count without facets", Stl({}, 2147483647), 10},
        {"count whose indices fit, without facets", Stl({}, 1431655765), 10},
        {"ten facets promised, nine given", Stl(nine, 10), 10},
        {"negative count", Stl(Cube(1.0f), -5), 10},
        {"text file", "solid cube\n  facet normal 0 0 -1\n    outer loop\n      vertex 0 0 0\n"
                      "      vertex 1 0 0\n      vertex 1 1 0\n    endloop\n  endfacet\nendsolid cube\n", 10},
        {"NaN vertex", Stl(nanCube), 10},
        {"resolution 0", Stl(Cube(1.0f)), 0},
        {"box of no extent", Stl(point), 10},
        {"flat box far beyond the index range", Stl(flat), std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases) {
        Ref<ZelVolumeCreateFromSTL> op(nullptr);
        EXPECT_EQ(RunOn(c.bytes, c.resolution, op), E_FAIL) << c.what;
        EXPECT_EQ(op->GetResult(), nullptr) << c.what;
        // The file is consumed: a second run fails too.
        EXPECT_EQ(op->Run(), E_FAIL) << c.what;
        EXPECT_EQ(op->GetResult(), nullptr) << c.what;
    }
}

TEST_F(CreateFromSTL, MissingFileFailsAtTheRun)
{
    // Create still returns an operator for a path without a file; the error shows in Run.
    Ref<ZelVolumeCreateFromSTL> op(ZelVolumeCreateFromSTL::Create(ZelUnicodeString(Path("none.stl"))));
    EXPECT_EQ(op->Run(), E_FAIL);
    EXPECT_EQ(op->GetResult(), nullptr);
}

TEST_F(CreateFromSTL, OperatorNeverRunClosesItsFile)
{
    WriteFile(Path("cube.stl"), Stl(Cube(1.0f)));
    const int before = OpenFileCount();
    // A raw pointer, so that Release happens at a known point, before the last count.
    ZelVolumeCreateFromSTL* op = ZelVolumeCreateFromSTL::Create(ZelUnicodeString(Path("cube.stl")));
    EXPECT_EQ(OpenFileCount(), before + 1);
    op->Release();
    EXPECT_EQ(OpenFileCount(), before);
}

// The index bound holds after float rounding, on either side, as for host
// meshes: the cube [x - 128, x] x [0, 128]^2 at resolution 128 has voxel 1.
TEST_F(CreateFromSTL, IndexRangeHoldsAfterFloatRounding)
{
    struct Case {
        float farX;
        HRESULT expected;
    };
    // Floats of this size are 128 apart. A far face at 2147479424 is accepted and the next float,
    // 2147479552 (2^31 - 4096), is refused, likewise on the negative side.
    const Case cases[] = {
        {2147479552.0f - 128.0f, S_OK},   {-(2147479552.0f - 128.0f), S_OK},
        {2147479552.0f, E_FAIL},          {-2147479552.0f, E_FAIL},
        {2147483648.0f - 128.0f, E_FAIL}, {-(2147483648.0f - 128.0f), E_FAIL},
    };
    for (const Case& c : cases) {
        std::vector<Facet> cube = Cube(128.0f);
        // The shift is the cube's lower x. A positive farX is the upper face, so the edge is taken
        // off; a negative one is already the lower face.
        const float shift = c.farX > 0 ? c.farX - 128.0f : c.farX;
        for (Facet& f : cube)
            for (int v = 0; v < 3; ++v) f[3 * v] += shift;
        Ref<ZelVolumeCreateFromSTL> op(nullptr);
        EXPECT_EQ(RunOn(Stl(cube), 128, op), c.expected) << c.farX;
        if (c.expected == S_OK) {
            const openvdb::FloatGrid::Ptr grid = FloatGridOf(op->GetResult());
            ASSERT_NE(grid, nullptr);
            EXPECT_EQ(grid->voxelSize()[0], 1.0);
            // Float index positions are 128 voxels apart out here, too coarse
            // for OpenVDB's inside test: only where the band lies is checked.
            const openvdb::CoordBBox box = grid->evalActiveVoxelBoundingBox();
            // The literals are doubles on purpose: in float, shift - 2 would round back to shift.
            // The tolerance admits a band edge from 5 voxels outside the face to 1 inside.
            EXPECT_NEAR(box.min().x(), shift - 2.0, 3.0) << c.farX;
            EXPECT_NEAR(box.max().x(), shift + 128.0 + 2.0, 3.0) << c.farX;
        }
    }
}

// A FIFO is read facet by facet: no length check, storage that grows with
// what arrives, and a short stream fails whatever its count promises.
TEST_F(CreateFromSTL, FifoIsReadFacetByFacet)
{
    const std::vector<Facet> cube = Cube(1.0f);
    struct Case {
        const char* what;
        std::string bytes;
        HRESULT expected;
    };
    // A reader that stops early must not end the test by SIGPIPE.
    void (*previousHandler)(int) = std::signal(SIGPIPE, SIG_IGN);
    // The last count promises about 71.6 GB of facets, while 134 bytes are sent.
    const Case cases[] = {
        {"whole cube", Stl(cube), S_OK},
        {"thirteen facets promised, twelve sent", Stl(cube, 13), E_FAIL},
        {"largest count, one facet sent", Stl({cube[0]}, 1431655765), E_FAIL},
    };
    for (const Case& c : cases) {
        const std::string fifo = Path("stream.stl");
        // mkfifo fails on an existing name, so the previous round's FIFO goes first.
        std::remove(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The writer's open waits for the operator's, and the operator's
        // first read for the writer's bytes.
        std::thread writer([&] {
            std::FILE* out = std::fopen(fifo.c_str(), "wb");
            if (!out) return;
            std::fwrite(c.bytes.data(), 1, c.bytes.size(), out);
            // Closing the only writing end is what gives the reader its end of file; a short
            // stream would otherwise leave it waiting.
            std::fclose(out);
        });
        Ref<ZelVolumeCreateFromSTL> op(ZelVolumeCreateFromSTL::Create(ZelUnicodeString(fifo)));
        op->SetResolution(10);
        EXPECT_EQ(op->Run(), c.expected) << c.what;
        // The thread uses fifo and c by reference, so it must end before this round does.
        writer.join();
        if (c.expected == S_OK) {
            const openvdb::FloatGrid::Ptr grid = FloatGridOf(op->GetResult());
            ASSERT_NE(grid, nullptr) << c.what;
            // The same exact value as for a regular file: both ways of reading must give the same
            // box.
            EXPECT_EQ(grid->voxelSize()[0], static_cast<double>(0.099999994f));
            EXPECT_LT(ValueAt(*grid, openvdb::Vec3d(0.5, 0.5, 0.5)), 0.0f);
        } else {
            EXPECT_EQ(op->GetResult(), nullptr) << c.what;
        }
    }
    // The signal setting is process-wide, so it is put back for the tests that follow.
    std::signal(SIGPIPE, previousHandler);
}
