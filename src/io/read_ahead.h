// A file read in many small pieces through a buffer of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "host/file.h"
#include "io/file_copy.h"

// Reads `file` from its read position `buffer_size` bytes ahead at a time and
// serves small reads, skips and copies out of them: an archive read as
// headers, names and small files costs one system call per buffer instead of
// several per record. With a buffer size of 0 every call goes to the file.
// The file's own position runs ahead of what was taken; use the file only
// through this object while it is in use.
class ReadAheadFile {
public:
    ReadAheadFile(host::File& file, std::size_t buffer_size) : file_(file), buffer_(buffer_size) {}

    // At most `capacity` bytes; 0 at the end.
    host::Result<std::size_t> Read(char* buffer, std::size_t capacity);
    // Moves on `count` bytes (count >= 0), without reading what the buffer
    // does not hold.
    host::Status Skip(std::int64_t count);
    // Copies up to `count` bytes to the position of `out`: what was read
    // ahead first, then a rest smaller than the buffer through the buffer,
    // a larger one as CopyFileData copies. Returns the bytes copied (fewer
    // only at the end), or the failure and its side.
    CopyResult CopyTo(host::File& out, std::int64_t count);

private:
    std::size_t Buffered() const { return end_ - begin_; }
    // Refills the empty buffer; the bytes now in it (0 at the end).
    host::Result<std::size_t> Fill();
    // Hands out up to `capacity` bytes that were read ahead.
    std::size_t Take(char* buffer, std::size_t capacity);

    host::File& file_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // buffer_[begin_, end_) is read but not taken
    std::size_t end_ = 0;
    CopyBuffers copy_buffers_;  // for the copies past the buffer
};
