/*
 * Drives the operator's run protocol and its progress adapter through a scripted body. Run
 * executes RunImpl, turns an exception into a failure code and returns the stored result, while
 * each progress check passes through the adapter, which decides whether the attached callback is
 * called. The stored result, the check counter, the highest value and a stop request all outlive a
 * single run, so the order of runs within a test matters. A callback is reference counted: the
 * test owns the reference from new, and the operator adds its own.
 */
#include <framework/VolumeProgressCallbackAdapter.h>
#include <volumemodeler/VolumeOperator.h>

#include "support/RecordingCallback.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

// An operator whose body is a script: it may throw, record a status, or make
// progress checks.
class ScriptedOperator : public ZelVolumeOperator {
public:
    bool mThrow = false;
    HRESULT mRecord = S_OK;
    std::vector<int> mChecks;
    // Answers of the latest run only, in the order of mChecks; RunImpl clears them first.
    std::vector<bool> mAnswers;

    ScriptedOperator() = default;
    ScriptedOperator(const ScriptedOperator& iOther) = default;

    using ZelVolumeOperator::CheckHResult;
    using ZelVolumeOperator::Failed;
    using ZelVolumeOperator::Progress;

protected:
    // The checks come first, so their answers are available even when the body then records a
    // failure or throws.
    void RunImpl() override
    {
        mAnswers.clear();
        for (int percent : mChecks) mAnswers.push_back(Progress().wasInterrupted(percent));
        CheckHResult(mRecord);
        if (mThrow) throw std::runtime_error("body failed");
    }
};

} // namespace

TEST(VolumeOperator, RunProtocolKeepsTheFirstFailure)
{
    ZelTevSharedPtr<ScriptedOperator> op(new ScriptedOperator);
    EXPECT_EQ(op->Run(), S_OK);
    EXPECT_EQ(op->Failed(), 0);

    op->mThrow = true;
    const HRESULT failed = op->Run();
    // The exception does not leave Run; it becomes E_FAIL, whose top bit makes it negative as a
    // signed HRESULT.
    EXPECT_EQ(failed, static_cast<HRESULT>(0x80004005u));
    EXPECT_LT(failed, 0);
    EXPECT_EQ(op->Failed(), 1);

    op->mThrow = false;
    EXPECT_EQ(op->Run(), E_FAIL) << "a later succeeding run keeps the failure";
}

TEST(VolumeOperator, CheckHResultStoresOnlyFailures)
{
    ZelTevSharedPtr<ScriptedOperator> op(new ScriptedOperator);
    op->CheckHResult(0);
    op->CheckHResult(5);
    EXPECT_EQ(op->Run(), S_OK);
    // Among failures the latest wins: -2 replaces E_FAIL. The 7 is not negative, so it neither
    // replaces nor clears the stored -2.
    op->CheckHResult(E_FAIL);
    op->CheckHResult(-2);
    op->CheckHResult(7);
    EXPECT_EQ(op->Run(), -2);
}

TEST(VolumeOperator, ProgressRangeAndMapping)
{
    ZelTevSharedPtr<ScriptedOperator> op(new ScriptedOperator);
    auto* cb = new RecordingCallback;
    op->SetProgressCallback(cb, 0, 50);
    // A start below 1 is raised to 1 on attaching. A check at 50 percent then maps to 1 + (50 - 1)
    // * 0.5 = 25.5.
    EXPECT_EQ(op->Progress().GetStart(), 1);
    EXPECT_EQ(op->Progress().GetEnd(), 50);
    op->mChecks = {50};
    op->Run();
    ASSERT_EQ(cb->Reports().size(), 1u);
    EXPECT_DOUBLE_EQ(cb->Reports()[0], 25.5);
    cb->Release();
}

TEST(VolumeOperator, SameCallbackTwiceChangesNothing)
{
    ZelTevSharedPtr<ScriptedOperator> op(new ScriptedOperator);
    auto* cb = new RecordingCallback;
    op->SetProgressCallback(cb, 10, 20);
    // Attaching the callback already held is ignored as a whole, so the new range 30 to 40 is
    // dropped as well. To change the range, the callback has to be detached or replaced first.
    op->SetProgressCallback(cb, 30, 40);
    EXPECT_EQ(op->Progress().GetStart(), 10);
    EXPECT_EQ(op->Progress().GetEnd(), 20);
    EXPECT_EQ(cb->GetRefCount(), 2) << "the operator holds one reference";
    cb->Release();
}

