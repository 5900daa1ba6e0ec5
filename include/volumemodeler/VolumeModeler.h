// The whole exported interface of the volume-modelling library.
#pragma once

#include "CanonicClassifier.h"
#include "ConvertToMesh.h"
#include "Export.h"
#include "FeatureMask.h"
#include "MeshObserver.h"
#include "LocalProperties.h"
#include "ModelList.h"
#include "VisualDebug.h"
#include "VolumeModel.h"
#include "VMIterator.h"
#include "VolumeOperator.h"
#include "ModelBoolean.h"
#include "CreateFromSTL.h"
#include "VolumeFiles.h"
#include "ModelCreate.h"
