// The host layer's signals: what a failed write raises, and the interrupt
// cleanup (the running program ended, the registered temporary files
// removed), which must be async-signal-safe and so keeps its own list of
// what to do (see temporary.h and process.h).
#pragma once

#include <functional>
#include <string_view>

#include "host/result.h"

namespace host {

// A write to a closed pipe fails with EPIPE, and one past the file size
// limit (ulimit -f) with EFBIG, instead of ending the process without a
// word and leaving its temporary files (SIGPIPE and SIGXFSZ ignored).
// Programs started from here get the default dispositions back.
void IgnoreWriteSignals();
// On SIGINT, SIGTERM or SIGHUP: ends the program started by RunAndWait, if
// one is running, removes every registered temporary file, and ends the
// process by the same signal. Async-signal-safe.
void InstallInterruptCleanup();
// Ends the process at once with `status`, cleaned up as an interrupt is (the
// running program ended, every registered temporary file removed), after
// what was printed and then `last_line` reach standard output. For failures
// that leave nothing to go on with, such as exhausted memory: it allocates
// nothing, and may be called from any thread.
[[noreturn]] void EndAbruptly(std::string_view last_line, int status);

// Runs `start` with the cleanup signals (those InstallInterruptCleanup
// handles) blocked in the calling thread (pthread_sigmask), then gives the
// calling thread its signal mask back. A thread that `start` starts
// inherits the blocked signals from its first instruction on, so that an
// interrupt is handled by the threads that never blocked them (the main
// thread) and never by it. Fails, without calling `start`, when the mask
// cannot be changed.
Status WithCleanupSignalsBlocked(const std::function<void()>& start);

}  // namespace host
