// The records of a file packed with its data: its header and name field,
// then exactly the bytes measured (one record, or several in pieces), cut
// back out when the source cannot be read, and its checksums written once
// its data is in.
#pragma once

#include <string>

#include "archive/pack_output.h"
#include "archive/pack_sources.h"

namespace packing {

// Copies exactly source.size bytes: a file that shrank is padded with zero
// bytes, a file that grew is cut, and either is reported; a source that
// cannot be read is taken out again. Fails only when the archive cannot be
// written. A name field that asks for checksums gets the checksum of the
// bytes stored, and each record its own, of the bytes the archive holds
// for it; in a stream, where a large record's name has left before its
// data, they are taken from the source first, and a source that changes
// meanwhile is reported.
host::Status WriteRecord(ArchiveOutput& archive, MeasuredSource& source,
                         const std::string& source_path, std::string stored_name);

}  // namespace packing
