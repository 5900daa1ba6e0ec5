#include "modelling/mesh/MeshBuffers.h"

#include "MeshFixtures.h"

#include <host/Tevnull.h>

#include <limits>
#include <stdexcept>

namespace {

// Vertices 5, 7 and 9 (the others removed) and the one triangle (9, 5, 7).
ZelTevSharedPtr<ZelPolyMeshImpl> SparseMesh()
{
    ZelTevSharedPtr<ZelPolyMeshImpl> mesh = ZelPolyMeshImpl::New(Poly::Precision0, 0, 0);
    for (int i = 1; i <= 9; ++i) {
        int v = 0;
        mesh->AddVertex(ZelMathPoint(i * 0.1, i * 0.2, i * 0.3), v);
    }
    for (int gone : {1, 2, 3, 4, 6, 8}) mesh->RemoveVertex(gone);
    int t = 0;
    mesh->AddTriangle(9, 5, 7, t);
    return mesh;
}

// A surface that is no mesh.
class PlainSurface : public ZelIPolySurface {};

// A compact mesh that hands out no vertex-position object.
class MeshWithoutPositions : public ZelPolyCompactMesh {
public:
    MeshWithoutPositions() : ZelPolyCompactMesh(0, 0) { AddCube(*this, ZelMathPoint(), 1.0); }
    HRESULT GetVertexPositions(ZelIPolyVertexPositions*& oPositions) const override
    {
        oPositions = nullptr;
        return E_FAIL;
    }
};

// A mesh that breaks the mapper's promise: the vertex iterator that the
// points are read with visits fewer vertices than the one the mapper saw.
class ShrinkingMesh : public ZelPolyCompactMesh {
public:
    ShrinkingMesh() : ZelPolyCompactMesh(0, 0), mSmaller(ZelPolyCompactMesh::New(0, 0, 0, 0))
    {
        AddCube(*this, ZelMathPoint(), 1.0);
        int v = 0;
        mSmaller->AddVertex(ZelMathPoint(), v);
    }
    HRESULT GetVertexIterator(ZelIPolyIndexIterator*& oIterator) const override
    {
        return mCalls++ == 0 ? ZelPolyCompactMesh::GetVertexIterator(oIterator) : mSmaller->GetVertexIterator(oIterator);
    }

private:
    ZelTevSharedPtr<ZelPolyCompactMesh> mSmaller;
    mutable int mCalls = 0;
};

} // namespace

TEST(MeshBuffers, ReadsCompactIndicesInIteratorOrderBehindEarlierMeshes)
{
    ZelTevSharedPtr<ZelPolyMeshImpl> mesh = SparseMesh();
    MeshBuffers buffers;
    AppendPolyMeshToBuffers(buffers, *mesh);
    ASSERT_EQ(buffers.points.size(), 3u);
    ASSERT_EQ(buffers.triangles.size(), 1u);
    EXPECT_EQ(buffers.triangles[0], openvdb::Vec3I(2, 0, 1));
    EXPECT_EQ(buffers.points[0], openvdb::Vec3s(float(5 * 0.1), float(5 * 0.2), float(5 * 0.3)));
    EXPECT_EQ(buffers.points[2], openvdb::Vec3s(float(9 * 0.1), float(9 * 0.2), float(9 * 0.3)));
    EXPECT_EQ(buffers.vertexCount, 3);

    AppendPolyMeshToBuffers(buffers, *mesh);
    ASSERT_EQ(buffers.points.size(), 6u);
    EXPECT_EQ(buffers.triangles[1], openvdb::Vec3I(5, 3, 4));
    EXPECT_EQ(buffers.vertexCount, 6);
}

TEST(MeshBuffers, BodyAppendsItsMeshFacesOnly)
{
    ZelTevSharedPtr<ZelPolyBody> body = ZelPolyCreatePolyBodyForNativePolyhedralObjects();
    ZelTevSharedPtr<ZelPolyCompactMesh> first = CubeMesh(ZelMathPoint(), 1.0);
    ZelTevSharedPtr<PlainSurface> plain(new PlainSurface);
    ZelTevSharedPtr<ZelPolyMeshImpl> third = SparseMesh();
    body->MakeFace(*first);
    body->MakeFace(*plain);
    body->MakeFace(*third);

    MeshBuffers buffers;
    AppendPolyBodyToBuffers(buffers, *body);
    EXPECT_EQ(buffers.points.size(), 11u);
    ASSERT_EQ(buffers.triangles.size(), 13u);
    EXPECT_EQ(buffers.triangles[12], openvdb::Vec3I(10, 8, 9));
    EXPECT_EQ(buffers.vertexCount, 11);
}

TEST(MeshBuffers, MissingVertexPositionsCallTheHookAndThrow)
{
    ZelTevSharedPtr<MeshWithoutPositions> mesh(new MeshWithoutPositions);
    ZelTevnullReset();
    MeshBuffers buffers;
    EXPECT_THROW(AppendPolyMeshToBuffers(buffers, *mesh), std::logic_error);
    EXPECT_EQ(ZelTevnullCallCount(), 1);
    EXPECT_TRUE(buffers.points.empty());
    EXPECT_EQ(buffers.triangles.size(), 12u); // read before the failure

    // The hook comes first: in trap mode its exception is what leaves.
    ZelTevnullSetTrap(true);
    EXPECT_THROW(AppendPolyMeshToBuffers(buffers, *mesh), ZelTevnullTrap);
    ZelTevnullSetTrap(false);
}

TEST(MeshBuffers, IndexBeyondTheReadPointsThrows)
{
    ZelTevSharedPtr<ShrinkingMesh> mesh(new ShrinkingMesh);
    MeshBuffers buffers;
    EXPECT_THROW(AppendPolyMeshToBuffers(buffers, *mesh), std::logic_error);
}

// A mesh that reports the largest vertex count the host's int holds.
class CountOnlyMesh : public ZelPolyCompactMesh {
public:
    CountOnlyMesh() : ZelPolyCompactMesh(0, 0) {}
    int GetVertexCount() const override { return std::numeric_limits<int>::max(); }
};

TEST(MeshBuffers, VertexCountBeyondTheHostsIntThrowsLengthError)
{
    ZelTevSharedPtr<ZelPolyMeshImpl> mesh = SparseMesh();
    ZelTevSharedPtr<CountOnlyMesh> huge(new CountOnlyMesh);
    MeshBuffers buffers;
    AppendPolyMeshToBuffers(buffers, *mesh);
    // Thrown before anything is reserved for the count.
    EXPECT_THROW(AppendPolyMeshToBuffers(buffers, *huge), std::length_error);
    EXPECT_EQ(buffers.vertexCount, 3);
}
