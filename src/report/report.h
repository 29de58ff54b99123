// The reporter: the one place where a failure becomes the lines a person
// reads and the outcome that main returns.
//
// An error line reads "\n Error : " + what + " " + subject + "! \n" on
// standard output, as the job's output has always had it. Everything the
// program adds for a person goes to standard error, in one shape:
//
//   varkel: [SCRIPT:LINE: ]SUBJECT: message[: reason]
//
// SUBJECT is the file or folder concerned, printable; message a short
// lower-case phrase of what was not done ("cannot open", "not written");
// reason the failed call and its errno ("open: No such file or directory")
// or a finding of the program's own. SCRIPT:LINE names the job line being
// run, when one is. A failure with a reason prints its error line and then
// the reason's line, so that scripts reading standard output see only the
// lines they know. Every error line is printed here and every failure
// recorded here, so the two never part.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/result.h"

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

// ---- Standard output --------------------------------------------------------

// The error line.
std::string ErrorLine(std::string_view what, std::string_view subject);

// Prints the error line and records `outcome` (Clean records nothing: an
// entry left out because the job asked for it).
void Error(Outcome outcome, std::string_view what, std::string_view subject);
// The same, followed on standard error by "SUBJECT: message: reason", the
// reason being the failed call and its errno ...
void Error(Outcome outcome, std::string_view what, std::string_view subject,
           std::string_view message, const host::Error& reason);
// ... or a finding of the program's own.
void Error(Outcome outcome, std::string_view what, std::string_view subject,
           std::string_view message, std::string_view reason);

// ---- Standard error ---------------------------------------------------------

// The job line being run, which every line for a person names from now on
// ("SCRIPT:LINE: "); Leave forgets it once the job is over.
void EnterJobLine(std::string_view script, std::uint32_t line);
void LeaveJob();

// The line for a person about `subject`, line feed included:
// "varkel: [SCRIPT:LINE: ]SUBJECT: message[: reason]\n".
std::string NoteLine(std::string_view subject, std::string_view message,
                     std::string_view reason = {});

// Writes that line on standard error, after what standard output holds so
// far, so that on a shared terminal it follows the line it explains.
void Note(std::string_view subject, std::string_view message, std::string_view reason = {});
void Note(std::string_view subject, std::string_view message, const host::Error& reason);
// A line that concerns no one file (advice on how the program is called):
// "varkel: [SCRIPT:LINE: ]text".
void Advice(std::string_view text);

// A name alone on standard error, as -v lists what is packed or restored.
void Name(std::string_view name);

// The notices of names (the names come printable):
// leading `removed` taken off the stored name `name` ...
void RemovedPrefix(std::string_view removed, std::string_view name);
// ... and a path that two records of `archive` create, of which unpacking
// keeps only the last: the run fails.
void StoredTwice(std::string_view path, std::string_view archive);

}  // namespace report
