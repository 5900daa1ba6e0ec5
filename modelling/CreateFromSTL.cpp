#include <volumemodeler/CreateFromSTL.h>

#include "framework/VolumeModelImpl.h"
#include "modelling/WorkBudget.h"
#include "modelling/mesh/MeshBuffers.h"

#include <openvdb/tools/MeshToVolume.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr float kHalfWidth = 3.0f;
constexpr std::int64_t kHeaderBytes = 84;
constexpr std::int64_t kFacetBytes = 50;

// Little-endian 32-bit words, whatever the byte order of the machine.
std::uint32_t ReadWord(const unsigned char* iBytes)
{
    return std::uint32_t(iBytes[0]) | std::uint32_t(iBytes[1]) << 8 | std::uint32_t(iBytes[2]) << 16 |
           std::uint32_t(iBytes[3]) << 24;
}

float ReadFloat(const unsigned char* iBytes)
{
    const std::uint32_t word = ReadWord(iBytes);
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

// Length of the open file in bytes, or -1 when it is not a regular file.
std::int64_t FileLength(std::FILE* iFile)
{
    struct stat info;
    if (fstat(fileno(iFile), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

// Reads the facets into oPoints and oTriangles; false when the stream ends
// before its facet count is read or the count is unusable. For a regular file
// the count is checked against the file's length before anything is
// allocated, so a damaged header or a text file cannot ask for gigabytes; a
// pipe or device is read facet by facet into storage that grows with what
// actually arrives.
bool ReadFacets(std::FILE* iFile, std::vector<openvdb::Vec3s>& oPoints, std::vector<openvdb::Vec3I>& oTriangles)
{
    unsigned char header[kHeaderBytes];
    if (std::fread(header, 1, sizeof header, iFile) != sizeof header) return false;
    const std::int64_t count = static_cast<std::int32_t>(ReadWord(header + 80));
    if (count < 0) return false;
    // Triangle indices run up to 3n - 1 and must fit 32 unsigned bits.
    if (3 * count - 1 > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return false;
    const std::int64_t length = FileLength(iFile);
    if (length >= 0) {
        if (length < kHeaderBytes + kFacetBytes * count) return false;
        oPoints.reserve(static_cast<std::size_t>(3 * count));
        oTriangles.reserve(static_cast<std::size_t>(count));
    }

    for (std::int64_t i = 0; i < count; ++i) {
        unsigned char normal[12], vertices[36], attribute[2];
        if (std::fread(normal, 1, sizeof normal, iFile) != sizeof normal ||
            std::fread(vertices, 1, sizeof vertices, iFile) != sizeof vertices ||
            std::fread(attribute, 1, sizeof attribute, iFile) != sizeof attribute)
            return false;
        for (int v = 0; v < 3; ++v) {
            const unsigned char* xyz = vertices + 12 * v;
            oPoints.emplace_back(ReadFloat(xyz), ReadFloat(xyz + 4), ReadFloat(xyz + 8));
        }
        const auto first = static_cast<std::uint32_t>(3 * i);
        oTriangles.emplace_back(first, first + 1, first + 2);
    }
    return true;
}

// The voxel size for about iResolution voxels along the diagonal of a cube of
// the points' bounding box, computed in float as the format's users expect.
double DeriveVoxelSize(const std::vector<openvdb::Vec3s>& iPoints, int iResolution)
{
    openvdb::Vec3s lo = iPoints.front(), hi = iPoints.front();
    for (const openvdb::Vec3s& p : iPoints) {
        for (int axis = 0; axis < 3; ++axis) {
            if (p[axis] < lo[axis]) lo[axis] = p[axis];
            if (p[axis] > hi[axis]) hi[axis] = p[axis];
        }
    }
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    const float d2 = (dy * dy + dx * dx) + dz * dz;
    const float diagonal = static_cast<float>(std::sqrt(static_cast<double>(d2)));
    const float denominator = static_cast<float>(iResolution * 1.73205080757);
    const float voxelSize = diagonal / denominator;
    return static_cast<double>(voxelSize);
}

class ZelVolumeCreateFromSTLImpl final : public ZelVolumeCreateFromSTL {
public:
    explicit ZelVolumeCreateFromSTLImpl(const ZelUnicodeString& iPath)
        : mFile(std::fopen(iPath.CastToCharPtr(), "rb"))
    {
    }

    ~ZelVolumeCreateFromSTLImpl() override
    {
        CloseFile();
        if (mResult) mResult->Release();
    }

    void SetResolution(int iResolution) override { mResolution = iResolution; }
    ZelVolumeModel* GetResult() const override { return mResult; }

protected:
    void RunImpl() override
    {
        if (mResult) return;
        if (!mFile) {
            CheckHResult(E_FAIL);
            return;
        }
        bool read = false;
        try {
            read = ReadFacets(mFile, mPoints, mTriangles);
        } catch (...) {
            CloseFile();
            throw;
        }
        CloseFile();
        if (!read) {
            CheckHResult(E_FAIL);
            return;
        }

        openvdb::FloatGrid::Ptr grid;
        if (mTriangles.empty()) {
            // What OpenVDB's conversion gives for no points.
            grid = openvdb::FloatGrid::create(kHalfWidth);
        } else {
            mVoxelSize = DeriveVoxelSize(mPoints, mResolution);
            if (!std::isfinite(mVoxelSize) || mVoxelSize == 0.0) {
                CheckHResult(E_FAIL);
                return;
            }
            const openvdb::math::Transform::Ptr transform =
                openvdb::math::Transform::createLinearTransform(mVoxelSize);
            RequirePointsInIndexRange(mPoints, mTriangles, *transform, kHalfWidth);
            const BudgetReservation hold(MeshConversionBytes(mPoints, mTriangles, mVoxelSize, kHalfWidth, false));
            grid = openvdb::tools::meshToLevelSet<openvdb::FloatGrid>(*transform, mPoints, mTriangles, kHalfWidth);
        }
        mResult = new ZelVolumeModelImpl(grid);
    }

private:
    void CloseFile()
    {
        if (mFile) std::fclose(mFile);
        mFile = nullptr;
    }

    ZelVolumeModel* mResult = nullptr;
    double mVoxelSize = -1.0;
    std::FILE* mFile;
    std::vector<openvdb::Vec3s> mPoints;
    std::vector<openvdb::Vec3I> mTriangles;
    std::int32_t mResolution = -1;
};

} // namespace

ZelVolumeCreateFromSTL* ZelVolumeCreateFromSTL::Create(const ZelUnicodeString& iPath)
{
    return new ZelVolumeCreateFromSTLImpl(iPath);
}

ZelVolumeCreateFromSTL::ZelVolumeCreateFromSTL() = default;
ZelVolumeCreateFromSTL::ZelVolumeCreateFromSTL(const ZelVolumeCreateFromSTL& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeCreateFromSTL::ZelVolumeCreateFromSTL(ZelVolumeCreateFromSTL&& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeCreateFromSTL::~ZelVolumeCreateFromSTL() = default;
