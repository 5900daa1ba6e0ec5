/*
 * Drives a mesh observer directly, without editing a mesh, and compares what it sends to a logging
 * callback. The callback must be installed before the observer is created, because the factory
 * gives null without one, and the observer then stays with that callback. Each reaction sends a
 * message with its own hit count; some of them also draw the element and the mesh inside a scene.
 * The remaining tests cover long and null names and an observer without a mesh, where a global
 * call counter shows the skipped steps.
 */
#include <volumemodeler/MeshObserver.h>
#include <volumemodeler/VisualDebug.h>

#include <host/Mesh.h>
#include <host/MeshObserver.h>
#include <host/Tevnull.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Records every call as one line of text.
class LoggingCallback : public TevVisualDebugCallback {
public:
    // Messages and drawings share one list, so their relative order can be checked.
    std::vector<std::string> log;

    void DrawPoint(const ZelMathPoint& iP) override { log.push_back("point " + Str(iP)); }
    void DrawSegment(const ZelMathPoint& iA, const ZelMathPoint& iB) override
    {
        log.push_back("segment " + Str(iA) + " " + Str(iB));
    }
    void BeginGroup(int iGroup) override { log.push_back("group " + std::to_string(iGroup)); }
    void EndGroup() override { log.push_back("endgroup"); }
    void BeginScene() override { log.push_back("scene"); }
    void EndScene() override { log.push_back("endscene"); }
    void PrintMessage(const char* iMessage) override { log.push_back(std::string("msg ") + iMessage); }
    void DrawTriangles(int iNbPoints, const double*, int iNbTriangles, const int*) override
    {
        // Keeps the two counts only, so the fixture mesh with four vertices and two triangles logs
        // "mesh 4 2".
        log.push_back("mesh " + std::to_string(iNbPoints) + " " + std::to_string(iNbTriangles));
    }

    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (const std::string& line : log) {
            // rfind with start 0 can match only at the beginning, so this is a prefix test.
            // substr(4) then drops the four characters of "msg ".
            if (line.rfind("msg ", 0) == 0) out.push_back(line.substr(4));
        }
        return out;
    }

private:
    static std::string Str(const ZelMathPoint& iP)
    {
        std::ostringstream s;
        s << "(" << iP.x << "," << iP.y << "," << iP.z << ")";
        return s.str();
    }
};

// Two triangles (1 2 3) and (1 3 4) over four vertices, an installed logging
// callback and an observer made on them.
class MeshObserverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The vertices get the numbers 1 to 4 in the order of the corners, which form a unit
        // square. Expected segments further down follow from this: vertices 2 and 4 are (1,0,0)
        // and (0,1,0).
        mesh = ZelPolyCompactMesh::New(4, 2, 1, 0);
        const ZelMathPoint corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        int id = 0;
        for (const ZelMathPoint& p : corners)
            ASSERT_EQ(mesh->AddVertex(p, id), S_OK);
        ASSERT_EQ(mesh->AddTriangle(1, 2, 3, id), S_OK);
        ASSERT_EQ(mesh->AddTriangle(1, 3, 4, id), S_OK);

        callback = new LoggingCallback;
        // Has to come before the observer is created. The fixture keeps the use it got from new,
        // so the callback stays readable after a test has replaced or cleared the installed one.
        TevDBGSetVisualDebugCallback(callback);
        observer = TevDBGCreatePolyMeshObserverVisualDebug("obs", mesh.get());
        ASSERT_NE(observer, nullptr);
        // The counter is global, so it is cleared last and a test sees only its own calls.
        ZelTevnullReset();
    }
    void TearDown() override
    {
        // An assertion in SetUp can end it before the observer exists, and TearDown still runs.
        // The observer, the installed pointer and the fixture then each give up their use of the
        // callback.
        if (observer) observer->Release();
        TevDBGClearVisualDebugCallback();
        callback->Release();
        ZelTevnullSetTrap(false);
    }

    ZelTevSharedPtr<ZelPolyCompactMesh> mesh;
    LoggingCallback* callback = nullptr;
    ZelIPolyMeshObserver* observer = nullptr;
};

