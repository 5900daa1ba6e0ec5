#include "modelling/VdbTreeCheck.h"

#include <openvdb/io/Compression.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/PointIndexGrid.h>

#include <blosc.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace {

using openvdb::Coord;
using openvdb::Index;

[[noreturn]] void Refuse(const char* iWhat)
{
    throw std::runtime_error(std::string("VDB tree refused: ") + iWhat + ".");
}

// The stream, its length and the position in it, counted here (asking the
// stream costs a system call each time). The bytes are read from the stream
// in large blocks and walked in memory: the walk's many small reads and
// skips cost a copy or a pointer move each, not a pass through the stream.
// The stream itself runs ahead of the position by the block's unread bytes
// until Sync() puts it back there.
class Source {
public:
    Source(std::istream& ioStream, std::uint64_t iLength)
        : mStream(ioStream), mLength(iLength), mPosition(std::uint64_t(ioStream.tellg())), mStreamAt(mPosition)
    {
    }

    // Leaves the stream at the position, the block dropped.
    void Sync()
    {
        if (mStreamAt != mPosition) mStream.seekg(std::streamoff(mPosition), std::ios::beg);
        mStreamAt = mPosition;
        mAt = mEnd = 0;
    }

    // After others read on (the stream synced first): the position is the
    // stream's again.
    void Resync()
    {
        mAt = mEnd = 0;
        mPosition = mStreamAt = std::uint64_t(mStream.tellg());
    }

    std::uint64_t Left() const { return mPosition > mLength ? 0 : mLength - mPosition; }

    void Need(std::uint64_t iBytes) const
    {
        if (iBytes > Left()) Refuse("a count or length larger than the file");
    }

    void Bytes(char* oBytes, std::uint64_t iCount)
    {
        Need(iCount);
        mPosition += iCount;
        while (iCount > 0) {
            if (mAt == mEnd) Fill();
            const std::size_t part = Buffered(iCount);
            std::memcpy(oBytes, mBlock.get() + mAt, part);
            mAt += part;
            oBytes += part;
            iCount -= part;
        }
    }

    template <typename T>
    T Read()
    {
        T value;
        Bytes(reinterpret_cast<char*>(&value), sizeof value);
        return value;
    }

    Coord ReadCoord()
    {
        std::int32_t xyz[3];
        Bytes(reinterpret_cast<char*>(xyz), sizeof xyz);
        return Coord(xyz[0], xyz[1], xyz[2]);
    }

    void Skip(std::uint64_t iBytes)
    {
        Need(iBytes);
        mPosition += iBytes;
        while (iBytes > 0) {
            if (mAt == mEnd) Fill();
            const std::size_t part = Buffered(iBytes);
            mAt += part;
            iBytes -= part;
        }
    }

    // Reads iBytes stored bools: each must be 0 or 1.
    void Bools(std::uint64_t iBytes)
    {
        mScratch.resize(std::max<std::uint64_t>(mScratch.size(), iBytes));
        Bytes(mScratch.data(), iBytes);
        if (std::any_of(mScratch.begin(), mScratch.begin() + std::ptrdiff_t(iBytes),
                        [](char c) { return static_cast<unsigned char>(c) > 1; }))
            Refuse("a bool that is neither 0 nor 1");
    }

private:
    static constexpr std::size_t kBlockBytes = std::size_t(64) << 10;

    // Of the next iBytes, those the block holds.
    std::size_t Buffered(std::uint64_t iBytes) const
    {
        return std::size_t(std::min<std::uint64_t>(iBytes, mEnd - mAt));
    }

    // The next block from the stream, which stands at the position: as much
    // of it as the file holds (the position is within the file).
    void Fill()
    {
        mAt = 0;
        mEnd = std::size_t(std::min<std::uint64_t>(kBlockBytes, mLength - mStreamAt));
        // (No larger than the file needs, and not cleared.)
        if (mEnd > mBlockSize) {
            mBlock.reset(new char[mEnd]);
            mBlockSize = mEnd;
        }
        mStream.read(mBlock.get(), std::streamsize(mEnd));
        mStreamAt += mEnd;
    }

