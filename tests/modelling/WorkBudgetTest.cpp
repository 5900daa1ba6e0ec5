// The memory budget: what valid requests are estimated to need, one budget
// shared by all runs of the process, and the default read from the system.
#include "modelling/TransformFloatGrid.h"
#include "modelling/WorkBudget.h"

#include <volumemodeler/MemoryBudget.h>
#include <volumemodeler/Primitives.h>

#include "ModellingTestSupport.h"
#include "support/SampleMeshes.h"

#include <host/Math.h>

#include <openvdb/tools/LevelSetFilter.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/MeshToVolume.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t kGigabyte = std::uint64_t(1) << 30;

// Sets a budget for the test's life and restores the default after it.
class BudgetOf {
public:
    explicit BudgetOf(std::uint64_t iBytes) { SetVolumeModelerMemoryBudget(iBytes); }
    ~BudgetOf() { SetVolumeModelerMemoryBudget(0); }
};

} // namespace

// Requests that run within half of a 16 GB workstation: each estimate must
// fit a budget of 8 GB (the estimates only; nothing is built).
TEST(WorkBudget, ValidRequestsFitTheBudgetOfAWorkstation)
{
    const BudgetOf budget(8 * kGigabyte);
    struct Request {
        std::string name;
        std::function<double()> bytes;
    };
    std::vector<Request> requests = {
        {"sphere of radius 2000 voxels", [] { return SphereBytes(2000.0, 3.0); }},
        {"plane of edge 4000 voxels, axis-aligned",
         [] { return PlaneBytes(4000.0, 4000.0, openvdb::Vec3d(0, 0, 1)); }},
        {"plane of edge 4000 voxels, oblique",
         [] { return PlaneBytes(4000.0, 4000.0, openvdb::Vec3d(1, 1, 1).unit()); }},
        {"Boolean operand of radius 50 voxels resampled at a tenth of its voxel",
         [] {
             openvdb::FloatGrid::Ptr b = Sphere(50.0f, openvdb::Vec3f(0), 1.0f);
             return ResampleToMatchBytes(*b, *openvdb::math::Transform::createLinearTransform(0.1));
         }},
    };
    const std::vector<std::string> meshes = SampleMeshFiles();
    for (const std::string& path : meshes) {
        requests.push_back({path + " at resolution 1000", [path] {
                                std::vector<openvdb::Vec3s> points;
                                std::vector<openvdb::Vec3I> triangles;
                                EXPECT_TRUE(ReadStl(path, points, triangles)) << path;
                                if (points.empty()) return 0.0;
                                openvdb::Vec3s lo = points.front(), hi = lo;
                                for (const openvdb::Vec3s& p : points) {
                                    lo = openvdb::math::minComponent(lo, p);
                                    hi = openvdb::math::maxComponent(hi, p);
                                }
                                const double voxel = (hi - lo).length() / (1000.0 * std::sqrt(3.0));
                                return MeshConversionBytes(points, triangles, voxel, 3.0, false);
                            }});
    }
    for (const Request& r : requests) {
        const double bytes = r.bytes();
        EXPECT_LE(bytes, double(8 * kGigabyte)) << r.name;
        EXPECT_GT(bytes, 0.0) << r.name;
        EXPECT_NO_THROW(BudgetReservation hold(bytes)) << r.name;
    }
    if (meshes.empty()) GTEST_SKIP() << "no sample meshes in " << SampleMeshFolder();
}

