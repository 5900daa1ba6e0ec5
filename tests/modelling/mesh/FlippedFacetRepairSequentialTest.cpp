// The repair against its plain form: the detection walked on one thread with
// the plain exact intersector, followed by the same cluster repair. Pair
// lists, progress reports, drawings and vertex moves must agree on mesher
// output of sample meshes and on random meshes full of folds.
#include "modelling/mesh/FlippedFacetRepair.h"

#include "debug/DebugTestDoubles.h"
#include "modelling/mesh/FillPolyMesh.h"
#include "modelling/mesh/MeshBuffers.h"
#include "modelling/mesh/MeshTestHelpers.h"
#include "support/RecordingCallback.h"
#include "support/SampleMeshes.h"
#include "support/ReferenceFacetRepair.h"

#include "framework/GridAccessors.h"

#include <volumemodeler/CreateFromSTL.h>
#include <volumemodeler/VisualDebug.h>

#include <host/Mesh.h>

#include <openvdb/openvdb.h>
#include <openvdb/tools/VolumeToMesh.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

/// The tests' access to the repair's two halves.
struct FlippedFacetRepairProbe {
    static HRESULT Detect(FlippedFacetRepair& ioRepair, FlippedFacetRepair::PairList& oPairs)
    {
        return ioRepair.DetectIntersectingPairs(oPairs);
    }
    /// Run() with the plain detection in place of the repair's own.
    static HRESULT RunPlain(FlippedFacetRepair& ioRepair, ZelIPolyMesh& ioMesh)
    {
        FlippedFacetRepair::PairList pairs;
        const HRESULT hr = ReferenceDetectCuttingPairs(ioMesh, ioRepair.mNeighborhood.get(), ioRepair.mProgress, pairs);
        if (ioRepair.mProgress.wasInterrupted(58)) return E_FAIL;
        ioRepair.RepairClusters(pairs);
        if (ioRepair.mProgress.wasInterrupted(82)) return E_FAIL;
        return hr;
    }
};

