// Listing and testing an archive (--list, --test): the record decoder over
// the archive, or over its bzip2 data decompressed in the process. Nothing
// is created, changed or removed, the archive included. Each returns the
// exit status: 0, or 2 when the archive is damaged or cannot be read, or
// when the output's reader has gone (the pass stops there). Whether every
// line reached standard output is judged once, when the run finishes.
#pragma once

#include <string>

namespace selection {
class MemberChoice;
}

// Only the records `choice` takes are listed, or tested name by name, when
// it is given; a name that chose nothing is reported and makes the status 2.
// `long_layout` (-v) lists every record with mode, owner/group, size, date
// and time, "-" where a record does not hold the field.
int ListArchive(const std::string& path, selection::MemberChoice* choice = nullptr,
                bool long_layout = false);
int TestArchive(const std::string& path, selection::MemberChoice* choice = nullptr);
