#include <volumemodeler/RayFire.h>

#include "framework/VolumeModelImpl.h"
#include "modelling/mesh/MeshBuffers.h"

#include <host/Math.h>

#include <openvdb/math/Ray.h>
#include <openvdb/tools/RayIntersector.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using IntersectorT = openvdb::tools::LevelSetRayIntersector<openvdb::FloatGrid>;
using RayT = IntersectorT::RayType;

constexpr double kNoHit = std::numeric_limits<double>::max();

// OpenVDB's ray needs a unit direction (it only asserts it in debug builds):
// length 1 within 1e-15 absolute or 1e-9 relative, and finite.
bool IsUnit(const double iDirection[3])
{
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(iDirection[a])) return false;
    const double length = openvdb::math::Vec3d(iDirection[0], iDirection[1], iDirection[2]).length();
    return openvdb::math::isRelOrApproxEqual(length, 1.0, 1e-15, 1e-9);
}

// Origins within this many voxels of the grid's top-level box are handed to
// OpenVDB's traversal as they are.
constexpr double kNearVoxels = 1048576.0;
// Voxels before that box at which a far origin is placed.
constexpr double kEntryPadVoxels = 1.0;

// Whether an index-space origin is near enough to iBox, and small enough, for
// OpenVDB's traversal, whose positions and 32-bit coordinates lose their
// meaning far from the grid.
bool IsNear(const openvdb::Vec3d& iEye, const openvdb::CoordBBox& iBox)
{
    for (int a = 0; a < 3; ++a) {
        if (!(iEye[a] >= iBox.min()[a] - kNearVoxels && iEye[a] <= iBox.max()[a] + kNearVoxels)) return false;
    }
    return IsInIndexRange(iEye, 0.0);
}

// The box of the grid's top-level nodes and tiles: it holds the box that
// OpenVDB's intersector clips rays to, and costs a walk over the few entries
// of the root rather than over every node.
openvdb::CoordBBox TopLevelBox(const openvdb::FloatGrid& iGrid)
{
    using RootT = openvdb::FloatTree::RootNodeType;
    const RootT& root = iGrid.tree().root();
    openvdb::CoordBBox box;
    for (auto it = root.cbeginChildOn(); it; ++it) box.expand(it->getNodeBoundingBox());
    for (auto it = root.cbeginValueOn(); it; ++it)
        box.expand(openvdb::CoordBBox::createCube(it.getCoord(), RootT::ChildNodeType::DIM));
    return box;
}

enum class Placement { AsGiven, Moved, Misses, Unplaceable };

// Moves the origin of a world ray whose origin lies far from the grid along
// the ray to just before the grid's top-level box, in double precision, and
// gives the world distance it moved in oShift. Misses: the ray cannot meet
// the box. Unplaceable: the origin or the place before the box cannot be
// represented precisely enough (an index position that is not finite, or a
// ray so far out that its rounding error exceeds the near range).
Placement PlaceNearGrid(const openvdb::FloatGrid& iGrid, RayT& ioRay, double& oShift)
{
    oShift = 0.0;
    const openvdb::CoordBBox box = TopLevelBox(iGrid);
    const RayT indexRay = ioRay.worldToIndex(iGrid);
    const openvdb::Vec3d eye = indexRay.eye();
    if (!std::isfinite(eye[0]) || !std::isfinite(eye[1]) || !std::isfinite(eye[2])) return Placement::Unplaceable;
    if (IsNear(eye, box)) return Placement::AsGiven;

    double t0 = 0.0, t1 = 0.0;
    if (!indexRay.intersects(box, t0, t1)) return Placement::Misses;
    const double start = std::max(t0 - kEntryPadVoxels, indexRay.t0());
    const openvdb::Vec3d dir = indexRay.dir();
    openvdb::Vec3d place = eye + start * dir;
    // On the axis whose face the ray enters through, the start lies exactly
    // kEntryPadVoxels before the face: computed from the face, not from the
    // far origin, so that it keeps its precision.
    int entryAxis = -1;
    double entryTime = -std::numeric_limits<double>::infinity();
    for (int a = 0; a < 3; ++a) {
        if (dir[a] == 0.0) continue;
        const double face = dir[a] > 0.0 ? box.min()[a] : box.max()[a];
        const double t = (face - eye[a]) / dir[a];
        if (t > entryTime) {
            entryTime = t;
            entryAxis = a;
        }
    }
    if (entryAxis >= 0 && entryTime > indexRay.t0()) {
        const double face = dir[entryAxis] > 0.0 ? box.min()[entryAxis] : box.max()[entryAxis];
        place[entryAxis] = face - kEntryPadVoxels * dir[entryAxis];
    }
    if (!IsNear(place, box)) return Placement::Unplaceable;

    // Index time to world time: the index direction is the world one scaled
    // by the inverse Jacobian, of length indexPerWorld before normalising.
    const double indexPerWorld = iGrid.transform().baseMap()->applyInverseJacobian(ioRay.dir()).length();
    oShift = start / indexPerWorld;
    ioRay = RayT(iGrid.indexToWorld(place), ioRay.dir(), ioRay.t0(), ioRay.t1());
    return Placement::Moved;
}

} // namespace

