// The folded-facet repair's detection in its plain form, on one thread, with
// the plain exact intersector: for comparison with the repair.
#pragma once

#include "framework/VolumeProgressCallbackAdapter.h"
#include "modelling/mesh/MeshNeighborhood.h"

#include <host/HResult.h>

#include <utility>
#include <vector>

class ZelIPolyMesh;

typedef std::vector<std::pair<int, int>> ReferencePairList;

/// Walks the triangles of ioMesh in iterator order; a triangle opposed to at
/// least two edge neighbours is a suspect, and every two triangles sharing a
/// vertex with it (ascending, each pair once) are tested: a pair whose
/// intersection has a point off the common vertices goes to oPairs. One
/// progress check at 50 on ioProgress per suspect; a stop returns E_FAIL.
/// Neighbours and vertex triangles come from iNeighborhood, or from the host
/// mesh when it is null.
/// E_FAIL when the mesh gives no triangle iterator.
HRESULT ReferenceDetectCuttingPairs(ZelIPolyMesh& ioMesh, const FastAccessMeshNeighborhood* iNeighborhood,
                                    VolumeProgressCallbackAdapter& ioProgress, ReferencePairList& oPairs);

/// The pairs the detection tests, in its order, without testing them.
ReferencePairList ReferenceTestedPairs(ZelIPolyMesh& ioMesh, const FastAccessMeshNeighborhood* iNeighborhood);
