/*
 * Checks who holds the globally installed debug callback and what the mesh drawing functions send
 * to a callback. The first fixture compares the number of live counted objects before and after
 * each test, so a missing release shows as a failure. The second fixture hands its callback
 * straight to the drawing functions and installs nothing.
 */
#include "debug/DebugTestDoubles.h"

#include <gtest/gtest.h>

namespace {

class VisualDebugCallbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops a callback left over from elsewhere before counting; otherwise its later release
        // would upset the comparison in TearDown.
        TevDBGClearVisualDebugCallback();
        mLiveBefore = ZelTevUseCounted::GetLiveObjectCount();
    }
    void TearDown() override
    {
        TevDBGClearVisualDebugCallback();
        EXPECT_EQ(ZelTevUseCounted::GetLiveObjectCount(), mLiveBefore) << "a callback leaked";
    }
    long mLiveBefore = 0;
};

TEST_F(VisualDebugCallbackTest, InstallingTheInstalledCallbackKeepsItAlive)
{
    auto* a = new RecordingDebugCallback;
    TevDBGSetVisualDebugCallback(a);
    a->Release(); // the installed pointer now holds the only use
    // The order inside the setter matters here: giving up the old use before taking the new one
    // would bring the count from 1 to 0 and destroy the object being installed.
    TevDBGSetVisualDebugCallback(a);
    ASSERT_EQ(TevDBGGetVisualDebugCallback(), a);
    EXPECT_EQ(a->GetUseCount(), 1);
    a->BeginScene(); // still a live object
    EXPECT_EQ(a->mEvents.size(), 1u);
}

TEST_F(VisualDebugCallbackTest, ReplacingReleasesTheOldCallbackOnce)
{
    auto* a = new RecordingDebugCallback;
    auto* b = new RecordingDebugCallback;
    TevDBGSetVisualDebugCallback(a);
    EXPECT_EQ(a->GetUseCount(), 2);
    TevDBGSetVisualDebugCallback(b);
    EXPECT_EQ(a->GetUseCount(), 1);
    EXPECT_EQ(b->GetUseCount(), 2);
    EXPECT_EQ(TevDBGGetVisualDebugCallback(), b);

    // Installing null acts like clearing: b goes from 2 uses back to the one of its creator.
    TevDBGSetVisualDebugCallback(nullptr);
    EXPECT_EQ(TevDBGGetVisualDebugCallback(), nullptr);
    EXPECT_EQ(b->GetUseCount(), 1);

    TevDBGSetVisualDebugCallback(b);
    TevDBGClearVisualDebugCallback();
    EXPECT_EQ(TevDBGGetVisualDebugCallback(), nullptr);
    EXPECT_EQ(b->GetUseCount(), 1);
    TevDBGClearVisualDebugCallback(); // nothing installed: nothing happens
    EXPECT_EQ(b->GetUseCount(), 1);
    a->Release();
    b->Release();
}

TEST_F(VisualDebugCallbackTest, CopiesStartACountOfTheirOwn)
{
    auto* a = new RecordingDebugCallback;
    a->AddRef();
    auto* copy = new RecordingDebugCallback(*a);
    // The source has 2 uses at this point. Copying that number would leave the copy with a use
    // that nobody releases, and assignment must not carry it over either.
    EXPECT_EQ(copy->GetUseCount(), 1);
    *copy = *a;
    EXPECT_EQ(copy->GetUseCount(), 1);
    EXPECT_EQ(a->GetUseCount(), 2);
    copy->Release();
    // Two releases, one for new and one for AddRef.
    a->Release();
    a->Release();
}

class DrawingTest : public ::testing::Test {
protected:
    DrawingTest()
        : mMesh(MakeMeshImpl({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 2}}, {{1, 2, 3}, {1, 3, 4}})),
          mCallback(new RecordingDebugCallback)
    {
    }
    ~DrawingTest() override { mCallback->Release(); }
    ZelTevSharedPtr<ZelPolyMeshImpl> mMesh;
    RecordingDebugCallback* mCallback;
};

TEST_F(DrawingTest, DrawMeshSendsPositionsAndZeroBasedIndices)
{
    DrawMesh(*mMesh, *mCallback);
    EXPECT_EQ(mCallback->mEvents, std::vector<std::string>{"Triangles 4 2"});
    EXPECT_EQ(mCallback->mCoordinates, (std::vector<double>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 2}));
    // Mesh numbers start at 1 and the callback gets them less one: (1, 3, 4) arrives as 0, 2, 3.
    EXPECT_EQ(mCallback->mVertexIds, (std::vector<int>{0, 1, 2, 0, 2, 3}));
}

TEST_F(DrawingTest, DrawMeshOfAnEmptyMeshSendsNothingToDraw)
{
    ZelTevSharedPtr<ZelPolyMeshImpl> empty = MakeMeshImpl({}, {});
    DrawMesh(*empty, *mCallback);
    // The call is still made, with both counts zero, so a viewer has to cope with an empty mesh.
    EXPECT_EQ(mCallback->mEvents, std::vector<std::string>{"Triangles 0 0"});
}

TEST_F(DrawingTest, DrawMeshWithoutPositionsDrawsNothingAndSwallowsFailures)
{
    ZelTevSharedPtr<FaultyMesh> faulty = FaultyMesh::Wrap(*mMesh);
    faulty->mNoPositions = true;
    DrawMesh(*faulty, *mCallback);
    EXPECT_TRUE(mCallback->mEvents.empty());

    mCallback->mThrowInDrawTriangles = true;
    // An exception from the viewer must end inside DrawMesh, so that debug drawing cannot break
    // off the work of its caller.
    EXPECT_NO_THROW(DrawMesh(*mMesh, *mCallback));
}

TEST_F(DrawingTest, DrawTriangleDrawsTheThreeEdgesInOrder)
{
    // Triangle 2 joins the vertices 1, 3 and 4, and the last segment closes the loop back to the
    // first.
    DrawTriangle(*mMesh, *mCallback, 2);
    EXPECT_EQ(mCallback->mEvents,
              (std::vector<std::string>{"Segment 0,0,0 1,1,0", "Segment 1,1,0 0,1,2", "Segment 0,1,2 0,0,0"}));
}

TEST_F(DrawingTest, DrawTriangleDrawsNothingWhenAPositionIsUnreadable)
{
    ZelTevSharedPtr<FaultyMesh> faulty = FaultyMesh::Wrap(*mMesh);
    // Vertices 1 and 2 can be read, so their edge could be drawn. That nothing appears shows that
    // the three positions are read before the first segment is sent.
    faulty->mUnreadableVertex = 3;
    DrawTriangle(*faulty, *mCallback, 1, 2, 3);
    DrawTriangle(*mMesh, *mCallback, 99); // no such triangle: vertex numbers stay 0
    EXPECT_TRUE(mCallback->mEvents.empty());
}

} // namespace
