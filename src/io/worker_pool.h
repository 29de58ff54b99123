// A few threads that run pieces of work, each given to one of them (its
// lane) and run in the order it was given there.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "io/helper_thread.h"

// How many workers a run takes for `threads` as --threads= and THREADS=
// give it: as many; for 0, one for each processor this process may use
// where it may use four or more, else one (no pool). On two processors the
// thread that reads or writes the archive and the workers share them, and
// handing each file over cost more than the second processor gave back.
unsigned WorkersToRun(unsigned threads);

class WorkerPool {
public:
    // A piece of work given to the pool, which its giver waits for.
    class Job {
    public:
        explicit Job(std::function<void()> work) : work_(std::move(work)) {}

    private:
        friend class WorkerPool;
        std::function<void()> work_;
        bool done_ = false;           // guarded by the pool's lock
        bool awaited_ = false;        // its giver waits for it: guarded by the lock
        std::exception_ptr failure_;  // what the work threw, thrown again by Wait
    };

    // Starts `threads` workers, or as many as the system gives (their
    // threads block the cleanup signals, as every helper thread's do). With
    // none, each piece of work runs when it is given.
    explicit WorkerPool(std::size_t threads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Runs what is queued to its end, then joins the workers.
    ~WorkerPool();

    std::size_t workers() const { return threads_.size(); }

    // Queues `work` for the worker of `lane` (any number: work of one lane
    // runs on one worker, in order, so that work given the same lane never
    // runs at once); the job it returns is waited for with Wait.
    std::shared_ptr<Job> Submit(std::function<void()> work, std::size_t lane);
    // Queues `work` for the workers in turn.
    std::shared_ptr<Job> Submit(std::function<void()> work) {
        return Submit(std::move(work), next_lane_++);
    }
    // Waits until `job` has run, then throws what it threw. Only the end
    // of the job waited for wakes its giver.
    void Wait(const std::shared_ptr<Job>& job);
    // Whether `job` has run (Wait then returns at once).
    bool Done(const std::shared_ptr<Job>& job);

private:
    // The work queued for one worker.
    struct Lane {
        std::deque<std::shared_ptr<Job>> queue;
        std::condition_variable queued;  // work was queued, or the pool stops
        bool idle = false;               // its worker waits for work
    };

    void Work(Lane& lane);

    std::mutex lock_;
    std::condition_variable ran_;  // a job waited for has run
    std::vector<std::unique_ptr<Lane>> lanes_;  // one for each worker
    bool stopping_ = false;
    std::size_t next_lane_ = 0;
    std::vector<std::unique_ptr<HelperThread>> threads_;
};
