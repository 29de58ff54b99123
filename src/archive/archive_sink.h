// The sink of a pack: the archive's bytes on their way into the temporary
// file, the stream, or the pipe to a compressor, gathered in one buffer,
// with the marks that let an entry be cut back out again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/checksum.h"
#include "host/file.h"
#include "io/file_copy.h"
#include "io/held_stream.h"

namespace packing {

// Where the data at or after `at` begins in `source`: `at` itself, a later
// offset past a hole, the end of the source when only a hole follows, or
// nothing when the source ends at `at` (it shrank). Without an answer about
// holes, everything counts as data.
std::optional<std::int64_t> DataAt(host::File& source, std::int64_t at);

// Where a record's parts lie in the archive, for its record checksum
// (checksum.h): what the word covers is [start, covered_end) and
// [data_start, end); its digits go to digits_at.
struct RecordLayout {
    std::int64_t start = 0;        // its header
    std::int64_t covered_end = 0;  // the separator before the word, in its name field
    std::int64_t digits_at = 0;
    std::int64_t data_start = 0;  // just after its name field
    std::int64_t end = 0;
};

// The archive's bytes on their way into the temporary file, gathered in one
// buffer. It remembers where each entry began, so that when writing fails the
// progress count is put back to where it stood when that entry was taken up,
// as if each record had been written at once, and so that an entry whose
// source fails can be taken out of the archive again.
//
// Held back (HoldBack), the archive goes into a compressor's pipe instead
// and the entry being written stays behind until the next one begins: it
// can still be cut out and have its checksums written in, as in a file,
// and the compressor receives the very bytes the file would hold.
class ArchiveSink {
public:
    // `streamed`: the file is a pipe or a stream, whose bytes once written
    // cannot be cut back. `dots_so_far`: the progress count at its start.
    ArchiveSink(host::File file, bool streamed, std::int32_t dots_so_far);

    host::File& file() { return file_; }
    // The progress count: entries taken up since the last dot. It lives
    // here because a failed write puts it back to the entry that failed.
    std::int32_t& dots() { return dots_; }
    // From now on the archive goes into `pipe`, each entry held back until
    // the next one begins, in memory and beyond that in the file given at
    // the start (which must be empty): before the first byte.
    void HoldBack(host::File pipe);
    // Whether what is held back went into a pipe whose reader left early.
    bool CutShort() const { return held_ != nullptr && held_->cut_short(); }
    // Whether the entry begun last can still be taken out again.
    bool CanDropEntry() const { return Changeable(marks_.back().archive_offset); }
    bool streamed() const { return streamed_; }
    // From now on every byte of data that goes in (not the headers and
    // names appended) is added to `checksum` too; null: to none.
    void HashData(checksum::Xxh3* checksum) { checksum_ = checksum; }
    // The digits of `checksum` go to `archive_offset` (in the buffer) at the
    // latest when the buffer is written out, and then the record checksum
    // of `record`, which holds them: a report drains it before the record's
    // writer can put them there itself. Null: none await.
    void AwaitDigits(std::int64_t archive_offset, checksum::Xxh3* checksum,
                     const std::optional<RecordLayout>& record) {
        digits_at_ = archive_offset;
        digits_of_ = checksum;
        awaited_record_ = record;
    }
    // Writes the record checksum of the record at `record` over its digits,
    // from the bytes the archive holds (the buffer, or the file read back).
    // Only where CanPatch(record.start): a stream cannot be read back.
    host::Status WriteRecordDigits(const RecordLayout& record);
    // Whether the bytes at `archive_offset` can still be changed: in the
    // buffer, in a file archive, or held back from the compressor.
    bool CanPatch(std::int64_t archive_offset) const { return Changeable(archive_offset); }
    // Writes `bytes` over what the archive holds at `archive_offset`, in
    // the buffer or in the file (pwrite: the position stays).
    host::Status Patch(std::int64_t archive_offset, std::string_view bytes);
    std::size_t capacity() const { return buffer_.size(); }
    // The archive's size so far, what is gathered included.
    std::int64_t size() const { return Gathered(); }

    // The bytes appended from now on belong to a new entry.
    void BeginEntry();

    // Takes the entry begun last out of the archive: what is gathered of it
    // is dropped, and what already reached the file is cut off again.
    host::Status DropEntry();

