// The entries an unpack makes, each with its lines: a regular file's data,
// entries without data (directories, links, FIFOs, devices, sockets) and
// second names of files, on disk or, for -O, onto the stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/archive_walk.h"
#include "archive/unpack_run.h"
#include "host/file.h"

namespace unpacking {

// Files smaller than this are written as they are, without looking for
// blocks of zeros: no file system has smaller blocks that matter.
inline constexpr std::int64_t kSmallestHole = 4096;

// An entry made (or sent) from records that its checksums call damaged,
// for `reason`.
void ReportDamaged(const RecordName& name, const std::string& reason);
// Ends a file made on disk whose data is all written: its size (its last
// blocks may be holes), its stored `attributes` (null: none) and close.
// False (reported) when it could not be completed. Safe on a worker thread
// for attributes without extended ones.
bool EndFileOnDisk(AttributeRestorer& restorer, host::File& file,
                   const attributes::Attributes* attributes, const RecordName& name,
                   std::int64_t size, std::int64_t block_size);

// A directory entry: the directory is made (or kept), its attributes set
// at the end of the unpack.
host::Status MakeDirectoryEntry(UnpackRun& run, const std::string& path,
                                const attributes::Attributes& attributes);
// What writing a file whose data all came found, for its lines.
struct FileWritten {
    bool on_disk = true;    // not onto the stream (-O)
    bool completed = true;  // its size, attributes and close too
    std::optional<std::string> damage;  // why its checksums call it damaged
    std::int64_t end = 0;               // where its last record ends
    std::optional<host::FileIdentity> identity;  // for a second name to be linked to it
    std::optional<host::Error> unidentified;     // why there is none
};
// The lines of a file whose data all came, in turn, and what the run keeps
// of it: the dot, then a checksum that calls it damaged, an end that failed,
// or the -v line; a file kept among the recent ones and as a first name.
Step TellFileWritten(UnpackRun& run, const RecordName& name, const std::string& path,
                     const FileWritten& written);
// The lines of an entry made that needs no more: the -v line and the dot,
// or the dot and the line that its records are `damage`d.
Step TellMade(UnpackRun& run, const RecordName& name, const std::optional<std::string>& damage);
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
