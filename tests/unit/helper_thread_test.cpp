#include "io/helper_thread.h"
#include "io/worker_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <latch>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(HelperThread, WhatTheWorkThrowsComesOutOfJoin) {
    HelperThread helper;
    ASSERT_TRUE(helper.Start([] { throw std::runtime_error("no room on the helper's side"); }));
    try {
        helper.Join();
        ADD_FAILURE() << "Join returned";
    } catch (const std::runtime_error& thrown) {
        EXPECT_STREQ(thrown.what(), "no room on the helper's side");
    }
    // It came out once; the thread is gone.
    EXPECT_NO_THROW(helper.Join());
}

TEST(HelperThread, WorkThatEndsWellIsJoinedAndItsResultSeen) {
    HelperThread helper;
    std::vector<int> halves(2, 0);
    ASSERT_TRUE(helper.Start([&] { halves[1] = 2; }));
    halves[0] = 1;
    helper.Join();
    EXPECT_EQ(halves, (std::vector<int>{1, 2}));
}

TEST(HelperThread, AnOwnerThatThrowsWhileTheThreadRunsWaitsForItFirst) {
    // The work goes on until the owner is already leaving by its exception:
    // without a join on that path the program would end.
    std::latch owner_left(1);
    bool finished = false;  // written by the thread, read once it was joined
    try {
        HelperThread helper;
        ASSERT_TRUE(helper.Start([&] {
            owner_left.wait();
            finished = true;
        }));
        struct Leaving {
            std::latch& owner_left;
            ~Leaving() { owner_left.count_down(); }
        } leaving{owner_left};
        throw std::runtime_error("the owner's own failure");
    } catch (const std::runtime_error& thrown) {
        EXPECT_STREQ(thrown.what(), "the owner's own failure");
    }
    EXPECT_TRUE(finished);
}

// The thread that ran the last handler of a cleanup signal.
std::atomic<pthread_t> handled_by{};
void NoteHandler(int) { handled_by = pthread_self(); }

TEST(HelperThread, OnlyTheStartingThreadTakesTheCleanupSignals) {
    // Each signal is sent to the process by the helper while the starting
    // thread holds it back for a moment: the helper takes it at once unless
    // it blocks it, and then it waits for the starting thread.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        struct sigaction handler {};
        struct sigaction before {};
        handler.sa_handler = NoteHandler;
        sigemptyset(&handler.sa_mask);
        ASSERT_EQ(sigaction(signal_number, &handler, &before), 0);
        sigset_t only_this;
        sigemptyset(&only_this);
        sigaddset(&only_this, signal_number);
        handled_by = pthread_t{};
        std::latch held_back(1);
        bool blocked_in_helper = false;
        HelperThread helper;
        ASSERT_TRUE(helper.Start([&] {
            sigset_t mask;
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            blocked_in_helper = sigismember(&mask, signal_number) == 1;
            held_back.wait();
            kill(getpid(), signal_number);
        }));
        // The starting thread's own mask is as it was.
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, &only_this, &mask);
        EXPECT_EQ(sigismember(&mask, signal_number), 0);
        held_back.count_down();
        helper.Join();
        pthread_sigmask(SIG_UNBLOCK, &only_this, nullptr);  // a signal waiting is taken here
        EXPECT_TRUE(blocked_in_helper);
        EXPECT_TRUE(pthread_equal(handled_by.load(), pthread_self()));
        sigaction(signal_number, &before, nullptr);
    }
}

}  // namespace

// ---- The worker pool ----------------------------------------------------------

namespace {

TEST(WorkerPool, EveryJobRunsAndWhatOneThrowsComesOutOfItsWait) {
    for (std::size_t threads : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        WorkerPool pool(threads);
        std::vector<int> results(200, 0);
        std::vector<std::shared_ptr<WorkerPool::Job>> jobs;
        for (int i = 0; i < 200; ++i) {
            jobs.push_back(pool.Submit([&results, i] {
                if (i == 77) throw std::runtime_error("job 77 failed");
                results[static_cast<std::size_t>(i)] = i + 1;
            }));
        }
        for (int i = 0; i < 200; ++i) {
            if (i == 77) {
                EXPECT_THROW(pool.Wait(jobs[77]), std::runtime_error);
                continue;
            }
            pool.Wait(jobs[static_cast<std::size_t>(i)]);
            EXPECT_EQ(results[static_cast<std::size_t>(i)], i + 1);
        }
    }
}

TEST(WorkerPool, WorkOfOneLaneRunsInOrderOneAtATime) {
    WorkerPool pool(4);
    // Unguarded on purpose: the work of one lane never runs at once.
    std::vector<int> order;
    std::vector<std::shared_ptr<WorkerPool::Job>> jobs;
    for (int i = 0; i < 100; ++i) jobs.push_back(pool.Submit([&order, i] { order.push_back(i); }, 7));
    for (const auto& job : jobs) pool.Wait(job);
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(order, expected);
}

TEST(WorkerPool, WorkStillQueuedRunsBeforeThePoolGoes) {
    std::atomic<int> ran{0};
    {
        WorkerPool pool(2);
        for (int i = 0; i < 100; ++i) (void)pool.Submit([&ran] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 100);
}

}  // namespace
