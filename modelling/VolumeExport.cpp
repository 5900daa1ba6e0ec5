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

// Writes the grids to an output stream opened on iPath for writing (created,
// or an existing file truncated, through a symbolic link if iPath is one);
// true when every byte reached the file, including those flushed at close.
bool WriteGrids(const std::string& iPath, const openvdb::GridCPtrVec& iGrids)
{
    std::ofstream file(iPath, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file) return false;
    openvdb::io::Stream(file).write(iGrids, openvdb::MetaMap());
    file.flush();
    if (file.fail()) return false;
    file.close();
    return !file.fail();
}

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& iPath)
{
    const std::string::size_type slash = iPath.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return iPath.substr(0, slash);
}

// A new, empty file beside iTarget that no one else uses, whose name fits the
// folder's name limit; its descriptor, and -1 on failure.
int CreateTemporaryFile(const std::string& iTarget, std::string& oName)
{
    static std::atomic<unsigned> counter{0};
    const std::string folder = FolderOf(iTarget);
    const std::string::size_type slash = iTarget.rfind('/');
    const std::string base = slash == std::string::npos ? iTarget : iTarget.substr(slash + 1);
    const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string suffix = ".tmp" + std::to_string(getpid()) + "." + std::to_string(counter++);
        if (nameMax < 0 || base.size() + suffix.size() > static_cast<std::size_t>(nameMax) ||
            iTarget.size() + suffix.size() >= PATH_MAX)
            return -1;
        oName = iTarget + suffix;
        // Created with the usual permissions (the process's umask applies),
        // as opening the target would create it.
        const int fd = open(oName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Whether replacing iPath by renaming a new file over it would give the same
// outcome as writing into it: the path names nothing, or a regular file with
// one link that the process's user owns and may write, in a folder the
// process may write. Everything else (symbolic links, a second hard link, a
// file of another owner, a read-only file or folder, devices and pipes) is
// written in place.
bool CanReplaceByRename(const std::string& iPath, struct stat& oExisting, bool& oExists)
{
    // A path without a file name is left to the open, which refuses it.
    if (iPath.empty() || iPath.back() == '/') return false;
    oExists = lstat(iPath.c_str(), &oExisting) == 0;
    if (!oExists && errno != ENOENT) return false;
    if (access(FolderOf(iPath).c_str(), W_OK) != 0) return false;
    if (!oExists) return true;
    return S_ISREG(oExisting.st_mode) && oExisting.st_nlink == 1 && oExisting.st_uid == geteuid() &&
           access(iPath.c_str(), W_OK) == 0;
}

// Writes the grids to iPath with the outcome of opening it for writing, and
// where that cannot be told apart, through a complete temporary file renamed
// over it, so that a failed write keeps the previous file.
bool WriteGridsSafely(const std::string& iPath, const openvdb::GridCPtrVec& iGrids)
{
    struct stat existing;
    bool exists = false;
    if (!CanReplaceByRename(iPath, existing, exists)) return WriteGrids(iPath, iGrids);

    std::string temporary;
    const int fd = CreateTemporaryFile(iPath, temporary);
    if (fd < 0) return WriteGrids(iPath, iGrids);
    // The replacement keeps the existing file's mode and group; where the
    // group cannot be kept, the file is written in place instead.
    bool same = true;
    if (exists) {
        struct stat created;
        same = fchmod(fd, existing.st_mode & 07777) == 0 && fstat(fd, &created) == 0 &&
               (created.st_gid == existing.st_gid || fchown(fd, static_cast<uid_t>(-1), existing.st_gid) == 0);
    }
    close(fd);
    if (!same) {
        std::remove(temporary.c_str());
        return WriteGrids(iPath, iGrids);
    }
    bool written = false;
    try {
        written = WriteGrids(temporary, iGrids) && std::rename(temporary.c_str(), iPath.c_str()) == 0;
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
