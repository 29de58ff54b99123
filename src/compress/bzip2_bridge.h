// The compression bridge: compresses and decompresses archives by running
// the bzip2 tool that lies in the start directory INIT_DIR.
//
// The tool works only on descriptors this process opened: when packing, the
// writer's complete temporary archive on its standard input and a result
// the program created new beside it on its standard output, renamed onto
// the archive's name at the end (or not at all); when unpacking, the
// archive on its standard input and a pipe on its standard output, so that
// nothing is written at all. Compress_File and UnCompress_File keep the
// tool's file form for callers that name a file.
#pragma once

#include <optional>
#include <string>

#include "archive/packed_archive.h"
#include "host/host.h"

inline constexpr const char* kCompressionToolName = "bzip2-102-x86-win32.exe";

// Leaves path + ".bz2" beside path, which stays; true when the tool succeeded
// and left it.
bool Compress_File(std::string path);
// Leaves path + ".out" beside path, which stays; true when the tool succeeded
// and left it.
bool UnCompress_File(std::string path);
// True when the file begins with the bytes 'B' 'Z'.
bool is_BZ2(std::string path);

// Compresses a packed archive in its temporary file ("Compressing ...") and
// puts the compressed archive under the archive's name ("Renaming path.bz2",
// "to path"). On a failure of the tool ("Compression Tool Failed On"), or a
// result that is not bzip2 data, the result is removed; on any failure the
// old archive stays and false is returned.
bool CompressIntoPlace(PackedArchive& packed);

// Unpacks the bzip2-compressed archive at `path` ("UnCompressing ..."),
// reading what the tool decompresses from a pipe as it comes: the archive is
// only read, and nothing is written beside it. The records the tool
// delivers are restored; a tool that fails is reported after them.
void UnpackCompressed(const std::string& shown, const std::string& path);
