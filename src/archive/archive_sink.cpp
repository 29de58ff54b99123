/*
 * Gathers an archive's bytes in a buffer in front of a host file, or in front of a held stream
 * once HoldBack has run, with flushed_ counting the archive bytes already past the buffer. Entries
 * open with BeginEntry, which records a mark of the archive offset and the dot count. DropEntry
 * cuts back to the last mark, and Drain uses the marks to undo a partial write. Data is copied
 * hole by hole: holes become zeros, and data runs go either straight to the file or through the
 * buffer. Checksum digits are patched in afterwards, whether the bytes are still buffered or
 * already written.
 */
#include "archive/archive_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "archive/format.h"

namespace packing {

// The next offset holding data at or after `at`. Any error but ENXIO counts as data at `at`. ENXIO
// with the file longer than `at` means a hole up to the end, so the size is returned. Otherwise
// nothing is left to read.
std::optional<std::int64_t> DataAt(host::File& source, std::int64_t at) {
    auto data = source.NextData(at);
    if (data) return data.value();
    if (data.error().code != ENXIO) return at;
    auto size = source.Size();
    if (size && size.value() > at) return size.value();
    return std::nullopt;
}

ArchiveSink::ArchiveSink(host::File file, bool streamed, std::int32_t dots_so_far)
    : file_(std::move(file)),
      buffer_(archive_format::kCopyBufferSize),
      streamed_(streamed),
      dots_(dots_so_far) {
    // OwnerOf relies on this mark at offset 0 so that it always finds one.
    marks_.push_back({0, dots_});  // the archive header, before any entry
}

// Writes `bytes` over archive offsets already gathered. The part before flushed_ goes to the file,
// repeated for short writes, and the rest is copied into the buffer. The bytes must not reach past
// what is buffered.
host::Status ArchiveSink::Patch(std::int64_t archive_offset, std::string_view bytes) {
    std::size_t done = 0;
    for (; done < bytes.size() && archive_offset + static_cast<std::int64_t>(done) < flushed_;) {
        auto put = WriteOutAt(bytes.data() + done,
                                 static_cast<std::size_t>(std::min<std::int64_t>(
                                     static_cast<std::int64_t>(bytes.size() - done),
                                     flushed_ - archive_offset - static_cast<std::int64_t>(done))),
                                 archive_offset + static_cast<std::int64_t>(done));
        if (!put) return put.error();
        done += put.value();
    }
    if (done < bytes.size()) {
        std::memcpy(buffer_.data() + (archive_offset + static_cast<std::int64_t>(done) - flushed_),
                    bytes.data() + done, bytes.size() - done);
    }
    return {};
}

// From here on, WriteOut, WriteOutAt, ReadBack and CutBack go to held_ rather than file_.
void ArchiveSink::HoldBack(host::File pipe) {
    held_ = std::make_unique<HeldStream>(std::move(pipe), std::move(file_));
}

void ArchiveSink::BeginEntry() {
    // The entries before this one are settled: they may go on.
    if (held_ != nullptr) held_->Settle(Gathered());
    marks_.push_back({Gathered(), dots_});
}

// The last mark is the start of the entry being dropped. If that start is still in the buffer,
// only used_ shrinks. Otherwise the file is cut back and the buffer emptied. The mark itself
// stays.
host::Status ArchiveSink::DropEntry() {
    const std::int64_t entry_start = marks_.back().archive_offset;
    if (entry_start >= flushed_) {
        used_ = static_cast<std::size_t>(entry_start - flushed_);
        return {};
    }
    VARKEL_TRY(CutBack(entry_start));
    flushed_ = entry_start;
    used_ = 0;
    return {};
}

// Example: count 10000 with data at 0–4096, a hole to 8192, then data to the end. This gives a run
// of 4096 bytes, then 4096 zeros, then a run of 1808 bytes.
CopyResult ArchiveSink::CopyFrom(host::File& source, std::int64_t count) {
    auto start = source.Position();
    if (!start) return SourceFailure(start.error());
    std::int64_t copied = 0;
    while (copied < count) {
        const std::int64_t at = start.value() + copied;
        const std::int64_t end = start.value() + count;
        const std::optional<std::int64_t> data = DataAt(source, at);
        if (!data) break;  // the source ends here
        if (*data > at) {
            const std::int64_t hole = std::min(*data, end) - at;
            if (host::Status zeros = AppendZeros(hole); !zeros) return TargetFailure(zeros);
            copied += hole;
            continue;
        }
        auto data_end = source.NextHole(at);
        // If NextHole fails, the run is taken to reach the end of the count.
        const std::int64_t run = std::min(data_end ? data_end.value() : end, end) - at;
        if (host::Status moved = source.SeekTo(at); !moved) return SourceFailure(moved.error());
        // Zeros gathered for a hole go first.
        if (host::Status drained = Drain(); !drained) return TargetFailure(drained);
        CopyResult run_copied = CopyRun(source, run);
        if (!run_copied) return run_copied;
        copied += run_copied.value();
        // A short run means the source ended early, and copied reports how far it got.
        if (run_copied.value() < run) break;
    }
    // The read position ends after what was copied, holes included.
    if (host::Status moved = source.SeekTo(start.value() + copied); !moved) {
        return SourceFailure(moved.error());
    }
    return copied;
}

// Pending checksum digits are written into the buffer first, while their place may still be
// buffered. On a failed write, flushed_ counts only what went out, and the dot count goes back to
// the entry that the first unwritten byte belongs to.
host::Status ArchiveSink::Drain() {
    WriteAwaitedDigits();
    std::size_t done = 0;
    while (done < used_) {
        auto written = WriteOut(buffer_.data() + done, used_ - done);
        if (!written) {
            const Mark owner = OwnerOf(flushed_ + static_cast<std::int64_t>(done));
            dots_ = owner.dots;
            flushed_ += static_cast<std::int64_t>(done);
            Reset(owner);
            return written.error();
        }
        done += written.value();
    }
    flushed_ += static_cast<std::int64_t>(used_);
    Reset(marks_.back());
    return {};
}

host::Status ArchiveSink::Complete() {
    VARKEL_TRY(Drain());
    return held_ != nullptr ? held_->Finish() : host::Status();
}

// Bytes that do not fit are preceded by a drain. If they are larger than the whole buffer, they
// skip it and go straight out.
host::Status ArchiveSink::Append(std::string_view bytes) {
    if (bytes.size() > capacity() - used_) {
        VARKEL_TRY(Drain());
        if (bytes.size() > capacity()) {
            VARKEL_TRY(held_ != nullptr ? held_->Write(bytes.data(), bytes.size())
                                        : file_.WriteAll(bytes.data(), bytes.size()));
            flushed_ += static_cast<std::int64_t>(bytes.size());
            return {};
        }
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {};
}

// Zeros are fed to the checksum like any other bytes, filling and draining the buffer chunk by
// chunk.
host::Status ArchiveSink::AppendZeros(std::int64_t count) {
    while (count > 0) {
        if (used_ == capacity()) {
            VARKEL_TRY(Drain());
        }
        const auto chunk = static_cast<std::size_t>(
            std::min<std::int64_t>(count, static_cast<std::int64_t>(capacity() - used_)));
        std::memset(buffer_.data() + used_, 0, chunk);
        if (checksum_ != nullptr) checksum_->Add(buffer_.data() + used_, chunk);
        used_ += chunk;
        count -= static_cast<std::int64_t>(chunk);
    }
    return {};
}

CopyResult ArchiveSink::CopyRun(host::File& source, std::int64_t count) {
    // A checksum needs the bytes in the program: through the buffer too.
    if (streamed_ || checksum_ != nullptr) return GatherFrom(source, count);
    CopyResult copied = held_ != nullptr ? held_->CopyFrom(source, count, copy_buffers_)
                                         : CopyFileData(source, file_, count, copy_buffers_);
    if (copied) flushed_ += copied.value();
    return copied;
}

CopyResult ArchiveSink::GatherFrom(host::File& source, std::int64_t count) {
    std::int64_t copied = 0;
    while (copied < count) {
        if (used_ == capacity()) {
            if (host::Status drained = Drain(); !drained) return TargetFailure(drained);
        }
        const auto piece = static_cast<std::size_t>(
            std::min<std::int64_t>(count - copied, static_cast<std::int64_t>(capacity() - used_)));
        auto read = source.Read(FreeSpace(), piece);
        if (!read) return CopyFailure{CopySide::Source, read.error()};
        // A read of zero ends the source, and the count so far is returned.
        if (read.value() == 0) break;
        Take(read.value());
        copied += static_cast<std::int64_t>(read.value());
    }
    return copied;
}

// Returns the last mark at or before archive_offset. Example: with marks at 0 and 900, offset 950
// belongs to the mark at 900 and offset 500 to the mark at 0.
ArchiveSink::Mark ArchiveSink::OwnerOf(std::int64_t archive_offset) const {
    auto after = std::upper_bound(
        marks_.begin(), marks_.end(), archive_offset,
        [](std::int64_t at, const Mark& mark) { return at < mark.archive_offset; });
    return *std::prev(after);  // the first mark never lies past the buffer's start
}

// The digits go in only if their whole span is still in the buffer. A dropped entry has moved
// Gathered() back before them.
void ArchiveSink::WriteAwaitedDigits() {
    if (digits_of_ == nullptr) return;
    const std::string digits = checksum::Hex(digits_of_->Value());
    digits_of_ = nullptr;
    const std::optional<RecordLayout> record = std::exchange(awaited_record_, std::nullopt);
    // Not when the entry has been taken out again.
    if (digits_at_ < flushed_ ||
        digits_at_ + static_cast<std::int64_t>(digits.size()) > Gathered()) {
        return;
    }
    std::memcpy(buffer_.data() + (digits_at_ - flushed_), digits.data(), digits.size());
    // The record is whole in the buffer: its checksum cannot fail.
    if (record && record->start >= flushed_ && record->end <= Gathered()) {
        (void)WriteRecordDigits(*record);
    }
}

// Offsets before flushed_ are read back from the archive in pieces of up to 1 MiB. The remainder
// comes from the buffer, so `to` must not pass what is gathered.
host::Status ArchiveSink::AddArchiveBytes(checksum::Xxh3& sum, std::int64_t from, std::int64_t to) {
    while (from < std::min(to, flushed_)) {
        if (read_back_.empty()) read_back_.resize(std::size_t{1} << 20);
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(std::min(to, flushed_) - from,
                                   static_cast<std::int64_t>(read_back_.size())));
        auto got = ReadBack(read_back_.data(), want, from);
        if (!got) return got.error();
        if (got.value() == 0) return host::Refusal("the archive is shorter than written");
        sum.Add(read_back_.data(), got.value());
        from += static_cast<std::int64_t>(got.value());
    }
    if (from < to) {
        sum.Add(buffer_.data() + (from - flushed_), static_cast<std::size_t>(to - from));
    }
    return {};
}

// The bytes from covered_end to data_start are left out of the sum.
host::Result<std::uint64_t> ArchiveSink::RecordSum(const RecordLayout& record) {
    checksum::Xxh3 sum;
    host::Status added = AddArchiveBytes(sum, record.start, record.covered_end);
    if (added) added = AddArchiveBytes(sum, record.data_start, record.end);
    if (!added) return added.error();
    return sum.Value();
}

host::Status ArchiveSink::WriteRecordDigits(const RecordLayout& record) {
    auto sum = RecordSum(record);
    if (!sum) return sum.error();
    return Patch(record.digits_at, checksum::Hex(sum.value()));
}

host::Result<std::size_t> ArchiveSink::WriteOut(const char* data, std::size_t count) {
    if (held_ == nullptr) return file_.Write(data, count);
    if (host::Status held = held_->Write(data, count); !held) return held.error();
    return count;
}

host::Result<std::size_t> ArchiveSink::WriteOutAt(const char* data, std::size_t count,
                                                  std::int64_t at) {
    return held_ != nullptr ? held_->WriteAt(data, count, at) : file_.WriteAt(data, count, at);
}

host::Result<std::size_t> ArchiveSink::ReadBack(char* buffer, std::size_t capacity, std::int64_t at) {
    return held_ != nullptr ? held_->ReadAt(buffer, capacity, at) : file_.ReadAt(buffer, capacity, at);
}

// Seeking to the new size makes the next plain write continue right at the cut.
host::Status ArchiveSink::CutBack(std::int64_t size) {
    if (held_ != nullptr) return held_->Truncate(size);
    VARKEL_TRY(file_.Truncate(size));
    return file_.SeekTo(size);
}

}  // namespace packing
