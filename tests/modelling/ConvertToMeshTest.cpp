/*
 * Runs the volume-to-mesh operator on small OpenVDB grids and checks the mesh, the body built on
 * it, the progress reports and what is left after a failure. A test makes an operator on a grid,
 * sets its options, calls Run, and then reads the body from GetResult and the mesh through MeshOf
 * or Impl. Many tests run one operator several times, since its options and its last results
 * outlive a run. The recording callback serves as a probe: the values it saw tell which steps ran,
 * and it can stop a run at a chosen value.
 */
#include "ConvertToMeshTestSupport.h"

#include <gtest/gtest.h>

#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/MeshToVolume.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <tuple>

using namespace convert_test;
using MeshType = ZelVolumeModelConvertToMeshDev::MeshType;

namespace {

// iHalfWidth counts voxels, not world units: the grid holds distances up to iHalfWidth * iVoxel on
// either side of the surface. An iso value has to lie within that band to be found.
openvdb::FloatGrid::Ptr Sphere(float iRadius, float iVoxel, float iHalfWidth = 3.0f)
{
    return openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(iRadius, openvdb::Vec3f(0.0f), iVoxel,
                                                                    iHalfWidth);
}

openvdb::FloatGrid::Ptr Box(const openvdb::Vec3d& iLo, const openvdb::Vec3d& iHi, double iVoxel)
{
    return openvdb::tools::createLevelSetBox<openvdb::FloatGrid>(
        openvdb::BBoxd(iLo, iHi), *openvdb::math::Transform::createLinearTransform(iVoxel));
}

// Signed volume enclosed by the mesh: positive when its triangles face outwards.
double SignedVolume(const ZelIPolyMesh& iMesh)
{
    // Each triangle forms a tetrahedron with the origin, and the signed volumes add up to the
    // enclosed volume. The parts outside the mesh cancel only if it is closed. The loop also
    // expects triangle numbers without gaps.
    double volume = 0.0;
    for (int t = 1; t <= iMesh.GetTriangleCount(); ++t) {
        int v[3] = {0, 0, 0};
        iMesh.GetTriangleVertices(t, v);
        ZelMathPoint p[3];
        for (int k = 0; k < 3; ++k) iMesh.GetVertexPosition(v[k], p[k]);
        // A sixth of the determinant of the three corners: (1, 0, 0), (0, 1, 0), (0, 0, 1) gives
        // 1/6, and swapping two corners gives -1/6.
        volume += (p[0].x * (p[1].y * p[2].z - p[1].z * p[2].y) - p[0].y * (p[1].x * p[2].z - p[1].z * p[2].x) +
                   p[0].z * (p[1].x * p[2].y - p[1].y * p[2].x)) /
                  6.0;
    }
    return volume;
}

// Attaches a fresh recording callback whose range 1000..1100 lies above every
// value an earlier run reached, so that each check reports 1000 + percent.
StopAtValue* AttachRecorder(ZelVolumeModelConvertToMesh& iOp, double iStopAt = 1e9)
{
    // The returned pointer is borrowed and lasts as long as the operator keeps the callback. The
    // default stop value of 1e9 lies far above the range, so the callback then just records.
    auto* cb = new StopAtValue(iStopAt);
    iOp.SetProgressCallback(cb, 1000, 1100);
    cb->Release(); // the operator holds its own reference
    return cb;
}

} // namespace