    std::istream& mStream;
    std::uint64_t mLength;
    std::uint64_t mPosition;
    // Where the stream stands: past the block's unread bytes.
    std::uint64_t mStreamAt;
    std::unique_ptr<char[]> mBlock;
    std::size_t mBlockSize = 0;
    std::size_t mAt = 0, mEnd = 0;
    std::vector<char> mScratch;
};

// Compressed chunks read from the stream and waiting for verification, which
// runs in parallel once they hold a batch's worth of bytes (and at the end of
// the tree), each thread decompressing into a scratch buffer of its own.
class ChunkBatch {
public:
    // Room for a batch made at once (for a tree of iAtMost bytes at most)
    // rather than grown chunk by chunk.
    explicit ChunkBatch(std::uint64_t iAtMost) { mBytes.reserve(std::size_t(std::min<std::uint64_t>(iAtMost, kBatchBytes))); }

    // Room for a chunk of iStored compressed bytes that must give iRaw bytes
    // (each 0 or 1 when iBools).
    char* Add(std::uint64_t iStored, std::uint64_t iRaw, bool iBlosc, bool iBools)
    {
        mChunks.push_back({mBytes.size(), iStored, iRaw, iBlosc, iBools});
        mBytes.resize(mBytes.size() + iStored);
        return mBytes.data() + mChunks.back().at;
    }

    bool Full() const { return mBytes.size() >= kBatchBytes; }

    // Throws for the first batch that holds a chunk that fails.
    void Verify()
    {
        std::atomic<bool> failed{false};
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, mChunks.size(), 4),
                          [&](const tbb::blocked_range<std::size_t>& iRange) {
                              std::vector<char>& scratch = mScratch.local();
                              for (std::size_t i = iRange.begin(); i != iRange.end() && !failed; ++i)
                                  if (!Sound(mChunks[i], scratch)) failed = true;
                          });
        mChunks.clear();
        mBytes.clear();
        if (failed) Refuse("a compressed chunk that does not decompress to the size the reader expects");
    }

private:
    static constexpr std::size_t kBatchBytes = std::size_t(8) << 20;

    struct Chunk {
        std::size_t at;
        std::uint64_t stored;
        std::uint64_t raw;
        bool blosc;
        bool bools;
    };

    bool Sound(const Chunk& iChunk, std::vector<char>& ioScratch) const
    {
        const char* source = mBytes.data() + iChunk.at;
        // (One byte at least, so that the buffer has an address.)
        ioScratch.resize(std::max<std::size_t>(ioScratch.size(), std::size_t(iChunk.raw) + 1));
        if (iChunk.blosc) {
            // The header must give the chunk's own length and the size the
            // reader expects; blosc decompresses by the header alone.
            if (iChunk.stored < BLOSC_MIN_HEADER_LENGTH) return false;
            std::size_t raw = 0, stored = 0, block = 0;
            blosc_cbuffer_sizes(source, &raw, &stored, &block);
            if (raw != iChunk.raw || stored != iChunk.stored) return false;
            if (blosc_cbuffer_validate(source, std::size_t(iChunk.stored), &raw) != 0) return false;
            if (blosc_decompress_ctx(source, ioScratch.data(), std::size_t(iChunk.raw), 1) != int(iChunk.raw))
                return false;
        } else {
            // A complete zlib stream whose checksum holds, of exactly the
            // expected size.
            uLongf raw = uLongf(iChunk.raw);
            if (iChunk.stored > std::numeric_limits<uLong>::max()) return false;
            if (uncompress(reinterpret_cast<Bytef*>(ioScratch.data()), &raw, reinterpret_cast<const Bytef*>(source),
                           uLong(iChunk.stored)) != Z_OK ||
                raw != iChunk.raw)
                return false;
        }
        return !iChunk.bools || std::none_of(ioScratch.begin(), ioScratch.begin() + std::ptrdiff_t(iChunk.raw),
                                             [](char c) { return static_cast<unsigned char>(c) > 1; });
    }

    std::vector<char> mBytes;
    std::vector<Chunk> mChunks;
    tbb::enumerable_thread_specific<std::vector<char>> mScratch;
};

