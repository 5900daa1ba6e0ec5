// ZelVolumeOperator: the base of every operator of the library.
//
// An operator is created by its class's static Create(...), configured through
// its setters, optionally given a progress callback, run with Run() and
// released with Release(). Run() returns an HRESULT: 0 on success, E_FAIL
// (negative) on failure. A failure is never reset: every later Run() of the
// same operator returns a failure as well.
#pragma once

#include "Export.h"

#include <host/HResult.h>
#include <host/ProgressCallback.h>
#include <host/RefCounted.h>

class VolumeProgressCallbackAdapter;

class VM_API ZelVolumeOperator : public ZelPolyRefCounted {
public:
    /// The copy gets a progress record of its own, equal in value, with its
    /// own reference on an attached callback, and the source's HRESULT.
    ZelVolumeOperator(const ZelVolumeOperator& iOther);
    ZelVolumeOperator& operator=(const ZelVolumeOperator&) = delete;

    /// Runs the operation body; any exception it throws is stored as E_FAIL.
    /// Returns the stored HRESULT. Never throws.
    HRESULT Run();

    /// Attaches a host progress callback (null detaches) and maps the
    /// operation's 0..100 percent onto iStart..iEnd (a start below 1 becomes 1).
    /// Attaching the callback that is already attached changes nothing, not
    /// even the range. The operator holds one reference on the callback.
    void SetProgressCallback(ZelProgressCallback* iCallback, int iStart, int iEnd);

protected:
    ZelVolumeOperator();
    ~ZelVolumeOperator() override;

    /// The operation body, called only by Run().
    virtual void RunImpl() = 0;

    /// Stores iHResult when it is negative (a failure); ignores other values.
    void CheckHResult(HRESULT iHResult) noexcept;
    /// 1 when the stored HRESULT is a failure, else 0.
    unsigned char Failed() const noexcept;

    /// The operator's progress record (never null while the operator lives).
    VolumeProgressCallbackAdapter& Progress() const noexcept { return *mProgress; }
    HRESULT GetHResult() const noexcept { return mHResult; }

private:
    VolumeProgressCallbackAdapter* mProgress;
    HRESULT mHResult;
};
