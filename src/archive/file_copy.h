// Copying a run of bytes from one open file to another: the bulk of every
// packed source and every unpacked file.
#pragma once

#include <cstdint>

#include "host/file.h"

// Copies up to `count` bytes from the read position of `source` to the
// position of `target`; returns the bytes copied (fewer only at the end of
// `source`). Both positions end after what was copied.
//
// The kernel copies page by page: when the two positions lie at the same
// place within a page it copies (copy_file_range); otherwise every source
// page would land on two target pages, and 1 MiB or more goes through a
// 1 MiB buffer instead, a quarter faster. Such a copy of 16 MiB or more
// between two regular files is made as two halves at once, the second on a
// thread of its own: a copy through memory is bound by what one core moves.
// Without a thread to be had, it is copied in one go.
//
// A failure tells which side failed: its call is "read" when reading
// `source` failed and "write" when writing `target` failed. A kernel copy
// that fails cannot tell, so the piece is tried again through a buffer.
host::Result<std::int64_t> CopyFileData(host::File& source, host::File& target, std::int64_t count);

// Writes `count` bytes of `data` at `offset` of `target` (pwrite), leaving
// out each whole block of `block_size` bytes (counted from the start of the
// file) that holds only zero bytes: the file keeps a hole there, which reads
// as zeros and takes no room. With a block size of 0 everything is written.
// The caller gives the file its final size (Truncate) once all its data is
// written, since its last blocks may be holes. A failure's call is "write".
host::Status WriteLeavingHoles(host::File& target, const char* data, std::size_t count,
                               std::int64_t offset, std::int64_t block_size);