TEST(VolumeOperator, NullCallbackOnFreshOperatorKeepsDefaultRange)
{
    ZelTevSharedPtr<ScriptedOperator> op(new ScriptedOperator);
    // There is no callback to replace, so the range is ignored too, and the start is not even
    // raised to 1.
    op->SetProgressCallback(nullptr, 5, 6);
    EXPECT_EQ(op->Progress().GetStart(), 0);
    EXPECT_EQ(op->Progress().GetEnd(), 100);
}

TEST(VolumeOperator, CallbackReferencesBalanceThroughReplaceCopyAndDestruction)
{
    auto* a = new RecordingCallback;
    auto* b = new RecordingCallback;
    {
        ZelTevSharedPtr<ScriptedOperator> op(new ScriptedOperator);
        op->SetProgressCallback(a, 1, 100);
        EXPECT_EQ(a->GetRefCount(), 2);
        op->SetProgressCallback(b, 1, 100);
        EXPECT_EQ(a->GetRefCount(), 1) << "A released once";
        EXPECT_EQ(b->GetRefCount(), 2) << "B referenced once";
        {
            ZelTevSharedPtr<ScriptedOperator> copy(new ScriptedOperator(*op));
            EXPECT_EQ(b->GetRefCount(), 3) << "the copy owns a reference of its own";
            // Each operator has its own adapter; the copy shares only the callback, and its
            // destruction gives back just the one reference it added.
            EXPECT_NE(&copy->Progress(), &op->Progress());
            EXPECT_EQ(copy->Progress().GetCallback(), b);
        }
        EXPECT_EQ(b->GetRefCount(), 2);
        // Detaching keeps the start raised to at least 1.
        op->SetProgressCallback(nullptr, -5, 7);
        EXPECT_EQ(b->GetRefCount(), 1);
        EXPECT_EQ(op->Progress().GetStart(), 1);
        // Attached again so that the operator holds a reference when it is destroyed: the count
        // goes from 1 to 2 and back to 1.
        op->SetProgressCallback(b, 1, 100);
    }
    EXPECT_EQ(b->GetRefCount(), 1) << "destroying the operator released B";
    a->Release();
    b->Release();
}

TEST(VolumeOperator, AttachingTheOnlyReferenceOfAReplacementIsSafe)
{
    // The caller hands over a callback whose last reference it drops at once:
    // the operator's reference keeps it alive.
    ZelTevSharedPtr<ScriptedOperator> op(new ScriptedOperator);
    auto* a = new RecordingCallback;
    op->SetProgressCallback(a, 1, 100);
    a->Release();
    auto* b = new RecordingCallback;
    // The operator holds the last reference to a here, so replacing it destroys a.
    op->SetProgressCallback(b, 1, 100);
    b->Release();
    op->mChecks = {50};
    op->Run();
    EXPECT_EQ(static_cast<RecordingCallback*>(op->Progress().GetCallback())->Reports().size(), 1u);
}

TEST(VolumeOperator, CopyCopiesTheHResult)
{
    ZelTevSharedPtr<ScriptedOperator> op(new ScriptedOperator);
    op->mThrow = true;
    op->Run();
    ZelTevSharedPtr<ScriptedOperator> copy(new ScriptedOperator(*op));
    // The copy also took over mThrow. Clearing it lets the body succeed, so E_FAIL can only come
    // from the copied result.
    copy->mThrow = false;
    EXPECT_EQ(copy->Run(), E_FAIL);
}

TEST(ProgressAdapter, ReportsOnlyRisesAndEveryHundredthCheck)
{
    ZelTevSharedPtr<ScriptedOperator> op(new ScriptedOperator);
    auto* cb = new RecordingCallback;
    op->SetProgressCallback(cb, 1, 100);
    op->mChecks = {10, 5, 5};
    op->Run();
    ASSERT_EQ(cb->Reports().size(), 1u);
    // Only 10 is a rise: 1 + 99 * 0.10 = 10.9. The two checks at 5 map to 5.95 and stay silent,
    // but they count towards the hundredth.
    EXPECT_DOUBLE_EQ(cb->Reports()[0], 10.9);

    op->mChecks.assign(96, 5); // checks 4 .. 99 report nothing
    op->Run();
    EXPECT_EQ(cb->Reports().size(), 1u);
    op->mChecks = {5}; // the 100th check reports the highest value again
    op->Run();
    ASSERT_EQ(cb->Reports().size(), 2u);
    EXPECT_DOUBLE_EQ(cb->Reports()[1], 10.9);
    cb->Release();
}

