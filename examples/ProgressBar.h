// A progress bar on stderr, as the host's progress callback.
#pragma once

#include <host/ProgressCallback.h>

#include <string>

/// Draws "label [#####.....]  42.0%" on one line of stderr at every report
/// when stderr is a terminal; into a file or a pipe it writes nothing, so a
/// log holds no bar fragments. Always answers go on. Finish() ends the line.
class ProgressBar : public ZelProgressCallback {
public:
    explicit ProgressBar(std::string iLabel);
    bool ReportProgress(double iValue) override;
    /// Ends the bar's line when anything was drawn.
    void Finish();

private:
    ~ProgressBar() override = default;
    std::string mLabel;
    bool mTerminal; ///< whether stderr is a terminal, read once at construction
    bool mDrawn = false;
};
