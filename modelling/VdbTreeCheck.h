// Checks a grid's tree in a VDB stream before OpenVDB's reader reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>

/// How a grid's tree is stored: the file's format version, the compression
/// flags the reader applies to the grid (OpenVDB's io::COMPRESS_* bits) and
/// whether its floating-point values are saved as half floats.
struct VdbTreeFormat {
    std::uint32_t version = 0;
    std::uint32_t compression = 0;
    bool half = false;
};

/// Walks the tree that starts at the stream's position the way OpenVDB 10's
/// reader reads a tree of grid type iGridType (a type name as the grid
/// descriptor gives it, without the half-float suffix), reading, seeking and
/// verifying only: it allocates nothing by a size the file gives beyond the
/// bytes the file holds. iBetween runs between the topology and the voxel
/// buffers, at the stream position where it finds them (files before format
/// version 216 store the transform there); it reads past what lies there.
///
/// Refuses (std::runtime_error) a tree whose counts, masks or chunks the file
/// cannot hold, a bool stored as a byte other than 0 and 1, a per-node
/// compression byte the reader does not know, two root entries at one
/// origin, a leaf whose stored origin is not the one its parent gives it, an
/// uncompressed chunk of another size than the reader asks for, a point
/// index leaf's index count larger than the file, a blosc
/// chunk whose header disagrees with the chunk or that blosc refuses, and a
/// zip chunk that does not inflate to exactly the expected size with its
/// checksum intact. A short read throws from the stream (its exceptions are
/// on). Leaves the stream at the end of the tree and returns true; returns
/// false, the stream where it was, for a grid type it does not know (point
/// data grids and types the host registers).
bool CheckVdbTree(std::istream& ioStream, std::uint64_t iLength, const std::string& iGridType,
                  const VdbTreeFormat& iFormat, const std::function<void()>& iBetween);
