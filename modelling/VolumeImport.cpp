#include <volumemodeler/VolumeFiles.h>

#include "framework/VolumeModelImpl.h"

#include <openvdb/io/Stream.h>
#include <openvdb/openvdb.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// Walks the part of a VDB stream that comes before the first grid's tree (the
// file header, the file metadata, the grid count, the first grid's
// descriptor, compression flags, metadata and transform type) and checks
// every length and count in it against the bytes left in the file. OpenVDB's
// reader allocates (and fills) a string or buffer of each such length before
// it reads the bytes, so one damaged length costs gigabytes even though the
// read then fails. Throws std::runtime_error for a length the file cannot
// hold; a short read throws from the stream (its exceptions are on).
class LengthCheck {
public:
    LengthCheck(std::istream& ioStream, std::uint64_t iLength) : mStream(ioStream), mLength(iLength) {}

    void Run()
    {
        // Magic number and format version. Files of other versions have other
        // layouts: those, and files that are not VDB files, go straight to
        // OpenVDB's reader, which reports them itself.
        if (Read<std::int64_t>() != openvdb::OPENVDB_MAGIC) return;
        const auto version = Read<std::uint32_t>();
        if (version < openvdb::OPENVDB_FILE_VERSION_NODE_MASK_COMPRESSION || version > openvdb::OPENVDB_FILE_VERSION)
            return;
        Skip(4 + 4 + 1 + 36); // library version, grid-offsets flag, unique id
        MetaMap();
        const auto gridCount = Read<std::int32_t>();
        if (gridCount <= 0) return;
        // Each grid takes at least its descriptor's three string lengths and
        // three stream offsets.
        Need(std::uint64_t(gridCount) * (3 * 4 + 3 * 8));
        String(); // unique name
        String(); // grid type
        String(); // instance parent
        Skip(3 * 8);
        Skip(4); // compression flags
        MetaMap();
        String(); // transform's map type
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

    // A metadata map: a count, then per entry a name, a type name and a
    // value of a given byte count.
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
            const std::streamoff end = mStream.tellg() + std::streamoff(bytes);
            if (type == "__delayedload" && bytes >= 4) DelayedLoadValue();
            mStream.seekg(end);
        }
    }

    // The delayed-load record counts the grid's leaf nodes and sizes two
    // arrays by that count: no file holds more leaves than it has bytes.
    void DelayedLoadValue()
    {
        const auto leaves = Read<std::uint32_t>();
        if (leaves > mLength) throw std::runtime_error("VDB file counts more leaf nodes than it has bytes.");
    }

    std::istream& mStream;
    std::uint64_t mLength;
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
        std::ifstream file(mPath, std::ios::in | std::ios::binary);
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
        if (length >= 0) {
            LengthCheck(file, std::uint64_t(length)).Run();
            file.seekg(0, std::ios::beg);
        }
        // All voxel data is read here, so that a truncated or damaged file
        // fails this run rather than a later operator. (A delayed load that
        // fails part way leaves a tree that cannot even be destroyed safely.)
        openvdb::GridPtrVecPtr grids;
        {
            openvdb::io::Stream stream(file, /*delayLoad=*/false);
            grids = stream.getGrids();
        }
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