TEST(ConvertToMesh, ClosedSurfaceComesBackClosedOutwardAndInOneFace)
{
    auto op = MakeOperator(Sphere(1.0f, 0.05f));
    const double sphereVolume = 4.0 / 3.0 * M_PI;
    for (MeshType type : {MeshType::compact_mesh, MeshType::mesh_impl}) {
        SCOPED_TRACE(type);
        op->SetMeshType(type);
        ASSERT_EQ(op->Run(), S_OK);
        const ZelPolyBody* body = op->GetResult();
        ASSERT_NE(body, nullptr);
        ASSERT_EQ(body->GetFaceCount(), 1);
        const ZelIPolyMesh& mesh = MeshOf(*op);
        EXPECT_EQ(body->GetFace(1)->GetSurface(), &mesh); // one component: the face is on the mesh itself
        EXPECT_TRUE(IsClosedAndOriented(mesh));
        // The sign matters as much as the size: the same sphere facing inwards would give about
        // -4.19 instead of 4.19.
        EXPECT_NEAR(SignedVolume(mesh), sphereVolume, 0.01 * sphereVolume);
        // A compact mesh gets the library's neighbourhood; after the second
        // run, on a general mesh, none is left.
        EXPECT_EQ(static_cast<bool>(Impl(*op).GetNeighborhood()), type == MeshType::compact_mesh);
    }
}

TEST(ConvertToMesh, ReportsEveryStepOfTheRun)
{
    auto op = MakeOperator(Sphere(1.0f, 0.05f));
    StopAtValue* cb = AttachRecorder(*op);
    ASSERT_EQ(op->Run(), S_OK);
    const std::vector<double>& r = cb->Reports();
    // Six fixed reports come first, and at least two more must follow from the components pass.
    ASSERT_GT(r.size(), 7u);
    EXPECT_EQ(std::vector<double>(r.begin(), r.begin() + 6),
              (std::vector<double>{1001, 1020, 1025, 1028, 1034, 1045}));
    // Then the components pass: 65 + 35 x visited / triangles, rising.
    EXPECT_TRUE(std::is_sorted(r.begin(), r.end()));
    // With half of the triangles visited the pass reports 65 + 17.5, which arrives here as 1082.5.
    EXPECT_GE(r[6], 1065.0);
    EXPECT_LE(r.back(), 1100.0);
    EXPECT_GE(r.back(), 1099.0);
}

TEST(ConvertToMesh, IsoValueReadsBackScaledWhileTheStoredValueIsExtracted)
{
    for (const double voxel : {0.1, 1.0}) {
        SCOPED_TRACE(voxel);
        const float radius = static_cast<float>(20.0 * voxel);
        // A half width of 8 voxels is needed for the small voxel size: the band then reaches 0.8,
        // while the default of 3 would end at 0.3, short of the iso value 0.5.
        auto op = MakeOperator(Sphere(radius, static_cast<float>(voxel), 8.0f));
        op->SetIsoValue(0.5);
        // With voxel size 0.1 the getter gives 0.05 although 0.5 was set. With voxel size 1.0 the
        // two agree, so the first case is the one that tells them apart.
        EXPECT_NEAR(op->GetIsoValue(), 0.5 * voxel, 1e-9);
        ASSERT_EQ(op->Run(), S_OK);
        // The surface of value 0.5 lies 0.5 outside the zero surface.
        const auto vertices = Vertices(MeshOf(*op));
        ASSERT_FALSE(vertices.empty());
        for (const ZelMathPoint& p : vertices) {
            const double r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            // For voxel size 0.1 the radius must be 2.5, within 0.005. Extraction at the value
            // read back would give 2.05.
            ASSERT_NEAR(r, radius + 0.5, 0.05 * voxel);
        }
    }
}

TEST(ConvertToMesh, OrientationRepairRunsOnlyAboveTheAdaptivityLimit)
{
    const auto sphere = Sphere(1.0f, 0.05f);
    // The value 1e-10 itself does not start the repair, while 2e-10 does.
    const struct { double adaptivity; bool repairs; } cases[] = {{0.0, false}, {1e-10, false}, {2e-10, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adaptivity);
        // A fresh operator for each case, so that nothing from the case before plays a part.
        auto op = MakeOperator(sphere);
        op->SetAdaptivity(c.adaptivity);
        StopAtValue* cb = AttachRecorder(*op);
        ASSERT_EQ(op->Run(), S_OK);
        // Only the repair reports between the neighbourhood (45) and the
        // components pass (65 and above): its own checks at 50 and 58.
        EXPECT_EQ(cb->Saw(1058), c.repairs);
        EXPECT_EQ(std::any_of(cb->Reports().begin(), cb->Reports().end(),
                              [](double v) { return v > 1045.0 && v < 1065.0; }),
                  c.repairs);
        EXPECT_EQ(op->GetResult()->GetFaceCount(), 1);
    }
}

