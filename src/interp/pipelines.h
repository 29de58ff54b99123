// The two ways through the program, each read top to bottom in one
// function: a pack (target, writer, compression, rename) and an unpack
// (source, decompression, reader). The job's lines and the command line
// both run them.
#pragma once

#include <string>

#include "archive/job_paths.h"
#include "archive/pack_request.h"
#include "archive/reader.h"
#include "host/file.h"

// PACK: the request's entries become the archive request.archive,
// compressed when it asks; nothing below reads a job setting. What the job
// must learn (the list consumed, the progress count) comes back, for the
// caller to apply.
PackResult PackArchive(const PackRequest& request);
// The same onto `stream` (standard output), which the lines call
// request.name.
PackResult PackToOutput(const PackRequest& request, host::File stream);

// Who asked for an unpack: a job's UNPACK says when a plain archive is
// read though compression is on; the command line says when an archive is
// bzip2 data.
enum class UnpackCaller { Job, CommandLine };
// Unpacks the archive at `archive` under `request`, opened once: bzip2
// data through the compression tool as it decompresses, anything else as
// it is stored. The output folder is the one DIR_OUT names now.
void UnpackArchive(const JobPath& archive, UnpackCaller caller, const UnpackRequest& request = {});
// The same for standard input ("-"), read as it comes.
void UnpackStandardInput(const std::string& name, const UnpackRequest& request);
