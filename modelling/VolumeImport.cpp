#include <volumemodeler/VolumeFiles.h>

#include "framework/VolumeModelImpl.h"
#include "modelling/VdbTreeCheck.h"

#include <openvdb/io/Archive.h>
#include <openvdb/io/GridDescriptor.h>
#include <openvdb/openvdb.h>
#include <openvdb/points/StreamCompression.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Checks the lengths and counts in the parts of a VDB stream that OpenVDB's
// reader sizes allocations by: the file header, the file metadata and the
// grid count (Header()), and each grid's descriptor, compression flags,
// metadata and transform type (Grid(), called where the reader is about to
// read that grid). Each length is checked against the bytes left in the
// file. OpenVDB's reader allocates (and fills) a string or buffer of each
// such length before it reads the bytes, so one damaged length costs
// gigabytes even though the read then fails. Throws std::runtime_error for a
// length the file cannot hold; a short read throws from the stream (its
// exceptions are on).
class LengthCheck {
public:
    LengthCheck(std::istream& ioStream, std::uint64_t iLength) : mStream(ioStream), mLength(iLength) {}

    void Header()
    {
        // Magic number and format version; files that are not VDB files go
        // straight to OpenVDB's reader, which reports them itself. The
        // layout of what follows depends on the version, which files before
        // version 211 store as major, minor and patch numbers. OpenVDB reads
        // a version newer than its own (with a warning) by its own layout,
        // and so is it checked.
        if (Read<std::int64_t>() != openvdb::OPENVDB_MAGIC) return;
        mVersion = Read<std::uint32_t>();
        if (mVersion < 211) {
            // (In 32 bits, as OpenVDB computes it.)
            const auto minor = Read<std::uint32_t>();
            const auto patch = Read<std::uint32_t>();
            mVersion = 100 * mVersion + 10 * minor + patch;
        }
        if (mVersion >= 211) Skip(4 + 4); // library version
        if (mVersion >= 212) Skip(1); // grid-offsets flag
        if (mVersion >= openvdb::OPENVDB_FILE_VERSION_SELECTIVE_COMPRESSION &&
            mVersion < openvdb::OPENVDB_FILE_VERSION_NODE_MASK_COMPRESSION)
            Skip(1); // compression flag
        if (mVersion >= openvdb::OPENVDB_FILE_VERSION_BOOST_UUID)
            UuidText();
        else
            Skip(16);
        MetaMap();
        const auto gridCount = Read<std::int32_t>();
        if (gridCount <= 0) return;
        // Each grid takes at least its descriptor's string lengths and
        // three stream offsets.
        Need(std::uint64_t(gridCount) * (DescriptorStrings() * 4 + 3 * 8));
        mKnownLayout = true;
    }

    // Checks the grid that starts at the stream's position and goes back
    // there.
    void Grid()
    {
        if (!mKnownLayout) return;
        const std::streamoff start = mStream.tellg();
        for (int i = 0; i < DescriptorStrings(); ++i) String(); // unique name, grid type, instance parent
        Skip(3 * 8); // grid, block and end offsets
        if (mVersion >= openvdb::OPENVDB_FILE_VERSION_NODE_MASK_COMPRESSION) Skip(4); // compression flags
        MetaMap();
        // Older files store the transform after the tree.
        if (mVersion >= openvdb::OPENVDB_FILE_VERSION_GRID_INSTANCING) String(); // transform's map type
        mStream.seekg(start);
    }

    // Checks the rest of the grid whose descriptor (iDescriptor) the reader
    // has just read, the stream right after it, and goes back there: the
    // transform and then the tree, which OpenVDB's reader reads by what the
    // tree says, unchecked. iCompression is the file's compression, which
    // applies to the grid in files before format version 222. A tree of a
    // grid type the check does not know is not checked.
    void Tree(const openvdb::io::GridDescriptor& iDescriptor, std::uint32_t iCompression)
    {
        if (!mKnownLayout) return;
        const std::streamoff start = mStream.tellg();
        VdbTreeFormat format;
        format.version = mVersion;
        format.compression = iCompression;
        if (mVersion >= openvdb::OPENVDB_FILE_VERSION_NODE_MASK_COMPRESSION) format.compression = Read<std::uint32_t>();
        // The grid's metadata, read by OpenVDB (its lengths are checked):
        // the reader replaces the grid's metadata with it, and so takes
        // whether the values are half floats from its entry of that name, not
        // from the descriptor's type name.
        openvdb::MetaMap meta;
        meta.readMeta(mStream);
        if (const openvdb::Metadata::ConstPtr half = meta[openvdb::GridBase::META_SAVE_HALF_FLOAT])
            format.half = half->asBool();
        const bool transformFirst = mVersion >= openvdb::OPENVDB_FILE_VERSION_GRID_INSTANCING;
        if (transformFirst) Transform();
        if (!iDescriptor.isInstance())
            CheckVdbTree(mStream, mLength, iDescriptor.gridType(), format, [&] {
                if (!transformFirst) Transform();
            });
        mStream.seekg(start);
    }

private:
    template <typename T>
    T Read()
    {
        T value;
        mStream.read(reinterpret_cast<char*>(&value), sizeof value);
        return value;
    }

