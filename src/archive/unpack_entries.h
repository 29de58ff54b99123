// The entries an unpack makes, each with its lines: a regular file's data,
// entries without data (directories, links, FIFOs, devices, sockets) and
// second names of files, on disk or, for -O, onto the stream.
#pragma once

#include "archive/archive_walk.h"
#include "archive/unpack_run.h"
#include "host/file.h"

namespace unpacking {

// A regular file's data, made on disk in `output` (not open: onto the
// stream), then its checks: the dot, a checksum that calls it damaged, the
// -v line.
Step WriteFile(UnpackRun& run, const ArchiveEntry& entry, const RecordName& name,
               host::File output);
// An entry of anything but a regular file: no data of its own to write, a
// dot like a file.
Step ExtractWithoutData(UnpackRun& run, const ArchiveEntry& entry, const RecordName& name);
// A second name of a file, linked to the file this unpack restored under
// its first name.
Step ExtractSecondName(UnpackRun& run, const ArchiveEntry& entry, const RecordName& name);
// -O of a second name: the data of its first name, read again.
Step StreamSecondName(UnpackRun& run, const ArchiveEntry& entry, const RecordName& name);
// An entry that is made and needs no more: the dot and the -v line.
Step Made(UnpackRun& run, const RecordName& name);
// Passes over the rest of an entry that holds no data of its own, checking
// its record; true, reported, when its checksum calls it damaged.
bool PassOverDamaged(UnpackRun& run, const RecordName& name);

}  // namespace unpacking