namespace {

struct MeshData {
    std::vector<ZelMathPoint> points;
    std::vector<Tri> triangles; // 1-based
};

enum class Kind { CompactWithNeighborhood, General, ForeignWithNeighborhood };

/// A host mesh of iData of the given kind, with the neighbourhood the repair
/// is given (empty for the general mesh).
struct Built {
    ZelTevSharedPtr<ZelIPolyMesh> mesh;
    ZelTevSharedPtr<FastAccessMeshNeighborhood> neighborhood;
    ZelTevSharedPtr<ZelPolyCompactMesh> inner;
};

Built Build(const MeshData& iData, Kind iKind)
{
    Built b;
    const std::vector<std::array<int, 3>> triangles(iData.triangles.begin(), iData.triangles.end());
    if (iKind == Kind::General) {
        b.mesh = AsMesh(MakeMeshImpl(iData.points, triangles));
        return b;
    }
    b.inner = MakeCompactMesh(iData.points, triangles);
    b.neighborhood = BuildFastAccessMeshNeighborhood(*b.inner, static_cast<int>(iData.points.size()));
    // A mesh of another implementation is read from one thread only.
    b.mesh = iKind == Kind::CompactWithNeighborhood ? AsMesh(b.inner) : AsMesh(FaultyMesh::Wrap(*b.inner));
    return b;
}

struct Outcome {
    HRESULT hr;
    std::string error; // what an exception leaving the run said
    std::vector<double> reports;
    std::vector<std::string> drawings;
    std::vector<ZelMathPoint> positions;
};

Outcome Repair(const MeshData& iData, Kind iKind, bool iPlain, int iStopAt)
{
    Built b = Build(iData, iKind);
    VolumeProgressCallbackAdapter owner;
    RecordingCallback* progress = new RecordingCallback(iStopAt);
    owner.SetCallback(progress, 1, 100);
    auto* drawings = new RecordingDebugCallback;
    TevDBGSetVisualDebugCallback(drawings);
    Outcome out;
    try {
        FlippedFacetRepair repair(b.mesh, owner);
        repair.SetNeighborhood(b.neighborhood);
        out.hr = iPlain ? FlippedFacetRepairProbe::RunPlain(repair, *b.mesh) : repair.Run();
    } catch (const std::exception& e) {
        out.hr = E_FAIL;
        out.error = e.what();
    }
    TevDBGClearVisualDebugCallback();
    out.reports = progress->Reports();
    out.drawings = drawings->mEvents;
    out.positions = PositionsOf(*b.mesh);
    drawings->Release();
    progress->Release();
    return out;
}

struct Found {
    std::size_t pairs = 0; // cutting pairs detected
    int moved = 0;         // vertices the whole run moved
};

/// Compares pair lists and whole runs of the repair and of its plain form.
Found ExpectSameAsPlain(const MeshData& iData, Kind iKind, const std::string& iName)
{
    Found found;
    {
        Built a = Build(iData, iKind), b = Build(iData, iKind);
        VolumeProgressCallbackAdapter owner, plainProgress;
        FlippedFacetRepair repair(a.mesh, owner);
        repair.SetNeighborhood(a.neighborhood);
        FlippedFacetRepair::PairList pairs;
        ReferencePairList expected;
        EXPECT_EQ(FlippedFacetRepairProbe::Detect(repair, pairs),
                  ReferenceDetectCuttingPairs(*b.mesh, b.neighborhood.get(), plainProgress, expected))
            << iName;
        EXPECT_EQ(pairs, expected) << iName;
        found.pairs = pairs.size();
    }
    // A whole run, and a run stopped at the 3rd report.
    for (int stopAt : {0, 3}) {
        const Outcome fast = Repair(iData, iKind, false, stopAt);
        const Outcome plain = Repair(iData, iKind, true, stopAt);
        EXPECT_EQ(fast.hr, plain.hr) << iName << " stop " << stopAt;
        EXPECT_EQ(fast.error, plain.error) << iName << " stop " << stopAt;
        EXPECT_EQ(fast.reports, plain.reports) << iName << " stop " << stopAt;
        EXPECT_EQ(fast.drawings, plain.drawings) << iName << " stop " << stopAt;
        EXPECT_EQ(fast.positions, plain.positions) << iName << " stop " << stopAt;
        if (stopAt == 0)
            for (std::size_t v = 0; v < iData.points.size(); ++v) found.moved += fast.positions[v] != iData.points[v];
    }
    return found;
}

/// A height field over an n x n grid of float coordinates, its vertices
/// pushed about in the plane by up to a cell (many triangles fold), some of
/// them onto a neighbour (degenerate triangles), the heights flat in one half
/// (coplanar folds).
MeshData RandomFoldedGrid(unsigned iSeed, int iN)
{
    std::mt19937 random(iSeed);
    std::uniform_real_distribution<float> jitter(-0.6f, 0.6f);
    std::uniform_int_distribution<int> pick(0, 19);
    MeshData m;
    for (int j = 0; j < iN; ++j)
        for (int i = 0; i < iN; ++i) {
            float x = static_cast<float>(i), y = static_cast<float>(j);
            if (pick(random) < 6) {
                x += jitter(random);
                y += jitter(random);
            }
            const float z = i < iN / 2 ? 0.0f : 0.3f * std::sin(0.7f * x) * std::cos(0.5f * y);
            m.points.emplace_back(x, y, z);
        }
    for (std::size_t v = 1; v < m.points.size(); ++v)
        if (pick(random) == 0) m.points[v] = m.points[v - 1];
    for (int j = 0; j + 1 < iN; ++j)
        for (int i = 0; i + 1 < iN; ++i) {
            const int a = 1 + i + iN * j, b = a + 1, c = a + 1 + iN, d = a + iN;
            m.triangles.push_back({a, b, c});
            m.triangles.push_back({a, c, d});
        }
    return m;
}

/// A fan of 66 triangles around one vertex whose rim steps back once: folded
/// triangles with a crowd of triangles around them.
MeshData FoldedFan()
{
    MeshData m;
    m.points.emplace_back(0.0, 0.0, 0.0);
    const int rim = 66;
    for (int k = 0; k < rim; ++k) {
        const double angle = 6.283185307179586 * (k == 10 ? 7.5 : k) / rim;
        m.points.emplace_back(5.0 * std::cos(angle), 5.0 * std::sin(angle), k % 2 ? 0.0 : 0.05);
    }
    for (int k = 0; k < rim; ++k) m.triangles.push_back({1, 2 + k, 2 + (k + 1) % rim});
    return m;
}

TEST(FlippedFacetRepairSequential, FoldInACrowdedFan)
{
    const MeshData fan = FoldedFan();
    EXPECT_GT(ExpectSameAsPlain(fan, Kind::CompactWithNeighborhood, "fan").pairs, 0u);
    ExpectSameAsPlain(fan, Kind::General, "fan general");
}

TEST(FlippedFacetRepairSequential, RandomFoldedMeshes)
{
    int moved = 0;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const MeshData m = RandomFoldedGrid(seed, 40);
        for (Kind kind : {Kind::CompactWithNeighborhood, Kind::General, Kind::ForeignWithNeighborhood})
            moved += ExpectSameAsPlain(m, kind, "seed " + std::to_string(seed) + " kind " +
                                                    std::to_string(static_cast<int>(kind)))
                         .moved;
    }
    EXPECT_GT(moved, 10); // the meshes exercise the cluster repair
}

