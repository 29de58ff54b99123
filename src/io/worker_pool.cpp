/*
 * Each worker thread owns a Lane whose queue it drains in order; all lanes and all job states
 * share one mutex. Submit queues a shared Job on a lane and wakes that lane's worker only if it
 * sleeps. The worker runs the job, frees its callable and marks it done, and Wait blocks on one
 * condition variable until that flag is set, then rethrows the job's failure. With no threads,
 * Submit runs the job at once.
 */
#include "io/worker_pool.h"

#include <utility>

#include "host/process.h"

namespace {

// Below this many processors a run left to choose takes no workers.
constexpr unsigned kFewestProcessorsForWorkers = 4;

}  // namespace

unsigned WorkersToRun(unsigned threads) {
    // Example: 0 on 8 usable processors gives 8; on 2 it gives 1.
    if (threads != 0) return threads;
    const unsigned processors = host::UsableProcessors();
    return processors >= kFewestProcessorsForWorkers ? processors : 1;
}

WorkerPool::WorkerPool(std::size_t threads) {
    for (std::size_t started = 0; started < threads; ++started) {
        // The lane is created first and held by a unique_ptr, so the reference the thread gets
        // stays valid as lanes_ grows. A failed start drops the lane, so lanes_ and threads_ stay
        // the same length, and no further thread is tried.
        lanes_.push_back(std::make_unique<Lane>());
        auto thread = std::make_unique<HelperThread>();
        if (!thread->Start([this, &lane = *lanes_.back()] { Work(lane); })) {
            lanes_.pop_back();
            break;
        }
        threads_.push_back(std::move(thread));
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    for (auto& lane : lanes_) lane->queued.notify_all();
    // Wait joins without throwing, and each worker empties its queue before it returns.
    for (auto& thread : threads_) thread->Wait();
}

std::shared_ptr<WorkerPool::Job> WorkerPool::Submit(std::function<void()> work, std::size_t lane) {
    auto job = std::make_shared<Job>(std::move(work));
    if (threads_.empty()) {
        try {
            job->work_();
        } catch (...) {
            job->failure_ = std::current_exception();
        }
        // No other thread exists to see done_, so it is set without the lock.
        job->done_ = true;
        return job;
    }
    // Any lane number maps onto a worker: with 3 workers, lanes 4 and 7 both go to worker 1.
    Lane& chosen = *lanes_[lane % lanes_.size()];
    bool idle = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        chosen.queue.push_back(job);
        idle = chosen.idle;
    }
    // A worker that is busy takes the job when it is done: no wake-up, no
    // system call.
    if (idle) chosen.queued.notify_one();
    return job;
}

void WorkerPool::Wait(const std::shared_ptr<Job>& job) {
    {
        std::unique_lock<std::mutex> hold(lock_);
        // Set under the lock, so the worker that sets done_ sees whether to notify.
        job->awaited_ = true;
        ran_.wait(hold, [&] { return job->done_; });
    }
    // The failure is taken out, so a second Wait does not throw it again.
    if (job->failure_) std::rethrow_exception(std::exchange(job->failure_, nullptr));
}

bool WorkerPool::Done(const std::shared_ptr<Job>& job) {
    std::lock_guard<std::mutex> hold(lock_);
    return job->done_;
}

void WorkerPool::Work(Lane& lane) {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            lane.idle = true;
            lane.queued.wait(hold, [&] { return stopping_ || !lane.queue.empty(); });
            lane.idle = false;
            // Work queued before the pool stops still runs: its giver may
            // be waiting for it.
            if (lane.queue.empty()) return;
            job = std::move(lane.queue.front());
            lane.queue.pop_front();
        }
        try {
            job->work_();
        } catch (...) {
            job->failure_ = std::current_exception();
        }
        job->work_ = nullptr;  // what the work held goes now, on this thread
        bool waited_for = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            job->done_ = true;
            waited_for = job->awaited_;
        }
        // ran_ is shared by all waiters, so each one wakes and checks its own job's done_.
        if (waited_for) ran_.notify_all();
    }
}
