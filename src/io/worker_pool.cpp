#include "io/worker_pool.h"

#include <utility>

WorkerPool::WorkerPool(std::size_t threads) {
    for (std::size_t started = 0; started < threads; ++started) {
        auto thread = std::make_unique<HelperThread>();
        if (!thread->Start([this] { Work(); })) break;
        threads_.push_back(std::move(thread));
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (auto& thread : threads_) thread->Wait();
}

std::shared_ptr<WorkerPool::Job> WorkerPool::Submit(std::function<void()> work) {
    auto job = std::make_shared<Job>(std::move(work));
    if (threads_.empty()) {
        try {
            job->work_();
        } catch (...) {
            job->failure_ = std::current_exception();
        }
        job->done_ = true;
        return job;
    }
    bool idle = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        queue_.push_back(job);
        idle = idle_ > 0;
    }
    // A worker that is busy takes the job when it is done: no wake-up, no
    // system call.
    if (idle) queued_.notify_one();
    return job;
}

void WorkerPool::Wait(const std::shared_ptr<Job>& job) {
    {
        std::unique_lock<std::mutex> hold(lock_);
        job->awaited_ = true;
        ran_.wait(hold, [&] { return job->done_; });
    }
    if (job->failure_) std::rethrow_exception(std::exchange(job->failure_, nullptr));
}

bool WorkerPool::Done(const std::shared_ptr<Job>& job) {
    std::lock_guard<std::mutex> hold(lock_);
    return job->done_;
}

void WorkerPool::Work() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            ++idle_;
            queued_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
            --idle_;
            // Work queued before the pool stops still runs: its giver may
            // be waiting for it.
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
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
        if (waited_for) ran_.notify_all();
    }
}
