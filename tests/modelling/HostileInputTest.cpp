// Inputs a careless or hostile caller may hand the library: each must end in
// E_FAIL within bounded time and leave the operator's previous result as it
// was, never in a crash, a hang or an allocation that ends the process.
#include <volumemodeler/CreateFromSTL.h>
#include <volumemodeler/LevelSetFilter.h>
#include <volumemodeler/MemoryBudget.h>
#include <volumemodeler/ModelBoolean.h>
#include <volumemodeler/ModelCreate.h>
#include <volumemodeler/ModelTransform.h>
#include <volumemodeler/Primitives.h>
#include <volumemodeler/RayFire.h>
#include <volumemodeler/VolumeFiles.h>

#include "MeshFixtures.h"
#include "ModellingTestSupport.h"
#include "OldVdbFile.h"
#include "PointIndexGrids.h"

#include <host/Math.h>

#include <openvdb/io/Stream.h>
#include <openvdb/tools/LevelSetPlatonic.h>

#include <sys/resource.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What a run did: its HRESULT and whether the result the operator held
// before it is still there, unchanged.
struct Outcome {
    HRESULT hr = S_OK;
    bool previousKept = false;
};

// A cube whose first triangle can be made to name vertex 99, which its vertex
// iterator never visits.
class MeshNamingAnUnvisitedVertex : public ZelPolyCompactMesh {
public:
    MeshNamingAnUnvisitedVertex() : ZelPolyCompactMesh(8, 12) { AddCube(*this, ZelMathPoint(), 1.0); }
    HRESULT GetTriangleVertices(int iTriangle, int oVertices[3]) const override
    {
        const HRESULT hr = ZelPolyCompactMesh::GetTriangleVertices(iTriangle, oVertices);
        if (hostile && iTriangle == 1) oVertices[0] = 99;
        return hr;
    }
    bool hostile = false;
};

class HostileInput : public TempFolderTest {
protected:
    // A sphere written through OpenVDB's stream with the given compression;
    // as a grid without class, so that zip compression is not dropped, and
    // then with a name and file metadata.
    static std::string SphereFile(std::uint32_t iCompression, bool iLevelSet)
    {
        openvdb::FloatGrid::Ptr grid = Sphere(0.6f, openvdb::Vec3f(0), 0.2f);
        openvdb::MetaMap fileMeta;
        if (!iLevelSet) {
            grid->setGridClass(openvdb::GRID_UNKNOWN);
            grid->setName("sphere");
            fileMeta.insertMeta("note", openvdb::StringMetadata("written by a test"));
        }
        std::ostringstream out(std::ios::binary);
        openvdb::io::Stream stream(out);
        stream.setCompression(iCompression);
        stream.write({grid}, fileMeta);
        return out.str();
    }

    static std::string EmptyGridFile()
    {
        std::ostringstream out(std::ios::binary);
        openvdb::io::Stream(out).write({openvdb::FloatGrid::create()});
        return out.str();
    }

    // A level-set sphere, then a grid named "second" with a voxel on and
    // metadata of its own.
    static std::string TwoGridFile()
    {
        openvdb::Int32Grid::Ptr second = openvdb::Int32Grid::create();
        second->setName("second");
        second->tree().setValue(openvdb::Coord(1, 2, 3), 7);
        second->insertMeta("note", openvdb::StringMetadata("written by a test"));
        std::ostringstream out(std::ios::binary);
        openvdb::io::Stream(out).write({Sphere(0.6f, openvdb::Vec3f(0), 0.2f), second});
        return out.str();
    }

    static std::string WithWord(std::string iBytes, std::size_t iOffset, std::uint32_t iWord)
    {
        std::memcpy(&iBytes[iOffset], &iWord, sizeof iWord);
        return iBytes;
    }

    // iBytes with the type name of its first "vec3i" metadata entry
    // replaced by iType (five letters too).
    static std::string WithVec3iRetyped(std::string iBytes, const char* iType)
    {
        const std::size_t at = iBytes.find("vec3i");
        if (at != std::string::npos) iBytes.replace(at, 5, iType);
        return iBytes;
    }

    template <typename T>
    static std::string BytesOf(const T& iValue)
    {
        return std::string(reinterpret_cast<const char*>(&iValue), sizeof iValue);
    }

    static std::string Patched(std::string iBytes, std::size_t iOffset, const std::string& iPatch)
    {
        if (iOffset == std::string::npos || iOffset + iPatch.size() > iBytes.size()) {
            ADD_FAILURE() << "no such offset";
            return iBytes;
        }
        return iBytes.replace(iOffset, iPatch.size(), iPatch);
    }