// Walks a tree of type TreeT as OpenVDB 10 reads it: the topology (root,
// internal nodes, leaf value masks), then the leaves' buffers in the order
// in which the reader visits them (the root's entries by origin, the internal
// nodes' children by position).
template <typename TreeT>
class TreeWalk {
public:
    TreeWalk(Source& ioSource, ChunkBatch& ioBatch, const VdbTreeFormat& iFormat)
        : mSource(ioSource), mBatch(ioBatch), mFormat(iFormat)
    {
    }

    void Topology()
    {
        mSource.Skip(4); // buffer count
        if (mFormat.version < openvdb::OPENVDB_FILE_VERSION_ROOTNODE_MAP)
            OldRoot();
        else
            Root();
    }

    void Buffers()
    {
        for (const auto& entry : mTable)
            for (std::size_t i = entry.second.first; i != entry.second.second; ++i) LeafBuffers(mLeaves[i]);
    }

private:
    using RootT = typename TreeT::RootNodeType;
    using TopT = typename RootT::ChildNodeType;
    using LeafT = typename TreeT::LeafNodeType;
    using ValueT = typename TreeT::ValueType;
    using Half = openvdb::io::RealToHalf<ValueT>;
    static constexpr bool kBool = std::is_same<ValueT, bool>::value;

    // A value stored at full size.
    void Value()
    {
        if (kBool)
            mSource.Bools(sizeof(ValueT));
        else
            mSource.Skip(sizeof(ValueT));
    }

    template <typename MaskT>
    void Load(MaskT& oMask)
    {
        mSource.Bytes(reinterpret_cast<char*>(&oMask), MaskT::memUsage());
    }

    // A root entry (tile or child) at iKey. The root finds its entries by
    // origins aligned to its children's size: an entry at another key would
    // never be found.
    void Insert(const Coord& iKey)
    {
        const std::int32_t low = std::int32_t(TopT::DIM - 1);
        if ((iKey[0] & low) || (iKey[1] & low) || (iKey[2] & low))
            Refuse("a root entry whose origin is not aligned to the root's children");
        if (!mKeys.insert(iKey).second) Refuse("two root entries at one origin");
    }

    void Root()
    {
        Value(); // background
        const auto tiles = mSource.Read<std::uint32_t>();
        const auto children = mSource.Read<std::uint32_t>();
        mSource.Need(std::uint64_t(tiles) * (12 + sizeof(ValueT) + 1));
        for (std::uint32_t n = 0; n < tiles; ++n) {
            const Coord key = mSource.ReadCoord();
            Value();
            mSource.Bools(1); // active
            Insert(key);
        }
        mSource.Need(std::uint64_t(children) * (12 + 2 * TopT::NodeMaskType::memUsage()));
        for (std::uint32_t n = 0; n < children; ++n) {
            const Coord key = mSource.ReadCoord();
            const std::size_t first = mLeaves.size();
            Insert(key);
            Child<TopT>(key, mFormat.half);
            mTable[key] = {first, mLeaves.size()};
        }
    }

