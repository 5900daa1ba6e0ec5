/*
 * Forwards to OpenVDB's own start-up, which registers its built-in types.
 */
#include <volumemodeler/VolumeModel.h>

#include <openvdb/openvdb.h>

void InitializeVolumeModeler() { openvdb::initialize(); }