TEST(ConvertToMesh, AdaptiveMeshStaysClosedAfterRepair)
{
    // No side falls on a voxel plane: -0.73 / 0.05 is -14.6, for instance. The flat sides give a
    // high adaptivity much to merge.
    auto op = MakeOperator(Box(openvdb::Vec3d(-0.73, -0.41, -0.57), openvdb::Vec3d(0.69, 0.52, 0.61), 0.05));
    op->SetAdaptivity(0.8);
    ASSERT_EQ(op->Run(), S_OK);
    EXPECT_TRUE(IsClosedAndOriented(MeshOf(*op)));
    EXPECT_EQ(op->GetResult()->GetFaceCount(), 1);
}

TEST(ConvertToMesh, GridWithoutSurfaceCrossingGivesBodyWithoutFace)
{
    // The values are 1.0 and 0.5, none below zero, so there is no surface to extract. That counts
    // as success with an empty mesh, not as a failure.
    auto grid = openvdb::FloatGrid::create(1.0f);
    for (int i = 0; i < 10; ++i) grid->tree().setValueOn(openvdb::Coord(i, 0, 0), 0.5f);
    auto op = MakeOperator(grid);
    ASSERT_EQ(op->Run(), S_OK);
    ASSERT_NE(op->GetResult(), nullptr);
    EXPECT_EQ(op->GetResult()->GetFaceCount(), 0);
    EXPECT_EQ(MeshOf(*op).GetVertexCount(), 0);
    EXPECT_EQ(MeshOf(*op).GetTriangleCount(), 0);
}

TEST(ConvertToMesh, UnknownMeshTypeFailsAfterMeshingAndKeepsThePreviousBody)
{
    const auto sphere = Sphere(1.0f, 0.1f);
    {
        auto first = MakeOperator(sphere);
        // The value 2 stands for neither mesh type. On a first run there is no earlier result to
        // fall back on, so body and mesh stay empty.
        first->SetMeshType(static_cast<MeshType>(2));
        EXPECT_EQ(first->Run(), E_FAIL);
        EXPECT_EQ(first->GetResult(), nullptr);
        EXPECT_FALSE(Impl(*first).GetMesh());
    }
    auto op = MakeOperator(sphere);
    ASSERT_EQ(op->Run(), S_OK);
    const ZelPolyBody* body = op->GetResult();
    const ZelIPolyMesh* mesh = Impl(*op).GetMesh().get();
    op->SetMeshType(static_cast<MeshType>(2));
    StopAtValue* cb = AttachRecorder(*op);
    EXPECT_EQ(op->Run(), E_FAIL);
    // The filling would report 1028 next. Its absence shows that the run ended before a new mesh
    // was filled, which is why the earlier mesh is still in place below.
    EXPECT_EQ(cb->Reports(), (std::vector<double>{1001, 1020, 1025})); // meshed, then failed
    EXPECT_EQ(op->GetResult(), body);
    EXPECT_EQ(Impl(*op).GetMesh().get(), mesh);
}

