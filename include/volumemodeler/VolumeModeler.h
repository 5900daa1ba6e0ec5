// The whole exported interface of the volume-modelling library.
#pragma once

#include "Export.h"
#include "ModelList.h"
#include "VolumeModel.h"
#include "VolumeOperator.h"
#include "LevelSetFilter.h"
#include "RayFire.h"
#include "ModelTransform.h"
#include "Primitives.h"
