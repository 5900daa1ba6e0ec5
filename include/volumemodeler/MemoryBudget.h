// The memory budget that bounds the volumes one operator run may build.
#pragma once

#include "Export.h"

#include <cstdint>

/// Sets the memory, in bytes, that one run of an operator building a new
/// narrow band (a volume from a mesh, body or STL file, a plane, a sphere, an
/// offset) may use at its peak. Before it allocates, such a run estimates the
/// voxels it will build from the bounding box and band of its input and
/// records E_FAIL, keeping its previous result, when their cost exceeds the
/// budget. A budget of 0 restores the default: half the machine's physical
/// memory or half the process's address-space limit, whichever is smaller.
/// Process-wide; safe to call from any thread, read at the start of each run.
VM_API void SetVolumeModelerMemoryBudget(std::uint64_t iBytes);

/// The budget in bytes that runs use now (the default when none was set).
VM_API std::uint64_t GetVolumeModelerMemoryBudget();
