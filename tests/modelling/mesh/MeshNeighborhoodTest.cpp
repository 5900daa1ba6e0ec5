/*
 * Checks the neighbour tables that BuildFastAccessMeshNeighborhood makes from small hand-written
 * meshes, and the list walk EdgeNeighbour. Triangles and vertices count from 1, and the builder's
 * second argument sets how many vertex lists there are. A triangle's slot k answers for the edge
 * from its corner k to the next corner; an edge without another triangle answers the triangle's
 * own number.
 */
#include "modelling/mesh/MeshNeighborhood.h"

#include "debug/DebugTestDoubles.h"

#include <gtest/gtest.h>

namespace {

std::array<int, 3> Triple(const FastAccessMeshNeighborhood& iNbd, int iTriangle)
{
    std::array<int, 3> t{0, 0, 0};
    iNbd.GetNeighbours(iTriangle, t.data());
    return t;
}

const std::vector<ZelMathPoint> kFivePoints{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(FastAccessMeshNeighborhood, TwoTrianglesOnOneEdge)
{
    auto mesh = MakeCompactMesh(kFivePoints, {{1, 2, 3}, {1, 3, 4}});
    auto nbd = BuildFastAccessMeshNeighborhood(*mesh, 5);
    ASSERT_EQ(nbd->GetTripleCount(), 2u);
    // Triangle 1 has the edges 1-2, 2-3 and 3-1. Only 3-1 is shared, so slot 2 holds 2 and the
    // border slots hold 1 itself.
    EXPECT_EQ(Triple(*nbd, 1), (std::array<int, 3>{1, 1, 2}));
    EXPECT_EQ(Triple(*nbd, 2), (std::array<int, 3>{1, 2, 2}));
    EXPECT_EQ(nbd->GetVertexTriangles(1), (std::vector<int>{1, 2}));
    EXPECT_EQ(nbd->GetVertexTriangles(2), (std::vector<int>{1}));
    EXPECT_TRUE(nbd->GetVertexTriangles(5).empty()); // a vertex of no triangle
    EXPECT_EQ(nbd->GetRefCount(), 1);
}

TEST(FastAccessMeshNeighborhood, SingleTriangleAndEmptyMesh)
{
    auto single = MakeCompactMesh(kFivePoints, {{2, 4, 5}});
    EXPECT_EQ(Triple(*BuildFastAccessMeshNeighborhood(*single, 5), 1), (std::array<int, 3>{1, 1, 1}));

    auto empty = MakeCompactMesh({}, {});
    auto nbd = BuildFastAccessMeshNeighborhood(*empty, 0);
    EXPECT_EQ(nbd->GetTripleCount(), 0u);
    EXPECT_EQ(nbd->GetVertexListCount(), 0u);

    // Vertices but no triangle: every vertex list is empty.
    auto pointsOnly = MakeCompactMesh(kFivePoints, {});
    auto lists = BuildFastAccessMeshNeighborhood(*pointsOnly, 5);
    EXPECT_EQ(lists->GetTripleCount(), 0u);
    for (int v = 1; v <= 5; ++v) EXPECT_TRUE(lists->GetVertexTriangles(v).empty()) << v;
}

TEST(FastAccessMeshNeighborhood, EdgeOfThreeTrianglesAnswersTheSmallestOther)
{
    auto mesh = MakeCompactMesh(kFivePoints, {{1, 2, 3}, {2, 1, 4}, {1, 2, 5}});
    auto nbd = BuildFastAccessMeshNeighborhood(*mesh, 5);
    // All three triangles have the edge 1-2 in slot 0: triangle 1 chooses 2 from {2, 3}, while 2
    // and 3 both choose 1.
    EXPECT_EQ(Triple(*nbd, 1)[0], 2);
    EXPECT_EQ(Triple(*nbd, 2)[0], 1);
    EXPECT_EQ(Triple(*nbd, 3)[0], 1);
}

TEST(FastAccessMeshNeighborhood, BadMeshesAreRejected)
{
    auto mesh = MakeCompactMesh(kFivePoints, {{1, 2, 3}, {1, 3, 5}});
    try {
        BuildFastAccessMeshNeighborhood(*mesh, 4); // vertex 5 beyond the lists
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
    EXPECT_THROW(BuildFastAccessMeshNeighborhood(*mesh, -3), std::out_of_range);

    auto faulty = FaultyMesh::Wrap(*mesh);
    faulty->mNoFacetIterator = true;
    try {
        BuildFastAccessMeshNeighborhood(*faulty, 5);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        // std::out_of_range is also a std::logic_error, so the text is what tells this failure
        // from a bad vertex number.
        EXPECT_STREQ(e.what(), "null facet iterator");
    }
}

TEST(EdgeNeighbour, MergeWalkOverAscendingLists)
{
    struct Case {
        int t;
        std::vector<int> a, b;
        int expected;
    };
    // The answer is the first number common to both lists that is not t, or t if there is none:
    // {1, 4, 9} and {4, 9} with t = 4 pass over 4 and give 9.
    const Case cases[] = {
        {4, {}, {4, 5}, 4},          {4, {4, 5}, {}, 4},         {4, {1, 4, 9}, {2, 4, 8}, 4},
        {4, {1, 4, 9}, {4, 9}, 9},   {4, {2, 3, 4}, {1, 3, 4}, 3}, {7, {1, 7}, {1, 7}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(EdgeNeighbour(c.t, c.a, c.b), c.expected) << "t = " << c.t;
}

} // namespace
