// Comparing an archive with the disk (--compare, -d, --diff), as tar -d
// does: each entry chosen is held against what lies under its path in a
// folder, and each difference is one line on standard output in tar's
// words ("NAME: Mode differs", "NAME: Contents differ"). What the archive
// does not hold is not looked at. Nothing is written: the archive and every
// file are only opened for reading, and no link on the disk is followed,
// neither a name's own nor a folder's on its way.
//
// What is compared is what the entry stores and an unpack would give back:
// without attributes its kind, its size and, when the sizes agree, its
// data; with them also its mode, owner and group (the ids an unpack would
// give, so a stored name counts before its number), its time at the
// precision stored, a link's target, a device's numbers, its extended
// attributes and ACLs, and whether a second name of a file is still the
// same file as its first name.
#pragma once

#include <cstddef>
#include <string>
#include "io/compressors.h"

namespace selection {
class MemberChoice;
}

// Compares the entries of the archive at `path` ("-": standard input; read
// through its compressor when it is compressed data) that `choice` takes
// (every entry when it is null) with the disk beneath `folder` (as typed;
// empty: the current folder). With `verbose` each name is printed as
// --list shows it, as it is checked. A name that cannot be looked at or
// read is told on standard error; damage in the archive is told there as
// --test finds it. The run's outcome: 1 when something differs, 2 when
// something could not be checked or the archive is damaged. `read_back`:
// -I's command line, which reads back data no compressor is known by.
// `strip` (--strip-components): the leading components taken off each
// entry's path before it is looked for under `folder`, as unpacking takes
// them off; `choice` matches the stored paths, and a path stripped away
// whole is not compared.
void CompareArchive(const std::string& path, const std::string& folder,
                    selection::MemberChoice* choice = nullptr, bool verbose = false,
                    const ReadBack& read_back = {}, std::size_t strip = 0);
