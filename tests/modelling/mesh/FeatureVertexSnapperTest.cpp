#include "modelling/mesh/FeatureVertexSnapper.h"

#include <gtest/gtest.h>

#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/VolumeToMesh.h>

#include <functional>
#include <limits>

namespace {

// A grid at voxel size 1 holding iField at every voxel of [-3, 4]^3.
openvdb::FloatGrid::Ptr FieldGrid(const std::function<float(const openvdb::Coord&)>& iField, float iBackground = 1.0f)
{
    auto grid = openvdb::FloatGrid::create(iBackground);
    for (int x = -3; x <= 4; ++x)
        for (int y = -3; y <= 4; ++y)
            for (int z = -3; z <= 4; ++z) {
                const openvdb::Coord c(x, y, z);
                grid->tree().setValue(c, iField(c));
            }
    return grid;
}

openvdb::Vec3s SnapOne(const openvdb::FloatGrid::Ptr& iGrid, const openvdb::Vec3s& iVertex)
{
    std::vector<openvdb::Vec3s> points{iVertex};
    FeatureVertexSnapper snapper(points, iGrid);
    snapper.enabled = true;
    snapper.SnapPoints();
    return points[0];
}

} // namespace

TEST(CellCornerIterator, NamesCornersInFixedOrderAndRejectsOtherIndices)
{
    // A box given from its largest corner: the extent is negative.
    const CellBox box(openvdb::Coord(5, 5, 5), openvdb::Coord(4, 4, 4));
    CellCornerIterator it(box);
    EXPECT_THROW(it.Corner(), std::logic_error); // -1 when made
    const openvdb::Coord expected[8] = {{5, 5, 5}, {4, 5, 5}, {5, 4, 5}, {5, 5, 4},
                                        {5, 4, 4}, {4, 4, 5}, {4, 5, 4}, {4, 4, 4}};
    for (it.index = 0; it.index < 8; ++it.index) EXPECT_EQ(it.Corner(), expected[it.index]) << it.index;
    it.index = 8;
    try {
        it.Corner();
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Index out of range.");
    }
}