    std::uint64_t Left()
    {
        const std::streamoff position = mStream.tellg();
        return position < 0 || std::uint64_t(position) > mLength ? 0 : mLength - std::uint64_t(position);
    }

    void Need(std::uint64_t iBytes)
    {
        if (iBytes > Left()) throw std::runtime_error("VDB file gives a length larger than the file.");
    }

    void Skip(std::uint64_t iBytes)
    {
        Need(iBytes);
        mStream.seekg(static_cast<std::streamoff>(iBytes), std::ios::cur);
    }

    void String() { Skip(Read<std::uint32_t>()); }

    // The transform, read by OpenVDB (whose reader allocates its type name
    // by the length given: it must fit), to find where it ends.
    void Transform()
    {
        Need(Read<std::uint32_t>());
        mStream.seekg(-4, std::ios::cur);
        openvdb::math::Transform().read(mStream);
    }

    // Files before grid instancing have no instance parent's name.
    int DescriptorStrings() const { return mVersion >= openvdb::OPENVDB_FILE_VERSION_GRID_INSTANCING ? 3 : 2; }

    // The unique id as text: 32 hex digits and 4 dashes, which OpenVDB reads
    // as formatted input, skipping white space (by the stream's locale)
    // before each character. (Any other character fails its read.)
    void UuidText()
    {
        const std::locale locale = mStream.getloc();
        for (int read = 0; read < 36;) {
            Need(1);
            if (!std::isspace(static_cast<char>(mStream.get()), locale)) ++read;
        }
    }

    // The size of a value of OpenVDB's own metadata types of fixed size (a
    // bool, a number, a vector, a matrix), by type name; 0 for other types
    // (strings, the delayed-load record, and types the host registers, whose
    // empty instance need not have the size of a stored one).
    static std::uint32_t FixedMetadataSize(const std::string& iType)
    {
        static const std::map<std::string, std::uint32_t> sizes = [] {
            std::map<std::string, std::uint32_t> m;
            auto add = [&](auto iValue) {
                m[openvdb::TypedMetadata<decltype(iValue)>::staticTypeName()] = sizeof iValue;
            };
            add(bool());
            add(float());
            add(double());
            add(std::int32_t());
            add(std::int64_t());
            add(openvdb::Vec2i());
            add(openvdb::Vec2s());
            add(openvdb::Vec2d());
            add(openvdb::Vec3i());
            add(openvdb::Vec3s());
            add(openvdb::Vec3d());
            add(openvdb::Vec4i());
            add(openvdb::Vec4s());
            add(openvdb::Vec4d());
            add(openvdb::Mat4s());
            add(openvdb::Mat4d());
            return m;
        }();
        const auto it = sizes.find(iType);
        return it == sizes.end() ? 0 : it->second;
    }

