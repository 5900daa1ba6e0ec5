/*
 * Builds a thin slab of signed distance layers and lays it onto the rectangle given by an origin
 * and two edge vectors. The setters only store numbers; a run needs all three, fills the slab
 * along its own index axes and then has TransformFloatGrid resample it under the placement that
 * carries the x and y axes onto the two edges. A successful run replaces the model held from the
 * run before.
 */
#include <volumemodeler/Primitives.h>

#include "framework/VolumeModelImpl.h"
#include "modelling/TransformFloatGrid.h"
#include "modelling/WorkBudget.h"

#include <host/Math.h>

#include <openvdb/openvdb.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Voxels along a side of length iLength: the loop index i runs while
// i < iLength / voxel, so the count must be finite and fit in 32 bits.
double SideCount(const ZelMathVector& iEdge, double iVoxelSize)
{
    // Not rounded: a side of length 10 with voxel size 4 gives 2.5, and i < 2.5 visits 0, 1 and 2.
    const double n = iEdge.Norm() / iVoxelSize;
    // The largest int itself may pass, because the loop index then stops on that value and is
    // never incremented beyond it.
    if (!std::isfinite(n) || n > double(std::numeric_limits<int>::max()))
        throw std::out_of_range("Plane side does not fit the index range.");
    return n;
}

// The flag tells a triple given as (0, 0, 0) from one that was never given.
struct Triple {
    double x = 0.0, y = 0.0, z = 0.0;
    bool set = false;
    void Set(double iX, double iY, double iZ)
    {
        x = iX;
        y = iY;
        z = iZ;
        set = true;
    }
};

} // namespace

class ZelVolumeCreatePlaneImpl final : public ZelVolumeCreatePlane {
public:
    explicit ZelVolumeCreatePlaneImpl(double iVoxelSize) : mVoxelSize(iVoxelSize) {}

    ~ZelVolumeCreatePlaneImpl() override
    {
        if (mResult) mResult->Release();
    }

    void SetOrigin(const ZelMathPoint& iOrigin) override { mOrigin.Set(iOrigin.x, iOrigin.y, iOrigin.z); }
    void SetOrigin(const ZelMathVector& iOrigin) override { mOrigin.Set(iOrigin.x, iOrigin.y, iOrigin.z); }
    void SetFirstEdge(const ZelMathVector& iEdge) override { mFirst.Set(iEdge.x, iEdge.y, iEdge.z); }
    // A point is taken as the edge vector itself; the origin is not subtracted from it.
    void SetFirstEdge(const ZelMathPoint& iEdge) override { mFirst.Set(iEdge.x, iEdge.y, iEdge.z); }
    void SetSecondEdge(const ZelMathVector& iEdge) override { mSecond.Set(iEdge.x, iEdge.y, iEdge.z); }
    void SetSecondEdge(const ZelMathPoint& iEdge) override { mSecond.Set(iEdge.x, iEdge.y, iEdge.z); }
    // Null until a run succeeds. The operator keeps its reference and drops it in the next
    // successful run or the destructor.
    ZelVolumeModel* GetResult() const override { return mResult; }

protected:
    void RunImpl() override
    {
        if (!mOrigin.set || !mFirst.set || !mSecond.set) {
            CheckHResult(E_FAIL);
            return;
        }
        openvdb::FloatGrid::Ptr slab = openvdb::FloatGrid::create(3.0f);
        slab->setTransform(openvdb::math::Transform::createLinearTransform(mVoxelSize));

        ZelMathVector first(mFirst.x, mFirst.y, mFirst.z);
        ZelMathVector second(mSecond.x, mSecond.y, mSecond.z);
        const double nU = SideCount(first, mVoxelSize);
        const double nV = SideCount(second, mVoxelSize);
        const openvdb::Vec3d normal =
            openvdb::Vec3d(mFirst.x, mFirst.y, mFirst.z).cross(openvdb::Vec3d(mSecond.x, mSecond.y, mSecond.z));
        // Edges that span no plane fail the resampling below; until then the
        // widest slab across any normal stands in.
        const double length = normal.length();
        // Edges (2, 0, 0) and (0, 3, 0) give the normal (0, 0, 6) and the unit (0, 0, 1); parallel
        // edges give length 0 and take the fallback, which avoids dividing by zero.
        const openvdb::Vec3d unit = length > 0.0 && std::isfinite(length) ? normal / length : openvdb::Vec3d(1.0);
        const BudgetReservation hold(PlaneBytes(nU, nV, unit));

        // Seven layers in index space, laid onto the rectangle below.
        openvdb::FloatGrid::Accessor acc = slab->getAccessor();
        // The stored value is the layer number, so k = 0 is the plane itself and k = 3 equals the
        // grid's background.
        for (int k = -3; k <= 3; ++k)
            for (int i = 0; i < nU; ++i)
                for (int j = 0; j < nV; ++j) acc.setValue(openvdb::Coord(i, j, k), float(k));

        // Normalising has to wait until here, since the side counts come from the full edge
        // lengths.
        first.Normalize();
        second.Normalize();
        const ZelMathAxis canonical(ZelMathPoint(0.0, 0.0, 0.0), ZelMathVector(1.0, 0.0, 0.0),
                                    ZelMathVector(0.0, 1.0, 0.0));
        const ZelMathAxis rectangle(ZelMathPoint(mOrigin.x, mOrigin.y, mOrigin.z), first, second);
        const ZelMathTransformation placement(canonical, rectangle);

        openvdb::FloatGrid::Ptr grid = TransformFloatGrid(slab, placement, 0);
        // The old model is released only once the new one exists, so a throw on the way leaves the
        // previous result in place.
        ZelVolumeModel* next = new ZelVolumeModelImpl(grid);
        if (mResult) mResult->Release();
        mResult = next;
    }

private:
    double mVoxelSize;
    Triple mOrigin;
    Triple mFirst;
    Triple mSecond;
    ZelVolumeModel* mResult = nullptr;
};

ZelVolumeCreatePlane* ZelVolumeCreatePlane::Create(double iVoxelSize) { return new ZelVolumeCreatePlaneImpl(iVoxelSize); }

ZelVolumeCreatePlane::ZelVolumeCreatePlane() = default;
ZelVolumeCreatePlane::ZelVolumeCreatePlane(const ZelVolumeCreatePlane& iOther) = default;
ZelVolumeCreatePlane::ZelVolumeCreatePlane(ZelVolumeCreatePlane&& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeCreatePlane::~ZelVolumeCreatePlane() = default;
