// Volume models for the shape-analysis tests.
#pragma once

#include <volumemodeler/VolumeModel.h>

#include "framework/VolumeModelImpl.h"

#include <openvdb/openvdb.h>

/// A host-side model that hands out the library model it wraps, or no
/// implementation at all while iMissing is set.
class SwitchableModel : public ZelVolumeModel {
public:
    explicit SwitchableModel(openvdb::GridBase::Ptr iGrid) : mInner(new ZelVolumeModelImpl(iGrid)) {}
    ~SwitchableModel() override { mInner->Release(); }

    ZelVolumeModel* Clone() const override { return mInner->Clone(); }
    const ZelVolumeModelImpl* GetImpl() const override { return missing ? nullptr : mInner; }
    ZelVolumeModelImpl* GetImpl() override { return missing ? nullptr : mInner; }

    bool missing = false;

private:
    ZelVolumeModelImpl* mInner;
};

/// Releases a counted object at scope exit.
template <typename T> struct Owned {
    T* p;
    explicit Owned(T* iP) : p(iP) {}
    Owned(const Owned&) = delete;
    ~Owned()
    {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    T& operator*() const { return *p; }
};
