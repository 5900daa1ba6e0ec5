/*
 * Checks that a volume model survives being written to a VDB file and read back, and that failures
 * do no damage. Models are built in memory, exported through the fixture's helper into a scratch
 * folder, and imported by an operator whose result is compared with the source grid. Tests that
 * need several grids, damaged data or older layouts build the bytes themselves and put them at the
 * import path. An import operator can run more than once: it reads its path again, replaces its
 * result on success and must keep the old one on failure.
 */
#include <volumemodeler/VolumeFiles.h>

#include "ModellingTestSupport.h"
#include "OldVdbFile.h"

#include <openvdb/io/Stream.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

namespace {

class VolumeFiles : public TempFolderTest {
protected:
    // Create has to yield an operator even for a null iModel, because Run is called on it
    // unchecked; the failed-export test relies on this and expects the error from Run.
    HRESULT Export(const ZelVolumeModel* iModel, const std::string& iPath)
    {
        Ref<ZelVolumeExport> op(ZelVolumeExport::Create(iModel, ZelUnicodeString(iPath)));
        return op->Run();
    }

    // The grids as OpenVDB writes them, for damaging by hand.
    static std::string VdbBytes(const openvdb::GridCPtrVec& iGrids)
    {
        std::ostringstream out(std::ios::binary);
        // The order of iGrids is the order in the stream, which the tests about the first grid
        // depend on.
        openvdb::io::Stream(out).write(iGrids);
        return out.str();
    }
};

} // namespace

TEST_F(VolumeFiles, RoundTripKeepsTheLevelSet)
{
    openvdb::FloatGrid::Ptr sphere = Sphere(1.0f, openvdb::Vec3f(0.5f, 0, 0), 0.1f);
    Ref<ZelVolumeModel> model = MakeModel(sphere);
    // Declared outside the block so that the operator outlives the path string it was created
    // from.
    Ref<ZelVolumeImport> import(nullptr);
    {
        // The operators copy the path: the caller's string may go.
        ZelUnicodeString path(Path("sphere.vdb"));
        ASSERT_EQ(Export(model.get(), path.ConvertToChar()), S_OK);
        import.reset(ZelVolumeImport::Create(path));
    }
    ASSERT_EQ(import->Run(), S_OK);
    const openvdb::FloatGrid::Ptr read = FloatGridOf(import->GetResult());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getGridClass(), openvdb::GRID_LEVEL_SET);
    EXPECT_EQ(read->background(), sphere->background());
    EXPECT_EQ(read->transform(), sphere->transform());
    EXPECT_EQ(read->activeVoxelCount(), sphere->activeVoxelCount());
    // Values are compared exactly, without a tolerance, and the first differing voxel ends the
    // test. Only active voxels of the source are visited; the equal active counts above rule out
    // extra ones in the file.
    for (auto it = sphere->cbeginValueOn(); it; ++it) ASSERT_EQ(read->tree().getValue(it.getCoord()), *it);

    // A second import replaces the result by a new model.
    ZelVolumeModel* first = import->GetResult();
    // This reference is the one that keep takes over and releases. It holds the first model alive
    // through the second Run, so the new model cannot reuse its address and make the pointer
    // comparison meaningless. Once the operator has let go of the model, keep's reference is the
    // only one left, hence the count of 1.
    first->AddRef();
    Ref<ZelVolumeModel> keep(first);
    ASSERT_EQ(import->Run(), S_OK);
    EXPECT_NE(import->GetResult(), first);
    EXPECT_EQ(first->GetRefCount(), 1);
}

