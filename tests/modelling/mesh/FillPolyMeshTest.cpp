#include "modelling/mesh/FillPolyMesh.h"

#include "modelling/mesh/MeshTestHelpers.h"
#include "support/RecordingCallback.h"

#include "framework/VolumeProgressCallbackAdapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using openvdb::Vec3I;
using openvdb::Vec3s;
using openvdb::Vec4I;

struct Filled {
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = ZelPolyCompactMesh::New(0, 0, 1, 0);
    VolumeProgressCallbackAdapter progress;
};

std::unique_ptr<Filled> Fill(const std::vector<Vec3s>& iPoints, const std::vector<Vec3I>& iTriangles,
                             const std::vector<Vec4I>& iQuads, double iTolerance = 1e-6)
{
    auto result = std::make_unique<Filled>();
    MeshBuffers buffers;
    buffers.points = iPoints;
    buffers.triangles = iTriangles;
    FillPolyMeshFromVolumeMesh(buffers, *result->mesh, iQuads, iTolerance, result->progress);
    return result;
}

struct MergeCase {
    double tolerance;
    float x0, x1;
    int vertices;
};

class MergeToleranceTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeToleranceTest, PointsMergeWhenTheySnapToTheSameKey)
{
    const MergeCase c = GetParam();
    auto filled = Fill({Vec3s(c.x0, 0.5f, 0.25f), Vec3s(c.x1, 0.5f, 0.25f)}, {}, {}, c.tolerance);
    const std::vector<ZelMathPoint> positions = PositionsOf(*filled->mesh);
    ASSERT_EQ(static_cast<int>(positions.size()), c.vertices);
    // A merged vertex stays at the first point, not at the snapped key.
    EXPECT_EQ(positions[0].x, static_cast<double>(c.x0));
    EXPECT_EQ(positions[0].y, 0.5);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Fill, MergeToleranceTest,
    ::testing::Values(MergeCase{1e-6, 1.0000001f, 1.0000004f, 1}, MergeCase{1e-6, 0.1234564f, 0.1234566f, 2},
                      MergeCase{0.0, 1.0000001f, 1.0000004f, 2}, MergeCase{0.0, 0.75f, 0.75f, 1},
                      MergeCase{-1.0, 1.0000001f, 1.0000004f, 2}, MergeCase{kNaN, 1.0000001f, 1.0000004f, 2},
                      // c / t overflows: the key falls back to the point itself.
                      MergeCase{1e-310, 1.0f, 2.0f, 2}, MergeCase{1e-310, 3.0f, 3.0f, 1},
                      // floor(c / t + 0.5) * t is 0 * inf: the same fallback.
                      MergeCase{kInf, 1.0f, 2.0f, 2},
                      // The multiple, 4e38, is finite but no float: the same
                      // fallback, rather than both points narrowing to one key.
                      MergeCase{2e38, 3.0e38f, 3.2e38f, 2}, MergeCase{2e38, 3.0e38f, 3.0e38f, 1}));

TEST(FillPolyMesh, TrianglesAreReversedAndCollapsedOnesDropped)
{
    auto filled = Fill({Vec3s(0, 0, 0), Vec3s(1, 0, 0), Vec3s(0, 1, 0), Vec3s(0, 1, 0)},
                       {Vec3I(0, 1, 2), Vec3I(0, 2, 3)}, {});
    EXPECT_EQ(TrianglesOf(*filled->mesh), (std::vector<Tri>{{1, 3, 2}}));
}

TEST(FillPolyMesh, FlatQuadIsSplitAlongTheFirstDiagonalOnATie)
{
    auto filled = Fill({Vec3s(0, 0, 0), Vec3s(1, 0, 0), Vec3s(1, 1, 0), Vec3s(0, 1, 0)}, {}, {Vec4I(0, 1, 2, 3)});
    EXPECT_EQ(TrianglesOf(*filled->mesh), (std::vector<Tri>{{1, 4, 3}, {1, 3, 2}}));
}

TEST(FillPolyMesh, BentQuadIsSplitAlongTheDiagonalWhoseNormalsAgreeBest)
{
    // Host order (a, b, c, d) = (1, 4, 3, 2); c is lifted, so the triangles
    // on either side of b-d agree better than those of a-c.
    auto filled = Fill({Vec3s(0, 0, 0), Vec3s(0, 1, 0), Vec3s(1, 1, 1), Vec3s(1, 0, 0)}, {}, {Vec4I(0, 1, 2, 3)});
    EXPECT_EQ(TrianglesOf(*filled->mesh), (std::vector<Tri>{{1, 4, 2}, {2, 4, 3}}));
}

