#include <volumemodeler/VolumeFiles.h>

#include "ModellingTestSupport.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tbb/global_control.h>

#include <functional>
#include <new>
#include <string>

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kCannotDrop = 77;

// Where a test needs a user the file-permission checks apply to: the process
// itself when it is no root; otherwise a child process that drops to the
// unprivileged user and group 65534. Returns iBody's exit code, kCannotDrop
// when the child could not drop its privileges.
int RunUnprivileged(const std::function<int()>& iBody)
{
    if (geteuid() != 0) return iBody();
    // oneTBB's worker threads do not survive a fork: a child that runs a
    // parallel loop (the export does) could wait forever for tasks handed to
    // workers it does not have. The workers end first; the scheduler starts
    // afresh at the next parallel loop, in the child and here.
    {
        tbb::task_scheduler_handle handle{tbb::attach{}};
        if (!tbb::finalize(handle, std::nothrow)) return kCannotDrop;
    }
    const pid_t pid = fork();
    if (pid < 0) return kCannotDrop;
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(kCannotDrop);
        _exit(iBody());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class VolumeExportTarget : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // The unprivileged user must reach the folders made inside.
        ASSERT_EQ(chmod(mFolder.c_str(), 0755), 0);
        mModel.reset(new ZelVolumeModelImpl(Sphere(1.0f, openvdb::Vec3f(0), 0.1f)));
    }
    void TearDown() override
    {
        // Let the scratch folder be removed when a case made it read-only.
        std::system(("chmod -R u+w '" + mFolder + "' 2>/dev/null").c_str());
        TempFolderTest::TearDown();
    }

    HRESULT Export(const std::string& iPath) const
    {
        Ref<ZelVolumeExport> op(ZelVolumeExport::Create(mModel.get(), ZelUnicodeString(iPath)));
        return op->Run();
    }

    // The active voxel count of the file's grid; -1 when it does not import.
    static long long ImportedVoxels(const std::string& iPath)
    {
        Ref<ZelVolumeImport> op(ZelVolumeImport::Create(ZelUnicodeString(iPath)));
        if (op->Run() != S_OK) return -1;
        const openvdb::FloatGrid::Ptr grid = FloatGridOf(op->GetResult());
        return grid ? static_cast<long long>(grid->activeVoxelCount()) : -1;
    }

    long long ExportedVoxels() const { return static_cast<long long>(FloatGridOf(mModel.get())->activeVoxelCount()); }

    // Hands a file or folder to the unprivileged user when the test runs as
    // root, so that the permission checks apply to it.
    static void GiveAway(const std::string& iPath)
    {
        if (geteuid() == 0) {
            ASSERT_EQ(lchown(iPath.c_str(), kNobody, kNobody), 0);
        }
    }

    Ref<ZelVolumeModel> mModel{nullptr};
};

} // namespace

// The permissions that count are those of writing into the target: a
// protected file stays, a file in a read-only folder is written.
TEST_F(VolumeExportTarget, PermissionsAreThoseOfWritingIntoTheTarget)
{
    // A read-only file in a folder the user may write: refused, kept.
    {
        const std::string folder = Path("open"), file = folder + "/ro.vdb";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        WriteFile(file, "previous");
        ASSERT_EQ(chmod(file.c_str(), 0444), 0);
        GiveAway(folder);
        GiveAway(file);
        const int code = RunUnprivileged([&] { return Export(file) == E_FAIL ? 0 : 1; });
        if (code == kCannotDrop) GTEST_SKIP() << "cannot run as an unprivileged user";
        EXPECT_EQ(code, 0) << "read-only file: E_FAIL";
        EXPECT_EQ(ReadFile(file), "previous") << "read-only file: kept";
    }
    // A writable file in a folder the user may not write: written.
    {
        const std::string folder = Path("locked"), file = folder + "/w.vdb";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        WriteFile(file, "previous");
        GiveAway(file);
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        GiveAway(folder);
        EXPECT_EQ(RunUnprivileged([&] { return Export(file) == S_OK ? 0 : 1; }), 0) << "read-only folder";
        EXPECT_EQ(ImportedVoxels(file), ExportedVoxels()) << "read-only folder";
    }
}

// Links are written through, and a long name is no obstacle.
TEST_F(VolumeExportTarget, LinksAndLongNamesAreWrittenThrough)
{
    // A second hard link sees the new data.
    {
        const std::string file = Path("a.vdb"), other = Path("b.vdb");
        WriteFile(file, "previous");
        ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
        EXPECT_EQ(Export(file), S_OK);
        EXPECT_EQ(ImportedVoxels(other), ExportedVoxels()) << "hard link";
    }
    // A dangling symbolic link stays a link; its target is created.
    {
        const std::string linkPath = Path("link.vdb"), target = Path("target.vdb");
        ASSERT_EQ(symlink(target.c_str(), linkPath.c_str()), 0);
        EXPECT_EQ(Export(linkPath), S_OK);
        struct stat info;
        ASSERT_EQ(lstat(linkPath.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "dangling link replaced";
        EXPECT_EQ(ImportedVoxels(target), ExportedVoxels()) << "dangling link's target";
    }
    // A name of 250 bytes, new and then replaced.
    {
        const std::string file = Path(std::string(246, 'n') + ".vdb");
        EXPECT_EQ(Export(file), S_OK) << "long name, new file";
        EXPECT_EQ(Export(file), S_OK) << "long name, existing file";
        EXPECT_EQ(ImportedVoxels(file), ExportedVoxels()) << "long name";
    }
}

TEST_F(VolumeExportTarget, AFileOfAnotherOwnerKeepsItsOwner)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a file that another user owns";
    const std::string file = Path("theirs.vdb");
    WriteFile(file, "previous");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    GiveAway(file);
    EXPECT_EQ(Export(file), S_OK);
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNobody);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ImportedVoxels(file), ExportedVoxels());
}
