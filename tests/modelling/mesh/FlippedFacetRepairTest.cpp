#include "modelling/mesh/FlippedFacetRepair.h"

#include "debug/DebugTestDoubles.h"
#include "modelling/mesh/MeshTestHelpers.h"
#include "support/RecordingCallback.h"

#include <gtest/gtest.h>

namespace {

struct Fixture {
    std::vector<ZelMathPoint> points;
    std::vector<Tri> triangles;
};

/// A flat 3 x 3 grid of vertices in z = 0 (each cell cut into two triangles
/// facing +z), shifted by iOffset along x, appended to ioMesh. With iFold the
/// centre vertex is pushed across the opposite edge of one of its triangles,
/// which then faces -z and lies folded over its neighbours.
void AddGrid(Fixture& ioMesh, double iOffset, bool iFold)
{
    const int base = static_cast<int>(ioMesh.points.size());
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) ioMesh.points.emplace_back(iOffset + i, j, 0.0);
    if (iFold) ioMesh.points[static_cast<std::size_t>(base) + 4] = ZelMathPoint(iOffset + 1.7, 0.3, 0.0);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const int a = base + 1 + i + 3 * j, b = a + 1, c = a + 4, d = a + 3;
            ioMesh.triangles.push_back({a, b, c});
            ioMesh.triangles.push_back({a, c, d});
        }
}

Fixture Grids(std::initializer_list<bool> iFolds)
{
    Fixture f;
    double offset = 0.0;
    for (bool fold : iFolds) {
        AddGrid(f, offset, fold);
        offset += 10.0;
    }
    return f;
}

/// Builds the mesh as a compact mesh with a neighbourhood, or as a general
/// mesh answering the queries itself.
class RepairTest : public ::testing::TestWithParam<bool> {
protected:
    void Build(const Fixture& iFixture)
    {
        if (GetParam()) {
            auto mesh = MakeCompactMesh(iFixture.points, {iFixture.triangles.begin(), iFixture.triangles.end()});
            mNeighborhood = BuildFastAccessMeshNeighborhood(*mesh, static_cast<int>(iFixture.points.size()));
            mMesh = AsMesh(mesh);
        } else {
            mMesh = AsMesh(MakeMeshImpl(iFixture.points, {iFixture.triangles.begin(), iFixture.triangles.end()}));
            mNeighborhood.reset();
        }
    }

    HRESULT Repair(RecordingCallback* iCallback = nullptr)
    {
        mOwnerProgress.SetCallback(iCallback, 1, 100);
        FlippedFacetRepair repair(mMesh, mOwnerProgress);
        repair.SetNeighborhood(mNeighborhood);
        return repair.Run();
    }

    /// Vertices whose position differs from the fixture's.
    std::vector<int> Moved(const Fixture& iFixture) const
    {
        std::vector<int> moved;
        const std::vector<ZelMathPoint> now = PositionsOf(*mMesh);
        for (std::size_t v = 0; v < now.size(); ++v)
            if (now[v] != iFixture.points[v]) moved.push_back(static_cast<int>(v) + 1);
        return moved;
    }

    int TrianglesFacingDown() const
    {
        int down = 0;
        const std::vector<ZelMathPoint> p = PositionsOf(*mMesh);
        for (const Tri& t : TrianglesOf(*mMesh)) {
            const ZelMathVector u = p[t[1] - 1] - p[t[0] - 1], w = p[t[2] - 1] - p[t[1] - 1];
            if (u.Cross(w).z < 0.0) ++down;
        }
        return down;
    }

    ZelTevSharedPtr<ZelIPolyMesh> mMesh;
    ZelTevSharedPtr<FastAccessMeshNeighborhood> mNeighborhood;
    VolumeProgressCallbackAdapter mOwnerProgress; // the operator's own record
};

TEST_P(RepairTest, FlatMeshHasNothingToRepair)
{
    const Fixture flat = Grids({false});
    Build(flat);
    RecordingCallback* callback = new RecordingCallback;
    EXPECT_EQ(Repair(callback), S_OK);
    EXPECT_TRUE(Moved(flat).empty());
    EXPECT_EQ(callback->Reports(), (std::vector<double>{1 + 99 * 0.58, 1 + 99 * 0.82}));
    callback->Release();
}

TEST_P(RepairTest, FoldedFacetIsRepairedByOneVertexMove)
{
    const Fixture folded = Grids({true});
    Build(folded);
    ASSERT_EQ(TrianglesFacingDown(), 1);
    EXPECT_EQ(Repair(), S_OK);
    ASSERT_EQ(Moved(folded), std::vector<int>{5});
    EXPECT_EQ(TrianglesFacingDown(), 0);

    // The vertex goes halfway between the other end of its edge (a corner
    // (0, 0) or (2, 2) of the grid) and the point where that edge crosses the
    // line x - y = 1 of the flipped facet's far edge.
    ZelMathPoint moved;
    mMesh->GetVertexPosition(5, moved);
    const double alongFromOrigin = (2 * moved.x) - (2 * moved.y);
    const double alongFromCorner = (2 * moved.x - 2) - (2 * moved.y - 2);
    EXPECT_TRUE(std::abs(alongFromOrigin - 1) < 1e-12 || std::abs(alongFromCorner - 1) < 1e-12)
        << moved.x << ", " << moved.y;
    EXPECT_EQ(moved.z, 0.0);
}