    // Copies `count` bytes from the source's read position, past the
    // buffer, which must be drained; fewer only when the source ends first.
    // The holes of a sparse source are never read: the archive is given
    // their zero bytes (the format has no holes).
    CopyResult CopyFrom(host::File& source, std::int64_t count);

    // Writes out what is gathered. On failure the progress count goes back
    // to the entry whose bytes could not be written, and the rest is dropped.
    host::Status Drain();
    // The archive is whole: what is gathered is written out, and what is
    // held back goes into the pipe, which is closed then.
    host::Status Complete();

    host::Status Append(std::string_view bytes);
    host::Status AppendZeros(std::int64_t count);

    // Makes room for `count` bytes (at most the capacity) at the end of what
    // is gathered, writing out what is there when it does not fit.
    host::Status MakeRoom(std::size_t count) {
        if (count <= capacity() - used_) return {};
        return Drain();
    }
    // The free space after what is gathered, and taking `count` bytes of it.
    char* FreeSpace() { return buffer_.data() + used_; }
    void Take(std::size_t count) {
        if (checksum_ != nullptr) checksum_->Add(buffer_.data() + used_, count);
        used_ += count;
    }

private:
    struct Mark {
        std::int64_t archive_offset;  // where the entry's bytes begin in the archive
        std::int32_t dots;            // the progress count when it was taken up
    };

    // Copies `count` bytes of data: by the kernel into a file archive,
    // through the buffer into a stream, so that after a failure the
    // archive's size counts every byte read.
    CopyResult CopyRun(host::File& source, std::int64_t count);

    // Reads up to `count` bytes of `source` into the buffer, writing it out
    // whenever it is full; the bytes read (fewer only at the end), or the
    // failure and its side.
    CopyResult GatherFrom(host::File& source, std::int64_t count);

    // A source's seek or position that failed, told as a failed read.
    static CopyFailure SourceFailure(const host::Error& error) {
        return {CopySide::Source, host::Error{error.code, "read"}};
    }
    static CopyFailure TargetFailure(const host::Status& status) {
        return {CopySide::Target, status.error()};
    }

    // The archive's size with what is gathered.
    std::int64_t Gathered() const { return flushed_ + static_cast<std::int64_t>(used_); }

    bool Changeable(std::int64_t archive_offset) const {
        if (held_ != nullptr) return archive_offset >= held_->sent();
        return !streamed_ || archive_offset >= flushed_;
    }
    // The calls on what receives the bytes written out: the file or the
    // stream, or what holds them back.
    host::Result<std::size_t> WriteOut(const char* data, std::size_t count);
    host::Result<std::size_t> WriteOutAt(const char* data, std::size_t count, std::int64_t at);
    host::Result<std::size_t> ReadBack(char* buffer, std::size_t capacity, std::int64_t at);
    host::Status CutBack(std::int64_t size);

    // The entry whose bytes include the one at `archive_offset`.
    Mark OwnerOf(std::int64_t archive_offset) const;

    void WriteAwaitedDigits();

    // Adds the archive's bytes [from, to) to `sum`: read back from the file
    // below what is gathered, from the buffer above it.
    host::Status AddArchiveBytes(checksum::Xxh3& sum, std::int64_t from, std::int64_t to);
    host::Result<std::uint64_t> RecordSum(const RecordLayout& record);

    // Empties the buffer; the entry being written goes on, begun where it was.
    void Reset(Mark current) {
        used_ = 0;
        marks_.clear();
        marks_.push_back(current);
    }

    host::File file_;
    std::unique_ptr<HeldStream> held_;  // when held back: the pipe, and file_ taken in
    std::vector<char> buffer_;
    CopyBuffers copy_buffers_;  // for the copies of large sources past the buffer
    bool streamed_ = false;
    std::int64_t flushed_ = 0;  // bytes of the archive in the file; the buffer follows them
    std::size_t used_ = 0;
    std::int32_t dots_ = 0;
    std::vector<Mark> marks_;  // ordered by offset
    checksum::Xxh3* checksum_ = nullptr;
    std::int64_t digits_at_ = 0;
    checksum::Xxh3* digits_of_ = nullptr;
    std::optional<RecordLayout> awaited_record_;
    std::vector<char> read_back_;  // the file's bytes read back for a record checksum
};

}  // namespace packing