/// The mesher's output of the sample mesh at a coarse resolution, as the
/// volume-to-mesh operator fills it into a host mesh.
bool MesherOutput(const std::string& iName, int iResolution, double iAdaptivity, MeshData& oData)
{
    const std::string path = SampleMeshFolder() + "/" + iName + ".stl";
    if (!std::ifstream(path).good()) return false;
    openvdb::initialize();
    ZelVolumeCreateFromSTL* stl = ZelVolumeCreateFromSTL::Create(ZelUnicodeString(path));
    stl->SetResolution(iResolution);
    if (stl->Run() != S_OK || !stl->GetResult()) {
        stl->Release();
        return false;
    }
    const openvdb::FloatGrid::ConstPtr grid = GetFloatGrid(static_cast<const ZelVolumeModel&>(*stl->GetResult()));
    MeshBuffers buffers;
    std::vector<openvdb::Vec4I> quads;
    openvdb::tools::volumeToMesh(*grid, buffers.points, buffers.triangles, quads, 0.0, iAdaptivity, true);
    stl->Release();
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = ZelPolyCompactMesh::New(0, 0, 1, 0);
    VolumeProgressCallbackAdapter progress;
    FillPolyMeshFromVolumeMesh(buffers, *mesh, quads, 1e-6, progress);
    oData.points = PositionsOf(*mesh);
    oData.triangles = TrianglesOf(*mesh);
    return true;
}

TEST(FlippedFacetRepairSequential, MesherOutputOfSampleMeshes)
{
    // Coarse meshings that still hold folds that cut their neighbours.
    struct Case {
        const char* name;
        int resolution;
        double adaptivity;
    };
    const Case cases[] = {{"elephant-with-holes", 80, 0.1}, {"elephant-with-holes", 80, 0.3}, {"couplingdown", 80, 0.3}};
    int found = 0, moved = 0;
    for (const Case& c : cases) {
        MeshData m;
        if (!MesherOutput(c.name, c.resolution, c.adaptivity, m)) continue;
        ++found;
        const std::string label = std::string(c.name) + " at " + std::to_string(c.adaptivity);
        moved += ExpectSameAsPlain(m, Kind::CompactWithNeighborhood, label).moved;
        ExpectSameAsPlain(m, Kind::General, label + " general");
    }
    if (found == 0) GTEST_SKIP() << "no sample meshes in " << SampleMeshFolder();
    EXPECT_GT(moved, 0);
}

} // namespace
