// A stream into a pipe whose last bytes may still change. What is written
// is held back until the writer says it is settled: in memory up to a
// limit, beyond it in a file of the caller's (a nameless one, so that it
// leaves nothing behind). Until then it can still be written over, read
// back and cut off; settled bytes go on into the pipe in order, so the
// reader of the pipe only ever sees bytes that will not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/file.h"
#include "io/file_copy.h"

class HeldStream {
public:
    // What is held in memory before the rest goes to the file.
    static constexpr std::size_t kMemoryLimit = std::size_t{8} << 20;

    // `pipe`: where settled bytes go. `overflow`: an empty file, open for
    // reading and writing, for what is held beyond `memory_limit` bytes.
    HeldStream(host::File pipe, host::File overflow, std::size_t memory_limit = kMemoryLimit);

    // The bytes written so far, and of those the bytes gone into the pipe.
    std::int64_t size() const { return end_; }
    std::int64_t sent() const { return sent_; }
    // The pipe's reader went away before the end: what followed was dropped.
    bool cut_short() const { return cut_short_; }

    // The bytes before `offset` will not change any more: they go into the
    // pipe with the next write, or at the end.
    void Settle(std::int64_t offset) {
        if (offset > settled_) settled_ = offset;
    }
    // Appends `count` bytes; settled bytes held before them go first.
    host::Status Write(const char* data, std::size_t count);
    // Appends up to `count` bytes from the read position of `source`
    // (fewer only at its end), in the kernel once they go to the file. A
    // failure leaves nothing of the copy.
    CopyResult CopyFrom(host::File& source, std::int64_t count, CopyBuffers& buffers);
    // Writes over or reads back held bytes, from `offset` (not yet sent).
    host::Result<std::size_t> WriteAt(const char* data, std::size_t count, std::int64_t offset);
    host::Result<std::size_t> ReadAt(char* buffer, std::size_t capacity, std::int64_t offset);
    // Cuts what is held back to end at `size` (not below what was sent).
    host::Status Truncate(std::int64_t size);
    // Everything is settled: sends what is held and closes the pipe.
    host::Status Finish();

private:
    // Sends the settled bytes that are held.
    host::Status SendSettled();
    host::Status SendFromOverflow(std::int64_t until);
    // Into the pipe; dropped once its reader has gone (EPIPE).
    host::Status Send(const char* data, std::size_t count);
    host::Status Hold(const char* data, std::size_t count);
    // Moves what memory holds into the file, where the rest will follow.
    host::Status Overflow();
    // Where the held byte at `offset` lies in the file.
    std::int64_t InFile(std::int64_t offset) const { return offset - file_base_; }

    host::File pipe_;
    host::File overflow_;
    std::size_t memory_limit_;
    std::vector<char> memory_;     // the held bytes [sent_, end_) while not in the file
    bool in_file_ = false;         // the held bytes lie in overflow_ instead
    std::int64_t file_base_ = 0;   // the offset of the file's first byte
    std::int64_t sent_ = 0;
    std::int64_t end_ = 0;
    std::int64_t settled_ = 0;
    bool cut_short_ = false;
    std::vector<char> relay_;  // the file's bytes on their way into the pipe
};
