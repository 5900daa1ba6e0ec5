// A progress callback that records every report and answers from a script.
#pragma once

#include <host/ProgressCallback.h>

#include <vector>

class RecordingCallback : public ZelProgressCallback {
public:
    /// The callback answers false at its report number iStopAt (1-based), true
    /// otherwise; 0 never stops.
    explicit RecordingCallback(int iStopAt = 0) : mStopAt(iStopAt) {}

    bool ReportProgress(double iValue) override
    {
        mReports.push_back(iValue);
        return mStopAt == 0 || static_cast<int>(mReports.size()) != mStopAt;
    }

    const std::vector<double>& Reports() const { return mReports; }

private:
    ~RecordingCallback() override = default;
    int mStopAt;
    std::vector<double> mReports;
};
