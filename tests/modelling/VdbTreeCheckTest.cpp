// Valid VDB files that the import's tree check must let through: every grid
// type OpenVDB registers, every compression, each node compression mode,
// half floats, tiles at every level, far coordinates, instances, empty
// grids, point index grids. Each imports, and its first grid (when a float
// grid) equals what a plain OpenVDB read gives, voxel for voxel.
#include <volumemodeler/VolumeFiles.h>

#include "ModellingTestSupport.h"
#include "OldVdbFile.h"
#include "PointIndexGrids.h"

#include <openvdb/io/Stream.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

template <typename T>
T Value(int i)
{
    if constexpr (std::is_same<T, bool>::value) {
        return i % 2 == 1;
    } else if constexpr (openvdb::VecTraits<T>::IsVec) {
        using E = typename openvdb::VecTraits<T>::ElementType;
        return T(E(i), E(i + 1), E(-i));
    } else {
        return T(i) * T(3) / T(2);
    }
}

// A grid with a leaf of each kind of inactive values the writer tells apart
// (background only, minus background, one other value, a mask between
// either, two other values, many), a dense leaf, active and inactive tiles at
// each level of the tree and voxels near both ends of the coordinates.
template <typename GridT>
typename GridT::Ptr Populated()
{
    using T = typename GridT::ValueType;
    const T background = Value<T>(2);
    typename GridT::Ptr grid = GridT::create(background);
    auto& tree = grid->tree();
    const T minus = openvdb::math::negative(background);
    auto leaf = [](int n) { return openvdb::Coord(8 * n, 0, 0); };
    const T inactive[7][3] = {
        {background, background, background}, {minus, minus, minus},
        {Value<T>(7), Value<T>(7), Value<T>(7)}, {background, minus, minus},
        {background, Value<T>(5), background}, {Value<T>(5), Value<T>(9), Value<T>(9)},
        {Value<T>(3), Value<T>(5), Value<T>(9)},
    };
    for (int kind = 0; kind < 7; ++kind) {
        const openvdb::Coord origin = leaf(kind);
        tree.setValueOn(origin, Value<T>(kind + 1));
        for (int i = 0; i < 3; ++i) tree.setValueOff(origin.offsetBy(1, i + 1, 2), inactive[kind][i]);
    }
    for (int i = 0; i < 512; ++i) tree.setValueOn(leaf(9).offsetBy(i / 64, i / 8 % 8, i % 8), Value<T>(i));
    for (int level = 1; level <= 3; ++level) {
        const int span = 8 << (level == 1 ? 0 : level == 2 ? 4 : 9);
        tree.addTile(level, openvdb::Coord(0, 8 * span, 0), Value<T>(level), true);
        tree.addTile(level, openvdb::Coord(0, 0, 8 * span), Value<T>(level + 4), false);
    }
    tree.setValueOn(openvdb::Coord(2147483000, -2147483000, 7), Value<T>(11));
    tree.setValueOn(openvdb::Coord(-2147483648, 2147483647, -2147483648), Value<T>(12));
    return grid;
}

std::string Bytes(const openvdb::GridCPtrVec& iGrids, std::uint32_t iCompression)
{
    std::ostringstream out(std::ios::binary);
    openvdb::io::Stream stream(out);
    stream.setCompression(iCompression);
    stream.write(iGrids);
    return out.str();
}

// Every value and active state, bit for bit, and the rest of the grid.
void ExpectSameGrid(const openvdb::FloatGrid& iGot, const openvdb::FloatGrid& iWanted, const std::string& iWhat)
{
    EXPECT_EQ(iGot.background(), iWanted.background()) << iWhat;
    EXPECT_EQ(iGot.transform(), iWanted.transform()) << iWhat;
    EXPECT_EQ(iGot.getGridClass(), iWanted.getGridClass()) << iWhat;
    EXPECT_EQ(iGot.getName(), iWanted.getName()) << iWhat;
    EXPECT_EQ(iGot.metaCount(), iWanted.metaCount()) << iWhat;
    EXPECT_TRUE(iGot.tree().hasSameTopology(iWanted.tree())) << iWhat;
    EXPECT_EQ(iGot.tree().leafCount(), iWanted.tree().leafCount()) << iWhat;
    auto got = iGot.getConstAccessor();
    std::size_t differences = 0;
    for (auto it = iWanted.tree().cbeginValueAll(); it; ++it) {
        const float value = got.getValue(it.getCoord());
        if (std::memcmp(&value, &*it, sizeof value) != 0 || got.isValueOn(it.getCoord()) != it.isValueOn())
            ++differences;
    }
    EXPECT_EQ(differences, 0u) << iWhat;
}

