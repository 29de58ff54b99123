// Copying a run of bytes from one open file to another: the bulk of every
// packed source and every unpacked file.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "host/file.h"

// Which file of a copy a failure concerns: the one read or the one written.
enum class CopySide { Source, Target };

// A failed copy: the side that failed, and the failure as a person is told
// it. The positioned calls of a copy in two halves (pread, pwrite, their
// seeks and the cut of the target) are told as the plain "read" or "write"
// of their side, as a copy in one go tells its failures.
struct CopyFailure {
    CopySide side = CopySide::Source;
    host::Error error;
};

// The bytes a copy moved, or how it failed.
class [[nodiscard]] CopyResult {
public:
    CopyResult(std::int64_t copied) : state_(copied) {}       // NOLINT: implicit by design
    CopyResult(CopyFailure failure) : state_(failure) {}      // NOLINT: implicit by design
    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    std::int64_t& value() { return std::get<0>(state_); }
    std::int64_t value() const { return std::get<0>(state_); }
    const CopyFailure& failure() const { return std::get<1>(state_); }

private:
    std::variant<std::int64_t, CopyFailure> state_;
};

// The memory of the copies made through the program, kept by whoever makes
// many of them (a pack, an archive read), so that no copy allocates its
// own: one buffer for a copy in one go or the first half of one in two
// halves, one for the second half. Each is allocated when first needed, so
// a run whose copies all go through the kernel allocates neither.
class CopyBuffers {
public:
    std::vector<char>& First();
    std::vector<char>& Second();

private:
    std::vector<char> first_;
    std::vector<char> second_;
};

// Copies up to `count` bytes from the read position of `source` to the
// position of `target`; returns the bytes copied (fewer only at the end of
// `source`). Both positions end after what was copied.
//
// The kernel copies page by page: when the two positions lie at the same
// place within a page it copies (copy_file_range); otherwise every source
// page would land on two target pages, and 1 MiB or more goes through a
// 1 MiB buffer of `buffers` instead, a quarter faster. Such a copy of
// 16 MiB or more between two regular files is made as two halves at once,
// the second on a helper thread: a copy through memory is bound by what
// one core moves. Without a thread to be had, it is copied in one go.
//
// A failure tells which side failed. A kernel copy that fails cannot tell,
// so the piece is tried again through a buffer.
CopyResult CopyFileData(host::File& source, host::File& target, std::int64_t count,
                        CopyBuffers& buffers);

// Writes `count` bytes of `data` at `offset` of `target` (pwrite), leaving
// out each whole block of `block_size` bytes (counted from the start of the
// file) that holds only zero bytes: the file keeps a hole there, which reads
// as zeros and takes no room. With a block size of 0 everything is written.
// The caller gives the file its final size (Truncate) once all its data is
// written, since its last blocks may be holes. A failure is told as the
// call "write", as a copy tells a failure of its target.
host::Status WriteLeavingHoles(host::File& target, const char* data, std::size_t count,
                               std::int64_t offset, std::int64_t block_size);