TEST(ConvertToMesh, StopKeepsThePreviousBody)
{
    const auto sphere = Sphere(1.0f, 0.1f);
    // Stop at 25: no new mesh. Stop at 28, inside the filling: the new mesh
    // holds its vertices and no triangle.
    for (const double stopAt : {1025.0, 1028.0}) {
        SCOPED_TRACE(stopAt);
        auto op = MakeOperator(sphere);
        ASSERT_EQ(op->Run(), S_OK);
        const ZelPolyBody* body = op->GetResult();
        // Without this handle the earlier mesh could be freed and its address used again, and
        // comparing pointers would prove nothing.
        ZelTevSharedPtr<ZelIPolyMesh> previous = Impl(*op).GetMesh(); // keeps it alive to compare
        const int previousTriangles = previous->GetTriangleCount();
        StopAtValue* cb = AttachRecorder(*op, stopAt);
        EXPECT_EQ(op->Run(), E_FAIL);
        EXPECT_EQ(cb->Reports().back(), stopAt);
        // The body is replaced only by a run that completes, the mesh already when filling begins.
        // After the stop at 28 the two therefore belong to different runs: the body still shows
        // the earlier surface while the operator's mesh is the unfinished one.
        EXPECT_EQ(op->GetResult(), body);
        EXPECT_EQ(op->GetResult()->GetFaceCount(), 1);
        const ZelIPolyMesh& now = MeshOf(*op);
        if (stopAt == 1025.0) {
            EXPECT_EQ(&now, previous.get());
            EXPECT_EQ(now.GetTriangleCount(), previousTriangles);
        } else {
            EXPECT_NE(&now, previous.get());
            EXPECT_EQ(now.GetVertexCount(), previous->GetVertexCount());
            EXPECT_EQ(now.GetTriangleCount(), 0);
        }
    }
}

TEST(ConvertToMesh, InputWithoutFloatGrid)
{
    auto op = MakeOperator(openvdb::BoolGrid::create(false));
    // The setter accepts the value even though the input cannot be converted. The failure comes
    // from Run.
    op->SetIsoValue(0.5);
    EXPECT_EQ(op->GetIsoValue(), 0.5); // no voxel size to scale by
    EXPECT_EQ(op->Run(), E_FAIL);
    EXPECT_EQ(op->GetResult(), nullptr);
    EXPECT_FALSE(Impl(*op).GetMesh());
}

namespace {

// A model that has no implementation to offer, for the calls that must reject one.
class HostModel : public ZelVolumeModel {
public:
    ZelVolumeModel* Clone() const override { return new HostModel; }
    const ZelVolumeModelImpl* GetImpl() const override { return nullptr; }
    ZelVolumeModelImpl* GetImpl() override { return nullptr; }
};

// Both the exception type and the exact message count. An exception of another type is not caught
// here and leaves the function.
void ExpectNullImpl(const std::function<void()>& iCall)
{
    try {
        iCall();
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Null ZelVolumeModelImpl.");
    }
}

} // namespace

TEST(ConvertToMesh, ModelsWithoutImplementationAreRejectedAndMasksKept)
{
    Held<ZelVolumeModel> host(new HostModel);
    ExpectNullImpl([&] { ZelVolumeModelConvertToMesh::Create(*host); });
    ExpectNullImpl([&] { ZelVolumeModelConvertToMeshDev::Create(*host); });

    const auto sphere = Sphere(1.0f, 0.1f);
    auto half = openvdb::BoolGrid::create(false);
    // The mask is filled by voxel coordinates taken from the sphere, so it needs the sphere's
    // transform to cover the same place in space.
    half->setTransform(sphere->transform().copy());
    for (auto it = sphere->cbeginValueOn(); it; ++it)
        if (it.getCoord().x() > 0) half->tree().setValueOn(it.getCoord(), true);
    Held<ZelVolumeModel> halfModel(new ZelVolumeModelImpl(half));
    Held<ZelVolumeModel> floatModel(new ZelVolumeModelImpl(sphere));

    auto op = MakeOperator(sphere);
    ASSERT_EQ(op->Run(), S_OK);
    const int full = MeshOf(*op).GetTriangleCount();
    op->SetSurfaceMask(*halfModel);
    ASSERT_EQ(op->Run(), S_OK);
    const int masked = MeshOf(*op).GetTriangleCount();
    // The mask keeps about half of the sphere. Three quarters leaves room for the triangles along
    // the cut.
    EXPECT_LT(masked, full * 3 / 4);

    // A failed setter leaves the mask in place.
    ExpectNullImpl([&] { op->SetSurfaceMask(*host); });
    ASSERT_EQ(op->Run(), S_OK);
    // The same count as before shows that the rejected call neither cleared nor replaced the mask.
    EXPECT_EQ(MeshOf(*op).GetTriangleCount(), masked);
    // A model holding no bool grid clears it.
    op->SetSurfaceMask(*floatModel);
    ASSERT_EQ(op->Run(), S_OK);
    EXPECT_EQ(MeshOf(*op).GetTriangleCount(), full);

    ExpectNullImpl([&] { op->SetAdaptivityMask(*host); });
    // The cast selects the overload for a const model, which has to reject it as well.
    ExpectNullImpl([&] { op->SetAdaptivityMask(static_cast<const ZelVolumeModel&>(*host)); });
}

