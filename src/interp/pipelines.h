// The two ways through the program, each read top to bottom in one
// function: a pack (target, writer, compression, rename) and an unpack
// (source, decompression, reader). The job's lines and the command line
// both run them.
#pragma once

#include <string>

#include "archive/job_paths.h"
#include "archive/reader.h"
#include "host/file.h"

// PACK: the list gathered so far becomes the archive `name` (program form,
// below the output directory), compressed when the job says COMPRESS=ON.
void PackArchive(const std::string& name);
// The same onto `stream` (standard output), which the lines call `shown`.
void PackToOutput(const std::string& shown, host::File stream);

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
