// An archive opened for reading, by name or from standard input ("-"),
// judged by its first bytes: plain, or bzip2 data read through the tool as
// it decompresses. The archive itself is only ever read.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "archive/record_decoder.h"
#include "compress/bzip2_bridge.h"
#include "host/file.h"

struct ArchiveInput {
    std::unique_ptr<host::File> file;    // where the bytes come from
    std::unique_ptr<ByteSource> source;  // the archive's bytes, decompressed when compressed
    DecompressedStream* decompressed = nullptr;  // the source, when it is the tool's
};

// Whether an archive named on the command line is standard input: "-" (a
// file of that name is "./-").
inline bool IsStandardInput(std::string_view name) { return name == "-"; }
// The same for an archive to write: "-" is standard output.
inline bool IsStandardOutput(std::string_view name) { return name == "-"; }

// The first `count` bytes that `file` gives from its read position, without
// taking them: a regular file is read at the position, a pipe looked into
// (fewer bytes only when it ends sooner). Anything else cannot be looked
// into without taking what it gives (ESPIPE).
host::Result<std::string> LookAhead(host::File& file, std::size_t count);

// Standard input as an archive. With `report_failure`, a failure of the tool
// is reported when its output ends; otherwise the stream's failed() tells.
host::Result<ArchiveInput> OpenStandardInput(const std::string& shown, bool report_failure);
