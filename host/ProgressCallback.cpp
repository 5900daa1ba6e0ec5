/*
 * Supplies the default answer, true, so a callback without an override never asks to stop.
 */
#include "ProgressCallback.h"

ZelProgressCallback::~ZelProgressCallback() = default;

bool ZelProgressCallback::ReportProgress(double) { return true; }
