// Fuzzes the VDB import: the input bytes are the file, read by
// ZelVolumeImport; a successful import is cloned, the clone exported to a
// second file, and that file imported again, which must give the clone's
// grid back (or fail, when the model holds no float grid).
#include "FuzzSupport.h"

#include <volumemodeler/VolumeFiles.h>

#include "framework/GridAccessors.h"

#include <openvdb/io/Stream.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/PointIndexGrid.h>

#include <sstream>
#include <string>
#include <utility>

namespace {

// The bytes of a VDB stream holding iGrids, with iCompression and file
// metadata iMeta.
std::vector<std::uint8_t> VdbBytes(const openvdb::GridCPtrVec& iGrids, std::uint32_t iCompression,
                                   const openvdb::MetaMap& iMeta = openvdb::MetaMap())
{
    std::ostringstream out(std::ios::binary);
    openvdb::io::Stream stream(out);
    stream.setCompression(iCompression);
    stream.write(iGrids, iMeta);
    const std::string text = out.str();
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A small level-set sphere inside one leaf node (a few hundred bytes of data).
openvdb::FloatGrid::Ptr SmallSphere()
{
    return openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(2.0f), 0.5f, 1.5f);
}

// The point list OpenVDB's point index builder reads.
struct PointList {
    using PosType = openvdb::Vec3R;
    std::vector<openvdb::Vec3R> positions;
    std::size_t size() const { return positions.size(); }
    void getPos(std::size_t iN, openvdb::Vec3R& oPosition) const { oPosition = positions[iN]; }
};

// A point index grid of iPositions (index space).
openvdb::tools::PointIndexGrid::Ptr PointIndexGrid(std::vector<openvdb::Vec3R> iPositions)
{
    const openvdb::math::Transform::Ptr transform = openvdb::math::Transform::createLinearTransform(1.0);
    return openvdb::tools::createPointIndexGrid<openvdb::tools::PointIndexGrid>(PointList{std::move(iPositions)},
                                                                                *transform);
}

std::vector<fuzz::Seed> MakeSeeds()
{
    openvdb::initialize();
    using openvdb::io::COMPRESS_ACTIVE_MASK;
    using openvdb::io::COMPRESS_NONE;
    using openvdb::io::COMPRESS_ZIP;
    const openvdb::FloatGrid::Ptr sphere = SmallSphere();

    std::vector<fuzz::Seed> seeds = {
        {"sphere-default", VdbBytes({sphere}, COMPRESS_ZIP | COMPRESS_ACTIVE_MASK)},
        {"sphere-mask", VdbBytes({sphere}, COMPRESS_ACTIVE_MASK)},
    };
    if (openvdb::io::Archive::hasBloscCompression())
        seeds.push_back({"sphere-blosc", VdbBytes({sphere}, openvdb::io::COMPRESS_BLOSC)});

    const openvdb::FloatGrid::Ptr half = sphere->deepCopy();
    half->setSaveFloatAsHalf(true);
    half->setName("half");
    half->insertMeta("note", openvdb::StringMetadata("small"));
    half->insertMeta("count", openvdb::Int32Metadata(3));
    openvdb::MetaMap fileMeta;
    fileMeta.insertMeta("creator", openvdb::StringMetadata("seed"));
    seeds.push_back({"sphere-half-meta", VdbBytes({half}, COMPRESS_ACTIVE_MASK, fileMeta)});

    // Tiles in the internal nodes and a transformed, non-level-set grid, all
    // inside one upper internal node (each such node takes 8 kB of masks).
    const openvdb::FloatGrid::Ptr tiles = openvdb::FloatGrid::create(2.0f);
    tiles->tree().fill(openvdb::CoordBBox(openvdb::Coord(0), openvdb::Coord(255)), -1.0f, true);
    tiles->tree().setValue(openvdb::Coord(300, 1, 2), 0.5f);
    tiles->setTransform(openvdb::math::Transform::createLinearTransform(0.25));
    seeds.push_back({"tiles", VdbBytes({tiles}, COMPRESS_ZIP | COMPRESS_ACTIVE_MASK)});

    seeds.push_back({"empty-float", VdbBytes({openvdb::FloatGrid::create(3.0f)}, COMPRESS_ACTIVE_MASK)});

    const openvdb::BoolGrid::Ptr mask = openvdb::BoolGrid::create(false);
    mask->tree().setValue(openvdb::Coord(1, 2, 3), true);
    seeds.push_back({"bool-then-float", VdbBytes({mask, openvdb::FloatGrid::create(3.0f)}, COMPRESS_ACTIVE_MASK)});

    const openvdb::Vec3SGrid::Ptr vectors = openvdb::Vec3SGrid::create();
    vectors->tree().setValue(openvdb::Coord(0), openvdb::Vec3s(1, 2, 3));
    seeds.push_back({"vector", VdbBytes({vectors}, COMPRESS_ZIP)});

    // Point index grids as OpenVDB 10 reads them back: empty ones anywhere,
    // one of a single leaf (several points per voxel) last.
    const openvdb::tools::PointIndexGrid::Ptr points =
        PointIndexGrid({{1, 1, 1}, {1, 1, 1.2}, {2, 3, 4}, {6, 5, 1}});
    seeds.push_back({"points-empty-then-float",
                     VdbBytes({PointIndexGrid({}), openvdb::FloatGrid::create(3.0f)}, COMPRESS_ACTIVE_MASK)});
    seeds.push_back({"float-then-points", VdbBytes({sphere, points}, COMPRESS_ZIP | COMPRESS_ACTIVE_MASK)});
    seeds.push_back({"points", VdbBytes({points}, COMPRESS_NONE)});
    if (openvdb::io::Archive::hasBloscCompression())
        seeds.push_back({"points-blosc", VdbBytes({points}, openvdb::io::COMPRESS_BLOSC)});
    return seeds;
}

// OpenVDB's writer adds entries of its own to each grid it writes (the
// statistics "file_bbox_min", "file_bbox_max", "file_mem_bytes",
// "file_voxel_count" and "file_compression"), and refuses a grid whose
// metadata holds one of these names with another type, or metadata of a type
// it does not know (which its reader keeps). The export reports that with
// E_FAIL.
bool WriterRefusesMetadataOf(const openvdb::GridBase& iGrid)
{
    static const std::pair<const char*, const char*> writerOwn[] = {
        {"file_bbox_min", "vec3i"},    {"file_bbox_max", "vec3i"},      {"file_mem_bytes", "int64"},
        {"file_voxel_count", "int64"}, {"file_compression", "string"}};
    for (auto entry = iGrid.beginMeta(); entry != iGrid.endMeta(); ++entry) {
        const std::string type = entry->second->typeName();
        if (!openvdb::Metadata::isRegisteredType(type)) return true;
        for (const auto& own : writerOwn)
            if (entry->first == own.first && type != own.second) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::Initialize(argc, argv, MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* iData, std::size_t iSize)
{
    const std::string& input = fuzz::ScratchPath("input.vdb");
    const std::string& output = fuzz::ScratchPath("output.vdb");
    fuzz::WriteFile(input, iData, iSize);

    ZelVolumeImport* import = ZelVolumeImport::Create(ZelUnicodeString(input));
    const long hr = import->Run();
    ZelVolumeModel* model = import->GetResult();
    if ((hr >= 0) != (model != nullptr)) fuzz::Fail("VDB", "the import's outcome and its result disagree");
    if (model) {
        ZelVolumeModel* clone = model->Clone();
        const openvdb::FloatGrid::ConstPtr grid = GetFloatGrid(*clone);

        ZelVolumeExport* exporter = ZelVolumeExport::Create(clone, ZelUnicodeString(output));
        const long exported = exporter->Run();
        exporter->Release();
        // A grid whose metadata OpenVDB's writer refuses: the export reports
        // E_FAIL, and there is no file to read back.
        if (exported < 0 && grid && WriterRefusesMetadataOf(*grid)) {
            clone->Release();
            import->Release();
            return 0;
        }
        if (exported < 0) fuzz::Fail("VDB", "the export of an imported model failed");

        // A file written without a float grid holds no grid, and importing it
        // fails.
        ZelVolumeImport* again = ZelVolumeImport::Create(ZelUnicodeString(output));
        const long reread = again->Run();
        if ((reread >= 0) != bool(grid)) fuzz::Fail("VDB", "the exported file did not import as expected");
        if (grid) {
            const openvdb::FloatGrid::ConstPtr back = GetFloatGrid(*again->GetResult());
            if (!back || back->activeVoxelCount() != grid->activeVoxelCount() ||
                back->tree().leafCount() != grid->tree().leafCount())
                fuzz::Fail("VDB", "the exported file gave another grid back");
        }
        again->Release();
        clone->Release();
    }
    import->Release();
    return 0;
}
