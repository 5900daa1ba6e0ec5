/*
 * Feeds triangle strips whose connected parts are known in advance to the operator and compares
 * the faces of the resulting body with them. Strips makes the mesh, UseMesh hands it over in one
 * of two forms, BuildBodyFromComponents does the work and FaceTriangles reads the parts back from
 * GetResult. The parameterised tests run once for each form, so both sources of neighbours must
 * give the same faces. Run is called after a build to read its outcome, and a failed build must
 * leave the earlier body in place.
 */
#include "modelling/ConvertToMeshImpl.h"

#include "debug/DebugTestDoubles.h"
#include "support/RecordingCallback.h"

#include <host/Body.h>

#include <gtest/gtest.h>

#include <numeric>

namespace {

/// Triangle list of strips: strip s is a run of triangles each sharing an
/// edge with the next, over vertices of its own. The triangles of all strips
/// are listed in the order given by iOrder (strip indices).
struct StripMesh {
    std::vector<ZelMathPoint> points;
    // Vertex numbers count from 1: the first entry of points is vertex 1.
    std::vector<std::array<int, 3>> triangles;
};

// A strip of n triangles gets n + 2 vertices, and its triangle k, counted from 0, takes the three
// vertices from base + k on. For {0, 0, 1} and 2 strips, strip 0 owns vertices 1 to 4 and strip 1
// owns 5 to 7, which gives {1, 2, 3}, {2, 3, 4} and {5, 6, 7}. Entries of iOrder must lie below
// iStripCount, as they index the arrays unchecked.
StripMesh Strips(const std::vector<int>& iOrder, int iStripCount)
{
    StripMesh m;
    std::vector<int> added(static_cast<std::size_t>(iStripCount), 0);
    std::vector<int> base(static_cast<std::size_t>(iStripCount), 0);
    std::vector<int> lengths(static_cast<std::size_t>(iStripCount), 0);
    for (int s : iOrder) ++lengths[static_cast<std::size_t>(s)];
    int next = 1;
    for (int s = 0; s < iStripCount; ++s) {
        base[static_cast<std::size_t>(s)] = next;
        // The second coordinate alternates between 0 and 1 so that no triangle collapses to a
        // line. A strip without triangles still gets two vertices.
        for (int i = 0; i < lengths[static_cast<std::size_t>(s)] + 2; ++i, ++next)
            m.points.emplace_back(i, i % 2, s);
    }
    for (int s : iOrder) {
        // The count per strip lets a strip go on where it left off when others are listed in
        // between.
        const int j = base[static_cast<std::size_t>(s)] + added[static_cast<std::size_t>(s)]++;
        m.triangles.push_back({j, j + 1, j + 2});
    }
    return m;
}

std::vector<int> Range(int iFirst, int iLast)
{
    std::vector<int> r(static_cast<std::size_t>(iLast - iFirst + 1));
    std::iota(r.begin(), r.end(), iFirst);
    return r;
}

class ComponentsTest : public ::testing::TestWithParam<bool> {
protected:
    ComponentsTest() : mOperator(new ZelVolumeModelConvertToMeshImpl(nullptr)) {}

    /// Gives the operator the mesh: compact with a neighbourhood, or general
    /// without one, as the test parameter says.
    void UseMesh(const StripMesh& iMesh)
    {
        if (GetParam()) {
            auto mesh = MakeCompactMesh(iMesh.points, iMesh.triangles);
            mOperator->SetNeighborhood(BuildFastAccessMeshNeighborhood(*mesh, static_cast<int>(iMesh.points.size())));
            mOperator->SetMesh(AsMesh(mesh));
        } else {
            mOperator->SetNeighborhood({});
            mOperator->SetMesh(AsMesh(MakeMeshImpl(iMesh.points, iMesh.triangles)));
        }
    }

    /// The parent triangles of each face's sub-mesh.
    std::vector<std::vector<int>> FaceTriangles() const
    {
        std::vector<std::vector<int>> result;
        // The body is used without a null check, so a build must have succeeded before.
        const ZelPolyBody* body = mOperator->GetResult();
        for (int f = 1; f <= body->GetFaceCount(); ++f) {
            // Faces count from 1. A face that lies on the whole mesh is no sub-mesh: the cast
            // gives null and its entry is an empty list.
            const auto* sub = dynamic_cast<const ZelPolySubMesh*>(body->GetFace(f)->GetSurface());
            result.push_back(sub ? sub->GetParentTriangles() : std::vector<int>{});
        }
        return result;
    }

