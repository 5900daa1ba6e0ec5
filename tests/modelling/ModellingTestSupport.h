// Helpers shared by the modelling tests: counted handles, models around
// grids, level-set spheres and a scratch folder for files written at test time.
#pragma once

#include "framework/VolumeModelImpl.h"
#include "support/ModelWithoutImpl.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

/// Releases the one reference it was given.
template <typename T>
class Ref {
public:
    explicit Ref(T* iP) : mP(iP) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref()
    {
        if (mP) mP->Release();
    }
    /// Releases the held object and takes over iP's reference.
    void reset(T* iP)
    {
        if (mP) mP->Release();
        mP = iP;
    }
    T* get() const { return mP; }
    T* operator->() const { return mP; }
    T& operator*() const { return *mP; }

private:
    T* mP;
};

inline Ref<ZelVolumeModel> MakeModel(openvdb::GridBase::Ptr iGrid)
{
    return Ref<ZelVolumeModel>(new ZelVolumeModelImpl(std::move(iGrid)));
}

inline openvdb::FloatGrid::Ptr Sphere(float iRadius, const openvdb::Vec3f& iCenter, float iVoxelSize)
{
    return openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(iRadius, iCenter, iVoxelSize);
}

/// The float grid of a model (the test fails when there is none).
inline openvdb::FloatGrid::Ptr FloatGridOf(const ZelVolumeModel* iModel)
{
    if (!iModel || !iModel->GetImpl()) return nullptr;
    return openvdb::gridPtrCast<openvdb::FloatGrid>(iModel->GetImpl()->GetGrid());
}

/// Value of a grid at a world position (nearest voxel).
inline float ValueAt(const openvdb::FloatGrid& iGrid, const openvdb::Vec3d& iWorld)
{
    return iGrid.tree().getValue(iGrid.transform().worldToIndexNodeCentered(iWorld));
}

/// A fresh folder per test, removed with its contents afterwards.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vm_modelling_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mFolder = pattern;
    }
    void TearDown() override
    {
        if (!mFolder.empty()) std::system(("rm -rf '" + mFolder + "'").c_str());
    }
    std::string Path(const std::string& iName) const { return mFolder + "/" + iName; }
    static void WriteFile(const std::string& iPath, const std::string& iBytes)
    {
        std::ofstream file(iPath, std::ios::binary | std::ios::trunc);
        file.write(iBytes.data(), static_cast<std::streamsize>(iBytes.size()));
    }
    static std::string ReadFile(const std::string& iPath)
    {
        std::ifstream file(iPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    std::string mFolder;
};