    // A float grid without class, background 77.25, whose root holds an
    // active tile of 4321.5 at (40960, 0, 0) and then a child with a leaf of
    // one active voxel (0.5 at the origin) and a dense leaf next to it, with
    // iCompression.
    static std::string TreeFile(std::uint32_t iCompression)
    {
        openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(77.25f);
        grid->tree().addTile(3, openvdb::Coord(40960, 0, 0), 4321.5f, true);
        grid->tree().setValueOn(openvdb::Coord(0), 0.5f);
        for (int i = 0; i < 512; ++i) grid->tree().setValueOn(openvdb::Coord(8 + i / 64, i / 8 % 8, i % 8), 0.25f * float(i % 7));
        std::ostringstream out(std::ios::binary);
        openvdb::io::Stream stream(out);
        stream.setCompression(iCompression);
        stream.write({grid});
        return out.str();
    }

    // Where the tree of a TreeFile starts: its buffer count, the
    // background, one tile and one child.
    static std::size_t TreeStart(const std::string& iBytes)
    {
        return iBytes.find(BytesOf(std::int32_t(1)) + BytesOf(77.25f) + BytesOf(std::uint32_t(1)) +
                           BytesOf(std::uint32_t(1)));
    }

    // The stored length of the first chunk of iBytes that begins with a
    // zlib header, or (given iEnd) of the chunk that ends at iEnd.
    static std::size_t ZipChunk(const std::string& iBytes, std::size_t iEnd = std::string::npos)
    {
        std::size_t found = std::string::npos;
        for (std::size_t at = iBytes.find("\x78\x9c"); at != std::string::npos; at = iBytes.find("\x78\x9c", at + 1)) {
            if (at < 8) continue;
            std::int64_t length;
            std::memcpy(&length, &iBytes[at - 8], 8);
            if (length <= 0 || std::uint64_t(length) > iBytes.size() - at) continue;
            if (iEnd == std::string::npos) return at - 8;
            if (at + std::size_t(length) == iEnd) found = at - 8;
        }
        return found;
    }

