/*
 * Runs the mesh segmentation operator on small meshes and checks the voxel size it settles on, its
 * failure cases and its handling of references. A size that is not positive, or is NaN, makes Run
 * estimate one from the triangle edge lengths, while a positive size is taken as it is. The
 * estimate lives in the implementation class, so the tests read it through a cast after Run.
 */
#include "analysis/SegmentMeshImpl.h"

#include "analysis/ModelFixtures.h"

#include <host/Tevnull.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

double VoxelSizeOf(ZelVolumeSegmentMesh& iOperator)
{
    // Casting to a reference makes a wrong type throw std::bad_cast instead of giving a null
    // pointer to check.
    return dynamic_cast<ZelVolumeSegmentMeshImpl&>(iOperator).GetVoxelSize();
}

// A mesh of separate triangles given by their corners.
ZelTevSharedPtr<ZelPolyMeshImpl> TriangleSoup(const std::vector<std::array<ZelMathPoint, 3>>& iTriangles)
{
    ZelTevSharedPtr<ZelPolyMeshImpl> mesh = ZelPolyMeshImpl::New(Poly::Precision0, 1, 0);
    for (const auto& t : iTriangles) {
        // Every triangle adds three vertices of its own, so no edge is shared and n triangles give
        // exactly 3n lengths. AddVertex reports the new vertex number in v, which AddTriangle then
        // uses.
        int v[3] = {0, 0, 0}, id = 0;
        for (int k = 0; k < 3; ++k)
            mesh->AddVertex(t[k], v[k]);
        mesh->AddTriangle(v[0], v[1], v[2], id);
    }
    return mesh;
}

TEST(SegmentMesh, VoxelSizeIsEstimatedFromTheEdgeOfRankOneTenth)
{
    // One 3-4-5 triangle: rank 3 / 10 = 0, its shortest edge.
    ZelTevSharedPtr<ZelPolyMeshImpl> one = TriangleSoup({{{{0, 0, 0}, {3, 0, 0}, {3, 4, 0}}}});
    // Zero, a negative number and NaN all ask for the estimate. The lengths are 3, 4 and 5, and
    // the integer division 3 / 10 selects index 0.
    for (double given : {0.0, -1.0, std::nan("")}) {
        Owned<ZelVolumeSegmentMesh> op(ZelVolumeSegmentMesh::Create(*one, given));
        EXPECT_EQ(op->Run(), S_OK);
        EXPECT_EQ(VoxelSizeOf(*op), 3.0) << given;
    }

    // Ten right triangles with legs a and 2a, a = 0.2 .. 0.65: 30 lengths, rank
    // 3 is the fourth smallest (0.35, between 0.3 and 0.4).
    std::vector<std::array<ZelMathPoint, 3>> ten;
    std::vector<double> lengths;
    for (int i = 0; i < 10; ++i) {
        // (i * 7) % 10 runs through 0, 7, 4, 1, 8, 5, 2, 9, 6, 3, so each leg length occurs once
        // but not in rising order, and the estimate cannot lean on the order of the triangles.
        const double a = 0.2 + 0.05 * ((i * 7) % 10), x = 10.0 * i;
        ten.push_back({ZelMathPoint(x, 0, 0), ZelMathPoint(x + a, 0, 0), ZelMathPoint(x + a, 2 * a, 0)});
        lengths.insert(lengths.end(), {a, 2 * a, std::sqrt(5.0) * a});
    }
    std::sort(lengths.begin(), lengths.end());
    ZelTevSharedPtr<ZelPolyMeshImpl> soup = TriangleSoup(ten);
    Owned<ZelVolumeSegmentMesh> op(ZelVolumeSegmentMesh::Create(*soup, 0.0));
    EXPECT_EQ(op->Run(), S_OK);
    // A tolerance is needed because the corners are stored as x + a, which rounds differently from
    // a alone.
    EXPECT_NEAR(VoxelSizeOf(*op), lengths[3], 1e-9);

    // The estimate is kept for later runs, even after the mesh changed.
    soup->SetVertexPosition(1, ZelMathPoint(-100, 0, 0));
    EXPECT_EQ(op->Run(), S_OK);
    EXPECT_NEAR(VoxelSizeOf(*op), lengths[3], 1e-9);
}

TEST(SegmentMesh, PositiveSizeIsUsedAsGiven)
{
    ZelTevSharedPtr<ZelPolyCompactMesh> cube = CubeMesh(1.0, false);
    Owned<ZelVolumeSegmentMesh> op(ZelVolumeSegmentMesh::Create(*cube, 0.1));
    EXPECT_EQ(op->Run(), S_OK);
    EXPECT_EQ(VoxelSizeOf(*op), 0.1);
}

