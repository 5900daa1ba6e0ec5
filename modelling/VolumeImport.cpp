#include <volumemodeler/VolumeFiles.h>

#include "framework/VolumeModelImpl.h"

#include <openvdb/io/Stream.h>
#include <openvdb/openvdb.h>

#include <fstream>
#include <string>

namespace {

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