// The same leaves, voxel values, active states and point indices.
void ExpectSamePointIndexGrid(const openvdb::GridBase::Ptr& iGot, const openvdb::tools::PointIndexGrid& iWanted,
                              const std::string& iWhat)
{
    const auto got = openvdb::gridPtrCast<openvdb::tools::PointIndexGrid>(iGot);
    ASSERT_NE(got, nullptr) << iWhat;
    ASSERT_EQ(got->tree().leafCount(), iWanted.tree().leafCount()) << iWhat;
    auto a = got->tree().cbeginLeaf();
    for (auto b = iWanted.tree().cbeginLeaf(); b; ++a, ++b) {
        EXPECT_EQ(a->origin(), b->origin()) << iWhat;
        EXPECT_TRUE(a->getValueMask() == b->getValueMask()) << iWhat;
        EXPECT_TRUE(a->buffer() == b->buffer()) << iWhat;
        EXPECT_EQ(a->indices(), b->indices()) << iWhat;
    }
}

class VdbTreeCheck : public TempFolderTest {
protected:
    // Imports iBytes, which must succeed; a first float grid must equal a
    // plain OpenVDB read of the same bytes.
    void ExpectImportsAsOpenVdbReads(const std::string& iBytes, const std::string& iWhat)
    {
        WriteFile(Path("v.vdb"), iBytes);
        Ref<ZelVolumeImport> import(ZelVolumeImport::Create(ZelUnicodeString(Path("v.vdb"))));
        ASSERT_EQ(import->Run(), S_OK) << iWhat;
        std::istringstream in(iBytes, std::ios::binary);
        const openvdb::GridPtrVecPtr plain = openvdb::io::Stream(in, /*delayLoad=*/false).getGrids();
        ASSERT_TRUE(plain && !plain->empty()) << iWhat;
        const openvdb::FloatGrid::Ptr wanted = openvdb::gridPtrCast<openvdb::FloatGrid>(plain->front());
        const openvdb::FloatGrid::Ptr got = FloatGridOf(import->GetResult());
        ASSERT_EQ(got == nullptr, wanted == nullptr) << iWhat;
        if (wanted) ExpectSameGrid(*got, *wanted, iWhat);
    }
};

} // namespace

TEST_F(VdbTreeCheck, ValidFilesImportAsOpenVdbReadsThem)
{
    openvdb::initialize();
    using namespace openvdb;
    const FloatGrid::Ptr floats = Populated<FloatGrid>();
    floats->setName("floats");
    const FloatGrid::Ptr levelSet = Sphere(1.0f, Vec3f(0.3f), 0.05f);
    const GridBase::Ptr instance = floats->copyGrid();
    instance->setName("instance");
    const GridCPtrVec others = {Populated<DoubleGrid>(), Populated<Int32Grid>(), Populated<Int64Grid>(),
                                Populated<Vec3IGrid>(), Populated<Vec3SGrid>(), Populated<Vec3DGrid>(),
                                Populated<BoolGrid>(), Populated<MaskGrid>(), FloatGrid::create(),
                                Vec3DGrid::create(), BoolGrid::create(true), MaskGrid::create()};
    // Half floats on every grid of real values.
    GridCPtrVec halves;
    for (const GridBase::Ptr& grid : {GridBase::Ptr(floats->deepCopy()), GridBase::Ptr(Populated<DoubleGrid>()),
                                      GridBase::Ptr(Populated<Vec3SGrid>()), GridBase::Ptr(Populated<Vec3DGrid>())}) {
        grid->setSaveFloatAsHalf(true);
        halves.push_back(grid);
    }
    struct Files {
        const char* what;
        GridCPtrVec grids;
    };
    GridCPtrVec floatFirst = {floats, instance};
    floatFirst.insert(floatFirst.end(), others.begin(), others.end());
    GridCPtrVec floatLast = others;
    floatLast.push_back(levelSet);
    const Files files[] = {
        {"float grid first, an instance, every other type", floatFirst},
        {"float grid last", floatLast},
        {"no float grid", others},
        {"half floats", halves},
        {"level set", {levelSet}},
        {"empty float grid", {FloatGrid::create(0.5f)}},
    };
    for (std::uint32_t compression : std::vector<std::uint32_t>{io::COMPRESS_NONE, io::COMPRESS_ZIP, io::COMPRESS_BLOSC, io::COMPRESS_ACTIVE_MASK,
          io::COMPRESS_ZIP | io::COMPRESS_ACTIVE_MASK, io::COMPRESS_BLOSC | io::COMPRESS_ACTIVE_MASK})
        for (const Files& f : files)
            ExpectImportsAsOpenVdbReads(Bytes(f.grids, compression),
                                        std::string(f.what) + ", compression " + std::to_string(compression));
    // Format versions 222 and 223 store these grids as 224 does (223 only
    // adds blosc, 224 only changes point grids).
    for (std::uint32_t version : {222u, 223u})
        for (std::uint32_t compression :
             std::vector<std::uint32_t>{io::COMPRESS_NONE, io::COMPRESS_ZIP | io::COMPRESS_ACTIVE_MASK}) {
            std::string bytes = Bytes(floatFirst, compression);
            std::memcpy(&bytes[8], &version, sizeof version);
            ExpectImportsAsOpenVdbReads(bytes, "version " + std::to_string(version) + ", compression " +
                                                   std::to_string(compression));
        }
}

