/*
 * Turns cube meshes and bodies into distance grids through one operator and checks sign, band,
 * voxel size and class of what comes out. A test builds the geometry, sets voxel size and band
 * width, calls Run and reads the grid from GetResult. The operator keeps its source and reads it
 * again on a later Run, so geometry and settings may change in between. Unusable parameters leave
 * the earlier result in place, whereas a run stopped by the progress callback fails but still
 * stores a partial grid.
 */
#include <volumemodeler/ModelCreate.h>

#include "MeshFixtures.h"
#include "ModellingTestSupport.h"
#include "support/RecordingCallback.h"

#include <cmath>
#include <limits>

namespace {

// Band widths in voxels, in the order in which GetBandWidths fills them; -1 stands for a width
// that was not set.
struct Widths {
    double exterior, interior;
};

// Gives the widths recorded in the model, which can differ from the band the grid really has: a
// level set built with widths of 4 records 4 but holds 3 voxels.
Widths ModelWidths(const ZelVolumeModel* iModel)
{
    Widths w{0, 0};
    iModel->GetImpl()->GetBandWidths(w.exterior, w.interior);
    return w;
}

// Largest absolute active value, in voxels.
double BandInVoxels(const openvdb::FloatGrid& iGrid)
{
    // Stays 0 for a grid without active voxels, so an upper limit alone would accept an empty
    // grid.
    float widest = 0.0f;
    for (auto it = iGrid.cbeginValueOn(); it; ++it) widest = std::max(widest, std::abs(*it));
    // Stored values are distances in model units. Dividing by the x voxel size is enough because
    // the voxels are cubes.
    return widest / iGrid.voxelSize()[0];
}

} // namespace

TEST(ModelCreate, DefaultsBeforeTheFirstRun)
{
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = CubeMesh(ZelMathPoint(), 1.0);
    Ref<ZelVolumeModelCreate> op(ZelVolumeModelCreate::Create(*mesh));
    // The start value differs from the expected -1, so a call that wrote nothing would be noticed.
    Widths w{0, 0};
    op->GetBandWidths(w.exterior, w.interior);
    EXPECT_EQ(w.exterior, -1.0);
    EXPECT_EQ(w.interior, -1.0);
    EXPECT_EQ(op->GetVoxelSize(), -1.0);
    EXPECT_EQ(op->GetResult(), nullptr);
    // One reference belongs to the local pointer and one to the operator, which thus keeps the
    // mesh alive by itself.
    EXPECT_EQ(mesh->GetRefCount(), 2);
}

TEST(ModelCreate, LevelSetAlwaysHasThreeVoxelsOfBand)
{
    struct Case {
        double setWidths; // < 0: not set
    };
    // The first case leaves the widths unset, the second asks for more than the 3 voxels a level
    // set gets.
    for (const Case c : {Case{-1.0}, Case{4.0}}) {
        ZelTevSharedPtr<ZelPolyCompactMesh> mesh = CubeMesh(ZelMathPoint(), 1.0);
        Ref<ZelVolumeModelCreate> op(ZelVolumeModelCreate::Create(*mesh));
        op->SetVoxelSize(0.1);
        if (c.setWidths > 0) op->SetBandWidths(c.setWidths, c.setWidths);
        ASSERT_EQ(op->Run(), S_OK);
        const openvdb::FloatGrid::Ptr grid = FloatGridOf(op->GetResult());
        EXPECT_EQ(grid->getGridClass(), openvdb::GRID_LEVEL_SET);
        EXPECT_DOUBLE_EQ(grid->voxelSize()[0], 0.1);
        // Three voxels of 0.1 give 0.3, also in the case that asked for 4, which would have given
        // 0.4.
        EXPECT_NEAR(grid->background(), 0.3f, 1e-6f);
        EXPECT_LE(BandInVoxels(*grid), 3.0 + 1e-4);
        // The lower limit shows that the band is really filled; a far narrower one would pass the
        // upper limit as well.
        EXPECT_GT(BandInVoxels(*grid), 2.0);
        // The cube's faces lie at 0.5, so 0.3 and 0.7 are each 0.2 away from one, inside the band
        // of 0.3 where real distances are stored.
        EXPECT_LT(ValueAt(*grid, openvdb::Vec3d(0.3, 0, 0)), 0.0f);
        EXPECT_GT(ValueAt(*grid, openvdb::Vec3d(0.7, 0, 0)), 0.0f);
        const Widths w = ModelWidths(op->GetResult());
        EXPECT_EQ(w.exterior, c.setWidths);
        EXPECT_EQ(w.interior, c.setWidths);
    }
}

