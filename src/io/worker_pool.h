// A few threads that take pieces of work from one queue, in the order they
// were given, each on whichever thread is free.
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

    // Queues `work`; the job it returns is waited for with Wait.
    std::shared_ptr<Job> Submit(std::function<void()> work);
    // Waits until `job` has run, then throws what it threw. Only the end
    // of the job waited for wakes its giver.
    void Wait(const std::shared_ptr<Job>& job);
    // Whether `job` has run (Wait then returns at once).
    bool Done(const std::shared_ptr<Job>& job);

private:
    void Work();

    std::mutex lock_;
    std::condition_variable queued_;  // work was queued, or the pool stops
    std::condition_variable ran_;     // a job has run
    std::deque<std::shared_ptr<Job>> queue_;
    int idle_ = 0;  // workers waiting for work
    bool stopping_ = false;
    std::vector<std::unique_ptr<HelperThread>> threads_;
};
