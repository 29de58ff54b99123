// The reporter: the one place where a failure becomes the lines a person
// reads and the outcome that main returns.
//
// An error line reads "\n Error : " + what + " " + subject + "! \n". When the
// failure has a reason of the system's (a call that failed, with its errno)
// or one of the program's own, the reason follows on a line of its own, as
// in "rename: Is a directory". Every error line is printed here and every
// failure recorded here, so the two never part.
#pragma once

#include <string>
#include <string_view>

#include "host/host.h"

// The outcome of a run: the worst failure seen, returned by main as the exit
// status so that scripts calling Varkel can tell a failed job from a clean one.
enum class Outcome : int {
    Clean = 0,        // nothing failed
    FileChanged = 1,  // a file changed while it was packed; its record holds what was read
    Failed = 2,       // something the job asked for was not done
};

// Records a failure; the outcome only ever gets worse.
void ReportOutcome(Outcome outcome);
Outcome RunOutcome();
// Back to Clean; for tests (ResetRunContext resets it with the rest).
void ResetOutcome();

namespace report {

// The error line, followed by `reason` and a line feed when a reason is given.
std::string ErrorLines(std::string_view what, std::string_view subject,
                       std::string_view reason = {});

// Prints the error line and records `outcome` (Clean records nothing: an
// entry left out because the job asked for it).
void Error(Outcome outcome, std::string_view what, std::string_view subject);
// The same with the failed call and its errno on the next line.
void Error(Outcome outcome, std::string_view what, std::string_view subject,
           const host::Error& reason);
// The same with a reason of the program's own on the next line.
void Error(Outcome outcome, std::string_view what, std::string_view subject,
           std::string_view reason);

// A line for a person on standard error, "varkel: " + text: what the
// program adds to a job's output (a name it changed or passed over, advice)
// stays out of the lines that scripts read.
void Note(std::string_view text);

// The notices of names (said with Note; the names come printable):
// leading `removed` taken off the stored name `name` ...
void RemovedPrefix(std::string_view removed, std::string_view name);
// ... and a path that two records of `archive` create, of which unpacking
// keeps only the last: the run fails.
void StoredTwice(std::string_view path, std::string_view archive);

}  // namespace report