// The counts the estimates rest on, against OpenVDB's own volumes: from
// above, and for the transform (whose count is the sampled boxes' cover) not
// far from above.
TEST(WorkBudget, CountsBoundTheLeavesOpenVdbBuilds)
{
    struct Case {
        const char* name;
        double estimate;
        double real;
        double most = 1.6;
    };
    openvdb::FloatGrid::Ptr sphere = Sphere(300.0f, openvdb::Vec3f(0), 1.0f);
    openvdb::FloatGrid::Ptr small = Sphere(20.0f, openvdb::Vec3f(0), 1.0f);
    const ZelMathTransformation twice(ZelMath3x3Matrix(2, 0, 0, 0, 2, 0, 0, 0, 2), ZelMathVector());
    openvdb::FloatGrid::Ptr medium = Sphere(80.0f, openvdb::Vec3f(0), 1.0f);
    openvdb::FloatGrid::Ptr scaled = TransformFloatGrid(medium, twice, 2);
    // An open tilted square of 240 voxels: a sheet whose band holds no negative
    // value, and which an outward offset turns into a slab with two faces.
    const std::vector<openvdb::Vec3s> corners = {{0, 0, 0}, {240, 0, 80}, {240, 240, 160}, {0, 240, 80}};
    const std::vector<openvdb::Vec3I> halves = {{0, 1, 2}, {0, 2, 3}};
    openvdb::FloatGrid::Ptr sheet = openvdb::tools::meshToLevelSet<openvdb::FloatGrid>(
        *openvdb::math::Transform::createLinearTransform(1.0), corners, halves, 3.0f);
    const double sheetBy12 = OffsetBandLeaves(*sheet, 12.0, 1e30);
    openvdb::tools::LevelSetFilter<openvdb::FloatGrid>(*sheet).offset(-12.0f);
    const Case cases[] = {
        {"sphere of radius 300", SphereBandLeaves(300.0, 3.0), double(sphere->tree().leafCount())},
        {"open square offset by 12 voxels", sheetBy12, double(sheet->tree().leafCount())},
        {"sphere of radius 20", SphereBandLeaves(20.0, 3.0), double(small->tree().leafCount())},
        {"sphere of radius 300 offset by 40 voxels", OffsetBandLeaves(*sphere, 40.0, 1e30),
         double(Sphere(340.0f, openvdb::Vec3f(0), 1.0f)->tree().leafCount())},
        {"sphere of radius 300 offset by -40 voxels", OffsetBandLeaves(*sphere, -40.0, 1e30),
         double(Sphere(260.0f, openvdb::Vec3f(0), 1.0f)->tree().leafCount())},
        {"sphere of radius 80 scaled by 2", TransformLeaves(*medium, IndexSpaceMap(*medium, twice), 1, 1e30),
         double(scaled->tree().leafCount()), 2.2},
    };
    // Requests that cannot run count without end: an image beyond the index
    // range, an inward offset past the whole body.
    openvdb::math::Mat4d far = openvdb::math::Mat4d::identity();
    far.setTranslation(openvdb::Vec3d(3e9, 0, 0));
    EXPECT_TRUE(std::isinf(TransformLeaves(*small, far, 1, 1e30)));
    EXPECT_EQ(OffsetBandLeaves(*sphere, -1e6, 1e30), 0.0);
    for (const Case& c : cases) {
        EXPECT_GE(c.estimate, 0.9 * c.real) << c.name;
        EXPECT_LE(c.estimate, c.most * c.real) << c.name;
    }
}

