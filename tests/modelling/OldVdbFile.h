// VDB files of older format versions, which OpenVDB 10 still reads but no
// longer writes, built byte by byte: one empty float grid named "grid" of
// class level set, background 1.5 and voxel size 0.5, and one file metadata
// entry "note". The layout follows the version: the library version from 211,
// the grid-offsets flag from 212, the instance parent and the transform ahead
// of the tree from 216, the unique id as text from 218, the transform as a
// map from 219, a file-wide compression flag in 220 and 221, per-grid
// compression flags from 222. MakeOldVdbTree gives a tree with voxels to put
// in such a file in place of the empty one.
#pragma once

#include <openvdb/io/Compression.h>
#include <openvdb/math/Transform.h>
#include <openvdb/openvdb.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

struct OldVdbFile {
    std::string bytes;
    // Offsets of the length words of the file metadata's first name, the
    // grid metadata's first name, and the transform's type name.
    std::size_t fileMetaName = 0, gridMetaName = 0, transformType = 0;
};

// A float tree as the format version stores it: its topology, and its voxel
// buffers (files before version 216 store the transform between the two).
struct OldVdbTree {
    std::string topology, buffers;
};

// The unique id the files get unless told otherwise.
inline const std::string kOldVdbUuid = "0123abcd-4567-89ab-cdef-0123456789ab";

// iVersion as one number, or (iThreeNumbers) as major, minor and patch, as
// files before version 211 store it. iUuid is the unique id's text (from
// version 218). iTree replaces the empty tree; iZip sets the file-wide
// compression flag of versions 220 and 221 (the tree's chunks must agree).
inline OldVdbFile MakeOldVdbFile(std::uint32_t iVersion, bool iThreeNumbers,
                                 const std::string& iUuid = kOldVdbUuid, const OldVdbTree* iTree = nullptr,
                                 bool iZip = false)
{
    OldVdbFile f;
    std::string& b = f.bytes;
    auto put = [&](auto iValue) { b.append(reinterpret_cast<const char*>(&iValue), sizeof iValue); };
    auto text = [&](const std::string& iText) {
        put(std::uint32_t(iText.size()));
        b += iText;
    };
    put(std::int64_t(openvdb::OPENVDB_MAGIC));
    if (iThreeNumbers) {
        put(std::uint32_t(iVersion / 100));
        put(std::uint32_t(iVersion / 10 % 10));
        put(std::uint32_t(iVersion % 10));
    } else {
        put(iVersion);
    }
    if (iVersion >= 211) {
        put(std::uint32_t(2));
        put(std::uint32_t(0));
    }
    if (iVersion >= 212) put('\0');
    if (iVersion >= 220 && iVersion < 222) put(char(iZip));
    if (iVersion >= 218)
        b += iUuid;
    else
        b += std::string(16, 'Z');
    put(std::uint32_t(1));
    f.fileMetaName = b.size();
    text("note");
    text("string");
    text("old file");
    put(std::int32_t(1));
    text("grid");
    text("Tree_float_5_4_3");
    if (iVersion >= 216) text("");
    for (int i = 0; i < 3; ++i) put(std::int64_t(0));
    if (iVersion >= 222) put(std::uint32_t(0));
    put(std::uint32_t(1));
    f.gridMetaName = b.size();
    text("class");
    text("string");
    text("level set");
    auto transform = [&] {
        f.transformType = b.size();
        if (iVersion >= 219) {
            std::ostringstream out(std::ios::binary);
            openvdb::math::Transform::createLinearTransform(0.5)->write(out);
            b += out.str();
            return;
        }
        // The old linear transform: an index range, then local to world,
        // world to local, voxel to local and local to voxel.
        text("LinearTransform");
        for (int i = 0; i < 6; ++i) put(std::int32_t(0));
        const openvdb::Mat4d identity = openvdb::Mat4d::identity();
        openvdb::Mat4d scale = identity;
        scale.preScale(openvdb::Vec3d(0.5));
        for (const openvdb::Mat4d& m : {identity, identity, scale, identity})
            for (int i = 0; i < 16; ++i) put(m.asPointer()[i]);
    };
    if (iVersion >= 216) transform();
    if (iTree) {
        b += iTree->topology;
        if (iVersion < 216) transform();
        b += iTree->buffers;
        return f;
    }
    // The tree: one buffer, the root's background, no tiles, no children.
    put(std::int32_t(1));
    put(1.5f);
    put(std::uint32_t(0));
    put(std::uint32_t(0));
    if (iVersion < 216) transform();
    return f;
}

