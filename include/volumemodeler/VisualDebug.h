// Visual debugging: a process-wide drawing callback and the functions that
// draw host meshes and triangles through it.
#pragma once

#include "Export.h"

#include <host/UseCounted.h>

class ZelIPolyMesh;
class ZelMathPoint;

/// Drawing interface implemented by the host's viewer. Elements of one event
/// arrive between BeginScene and EndScene, grouped by BeginGroup / EndGroup.
/// Use counted through its base: the host creates it with one use and keeps
/// that use as long as it needs the object; an installed callback holds one
/// more.
class VM_API TevVisualDebugCallback : public ZelTevUseCounted {
public:
    TevVisualDebugCallback();
    TevVisualDebugCallback(const TevVisualDebugCallback& iOther);
    ~TevVisualDebugCallback() override;
    /// Copies nothing of the use count.
    TevVisualDebugCallback& operator=(const TevVisualDebugCallback& iOther);

    /// Draws one point.
    virtual void DrawPoint(const ZelMathPoint& iPoint) = 0;
    /// Draws the segment from iStart to iEnd.
    virtual void DrawSegment(const ZelMathPoint& iStart, const ZelMathPoint& iEnd) = 0;
    /// Opens the group of the elements of one event (the library passes 0).
    virtual void BeginGroup(int iGroup) = 0;
    virtual void EndGroup() = 0;
    /// First call of a drawing event.
    virtual void BeginScene() = 0;
    /// Last call of a drawing event.
    virtual void EndScene() = 0;
    /// One zero-terminated text message.
    virtual void PrintMessage(const char* iMessage) = 0;
    /// A whole mesh: iCoordinates holds x, y, z of each of the iNbPoints
    /// points, iVertexIds three 0-based point indices for each of the
    /// iNbTriangles triangles. Either pointer may be null when its count is 0.
    virtual void DrawTriangles(int iNbPoints, const double* iCoordinates, int iNbTriangles,
                               const int* iVertexIds) = 0;
};

/// Installs iCallback process-wide (null uninstalls), taking one use on it and
/// dropping the use held on the callback it replaces. Installing the callback
/// already installed changes nothing. Not thread-safe.
VM_API void TevDBGSetVisualDebugCallback(TevVisualDebugCallback* iCallback);
/// The installed callback, or null. No use is added: the pointer is valid
/// only while the callback stays installed.
VM_API TevVisualDebugCallback* TevDBGGetVisualDebugCallback();
/// Uninstalls the installed callback, dropping its use; nothing when none is
/// installed.
VM_API void TevDBGClearVisualDebugCallback();

/// Sends the whole mesh to iCallback.DrawTriangles: the positions of vertices
/// 1..GetVertexCount() and the 0-based vertex indices of triangles
/// 1..GetFacetCount(). Draws nothing when the mesh has no vertex positions.
/// Never throws: a failure ends the drawing where it arose.
VM_API void DrawMesh(const ZelIPolyMesh& iMesh, TevVisualDebugCallback& iCallback);
/// Draws the three edges of triangle iTriangle (1-based), as the vertex form.
VM_API void DrawTriangle(const ZelIPolyMesh& iMesh, TevVisualDebugCallback& iCallback, int iTriangle);
/// Draws the segments v0-v1, v1-v2, v2-v0 of the triangle with those 1-based
/// vertex numbers; draws nothing when a position cannot be read.
VM_API void DrawTriangle(const ZelIPolyMesh& iMesh, TevVisualDebugCallback& iCallback, int iV0, int iV1,
                         int iV2);