// A cube's faces at resolution 400: the leaves within the band of its
// triangles, not those of its bounding box.
TEST(WorkBudget, MeshLeavesFollowTheSurface)
{
    std::vector<openvdb::Vec3s> points;
    for (int i = 0; i < 8; ++i) points.emplace_back(i & 1 ? 4.0f : 0.0f, i & 2 ? 4.0f : 0.0f, i & 4 ? 4.0f : 0.0f);
    const std::vector<openvdb::Vec3I> triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                                   {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    const double voxel = 0.01;
    const MeshLeaves leaves = MeshBandLeaves(points, triangles, voxel, 3.0, 1e30);
    // Six faces of 50 x 50 leaves, one or two leaves thick.
    EXPECT_GE(leaves.band, 6.0 * 50 * 50);
    EXPECT_LE(leaves.band, 6.0 * 52 * 52 * 2);
    EXPECT_GE(leaves.seeds, leaves.band * 0.5);
    // A band of 1e5 voxels around it is bounded without a rasterisation.
    EXPECT_GT(MeshBandLeaves(points, triangles, voxel, 1e5, 1e30).band, 1e12);
}

TEST(WorkBudget, OneBudgetForAllRunsOfTheProcess)
{
    const BudgetOf budget(1000000);
    {
        BudgetReservation first(400000);
        BudgetReservation second(400000);
        EXPECT_EQ(ReservedBudgetBytes(), 800000u);
        EXPECT_THROW(BudgetReservation third(400000), std::length_error);
        EXPECT_EQ(ReservedBudgetBytes(), 800000u);
        BudgetReservation fits(200000);
    }
    EXPECT_EQ(ReservedBudgetBytes(), 0u);
    for (double bytes : {1000001.0, std::nan(""), HUGE_VAL}) {
        EXPECT_THROW(BudgetReservation hold(bytes), std::length_error) << bytes;
    }
    EXPECT_EQ(ReservedBudgetBytes(), 0u);
}

// Spheres on six threads whose estimates, two at a time, fill the budget:
// never more than the budget is held, each run ends S_OK or E_FAIL with its
// previous result kept, and the count returns to zero.
TEST(WorkBudget, ConcurrentRunsShareTheBudget)
{
    const double one = SphereBytes(60.0, 3.0);
    const BudgetOf budget(std::uint64_t(2.5 * one));
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> most{0};
    std::thread watcher([&] {
        while (!done) {
            const std::uint64_t held = ReservedBudgetBytes();
            if (held > most) most = held;
        }
    });
    std::atomic<int> succeeded{0}, failed{0}, wrong{0};
    std::vector<std::thread> runners;
    for (int t = 0; t < 6; ++t) {
        runners.emplace_back([&] {
            for (int i = 0; i < 4; ++i) {
                Ref<ZelVolumeLevelSetSphere> op(ZelVolumeLevelSetSphere::Create(ZelMathPoint(0, 0, 0), 6.0f, 0.1f));
                const HRESULT hr = op->Run();
                if (hr == S_OK && op->GetResult()) {
                    ++succeeded;
                } else if (hr == E_FAIL && !op->GetResult()) {
                    ++failed;
                } else {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& r : runners) r.join();
    done = true;
    watcher.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(succeeded, 0);
    EXPECT_EQ(succeeded + failed, 24);
    EXPECT_LE(most.load(), GetVolumeModelerMemoryBudget());
    EXPECT_EQ(ReservedBudgetBytes(), 0u);
}

// Version 2 and version 1 hierarchies in a scratch folder.
class CgroupLimit : public TempFolderTest {
protected:
    void Write(const std::string& iName, const std::string& iText)
    {
        std::system(("mkdir -p \"$(dirname '" + Path(iName) + "')\"").c_str());
        WriteFile(Path(iName), iText);
    }
};

TEST_F(CgroupLimit, SmallestLimitOfTheCgroupAndItsAncestors)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"version 2, own limit", {{"list", "0::/a/b\n"}, {"root/a/b/memory.max", "1073741824\n"}}, 1073741824u},
        {"version 2, parent's smaller limit",
         {{"list", "0::/a/b\n"}, {"root/a/b/memory.max", "max\n"}, {"root/a/memory.max", "536870912\n"}},
         536870912u},
        {"version 2, no limit", {{"list", "0::/a\n"}, {"root/a/memory.max", "max\n"}}, 0u},
        {"version 1 memory controller",
         {{"list", "5:cpu,cpuacct:/x\n4:memory:/x\n"}, {"root/memory/x/memory.limit_in_bytes", "2147483648\n"}},
         2147483648u},
        {"version 1 without a limit",
         {{"list", "4:memory:/x\n"}, {"root/memory/x/memory.limit_in_bytes", "9223372036854771712\n"}}, 0u},
        {"namespace root above the reader", {{"list", "0::/../..\n"}, {"root/memory.max", "4294967296\n"}},
         4294967296u},
        {"unreadable values", {{"list", "0::/a\n"}, {"root/a/memory.max", "-1\n"}}, 0u},
    };
    for (const Case& c : cases) {
        std::system(("rm -rf '" + Path("root") + "'").c_str());
        for (const auto& f : c.files) Write(f.first, f.second);
        EXPECT_EQ(CgroupMemoryLimit(Path("list"), Path("root")), c.expected) << c.name;
    }
    EXPECT_EQ(CgroupMemoryLimit(Path("missing"), Path("root")), 0u);
}