TEST(ModelCreate, UnsignedFieldUsesTheExteriorWidth)
{
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = CubeMesh(ZelMathPoint(), 1.0);
    Ref<ZelVolumeModelCreate> op(ZelVolumeModelCreate::Create(*mesh));
    op->SetVoxelSize(0.1);
    op->SetUnsignedDistanceField(true);
    // Sets both widths at once, as the last two checks show. Here the width does take effect: 2
    // voxels of 0.1 make the background 0.2.
    op->SetBandWidth(2.0);
    ASSERT_EQ(op->Run(), S_OK);
    const openvdb::FloatGrid::Ptr grid = FloatGridOf(op->GetResult());
    EXPECT_EQ(grid->getGridClass(), openvdb::GRID_UNKNOWN);
    EXPECT_NEAR(grid->background(), 0.2f, 1e-6f);
    EXPECT_LE(BandInVoxels(*grid), 2.0 + 1e-4);
    // Without a sign, voxels inside the cube hold positive distances too, so this grid cannot tell
    // inside from outside.
    for (auto it = grid->cbeginValueOn(); it; ++it) ASSERT_GE(*it, 0.0f);
    const Widths w = ModelWidths(op->GetResult());
    EXPECT_EQ(w.exterior, 2.0);
    EXPECT_EQ(w.interior, 2.0);
}

TEST(ModelCreate, BodyOfTwoDisjointMeshesGivesOneGrid)
{
    ZelTevSharedPtr<ZelPolyBody> body = ZelPolyCreatePolyBodyForNativePolyhedralObjects();
    // The temporary pointer is gone at the end of the statement, so the face made here has to keep
    // the mesh alive.
    body->MakeFace(*CubeMesh(ZelMathPoint(-2, 0, 0), 1.0));
    body->MakeFace(*CubeMesh(ZelMathPoint(2, 0, 0), 1.0));
    Ref<ZelVolumeModelCreate> op(ZelVolumeModelCreate::Create(*body));
    EXPECT_EQ(body->GetRefCount(), 2);
    op->SetVoxelSize(0.1);
    ASSERT_EQ(op->Run(), S_OK);
    const openvdb::FloatGrid::Ptr grid = FloatGridOf(op->GetResult());
    EXPECT_LT(ValueAt(*grid, openvdb::Vec3d(-2, 0, 0)), 0.0f);
    EXPECT_LT(ValueAt(*grid, openvdb::Vec3d(2, 0, 0)), 0.0f);
    // The cubes end at x = -1.5 and 1.5, so the origin is far outside both bands and reads the
    // positive background.
    EXPECT_GT(ValueAt(*grid, openvdb::Vec3d(0, 0, 0)), 0.0f);
}

TEST(ModelCreate, MeshesWithoutTrianglesGiveEmptyGrids)
{
    // No vertices at all: OpenVDB's empty grid in its default transform.
    ZelTevSharedPtr<ZelPolyCompactMesh> empty = ZelPolyCompactMesh::New(0, 0, 0, 0);
    Ref<ZelVolumeModelCreate> op(ZelVolumeModelCreate::Create(*empty));
    op->SetVoxelSize(0.1);
    ASSERT_EQ(op->Run(), S_OK);
    openvdb::FloatGrid::Ptr grid = FloatGridOf(op->GetResult());
    EXPECT_EQ(grid->activeVoxelCount(), 0u);
    EXPECT_EQ(grid->background(), 3.0f);
    // The voxel size of 0.1 set above leaves no trace here, so a caller cannot count on its own
    // spacing when the mesh has no vertices.
    EXPECT_EQ(grid->voxelSize()[0], 1.0);
    EXPECT_EQ(grid->getGridClass(), openvdb::GRID_UNKNOWN);

    // Vertices but no triangles: an empty grid in the voxel size, built
    // without reading a triangle.
    ZelTevSharedPtr<ZelPolyCompactMesh> points = ZelPolyCompactMesh::New(0, 0, 0, 0);
    int v = 0;
    points->AddVertex(ZelMathPoint(0.5, 0.5, 0.5), v);
    points->AddVertex(ZelMathPoint(1.5, 0.5, 0.5), v);
    // Both kinds of field must take the same early way out, since there is no triangle index to
    // read.
    for (bool unsignedField : {false, true}) {
        Ref<ZelVolumeModelCreate> pointsOp(ZelVolumeModelCreate::Create(*points));
        pointsOp->SetVoxelSize(0.1);
        pointsOp->SetUnsignedDistanceField(unsignedField);
        pointsOp->SetBandWidth(2.0);
        ASSERT_EQ(pointsOp->Run(), S_OK);
        grid = FloatGridOf(pointsOp->GetResult());
        EXPECT_EQ(grid->activeVoxelCount(), 0u);
        EXPECT_DOUBLE_EQ(grid->voxelSize()[0], 0.1);
        EXPECT_GT(grid->background(), 0.0f);
    }
}

