// The archive writer: packs the action list into one archive file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/archive_target.h"
#include "archive/job_state.h"
#include "archive/pack_request.h"
#include "archive/packed_archive.h"

PackRequest PackRequestFromSettings();

// Writes the entries from actions_point to the end of the action list into
// the archive DIR_OUT + archive_name (archive_name itself when it is an
// absolute path), and moves actions_point past them, packed or not.
// The archive is written to a temporary file and renamed onto the name only
// when complete; until then an old archive under the name stays whole. True
// when the complete archive is in place.
bool pack2files(std::string archive_name);
// The same under `request` (made from the settings, and changed).
bool PackWith(const PackRequest& request, std::string archive_name);

// The functions below read no job setting and change none: they pack the
// request's entries, and the caller moves actions_point past them.

// Packs as pack2files does into `target`, which the lines call
// `archive_name`, printing the same lines, but leaves the complete archive
// in its temporary file for the caller to compress and put in place
// (PackedArchive::Commit). Nothing when the archive could not be written
// (reported here; no temporary file is left).
std::optional<PackedArchive> PackToTemporary(const PackRequest& request, ArchiveTarget target,
                                             const std::string& archive_name);

// Packs as pack2files does into `stream` (standard output, or the pipe to a
// compressing tool), which the lines call `shown`: no temporary file, and
// nothing to put in place. A source that fails once part of it is in the
// stream is filled up to its size with zero bytes and reported. True when
// the whole archive was written; `stream` is closed.
bool PackToStream(const PackRequest& request, const std::string& shown, host::File stream);

// An archive is only ever written over a regular file: when the target
// refuses one (see ArchiveTarget::refusal), this reports "Cannot Create
// Archive" with the reason, consumes the list and returns true; nothing is
// touched.
bool RefuseTarget(const ArchiveTarget& target);
