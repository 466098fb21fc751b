// SPDX-License-Identifier: MIT
// The operation's worker pool: order of hand-back, the byte budget, failures, stopping, the worker count.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/error.h"
#include "core/pool.h"

namespace vur {
namespace {

TEST(OrderedPool, HandsBackInSubmissionOrderWhateverOrderJobsEnd) {
    // The first job ends only after all the others have: its Done still comes first.
    constexpr int kJobs = 6;
    std::promise<void> othersDone;
    std::shared_future<void> gate = othersDone.get_future().share();
    std::atomic<int> ended{0};
    std::vector<int> handedBack;
    {
        OrderedPool pool(4, int64_t{1} << 30, 64, nullptr);
        for (int i = 0; i < kJobs; ++i) {
            pool.Submit(
                [&, i](unsigned) {
                    if (i == 0) gate.wait();
                    else if (++ended == kJobs - 1) othersDone.set_value();
                },
                1, [&, i](std::exception_ptr e) {
                    EXPECT_FALSE(e);
                    handedBack.push_back(i);
                });
        }
        pool.Drain();
        EXPECT_TRUE(pool.Empty());
    }
    EXPECT_EQ(handedBack, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

struct BudgetCase {
    int64_t budget;
    size_t maxJobs;
    std::vector<int64_t> sizes;
};

class OrderedPoolBudget : public testing::TestWithParam<BudgetCase> {};

TEST_P(OrderedPoolBudget, HeldWorkStaysWithinBytesAndCount) {
    // After every Submit the work held (submitted, not handed back) fits the
    // budget and the count, or is the newest job alone.
    const BudgetCase& c = GetParam();
    int64_t submitted = 0, handed = 0;
    size_t submittedJobs = 0, handedJobs = 0;
    OrderedPool pool(3, c.budget, c.maxJobs, nullptr);
    for (const int64_t size : c.sizes) {
        pool.Submit([](unsigned) {}, size, [&, size](std::exception_ptr) {
            handed += size;
            ++handedJobs;
        });
        submitted += size;
        ++submittedJobs;
        const int64_t held = submitted - handed;
        const size_t heldJobs = submittedJobs - handedJobs;
        EXPECT_TRUE((held <= c.budget && heldJobs <= c.maxJobs) || (heldJobs == 1 && held == size))
            << "held " << held << " bytes in " << heldJobs << " jobs";
    }
    pool.Drain();
    EXPECT_EQ(handed, submitted);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrderedPoolBudget,
                         testing::Values(BudgetCase{100, 64, {60, 60, 60, 10, 10, 10, 90}},
                                         BudgetCase{100, 64, {500, 1, 1, 500, 1}},  // larger than the budget: alone
                                         BudgetCase{1 << 20, 2, {1, 1, 1, 1, 1, 1}},  // bounded by count
                                         BudgetCase{0, 64, {0, 0, 0}}));

TEST(OrderedPool, FailuresReachDoneInOrderAndAThrowingDoneEndsTheRun) {
    std::vector<std::string> seen;
    OrderedPool pool(2, 1 << 20, 64, nullptr);
    auto submit = [&](int i, bool fail) {
        pool.Submit(
            [i, fail](unsigned) {
                if (fail) throw VurError("failed " + std::to_string(i));
            },
            1, [&seen, i](std::exception_ptr e) {
                if (!e) {
                    seen.push_back("ok " + std::to_string(i));
                    return;
                }
                try {
                    std::rethrow_exception(e);
                } catch (const VurError& err) {
                    seen.push_back(err.what());
                    if (i == 3) throw;  // the second failure ends the run
                }
            });
    };
    // Submit hands back finished jobs too, so the failure may leave either.
    auto all = [&] {
        submit(0, false);
        submit(1, true);
        submit(2, false);
        submit(3, true);
        submit(4, true);
        pool.Drain();
    };
    EXPECT_THROW(all(), VurError);
    pool.Drain();  // nothing after the failed hand-back
    EXPECT_EQ(seen, (std::vector<std::string>{"ok 0", "failed 1", "ok 2", "failed 3"}));
}

TEST(OrderedPool, StopEndsRunningWorkAndDropsTheRest) {
    std::atomic<int> ran{0}, doneCalls{0};
    std::promise<void> started;
    {
        OrderedPool pool(1, 1 << 20, 64, nullptr);
        pool.Submit(
            [&](unsigned) {
                started.set_value();
                while (!pool.Stopping()) std::this_thread::yield();
                throw CancelledError();
            },
            1, [&](std::exception_ptr) { ++doneCalls; });
        for (int i = 0; i < 5; ++i) pool.Submit([&](unsigned) { ++ran; }, 1, [&](std::exception_ptr) { ++doneCalls; });
        started.get_future().wait();
        pool.Stop();
    }
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(doneCalls.load(), 0);
}

TEST(OrderedPool, WakeRunsOnTheWaitingThreadAndCanAbandonTheWait) {
    // A worker's progress wakes the submitting thread, which may then give up
    // (a cancel): the wait ends with its exception and the job is stopped.
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<bool> wokeElsewhere{false};
    std::atomic<int> wakes{0};
    OrderedPool pool(
        1, 1 << 20, 64, [&] {
            if (std::this_thread::get_id() != self) wokeElsewhere = true;
            ++wakes;
            throw CancelledError();
        });
    pool.Submit(
        [&](unsigned) {
            pool.Advance(int64_t{2} << 20);
            while (!pool.Stopping()) std::this_thread::yield();
            throw CancelledError();
        },
        1, [](std::exception_ptr) { ADD_FAILURE() << "no job is handed back after the wait was abandoned"; });
    EXPECT_THROW(pool.Drain(), CancelledError);
    pool.Stop();
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_FALSE(wokeElsewhere.load());
    EXPECT_EQ(pool.Advanced(), int64_t{2} << 20);
}

TEST(OrderedPool, StartsNoMoreThreadsThanWorkNeeds) {
    OrderedPool pool(8, 1 << 20, 64, nullptr);
    for (int i = 0; i < 3; ++i) {
        pool.Submit([](unsigned worker) { EXPECT_EQ(worker, 0u); }, 1, [](std::exception_ptr e) { EXPECT_FALSE(e); });
        pool.Drain();  // the one worker is idle again before the next job
    }
    EXPECT_EQ(pool.Started(), 1u);
    EXPECT_EQ(pool.Workers(), 8u);
}

TEST(WorkerCount, BoundedByRequestEntriesAndMemory) {
    constexpr int64_t MiB = int64_t{1} << 20;
    struct Case {
        unsigned requested;
        size_t entries;
        int64_t perWorker, available;
        unsigned expected;
    } cases[] = {
        {8, 100, 80 * MiB, -1, 8},         // memory unknown: as asked
        {8, 3, 80 * MiB, -1, 3},           // never more than the entries
        {8, 0, 80 * MiB, -1, 1},           // at least one
        {8, 100, 80 * MiB, 200 * MiB, 2},  // two PPMd workers fit in 200 MiB
        {8, 100, 80 * MiB, 10 * MiB, 1},   // too little memory still leaves one
        {2, 100, 80 * MiB, 1000 * MiB, 2},
        {1, 100, 0, 1000 * MiB, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorkerCount(c.requested, c.entries, c.perWorker, c.available), c.expected)
            << c.requested << " asked, " << c.entries << " entries, " << c.available / MiB << " MiB";
    EXPECT_GE(WorkerCount(0, 1000, 0, -1), 1u);
    EXPECT_EQ(WorkerCount(0, 1000, 0, -1), std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace vur
