// The whole exported interface of the volume-modelling library.
#pragma once

#include "ConvertToMesh.h"
#include "Export.h"
#include "ModelList.h"
#include "VisualDebug.h"
#include "VolumeModel.h"
#include "VolumeOperator.h"
#include "ModelBoolean.h"
#include "CreateFromSTL.h"
#include "VolumeFiles.h"
#include "LevelSetFilter.h"
#include "RayFire.h"
#include "ModelCreate.h"
#include "ModelTransform.h"
#include "Primitives.h"
