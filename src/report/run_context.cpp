/*
 * Keeps the single run context of this process in a file-local variable, hands it out by
 * reference, resets it, and rate-limits progress flushes.
 */
#include "report/run_context.h"

#include "host/console.h"

namespace {
RunContext current_run;
}

RunContext& CurrentRun() { return current_run; }

void ResetRunContext() { current_run = RunContext{}; }

void FlushProgress() {
    using Clock = std::chrono::steady_clock;
    constexpr auto kInterval = std::chrono::milliseconds(100);
    const Clock::time_point now = Clock::now();
    if (now - current_run.last_progress_flush < kInterval) return;
    // The stamp is set before flushing, so the next call measures its 100 ms from this flush.
    current_run.last_progress_flush = now;
    host::FlushOutput();
}
