// The whole exported interface of the volume-modelling library.
#pragma once

#include "ConvertToMesh.h"
#include "CreateFromSTL.h"
#include "Export.h"
#include "LevelSetFilter.h"
#include "LocalProperties.h"
#include "ModelBoolean.h"
#include "ModelCreate.h"
#include "ModelList.h"
#include "ModelTransform.h"
#include "Primitives.h"
#include "RayFire.h"
#include "VisualDebug.h"
#include "VMIterator.h"
#include "VolumeFiles.h"
#include "VolumeModel.h"
#include "VolumeOperator.h"
