// ZelVMIterator<Result>: the reference-counted iterator over per-voxel results.
#pragma once

#include "Export.h"

#include <host/RefCounted.h>

/// Walks the per-voxel results of an operator run, one Result record per
/// voxel, in the result grid's storage order. Calling order:
///
///     for (it->Reset(); !it->AtEnd(); it->Next()) use(it->Get());
///
/// Reset may be called again at any time to restart. Before the first Reset,
/// and past the end, AtEnd is true, Next does nothing and Get returns a
/// record of zeros. The values never change however long the iterator is
/// kept. One iterator must not be used from two threads at once.
///
/// Exported for ZelVolumeModelNormals::Result, ZelVolumeModelLaplacian::Result
/// and ZelVolumeModelPrincipalCurvatures::Result (see LocalProperties.h).
template <typename Result>
class VM_API ZelVMIterator : public ZelPolyRefCounted {
public:
    ~ZelVMIterator() override;

    /// Moves to the first value (or to the end when there is none).
    virtual void Reset() = 0;
    /// Moves to the next value; no effect at the end.
    virtual void Next() = 0;
    /// True when there is no current value.
    virtual bool AtEnd() const = 0;
    /// The current value; a record of zeros when there is none.
    virtual Result Get() const = 0;

    /// Copies start a reference count of their own; no state is copied.
    ZelVMIterator(const ZelVMIterator& iOther);
    ZelVMIterator(ZelVMIterator&& iOther);
    ZelVMIterator& operator=(const ZelVMIterator& iOther);
    ZelVMIterator& operator=(ZelVMIterator&& iOther);

protected:
    ZelVMIterator();
};
