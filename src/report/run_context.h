// The run context: the process state this port adds to the job's own (the
// job settings and the action list live in archive/job_state). It holds the
// run's outcome, the job line being run and the pace of progress output.
// Tests put all of it back to the start in one call.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "report/report.h"

struct RunContext {
    // The worst failure so far (see report.h).
    Outcome outcome = Outcome::Clean;
    // The job script and the line of it being run, which the lines for a
    // person name first; an empty script while none runs.
    std::string job_script;
    std::uint32_t job_line = 0;
    // The option forms (-c, -x, -t, ...): tar's output, and none of the
    // lines the Windows program printed (report::Line).
    bool tar_output = false;
    // There, names said with -v go to standard output, unless it carries
    // the archive or -O's data.
    bool names_on_output = false;
    // When progress output was last flushed (FlushProgress).
    std::chrono::steady_clock::time_point last_progress_flush{};
};

// The context of this process's run.
RunContext& CurrentRun();
// Back to the start: a clean outcome, no job line, no flush yet.
void ResetRunContext();

// Flushes progress output when the last such flush is a tenth of a second
// old or more, so a long run of dots shows as it grows without a system
// call per dot. Whatever waits is flushed by the next host::FlushOutput.
void FlushProgress();