    // Files before format version 213: a dense table of the root's children
    // and tiles over an index range, sized as the reader computes it. The
    // reader shifts the range's bounds as signed integers: negative ones are
    // undefined behaviour there, and refused.
    void OldRoot()
    {
        Value(); // outside background
        Value(); // inside background
        std::int32_t low[3], high[3];
        mSource.Bytes(reinterpret_cast<char*>(low), sizeof low);
        mSource.Bytes(reinterpret_cast<char*>(high), sizeof high);
        std::int32_t offset[3];
        Index log2[4];
        Index total = 0;
        for (int i = 0; i < 3; ++i) {
            if (low[i] < 0 || high[i] < 0) Refuse("a root index range of negative coordinates");
            offset[i] = low[i] >> TopT::TOTAL;
            const std::int32_t span = (high[i] >> TopT::TOTAL) - offset[i];
            log2[i] = 1 + openvdb::util::FindHighestOn(Index(span));
            total += log2[i];
            // The reader computes the range's top as an int; it must fit.
            const std::int64_t top = ((std::int64_t(1) << log2[i]) + offset[i]) * (std::int64_t(1) << TopT::TOTAL) - 1;
            if (top > std::numeric_limits<std::int32_t>::max()) Refuse("a root index range past the coordinates");
        }
        if (total >= 32) Refuse("a root table larger than the file");
        log2[3] = log2[1] + log2[2];
        const Index size = Index(1) << total;
        const std::uint64_t words = ((size - 1) >> 5) + 1;
        mSource.Need(2 * 4 * words);
        std::vector<std::uint32_t> childMask(words), valueMask(words);
        mSource.Bytes(reinterpret_cast<char*>(childMask.data()), 4 * words);
        mSource.Bytes(reinterpret_cast<char*>(valueMask.data()), 4 * words);
        mSource.Need(std::uint64_t(size) * std::min<std::uint64_t>(sizeof(ValueT), 2 * TopT::NodeMaskType::memUsage()));
        for (Index i = 0; i < size; ++i) {
            if (!(childMask[i >> 5] & (1u << (i & 31)))) {
                Value();
                continue;
            }
            // The origin as the reader computes it (the third coordinate
            // offset by the second's).
            Index n = i;
            std::int64_t origin[3];
            origin[0] = std::int64_t(n >> log2[3]) + offset[0];
            n &= (1U << log2[3]) - 1;
            origin[1] = std::int64_t(n >> log2[2]) + offset[1];
            origin[2] = std::int64_t(n & ((1U << log2[2]) - 1)) + offset[1];
            for (std::int64_t& o : origin) {
                o *= std::int64_t(1) << TopT::TOTAL;
                if (o < std::numeric_limits<std::int32_t>::min() || o > std::numeric_limits<std::int32_t>::max())
                    Refuse("a root child past the coordinates");
            }
            const Coord key{std::int32_t(origin[0]), std::int32_t(origin[1]), std::int32_t(origin[2])};
            const std::size_t first = mLeaves.size();
            Insert(key);
            Child<TopT>(key, false);
            mTable[key] = {first, mLeaves.size()};
        }
    }

    // The topology of a node of type NodeT at iOrigin.
    template <typename NodeT>
    void Child(const Coord& iOrigin, bool iFromHalf)
    {
        if constexpr (NodeT::LEVEL == 0) {
            mSource.Skip(NodeT::NodeMaskType::memUsage());
            mLeaves.push_back(iOrigin);
        } else {
            Internal<NodeT>(iOrigin, iFromHalf);
        }
    }

    template <typename NodeT>
    void Internal(const Coord& iOrigin, bool iFromHalf)
    {
        using ChildT = typename NodeT::ChildNodeType;
        using MaskT = typename NodeT::NodeMaskType;
        MaskT childMask, valueMask;
        Load(childMask);
        Load(valueMask);
        auto origin = [&](Index i) {
            Coord local;
            NodeT::offsetToLocalCoord(i, local);
            local <<= ChildT::TOTAL;
            return local + iOrigin;
        };
        if (mFormat.version < openvdb::OPENVDB_FILE_VERSION_INTERNALNODE_COMPRESSION) {
            for (Index i = 0; i < NodeT::NUM_VALUES; ++i) {
                if (childMask.isOn(i))
                    Child<ChildT>(origin(i), false);
                else
                    Value();
            }
            return;
        }
        const Index count = mFormat.version < openvdb::OPENVDB_FILE_VERSION_NODE_MASK_COMPRESSION
                                ? childMask.countOff()
                                : NodeT::NUM_VALUES;
        CompressedValues(count, valueMask, iFromHalf);
        for (auto it = childMask.beginOn(); it; ++it) Child<ChildT>(origin(it.pos()), iFromHalf);
    }

