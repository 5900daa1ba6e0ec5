// The memory budget that bounds what the process's operator runs may build
// at once.
#pragma once

#include "Export.h"

#include <cstdint>

/// Sets the memory, in bytes, that the runs of this process's operators may
/// hold at once at their peak. One budget serves the whole process: before it
/// allocates, each run of an operator whose output can grow past its inputs
/// (a volume from a mesh, body or STL file, signed or unsigned; a plane; a
/// sphere; an offset; a transform; a Boolean whose second operand is
/// resampled onto the first one's transform) estimates its peak memory and
/// reserves it, and it gives the reservation back when it ends, whether it
/// succeeded or failed. A run whose estimate does not fit beside what the
/// runs under way on other threads hold records E_FAIL at once and keeps its
/// previous result: with many conversions at once, a refusal may mean only
/// that the others hold the budget, and the same request can succeed later.
/// The estimates count what the run will build (the leaf nodes within the
/// band of the input's surface) and lie a little above the measured peaks.
/// A budget of 0 restores the default: half the smallest of the machine's
/// physical memory, the process's address-space limit (RLIMIT_AS) and its
/// cgroup's memory limit (version 2 memory.max or version 1
/// memory.limit_in_bytes, where one is set). Safe to call from any thread;
/// each run reads the budget when it reserves.
VM_API void SetVolumeModelerMemoryBudget(std::uint64_t iBytes);

/// The budget in bytes that runs use now (the default when none was set).
VM_API std::uint64_t GetVolumeModelerMemoryBudget();
