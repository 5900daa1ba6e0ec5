/*
 * Reports the edits of a host mesh to a visual debug callback. Each reaction formats one line of
 * text from its own hit count and its arguments, and those that also draw wrap the message, the
 * edited element and the whole mesh in one scene. The factory at the end makes an observer only
 * while a callback is installed, and the observer keeps that callback even if another is installed
 * later. The reactions share one message buffer and one array of counters without a lock, so calls
 * to one observer must not overlap. Each of them returns 0, with or without a callback.
 */
#include <volumemodeler/MeshObserver.h>

#include <volumemodeler/VisualDebug.h>

#include <host/Mesh.h>
#include <host/MeshObserver.h>
#include <host/Tevnull.h>
#include <host/UseCounted.h>

#include <cstdint>
#include <cstdio>

namespace {

/// The count a reaction prints, then the count one higher. The counter wraps
/// through unsigned arithmetic past 2^31 reactions (printed as negative
/// values then) instead of overflowing.
int NextHitCount(std::uint32_t& ioCounter)
{
    // Yields the value before the increment, so the first reaction of a kind prints 0 and the
    // second prints 1.
    const std::uint32_t count = ioCounter++;
    return static_cast<int>(count);
}

/// Turns each mesh edit into a message for its debug callback, and the edits
/// of triangles, bars and vertex positions into a drawing as well.
class TevDBGPolyMeshObserverVisualDebug final : public ZelIPolyMeshObserver {
public:
    // Name and mesh are kept as plain pointers: the text is not copied and the mesh gets no
    // further use, so both must outlive the observer.
    TevDBGPolyMeshObserverVisualDebug(const char* iName, ZelIPolyMesh* iMesh, TevVisualDebugCallback* iCallback)
        : mName(iName), mMesh(iMesh), mCallback(iCallback)
    {
    }

    HRESULT ReactToAddVertex(int iV) override
    {
        // Without a callback nothing is formatted and the hit count stands still, as in every
        // reaction below.
        if (TevVisualDebugCallback* cb = Callback()) {
            // The text is cut to the buffer's 255 characters and always terminated. A very long
            // name therefore pushes the numbers and the line break out of the message but cannot
            // overrun the buffer.
            std::snprintf(mMessage, sizeof(mMessage), "%s ReactToAddVertex HitCount %d v %d\n", Name(),
                          NextHitCount(mHits[0]), iV);
            cb->PrintMessage(mMessage);
        }
        return 0;
    }

    HRESULT PrepareToRemoveVertex(int iV) override
    {
        if (TevVisualDebugCallback* cb = Callback()) {
            std::snprintf(mMessage, sizeof(mMessage), "%s PrepareToRemoveVertex HitCount %d v %d\n", Name(),
                          NextHitCount(mHits[1]), iV);
            cb->PrintMessage(mMessage);
        }
        return 0;
    }

    HRESULT ReactToSplitBar(int iV0, int iV1, int iN) override
    {
        if (TevVisualDebugCallback* cb = Callback()) {
            std::snprintf(mMessage, sizeof(mMessage), "%s ReactToSplitBar HitCount %d v0 %d v1 %d n %d\n",
                          Name(), NextHitCount(mHits[2]), iV0, iV1, iN);
            cb->PrintMessage(mMessage);
        }
        return 0;
    }

    HRESULT PrepareToMergeVertices(int iV0, int iV1) override
    {
        if (TevVisualDebugCallback* cb = Callback()) {
            std::snprintf(mMessage, sizeof(mMessage), "%s PrepareToMergeVertices HitCount %d v0 %d v1 %d \n",
                          Name(), NextHitCount(mHits[3]), iV0, iV1);
            cb->PrintMessage(mMessage);
        }
        return 0;
    }

    HRESULT ReactToSetVertexPosition(int iV, const ZelMathPoint& iPosition) override
    {
        if (TevVisualDebugCallback* cb = Callback()) {
            // The scene opens before the message is sent, so the message falls inside it. Each
            // BeginScene and BeginGroup here is paired with the closing calls in EndDrawing.
            cb->BeginScene();
            // %lg prints six significant digits, so 0.123456789 appears as 0.123457 and two nearby
            // positions can print alike.
            std::snprintf(mMessage, sizeof(mMessage),
                          "%s ReactToSetVertexPosition HitCount %d v %d Pos %lg %lg %lg \n", Name(), NextHitCount(mHits[4]),
                          iV, iPosition.x, iPosition.y, iPosition.z);
            cb->PrintMessage(mMessage);
            cb->BeginGroup(0);
            // Drawn from the argument and not from the mesh, so the point appears even when the
            // observer has no mesh.
            cb->DrawPoint(iPosition);
            EndDrawing(*cb, 1);
        }
        return 0;
    }

    HRESULT ReactToAddTriangle(int iV0, int iV1, int iV2, int iT) override
    {
        if (TevVisualDebugCallback* cb = Callback()) {
            cb->BeginScene();
            std::snprintf(mMessage, sizeof(mMessage),
                          "%s ReactToAddTriangle HitCount %d v0 %d v1 %d v2 %d t %d\n", Name(), NextHitCount(mHits[5]), iV0,
                          iV1, iV2, iT);
            cb->PrintMessage(mMessage);
            cb->BeginGroup(0);
            // Takes the three vertex numbers, so the triangle's own number is needed only for the
            // message.
            if (HasMesh()) DrawTriangle(*mMesh, *cb, iV0, iV1, iV2);
            EndDrawing(*cb, 1);
        }
        return 0;
    }