    // A metadata map: a count, then per entry a name, a type name and a
    // value of a given byte count. OpenVDB reads a value of a fixed-size
    // type (an int, a vector, a matrix) by its type's size whatever byte
    // count the entry gives: an entry whose count differs sets the reader out
    // of step, and it takes other bytes for the next lengths.
    void MetaMap()
    {
        const auto count = Read<std::uint32_t>();
        Need(std::uint64_t(count) * (3 * 4));
        for (std::uint32_t i = 0; i < count; ++i) {
            String();
            const auto typeLength = Read<std::uint32_t>();
            Need(typeLength);
            std::string type(typeLength, '\0');
            mStream.read(&type[0], typeLength);
            const auto bytes = Read<std::uint32_t>();
            Need(bytes);
            const std::uint32_t fixed = FixedMetadataSize(type);
            if (fixed != 0 && fixed != bytes)
                throw std::runtime_error("VDB metadata value's byte count disagrees with its type.");
            const std::streamoff end = mStream.tellg() + std::streamoff(bytes);
            if (type == "__delayedload" && bytes > 0) DelayedLoadValue(bytes);
            // OpenVDB reads a bool value straight into a bool (whether the
            // grid's values are saved as half floats is one).
            if (type == openvdb::BoolMetadata::staticTypeName() && Read<std::uint8_t>() > 1)
                throw std::runtime_error("VDB metadata bool is neither 0 nor 1.");
            mStream.seekg(end);
        }
    }

    // The delayed-load record (iBytes long) counts the grid's leaf nodes and
    // sizes two arrays by that count: no file holds more leaves than it has
    // bytes. Then come the leaves' masks (a byte each) and their compressed
    // sizes (8 bytes each), each array as a byte count and the bytes; 0
    // bytes stands for the array stored as it is, and for the sizes 2^32 - 1
    // for no array. A compressed array starts with a 16-byte header that
    // gives its size before and after compression. OpenVDB allocates each
    // byte count, and reserves the size the header gives, before it reads or
    // decompresses: all of it must lie inside the record, and the size
    // before compression must not exceed what the leaf count asks for.
    void DelayedLoadValue(std::uint32_t iBytes)
    {
        std::uint64_t left = iBytes;
        auto take = [&](std::uint64_t iCount) {
            if (iCount > left) throw std::runtime_error("VDB delayed-load record gives a size larger than itself.");
            left -= iCount;
        };
        auto word = [&] {
            take(4);
            return Read<std::uint32_t>();
        };
        auto array = [&](std::uint32_t iStored, std::uint64_t iRawBytes) {
            if (iStored == 0) {
                take(iRawBytes);
                Skip(iRawBytes);
                return;
            }
            const std::uint32_t headerBytes = 16;
            if (iStored < headerBytes)
                throw std::runtime_error("VDB delayed-load array is shorter than its compression header.");
            take(iStored);
            char header[headerBytes];
            mStream.read(header, headerBytes);
            std::uint32_t raw, compressed;
            std::memcpy(&raw, header + 4, 4);
            std::memcpy(&compressed, header + 12, 4);
            // (OpenVDB pads short arrays before it compresses them.)
            const std::uint64_t padded = std::max<std::uint64_t>(iRawBytes, openvdb::compression::BLOSC_PAD_BYTES);
            if (raw > padded || compressed > iStored)
                throw std::runtime_error("VDB delayed-load array's compression header disagrees with the record.");
            Skip(iStored - headerBytes);
        };
        const std::uint64_t leaves = word();
        if (leaves > mLength) throw std::runtime_error("VDB file counts more leaf nodes than it has bytes.");
        array(word(), leaves);
        const std::uint32_t sizeBytes = word();
        if (sizeBytes != std::numeric_limits<std::uint32_t>::max()) array(sizeBytes, leaves * sizeof(std::int64_t));
    }

    std::istream& mStream;
    std::uint64_t mLength;
    std::uint32_t mVersion = 0;
    bool mKnownLayout = false;
};