TEST(SegmentMesh, VertexThatNoTriangleUsesIsNoObstacle)
{
    // Far beyond the 32-bit index range, but never rasterised.
    ZelTevSharedPtr<ZelPolyCompactMesh> cube = CubeMesh(1.0, false);
    int id = 0;
    // At a voxel size of 0.1 this x would be index 1e13, against a 32-bit limit of about 2.1e9.
    cube->AddVertex(ZelMathPoint(1e12, 0, 0), id);
    Owned<ZelVolumeSegmentMesh> op(ZelVolumeSegmentMesh::Create(*cube, 0.1));
    EXPECT_EQ(op->Run(), S_OK);
}

// A general mesh whose position view reads vertex 1 as not a number, or
// which hands out no position view at all.
class FaultyPositionsMesh : public ZelPolyMeshImpl {
public:
    enum Fault { NaNVertex, NoPositions };
    explicit FaultyPositionsMesh(Fault iFault) : mFault(iFault) {}

    HRESULT GetVertexPositions(ZelIPolyVertexPositions*& oPositions) const override
    {
        // A missing view comes as a null pointer together with E_FAIL, so callers can test either
        // one.
        oPositions = mFault == NoPositions ? nullptr : new Positions(*this);
        return oPositions ? S_OK : E_FAIL;
    }

private:
    class Positions : public ZelIPolyVertexPositions {
    public:
        // Holds a plain reference, so the view must not outlive its mesh.
        explicit Positions(const ZelIPolyMesh& iMesh) : mMesh(iMesh) {}
        HRESULT GetPosition(int iVertex, ZelMathPoint& oPosition) const override
        {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            // Only the view is affected: GetVertexPosition of the mesh still gives the real
            // position. The NaN arrives with S_OK, so a caller notices it only by looking at the
            // value.
            if (iVertex == 1)
                oPosition.Set(nan, 0.0, 0.0);
            else
                mMesh.GetVertexPosition(iVertex, oPosition);
            return S_OK;
        }

    private:
        const ZelIPolyMesh& mMesh;
    };
    Fault mFault;
};

TEST(SegmentMesh, MeshesWithoutEstimateFail)
{
    ZelTevSharedPtr<ZelPolyMeshImpl> empty = ZelPolyMeshImpl::New(Poly::Precision0, 1, 0);
    ZelTevSharedPtr<FaultyPositionsMesh> nanVertex(new FaultyPositionsMesh(FaultyPositionsMesh::NaNVertex));
    ZelTevSharedPtr<FaultyPositionsMesh> noPositions(new FaultyPositionsMesh(FaultyPositionsMesh::NoPositions));
    // Ten triangles: with one vertex not a number, 2 of the 30 lengths are NaN.
    for (FaultyPositionsMesh* mesh : {nanVertex.get(), noPositions.get()}) {
        int v[3] = {0, 0, 0}, id = 0;
        // Vertex 1 is the first corner of the first triangle and so spoils two edges. The other 28
        // lengths are finite, yet the run has to fail, as NaN has no place in a sorted order.
        for (int i = 0; i < 10; ++i) {
            for (int k = 0; k < 3; ++k)
                mesh->AddVertex(ZelMathPoint(i, k, k * k), v[k]);
            mesh->AddTriangle(v[0], v[1], v[2], id);
        }
    }
    for (ZelIPolyMesh* mesh :
         std::initializer_list<ZelIPolyMesh*>{empty.get(), nanVertex.get(), noPositions.get()}) {
        Owned<ZelVolumeSegmentMesh> op(ZelVolumeSegmentMesh::Create(*mesh, 0.0));
        EXPECT_EQ(op->Run(), E_FAIL);
        EXPECT_EQ(VoxelSizeOf(*op), 0.0) << "no estimate stored";
    }
}

TEST(SegmentMesh, ResultListStaysEmptyAndTheMeshIsReleasedOnce)
{
    ZelTevSharedPtr<ZelPolyCompactMesh> cube = CubeMesh(1.0, false);
    // Kept as a raw pointer because the test releases the operator itself and looks at the mesh
    // count afterwards.
    ZelVolumeSegmentMesh* op = ZelVolumeSegmentMesh::Create(*cube, 0.2);
    EXPECT_EQ(cube->GetRefCount(), 2);
    EXPECT_EQ(op->Run(), S_OK);
    EXPECT_EQ(op->GetResultCount(), 0);
    // Clears the counter so that the 2 expected below comes from the two GetResult calls alone.
    // Index 0 is already out of range, as the list is empty.
    ZelTevnullReset();
    EXPECT_EQ(op->GetResult(0), nullptr);
    EXPECT_EQ(op->GetResult(-1), nullptr);
    EXPECT_EQ(ZelTevnullCallCount(), 2);
    op->Release();
    EXPECT_EQ(cube->GetRefCount(), 1);
}

} // namespace