TEST(CellBox, ContainsWithAbsoluteToleranceOnEitherCornerOrder)
{
    const auto xform = openvdb::math::Transform::createLinearTransform(1.0);
    const CellBox up(openvdb::Coord(0, 0, 0), openvdb::Coord(1, 1, 1));
    const CellBox down(openvdb::Coord(1, 1, 1), openvdb::Coord(0, 0, 0));
    const struct { openvdb::Vec3d p; bool inside; } cases[] = {
        {{0.5, 0.5, 0.5}, true},      {{0.0, 1.0, 0.0}, true},  // faces count as inside
        {{1.0 + 4e-16, 0.5, 0.5}, true}, {{1.0 + 1e-14, 0.5, 0.5}, false},
        {{0.5, -1e-14, 0.5}, false},  {{0.5, 0.5, 2.0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(up.Contains(c.p, *xform), c.inside) << c.p;
        EXPECT_EQ(down.Contains(c.p, *xform), c.inside) << c.p;
    }
}

// Each case: a field over a voxel-size-1 grid, a vertex in the cell
// (0,0,0)-(1,1,1) and where the vertex ends. Iso-value 0.
TEST(FeatureVertexSnapper, SnapsToTheFeaturePointOfTheCell)
{
    const struct {
        const char* name;
        std::function<float(const openvdb::Coord&)> field;
        openvdb::Vec3s vertex, expected;
    } cases[] = {
        // Every corner inside: no outside corner, the vertex stays.
        {"all inside", [](const openvdb::Coord&) { return -1.0f; }, {0.2f, 0.3f, 0.4f}, {0.2f, 0.3f, 0.4f}},
        // Every corner outside: no sample, the feature point is the origin,
        // which this cell contains.
        {"all outside", [](const openvdb::Coord&) { return 1.0f; }, {0.2f, 0.3f, 0.4f}, {0.0f, 0.0f, 0.0f}},
        // A plane x = 0.5: the four crossing edges average to the cell centre.
        {"plane", [](const openvdb::Coord& c) { return float(c.x()) - 0.5f; }, {0.2f, 0.3f, 0.4f},
         {0.5f, 0.5f, 0.5f}},
        // Corners on the plane x + y = 1 sit exactly at the iso-value: they
        // join both sides, no edge crosses, and the result is the origin.
        {"corners at iso", [](const openvdb::Coord& c) { return float(c.x() + c.y()) - 1.0f; }, {0.6f, 0.7f, 0.4f},
         {0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const openvdb::Vec3s got = SnapOne(FieldGrid(c.field), c.vertex);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], c.expected[a], 1e-5) << "axis " << a;
    }
}

TEST(FeatureVertexSnapper, OutsideCellWithoutSamplesKeepsVertexAwayFromOrigin)
{
    const auto grid = FieldGrid([](const openvdb::Coord&) { return 1.0f; });
    const openvdb::Vec3s v(2.5f, 2.5f, 2.5f);
    EXPECT_EQ(SnapOne(grid, v), v);
}

TEST(FeatureVertexSnapper, DisabledOrMaskWithoutVoxelsMovesNothing)
{
    const auto grid = FieldGrid([](const openvdb::Coord& c) { return float(c.x()) - 0.5f; });
    auto emptyBool = openvdb::BoolGrid::create(false);
    auto onAtCell = openvdb::BoolGrid::create(false);
    onAtCell->tree().setValueOn(openvdb::Coord(0, 0, 0), true);
    const struct {
        const char* name;
        bool enabled, useMask;
        openvdb::GridBase::Ptr mask;
        bool moves;
    } cases[] = {
        {"disabled", false, false, nullptr, false},
        {"no mask asked", true, false, nullptr, true},
        {"mask asked, none set", true, true, nullptr, false},
        {"mask not a bool grid", true, true, openvdb::FloatGrid::create(), false},
        {"mask without active voxels", true, true, emptyBool, false},
        {"mask on at the vertex", true, true, onAtCell, true},
        {"mask set but not asked", true, false, emptyBool, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<openvdb::Vec3s> points{{0.2f, 0.3f, 0.4f}, {2.2f, 0.3f, 0.4f}};
        FeatureVertexSnapper snapper(points, grid);
        snapper.enabled = c.enabled;
        snapper.useMask = c.useMask;
        snapper.mask = c.mask;
        ASSERT_NO_THROW(snapper.SnapPoints());
        EXPECT_EQ(points[0] != openvdb::Vec3s(0.2f, 0.3f, 0.4f), c.moves);
        EXPECT_EQ(points[1], openvdb::Vec3s(2.2f, 0.3f, 0.4f)); // the plane does not reach that cell
    }
}

TEST(FeatureVertexSnapper, NonUniformVoxelsThrowAtTheFirstSample)
{
    auto grid = FieldGrid([](const openvdb::Coord& c) { return float(c.x()) - 0.5f; });
    openvdb::math::Transform::Ptr xform = openvdb::math::Transform::createLinearTransform(1.0);
    xform->preScale(openvdb::Vec3d(1.0, 2.0, 1.0));
    grid->setTransform(xform);
    std::vector<openvdb::Vec3s> points{{0.2f, 0.6f, 0.4f}};
    FeatureVertexSnapper snapper(points, grid);
    snapper.enabled = true;
    try {
        snapper.SnapPoints();
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Voxels aren't uniformly sized.");
    }
}

// Near a corner of a voxelised box the central-difference gradients mix the
// three faces, so snapping cannot land exactly on the corner; it must pull the
// nearest vertex to within about half a voxel of every corner and bring the
// vertices cut off along the edges back towards the box surface.
TEST(FeatureVertexSnapper, CubeLevelSetVerticesMoveOntoCornersAndEdges)
{
    const double h = 0.1;
    const openvdb::Vec3d lo(-0.43, -0.37, -0.51), hi(0.52, 0.46, 0.39);
    const auto box = openvdb::tools::createLevelSetBox<openvdb::FloatGrid>(
        openvdb::BBoxd(lo, hi), *openvdb::math::Transform::createLinearTransform(h));
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec4I> quads;
    openvdb::tools::volumeToMesh(*box, points, quads, 0.0);

    auto nearestToCorner = [](const std::vector<openvdb::Vec3s>& iPoints, const openvdb::Vec3d& iCorner) {
        double best = std::numeric_limits<double>::max();
        for (const openvdb::Vec3s& p : iPoints) best = std::min(best, (openvdb::Vec3d(p) - iCorner).length());
        return best;
    };
    // Largest distance of a vertex from the box surface.
    auto offSurface = [&](const std::vector<openvdb::Vec3s>& iPoints) {
        double worst = 0.0;
        for (const openvdb::Vec3s& p : iPoints) {
            double outside = 0.0, inside = std::numeric_limits<double>::max();
            for (int a = 0; a < 3; ++a) {
                const double d = std::max(lo[a] - p[a], p[a] - hi[a]);
                outside += d > 0.0 ? d * d : 0.0;
                inside = std::min(inside, -d);
            }
            worst = std::max(worst, outside > 0.0 ? std::sqrt(outside) : inside);
        }
        return worst;
    };
    const std::vector<openvdb::Vec3s> before = points;
    FeatureVertexSnapper snapper(points, box);
    snapper.enabled = true;
    snapper.SnapPoints();
    ASSERT_EQ(points.size(), before.size());

    for (int k = 0; k < 8; ++k) {
        const openvdb::Vec3d corner((k & 1) ? hi.x() : lo.x(), (k & 2) ? hi.y() : lo.y(), (k & 4) ? hi.z() : lo.z());
        SCOPED_TRACE(testing::Message() << "corner " << corner);
        EXPECT_LT(nearestToCorner(points, corner), std::min(0.56 * h, nearestToCorner(before, corner)));
    }
    EXPECT_LT(offSurface(points), 0.6 * offSurface(before));
}
