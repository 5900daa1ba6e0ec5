/*
 * Scales percentages to the host's range and passes on its stop request. Threads share the counter
 * and the stop flag through relaxed atomics, while reporting stays with the thread stored in
 * mThread.
 */
#include "VolumeProgressCallbackAdapter.h"

VolumeProgressCallbackAdapter::VolumeProgressCallbackAdapter() noexcept
    : mCallback(nullptr), mHighest(0.0), mThread(std::this_thread::get_id()), mInterrupted(false), mCounter(0),
      mStart(0), mEnd(100)
{
}

// Atomics cannot be copied, so their values are loaded one by one. The thread id is the source's,
// even when another thread makes the copy.
VolumeProgressCallbackAdapter::VolumeProgressCallbackAdapter(const VolumeProgressCallbackAdapter& iOther) noexcept
    : mCallback(iOther.mCallback), mHighest(iOther.mHighest), mThread(iOther.mThread),
      mInterrupted(iOther.mInterrupted.load(std::memory_order_relaxed)),
      mCounter(iOther.mCounter.load(std::memory_order_relaxed)), mStart(iOther.mStart), mEnd(iOther.mEnd)
{
}

VolumeProgressCallbackAdapter&
VolumeProgressCallbackAdapter::operator=(const VolumeProgressCallbackAdapter& iOther) noexcept
{
    mCallback = iOther.mCallback;
    mHighest = iOther.mHighest;
    mThread = iOther.mThread;
    mInterrupted.store(iOther.mInterrupted.load(std::memory_order_relaxed), std::memory_order_relaxed);
    mCounter.store(iOther.mCounter.load(std::memory_order_relaxed), std::memory_order_relaxed);
    mStart = iOther.mStart;
    mEnd = iOther.mEnd;
    return *this;
}

bool VolumeProgressCallbackAdapter::wasInterrupted(int iPercent)
{
    // The counter is kept unsigned so that its wrap after 2^31 calls is
    // defined; read as a signed 32-bit value it runs 1, 2, ... as specified.
    const std::int32_t counted = static_cast<std::int32_t>(mCounter.fetch_add(1u, std::memory_order_relaxed) + 1u);

    // Tested before the thread, so workers see the stop too, and the host is not asked again once
    // it has refused.
    if (mInterrupted.load(std::memory_order_relaxed)) return true;
    // Workers leave here, having only counted; mHighest needs no atomic because just the owning
    // thread gets past this line.
    if (std::this_thread::get_id() != mThread) return false;

    // end - start as a 32-bit difference, computed without signed overflow.
    const std::int32_t span =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(mEnd) - static_cast<std::uint32_t>(mStart));
    // With range 20..60, 50 percent gives 20 + 40 * 0.5 = 40, and the default -1 gives 19.6.
    const double value = static_cast<double>(mStart) + static_cast<double>(span) * (static_cast<double>(iPercent) / 100.0);

    const bool rises = value > mHighest;
    // The hundredth check repeats the old highest value, so the host can stop an operation whose
    // progress stands still.
    if (rises || counted % 100 == 0) {
        if (rises) mHighest = value;
        if (mCallback && !mCallback->ReportProgress(mHighest)) {
            mInterrupted.store(true, std::memory_order_relaxed);
            return true;
        }
        mInterrupted.store(false, std::memory_order_relaxed);
    }
    return mInterrupted.load(std::memory_order_relaxed);
}
