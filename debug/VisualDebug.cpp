/*
 * Keeps the process-wide visual debug callback and turns host meshes into drawing calls.
 * Installing, fetching and clearing work on one global pointer without a lock, so they must not
 * run at the same time on several threads. The drawing functions leave that pointer alone and draw
 * on the callback they are given. A whole mesh goes out as one indexed triangle array, a single
 * triangle as three segments.
 */
#include <volumemodeler/VisualDebug.h>

#include <host/Mesh.h>

#include <vector>

namespace {
// The one process-wide callback; holds one use while installed.
TevVisualDebugCallback* gInstalledCallback = nullptr;
} // namespace

TevVisualDebugCallback::TevVisualDebugCallback() : ZelTevUseCounted() {}
TevVisualDebugCallback::TevVisualDebugCallback(const TevVisualDebugCallback& iOther) : ZelTevUseCounted(iOther) {}
TevVisualDebugCallback::~TevVisualDebugCallback() = default;

TevVisualDebugCallback& TevVisualDebugCallback::operator=(const TevVisualDebugCallback& iOther)
{
    ZelTevUseCounted::operator=(iOther);
    return *this;
}

// Passing null uninstalls the current callback.
void TevDBGSetVisualDebugCallback(TevVisualDebugCallback* iCallback)
{
    // Take the new use before dropping the old one, so that installing the
    // installed callback never destroys it.
    if (iCallback) iCallback->AddRef();
    TevVisualDebugCallback* previous = gInstalledCallback;
    // The pointer changes before the old use is dropped, so code run by that Release already sees
    // the new callback.
    gInstalledCallback = iCallback;
    if (previous) previous->Release();
}

// Adds no use: the pointer is good only while the callback stays installed, unless the caller
// takes a use of its own.
TevVisualDebugCallback* TevDBGGetVisualDebugCallback() { return gInstalledCallback; }

void TevDBGClearVisualDebugCallback()
{
    TevVisualDebugCallback* previous = gInstalledCallback;
    if (!previous) return;
    // Cleared before the Release, so the global never points to a destroyed callback.
    gInstalledCallback = nullptr;
    previous->Release();
}

void DrawMesh(const ZelIPolyMesh& iMesh, TevVisualDebugCallback& iCallback)
{
    // No exception leaves this function: a failed allocation, or one thrown by the mesh or the
    // callback, just ends the drawing.
    try {
        ZelIPolyVertexPositions* rawPositions = nullptr;
        iMesh.GetVertexPositions(rawPositions);
        if (!rawPositions) return;
        std::vector<double> coordinates;
        {
            // The inner block gives the position view back before the triangles are read and the
            // callback runs.
            ZelTevSharedPtr<ZelIPolyVertexPositions> positions(rawPositions);
            const int n = iMesh.GetVertexCount();
            // A negative count reserves nothing, and the product is formed in size_t, where three
            // times a large int does not overflow.
            coordinates.reserve(3 * static_cast<std::size_t>(n > 0 ? n : 0));
            for (int v = 1; v <= n; ++v) {
                // Set to the origin so that a vertex always adds three defined numbers and the
                // later vertices keep their places in the array.
                ZelMathPoint p(0.0, 0.0, 0.0);
                positions->GetPosition(v, p);
                coordinates.push_back(p.x);
                coordinates.push_back(p.y);
                coordinates.push_back(p.z);
            }
        }
        const int m = iMesh.GetFacetCount();
        std::vector<int> indices;
        indices.reserve(3 * static_cast<std::size_t>(m > 0 ? m : 0));
        for (int t = 1; t <= m; ++t) {
            int vertices[3] = {0, 0, 0};
            iMesh.GetTriangleVertices(t, vertices);
            // Host vertex numbers start at 1 and the array's at 0: vertex 5 becomes index 4, whose
            // coordinates start at element 12.
            for (int k = 0; k < 3; ++k) indices.push_back(vertices[k] - 1);
        }
        // data() of an empty vector may be null: that is what an empty mesh
        // passes, never the address of a missing first element.
        iCallback.DrawTriangles(static_cast<int>(coordinates.size() / 3), coordinates.data(),
                                static_cast<int>(indices.size() / 3), indices.data());
    } catch (...) {
    }
}

void DrawTriangle(const ZelIPolyMesh& iMesh, TevVisualDebugCallback& iCallback, int iTriangle)
{
    int vertices[3] = {0, 0, 0};
    iMesh.GetTriangleVertices(iTriangle, vertices);
    DrawTriangle(iMesh, iCallback, vertices[0], vertices[1], vertices[2]);
}

void DrawTriangle(const ZelIPolyMesh& iMesh, TevVisualDebugCallback& iCallback, int iV0, int iV1, int iV2)
{
    ZelMathPoint p0, p1, p2;
    // All three corners are read before anything is drawn, so the triangle appears whole or not at
    // all.
    if (iMesh.GetVertexPosition(iV0, p0) != 0) return;
    if (iMesh.GetVertexPosition(iV1, p1) != 0) return;
    if (iMesh.GetVertexPosition(iV2, p2) != 0) return;
    iCallback.DrawSegment(p0, p1);
    iCallback.DrawSegment(p1, p2);
    iCallback.DrawSegment(p2, p0);
}
