/*
 * Redraws a single stderr line by returning to its start with a carriage return; mDrawn tells
 * Finish() whether a newline is still owed.
 */
#include "ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

ProgressBar::ProgressBar(std::string iLabel) : mLabel(std::move(iLabel)), mTerminal(isatty(STDERR_FILENO) == 1) {}

bool ProgressBar::ReportProgress(double iValue)
{
    if (!mTerminal) return true;
    const int width = 40;
    // Rounds to the nearest cell, then clamps: 42.0 gives 16.8 + 0.5, so 17 cells, and 105 still
    // fills just 40.
    const int filled = std::clamp(static_cast<int>(iValue / 100.0 * width + 0.5), 0, width);
    std::fprintf(stderr, "\r  %-16s [", mLabel.c_str());
    for (int i = 0; i < width; ++i) std::fputc(i < filled ? '#' : '.', stderr);
    std::fprintf(stderr, "] %5.1f%%", iValue);
    std::fflush(stderr);
    mDrawn = true;
    return true;
}

void ProgressBar::Finish()
{
    if (mDrawn) std::fputc('\n', stderr);
    mDrawn = false;
}
