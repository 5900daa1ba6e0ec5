// Grid accessors shared by all operators: a model's grid as a float or bool grid.
//
// Each throws std::invalid_argument "Null ZelVolumeModelImpl." for a model
// without implementation, and gives an empty pointer when the model holds no
// grid or a grid of another type. An empty pointer is never dereferenced: a
// run that needs the grid records E_FAIL instead.
#pragma once

#include <openvdb/openvdb.h>

class ZelVolumeModel;

openvdb::FloatGrid::Ptr GetFloatGrid(ZelVolumeModel& iModel);
openvdb::FloatGrid::ConstPtr GetFloatGrid(const ZelVolumeModel& iModel);
openvdb::BoolGrid::Ptr GetBoolGrid(const ZelVolumeModel& iModel);
