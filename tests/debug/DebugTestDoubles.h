// Test doubles for drawing: a recording debug callback and a host mesh that
// forwards to a real mesh with chosen faults.
#pragma once

#include <volumemodeler/VisualDebug.h>

#include <host/Math.h>
#include <host/Mesh.h>

#include <array>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

/// Records every call as one line of text, e.g. "Segment 0,0,0 1,0,0".
class RecordingDebugCallback : public TevVisualDebugCallback {
public:
    // Events are kept in call order in one list, so a test can compare a whole drawing sequence at
    // once.
    void DrawPoint(const ZelMathPoint& iPoint) override { mEvents.push_back("Point " + Text(iPoint)); }
    void DrawSegment(const ZelMathPoint& iStart, const ZelMathPoint& iEnd) override
    {
        mEvents.push_back("Segment " + Text(iStart) + " " + Text(iEnd));
    }
    void BeginGroup(int iGroup) override { mEvents.push_back("BeginGroup " + std::to_string(iGroup)); }
    void EndGroup() override { mEvents.push_back("EndGroup"); }
    void BeginScene() override { mEvents.push_back("BeginScene"); }
    void EndScene() override { mEvents.push_back("EndScene"); }
    // The text is copied into the event, so the caller's buffer may change afterwards. iMessage
    // must point to a terminated string.
    void PrintMessage(const char* iMessage) override { mEvents.push_back(std::string("Message ") + iMessage); }
    void DrawTriangles(int iNbPoints, const double* iCoordinates, int iNbTriangles, const int* iVertexIds) override
    {
        // Throws before anything is stored, so a failing call leaves the events and the arrays as
        // they were.
        if (mThrowInDrawTriangles) throw std::runtime_error("viewer failure");
        mEvents.push_back("Triangles " + std::to_string(iNbPoints) + " " + std::to_string(iNbTriangles));
        // Copies three doubles per point and three indices per triangle, since the caller's arrays
        // need not live beyond the call. assign replaces the earlier content, so after several
        // meshes only the last one can be read here, while mEvents keeps a line for each.
        mCoordinates.assign(iCoordinates, iCoordinates + 3 * iNbPoints);
        mVertexIds.assign(iVertexIds, iVertexIds + 3 * iNbTriangles);
    }

    static std::string Text(const ZelMathPoint& iPoint)
    {
        std::ostringstream s;
        // Uses the default stream format with up to six significant digits: 1.0 becomes "1" and
        // 1.5 stays "1.5". Expected strings in tests have to follow it.
        s << iPoint.x << "," << iPoint.y << "," << iPoint.z;
        return s.str();
    }

    std::vector<std::string> mEvents;
    std::vector<double> mCoordinates;
    std::vector<int> mVertexIds;
    bool mThrowInDrawTriangles = false;
};

/// A mesh answering every query from a real mesh, except for the faults set.
class FaultyMesh : public ZelIPolyMesh {
public:
    // The way to get an instance, as the constructor and the destructor are private. An object on
    // the stack is thus ruled out, and the lifetime is left to the handle.
    static ZelTevSharedPtr<FaultyMesh> Wrap(ZelIPolyMesh& iInner)
    {
        return ZelTevSharedPtr<FaultyMesh>(new FaultyMesh(iInner));
    }

    // The faults are read at each call, so a test can set them after wrapping and change them
    // between calls. With the defaults every query reaches the real mesh.
    bool mNoPositions = false;
    bool mNoFacetIterator = false;
    // Affects GetTriangleIterator only; GetTriangleVerticesIterator is still forwarded.
    bool mNoTriangleIterator = false;
    // Vertices are numbered from 1, so the default 0 matches none of them. The view from
    // GetVertexPositions is not touched by this fault.
    int mUnreadableVertex = 0; // GetVertexPosition fails for this vertex