TEST_P(RepairTest, StopsEndTheRepairWithoutTouchingTheOwnersRecord)
{
    // Checks: 50 per suspect (one per fold), 58, 80 per move, 82; only a
    // rising value is reported, so the reports are 50, 58, 80 and 82.
    struct Case {
        int stopAt;
        std::size_t moved;
    };
    for (const Case& c : {Case{1, 0}, Case{3, 1}}) {
        const Fixture twoFolds = Grids({true, true});
        Build(twoFolds);
        mOwnerProgress = VolumeProgressCallbackAdapter();
        RecordingCallback* callback = new RecordingCallback(c.stopAt);
        EXPECT_EQ(Repair(callback), E_FAIL) << "stop at report " << c.stopAt;
        EXPECT_EQ(Moved(twoFolds).size(), c.moved);
        EXPECT_EQ(callback->Reports().size(), static_cast<std::size_t>(c.stopAt));
        EXPECT_FALSE(mOwnerProgress.IsInterrupted());
        EXPECT_EQ(mOwnerProgress.GetHighest(), 0.0);
        EXPECT_EQ(mOwnerProgress.GetCounter(), 0);
        callback->Release();
    }
    const Fixture twoFolds = Grids({true, true});
    Build(twoFolds);
    EXPECT_EQ(Repair(), S_OK);
    EXPECT_EQ(Moved(twoFolds).size(), 2u);
}

/// A corner tetrahedron whose slanted face (triangle 4) is opposed to its
/// three neighbours, and a triangle 5 from its apex vertex 4 through that face.
Fixture PiercedTetrahedron(bool iPiercingOpposed)
{
    Fixture f;
    f.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3, 0.1, 1.0 / 3}, {0.5, 0.3, 1.0 / 3}};
    f.triangles = {{1, 3, 2}, {1, 2, 4}, {1, 4, 3}, {2, 3, 4}};
    f.triangles.push_back(iPiercingOpposed ? Tri{4, 6, 5} : Tri{4, 5, 6});
    return f;
}

TEST_P(RepairTest, UnrepairableClusterIsDrawnAndLeftAlone)
{
    // Facing the same way, neither triangle is the flipped one; facing
    // away, the piercing triangle is chosen but shares no edge with the cluster.
    for (bool opposed : {false, true}) {
        const Fixture pierced = PiercedTetrahedron(opposed);
        Build(pierced);
        auto* callback = new RecordingDebugCallback;
        TevDBGSetVisualDebugCallback(callback);
        EXPECT_EQ(Repair(), S_OK);
        TevDBGClearVisualDebugCallback();
        EXPECT_TRUE(Moved(pierced).empty());

        std::vector<std::string> expected{"BeginScene", "BeginGroup 0"};
        for (int t : {4, 5}) {
            auto edges = new RecordingDebugCallback;
            DrawTriangle(*mMesh, *edges, t);
            expected.insert(expected.end(), edges->mEvents.begin(), edges->mEvents.end());
            edges->Release();
        }
        expected.insert(expected.end(), {"EndGroup", "Triangles 6 5", "EndScene"});
        EXPECT_EQ(callback->mEvents, expected) << (opposed ? "opposed" : "same way");
        callback->Release();

        EXPECT_EQ(Repair(), S_OK); // no callback installed: nothing drawn, nothing fails
    }
}

INSTANTIATE_TEST_SUITE_P(Repair, RepairTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& i) {
    return i.param ? "WithNeighborhood" : "FromHostMesh";
});

TEST(FlippedFacetRepair, MeshesItCannotWorkOn)
{
    const Fixture folded = Grids({true});
    VolumeProgressCallbackAdapter progress;
    EXPECT_EQ(FlippedFacetRepair({}, progress).Run(), E_FAIL);

    auto compact = MakeCompactMesh(folded.points, {folded.triangles.begin(), folded.triangles.end()});
    auto faulty = FaultyMesh::Wrap(*compact);
    faulty->mNoPositions = true;
    EXPECT_EQ(FlippedFacetRepair(AsMesh(faulty), progress).Run(), E_FAIL);

    faulty->mNoPositions = false;
    faulty->mNoTriangleIterator = true;
    EXPECT_EQ(FlippedFacetRepair(AsMesh(faulty), progress).Run(), E_FAIL);

    try {
        FlippedFacetRepair(AsMesh(compact), progress).Run();
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "not implemented with other mesh types without fast nbd");
    }
    EXPECT_EQ(compact->GetRefCount(), 2); // the repair released its references
}

TEST(Vset, FindSortedPrefixAndUnsortedTail)
{
    vset s;
    for (int x : {7, 3, 7, 1}) s.Append(x);
    EXPECT_EQ(s.Find(3), 1);
    EXPECT_EQ(s.Find(5), 4);
    s.Sort();
    EXPECT_EQ(s.Items(), (std::vector<int>{1, 3, 7}));
    EXPECT_EQ(s.SortedCount(), 3);
    s.Append(2);
    s.Append(0);
    EXPECT_EQ(s.Find(7), 2);
    EXPECT_EQ(s.Find(0), 4); // only in the tail
    EXPECT_EQ(s.Find(2), 3);
    EXPECT_EQ(s.Find(4), 5); // absent: the number of items
}

} // namespace
