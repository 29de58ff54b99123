// The host layer's console: the standard streams as the program prints on
// them, the terminal, and the clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/result.h"

namespace host {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file opened later can take the place of a standard stream.
void EnsureStandardDescriptors();
// Whether standard output was closed when EnsureStandardDescriptors ran:
// what is written there then reaches no one.
bool OutputWasClosed();

// A time in local time as "2026-12-11 10:33"; nothing when the system cannot
// express it.
std::optional<std::string> LocalMinuteText(std::int64_t seconds);

// Writes to the program's standard output (buffered).
void Print(std::string_view text);
// Writes to standard error at once: usage and advice meant for a person.
void PrintError(std::string_view text);
bool OutputIsTerminal();
bool ErrorIsTerminal();
// Whether standard output and standard error are one terminal: a line
// rewritten in place on one would be garbled by the other.
bool OutputSharesErrorTerminal();
// Seconds since some fixed point, for rates and pacing.
double MonotonicSeconds();
// Waits `seconds` (nanosleep), interrupted or not.
void Pause(double seconds);
// Whether a write to standard output has failed so far, without flushing:
// cheap enough to ask after every line.
bool OutputBroken();
// Whether the last byte Print wrote was a line feed (true before any).
bool OutputEndsLine();
void FlushOutput();
// Whether every write to standard output so far this run reached it; flushes
// first, so the answer covers every Print. A failure (a full disk, a closed
// pipe) carries the errno of the first write that failed.
Status OutputWritten();
// SILENT sends standard output to /dev/null; VERBOSE brings it back.
Status DetachOutput();
// From here on what Print prints goes to standard error (dup2): standard
// output carries data, taken first with File::StandardOutput.
Status SendOutputToErrors();
Status AttachOutput();
bool InputIsTerminal();
// Blocks until a line (or the end) arrives on standard input.
void WaitForEnter();

}  // namespace host
