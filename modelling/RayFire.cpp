#include <volumemodeler/RayFire.h>

#include "framework/VolumeModelImpl.h"

#include <host/Math.h>

#include <openvdb/math/Ray.h>
#include <openvdb/tools/RayIntersector.h>

#include <cmath>
#include <limits>
#include <memory>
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

} // namespace

class ZelVolumeModelRayFireImpl final : public ZelVolumeModelRayFire {
public:
    explicit ZelVolumeModelRayFireImpl(ZelVolumeModel& iModel) : mModel(&iModel) { mModel->AddRef(); }

    ~ZelVolumeModelRayFireImpl() override
    {
        mIntersector.reset();
        mModel->Release();
    }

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
        if (!mIntersector) {
            ZelVolumeModelImpl* impl = mModel->GetImpl();
            if (!impl) throw std::invalid_argument("Null ZelVolumeModelImpl.");
            openvdb::FloatGrid::Ptr grid = openvdb::gridPtrCast<openvdb::FloatGrid>(impl->GetGrid());
            if (!grid) {
                CheckHResult(E_FAIL);
                return;
            }
            // Throws for a grid that is no level set, has non-uniform voxels,
            // is empty or whose band does not hold the iso-value.
            mIntersector = std::make_unique<IntersectorT>(*grid, 0.0f);
        }
        if (!IsUnit(mDirection)) {
            CheckHResult(E_FAIL);
            return;
        }
        const RayT ray(RayT::Vec3Type(mOrigin[0], mOrigin[1], mOrigin[2]),
                       RayT::Vec3Type(mDirection[0], mDirection[1], mDirection[2]), 1e-9, kNoHit);
        RayT::Vec3Type hit;
        double t = mRecord[0];
        if (mIntersector->intersectsWS(ray, hit, t)) {
            mRecord[0] = t;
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
    std::unique_ptr<IntersectorT> mIntersector;
};

ZelVolumeModelRayFire* ZelVolumeModelRayFire::Create(ZelVolumeModel& iModel) { return new ZelVolumeModelRayFireImpl(iModel); }

ZelVolumeModelRayFire::ZelVolumeModelRayFire() = default;
ZelVolumeModelRayFire::ZelVolumeModelRayFire(const ZelVolumeModelRayFire& iOther) = default;
ZelVolumeModelRayFire::ZelVolumeModelRayFire(ZelVolumeModelRayFire&& iOther) : ZelVolumeOperator(iOther) {}
ZelVolumeModelRayFire::~ZelVolumeModelRayFire() = default;