    // iBytes with its last zip chunk replaced by one that inflates to
    // iRawBytes bytes.
    static std::string WithLastZipChunkOf(const std::string& iBytes, std::size_t iRawBytes)
    {
        const std::size_t at = ZipChunk(iBytes, iBytes.size());
        if (at == std::string::npos) {
            ADD_FAILURE() << "no last zip chunk";
            return iBytes;
        }
        const std::string raw(iRawBytes, '\x01');
        std::vector<Bytef> zipped(compressBound(uLong(raw.size())));
        uLongf zippedBytes = uLongf(zipped.size());
        compress(zipped.data(), &zippedBytes, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
        return iBytes.substr(0, at) + BytesOf(std::int64_t(zippedBytes)) +
               std::string(reinterpret_cast<const char*>(zipped.data()), zippedBytes);
    }

    // The header of the first blosc chunk of iBytes (its stored length
    // comes right before it and equals the header's compressed size).
    static std::size_t BloscHeader(const std::string& iBytes)
    {
        for (std::size_t at = 8; at + 16 <= iBytes.size(); ++at) {
            std::int64_t length;
            std::uint32_t compressed;
            std::memcpy(&length, &iBytes[at - 8], 8);
            std::memcpy(&compressed, &iBytes[at + 12], 4);
            if (iBytes[at] == 2 && length > 16 && std::uint64_t(length) == compressed &&
                std::uint64_t(length) <= iBytes.size() - at)
                return at;
        }
        return std::string::npos;
    }

    // A grid of type GridT with an active tile of iValue at (40960, 0, 0)
    // and a voxel on at (16, 8, 24), uncompressed.
    template <typename GridT>
    static std::string TileAndVoxelFile(typename GridT::ValueType iValue)
    {
        typename GridT::Ptr grid = GridT::create();
        grid->tree().addTile(3, openvdb::Coord(40960, 0, 0), iValue, true);
        grid->tree().setValueOn(openvdb::Coord(16, 8, 24), iValue);
        std::ostringstream out(std::ios::binary);
        openvdb::io::Stream stream(out);
        stream.setCompression(openvdb::io::COMPRESS_NONE);
        stream.write({grid});
        return out.str();
    }

    // A point index grid of iPositions alone, with iCompression.
    static std::string PointIndexFile(const std::vector<openvdb::Vec3R>& iPositions, std::uint32_t iCompression)
    {
        std::ostringstream out(std::ios::binary);
        openvdb::io::Stream stream(out);
        stream.setCompression(iCompression);
        stream.write({MakePointIndexGrid(iPositions, "points")});
        return out.str();
    }

    static std::string CoordBytes(int iX, int iY, int iZ)
    {
        return BytesOf(std::int32_t(iX)) + BytesOf(std::int32_t(iY)) + BytesOf(std::int32_t(iZ));
    }

    // Imports each of the kept inputs that showed faults inside OpenVDB's
    // reader before the import checked trees; the first that is not handled
    // is the outcome.
    Outcome ImportKeptInputs()
    {
        Outcome o;
        for (const char* name : {"blosc-chunk-wild-read.vdb", "root-tile-active-flag.vdb", "truncated-tree-leak.vdb",
                                 "truncated-tree-leak-compiled.vdb", "zip-block-length.vdb",
                                 "delayed-load-metadata-size.vdb", "grid-metadata-string-length.vdb",
                                 "old-version-file-metadata-length.vdb", "second-grid-descriptor-string-length.vdb",
                                 "half-float-flag-renamed.vdb", "metadata-bool-value.vdb", "point-index-count.vdb",
                                 "point-index-two-leaves.vdb"}) {
            std::ifstream in(std::string(VM_SOURCE_DIR "/fuzz/regressions/vdb/") + name, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            EXPECT_FALSE(bytes.str().empty()) << name;
            o = Import(bytes.str());
            if (o.hr != E_FAIL || !o.previousKept) {
                ADD_FAILURE() << name;
                return o;
            }
        }
        return o;
    }

    // Imports a valid file, then iBytes from the same path.
    Outcome Import(const std::string& iBytes)
    {
        WriteFile(Path("v.vdb"), EmptyGridFile());
        Ref<ZelVolumeImport> op(ZelVolumeImport::Create(ZelUnicodeString(Path("v.vdb"))));
        EXPECT_EQ(op->Run(), S_OK);
        ZelVolumeModel* previous = op->GetResult();
        WriteFile(Path("v.vdb"), iBytes);
        Outcome o;
        o.hr = op->Run();
        o.previousKept = op->GetResult() == previous;
        return o;
    }

    // Imports files of older format versions (from before the version
    // numbers of 211 up to 222, each layout) whose file metadata name, grid
    // metadata name or transform type name gives a length of 4 GB; the first
    // that is not handled is the outcome.
    Outcome ImportOldVersionsWithHugeNames()
    {
        Outcome o;
        for (std::uint32_t version : {110u, 211u, 212u, 215u, 216u, 218u, 219u, 220u, 222u}) {
            const OldVdbFile f = MakeOldVdbFile(version, version < 211);
            // (Before version 213 the tree has another layout, which the
            // file here does not have.)
            if (version >= 213) {
                EXPECT_EQ(Import(f.bytes).hr, S_OK) << version;
            }
            for (std::size_t at : {f.fileMetaName, f.gridMetaName, f.transformType}) {
                o = Import(WithWord(f.bytes, at, 0xfffffff0u));
                if (o.hr != E_FAIL || !o.previousKept) {
                    ADD_FAILURE() << "version " << version << ", length at " << at;
                    return o;
                }
            }
        }
        return o;
    }

    // Imports every cut of iFile at a step of about a 100th of its length and
    // at every other one of its first 200 bytes; the first cut that is not handled is
    // the outcome.
    Outcome ImportCuts(const std::string& iFile)
    {
        // The whole file imports.
        EXPECT_EQ(Import(iFile).hr, S_OK);
        Outcome worst;
        worst.hr = E_FAIL;
        worst.previousKept = true;
        const std::size_t step = iFile.size() / 100 + 1;
        for (std::size_t cut = 0; cut < iFile.size(); cut += cut < 200 ? 2 : step) {
            const Outcome o = Import(iFile.substr(0, cut));
            if (o.hr != E_FAIL || !o.previousKept) {
                ADD_FAILURE() << "cut at " << cut << " of " << iFile.size();
                return o;
            }
        }
        return worst;
    }

    // A binary STL file of one facet spanning the unit right triangle, moved
    // by iShift along x.
    std::string OneFacetStl(float iShift = 0.0f)
    {
        std::string bytes(80, ' ');
        const std::uint32_t count = 1;
        bytes.append(reinterpret_cast<const char*>(&count), 4);
        const float facet[12] = {0, 0, 1, iShift, 0, 0, iShift + 1, 0, 0, iShift, 1, 0};
        bytes.append(reinterpret_cast<const char*>(facet), sizeof facet);
        bytes.append(2, '\0');
        return bytes;
    }

    Outcome Stl(int iResolution, float iShift = 0.0f)
    {
        WriteFile(Path("f.stl"), OneFacetStl(iShift));
        Ref<ZelVolumeCreateFromSTL> op(ZelVolumeCreateFromSTL::Create(ZelUnicodeString(Path("f.stl"))));
        op->SetResolution(iResolution);
        Outcome o;
        o.hr = op->Run();
        o.previousKept = op->GetResult() == nullptr;
        return o;
    }
};

// Under the sanitizers every allocation passes a hook, which keeps the size
// of the largest one: a buffer allocated at a damaged length shows there
// even when nothing is written to it (and so never in the peak memory).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                          void (*)(const volatile void*)) __attribute__((weak));

std::atomic<std::size_t> gLargestAllocation{0};

void RecordAllocation(const volatile void*, std::size_t iBytes)
{
    std::size_t largest = gLargestAllocation.load(std::memory_order_relaxed);
    while (iBytes > largest && !gLargestAllocation.compare_exchange_weak(largest, iBytes)) {
    }
}

void IgnoreFree(const volatile void*) {}

// Whether the largest allocation is being kept.
bool WatchAllocations()
{
    static const bool watching =
        __sanitizer_install_malloc_and_free_hooks && __sanitizer_install_malloc_and_free_hooks(RecordAllocation, IgnoreFree);
    return watching;
}

// The most memory the process has held so far.
long PeakResidentBytes()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

// The operators that have no earlier result keep none.
Outcome RunFresh(ZelVolumeOperator& ioOp, const std::function<ZelVolumeModel*()>& iResult)
{
    Outcome o;
    o.hr = ioOp.Run();
    o.previousKept = iResult() == nullptr;
    return o;
}

// iRun under a budget of iGigabytes, the default restored after it.
Outcome UnderBudget(std::uint64_t iGigabytes, const std::function<Outcome()>& iRun)
{
    SetVolumeModelerMemoryBudget(iGigabytes << 30);
    const Outcome o = iRun();
    SetVolumeModelerMemoryBudget(0);
    return o;
}

// A ray at a sphere of radius 5 at the origin, from a fresh ray operator; the
// result kept is the operator's "no hit" answer.
Outcome Ray(const double (&iOrigin)[3], const double (&iDirection)[3])
{
    Ref<ZelVolumeModel> sphere = MakeModel(Sphere(5.0f, openvdb::Vec3f(0), 0.25f));
    Ref<ZelVolumeModelRayFire> op(ZelVolumeModelRayFire::Create(*sphere));
    const double noHit = op->GetResult()[0];
    op->SetRay(iOrigin, iDirection);
    Outcome o;
    o.hr = op->Run();
    o.previousKept = o.hr == S_OK || op->GetResult()[0] == noHit;
    return o;
}

// A cube mesh of edge 1 whose far face lies at iFarX, converted at voxel 0.5
// after a conversion of the same cube at the origin.
Outcome MeshAt(double iFarX)
{
    ZelTevSharedPtr<ZelPolyCompactMesh> near = CubeMesh(ZelMathPoint(), 1.0);
    Ref<ZelVolumeModelCreate> op(ZelVolumeModelCreate::Create(*near));
    op->SetVoxelSize(0.5);
    EXPECT_EQ(op->Run(), S_OK);
    ZelVolumeModel* previous = op->GetResult();
    ZelTevSharedPtr<ZelPolyCompactMesh> far = CubeMesh(ZelMathPoint(iFarX - std::copysign(0.5, iFarX), 0, 0), 1.0);
    Ref<ZelVolumeModelCreate> again(ZelVolumeModelCreate::Create(*far));
    again->SetVoxelSize(0.5);
    Outcome o;
    o.hr = again->Run();
    o.previousKept = again->GetResult() == nullptr && op->GetResult() == previous;
    return o;
}

} // namespace

TEST_F(HostileInput, FailsFastAndKeepsThePreviousResult)
{
    using openvdb::io::COMPRESS_ACTIVE_MASK;
    using openvdb::io::COMPRESS_BLOSC;
    using openvdb::io::COMPRESS_ZIP;
    const std::string levelSet = SphereFile(COMPRESS_BLOSC | COMPRESS_ACTIVE_MASK, true);
    // Offsets in a level-set file without file metadata: the header, the
    // file metadata count and the grid count come first (61 bytes), the
    // grid's descriptor and compression flags follow, then its metadata
    // count and entries, the first of which is "class" of type "string"
    // ("level set").
    const std::size_t gridCount = 57 + 4;
    const std::size_t firstMetaName = levelSet.find("class") - 4;
    const std::size_t gridMetaCount = firstMetaName - 4;
    const std::size_t classValueSize = levelSet.find("string", firstMetaName) + 6;
    const std::size_t delayed = levelSet.find("__delayedload") + 13 + 4;
    auto word = [&](std::size_t iOffset) {
        std::uint32_t w;
        std::memcpy(&w, &levelSet[iOffset], sizeof w);
        return w;
    };
    // The delayed-load record: the leaf count, then the masks' byte count
    // (0: one byte a leaf follows), the masks, and the compressed sizes'
    // byte count.
    const std::size_t delayedMaskBytes = delayed + 4;
    const std::size_t delayedSizeBytes =
        delayedMaskBytes + 4 + (word(delayedMaskBytes) > 0 ? word(delayedMaskBytes) : word(delayed));
    // The compressed sizes are compressed: their 16-byte header gives the
    // size before compression at byte 4 and after it at byte 12.
    const std::size_t delayedSizesHeader = delayedSizeBytes + 4;
    ASSERT_GE(word(delayedSizeBytes), 16u);
    ASSERT_EQ(word(delayedSizesHeader + 12), word(delayedSizeBytes));
    // In a file of two grids: the second grid's name in its descriptor, and
    // its metadata's "note" entry.
    const std::string twoGrids = TwoGridFile();
    const std::size_t secondName = twoGrids.find("second") - 4;
    const std::size_t secondNote = twoGrids.find("note") - 4;
    auto wordOf = [](const std::string& iBytes, std::size_t iOffset) {
        std::uint32_t w;
        std::memcpy(&w, &iBytes[iOffset], sizeof w);
        return w;
    };
    ASSERT_EQ(wordOf(twoGrids, secondName), 6u);
    ASSERT_EQ(wordOf(twoGrids, secondNote), 4u);
    ASSERT_EQ(word(gridCount), 1u);
    ASSERT_EQ(word(gridMetaCount), 7u);
    ASSERT_EQ(word(firstMetaName), 5u);
    ASSERT_EQ(word(classValueSize), 9u);
    ASSERT_NE(levelSet.find("vec3i"), std::string::npos);

    // Trees to damage: the root's tile and child, the upper internal node's
    // masks and value chunk, the leaves' chunks.
    const std::string tree = TreeFile(openvdb::io::COMPRESS_NONE);
    const std::string zipTree = TreeFile(COMPRESS_ZIP | COMPRESS_ACTIVE_MASK);
    const std::string bloscTree = TreeFile(COMPRESS_BLOSC);
    const std::size_t treeStart = TreeStart(tree);
    ASSERT_NE(treeStart, std::string::npos);
    // The tile's origin and value, then its active flag.
    const std::size_t tileActive = treeStart + 16 + 12 + 4;
    ASSERT_EQ(tree.substr(treeStart + 16, 16), CoordBytes(40960, 0, 0) + BytesOf(4321.5f));
    ASSERT_NE(ZipChunk(zipTree), std::string::npos);
    ASSERT_NE(BloscHeader(bloscTree), std::string::npos);
    // A point index grid of one leaf and three points: the leaf's voxel
    // values end with the count of its point indices, then come the three
    // indices and a trailing count of zero, which end the file.
    const std::vector<openvdb::Vec3R> three = {{1, 1, 1}, {1, 1, 1}, {2, 3, 4}};
    const std::string points = PointIndexFile(three, openvdb::io::COMPRESS_NONE);
    const std::string zipPoints = PointIndexFile(three, COMPRESS_ZIP);
    const std::size_t indexCount = points.size() - 8 - 3 * 4 - 8;
    const std::size_t zipIndexCount = zipPoints.size() - 8 - 3 * 4 - 8;
    ASSERT_EQ(points.substr(indexCount), BytesOf(std::uint64_t(3)) + BytesOf(0u) + BytesOf(1u) + BytesOf(2u) +
                                             BytesOf(std::uint64_t(0)));
    ASSERT_NE(ZipChunk(zipPoints, zipIndexCount), std::string::npos);

    struct Case {
        const char* input;
        std::function<Outcome()> run;
        HRESULT expected = E_FAIL;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"VDB file, zip and mask compressed, cut at many offsets",
         [&] { return ImportCuts(SphereFile(COMPRESS_ZIP | COMPRESS_ACTIVE_MASK, false)); }},
        {"VDB file, mask compressed, cut at many offsets",
         [&] { return ImportCuts(SphereFile(COMPRESS_ACTIVE_MASK, false)); }},
        {"VDB level set as written by default, cut at many offsets", [&] { return ImportCuts(levelSet); }},
        {"VDB grid count 2^31 - 1", [&] { return Import(WithWord(levelSet, gridCount, 0x7fffffff)); }},
        {"VDB grid metadata count 2^31 - 1", [&] { return Import(WithWord(levelSet, gridMetaCount, 0x7fffffff)); }},
        {"VDB metadata name of 4 GB", [&] { return Import(WithWord(levelSet, firstMetaName, 0xfffffff0u)); }},
        {"VDB metadata value of 4 GB", [&] { return Import(WithWord(levelSet, classValueSize, 0xfffffff0u)); }},
        // OpenVDB reads 16 bytes for the 12 of the value and the next name's
        // length, then takes "file" for a length.
        {"VDB metadata vec3i retyped as vec4i", [&] { return Import(WithVec3iRetyped(levelSet, "vec4i")); }},
        // OpenVDB reads a newer format version by its own layout.
        {"VDB of format version 2^20 with a metadata name of 4 GB",
         [&] { return Import(WithWord(WithWord(levelSet, 8, 1u << 20), firstMetaName, 0xfffffff0u)); }},
        {"VDB files of older format versions with a name of 4 GB", [&] { return ImportOldVersionsWithHugeNames(); }},
        {"VDB delayed-load record of 4 G leaves", [&] { return Import(WithWord(levelSet, delayed, 0xfffffff0u)); }},
        {"VDB delayed-load masks of 2 GB in a 13-byte record",
         [&] { return Import(WithWord(levelSet, delayedMaskBytes, 0x80000000u)); }},
        {"VDB delayed-load compressed sizes of 4 GB",
         [&] { return Import(WithWord(levelSet, delayedSizeBytes, 0xfffffff0u)); }},
        {"VDB delayed-load compressed sizes that expand to 2 GB",
         [&] { return Import(WithWord(levelSet, delayedSizesHeader + 4, 0x7ffffff0u)); }},
        {"VDB delayed-load compressed sizes that claim 2 GB of compressed bytes",
         [&] { return Import(WithWord(levelSet, delayedSizesHeader + 12, 0x7ffffff0u)); }},
        {"VDB second grid's name of 4 GB", [&] { return Import(WithWord(twoGrids, secondName, 0xfffffff0u)); }},
        {"VDB second grid's metadata name of 4 GB",
         [&] { return Import(WithWord(twoGrids, secondNote, 0xfffffff0u)); }},
        {"VDB metadata bool 2",
         [&] {
             openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create();
             grid->insertMeta("flag", openvdb::BoolMetadata(true));
             std::ostringstream out(std::ios::binary);
             openvdb::io::Stream(out).write({grid});
             const std::string bytes = out.str();
             return Import(Patched(bytes, bytes.find("flag") + 4 + 4 + 4 + 4, "\x02"));
         }},
        {"VDB root tile count 2^32 - 1", [&] { return Import(WithWord(tree, treeStart + 8, 0xffffffffu)); }},
        {"VDB root child count 2^32 - 1", [&] { return Import(WithWord(tree, treeStart + 12, 0xffffffffu)); }},
        {"VDB root tile active flag 64", [&] { return Import(Patched(tree, tileActive, "\x40")); }},
        {"VDB root tile and child at one origin",
         [&] { return Import(Patched(tree, treeStart + 16, tree.substr(tileActive + 1, 12))); }},
        {"VDB root tile at an origin not aligned to the root's children",
         [&] { return Import(Patched(tree, treeStart + 16, CoordBytes(40961, 0, 0))); }},
        {"VDB node compression byte 7", [&] { return Import(Patched(tree, tileActive + 1 + 12 + 8192, "\x07")); }},
        {"VDB bool tile value 2",
         [&] {
             const std::string bools = TileAndVoxelFile<openvdb::BoolGrid>(true);
             return Import(Patched(bools, bools.find(CoordBytes(40960, 0, 0)) + 12, "\x02"));
         }},
        {"VDB leaf origin other than its parent's",
         [&] {
             const std::string masks = TileAndVoxelFile<openvdb::MaskGrid>(true);
             return Import(Patched(masks, masks.rfind(CoordBytes(16, 8, 24)), CoordBytes(16, 8, 32)));
         }},
        // OpenVDB's reader reads the length it finds into the node's buffer
        // of 4 bytes, and compares after.
        {"VDB uncompressed chunk of 1 MB in a node of one active voxel",
         [&] {
             return Import(Patched(zipTree, zipTree.find(BytesOf(std::int64_t(-4)) + BytesOf(0.5f)),
                                   BytesOf(std::int64_t(-(1 << 20)))));
         }},
        {"VDB zip chunk of 2^40 bytes",
         [&] { return Import(Patched(zipTree, ZipChunk(zipTree), BytesOf(std::int64_t(1) << 40))); }},
        {"VDB zip chunk whose checksum fails",
         [&] {
             const std::size_t at = ZipChunk(zipTree);
             std::int64_t length;
             std::memcpy(&length, &zipTree[at], 8);
             const std::size_t last = at + 8 + std::size_t(length) - 1;
             return Import(Patched(zipTree, last, std::string(1, char(zipTree[last] ^ 0x10))));
         }},
        {"VDB zip chunk inflating to less than the node", [&] { return Import(WithLastZipChunkOf(zipTree, 2044)); }},
        {"VDB zip chunk inflating to more than the node", [&] { return Import(WithLastZipChunkOf(zipTree, 4096)); }},
        {"VDB blosc chunk whose header gives another size",
         [&] { return Import(WithWord(bloscTree, BloscHeader(bloscTree) + 4, 1u << 20)); }},
        {"VDB blosc chunk whose header gives another length than the chunk's",
         [&] { return Import(WithWord(bloscTree, BloscHeader(bloscTree) + 12, wordOf(bloscTree, BloscHeader(bloscTree) + 12) + 64)); }},
        {"VDB point index count of 2^27 in a file of a few kB",
         [&] { return Import(Patched(points, indexCount, BytesOf(std::uint64_t(1) << 27))); }},
        {"VDB point index count of 2^62 (4 bytes each: 2^64)",
         [&] { return Import(Patched(points, indexCount, BytesOf(std::uint64_t(1) << 62))); }},
        {"VDB point index leaf's zip chunk of 2^40 bytes",
         [&] {
             return Import(Patched(zipPoints, ZipChunk(zipPoints, zipIndexCount), BytesOf(std::int64_t(1) << 40)));
         }},
        // As OpenVDB 10 writes it: its reader does not read the first leaf's
        // trailing count, reads the second leaf from there and takes its
        // index count (2^32 + 1 here) from the second leaf's own bytes.
        {"VDB point index grid of two leaves, each compression",
         [&] {
             Outcome o;
             for (std::uint32_t compression :
                  {std::uint32_t(openvdb::io::COMPRESS_NONE), std::uint32_t(COMPRESS_ZIP),
                   std::uint32_t(COMPRESS_ACTIVE_MASK), std::uint32_t(COMPRESS_ZIP | COMPRESS_ACTIVE_MASK)}) {
                 o = Import(PointIndexFile({{1, 1, 1}, {20, 1, 1}}, compression));
                 if (o.hr != E_FAIL || !o.previousKept) {
                     ADD_FAILURE() << "compression " << compression;
                     return o;
                 }
             }
             return o;
         }},
        {"VDB files that showed faults inside OpenVDB's reader", [&] { return ImportKeptInputs(); }},
        {"offset by 4e5 at voxel 0.1",
         [] {
             Ref<ZelVolumeModel> input = MakeModel(Sphere(1.0f, openvdb::Vec3f(0), 0.1f));
             Ref<ZelVolumeModelOffset> op(ZelVolumeModelOffset::Create(*input, 4e5));
             const openvdb::Index64 before = FloatGridOf(op->GetResult())->activeVoxelCount();
             Outcome o;
             o.hr = op->Run();
             o.previousKept = FloatGridOf(op->GetResult())->activeVoxelCount() == before;
             return o;
         }},
        {"plane of 2e9 x 1 voxels",
         [] {
             Ref<ZelVolumeCreatePlane> op(ZelVolumeCreatePlane::Create(1.0));
             op->SetOrigin(ZelMathPoint(0, 0, 0));
             op->SetFirstEdge(ZelMathVector(10, 0, 0));
             op->SetSecondEdge(ZelMathVector(0, 1, 0));
             EXPECT_EQ(op->Run(), S_OK);
             ZelVolumeModel* previous = op->GetResult();
             op->SetFirstEdge(ZelMathVector(2e9, 0, 0));
             Outcome o;
             o.hr = op->Run();
             o.previousKept = op->GetResult() == previous;
             return o;
         }},
        {"sphere of radius 1e5 voxels",
         [] {
             Ref<ZelVolumeLevelSetSphere> op(ZelVolumeLevelSetSphere::Create(ZelMathPoint(0, 0, 0), 1e4f, 0.1f));
             return RunFresh(*op, [&] { return op->GetResult(); });
         }},
        {"STL at resolution 20000", [&] { return Stl(20000); }},
        {"unsigned band of 1e5 voxels",
         [] {
             ZelTevSharedPtr<ZelPolyCompactMesh> mesh = CubeMesh(ZelMathPoint(), 1.0);
             Ref<ZelVolumeModelCreate> op(ZelVolumeModelCreate::Create(*mesh));
             op->SetVoxelSize(0.1);
             op->SetUnsignedDistanceField(true);
             op->SetBandWidth(3.0);
             EXPECT_EQ(op->Run(), S_OK);
             ZelVolumeModel* previous = op->GetResult();
             op->SetBandWidth(1e5);
             Outcome o;
             o.hr = op->Run();
             o.previousKept = op->GetResult() == previous;
             return o;
         }},
        {"host mesh whose triangle names a vertex its iterator never visits",
         [] {
             ZelTevSharedPtr<MeshNamingAnUnvisitedVertex> mesh(new MeshNamingAnUnvisitedVertex);
             Ref<ZelVolumeModelCreate> op(ZelVolumeModelCreate::Create(*mesh));
             op->SetVoxelSize(0.1);
             EXPECT_EQ(op->Run(), S_OK);
             ZelVolumeModel* previous = op->GetResult();
             mesh->hostile = true;
             Outcome o;
             o.hr = op->Run();
             o.previousKept = op->GetResult() == previous;
             return o;
         }},
        {"ray origin not a number", [&] { return Ray({nan, 0, 0}, {1, 0, 0}); }},
        {"ray origin infinite", [&] { return Ray({-inf, 0, 0}, {1, 0, 0}); }},
        {"ray origin at 1e300 on both axes, oblique",
         [] { return Ray({1e300, 1e300, 0}, {-std::sqrt(0.5), -std::sqrt(0.5), 0}); }},
        {"ray origin at 1e16 towards the sphere (clipped, a hit)", [] { return Ray({1e16, 0, 0}, {-1, 0, 0}); },
         S_OK},
        {"ray origin at -1e300 towards the sphere (clipped, a hit)", [] { return Ray({0, -1e300, 0}, {0, 1, 0}); },
         S_OK},
        {"host mesh at index 2147483641 (voxel 0.5)", [] { return MeshAt(2147483641.0 * 0.5); }},
        {"host mesh at index -2147483641 (voxel 0.5)", [] { return MeshAt(-2147483641.0 * 0.5); }},
        {"STL facet at index 2^31 - 4096 (voxel 1)",
         [&] { return Stl(1, 2147479552.0f); }},
        {"STL facet at index -(2^31 - 4096) (voxel 1)",
         [&] { return Stl(1, -2147479552.0f - 1.0f); }},

        // Operators whose output grows past their inputs, under a budget of
        // 2 GB (the default of a 4 GB address space).
        {"Boolean with an operand of voxel 1 resampled at voxel 0.01",
         [] {
             return UnderBudget(2, [] {
                 Ref<ZelVolumeModel> a = MakeModel(Sphere(1.0f, openvdb::Vec3f(0), 0.01f));
                 Ref<ZelVolumeModel> b = MakeModel(Sphere(3.0f, openvdb::Vec3f(0), 1.0f));
                 Ref<ZelVolumeModelBoolean> op(ZelVolumeModelBoolean::Create(*a, *b));
                 op->SetOperation(ZelVolumeModelBoolean::unite);
                 return RunFresh(*op, [&] { return op->GetResult(); });
             });
         }},
        {"transform scaling a cube of 1.2 M voxels by 8",
         [] {
             return UnderBudget(2, [] {
                 Ref<ZelVolumeModel> cube =
                     MakeModel(openvdb::tools::createLevelSetCube<openvdb::FloatGrid>(1.83f, openvdb::Vec3f(0), 0.01f));
                 const ZelMathTransformation scale(ZelMath3x3Matrix(8, 0, 0, 0, 8, 0, 0, 0, 8), ZelMathVector());
                 Ref<ZelVolumeModelTransform> op(ZelVolumeModelTransform::Create(scale, *cube));
                 op->SetInterpolation(ZelVolumeModelTransform::trilinear_interpolation);
                 return RunFresh(*op, [&] { return op->GetResult(); });
             });
         }},
    };