    int GetVertexCount() const override { return mInner->GetVertexCount(); }
    HRESULT GetVertexIterator(ZelIPolyIndexIterator*& o) const override { return mInner->GetVertexIterator(o); }
    HRESULT GetVertexPositions(ZelIPolyVertexPositions*& o) const override
    {
        // The output pointer is left as the caller set it, so callers must go by the result code
        // or start from null. The two iterator faults behave the same way.
        if (mNoPositions) return E_FAIL;
        return mInner->GetVertexPositions(o);
    }
    int GetFacetCount() const override { return mInner->GetFacetCount(); }
    HRESULT GetFacetIterator(ZelIPolyIndexIterator*& o) const override
    {
        if (mNoFacetIterator) return E_FAIL;
        return mInner->GetFacetIterator(o);
    }
    // Changes go through to the wrapped mesh and are seen by everyone who holds it; the wrapper
    // has no geometry of its own.
    HRESULT AddVertex(const ZelMathPoint& p, int& o) override { return mInner->AddVertex(p, o); }
    int GetTriangleCount() const override { return mInner->GetTriangleCount(); }
    HRESULT AddTriangle(int a, int b, int c, int& o) override { return mInner->AddTriangle(a, b, c, o); }
    HRESULT GetTriangleVertices(int t, int o[3]) const override { return mInner->GetTriangleVertices(t, o); }
    HRESULT GetTriangleVerticesIterator(ZelIPolyTriangleVerticesIterator*& o) const override
    {
        return mInner->GetTriangleVerticesIterator(o);
    }
    HRESULT GetTriangleIterator(ZelIPolyIndexIterator*& o) const override
    {
        if (mNoTriangleIterator) return E_FAIL;
        return mInner->GetTriangleIterator(o);
    }
    HRESULT GetVertexPosition(int v, ZelMathPoint& o) const override
    {
        // Fails before asking the real mesh and leaves o unchanged, so a caller that ignores the
        // result goes on with its old value.
        if (v == mUnreadableVertex) return E_FAIL;
        return mInner->GetVertexPosition(v, o);
    }
    HRESULT SetVertexPosition(int v, const ZelMathPoint& p) override { return mInner->SetVertexPosition(v, p); }

private:
    // Builds a handle of its own from the reference, so the caller can go on using the handle it
    // already has.
    explicit FaultyMesh(ZelIPolyMesh& iInner) : mInner(ZelTevSharedPtr<ZelIPolyMesh>::Share(&iInner)) {}
    ~FaultyMesh() override = default;
    ZelTevSharedPtr<ZelIPolyMesh> mInner;
};

/// A general host mesh with the given vertices and triangles (1-based).
inline ZelTevSharedPtr<ZelPolyMeshImpl> MakeMeshImpl(const std::vector<ZelMathPoint>& iPoints,
                                                     const std::vector<std::array<int, 3>>& iTriangles)
{
    ZelTevSharedPtr<ZelPolyMeshImpl> mesh = ZelPolyMeshImpl::New(Poly::Precision0, 1, 0);
    int id = 0;
    // Numbers are given in list order from 1, so the first point is vertex 1 and a triangle {1, 2,
    // 3} uses the first three points. The vertices must go in before the triangles that name them.
    // Results are not checked, so the input has to be valid.
    for (const ZelMathPoint& p : iPoints) mesh->AddVertex(p, id);
    for (const auto& t : iTriangles) mesh->AddTriangle(t[0], t[1], t[2], id);
    return mesh;
}

/// A compact host mesh with the given vertices and triangles (1-based).
inline ZelTevSharedPtr<ZelPolyCompactMesh> MakeCompactMesh(const std::vector<ZelMathPoint>& iPoints,
                                                           const std::vector<std::array<int, 3>>& iTriangles)
{
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = ZelPolyCompactMesh::New(0, 0, 1, 0);
    int id = 0;
    for (const ZelMathPoint& p : iPoints) mesh->AddVertex(p, id);
    for (const auto& t : iTriangles) mesh->AddTriangle(t[0], t[1], t[2], id);
    return mesh;
}

/// The same handle as a handle on the mesh interface.
template <typename T>
ZelTevSharedPtr<ZelIPolyMesh> AsMesh(const ZelTevSharedPtr<T>& iMesh)
{
    // Works for a T whose pointer converts to ZelIPolyMesh*. The result refers to the same object,
    // not to a copy, so changes through either handle show in both.
    return ZelTevSharedPtr<ZelIPolyMesh>::Share(iMesh.get());
}
