// The host's progress callback.
#pragma once

#include "HostExport.h"

#include <atomic>

/// Receives progress values and answers whether the operation may go on.
/// Reference counted: a new callback starts with one reference (its creator's)
/// and is deleted when the last reference is released.
class ZELHOST_API ZelProgressCallback {
public:
    ZelProgressCallback() noexcept : mCount(1) {}
    ZelProgressCallback(const ZelProgressCallback&) noexcept : mCount(1) {}
    ZelProgressCallback& operator=(const ZelProgressCallback&) noexcept { return *this; }

    void AddRef() const noexcept { mCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() const noexcept
    {
        if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    int GetRefCount() const noexcept { return mCount.load(std::memory_order_relaxed); }

    /// iValue: the highest progress value reached so far, on the range the
    /// callback was attached with. Returns true to go on, false to stop.
    virtual bool ReportProgress(double iValue);

protected:
    virtual ~ZelProgressCallback();

private:
    mutable std::atomic<int> mCount;
};