TEST_F(VdbTreeCheck, OlderFormatVersionsWithVoxelsImportAsOpenVdbReadsThem)
{
    // Tiles at every level and a leaf of voxels, by each layout OpenVDB 10
    // reads but no longer writes: zip compressed, and in versions 220 and 221
    // (which have the file-wide flag) stored as they are too.
    openvdb::initialize();
    for (std::uint32_t version = 213; version < 222; ++version)
        for (bool zip : {false, true}) {
            if (!zip && version < 220) continue;
            const std::string what = "version " + std::to_string(version) + (zip ? ", zip" : "");
            const OldVdbTree tree = MakeOldVdbTree(version, zip);
            const std::string bytes = MakeOldVdbFile(version, false, kOldVdbUuid, &tree, zip).bytes;
            // The file holds the tree meant: OpenVDB reads it so.
            std::istringstream in(bytes, std::ios::binary);
            const openvdb::GridPtrVecPtr plain = openvdb::io::Stream(in, /*delayLoad=*/false).getGrids();
            ASSERT_TRUE(plain && plain->size() == 1) << what;
            const auto grid = openvdb::gridPtrCast<openvdb::FloatGrid>(plain->front());
            ASSERT_NE(grid, nullptr) << what;
            const auto& t = grid->tree();
            EXPECT_EQ(t.leafCount(), 1u) << what;
            EXPECT_EQ(t.activeTileCount(), 3u) << what;
            EXPECT_EQ(t.getValue(openvdb::Coord(4096, 0, 0)), 7.0f) << what;
            EXPECT_EQ(t.getValue(openvdb::Coord(0, 0, 128)), 3.0f) << what;
            EXPECT_EQ(t.getValue(openvdb::Coord(0, 0, 8)), 2.0f) << what;
            EXPECT_EQ(t.getValue(openvdb::Coord(0, 0, 256)), 1.5f) << what;
            EXPECT_EQ(t.getValue(openvdb::Coord(7, 6, 5)), float(7 * 64 + 6 * 8 + 5) / 4) << what;
            EXPECT_EQ(t.activeLeafVoxelCount(), 256u) << what;
            EXPECT_FALSE(t.isValueOn(openvdb::Coord(7, 6, 5))) << what;
            EXPECT_TRUE(t.isValueOn(openvdb::Coord(7, 6, 4))) << what;
            ExpectImportsAsOpenVdbReads(bytes, what);
        }
}

namespace {

// Metadata of the host's own, whose empty instance is of no fixed size.
class HostListMetadata : public openvdb::Metadata {
public:
    openvdb::Name typeName() const override { return "hostlist"; }
    HostListMetadata() = default;
    openvdb::Metadata::Ptr copy() const override
    {
        auto other = new HostListMetadata;
        other->mBytes = mBytes;
        return openvdb::Metadata::Ptr(other);
    }
    void copy(const openvdb::Metadata& iOther) override { mBytes = static_cast<const HostListMetadata&>(iOther).mBytes; }
    std::string str() const override { return mBytes; }
    bool asBool() const override { return !mBytes.empty(); }
    openvdb::Index32 size() const override { return openvdb::Index32(mBytes.size()); }
    static openvdb::Metadata::Ptr Create() { return openvdb::Metadata::Ptr(new HostListMetadata); }
    std::string mBytes;

protected:
    void readValue(std::istream& ioStream, openvdb::Index32 iBytes) override
    {
        mBytes.resize(iBytes);
        ioStream.read(&mBytes[0], iBytes);
    }
    void writeValue(std::ostream& ioStream) const override { ioStream.write(mBytes.data(), mBytes.size()); }
};

} // namespace