// Reads every grid of a VDB stream as openvdb::io::Stream does without
// delayed loading, except that each grid passes ioCheck (when given) right
// before OpenVDB reads it. A grid starts where the previous grid's tree ends;
// streamed files leave the offsets in the descriptors zero, and the reader
// does not look at them, so only reading the tree finds that place.
class CheckedGridReader : public openvdb::io::Archive {
public:
    openvdb::GridPtrVecPtr Read(std::istream& ioStream, LengthCheck* ioCheck)
    {
        readHeader(ioStream);
        // The stream is tagged with the header's versions and compression
        // and with metadata the grids' readers share, and untagged on the
        // way out.
        auto streamMetadata = std::make_shared<openvdb::io::StreamMetadata>();
        openvdb::io::setStreamMetadataPtr(ioStream, streamMetadata, /*transfer=*/false);
        struct Untag {
            std::istream& stream;
            ~Untag() { openvdb::io::clearStreamMetadataPtr(stream); }
        } untag{ioStream};
        openvdb::io::setVersion(ioStream, libraryVersion(), fileVersion());
        openvdb::io::setDataCompression(ioStream, compression());
        openvdb::MetaMap().readMeta(ioStream);
        const std::int32_t gridCount = readGridCount(ioStream);

        auto grids = std::make_shared<openvdb::GridPtrVec>();
        std::vector<openvdb::io::GridDescriptor> descriptors;
        NamedGridMap named;
        for (std::int32_t i = 0; i < gridCount; ++i) {
            if (ioCheck) ioCheck->Grid();
            openvdb::io::GridDescriptor descriptor;
            descriptor.read(ioStream);
            // Throws for a grid type that is not registered.
            openvdb::GridBase::Ptr grid = openvdb::GridBase::createGrid(descriptor.gridType());
            if (ioCheck) ioCheck->Tree(descriptor, compression());
            grid->setSaveFloatAsHalf(descriptor.saveFloatAsHalf());
            readGrid(grid, descriptor, ioStream);
            descriptors.push_back(descriptor);
            grids->push_back(grid);
            named[descriptor.uniqueName()] = grid;
        }
        // Grids that share another grid's tree get it now.
        for (const openvdb::io::GridDescriptor& descriptor : descriptors) connectInstance(descriptor, named);
        return grids;
    }
};

// Length of the stream in bytes, the stream left at its start; -1 when the
// stream cannot seek (a pipe, for instance).
std::int64_t StreamLength(std::istream& ioStream)
{
    ioStream.seekg(0, std::ios::end);
    const std::streamoff length = ioStream.tellg();
    ioStream.clear();
    ioStream.seekg(0, std::ios::beg);
    if (length < 0 || !ioStream) {
        ioStream.clear();
        return -1;
    }
    return length;
}

class ZelVolumeImportImpl final : public ZelVolumeImport {
public:
    explicit ZelVolumeImportImpl(const ZelUnicodeString& iPath) : mPath(iPath.ConvertToChar()) {}

    ~ZelVolumeImportImpl() override
    {
        if (mResult) mResult->Release();
    }

    ZelVolumeModel* GetResult() const override { return mResult; }

protected:
    void RunImpl() override
    {
        openvdb::initialize();
        // A larger buffer than the stream's own: the check and the reader
        // both read the file in many small pieces.
        constexpr std::size_t kBufferBytes = std::size_t(64) << 10;
        std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
        std::ifstream file;
        file.rdbuf()->pubsetbuf(buffer.get(), std::streamsize(kBufferBytes));
        file.open(mPath, std::ios::in | std::ios::binary);
        if (!file) {
            CheckHResult(E_FAIL);
            return;
        }
        const std::int64_t length = StreamLength(file);
        // OpenVDB's reader does not look at the stream's state: a short read
        // would leave it going on with bytes it never got. With the stream's
        // exceptions on, the first short read ends the run instead (E_FAIL
        // through Run(), the previous result kept).
        file.exceptions(std::ios::failbit | std::ios::badbit);
        std::unique_ptr<LengthCheck> check;
        if (length >= 0) {
            check.reset(new LengthCheck(file, std::uint64_t(length)));
            check->Header();
            file.seekg(0, std::ios::beg);
        }
        // All voxel data is read here, so that a truncated or damaged file
        // fails this run rather than a later operator. (A delayed load that
        // fails part way leaves a tree that cannot even be destroyed safely.)
        const openvdb::GridPtrVecPtr grids = CheckedGridReader().Read(file, check.get());
        if (!grids || grids->empty()) {
            CheckHResult(E_FAIL);
            return;
        }
        openvdb::GridBase::Ptr grid = grids->front();
        if (grid && grid->type() != openvdb::FloatGrid::gridType()) grid.reset();
        ZelVolumeModel* result = new ZelVolumeModelImpl(grid);
        if (mResult) mResult->Release();
        mResult = result;
    }

private:
    ZelVolumeModel* mResult = nullptr;
    std::string mPath;
};

} // namespace

ZelVolumeImport* ZelVolumeImport::Create(const ZelUnicodeString& iPath)
{
    return new ZelVolumeImportImpl(iPath);
}

ZelVolumeImport::ZelVolumeImport() = default;
ZelVolumeImport::ZelVolumeImport(const ZelVolumeImport& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeImport::ZelVolumeImport(ZelVolumeImport&& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeImport::~ZelVolumeImport() = default;