    ZelTevSharedPtr<ZelVolumeModelConvertToMeshImpl> mOperator;
};

TEST_P(ComponentsTest, DisjointSurfacesBecomeSubMeshesInOrder)
{
    std::vector<int> order(40, 0);
    order.insert(order.end(), 60, 1);
    UseMesh(Strips(order, 2));
    mOperator->BuildBodyFromComponents();
    EXPECT_EQ(mOperator->Run(), S_OK);
    ASSERT_NE(mOperator->GetResult(), nullptr);
    EXPECT_EQ(FaceTriangles(), (std::vector<std::vector<int>>{Range(1, 40), Range(41, 100)}));
}

TEST_P(ComponentsTest, InterleavedComponentsKeepAscendingOrder)
{
    std::vector<int> order;
    for (int i = 0; i < 20; ++i) order.push_back(i % 2);
    UseMesh(Strips(order, 2));
    mOperator->BuildBodyFromComponents();
    // Strip 0 holds triangles 1, 3 to 19 and strip 1 holds 2, 4 to 20. The component with triangle
    // 1 is expected first.
    std::vector<int> odd, even;
    for (int t = 1; t <= 20; ++t) (t % 2 ? odd : even).push_back(t);
    EXPECT_EQ(FaceTriangles(), (std::vector<std::vector<int>>{odd, even}));
}

TEST_P(ComponentsTest, OneComponentIsOneFaceOnTheMeshItself)
{
    UseMesh(Strips(std::vector<int>(7, 0), 1));
    mOperator->BuildBodyFromComponents();
    const ZelPolyBody* body = mOperator->GetResult();
    ASSERT_EQ(body->GetFaceCount(), 1);
    // Compares addresses, so the face must refer to the very mesh that was set, not to an equal
    // copy.
    EXPECT_EQ(body->GetFace(1)->GetSurface(), static_cast<ZelIPolySurface*>(mOperator->GetMesh().get()));
}

TEST_P(ComponentsTest, ProgressEveryHundredthTriangle)
{
    struct Case {
        int n;
        std::vector<int> percents;
    };
    // The percentages fit 65 + 35 * t / n, rounded down, at each hundredth triangle t: for n =
    // 250, t = 100 gives 79 and t = 200 gives 93. With 99 triangles no report is due.
    const Case cases[] = {{99, {}}, {250, {79, 93}}, {1000, {68, 72, 75, 79, 82, 86, 89, 93, 96, 100}}};
    for (const Case& c : cases) {
        ZelTevSharedPtr<ZelVolumeModelConvertToMeshImpl> op(new ZelVolumeModelConvertToMeshImpl(nullptr));
        // UseMesh works on the member, so each case puts its fresh operator there.
        mOperator = op;
        UseMesh(Strips(std::vector<int>(static_cast<std::size_t>(c.n), 0), 1));
        RecordingCallback* callback = new RecordingCallback;
        mOperator->SetProgressCallback(callback, 0, 100); // range 1..100
        mOperator->BuildBodyFromComponents();
        std::vector<double> expected;
        for (int p : c.percents) expected.push_back(1.0 + 99.0 * (p / 100.0));
        EXPECT_EQ(callback->Reports(), expected) << "N = " << c.n;
        callback->Release();
    }
}

TEST_P(ComponentsTest, StopKeepsThePreviousBody)
{
    UseMesh(Strips({}, 1));
    mOperator->BuildBodyFromComponents();
    ZelPolyBody* previous = mOperator->GetResult();
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(previous->GetFaceCount(), 0); // an empty mesh gives a body without face

    // The hundredth triangle is the first to give a report, and here it is also the last of the
    // mesh; a shorter strip would offer no point to stop at.
    UseMesh(Strips(std::vector<int>(100, 0), 1));
    RecordingCallback* callback = new RecordingCallback(1);
    mOperator->SetProgressCallback(callback, 0, 100);
    mOperator->BuildBodyFromComponents();
    callback->Release();
    EXPECT_EQ(mOperator->Run(), E_FAIL);
    EXPECT_EQ(mOperator->GetResult(), previous);
}

TEST_P(ComponentsTest, HostWithoutBodyKeepsThePreviousBody)
{
    // Two components are needed here: a single one would lie on the mesh itself and ask for no
    // sub-mesh, so that failure would not be met.
    UseMesh(Strips({0, 0, 1}, 2));
    mOperator->BuildBodyFromComponents();
    ZelPolyBody* previous = mOperator->GetResult();
    for (ZelPolyNewKind kind : {ZelPolyNewKind::Body, ZelPolyNewKind::SubMesh}) {
        ZelPolyFailNextNew(kind);
        mOperator->BuildBodyFromComponents();
        // Keeps a failure that was not used up from reaching the next pass.
        ZelPolyClearNewFailures();
        EXPECT_EQ(mOperator->GetResult(), previous);
        EXPECT_EQ(previous->GetFaceCount(), 2);
    }
    EXPECT_EQ(mOperator->Run(), E_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Components, ComponentsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "WithNeighborhood" : "FromHostMesh";
                         });

TEST(Components, NoMeshOrNoNeighbourSourceFails)
{
    ZelTevSharedPtr<ZelVolumeModelConvertToMeshImpl> op(new ZelVolumeModelConvertToMeshImpl(nullptr));
    op->BuildBodyFromComponents();
    EXPECT_EQ(op->Run(), E_FAIL);
    EXPECT_EQ(op->GetResult(), nullptr);

    // A neighbourhood of fewer triangles than the mesh holds is not read.
    StripMesh strip = Strips({0, 0}, 1);
    auto grown = MakeCompactMesh(strip.points, strip.triangles);
    op->SetNeighborhood(BuildFastAccessMeshNeighborhood(*grown, static_cast<int>(strip.points.size())));
    int id = 0;
    // Added after the neighbourhood was built, so that one knows two triangles while the mesh has
    // three.
    grown->AddTriangle(1, 3, 4, id);
    op->SetMesh(AsMesh(grown));
    op->BuildBodyFromComponents();
    EXPECT_EQ(op->GetResult(), nullptr);

    // Without a neighbourhood a general mesh can still be converted, as the FromHostMesh runs
    // show, but a compact one must throw.
    op->SetNeighborhood({});
    op->SetMesh(AsMesh(MakeCompactMesh(strip.points, strip.triangles)));
    try {
        op->BuildBodyFromComponents();
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "not implemented with other mesh types without fast nbd");
    }
}

} // namespace