TEST(MeshObserverFactory, NullWithoutCallbackAndBoundToTheCallbackOfItsCreation)
{
    // The installed callback is global state, so an earlier one has to go before the null result
    // can be expected.
    TevDBGClearVisualDebugCallback();
    EXPECT_EQ(TevDBGCreatePolyMeshObserverVisualDebug("none", nullptr), nullptr);

    auto* a = new LoggingCallback;
    auto* b = new LoggingCallback;
    TevDBGSetVisualDebugCallback(a);
    ZelIPolyMeshObserver* observer = TevDBGCreatePolyMeshObserverVisualDebug("a", nullptr);
    ASSERT_NE(observer, nullptr);
    EXPECT_EQ(a->GetUseCount(), 3) << "creator, installed pointer and observer";

    // Installing b takes one use from a, which leaves the creator and the observer. The next
    // reaction must still reach a and not b.
    TevDBGSetVisualDebugCallback(b);
    observer->ReactToAddVertex(1);
    TevDBGClearVisualDebugCallback();
    a->Release(); // the observer's reference alone keeps a alive now
    observer->ReactToAddVertex(2);

    ASSERT_EQ(a->GetUseCount(), 1);
    // The count goes on from 0 to 1 across the change of callback, so it belongs to the observer.
    EXPECT_EQ(a->Messages(), (std::vector<std::string>{"a ReactToAddVertex HitCount 0 v 1\n",
                                                       "a ReactToAddVertex HitCount 1 v 2\n"}));
    EXPECT_TRUE(b->log.empty());

    // The messages were read above because a is gone once the observer is released. The number
    // falls by one for the callback; the observer itself is not part of this count.
    const long live = ZelTevUseCounted::GetLiveObjectCount();
    observer->Release();
    EXPECT_EQ(ZelTevUseCounted::GetLiveObjectCount(), live - 1) << "releasing the observer frees the callback";
    b->Release();
}

TEST_F(MeshObserverTest, EveryReactionFormatsItsMessageAndCountsItsOwnHits)
{
    struct Case {
        std::function<void(ZelIPolyMeshObserver&)> react;
        const char* first;
        const char* second;
    };
    // Strings are compared exactly, including the blank that some messages have before the
    // newline. Numbers are printed as given, whether or not the mesh has such an element: vertex 7
    // does not exist here.
    const Case cases[] = {
        {[](ZelIPolyMeshObserver& o) { o.ReactToAddVertex(7); }, "obs ReactToAddVertex HitCount 0 v 7\n",
         "obs ReactToAddVertex HitCount 1 v 7\n"},
        {[](ZelIPolyMeshObserver& o) { o.PrepareToRemoveVertex(3); },
         "obs PrepareToRemoveVertex HitCount 0 v 3\n", "obs PrepareToRemoveVertex HitCount 1 v 3\n"},
        {[](ZelIPolyMeshObserver& o) { o.ReactToSplitBar(1, 2, 9); },
         "obs ReactToSplitBar HitCount 0 v0 1 v1 2 n 9\n", "obs ReactToSplitBar HitCount 1 v0 1 v1 2 n 9\n"},
        {[](ZelIPolyMeshObserver& o) { o.PrepareToMergeVertices(4, 5); },
         "obs PrepareToMergeVertices HitCount 0 v0 4 v1 5 \n",
         "obs PrepareToMergeVertices HitCount 1 v0 4 v1 5 \n"},
        {[](ZelIPolyMeshObserver& o) { o.ReactToSetVertexPosition(2, ZelMathPoint(1.5, -2.0, 3.25)); },
         "obs ReactToSetVertexPosition HitCount 0 v 2 Pos 1.5 -2 3.25 \n",
         "obs ReactToSetVertexPosition HitCount 1 v 2 Pos 1.5 -2 3.25 \n"},
        {[](ZelIPolyMeshObserver& o) { o.ReactToAddTriangle(1, 2, 3, 1); },
         "obs ReactToAddTriangle HitCount 0 v0 1 v1 2 v2 3 t 1\n",
         "obs ReactToAddTriangle HitCount 1 v0 1 v1 2 v2 3 t 1\n"},
        {[](ZelIPolyMeshObserver& o) { o.PrepareToRemoveTriangle(2); },
         "obs PrepareToRemoveTriangle HitCount 0 t 2\n", "obs PrepareToRemoveTriangle HitCount 1 t 2\n"},
        {[](ZelIPolyMeshObserver& o) { o.ReactToFlipBar(1, 3); }, "obs ReactToFlipBar HitCount 0 v0 1 v1 3\n",
         "obs ReactToFlipBar HitCount 1 v0 1 v1 3\n"},
        {[](ZelIPolyMeshObserver& o) { o.ReactToSplitTriangle(1, 2, 1); },
         "obs ReactToSplitTriangle HitCount 0 t 1 t0 2 t1 1 \n",
         "obs ReactToSplitTriangle HitCount 1 t 1 t0 2 t1 1 \n"},
        {[](ZelIPolyMeshObserver& o) { o.ReactToCompact(); }, "obs ReactToCompact HitCount 0\n",
         "obs ReactToCompact HitCount 1\n"},
    };
    // Each reaction twice in turn: every first call prints 0 whatever ran before.
    for (const Case& c : cases) {
        // Messages collects from the whole log, so the lines of the previous case must go first.
        // Its filter also drops the drawing lines that some of these reactions add.
        callback->log.clear();
        c.react(*observer);
        c.react(*observer);
        EXPECT_EQ(callback->Messages(), (std::vector<std::string>{c.first, c.second}));
    }
    EXPECT_EQ(observer->ReactToCompact(), S_OK);
    // The mesh is present and the elements to be drawn exist in it, so no step was skipped.
    EXPECT_EQ(ZelTevnullCallCount(), 0);
}