TEST(ModelCreate, EachRunReplacesTheResult)
{
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = CubeMesh(ZelMathPoint(), 1.0);
    Ref<ZelVolumeModelCreate> op(ZelVolumeModelCreate::Create(*mesh));
    op->SetVoxelSize(0.1);
    ASSERT_EQ(op->Run(), S_OK);
    ZelVolumeModel* first = op->GetResult();
    // The reference added here is the one that keep takes over. The operator drops its own in the
    // next Run, which leaves a count of 1.
    first->AddRef();
    Ref<ZelVolumeModel> keep(first);
    // The mesh is read again: a second cube shows in the new result.
    AddCube(*mesh, ZelMathPoint(3, 0, 0), 1.0);
    ASSERT_EQ(op->Run(), S_OK);
    EXPECT_NE(op->GetResult(), first);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_LT(ValueAt(*FloatGridOf(op->GetResult()), openvdb::Vec3d(3, 0, 0)), 0.0f);
    // Each run builds a grid of its own, so the second cube does not appear in the kept first
    // result. The pair boolean differs, as its results share one volume.
    EXPECT_GT(ValueAt(*FloatGridOf(first), openvdb::Vec3d(3, 0, 0)), 0.0f);
}

TEST(ModelCreate, StopFromTheCallbackKeepsThePartialGrid)
{
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = CubeMesh(ZelMathPoint(), 1.0);
    Ref<ZelVolumeModelCreate> op(ZelVolumeModelCreate::Create(*mesh));
    op->SetVoxelSize(0.05);
    // With 1 the callback ends the run after a single report; the progress test below passes 0 and
    // the run completes.
    ZelTevSharedPtr<RecordingCallback> callback(new RecordingCallback(1));
    op->SetProgressCallback(callback.get(), 0, 100);
    EXPECT_EQ(op->Run(), E_FAIL);
    EXPECT_EQ(callback->Reports().size(), 1u);
    // A stopped run returns E_FAIL and yet has a result, so a caller must go by the return value
    // and not by a non-null pointer.
    ASSERT_NE(op->GetResult(), nullptr);
    ASSERT_NE(FloatGridOf(op->GetResult()), nullptr);
    ZelVolumeModel* partial = op->GetResult();

    // The stop is never forgotten: a second run is cut short as well and
    // asks the host nothing more.
    EXPECT_EQ(op->Run(), E_FAIL);
    EXPECT_EQ(callback->Reports().size(), 1u);
    EXPECT_NE(op->GetResult(), partial);
}

TEST(ModelCreate, ProgressRisesToTheHost)
{
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = CubeMesh(ZelMathPoint(), 1.0);
    Ref<ZelVolumeModelCreate> op(ZelVolumeModelCreate::Create(*mesh));
    op->SetVoxelSize(0.05);
    ZelTevSharedPtr<RecordingCallback> callback(new RecordingCallback(0));
    op->SetProgressCallback(callback.get(), 0, 100);
    ASSERT_EQ(op->Run(), S_OK);
    const std::vector<double>& reports = callback->Reports();
    // Reading the last element of an empty vector is undefined, so the test has to end here if
    // nothing was reported.
    ASSERT_FALSE(reports.empty());
    // Equal neighbours are allowed; the reports must merely never fall.
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i], reports[i - 1]);
    // The range given to the host is 0 to 100, but the last report need not reach its end, so
    // success is known from Run and not from progress.
    EXPECT_GE(reports.back(), 30.0);
}