    // Values as io::readCompressedValues reads them: from format version
    // 222 a byte that says which inactive values and selection mask follow,
    // then the active values only (with mask compression) or all of them.
    template <typename MaskT>
    void CompressedValues(Index iCount, const MaskT& iValueMask, bool iFromHalf)
    {
        using openvdb::io::MASK_AND_NO_INACTIVE_VALS;
        using openvdb::io::MASK_AND_ONE_INACTIVE_VAL;
        using openvdb::io::MASK_AND_TWO_INACTIVE_VALS;
        using openvdb::io::NO_MASK_AND_ALL_VALS;
        using openvdb::io::NO_MASK_AND_ONE_INACTIVE_VAL;
        std::int8_t metadata = NO_MASK_AND_ALL_VALS;
        if (mFormat.version >= openvdb::OPENVDB_FILE_VERSION_NODE_MASK_COMPRESSION) {
            metadata = mSource.Read<std::int8_t>();
            if (metadata < 0 || metadata > NO_MASK_AND_ALL_VALS) Refuse("an unknown node compression");
        }
        if (metadata == NO_MASK_AND_ONE_INACTIVE_VAL || metadata == MASK_AND_ONE_INACTIVE_VAL ||
            metadata == MASK_AND_TWO_INACTIVE_VALS) {
            Value();
            if (metadata == MASK_AND_TWO_INACTIVE_VALS) Value();
        }
        if (metadata == MASK_AND_NO_INACTIVE_VALS || metadata == MASK_AND_ONE_INACTIVE_VAL ||
            metadata == MASK_AND_TWO_INACTIVE_VALS)
            mSource.Skip(MaskT::memUsage()); // selection mask
        Index count = iCount;
        if ((mFormat.compression & openvdb::io::COMPRESS_ACTIVE_MASK) && metadata != NO_MASK_AND_ALL_VALS &&
            mFormat.version >= openvdb::OPENVDB_FILE_VERSION_NODE_MASK_COMPRESSION)
            count = iValueMask.countOn();
        Data(count, iFromHalf, mFormat.compression);
    }

    // iCount values as io::readData (or, from half floats, io::HalfReader)
    // reads them.
    void Data(Index iCount, bool iFromHalf, std::uint32_t iCompression)
    {
        if (iFromHalf && Half::isReal) {
            if (iCount < 1) return;
            Chunk(std::uint64_t(iCount) * sizeof(typename Half::HalfT), false, iCompression);
        } else {
            Chunk(std::uint64_t(iCount) * sizeof(ValueT), kBool, iCompression);
        }
    }

    // A chunk that must give iRaw bytes: compressed, it starts with its
    // stored length, negative (or zero) for bytes stored as they are.
    void Chunk(std::uint64_t iRaw, bool iBools, std::uint32_t iCompression)
    {
        const bool blosc = iCompression & openvdb::io::COMPRESS_BLOSC;
        if (blosc || (iCompression & openvdb::io::COMPRESS_ZIP)) {
            const auto stored = mSource.Read<std::int64_t>();
            if (stored > 0) {
                mSource.Need(std::uint64_t(stored));
                mSource.Bytes(mBatch.Add(std::uint64_t(stored), iRaw, blosc, iBools), std::uint64_t(stored));
                if (mBatch.Full()) mBatch.Verify();
                return;
            }
            if (stored != -std::int64_t(iRaw)) Refuse("an uncompressed chunk of another size than the node's");
        }
        if (iBools)
            mSource.Bools(iRaw);
        else
            mSource.Skip(iRaw);
    }

    void Origin(const Coord& iOrigin)
    {
        if (mSource.ReadCoord() != iOrigin) Refuse("a leaf whose origin is not the one its parent gives");
    }

