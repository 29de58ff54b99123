// A second thread for one piece of work, started and joined by its owner.
#pragma once

#include <exception>
#include <functional>
#include <thread>

// Runs a piece of work on a thread of its own beside the thread that
// starts it. The cleanup signals are blocked in the new thread from its
// first instruction on, so that only the main thread runs the interrupt
// cleanup. The thread is joined on every path: by Join, or by the
// destructor when its owner leaves early, so that a failure on the owner's
// side never ends the program through a thread left running. What the work
// throws is kept and thrown again by Join, in the thread that joins.
//
// One thread at a time: Start again only once it was joined.
class HelperThread {
public:
    HelperThread() = default;
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;
    // Waits for a thread still running. What the work threw and no Join
    // took is dropped while the owner leaves by an exception of its own
    // (which goes on); otherwise it is thrown here and ends the program,
    // as it would have on the owner's thread: it is never lost silently.
    ~HelperThread();

    // Starts `work` on a thread of its own. False, and nothing started,
    // when the system gives no thread: the caller then does the work itself.
    [[nodiscard]] bool Start(std::function<void()> work);
    // Waits for the thread to end, then throws what the work threw, if it
    // threw. Nothing to wait for when no thread was started.
    void Join();
    // Waits for the thread to end, keeping what the work threw for Join:
    // for a destructor, which must not throw.
    void Wait() noexcept;

private:
    std::thread thread_;
    std::exception_ptr failure_;  // written by the thread, read once it was joined
};
