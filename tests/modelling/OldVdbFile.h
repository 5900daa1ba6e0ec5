// VDB files of older format versions, which OpenVDB 10 still reads but no
// longer writes, built byte by byte: one empty float grid named "grid" of
// class level set, background 1.5 and voxel size 0.5, and one file metadata
// entry "note". The layout follows the version: the library version from 211,
// the grid-offsets flag from 212, the instance parent and the transform ahead
// of the tree from 216, the unique id as text from 218, the transform as a
// map from 219, a file-wide compression flag in 220 and 221, per-grid
// compression flags from 222.
#pragma once

#include <openvdb/math/Transform.h>
#include <openvdb/openvdb.h>

#include <cstdint>
#include <sstream>
#include <string>

struct OldVdbFile {
    std::string bytes;
    // Offsets of the length words of the file metadata's first name, the
    // grid metadata's first name, and the transform's type name.
    std::size_t fileMetaName = 0, gridMetaName = 0, transformType = 0;
};

// The unique id the files get unless told otherwise.
inline const std::string kOldVdbUuid = "0123abcd-4567-89ab-cdef-0123456789ab";

// iVersion as one number, or (iThreeNumbers) as major, minor and patch, as
// files before version 211 store it. iUuid is the unique id's text (from
// version 218).
inline OldVdbFile MakeOldVdbFile(std::uint32_t iVersion, bool iThreeNumbers,
                                 const std::string& iUuid = kOldVdbUuid)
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
    if (iVersion >= 220 && iVersion < 222) put('\0');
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
    // The tree: one buffer, the root's background, no tiles, no children.
    put(std::int32_t(1));
    put(1.5f);
    put(std::uint32_t(0));
    put(std::uint32_t(0));
    if (iVersion < 216) transform();
    return f;
}