TEST(ProgressAdapter, NegativePercentOnFreshRecordIsReported)
{
    ZelTevSharedPtr<ScriptedOperator> op(new ScriptedOperator);
    auto* cb = new RecordingCallback;
    op->SetProgressCallback(cb, 1, 100);
    op->mChecks = {-1};
    op->Run();
    ASSERT_EQ(cb->Reports().size(), 1u);
    // The mapped value is 0.01, below the range's start because percents are not clamped, yet
    // above the initial highest of 0.0, so it is a rise.
    EXPECT_DOUBLE_EQ(cb->Reports()[0], 1.0 + 99.0 * (-1.0 / 100.0));
    cb->Release();
}

TEST(ProgressAdapter, StopIsFinal)
{
    ZelTevSharedPtr<ScriptedOperator> op(new ScriptedOperator);
    // With 1, the callback asks to stop at its first report.
    auto* cb = new RecordingCallback(1);
    op->SetProgressCallback(cb, 1, 100);
    op->mChecks = {10, 20, 30};
    op->Run();
    EXPECT_EQ(op->mAnswers, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(cb->Reports().size(), 1u) << "later checks do not call the host";
    EXPECT_TRUE(op->Progress().IsInterrupted());
    op->mChecks = {99};
    op->Run();
    // The stop carries over into the next run: 99 would be a rise, but it is answered without a
    // report. The check still counts, which makes 3 + 1 = 4.
    EXPECT_EQ(op->mAnswers, (std::vector<bool>{true}));
    EXPECT_EQ(op->Progress().GetCounter(), 4);
    cb->Release();
}

TEST(ProgressAdapter, OnlyTheCreatingThreadReports)
{
    ZelTevSharedPtr<ScriptedOperator> op(new ScriptedOperator);
    auto* cb = new RecordingCallback(1);
    op->SetProgressCallback(cb, 1, 100);
    // Starts as true so that the expected false proves the worker wrote it; the join makes reading
    // it here free of a race. The callback would ask to stop if it were called.
    bool answer = true;
    std::thread worker([&] { answer = op->Progress().wasInterrupted(50); });
    worker.join();
    EXPECT_FALSE(answer);
    EXPECT_TRUE(cb->Reports().empty());
    EXPECT_EQ(op->Progress().GetCounter(), 1) << "the check still counts";
    EXPECT_DOUBLE_EQ(op->Progress().GetHighest(), 0.0);
    cb->Release();
}

TEST(ProgressAdapter, HighestAndCounterSurviveRunsAndNewCallbacks)
{
    ZelTevSharedPtr<ScriptedOperator> op(new ScriptedOperator);
    auto* a = new RecordingCallback;
    op->SetProgressCallback(a, 1, 100);
    op->mChecks = {100};
    op->Run();
    auto* b = new RecordingCallback;
    op->SetProgressCallback(b, 1, 100);
    op->mChecks = {10, 50, 100};
    op->Run();
    // The first run left the highest at 100. The checks map to 10.9, 50.5 and 100, and an equal
    // value is not a rise, so the new callback hears nothing.
    EXPECT_TRUE(b->Reports().empty());
    EXPECT_DOUBLE_EQ(op->Progress().GetHighest(), 100.0);
    a->Release();
    b->Release();
}

TEST(ProgressAdapter, CopyIsIndependent)
{
    VolumeProgressCallbackAdapter record;
    // Without a callback the adapter still counts checks and tracks the highest value; in the
    // default range 0 to 100 a percent maps to itself.
    record.wasInterrupted(40);
    VolumeProgressCallbackAdapter copy(record);
    copy.wasInterrupted(80);
    EXPECT_EQ(record.GetCounter(), 1);
    EXPECT_EQ(copy.GetCounter(), 2);
    EXPECT_DOUBLE_EQ(record.GetHighest(), 40.0);
    EXPECT_DOUBLE_EQ(copy.GetHighest(), 80.0);
}

TEST(ProgressAdapter, ExtremeRangeDoesNotOverflow)
{
    VolumeProgressCallbackAdapter record;
    // The smallest int is written as a difference because 2147483648 does not fit in an int.
    record.SetCallback(nullptr, -2147483647 - 1, 2147483647);
    // end - start wraps to -1 as a 32-bit difference.
    EXPECT_FALSE(record.wasInterrupted(100));
    // With a span of -1, 100 percent maps to one below the smallest int. That is no rise over 0.0,
    // so the highest stays.
    EXPECT_DOUBLE_EQ(record.GetHighest(), 0.0);
}