struct CollapsedQuadCase {
    const char* name;
    std::vector<Vec3s> points; // mesher points 0..3 of the quad (0, 1, 2, 3)
    std::vector<Tri> expected;
};

class CollapsedQuadTest : public ::testing::TestWithParam<CollapsedQuadCase> {};

TEST_P(CollapsedQuadTest, CollapsedQuadsLoseTheirDegenerateParts)
{
    const CollapsedQuadCase& c = GetParam();
    auto filled = Fill(c.points, {}, {Vec4I(0, 1, 2, 3)});
    EXPECT_EQ(TrianglesOf(*filled->mesh), c.expected) << c.name;
}

const Vec3s P(0, 0, 0), Q(1, 0, 0), R(1, 1, 0);

INSTANTIATE_TEST_SUITE_P(
    Fill, CollapsedQuadTest,
    ::testing::Values(CollapsedQuadCase{"q0 = q2", {P, Q, P, R}, {}}, CollapsedQuadCase{"q1 = q3", {P, Q, R, Q}, {}},
                      // a = b: the triangle (b, c, d).
                      CollapsedQuadCase{"q0 = q3", {P, Q, R, P}, {{1, 3, 2}}},
                      // d = a: the corners after the collapsed edge, (a, b, c).
                      CollapsedQuadCase{"q0 = q1", {P, P, Q, R}, {{1, 3, 2}}},
                      CollapsedQuadCase{"two vertices left", {P, P, Q, Q}, {}}));

TEST(FillPolyMesh, StopAtTheFirstCheckKeepsOnlyTheVertices)
{
    for (int stopAt : {1, 2}) {
        auto filled = std::make_unique<Filled>();
        RecordingCallback* callback = new RecordingCallback(stopAt);
        filled->progress.SetCallback(callback, 1, 100);
        MeshBuffers buffers;
        buffers.points = {Vec3s(0, 0, 0), Vec3s(1, 0, 0), Vec3s(1, 1, 0), Vec3s(0, 1, 0)};
        buffers.triangles = {Vec3I(0, 1, 2)};
        PrebuiltNeighborhood prebuilt;
        FillPolyMeshFromVolumeMesh(buffers, *filled->mesh, {Vec4I(0, 1, 2, 3)}, 1e-6, filled->progress, &prebuilt);
        // The neighbourhood of the whole table is not that of the mesh.
        EXPECT_FALSE(prebuilt.built);
        EXPECT_EQ(filled->mesh->GetVertexCount(), 4);
        // Stopped at 28: no triangle; stopped at 34: the triangle, no quad.
        EXPECT_EQ(filled->mesh->GetTriangleCount(), stopAt == 1 ? 0 : 1);
        ASSERT_EQ(callback->Reports().size(), static_cast<std::size_t>(stopAt));
        EXPECT_DOUBLE_EQ(callback->Reports().back(), stopAt == 1 ? 28.72 : 34.66);
        callback->Release();
    }
}

TEST(FillPolyMesh, EmptyOutputStillMakesBothChecks)
{
    auto filled = Fill({}, {}, {});
    EXPECT_EQ(filled->mesh->GetVertexCount(), 0);
    EXPECT_EQ(filled->mesh->GetTriangleCount(), 0);
    EXPECT_EQ(filled->progress.GetCounter(), 2);
}

TEST(FillPolyMesh, IndexBeyondThePointsIsRejected)
{
    EXPECT_THROW(Fill({Vec3s(0, 0, 0), Vec3s(1, 0, 0)}, {Vec3I(0, 1, 2)}, {}), std::out_of_range);
    EXPECT_THROW(Fill({Vec3s(0, 0, 0)}, {}, {Vec4I(0, 0, 0, 7)}), std::out_of_range);
}

TEST(FillPolyMesh, PointTheHostRefusesFailsRatherThanShiftingVertexNumbers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(Fill({Vec3s(0, 0, 0), Vec3s(nan, 0, 0), Vec3s(1, 0, 0), Vec3s(0, 1, 0)}, {Vec3I(0, 2, 3)}, {}),
                 std::invalid_argument);
}

TEST(FillPolyMesh, CountsBeyondThe32BitRangeFailInsteadOfWrapping)
{
    EXPECT_EQ(CheckedHostCount(0), 0);
    EXPECT_EQ(CheckedHostCount(std::numeric_limits<int>::max()), std::numeric_limits<int>::max());
    EXPECT_THROW(CheckedHostCount(std::int64_t(1) << 31), std::length_error);
    EXPECT_THROW(CheckedHostCount(std::int64_t(3) << 32), std::length_error);
}

} // namespace