TEST_F(VdbTreeCheck, MetadataTypesOfTheHostImport)
{
    openvdb::initialize();
    if (!openvdb::Metadata::isRegisteredType("hostlist"))
        openvdb::Metadata::registerType("hostlist", HostListMetadata::Create);
    const openvdb::FloatGrid::Ptr grid = Populated<openvdb::FloatGrid>();
    HostListMetadata list;
    list.mBytes = "three words long";
    grid->insertMeta("list", list);
    ExpectImportsAsOpenVdbReads(Bytes({grid}, openvdb::io::COMPRESS_ZIP), "host metadata");
}

TEST_F(VdbTreeCheck, PointIndexGridsImportAsOpenVdbReadsThem)
{
    // OpenVDB 10's reader does not read the count of further bytes that its
    // writer puts after each point index leaf: it reads a grid of two leaves
    // or more, or one leaf followed by another grid, from the wrong place.
    // The files here hold what it reads correctly: empty point index grids
    // anywhere, one of a single leaf last.
    openvdb::initialize();
    using namespace openvdb;
    std::vector<Vec3R> many;
    for (int i = 0; i < 300; ++i) many.emplace_back(1 + i % 3, 2 + 0.1 * (i % 4), 6 - 0.2 * (i % 5));
    const tools::PointIndexGrid::Ptr empty = MakePointIndexGrid({}, "empty");
    const tools::PointIndexGrid::Ptr one = MakePointIndexGrid({Vec3R(2.5, 3.25, 4.75)}, "one");
    const tools::PointIndexGrid::Ptr crowded = MakePointIndexGrid(many, "crowded");
    const tools::PointIndexGrid::Ptr half = crowded->deepCopy();
    half->setSaveFloatAsHalf(true);
    ASSERT_EQ(crowded->tree().leafCount(), 1u);
    ASSERT_EQ(crowded->tree().activeVoxelCount(), 6u); // 50 points per voxel
    const FloatGrid::Ptr floats = Populated<FloatGrid>();
    struct Files {
        const char* what;
        GridCPtrVec grids;
        // The file ends where the reader stops, before the last leaf's
        // trailing count.
        bool cut = false;
    };
    const Files files[] = {
        {"float grid, empty point index grid, one point", {floats, empty, one}},
        {"empty point index grid first", {empty, floats}},
        {"many points per voxel", {floats, crowded}},
        {"many points per voxel, half floats", {empty, half}},
        {"one point alone", {one}},
        {"one point alone, without the trailing count", {one}, true},
    };
    std::vector<std::uint32_t> compressions = {io::COMPRESS_NONE,
                                               io::COMPRESS_ZIP,
                                               io::COMPRESS_ACTIVE_MASK,
                                               io::COMPRESS_ZIP | io::COMPRESS_ACTIVE_MASK};
    if (io::Archive::hasBloscCompression()) {
        compressions.push_back(io::COMPRESS_BLOSC);
        compressions.push_back(io::COMPRESS_BLOSC | io::COMPRESS_ACTIVE_MASK);
    }
    for (std::uint32_t version : {222u, 223u, 224u})
        for (std::uint32_t compression : compressions)
            for (const Files& f : files) {
                if (version == 222 && (compression & io::COMPRESS_BLOSC)) continue;
                std::string bytes = Bytes(f.grids, compression);
                std::memcpy(&bytes[8], &version, sizeof version);
                if (f.cut) bytes.resize(bytes.size() - 8);
                const std::string what = std::string(f.what) + ", version " + std::to_string(version) +
                                         ", compression " + std::to_string(compression);
                ExpectImportsAsOpenVdbReads(bytes, what);
                // The file holds the grids meant: OpenVDB reads them so.
                std::istringstream in(bytes, std::ios::binary);
                const GridPtrVecPtr plain = io::Stream(in, /*delayLoad=*/false).getGrids();
                ASSERT_EQ(plain->size(), f.grids.size()) << what;
                for (std::size_t i = 0; i < f.grids.size(); ++i)
                    if (const auto points = gridConstPtrCast<tools::PointIndexGrid>(f.grids[i]))
                        ExpectSamePointIndexGrid((*plain)[i], *points, what);
            }
}
