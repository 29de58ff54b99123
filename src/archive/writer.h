// The archive writer: packs the entries of a request into one archive file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "archive/archive_target.h"
#include "archive/pack_request.h"
#include "archive/packed_archive.h"

// What the writer leaves: the complete archive in its temporary file (none
// when it was streamed or could not be written), whether the whole archive
// was written, and the progress count after it. Written into a compressor
// (`into_compressor`), the packed archive awaits the compressor's result
// instead, and `cut_short` says that the compressor stopped reading early.
struct WrittenArchive {
    std::optional<PackedArchive> packed;
    bool complete = false;
    std::int32_t dots_so_far = 0;
    bool into_compressor = false;
    bool cut_short = false;
    std::int64_t size = 0;  // the archive's bytes
};

// Starts the compressor of a pack into a file once its temporary archive is
// made (which makes the compressor's result beside it): the pipe the
// compressor reads.
using CompressorStart = std::function<host::Result<host::File>(PackedArchive&)>;

// The functions below read no job setting and change none: they pack the
// request's entries, and the caller consumes them in the list.

// Packs the request's entries into `target`, which the lines call
// request.name, printing the writer's lines ("packing 2", "Packing N files",
// the dots), and leaves the complete archive in its temporary file for the
// caller to compress and put in place (PackedArchive::Commit): until then an
// old archive under the name stays whole. No archive when it could not be
// written (reported here; no temporary file is left).
WrittenArchive PackToTemporary(const PackRequest& request, ArchiveTarget target);

// Packs as PackToTemporary does, with the same lines, into the compressor
// that `start` starts, as the archive is written: the compressor receives
// the bytes the temporary file would hold, each entry held back until it
// is settled, and only the entry being written takes room in the temporary
// file, beyond 8 MiB. That needs a nameless temporary archive; without one,
// or when `start` fails, the archive is written into its temporary file as
// PackToTemporary writes it, and `into_compressor` stays false.
WrittenArchive PackThroughCompressor(const PackRequest& request, ArchiveTarget target,
                                     const CompressorStart& start);

// Packs the same into `stream` (standard output, or the pipe to a
// compressing tool), which the lines call request.name: no temporary file,
// and nothing to put in place. A source that fails once part of it is in the
// stream is filled up to its size with zero bytes and reported. Complete
// when the whole archive was written; `stream` is closed.
WrittenArchive PackToStream(const PackRequest& request, host::File stream);

// An archive is only ever written over a regular file: when the target
// refuses one (see ArchiveTarget::refusal), this reports "Cannot Create
// Archive" with the reason and returns true; nothing is touched.
bool RefuseTarget(const ArchiveTarget& target);