TEST(ModelCreate, UnusableParametersFailAndKeepThePreviousResult)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double voxelSize;
        bool unsignedField;
        double bandWidth;
        double farAway; // x of a second cube, 0: none
    };
    // The rows reach the failure in different ways. 1e300 is finite as a double but too large for
    // a float, and a cube at 3e8 with voxels of 0.1 has index 3e9, beyond the 2147483647 a 32-bit
    // index can hold.
    const Case cases[] = {
        {"zero voxel size", 0.0, false, -1.0, 0.0},
        {"tiny voxel size", 1e-9, false, -1.0, 0.0},
        {"infinite voxel size", inf, false, -1.0, 0.0},
        {"NaN voxel size", nan, false, -1.0, 0.0},
        {"voxel size beyond float", 1e300, false, -1.0, 0.0},
        {"infinite unsigned band", 0.1, true, inf, 0.0},
        {"NaN unsigned band", 0.1, true, nan, 0.0},
        {"vertex outside the index range", 0.1, false, -1.0, 3e8},
    };
    for (const Case& c : cases) {
        ZelTevSharedPtr<ZelPolyCompactMesh> mesh = CubeMesh(ZelMathPoint(), 1.0);
        Ref<ZelVolumeModelCreate> op(ZelVolumeModelCreate::Create(*mesh));
        // The first run uses good settings so that there is an earlier result to lose.
        op->SetVoxelSize(0.1);
        ASSERT_EQ(op->Run(), S_OK) << c.what;
        ZelVolumeModel* previous = op->GetResult();

        // Added after the good run, so the second run alone meets the far triangles.
        if (c.farAway != 0.0) AddCube(*mesh, ZelMathPoint(c.farAway, 0, 0), 1.0);
        op->SetVoxelSize(c.voxelSize);
        op->SetUnsignedDistanceField(c.unsignedField);
        // Passing -1 puts the width back to unset, so the rows about voxel size and position fail
        // for their own reason.
        op->SetBandWidth(c.bandWidth);
        EXPECT_EQ(op->Run(), E_FAIL) << c.what;
        EXPECT_EQ(op->GetResult(), previous) << c.what;
    }
}

TEST(ModelCreate, UnsetVoxelSizeMirrorsTheIndexSpace)
{
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = CubeMesh(ZelMathPoint(), 4.0);
    Ref<ZelVolumeModelCreate> op(ZelVolumeModelCreate::Create(*mesh));
    ASSERT_EQ(op->Run(), S_OK);
    const openvdb::FloatGrid::Ptr grid = FloatGridOf(op->GetResult());
    // The unset size is -1, and Run accepts it. voxelSize() reports lengths, so an axis scaled by
    // -1 shows as 1.
    EXPECT_DOUBLE_EQ(grid->voxelSize()[0], 1.0);
    // The cube reaches from -2 to 2 and is symmetric about the origin, so mirrored axes give the
    // same solid and the point stays one voxel inside the face.
    EXPECT_LT(ValueAt(*grid, openvdb::Vec3d(1.0, 0, 0)), 0.0f);
}

TEST(ModelCreate, PointsThatNoTriangleUsesAreNotChecked)
{
    // OpenVDB never rasterises such points: the grid is the cube's alone.
    ZelTevSharedPtr<ZelPolyCompactMesh> cube = CubeMesh(ZelMathPoint(), 1.0);
    Ref<ZelVolumeModelCreate> plain(ZelVolumeModelCreate::Create(*cube));
    plain->SetVoxelSize(0.1);
    ASSERT_EQ(plain->Run(), S_OK);
    // At a voxel size of 0.1 these lie at indices of about 1e13, far out of range. They would fail
    // the run if the check covered every vertex and not just those a triangle uses.
    const ZelMathPoint strays[] = {ZelMathPoint(1e12, 0, 0), ZelMathPoint(-1e12, 5e11, 0)};
    for (const ZelMathPoint& stray : strays) {
        ZelTevSharedPtr<ZelPolyCompactMesh> mesh = CubeMesh(ZelMathPoint(), 1.0);
        int id = 0;
        ASSERT_EQ(mesh->AddVertex(stray, id), S_OK);
        Ref<ZelVolumeModelCreate> op(ZelVolumeModelCreate::Create(*mesh));
        op->SetVoxelSize(0.1);
        EXPECT_EQ(op->Run(), S_OK) << stray.x;
        ASSERT_NE(FloatGridOf(op->GetResult()), nullptr);
        // An equal count shows that the stray vertex added no voxels.
        EXPECT_EQ(FloatGridOf(op->GetResult())->activeVoxelCount(), FloatGridOf(plain->GetResult())->activeVoxelCount());
    }
}