namespace {

// Positions of the vertices of iAfter that iBefore does not have.
std::vector<ZelMathPoint> MovedVertices(const std::vector<ZelMathPoint>& iBefore,
                                        const std::vector<ZelMathPoint>& iAfter)
{
    // Vertices are matched by exact position, not by number. This suits two runs over one grid,
    // where a vertex that is not snapped is expected to come out with the very same coordinates.
    std::set<std::tuple<double, double, double>> old;
    for (const ZelMathPoint& p : iBefore) old.insert({p.x, p.y, p.z});
    std::vector<ZelMathPoint> moved;
    for (const ZelMathPoint& p : iAfter)
        if (!old.count({p.x, p.y, p.z})) moved.push_back(p);
    return moved;
}

} // namespace

TEST(ConvertToMesh, SnappingUsesTheAdaptivityMaskOrElseTheFeatureMask)
{
    const double h = 0.1;
    const auto box = Box(openvdb::Vec3d(-0.43, -0.37, -0.51), openvdb::Vec3d(0.52, 0.46, 0.39), h);
    // Adaptivity mask over the octant x, y, z > 0 only.
    auto octant = openvdb::BoolGrid::create(false);
    for (auto it = box->cbeginValueOn(); it; ++it) {
        const openvdb::Coord& c = it.getCoord();
        if (c.x() > 0 && c.y() > 0 && c.z() > 0) octant->tree().setValueOn(c, true);
    }
    auto everywhere = openvdb::BoolGrid::create(false);
    // Takes over which voxels are active, not their values.
    everywhere->tree().topologyUnion(box->tree());
    everywhere->setTransform(box->transform().copy());
    Held<ZelVolumeModel> octantModel(new ZelVolumeModelImpl(octant));
    Held<ZelVolumeModel> everywhereModel(new ZelVolumeModelImpl(everywhere));

    // The surface mask covers the whole box and should leave snapping as it is without a mask.
    // Only the adaptivity mask confines it to the octant.
    const struct {
        const char* name;
        ZelVolumeModel* adaptivityMask;
        ZelVolumeModel* surfaceMask;
        bool onlyInOctant;
    } cases[] = {
        {"no mask: feature mask", nullptr, nullptr, false},
        {"surface mask only: feature mask", nullptr, everywhereModel.get(), false},
        {"adaptivity mask: used as the snapping mask", octantModel.get(), nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto op = MakeOperator(box);
        if (c.adaptivityMask) op->SetAdaptivityMask(*c.adaptivityMask);
        if (c.surfaceMask) op->SetSurfaceMask(*c.surfaceMask);
        ASSERT_EQ(op->Run(), S_OK);
        // Copied out before the second run, which gives the operator a new mesh. Nothing but the
        // snapping option changes between the runs, so a moved vertex was moved by snapping.
        const auto plain = Vertices(MeshOf(*op));
        ASSERT_FALSE(plain.empty());
        op->SetSnapToFeaturePoints(true);
        ASSERT_EQ(op->Run(), S_OK);
        const auto moved = MovedVertices(plain, Vertices(MeshOf(*op)));
        // Must hold before the search below: over an empty list any_of is false, and the octant
        // case would pass without any snapping.
        ASSERT_FALSE(moved.empty());
        const bool outsideOctant = std::any_of(moved.begin(), moved.end(), [&](const ZelMathPoint& p) {
            return p.x < 0.0 || p.y < 0.0 || p.z < 0.0;
        });
        EXPECT_EQ(outsideOctant, !c.onlyInOctant);
        EXPECT_TRUE(IsClosedAndOriented(MeshOf(*op)));
    }
}
