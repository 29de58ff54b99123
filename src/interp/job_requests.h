// The job's settings turned into what a directory walk and a pack are
// given, and what a pack hands back applied to the job: the one place below
// the script's lines where the job's settings are read for a pack.
#pragma once

#include <string>

#include "archive/pack_request.h"
#include "interp/dir_walker.h"

// The walk settings of the job's ADDDIR and ADDONLYDIR lines now.
WalkSettings WalkSettingsOfJob();

// What a pack of the job does: all a PACK line does, or what pack2files has
// always done, the writer alone (its own lines, no compression).
enum class PackCourse { Command, WriterAlone };

// The pack of the entries from actions_point to the end of the list into
// the archive `name` (program form; below DIR_OUT unless absolute), with
// the job's checksums, pace of dots (refresh_draw) and count so far
// (dot_draw), compression and tool.
PackRequest PackRequestFromJob(const std::string& name, PackCourse course = PackCourse::Command);

// Tells the job what its pack did: the list consumed, the dots' count
// carried to the next pack. Whether the archive is in place.
bool ApplyPackResult(const PackResult& result);

// Writes the entries from actions_point to the end of the action list into
// the archive DIR_OUT + archive_name (archive_name itself when it is an
// absolute path), printing the writer's lines alone, and moves
// actions_point past them, packed or not. The archive is written to a
// temporary file and renamed onto the name only when complete; until then
// an old archive under the name stays whole. True when the complete archive
// is in place.
bool pack2files(std::string archive_name);