    void LeafBuffers(const Coord& iOrigin)
    {
        using MaskT = typename LeafT::NodeMaskType;
        using Build = typename LeafT::BuildType;
        if constexpr (std::is_same<Build, openvdb::ValueMask>::value) {
            mSource.Skip(MaskT::memUsage());
            Origin(iOrigin);
        } else if constexpr (std::is_same<Build, bool>::value) {
            mSource.Skip(MaskT::memUsage());
            Origin(iOrigin);
            if (mFormat.version >= openvdb::OPENVDB_FILE_VERSION_BOOL_LEAF_OPTIMIZATION) {
                mSource.Skip(MaskT::memUsage());
                return;
            }
            // Older files: one or more arrays of bools, always zip chunks.
            const auto buffers = mSource.Read<std::int8_t>();
            for (int i = 0; i < std::max<int>(buffers, 1); ++i) Chunk(LeafT::SIZE, true, openvdb::io::COMPRESS_ZIP);
        } else {
            MaskT valueMask;
            Load(valueMask);
            std::int8_t buffers = 1;
            if (mFormat.version < openvdb::OPENVDB_FILE_VERSION_NODE_MASK_COMPRESSION) {
                Origin(iOrigin);
                buffers = mSource.Read<std::int8_t>();
            }
            CompressedValues(LeafT::SIZE, valueMask, mFormat.half);
            // Buffers of older versions, read and dropped: never mask
            // compressed.
            for (int i = 1; i < buffers; ++i)
                Data(LeafT::SIZE, mFormat.half, mFormat.compression & openvdb::io::COMPRESS_ZIP);
            if constexpr (kPointIndex) PointIndices();
        }
    }

    static constexpr bool kPointIndex =
        std::is_same<LeafT, openvdb::tools::PointIndexLeafNode<ValueT, LeafT::LOG2DIM>>::value;

    // A point index leaf's list of point indices, after its voxel values:
    // their count, then the indices, which the reader allocates by that
    // count before it reads them. The writer follows them with a count of
    // further bytes (always zero) that the reader leaves unread, so that the
    // next leaf is read from there, and so is it walked.
    void PointIndices()
    {
        const auto count = mSource.Read<std::uint64_t>();
        if (count > mSource.Left() / sizeof(ValueT)) Refuse("a point index count larger than the file");
        mSource.Skip(count * sizeof(ValueT));
    }

    Source& mSource;
    ChunkBatch& mBatch;
    const VdbTreeFormat mFormat;
    // The root's children by key, as the reader orders them, each with the
    // range of its leaves in mLeaves (in the order the reader visits them);
    // every key the root holds.
    std::map<Coord, std::pair<std::size_t, std::size_t>> mTable;
    std::set<Coord> mKeys;
    std::vector<Coord> mLeaves;
};

template <typename GridT>
bool Walk(Source& ioSource, ChunkBatch& ioBatch, const std::string& iGridType, const VdbTreeFormat& iFormat,
          const std::function<void()>& iBetween)
{
    if (iGridType != GridT::gridType()) return false;
    TreeWalk<typename GridT::TreeType> walk(ioSource, ioBatch, iFormat);
    walk.Topology();
    iBetween();
    walk.Buffers();
    ioBatch.Verify();
    ioSource.Sync();
    return true;
}

} // namespace

bool CheckVdbTree(std::istream& ioStream, std::uint64_t iLength, const std::string& iGridType,
                  const VdbTreeFormat& iFormat, const std::function<void()>& iBetween)
{
    Source source(ioStream, iLength);
    ChunkBatch batch(source.Left());
    auto between = [&] {
        source.Sync();
        iBetween();
        source.Resync();
    };
    using namespace openvdb;
    return Walk<FloatGrid>(source, batch, iGridType, iFormat, between) ||
           Walk<DoubleGrid>(source, batch, iGridType, iFormat, between) ||
           Walk<Int32Grid>(source, batch, iGridType, iFormat, between) ||
           Walk<Int64Grid>(source, batch, iGridType, iFormat, between) ||
           Walk<Vec3IGrid>(source, batch, iGridType, iFormat, between) ||
           Walk<Vec3SGrid>(source, batch, iGridType, iFormat, between) ||
           Walk<Vec3DGrid>(source, batch, iGridType, iFormat, between) ||
           Walk<BoolGrid>(source, batch, iGridType, iFormat, between) ||
           Walk<MaskGrid>(source, batch, iGridType, iFormat, between) ||
           Walk<tools::PointIndexGrid>(source, batch, iGridType, iFormat, between);
}
