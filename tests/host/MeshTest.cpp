/*
 * Exercises the host's polyhedral meshes, sub-meshes and bodies through their public calls, with
 * small hand-made meshes whose numbering can be followed on paper. Fill builds each of these
 * meshes, and the list helpers turn iterators and output arguments into vectors that compare in
 * one line. The tests share two conventions: vertices, triangles and faces are numbered from 1 and
 * keep their number when others are removed, and a failing mesh query returns a negative status
 * and leaves its output alone. Reference counts are read directly to show who holds whom: an
 * iterator its mesh, a sub-mesh its parent, a face its surface.
 */
#include <host/Body.h>
#include <host/Mesh.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <vector>

namespace {

// Takes over the caller's reference: the handle releases the iterator on return, so the raw
// pointer must not be used afterwards. A null iterator gives an empty list. The numbers keep the
// order of the visit, unsorted, so that callers can check that order.
std::vector<int> Visit(ZelIPolyIndexIterator* iIterator)
{
    std::vector<int> ids;
    ZelTevSharedPtr<ZelIPolyIndexIterator> it(iIterator);
    if (!it) return ids;
    for (it->Reset(); !it->AtEnd(); it->Next()) ids.push_back(it->Get());
    return ids;
}

std::vector<int> Vertices(const ZelIPolyMesh& iMesh)
{
    // Starts as null so that a getter that sets nothing ends as an empty list in Visit, not as a
    // read through a stray pointer.
    ZelIPolyIndexIterator* it = nullptr;
    iMesh.GetVertexIterator(it);
    return Visit(it);
}

std::vector<int> Triangles(const ZelIPolyMesh& iMesh)
{
    ZelIPolyIndexIterator* it = nullptr;
    iMesh.GetTriangleIterator(it);
    return Visit(it);
}

// The collection is read from 1 to Size() inclusive, unlike the vector it is copied into. The
// status is dropped, so an unknown vertex shows up here as an empty list.
std::vector<int> Around(const ZelPolyMeshImpl& iMesh, int iVertex)
{
    ZelRawCollint list(0);
    iMesh.GetTrianglesAroundVertex(iVertex, list);
    std::vector<int> out;
    for (int i = 1; i <= list.Size(); ++i) out.push_back(list[i]);
    return out;
}

// Entry k belongs to the edge from the triangle's vertex k to vertex (k + 1) % 3, and -1 means
// that no other triangle uses that edge. The start value 0 is neither a triangle number nor -1, so
// a failed query shows as {0, 0, 0}.
std::vector<int> Neighbours(const ZelPolyMeshImpl& iMesh, int iTriangle)
{
    int n[3] = {0, 0, 0};
    iMesh.GetTriangleNeighbours(iTriangle, n);
    return {n[0], n[1], n[2]};
}

// A mesh with iVertices vertices at (i, i*i, 0) and the given triangles.
template <typename Mesh>
void Fill(Mesh& ioMesh, int iVertices, const std::vector<std::vector<int>>& iTriangles)
{
    // Needs an empty mesh, since the numbers are expected to start at 1. The points lie on a
    // parabola, so no three of them are collinear and no triangle with three different vertices is
    // degenerate. An ASSERT that fails here leaves Fill but not the calling test, which goes on
    // with a partly filled mesh.
    for (int i = 1; i <= iVertices; ++i) {
        int id = 0;
        ASSERT_EQ(ioMesh.AddVertex(ZelMathPoint(i, i * i, 0), id), S_OK);
        ASSERT_EQ(id, i);
    }
    // The triangles name vertices by number, so they can only be added once the vertices exist.
    // Index t counts from 0 and triangle numbers from 1, hence t + 1.
    for (std::size_t t = 0; t < iTriangles.size(); ++t) {
        int id = 0;
        ASSERT_EQ(ioMesh.AddTriangle(iTriangles[t][0], iTriangles[t][1], iTriangles[t][2], id), S_OK);
        ASSERT_EQ(id, static_cast<int>(t + 1));
    }
}

TEST(Mesh, NumbersAndFailingQueries)
{
    ZelTevSharedPtr<ZelPolyMeshImpl> mesh = ZelPolyMeshImpl::New(Poly::Precision0, 1, 0);
    ASSERT_TRUE(mesh);
    Fill(*mesh, 4, {{1, 2, 3}, {1, 3, 4}});
    EXPECT_EQ(mesh->GetVertexCount(), 4);
    EXPECT_EQ(mesh->GetTriangleCount(), 2);
    EXPECT_EQ(mesh->GetFacetCount(), 2);

    int v[3] = {-1, -1, -1};
    ASSERT_EQ(mesh->GetTriangleVertices(2, v), S_OK);
    EXPECT_EQ(std::vector<int>(v, v + 3), (std::vector<int>{1, 3, 4}));

    // A failing query is negative and writes nothing.
    for (int bad : {0, 3, -1}) {
        // The value -1 is no vertex number, so any write by the failing call would show.
        int untouched[3] = {-1, -1, -1};
        EXPECT_LT(mesh->GetTriangleVertices(bad, untouched), 0);
        EXPECT_EQ(untouched[0], -1);
        ZelMathPoint p(7, 7, 7);
        // The mesh has two triangles but four vertices: 3 is an unknown triangle and yet a valid
        // vertex, so 5 takes its place for the vertex query.
        EXPECT_LT(mesh->GetVertexPosition(bad == 3 ? 5 : bad, p), 0);
        EXPECT_EQ(p, ZelMathPoint(7, 7, 7));
    }
    // Bad triangles are refused and use up no number.
    int id = 0;
    // Three kinds of bad input: a vertex used twice, a vertex number that does not exist, and a
    // coordinate that is not a number.
    EXPECT_LT(mesh->AddTriangle(1, 1, 2, id), 0);
    EXPECT_LT(mesh->AddTriangle(1, 2, 9, id), 0);
    EXPECT_LT(mesh->AddVertex(ZelMathPoint(NAN, 0, 0), id), 0);
    // Two triangles are held, so the next good one must become 3. Had the refused calls used up
    // numbers, it would be higher.
    EXPECT_EQ(mesh->AddTriangle(2, 3, 4, id), S_OK);
    EXPECT_EQ(id, 3);

    // Moving a vertex is seen by the mesh and by its position view.
    ASSERT_EQ(mesh->SetVertexPosition(2, ZelMathPoint(0.5, 0.25, 9)), S_OK);
    EXPECT_LT(mesh->SetVertexPosition(5, ZelMathPoint(0, 0, 0)), 0);
    ZelIPolyVertexPositions* raw = nullptr;
    ASSERT_EQ(mesh->GetVertexPositions(raw), S_OK);
    // The view arrives with a reference of its own, which this handle takes over and releases at
    // the end of the test.
    ZelTevSharedPtr<ZelIPolyVertexPositions> positions(raw);
    ZelMathPoint p;
    positions->GetPosition(2, p);
    EXPECT_EQ(p, ZelMathPoint(0.5, 0.25, 9));
}

TEST(Mesh, IteratorsAreAscendingAndHoldTheMesh)
{
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = ZelPolyCompactMesh::New(0, 0, 1, 0);
    Fill(*mesh, 5, {{1, 2, 3}, {3, 4, 5}, {5, 1, 3}});
    EXPECT_EQ(Vertices(*mesh), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Triangles(*mesh), (std::vector<int>{1, 2, 3}));
    ZelIPolyIndexIterator* facets = nullptr;
    mesh->GetFacetIterator(facets);
    EXPECT_EQ(Visit(facets), (std::vector<int>{1, 2, 3}));

    ZelIPolyTriangleVerticesIterator* raw = nullptr;
    ASSERT_EQ(mesh->GetTriangleVerticesIterator(raw), S_OK);
    // The iterator holds a reference on its mesh, so a mesh can be iterated after its last handle
    // is gone. The count must return to exactly 1 once the iterator's handle leaves the inner
    // scope.
    EXPECT_GT(mesh->GetRefCount(), 1);
    {
        ZelTevSharedPtr<ZelIPolyTriangleVerticesIterator> it(raw);
        std::vector<int> all;
        for (it->Reset(); !it->AtEnd(); it->Next()) {
            int v[3];
            it->Get(v);
            all.insert(all.end(), v, v + 3);
        }
        // The vertices come in the order in which each triangle was added: {5, 1, 3} is neither
        // sorted nor rotated. That order carries the orientation.
        EXPECT_EQ(all, (std::vector<int>{1, 2, 3, 3, 4, 5, 5, 1, 3}));
    }
    EXPECT_EQ(mesh->GetRefCount(), 1);
}

TEST(Mesh, RemovalLeavesGapsAndMapperFollowsTheIterator)
{
    ZelTevSharedPtr<ZelPolyMeshImpl> mesh = ZelPolyMeshImpl::New(Poly::Precision0, 1, 0);
    Fill(*mesh, 9, {{5, 7, 9}, {1, 2, 3}, {4, 5, 6}});
    // Triangle 2 {1, 2, 3} goes with vertex 1 and triangle 3 {4, 5, 6} with vertex 4. Triangle 1
    // {5, 7, 9} uses none of the removed vertices and stays.
    for (int v : {1, 2, 3, 4, 6, 8}) ASSERT_EQ(mesh->RemoveVertex(v), S_OK);
    EXPECT_LT(mesh->RemoveVertex(4), 0);
    EXPECT_EQ(mesh->GetVertexCount(), 3);
    EXPECT_EQ(Vertices(*mesh), (std::vector<int>{5, 7, 9}));
    // Removing vertices removed their triangles; the remaining one keeps its number.
    EXPECT_EQ(Triangles(*mesh), (std::vector<int>{1}));
    EXPECT_EQ(mesh->GetTriangleCount(), 1);
    int untouched[3] = {0, 0, 0};
    EXPECT_LT(mesh->GetTriangleVertices(2, untouched), 0);

    // Built after the removals, because it numbers the vertices as the iterator visits them: 5, 7,
    // 9 become 0, 1, 2. Mesh numbers start at 1 and may have gaps, while these indices start at 0
    // and have none.
    const ZelPolySurfaceCompactVertexIndexMapper mapper(*mesh);
    EXPECT_EQ(mapper.GetCount(), 3);
    const int expected[][2] = {{5, 0}, {7, 1}, {9, 2}};
    for (const auto& e : expected) {
        int index = -1;
        EXPECT_EQ(mapper.Map(e[0], index), S_OK);
        EXPECT_EQ(index, e[1]);
    }
    // An unknown vertex gets one past the last index, which no visited
    // vertex has, so that a reader that ignores the status cannot take it
    // for the first vertex.
    for (int unknown : {0, 1, 6, 10}) {
        // Starting from 0 proves that Map writes its output even when it fails, unlike the queries
        // of the mesh itself.
        int index = 0;
        EXPECT_LT(mapper.Map(unknown, index), 0);
        EXPECT_EQ(index, 3);
    }

    // A new vertex gets 1 + the number of vertices added before it.
    int id = 0;
    // Nine vertices were added and six removed, so the next number is 10: neither 4, from the
    // current count, nor a freed number such as 8.
    ASSERT_EQ(mesh->AddVertex(ZelMathPoint(0, 0, 0), id), S_OK);
    EXPECT_EQ(id, 10);
    EXPECT_EQ(Vertices(*mesh), (std::vector<int>{5, 7, 9, 10}));
}

TEST(Mesh, NeighboursAndTrianglesAroundVertex)
{
    ZelTevSharedPtr<ZelPolyMeshImpl> mesh = ZelPolyMeshImpl::New(Poly::Precision0, 1, 0);
    Fill(*mesh, 6, {{1, 2, 3}, {1, 3, 4}});
    // Triangle 1 is (1, 2, 3) and meets triangle 2 on its closing edge 3-1, which is entry 2.
    // Triangle 2 is (1, 3, 4) and has the same edge first, which is entry 0.
    EXPECT_EQ(Neighbours(*mesh, 1), (std::vector<int>{-1, -1, 2}));
    EXPECT_EQ(Neighbours(*mesh, 2), (std::vector<int>{1, -1, -1}));

    // Two more triangles on edge 1-3 make it non-manifold: each triangle sees
    // the smallest other number on that edge.
    int id = 0;
    // Added as 3, 1 and then as 1, 3: an edge is matched whatever its direction. Both new
    // triangles have it as their first edge, so entry 0 is the one to read.
    ASSERT_EQ(mesh->AddTriangle(3, 1, 5, id), S_OK);
    ASSERT_EQ(mesh->AddTriangle(1, 3, 6, id), S_OK);
    EXPECT_EQ(Neighbours(*mesh, 1)[2], 2);
    EXPECT_EQ(Neighbours(*mesh, 2)[0], 1);
    EXPECT_EQ(Neighbours(*mesh, 3)[0], 1);
    EXPECT_EQ(Neighbours(*mesh, 4)[0], 1);

    EXPECT_EQ(Around(*mesh, 1), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Around(*mesh, 5), (std::vector<int>{3}));
    ASSERT_EQ(mesh->RemoveTriangle(2), S_OK);
    EXPECT_EQ(Around(*mesh, 1), (std::vector<int>{1, 3, 4}));
    // With triangle 2 gone, the smallest other number on edge 1-3 is 3.
    EXPECT_EQ(Neighbours(*mesh, 1)[2], 3);

    // A fan of 40 triangles: a high valence is still listed ascending, each once.
    ZelTevSharedPtr<ZelPolyMeshImpl> fan = ZelPolyMeshImpl::New(Poly::Precision0, 1, 0);
    // Triangle k + 1 is (1, k + 2, k + 3), so the last one, with k = 39, needs vertices 41 and 42.
    Fill(*fan, 42, {});
    std::vector<int> expected;
    for (int k = 0; k < 40; ++k) {
        ASSERT_EQ(fan->AddTriangle(1, k + 2, k + 3, id), S_OK);
        expected.push_back(id);
    }
    EXPECT_EQ(Around(*fan, 1), expected);
    // Triangle 40 is (1, 41, 42). It shares edge 1-41 with triangle 39, while its other two edges
    // lie on the rim and at the open end of the fan.
    EXPECT_EQ(Neighbours(*fan, 40), (std::vector<int>{39, -1, -1}));

    // Unknown numbers: failure, output untouched.
    int n[3] = {0, 0, 0};
    // Triangle 2 was removed above, so its number is unknown again. Vertex 7 lies past the six
    // vertices of the mesh.
    EXPECT_LT(mesh->GetTriangleNeighbours(2, n), 0);
    EXPECT_EQ(n[0], 0);
    ZelRawCollint list(0);
    EXPECT_LT(mesh->GetTrianglesAroundVertex(7, list), 0);
    EXPECT_EQ(list.Size(), 0);
}

TEST(Mesh, CastTellsTheGeneralMeshApart)
{
    ZelTevSharedPtr<ZelPolyMeshImpl> general = ZelPolyMeshImpl::New(Poly::Precision0, 1, 0);
    ZelTevSharedPtr<ZelPolyCompactMesh> compact = ZelPolyCompactMesh::New(10, 10, 1, 0);
    ZelTevSharedPtr<ZelPolySubMesh> sub = ZelPolySubMesh::New(*general);
    // The casts to the base class hide the static type, so Cast has to tell from the object
    // itself. It gives null for another kind of mesh and for a null pointer.
    EXPECT_EQ(ZelPolyMeshImpl::Cast(static_cast<ZelIPolySurface*>(general.get())), general.get());
    EXPECT_EQ(ZelPolyMeshImpl::Cast(static_cast<const ZelIPolySurface*>(compact.get())), nullptr);
    EXPECT_EQ(ZelPolyMeshImpl::Cast(static_cast<ZelIPolySurface*>(sub.get())), nullptr);
    EXPECT_EQ(ZelPolyMeshImpl::Cast(static_cast<ZelIPolySurface*>(nullptr)), nullptr);
    const ZelIPolySurface& surface = *compact;
    // CastAsPolyMesh asks less than Cast: a compact mesh is a mesh too, and answers with itself.
    EXPECT_EQ(surface.CastAsPolyMesh(), compact.get());
}

TEST(Mesh, FailureHooksEmptyTheNextHandle)
{
    // An armed failure is used up by one creation of its kind: the first New gives an empty handle
    // and the second works.
    ZelPolyFailNextNew(ZelPolyNewKind::CompactMesh);
    EXPECT_FALSE(ZelPolyCompactMesh::New(0, 0, 1, 0));
    EXPECT_TRUE(ZelPolyCompactMesh::New(0, 0, 1, 0));
    ZelPolyFailNextNew(ZelPolyNewKind::Body);
    // Creating another kind neither fails nor uses up the armed failure, which waits for the body
    // below.
    EXPECT_TRUE(ZelPolyMeshImpl::New(Poly::Precision0, 1, 0));
    EXPECT_FALSE(ZelPolyCreatePolyBodyForNativePolyhedralObjects());
    ZelPolyFailNextNew(ZelPolyNewKind::MeshImpl);
    // Clearing disarms what was not used up. A failure left armed would hit some later creation
    // instead.
    ZelPolyClearNewFailures();
    EXPECT_TRUE(ZelPolyMeshImpl::New(Poly::Precision0, 1, 0));
}

TEST(SubMesh, IsAReadOnlyViewOfItsTriangles)
{
    ZelTevSharedPtr<ZelPolyMeshImpl> mesh = ZelPolyMeshImpl::New(Poly::Precision0, 1, 0);
    Fill(*mesh, 8, {{1, 2, 3}, {4, 5, 6}, {6, 7, 8}, {2, 3, 8}});
    ZelTevSharedPtr<ZelPolySubMesh> sub = ZelPolySubMesh::New(*mesh);
    EXPECT_EQ(mesh->GetRefCount(), 2);
    EXPECT_EQ(sub->AddParentTriangle(3), S_OK);
    EXPECT_EQ(sub->AddParentTriangle(2), S_OK);
    // A triangle already in the view is refused, and so is 5, which the parent does not have.
    EXPECT_LT(sub->AddParentTriangle(2), 0);
    EXPECT_LT(sub->AddParentTriangle(5), 0);

    EXPECT_EQ(sub->GetParentTriangles(), (std::vector<int>{3, 2}));
    EXPECT_EQ(Triangles(*sub), (std::vector<int>{3, 2}));
    EXPECT_EQ(sub->GetTriangleCount(), 2);
    // Triangles keep the order in which they were added, but vertices come ascending and once
    // each: {6, 7, 8} and {4, 5, 6} share vertex 6, which leaves five. Both keep the parent's
    // numbers.
    EXPECT_EQ(Vertices(*sub), (std::vector<int>{4, 5, 6, 7, 8}));
    EXPECT_EQ(sub->GetVertexCount(), 5);

    int v[3] = {0, 0, 0};
    // Triangle 1 and vertex 1 exist in the parent but not in the view, so queries through the view
    // must fail.
    EXPECT_LT(sub->GetTriangleVertices(1, v), 0);
    EXPECT_EQ(v[0], 0);
    ASSERT_EQ(sub->GetTriangleVertices(3, v), S_OK);
    EXPECT_EQ(v[2], 8);
    ZelMathPoint p;
    EXPECT_LT(sub->GetVertexPosition(1, p), 0);
    ASSERT_EQ(sub->GetVertexPosition(7, p), S_OK);
    EXPECT_EQ(p, ZelMathPoint(7, 49, 0));

    int id = 0;
    EXPECT_LT(sub->AddVertex(ZelMathPoint(), id), 0);
    EXPECT_LT(sub->AddTriangle(4, 5, 6, id), 0);
    EXPECT_LT(sub->SetVertexPosition(7, ZelMathPoint()), 0);
    EXPECT_EQ(mesh->GetVertexCount(), 8);

    // The compact indices follow the view's own vertex iterator.
    const ZelPolySurfaceCompactVertexIndexMapper mapper(*sub);
    int index = -1;
    ASSERT_EQ(mapper.Map(6, index), S_OK);
    EXPECT_EQ(index, 2);

    // Dropping the view gives back its reference on the parent. The mapper is still in scope, so
    // the count of 1 also shows that it does not keep the view alive.
    sub.reset();
    EXPECT_EQ(mesh->GetRefCount(), 1);
}

TEST(SubMesh, MembershipHoldsWhateverTheOrderOfAddition)
{
    ZelTevSharedPtr<ZelPolyMeshImpl> mesh = ZelPolyMeshImpl::New(Poly::Precision0, 1, 0);
    Fill(*mesh, 8, {{1, 2, 3}, {2, 3, 4}, {3, 4, 5}, {4, 5, 6}, {5, 6, 7}, {6, 7, 8}});
    // Additions in ascending order, then out of order: duplicates and
    // numbers that are no parent triangle fail on both sides of the switch.
    const std::vector<int> sequences[] = {{1, 3, 3, 5, 0, 7}, {2, 4, 4, 1, 4, 2, 6, 1, 9}, {6, 5, 6}};
    for (const std::vector<int>& adds : sequences) {
        ZelTevSharedPtr<ZelPolySubMesh> sub = ZelPolySubMesh::New(*mesh);
        std::vector<int> added;
        for (int t : adds) {
            // Works out by plain search what the view should answer. In the second sequence,
            // adding 1 after 2 and 4 breaks the ascending order, and the repeated 4, 2 and 1 must
            // still be found as duplicates.
            const bool fresh = t >= 1 && t <= 6 && std::find(added.begin(), added.end(), t) == added.end();
            EXPECT_EQ(sub->AddParentTriangle(t) == S_OK, fresh) << "triangle " << t;
            if (fresh) added.push_back(t);
        }
        EXPECT_EQ(sub->GetParentTriangles(), added);
        // Runs from 0 to 7 to include one number beyond each end of the parent's six triangles.
        for (int t = 0; t <= 7; ++t) {
            int v[3] = {0, 0, 0};
            const bool member = std::find(added.begin(), added.end(), t) != added.end();
            EXPECT_EQ(sub->GetTriangleVertices(t, v) == S_OK, member) << "triangle " << t;
        }
    }
}

TEST(SubMesh, BatchOfTrianglesEndsAsOneCallPerTriangle)
{
    // Parents with every number of 1..6 a triangle (a general and a compact
    // mesh), and one without triangle 4.
    ZelTevSharedPtr<ZelPolyMeshImpl> whole = ZelPolyMeshImpl::New(Poly::Precision0, 1, 0);
    ZelTevSharedPtr<ZelPolyCompactMesh> compact = ZelPolyCompactMesh::New(0, 0, 1, 0);
    ZelTevSharedPtr<ZelPolyMeshImpl> holed = ZelPolyMeshImpl::New(Poly::Precision0, 1, 0);
    const std::vector<std::vector<int>> triangles = {{1, 2, 3}, {2, 3, 4}, {3, 4, 5}, {4, 5, 6}, {5, 6, 7}, {6, 7, 8}};
    Fill(*whole, 8, triangles);
    Fill(*compact, 8, triangles);
    Fill(*holed, 8, triangles);
    ASSERT_EQ(holed->RemoveTriangle(4), S_OK);
    // Batches one after the other: ascending ones (with numbers that are no
    // triangle of the parent), one that starts below what is held, ones out
    // of order, an empty one.
    const std::vector<std::vector<int>> cases[] = {
        {{1, 2, 5}},
        {{0, 1, 4, 6, 9}},
        {{1, 3}, {5, 6}},
        {{3, 5}, {2, 6}},
        {{3, 5}, {5, 6}},
        {{2, 1, 3}, {5, 6}},
        {{}, {2, 3}, {}},
        {{6}, {1, 2}, {3, 3}},
        {{2, 3, 4, 6}, {}},
        {{1, 2, 3, 4, 5, 6}},
    };
    const ZelIPolyMesh* parents[] = {whole.get(), compact.get(), holed.get()};
    for (const ZelIPolyMesh* parent : parents) {
        SCOPED_TRACE(parent == holed.get() ? "parent without triangle 4" : "whole parent");
        for (const std::vector<std::vector<int>>& batches : cases) {
            ZelTevSharedPtr<ZelPolySubMesh> one = ZelPolySubMesh::New(*parent);
            ZelTevSharedPtr<ZelPolySubMesh> batched = ZelPolySubMesh::New(*parent);
            for (const std::vector<int>& batch : batches) {
                std::size_t added = 0;
                // One call per triangle is the yardstick for the batch, both for the count and for
                // the final state. From {0, 1, 4, 6, 9} a whole parent takes three triangles and
                // the holed one two.
                for (int t : batch) added += one->AddParentTriangle(t) == S_OK ? 1 : 0;
                EXPECT_EQ(batched->AddParentTriangles(std::vector<int>(batch)), added);
                // Vertices read between batches are made again after the next.
                EXPECT_EQ(Vertices(*batched), Vertices(*one));
            }
            EXPECT_EQ(batched->GetParentTriangles(), one->GetParentTriangles());
            EXPECT_EQ(Triangles(*batched), Triangles(*one));
            // Each t is read before it is added: after the addition it would be a member wherever
            // the parent has it, and the read could no longer show what the batches left out.
            for (int t = 0; t <= 7; ++t) {
                int v[3] = {0, 0, 0};
                EXPECT_EQ(batched->GetTriangleVertices(t, v), one->GetTriangleVertices(t, v)) << "triangle " << t;
                // Membership afterwards, on both sides.
                EXPECT_EQ(batched->AddParentTriangle(t), one->AddParentTriangle(t)) << "triangle " << t;
            }
            EXPECT_EQ(batched->GetParentTriangles(), one->GetParentTriangles());
        }
    }
}

TEST(Body, FacesKeepTheirSurfacesAlive)
{
    ZelTevSharedPtr<ZelPolyBody> body = ZelPolyCreatePolyBodyForNativePolyhedralObjects();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->GetRefCount(), 1);
    ZelTevSharedPtr<ZelPolyMeshImpl> mesh = ZelPolyMeshImpl::New(Poly::Precision0, 1, 0);
    Fill(*mesh, 3, {{1, 2, 3}});
    // detach hands the handle's reference to the raw pointer, so the test has to release it
    // itself.
    ZelPolySubMesh* sub = ZelPolySubMesh::New(*mesh).detach();
    sub->AddParentTriangle(1);

    ZelPolyFace* first = body->MakeFace(*mesh);
    ZelPolyFace* second = body->MakeFace(*sub);
    sub->Release(); // the face's reference keeps it
    EXPECT_EQ(sub->GetRefCount(), 1);
    EXPECT_EQ(mesh->GetRefCount(), 3); // handle, face, sub-mesh

    EXPECT_EQ(body->GetFaceCount(), 2);
    EXPECT_EQ(body->GetFace(1), first);
    EXPECT_EQ(body->GetFace(2), second);
    EXPECT_EQ(body->GetFace(0), nullptr);
    EXPECT_EQ(body->GetFace(3), nullptr);
    EXPECT_EQ(second->GetSurface(), sub);
    ASSERT_NE(second->GetSurface()->CastAsPolyMesh(), nullptr);
    EXPECT_EQ(second->GetSurface()->CastAsPolyMesh()->GetTriangleCount(), 1);

    // A balanced pair must leave the body alive. The reset then drops the last reference: the body
    // lets go of its faces, the second face of the sub-mesh, and the sub-mesh of its parent, which
    // leaves the test's own handle on the mesh.
    body->AddRef();
    body->Release();
    body.reset();
    EXPECT_EQ(mesh->GetRefCount(), 1);
}

} // namespace
