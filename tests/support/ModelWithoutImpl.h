// A host-side volume model without implementation: every accessor rejects it.
#pragma once

#include <volumemodeler/VolumeModel.h>

class ModelWithoutImpl : public ZelVolumeModel {
public:
    ZelVolumeModel* Clone() const override { return new ModelWithoutImpl; }
    const ZelVolumeModelImpl* GetImpl() const override { return nullptr; }
    ZelVolumeModelImpl* GetImpl() override { return nullptr; }
};
