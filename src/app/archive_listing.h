// Listing and testing an archive (--list, --test): the record decoder over
// the archive, or over its bzip2 data decompressed in the process. Nothing
// is created, changed or removed, the archive included. Each reports what
// it finds through the reporter: an archive that is damaged or cannot be
// read fails the run. When the output's reader has gone the pass stops
// there; whether every line reached standard output is judged once, when
// the run finishes.
#pragma once

#include <string>
#include "io/compressors.h"

namespace selection {
class MemberChoice;
}

// Only the records `choice` takes are listed, or tested name by name, when
// it is given; a name that chose nothing is reported and fails the run.
// As tar lists, the names alone; `long_layout` (-v) lists every record with
// mode, owner/group, size, date and time, "-" where a record does not hold
// the field. --test prints nothing for a sound archive, "ok: N files, M
// bytes" with `verbose`; each problem is told on standard error.
// `read_back`: -I's command line, which reads back data that no
// compressor is known by, and the compressor's threads.
void ListArchive(const std::string& path, selection::MemberChoice* choice = nullptr,
                 bool long_layout = false, const ReadBack& read_back = {});
void TestArchive(const std::string& path, selection::MemberChoice* choice = nullptr,
                 bool verbose = false, const ReadBack& read_back = {});