// OpenVDB holds index positions as floats and adds node extents of up to 4096
// voxels to coordinates: a triangle's float-rounded index position plus the
// band and 2 voxels must stay below 2^31 - 4096, on either side.
TEST(ModelCreate, IndexRangeHoldsAfterFloatRounding)
{
    struct Case {
        double farX; // x of the cube face farthest from the origin, voxel 1
        HRESULT expected;
    };
    // Floats between 2^30 and 2^31 are 128 apart; 2^31 - 4096 is one of them.
    const Case cases[] = {
        {2147479552.0 - 128.0, S_OK},    {-(2147479552.0 - 128.0), S_OK},
        {2147479552.0, E_FAIL},          {-2147479552.0, E_FAIL},
        {2147483648.0 - 128.0, E_FAIL},  {-(2147483648.0 - 128.0), E_FAIL},
    };
    for (const Case& c : cases) {
        // The edge is 128, so the far face lies 64 from the centre, exactly at farX. For the first
        // row the near face is 128 closer to the origin, one float step away, so both faces are
        // exact as floats.
        const double centre = c.farX > 0 ? c.farX - 64.0 : c.farX + 64.0;
        ZelTevSharedPtr<ZelPolyCompactMesh> mesh = CubeMesh(ZelMathPoint(centre, 0, 0), 128.0);
        Ref<ZelVolumeModelCreate> op(ZelVolumeModelCreate::Create(*mesh));
        // With voxels of size 1 positions equal indices. The first row gives 2147479424 + 3 + 2 =
        // 2147479429, below the limit of 2147479552; the second starts at the limit and fails once
        // the margin is added.
        op->SetVoxelSize(1.0);
        EXPECT_EQ(op->Run(), c.expected) << c.farX;
        if (c.expected == S_OK) {
            const openvdb::FloatGrid::Ptr grid = FloatGridOf(op->GetResult());
            ASSERT_NE(grid, nullptr);
            // Float index positions are 128 voxels apart out here, too coarse
            // for OpenVDB's inside test: only where the band lies is checked.
            const openvdb::CoordBBox box = grid->evalActiveVoxelBoundingBox();
            // The slack of 3 voxels is small against the 128 between neighbouring floats, so a
            // face rounded to the wrong float would show.
            EXPECT_NEAR(box.min().x(), centre - 64.0 - 2.0, 3.0) << c.farX;
            EXPECT_NEAR(box.max().x(), centre + 64.0 + 2.0, 3.0) << c.farX;
        }
    }
}

TEST(ModelCreate, ExteriorWidthBeyondTheFloatRangeFails)
{
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = CubeMesh(ZelMathPoint(), 1.0);
    Ref<ZelVolumeModelCreate> op(ZelVolumeModelCreate::Create(*mesh));
    op->SetVoxelSize(0.1);
    // Needed because a level set has its fixed band of 3 voxels and does not use the exterior
    // width.
    op->SetUnsignedDistanceField(true);
    // Both widths are finite doubles, but their size exceeds the largest float, about 3.4e38. The
    // negative one shows that not every value below zero passes as unset.
    for (double width : {1e300, -1e300}) {
        op->SetBandWidth(width);
        EXPECT_EQ(op->Run(), E_FAIL) << width;
        // No run of this operator has succeeded, so there is no earlier result to keep and the
        // pointer stays null.
        EXPECT_EQ(op->GetResult(), nullptr);
    }
}
