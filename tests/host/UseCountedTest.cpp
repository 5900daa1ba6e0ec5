/*
 * Follows the use count of small objects through copies, assignments and holders, and uses the
 * number of live objects to tell when one is really destroyed. It also checks that an observer
 * with no overrides accepts its notifications.
 */
#include <host/MeshObserver.h>
#include <host/UseCounted.h>

#include <gtest/gtest.h>

namespace {

class Counted : public ZelTevUseCounted {};

TEST(UseCounted, CountsUsesAndLiveObjects)
{
    // The live count covers more than this test's objects, so later values are compared with this
    // start value.
    const long live = ZelTevUseCounted::GetLiveObjectCount();
    Counted* a = new Counted;
    EXPECT_EQ(ZelTevUseCounted::GetLiveObjectCount(), live + 1);
    EXPECT_EQ(a->GetUseCount(), 1);

    Counted* b = new Counted(*a); // a copy starts its own count
    a->AddRef();
    EXPECT_EQ(b->GetUseCount(), 1);
    *b = *a; // assignment copies no count
    EXPECT_EQ(b->GetUseCount(), 1);
    EXPECT_EQ(a->GetUseCount(), 2);

    {
        ZelTevReferenceClassImplHolder holder(b);
        EXPECT_EQ(b->GetUseCount(), 2);
        EXPECT_EQ(holder.GetImpl(), b);
        ZelTevReferenceClassImplHolder other(a);
        other = holder; // releases a once, holds b once more
        // a went from 2 to 3 with its holder and is back at 2.
        EXPECT_EQ(a->GetUseCount(), 2);
        EXPECT_EQ(b->GetUseCount(), 3);
        b->Release(); // the holders keep b alive
        EXPECT_EQ(ZelTevUseCounted::GetLiveObjectCount(), live + 2);
    }
    EXPECT_EQ(ZelTevUseCounted::GetLiveObjectCount(), live + 1);
    // Two references are left: one from new, one from AddRef.
    a->Release();
    a->Release();
    EXPECT_EQ(ZelTevUseCounted::GetLiveObjectCount(), live);

    const ZelTevReferenceClassImplHolder empty(nullptr);
    EXPECT_EQ(empty.GetImpl(), nullptr);
}

TEST(MeshObserver, DefaultReactionsDoNothing)
{
    ZelIPolyMeshObserver* observer = new ZelIPolyMeshObserver;
    EXPECT_EQ(observer->ReactToMergeVertices(1, 2), S_OK);
    EXPECT_EQ(observer->ReactToUpdateTriangle(1, 2, 3, 4), S_OK);
    EXPECT_EQ(observer->CastAsPolyFaceSurface(), nullptr);
    observer->Release();
}

} // namespace