TEST_F(MeshObserverTest, DrawingReactionsDrawElementAndMeshAsOneScene)
{
    const std::string msgPrefix = "msg obs ";
    struct Case {
        std::function<void(ZelIPolyMeshObserver&)> react;
        std::vector<std::string> elements; // between group and endgroup
        int meshDrawings;
    };
    // The cases show where each position comes from. The moved vertex is drawn at the position
    // passed in, while vertex 2 of the mesh stays at (1,0,0). An added triangle is drawn from its
    // three vertex numbers, so number 5 need not exist. A split draws the triangles 2 and then 1
    // and never needs triangle 7. A flip draws the mesh twice.
    const Case cases[] = {
        {[](ZelIPolyMeshObserver& o) { o.ReactToSetVertexPosition(2, ZelMathPoint(1.5, -2.0, 3.25)); },
         {"point (1.5,-2,3.25)"},
         1},
        {[](ZelIPolyMeshObserver& o) { o.ReactToAddTriangle(1, 3, 4, 5); },
         {"segment (0,0,0) (1,1,0)", "segment (1,1,0) (0,1,0)", "segment (0,1,0) (0,0,0)"},
         1},
        {[](ZelIPolyMeshObserver& o) { o.PrepareToRemoveTriangle(1); },
         {"segment (0,0,0) (1,0,0)", "segment (1,0,0) (1,1,0)", "segment (1,1,0) (0,0,0)"},
         1},
        {[](ZelIPolyMeshObserver& o) { o.ReactToFlipBar(2, 4); }, {"segment (1,0,0) (0,1,0)"}, 2},
        {[](ZelIPolyMeshObserver& o) { o.ReactToSplitTriangle(7, 2, 1); },
         {"segment (0,0,0) (1,1,0)", "segment (1,1,0) (0,1,0)", "segment (0,1,0) (0,0,0)",
          "segment (0,0,0) (1,0,0)", "segment (1,0,0) (1,1,0)", "segment (1,1,0) (0,0,0)"},
         1},
    };
    for (const Case& c : cases) {
        callback->log.clear();
        c.react(*observer);
        // Must stop the test here, since log[1] is read next.
        ASSERT_GE(callback->log.size(), 2u);
        // The message is taken over from the log itself and checked for its prefix only, as its
        // wording has a test of its own. What counts here is its place between "scene" and "group
        // 0", and that the mesh follows after the group has ended.
        std::vector<std::string> expected = {"scene", callback->log[1], "group 0"};
        EXPECT_EQ(callback->log[1].rfind(msgPrefix, 0), 0u) << callback->log[1];
        expected.insert(expected.end(), c.elements.begin(), c.elements.end());
        expected.push_back("endgroup");
        for (int i = 0; i < c.meshDrawings; ++i)
            expected.push_back("mesh 4 2");
        expected.push_back("endscene");
        EXPECT_EQ(callback->log, expected) << callback->log[1];
    }
}

