// The host's hook for a pointer that is missing or an index that is out of range.
#pragma once

#include "HostExport.h"

/// Thrown by ZelTevnull() while trap mode is on (tests use it to prove that the
/// hook is called before the library's own fallback).
struct ZELHOST_API ZelTevnullTrap {};

/// Called by the library where a pointer it needs is null or an index is out of
/// range. Counts the call and returns (or throws ZelTevnullTrap in trap mode).
ZELHOST_API void ZelTevnull();

/// Number of ZelTevnull() calls since the last reset.
ZELHOST_API long ZelTevnullCallCount();
/// Clears the call count.
ZELHOST_API void ZelTevnullReset();
/// Turns trap mode on or off.
ZELHOST_API void ZelTevnullSetTrap(bool iThrow);