    HRESULT PrepareToRemoveTriangle(int iT) override
    {
        if (TevVisualDebugCallback* cb = Callback()) {
            cb->BeginScene();
            std::snprintf(mMessage, sizeof(mMessage), "%s PrepareToRemoveTriangle HitCount %d t %d\n", Name(),
                          NextHitCount(mHits[6]), iT);
            cb->PrintMessage(mMessage);
            cb->BeginGroup(0);
            // Looks the corners up by triangle number, which works only while the mesh still holds
            // the triangle; the drawing has to happen before the removal.
            if (HasMesh()) DrawTriangle(*mMesh, *cb, iT);
            EndDrawing(*cb, 1);
        }
        return 0;
    }

    HRESULT ReactToFlipBar(int iV0, int iV1) override
    {
        if (TevVisualDebugCallback* cb = Callback()) {
            cb->BeginScene();
            std::snprintf(mMessage, sizeof(mMessage), "%s ReactToFlipBar HitCount %d v0 %d v1 %d\n", Name(),
                          NextHitCount(mHits[7]), iV0, iV1);
            cb->PrintMessage(mMessage);
            cb->BeginGroup(0);
            // Both ends start at the origin, so without a mesh a segment of zero length is still
            // drawn there.
            ZelMathPoint p0(0.0, 0.0, 0.0), p1(0.0, 0.0, 0.0);
            if (HasMesh()) mMesh->GetVertexPosition(iV0, p0);
            if (HasMesh()) mMesh->GetVertexPosition(iV1, p1);
            cb->DrawSegment(p0, p1);
            EndDrawing(*cb, 2);
        }
        return 0;
    }

    HRESULT ReactToSplitTriangle(int iT, int iT0, int iT1) override
    {
        if (TevVisualDebugCallback* cb = Callback()) {
            cb->BeginScene();
            std::snprintf(mMessage, sizeof(mMessage), "%s ReactToSplitTriangle HitCount %d t %d t0 %d t1 %d \n",
                          Name(), NextHitCount(mHits[8]), iT, iT0, iT1);
            cb->PrintMessage(mMessage);
            cb->BeginGroup(0);
            // Draws the two triangles iT0 and iT1; iT appears only in the message.
            if (HasMesh()) DrawTriangle(*mMesh, *cb, iT0);
            if (HasMesh()) DrawTriangle(*mMesh, *cb, iT1);
            EndDrawing(*cb, 1);
        }
        return 0;
    }

    HRESULT ReactToCompact() override
    {
        if (TevVisualDebugCallback* cb = Callback()) {
            std::snprintf(mMessage, sizeof(mMessage), "%s ReactToCompact HitCount %d\n", Name(), NextHitCount(mHits[9]));
            cb->PrintMessage(mMessage);
        }
        return 0;
    }

protected:
    // Protected, so outside code can neither make the observer a local variable nor delete it
    // through this class.
    ~TevDBGPolyMeshObserverVisualDebug() override = default;

private:
    /// The callback the observer was made with; ZelTevnull() and null when the
    /// holder holds none.
    TevVisualDebugCallback* Callback() const
    {
        // The cast fits because only the constructor fills the holder, and it takes a
        // TevVisualDebugCallback.
        auto* cb = static_cast<TevVisualDebugCallback*>(mCallback.GetImpl());
        if (!cb) ZelTevnull();
        return cb;
    }

    /// Whether the observer has a mesh to read and draw; ZelTevnull() when not.
    bool HasMesh() const
    {
        // Asked again before each use of the mesh. A triangle split without a mesh thus reports
        // three times if ZelTevnull() returns: once for each part and once for the whole mesh.
        if (!mMesh) ZelTevnull();
        return mMesh != nullptr;
    }

    /// The name that starts every message; a null name prints as empty.
    const char* Name() const noexcept { return mName ? mName : ""; }

    /// Closes the element's group, draws the whole mesh iMeshDrawings times and
    /// closes the scene.
    void EndDrawing(TevVisualDebugCallback& ioCallback, int iMeshDrawings)
    {
        // The group closes first, so the whole mesh is drawn within the scene but outside the
        // element's group.
        ioCallback.EndGroup();
        for (int i = 0; i < iMeshDrawings; ++i) {
            if (HasMesh()) DrawMesh(*mMesh, ioCallback);
        }
        ioCallback.EndScene();
    }

    const char* mName;
    ZelIPolyMesh* mMesh;
    ZelTevReferenceClassImplHolder mCallback;
    // One counter per reaction, in the order of the methods: 0 for ReactToAddVertex up to 9 for
    // ReactToCompact. A further reaction needs a further element.
    std::uint32_t mHits[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Overwritten by the next reaction, so a callback that wants to keep a message has to copy the
    // text.
    char mMessage[256] = {};
};

} // namespace

// Returns null when no callback is installed, which callers must expect.
ZelIPolyMeshObserver* TevDBGCreatePolyMeshObserverVisualDebug(const char* iName, ZelIPolyMesh* iMesh)
{
    TevVisualDebugCallback* callback = TevDBGGetVisualDebugCallback();
    if (!callback) return nullptr;
    return new TevDBGPolyMeshObserverVisualDebug(iName, iMesh, callback);
}