TEST_F(MeshObserverTest, MessageOnlyReactionsDrawNothing)
{
    observer->ReactToAddVertex(1);
    observer->PrepareToRemoveVertex(1);
    observer->ReactToSplitBar(1, 2, 5);
    observer->PrepareToMergeVertices(1, 2);
    observer->ReactToCompact();
    for (const std::string& line : callback->log)
        EXPECT_EQ(line.rfind("msg ", 0), 0u) << line;
    // Five reactions give five lines, so there is no scene or group around a message that draws
    // nothing.
    EXPECT_EQ(callback->log.size(), 5u);
}

TEST_F(MeshObserverTest, LongNameIsCutAt255Characters)
{
    // A write past the observer's buffer shows in the sanitizer build.
    const std::string name(300, 'n');
    ZelIPolyMeshObserver* longNamed = TevDBGCreatePolyMeshObserverVisualDebug(name.c_str(), mesh.get());
    longNamed->ReactToSplitBar(1, 2, 3);
    // Extreme magnitudes give the formatter long or unusual numbers on top of a name that already
    // fills the text.
    longNamed->ReactToSetVertexPosition(1, ZelMathPoint(1e300, -1e300, 1e-300));
    longNamed->Release();

    const std::vector<std::string> messages = callback->Messages();
    ASSERT_EQ(messages.size(), 2u);
    // The name alone takes the 255 characters, so reaction, numbers and newline are cut off and
    // two different reactions give the same text.
    for (const std::string& m : messages)
        EXPECT_EQ(m, std::string(255, 'n'));
}

TEST_F(MeshObserverTest, NullNamePrintsAsEmpty)
{
    ZelIPolyMeshObserver* unnamed = TevDBGCreatePolyMeshObserverVisualDebug(nullptr, mesh.get());
    unnamed->ReactToAddVertex(4);
    unnamed->Release();
    // Only the name is missing: the blank that follows it in the format stays and now comes first.
    EXPECT_EQ(callback->Messages(), (std::vector<std::string>{" ReactToAddVertex HitCount 0 v 4\n"}));
}

TEST_F(MeshObserverTest, NullMeshSkipsMeshStepsThroughTevnull)
{
    ZelIPolyMeshObserver* meshless = TevDBGCreatePolyMeshObserverVisualDebug("m", nullptr);
    meshless->ReactToFlipBar(1, 2);
    // The reaction goes on without a mesh. Both end points stay at the origin, so a segment of
    // zero length is drawn, while the two mesh drawings leave no line in the log.
    EXPECT_EQ(ZelTevnullCallCount(), 4) << "two positions and two mesh drawings";
    EXPECT_EQ(callback->log,
              (std::vector<std::string>{"scene", "msg m ReactToFlipBar HitCount 0 v0 1 v1 2\n", "group 0",
                                        "segment (0,0,0) (0,0,0)", "endgroup", "endscene"}));
    // Without the reset the next count would be 4 + 3 = 7.
    ZelTevnullReset();
    callback->log.clear();
    meshless->ReactToSplitTriangle(1, 2, 3);
    // Two triangles and one mesh drawing are skipped. No edge is drawn in this case, so the group
    // is empty, but it is still opened and closed.
    EXPECT_EQ(ZelTevnullCallCount(), 3);
    EXPECT_EQ(callback->log.size(), 5u) << "scene, message, group, endgroup, endscene";
    meshless->Release();
}

} // namespace
