// Voxel statistics of a volume model for the example's report.
#pragma once

#include <cstdint>

class ZelVolumeModel;

/// Number of active voxels of the model's grid (0 for a model without grid).
/// The exported interface carries no statistics, so this reads the grid
/// itself through OpenVDB.
std::uint64_t ActiveVoxelCount(const ZelVolumeModel& iModel);