// A float tree of background 1.5 for files of format version iVersion (213
// to 221), its chunks of values zip compressed (iZip) or stored as they are
// (only where the file says so: files before version 220 are always read as
// zip compressed):
// an active root tile of 7 at (4096, 0, 0); a root child at the origin with
// an active tile of 3 at (0, 0, 128); in it a node with an active tile of 2
// at (0, 0, 8); in that a leaf at the origin whose voxel i (x, y, z from
// high to low bits) holds i / 4, active where i is even.
inline OldVdbTree MakeOldVdbTree(std::uint32_t iVersion, bool iZip)
{
    OldVdbTree tree;
    std::string* b = &tree.topology;
    auto put = [&](auto iValue) { b->append(reinterpret_cast<const char*>(&iValue), sizeof iValue); };
    auto coord = [&](int x, int y, int z) {
        put(std::int32_t(x));
        put(std::int32_t(y));
        put(std::int32_t(z));
    };
    // A mask of iBits bits with bits iOn set.
    auto mask = [&](std::size_t iBits, const std::vector<std::size_t>& iOn) {
        std::string bits(iBits / 8, '\0');
        for (std::size_t i : iOn) bits[i / 8] = char(bits[i / 8] | (1 << (i % 8)));
        *b += bits;
    };
    // Values as the reader reads them from version 214: one chunk, zip
    // compressed or stored as it is.
    auto chunk = [&](const std::vector<float>& iValues) {
        const char* data = reinterpret_cast<const char*>(iValues.data());
        const std::size_t bytes = iValues.size() * sizeof(float);
        if (iZip) {
            std::ostringstream out(std::ios::binary);
            openvdb::io::zipToStream(out, data, bytes);
            *b += out.str();
        } else {
            b->append(data, bytes);
        }
    };
    // An internal node of 2^(3 * iLog2) entries: a child at entry 0 (whose
    // topology iChild writes) and an active tile of iTile at entry 1.
    auto internal = [&](int iLog2, float iTile, auto&& iChild) {
        const std::size_t entries = std::size_t(1) << (3 * iLog2);
        mask(entries, {0});
        mask(entries, {1});
        if (iVersion < 214) {
            // Each entry in turn: the child's topology or the tile's value.
            iChild();
            put(iTile);
            for (std::size_t i = 2; i < entries; ++i) put(1.5f);
            return;
        }
        // The tiles' values (every entry but the child's), then the child.
        std::vector<float> tiles(entries - 1, 1.5f);
        tiles[0] = iTile;
        chunk(tiles);
        iChild();
    };
    std::vector<std::size_t> even;
    for (std::size_t i = 0; i < 512; i += 2) even.push_back(i);
    put(std::int32_t(1)); // buffer count
    put(1.5f);
    put(std::uint32_t(1));
    put(std::uint32_t(1));
    coord(4096, 0, 0);
    put(7.0f);
    put(char(1));
    coord(0, 0, 0);
    internal(5, 3.0f, [&] { internal(4, 2.0f, [&] { mask(512, even); }); });
    // The leaf's buffer: its value mask, origin and buffer count (before
    // version 222), then its values.
    b = &tree.buffers;
    mask(512, even);
    coord(0, 0, 0);
    put(std::int8_t(1));
    std::vector<float> values(512);
    for (std::size_t i = 0; i < 512; ++i) values[i] = float(i) / 4;
    chunk(values);
    return tree;
}
