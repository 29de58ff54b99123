/*
 * Runs one piece of work on a std::thread, catching what it throws into failure_ so that Join or
 * the destructor can throw it again after the join.
 */
#include "io/helper_thread.h"

#include <system_error>
#include <utility>

#include "host/signals.h"

HelperThread::~HelperThread() {
    Wait();
    if (failure_ && std::uncaught_exceptions() == 0) std::rethrow_exception(failure_);
}

bool HelperThread::Start(std::function<void()> work) {
    bool started = false;
    // The thread is created while the cleanup signals are blocked, so it starts with them blocked;
    // a failed start shows as std::system_error.
    const host::Status blocked = host::WithCleanupSignalsBlocked([&] {
        try {
            thread_ = std::thread([this, work = std::move(work)] {
                try {
                    work();
                } catch (...) {
                    failure_ = std::current_exception();
                }
            });
            started = true;
        } catch (const std::system_error&) {
            // No thread to be had (EAGAIN): the caller does the work.
        }
    });
    return blocked && started;
}

void HelperThread::Wait() noexcept {
    if (thread_.joinable()) thread_.join();
}

void HelperThread::Join() {
    Wait();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}
