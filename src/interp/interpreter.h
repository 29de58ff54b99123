// The job interpreter: runs one job script from its first line to its last,
// one command per line.
#pragma once

#include <string>

#include "host/file.h"

// What a job script's name ends in: a file named so is run, not unpacked.
inline constexpr const char* kJobExtension = "vkjob";

// Loads the script and carries out each line's command in order. When the
// script cannot be opened, nothing runs; a missing script is reported only
// when `report_missing_script` is set (a script the user named), since the
// default script is looked for on every start without arguments.
void create_actions_from_script(std::string path, bool report_missing_script = true);

// What a job does before its first line: an empty list, no exclusions,
// the input and output directories where the run starts.
void begin_job_run();
// OPTIMIZE=SIZE: the list sorted smallest file first, as it says.
void optimize_by_size();

// Whether `word` is a command of the job language, letter case ignored.
bool IsJobKeyword(const std::string& word);
