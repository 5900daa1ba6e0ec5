#include <volumemodeler/VolumeFiles.h>

#include "framework/GridAccessors.h"

#include <openvdb/io/Stream.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Writes the grids to an output stream on iPath; true when every byte
// reached the file, including those flushed at close.
bool WriteGrids(const std::string& iPath, const openvdb::GridCPtrVec& iGrids)
{
    std::ofstream file(iPath, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file) return false;
    openvdb::io::Stream(file).write(iGrids, openvdb::MetaMap());
    file.close();
    return !file.fail();
}

// A new, empty file next to iTarget that no one else uses; created with the
// usual permissions (the process's umask applies). Empty string on failure.
std::string CreateTemporaryFile(const std::string& iTarget)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = iTarget + ".tmp" + std::to_string(getpid()) + "." + std::to_string(counter++);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return name;
        }
        if (errno != EEXIST) break;
    }
    return std::string();
}

// Writes the grids to iPath without ever leaving a partial file in place of
// an existing one: a regular file (or a path not there yet) is replaced by
// renaming a complete temporary file over it. Devices and pipes cannot be
// replaced that way and are written directly.
bool WriteGridsSafely(const std::string& iPath, const openvdb::GridCPtrVec& iGrids)
{
    std::string target = iPath;
    struct stat existing;
    const bool exists = stat(iPath.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) return WriteGrids(iPath, iGrids);
    if (exists) {
        // Replace the file a symbolic link points to, not the link.
        char resolved[PATH_MAX];
        if (!realpath(iPath.c_str(), resolved)) return false;
        target = resolved;
    }

    const std::string temporary = CreateTemporaryFile(target);
    if (temporary.empty()) return false;
    bool written = false;
    try {
        written = WriteGrids(temporary, iGrids);
        if (written && exists) written = chmod(temporary.c_str(), existing.st_mode & 07777) == 0;
        if (written) written = std::rename(temporary.c_str(), target.c_str()) == 0;
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
    if (!written) std::remove(temporary.c_str());
    return written;
}

class ZelVolumeExportImpl final : public ZelVolumeExport {
public:
    ZelVolumeExportImpl(const ZelVolumeModel* iModel, const ZelUnicodeString& iPath)
        : mModel(iModel), mPath(iPath.ConvertToChar())
    {
    }

protected:
    void RunImpl() override
    {
        if (!mModel) {
            CheckHResult(E_FAIL);
            return;
        }
        // An empty entry (a model without float grid) is skipped by the
        // writer: the file then holds no grid.
        openvdb::GridCPtrVec grids;
        grids.push_back(GetFloatGrid(*mModel));
        if (!WriteGridsSafely(mPath, grids)) CheckHResult(E_FAIL);
    }

private:
    const ZelVolumeModel* mModel;
    std::string mPath;
};

} // namespace

ZelVolumeExport* ZelVolumeExport::Create(const ZelVolumeModel* iModel, const ZelUnicodeString& iPath)
{
    return new ZelVolumeExportImpl(iModel, iPath);
}

ZelVolumeExport::ZelVolumeExport() = default;
ZelVolumeExport::ZelVolumeExport(const ZelVolumeExport& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeExport::ZelVolumeExport(ZelVolumeExport&& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeExport::~ZelVolumeExport() = default;
