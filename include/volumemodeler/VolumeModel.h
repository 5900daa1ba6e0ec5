// ZelVolumeModel: the reference-counted volume handed between host and operators.
#pragma once

#include "Export.h"

#include <host/RefCounted.h>

class ZelVolumeModelImpl;

/// A volume: a sparse OpenVDB grid behind an abstract, reference-counted face.
/// The library's only implementation is ZelVolumeModelImpl; a host class
/// derived from this one may answer GetImpl() with null, and is then rejected
/// by every operator that reads its grid.
class VM_API ZelVolumeModel : public ZelPolyRefCounted {
public:
    /// A new model around a deep copy of the grid (band widths not copied);
    /// the caller owns its one reference.
    virtual ZelVolumeModel* Clone() const = 0;
    /// The implementation behind the model, or null.
    virtual const ZelVolumeModelImpl* GetImpl() const = 0;
    virtual ZelVolumeModelImpl* GetImpl() = 0;

protected:
    ZelVolumeModel();
    ZelVolumeModel(const ZelVolumeModel&);
    ~ZelVolumeModel() override;
};

/// Registers OpenVDB's grid, metadata and transform types. Safe to call more
/// than once.
VM_API void InitializeVolumeModeler();