TEST_F(VolumeFiles, SecondExportReplacesTheFile)
{
    Ref<ZelVolumeModel> small = MakeModel(Sphere(0.5f, openvdb::Vec3f(0), 0.1f));
    Ref<ZelVolumeModel> large = MakeModel(Sphere(2.0f, openvdb::Vec3f(0), 0.1f));
    // The large model goes first, so the second export has to replace a longer file by a shorter
    // one, and the voxel count shows which of the two was read.
    ASSERT_EQ(Export(large.get(), Path("v.vdb")), S_OK);
    ASSERT_EQ(Export(small.get(), Path("v.vdb")), S_OK);
    Ref<ZelVolumeImport> import(ZelVolumeImport::Create(ZelUnicodeString(Path("v.vdb"))));
    ASSERT_EQ(import->Run(), S_OK);
    EXPECT_EQ(FloatGridOf(import->GetResult())->activeVoxelCount(), FloatGridOf(small.get())->activeVoxelCount());
    // No temporary file is left beside it.
    EXPECT_EQ(std::system(("test $(ls '" + mFolder + "' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(VolumeFiles, ModelWithoutFloatGridWritesAFileWithoutGrids)
{
    Ref<ZelVolumeModel> mask = MakeModel(openvdb::BoolGrid::create(false));
    EXPECT_EQ(Export(mask.get(), Path("mask.vdb")), S_OK);
    Ref<ZelVolumeImport> import(ZelVolumeImport::Create(ZelUnicodeString(Path("mask.vdb"))));
    // A file without any grid is an import failure, unlike a file whose first grid is of another
    // type, which imports with S_OK.
    EXPECT_EQ(import->Run(), E_FAIL);
    EXPECT_EQ(import->GetResult(), nullptr);
}

TEST_F(VolumeFiles, FailedExportsLeaveTheExistingFile)
{
    WriteFile(Path("keep.vdb"), "previous contents");
    ModelWithoutImpl noImpl;
    EXPECT_EQ(Export(nullptr, Path("keep.vdb")), E_FAIL);
    EXPECT_EQ(Export(&noImpl, Path("keep.vdb")), E_FAIL);
    EXPECT_EQ(ReadFile(Path("keep.vdb")), "previous contents");

    // A write cut short by the file-size limit, like a full disk.
    Ref<ZelVolumeModel> large = MakeModel(Sphere(2.0f, openvdb::Vec3f(0), 0.05f));
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft limit again afterwards without privileges.
    limited.rlim_cur = 4096;
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the export can report.
    void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const HRESULT hr = Export(large.get(), Path("keep.vdb"));
    // The limit and the handler apply to the whole process, so both are restored before the
    // checks, which may end or fail the test, and before later tests write files.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(ReadFile(Path("keep.vdb")), "previous contents");
    EXPECT_EQ(std::system(("test $(ls '" + mFolder + "' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(VolumeFiles, UnwritablePathsFail)
{
    Ref<ZelVolumeModel> model = MakeModel(Sphere(1.0f, openvdb::Vec3f(0), 0.1f));
    EXPECT_EQ(Export(model.get(), Path("missing/folder/v.vdb")), E_FAIL);
    // A full device fails at flush or close, and is still the device after.
    EXPECT_EQ(Export(model.get(), "/dev/full"), E_FAIL);
    // Run with enough rights, an export that deletes its failed output or renames a new file over
    // the target would remove the device node; the file type shows that it did neither.
    struct stat info;
    ASSERT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST_F(VolumeFiles, FirstGridDecidesWhatTheModelHolds)
{
    openvdb::BoolGrid::Ptr mask = openvdb::BoolGrid::create(false);
    mask->tree().setValue(openvdb::Coord(1, 2, 3), true);
    // The mask must come first: the float grid behind it would be importable, so a null grid below
    // proves that the import does not search on for one.
    WriteFile(Path("mixed.vdb"), VdbBytes({mask, Sphere(1.0f, openvdb::Vec3f(0), 0.1f)}));
    Ref<ZelVolumeImport> import(ZelVolumeImport::Create(ZelUnicodeString(Path("mixed.vdb"))));
    ASSERT_EQ(import->Run(), S_OK);
    ASSERT_NE(import->GetResult(), nullptr);
    EXPECT_EQ(import->GetResult()->GetImpl()->GetGrid(), nullptr);
}

TEST_F(VolumeFiles, FilesOfSeveralGridsImportTheFirst)
{
    // A level set, a second grid sharing its tree (written as an instance)
    // and a vector grid.
    openvdb::FloatGrid::Ptr sphere = Sphere(1.0f, openvdb::Vec3f(0), 0.1f);
    sphere->setName("sphere");
    // copyGrid copies the grid's metadata and transform but shares the tree, which is what makes
    // the writer store an instance.
    openvdb::GridBase::Ptr shared = sphere->copyGrid();
    shared->setName("shared");
    openvdb::Vec3SGrid::Ptr vectors = openvdb::Vec3SGrid::create();
    vectors->tree().setValue(openvdb::Coord(4, 5, 6), openvdb::Vec3s(1, 2, 3));
    WriteFile(Path("three.vdb"), VdbBytes({sphere, shared, vectors}));
    Ref<ZelVolumeImport> import(ZelVolumeImport::Create(ZelUnicodeString(Path("three.vdb"))));
    ASSERT_EQ(import->Run(), S_OK);
    ASSERT_NE(import->GetResult(), nullptr);
    const openvdb::FloatGrid::ConstPtr grid = FloatGridOf(import->GetResult());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->activeVoxelCount(), sphere->activeVoxelCount());
    EXPECT_EQ(grid->tree().leafCount(), sphere->tree().leafCount());
}

TEST_F(VolumeFiles, FilesOfOlderFormatVersionsImport)
{
    // Every layout from version 213 on, its version written as one number
    // and as three; and unique ids with white space, which OpenVDB's reader
    // skips.
    struct Case {
        std::uint32_t version;
        bool threeNumbers;
        std::string uuid;
    };
    std::vector<Case> cases;
    // The upper bound follows the OpenVDB library in use, so a newer file version is covered
    // without a change here. Each version gives two cases: 213 to 218 alone make 6 * 2 = 12.
    for (std::uint32_t version = 213; version <= openvdb::OPENVDB_FILE_VERSION; ++version)
        for (bool threeNumbers : {false, true}) cases.push_back({version, threeNumbers, kOldVdbUuid});
    cases.push_back({218, false, " 0123abcd-4567-89ab-cdef-0123456789ab"});
    cases.push_back({openvdb::OPENVDB_FILE_VERSION, false, "\n0123abcd - 4567-89ab-cdef-0123456789\tab"});
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.version) + (c.threeNumbers ? " as three numbers" : "") +
                                 (c.uuid == kOldVdbUuid ? "" : " with white space in the unique id");
        WriteFile(Path("old.vdb"), MakeOldVdbFile(c.version, c.threeNumbers, c.uuid).bytes);
        Ref<ZelVolumeImport> import(ZelVolumeImport::Create(ZelUnicodeString(Path("old.vdb"))));
        ASSERT_EQ(import->Run(), S_OK) << what;
        const openvdb::FloatGrid::ConstPtr grid = FloatGridOf(import->GetResult());
        ASSERT_NE(grid, nullptr) << what;
        // 1.5 and 0.5 are exact in binary, so equality holds without a tolerance. They must match
        // what MakeOldVdbFile writes.
        EXPECT_EQ(grid->background(), 1.5f) << what;
        EXPECT_EQ(grid->voxelSize(), openvdb::Vec3d(0.5)) << what;
        EXPECT_EQ(grid->getGridClass(), openvdb::GRID_LEVEL_SET) << what;
    }
}

TEST_F(VolumeFiles, DamagedFilesFailAndKeepThePreviousResult)
{
    const std::string good = VdbBytes({Sphere(1.0f, openvdb::Vec3f(0), 0.05f)});
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The cuts are taken from the good file's own bytes. The product comes before the division, so
    // a size of 1005 is cut to 9045 / 10 = 904 bytes. The last case needs more than 200 bytes:
    // with fewer, the unsigned subtraction would wrap and substr would return the whole, undamaged
    // file.
    const Case cases[] = {
        {"missing", ""},
        {"not a VDB file", "solid cube\nendsolid cube\n"},
        {"cut inside the magic number", good.substr(0, 4)},
        {"cut before the grid type", good.substr(0, 64)},
        {"cut inside the voxel data", good.substr(0, good.size() * 9 / 10)},
        {"last voxel chunk cut short", good.substr(0, good.size() - 200)},
    };
    for (const Case& c : cases) {
        WriteFile(Path("v.vdb"), good);
        // Each case gets a new operator and a good file first, so that there is a result to keep
        // and no case depends on the one before.
        Ref<ZelVolumeImport> import(ZelVolumeImport::Create(ZelUnicodeString(Path("v.vdb"))));
        ASSERT_EQ(import->Run(), S_OK) << c.what;
        // Borrowed without a reference: the pointer is only compared, never followed, so it does
        // no harm if the operator has released the model.
        ZelVolumeModel* previous = import->GetResult();

        // Empty bytes stand for a file that does not exist, not for a file of length zero.
        if (c.bytes.empty()) {
            std::remove(Path("v.vdb").c_str());
        } else {
            WriteFile(Path("v.vdb"), c.bytes);
        }
        EXPECT_EQ(import->Run(), E_FAIL) << c.what;
        EXPECT_EQ(import->GetResult(), previous) << c.what;
    }
}