    const bool watchingAllocations = WatchAllocations();
    for (const Case& c : cases) {
        gLargestAllocation = 0;
        const long peak = PeakResidentBytes();
        const auto start = std::chrono::steady_clock::now();
        const Outcome o = c.run();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(o.hr, c.expected) << c.input;
        EXPECT_TRUE(o.previousKept) << c.input;
        // A hang guard, not a speed measurement: each case ends in a few
        // seconds at most when it is handled.
        EXPECT_LT(seconds, 120.0) << c.input;
        // Nor does any case raise the process's peak memory by much: a
        // length taken from a file, or a huge request, must not be
        // allocated first and refused after.
        EXPECT_LT(PeakResidentBytes() - peak, 256L << 20) << c.input;
        if (watchingAllocations) {
            EXPECT_LT(gLargestAllocation.load(), std::size_t(256) << 20) << c.input;
        }
    }
}

TEST_F(HostileInput, OrdinaryRequestsFitTheDefaultBudget)
{
    SetVolumeModelerMemoryBudget(0);
    EXPECT_EQ(Stl(50).hr, S_OK);
    Ref<ZelVolumeLevelSetSphere> sphere(ZelVolumeLevelSetSphere::Create(ZelMathPoint(0, 0, 0), 5.0f, 0.1f));
    EXPECT_EQ(sphere->Run(), S_OK);
    Ref<ZelVolumeModelOffset> offset(ZelVolumeModelOffset::Create(*sphere->GetResult(), 0.2));
    EXPECT_EQ(offset->Run(), S_OK);
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = CubeMesh(ZelMathPoint(), 2.0);
    Ref<ZelVolumeModelCreate> create(ZelVolumeModelCreate::Create(*mesh));
    create->SetVoxelSize(0.02);
    EXPECT_EQ(create->Run(), S_OK);
}

TEST_F(HostileInput, HostSetsTheBudget)
{
    // A sphere of radius 20 voxels has about 30,000 band voxels.
    Ref<ZelVolumeLevelSetSphere> op(ZelVolumeLevelSetSphere::Create(ZelMathPoint(0, 0, 0), 2.0f, 0.1f));
    SetVolumeModelerMemoryBudget(100000);
    EXPECT_EQ(GetVolumeModelerMemoryBudget(), 100000u);
    EXPECT_EQ(op->Run(), E_FAIL);
    EXPECT_EQ(op->GetResult(), nullptr);

    SetVolumeModelerMemoryBudget(0);
    EXPECT_GT(GetVolumeModelerMemoryBudget(), 100000u);
    Ref<ZelVolumeLevelSetSphere> again(ZelVolumeLevelSetSphere::Create(ZelMathPoint(0, 0, 0), 2.0f, 0.1f));
    EXPECT_EQ(again->Run(), S_OK);
}
