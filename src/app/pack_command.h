// Packing from the command line (varkel -c ARCHIVE PATH...): the paths are
// Linux paths, each packed as it is named, through the same engine and with
// the same lines as a job that ADDs them and then PACKs.
#pragma once

#include <optional>

#include "app/options.h"
#include "host/file.h"

// Runs the pack that `line` (course Create) asks for; the outcome is
// recorded as a job's is. With `stream`, the archive is written there
// (standard output, for the archive "-").
void RunPackCommand(const CommandLine& line, std::optional<host::File> stream);
