// The visual-debug mesh observer: mesh edits as messages and drawings.
#pragma once

#include "Export.h"

class ZelIPolyMesh;
class ZelIPolyMeshObserver;

/// A new mesh observer, for the host to attach to iMesh, that sends one text
/// message per edit it is told about to the visual-debug callback installed
/// now, and for edits of triangles, bars and vertex positions also draws the
/// edited element and the whole mesh as one scene. Every message starts with
/// iName (a null name counts as empty) and the number of earlier calls of the
/// same reaction; messages longer than 255 characters are cut.
///
/// Returns null when no callback is installed. The observer keeps its own
/// reference on that callback: setting or clearing the installed callback
/// later does not change where it draws. iName and iMesh are stored as given,
/// without copy or reference: the caller keeps both alive as long as the
/// observer lives. The caller owns the observer's one reference. Reactions
/// always return 0.
VM_API ZelIPolyMeshObserver* TevDBGCreatePolyMeshObserverVisualDebug(const char* iName, ZelIPolyMesh* iMesh);
