// The operator's progress record, which is also OpenVDB's interrupter.
#pragma once

#include <host/ProgressCallback.h>

#include <atomic>
#include <cstdint>
#include <thread>

/// Maps an operation's 0..100 percent onto the host's start..end range,
/// reports the highest value reached to the host callback (only on the
/// creating thread, when it rises and on every hundredth check), and records a
/// stop the host asked for. The counter and the interrupted flag are atomic:
/// OpenVDB's worker tasks call wasInterrupted() while the creating thread
/// reports.
///
/// A copy has its own highest value, flag and counter and shares the callback
/// pointer without taking a reference; it must not outlive the record it
/// copies.
class VolumeProgressCallbackAdapter {
public:
    VolumeProgressCallbackAdapter() noexcept;
    VolumeProgressCallbackAdapter(const VolumeProgressCallbackAdapter& iOther) noexcept;
    VolumeProgressCallbackAdapter& operator=(const VolumeProgressCallbackAdapter& iOther) noexcept;

    /// OpenVDB's interrupter protocol: nothing to do at start and end.
    void start(const char* = nullptr) noexcept {}
    void end() noexcept {}

    /// Counts the check and answers true when the operation must stop. On the
    /// creating thread, reports start + (end - start) * iPercent / 100 when it
    /// exceeds the highest value so far, or on every hundredth check. OpenVDB's
    /// tasks call it with no argument (-1). Percentages are not clamped.
    bool wasInterrupted(int iPercent = -1);

    ZelProgressCallback* GetCallback() const noexcept { return mCallback; }
    double GetHighest() const noexcept { return mHighest; }
    bool IsInterrupted() const noexcept { return mInterrupted.load(std::memory_order_relaxed); }
    std::int32_t GetCounter() const noexcept
    {
        return static_cast<std::int32_t>(mCounter.load(std::memory_order_relaxed));
    }
    std::int32_t GetStart() const noexcept { return mStart; }
    std::int32_t GetEnd() const noexcept { return mEnd; }
    std::thread::id GetThread() const noexcept { return mThread; }

    /// Stores the callback and range as given (no reference handling; the
    /// operator owns the reference).
    void SetCallback(ZelProgressCallback* iCallback, std::int32_t iStart, std::int32_t iEnd) noexcept
    {
        mCallback = iCallback;
        mStart = iStart;
        mEnd = iEnd;
    }

private:
    ZelProgressCallback* mCallback;
    double mHighest;
    std::thread::id mThread;
    std::atomic<bool> mInterrupted;
    std::atomic<std::uint32_t> mCounter;
    std::int32_t mStart;
    std::int32_t mEnd;
};
