// The run context: the process state this port adds to the job's own (the
// job settings and the action list live in archive/job_state). It holds the
// run's outcome, the pace of progress output and the seams through which
// tests act between two steps of a pack or an unpack. Tests put all of it
// back to the start in one call.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "report/report.h"

struct RunContext {
    // The worst failure so far (see report.h).
    Outcome outcome = Outcome::Clean;
    // The job script and the line of it being run, which the lines for a
    // person name first; an empty script while none runs.
    std::string job_script;
    std::uint32_t job_line = 0;
    // When progress output was last flushed (FlushProgress).
    std::chrono::steady_clock::time_point last_progress_flush{};
    // Test seams of the pack, empty in the program; the program runs the
    // same course with them as without. The writer calls the first once the
    // temporary archive exists and before any source is opened, and the
    // second with each source path after the source was measured and before
    // its bytes are copied (sources further on may be open already).
    std::function<void()> archive_created;
    std::function<void(const std::string& source)> before_packing_source;
};

// The context of this process's run.
RunContext& CurrentRun();
// Back to the start: a clean outcome, no seams, no flush yet.
void ResetRunContext();

// Flushes progress output when the last such flush is a tenth of a second
// old or more, so a long run of dots shows as it grows without a system
// call per dot. Whatever waits is flushed by the next host::FlushOutput.
void FlushProgress();