class ZelVolumeModelRayFireImpl final : public ZelVolumeModelRayFire {
public:
    explicit ZelVolumeModelRayFireImpl(ZelVolumeModel& iModel) : mModel(&iModel) { mModel->AddRef(); }

    ~ZelVolumeModelRayFireImpl() override { mModel->Release(); }

    void SetRay(const double* iOrigin, const double* iDirection) override
    {
        const double zero[3] = {0.0, 0.0, 0.0};
        const double* o = iOrigin ? iOrigin : zero;
        const double* d = iDirection ? iDirection : zero;
        Store(ZelMathPoint(o[0], o[1], o[2]), ZelMathVector(d[0], d[1], d[2]));
    }

    void SetRay(const ZelMathPoint& iOrigin, const ZelMathVector& iDirection) override { Store(iOrigin, iDirection); }

    const double* GetResult() const override { return mRecord; }

protected:
    void RunImpl() override
    {
        ZelVolumeModelImpl* impl = mModel->GetImpl();
        if (!impl) throw std::invalid_argument("Null ZelVolumeModelImpl.");
        openvdb::FloatGrid::Ptr grid = openvdb::gridPtrCast<openvdb::FloatGrid>(impl->GetGrid());
        if (!grid) {
            CheckHResult(E_FAIL);
            return;
        }
        // Built at every run: operators change grids in place (every Boolean
        // run rewrites the grid its results share), and an intersector kept
        // from an earlier run would clip to a stale bounding box and read
        // through a stale accessor. Throws for a grid that is no level set,
        // has non-uniform voxels, is empty or whose band does not hold the
        // iso-value.
        const IntersectorT intersector(*grid, 0.0f);
        if (!IsUnit(mDirection) || !std::isfinite(mOrigin[0]) || !std::isfinite(mOrigin[1]) ||
            !std::isfinite(mOrigin[2])) {
            CheckHResult(E_FAIL);
            return;
        }
        RayT ray(RayT::Vec3Type(mOrigin[0], mOrigin[1], mOrigin[2]),
                 RayT::Vec3Type(mDirection[0], mDirection[1], mDirection[2]), 1e-9, kNoHit);
        double shift = 0.0;
        switch (PlaceNearGrid(*grid, ray, shift)) {
        case Placement::Misses: return;
        case Placement::Unplaceable: CheckHResult(E_FAIL); return;
        case Placement::AsGiven:
        case Placement::Moved: break;
        }
        RayT::Vec3Type hit;
        double t = 0.0;
        if (intersector.intersectsWS(ray, hit, t)) {
            // The distance from the caller's origin, also for a moved one.
            mRecord[0] = shift + t;
            mRecord[1] = hit[0];
            mRecord[2] = hit[1];
            mRecord[3] = hit[2];
        }
    }

private:
    void Store(const ZelMathPoint& iOrigin, const ZelMathVector& iDirection)
    {
        mOrigin[0] = iOrigin.x;
        mOrigin[1] = iOrigin.y;
        mOrigin[2] = iOrigin.z;
        ZelMathVector unit = iDirection;
        unit.Normalize(); // left as it was when it cannot be normalised; the run refuses it
        mDirection[0] = unit.x;
        mDirection[1] = unit.y;
        mDirection[2] = unit.z;
        mRecord[0] = kNoHit;
    }

    ZelVolumeModel* mModel;
    // Parameter, then the hit point: handed out as one record of four doubles.
    double mRecord[4] = {kNoHit, 0.0, 0.0, 0.0};
    double mOrigin[3] = {0.0, 0.0, 0.0};
    double mDirection[3] = {0.0, 0.0, 0.0};
};

ZelVolumeModelRayFire* ZelVolumeModelRayFire::Create(ZelVolumeModel& iModel) { return new ZelVolumeModelRayFireImpl(iModel); }

ZelVolumeModelRayFire::ZelVolumeModelRayFire() = default;
ZelVolumeModelRayFire::ZelVolumeModelRayFire(const ZelVolumeModelRayFire& iOther) = default;
ZelVolumeModelRayFire::ZelVolumeModelRayFire(ZelVolumeModelRayFire&& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeModelRayFire::~ZelVolumeModelRayFire() = default;
